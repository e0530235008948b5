/*
 * Sends definition notice lines to one installed sink, or to stderr with a newline when none is
 * set, and lets a keyed notice out only once per installed sink. One mutex guards the sink and the
 * heard keys. The sink is copied under the mutex and called outside it, so a sink may itself post
 * notices.
 */
#include "hv_sim/defs/notice.hpp"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace hv::sim {

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

NoticeSink& installed_sink() {
  static NoticeSink sink;
  return sink;
}

// The keys of the once-only notices the installed sink has heard.
std::set<std::string, std::less<>>& heard_keys() {
  static std::set<std::string, std::less<>> keys;
  return keys;
}

}  // namespace

NoticeSink set_definition_notice_sink(NoticeSink sink) {
  std::lock_guard lock(sink_mutex());
  NoticeSink previous = std::move(installed_sink());
  installed_sink() = std::move(sink);
  heard_keys().clear();
  return previous;
}

void definition_notice_once(std::string_view key, std::string_view line) {
  {
    std::lock_guard lock(sink_mutex());
    // The key is recorded before printing. Installing a new sink clears the keys, so each one can
    // be heard again.
    if (!heard_keys().emplace(key).second) return;
  }
  definition_notice(line);
}

void definition_notice(std::string_view line) {
  NoticeSink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = installed_sink();
  }
  if (sink) {
    sink(line);
    return;
  }
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace hv::sim

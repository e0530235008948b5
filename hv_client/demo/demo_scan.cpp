#include "hv_client/demo/demo_scan.hpp"

#include <cstdio>
#include <utility>

#include "hv_client/demo/scan.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/platform/log.hpp"

namespace hv::client {

namespace {

bool write_line(std::FILE* to, const std::string& line) {
  return std::fputs(line.c_str(), to) >= 0 && std::fputc('\n', to) != EOF && std::fflush(to) == 0;
}

}  // namespace

std::expected<std::string, std::string> demo_scan(const demo::Script& script, const DemoRunOptions& options,
                                                  const std::filesystem::path& data,
                                                  const std::optional<std::filesystem::path>& mods) {
  // Every lead-in runs on a match of its own from its very start: a match carried over would
  // already have played the seconds the next lead-in is about.
  const demo::ScanRun dry_run = [&](double lead_in) -> std::expected<demo::DemoSummary, std::string> {
    auto game = build_demo_game(script, data, mods);
    if (!game) return std::unexpected(std::move(game.error()));
    return record_from_script(script, std::move(*game), options, true, lead_in);
  };
  return demo::run_lead_in_scan(script, dry_run, [](const std::string& line) { write_line(stderr, line); });
}

int run_demo_scan(const demo::Script& script, const DemoRunOptions& options, const std::filesystem::path& data,
                  const std::optional<std::filesystem::path>& mods) {
  auto best = demo_scan(script, options, data, mods);
  if (!best) {
    log_line(best.error());
    return 2;
  }
  // The line is the scan's whole answer: one that cannot be written is a failed scan.
  if (!write_line(stdout, *best)) {
    log_line("standard output: the scan's best line could not be written");
    return 2;
  }
  return 0;
}

}  // namespace hv::client

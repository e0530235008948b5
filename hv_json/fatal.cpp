#include "hv_json/fatal.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hv {

namespace {

// Fixed storage, so that reading it from the abort's signal handler allocates nothing.
std::array<char, 1024> g_reason;
std::atomic<std::size_t> g_reason_size{0};
std::atomic<bool> g_reason_taken{false};

}  // namespace

void fatal(std::string_view message) {
  // The first fatal() keeps its reason; a second thread stopping at the same moment does not
  // write over the text the handler may be reading.
  if (!g_reason_taken.exchange(true)) {
    const std::size_t n = std::min(message.size(), g_reason.size());
    std::memcpy(g_reason.data(), message.data(), n);
    g_reason_size.store(n, std::memory_order_release);
  }
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

std::string_view fatal_reason() { return {g_reason.data(), g_reason_size.load(std::memory_order_acquire)}; }

}  // namespace hv

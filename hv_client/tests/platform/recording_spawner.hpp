// A process spawner that starts nothing and records every argument vector it is given, so that
// tests of links never open a browser.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/platform/open_url.hpp"

namespace hv::client::testing {

class RecordingSpawner final : public ProcessSpawner {
 public:
  std::vector<std::vector<std::string>> started;
  bool fail = false;  // records the vector all the same, then reports that nothing started
  std::optional<int> spawn_detached(std::span<const std::string> argv) override {
    started.emplace_back(argv.begin(), argv.end());
    if (fail) return std::nullopt;
    return 1;
  }
};

}  // namespace hv::client::testing

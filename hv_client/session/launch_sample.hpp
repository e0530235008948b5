// What one frame sees of a running launch on a capital ship's lane: the capital ship's index in
// the client's world, the lane and how far into it the launched ship is. Offline the client's own
// ships carry it; in a session the snapshots do.
#pragma once

#include <cstdint>

namespace hv::client {

struct LaunchSample {
  std::uint64_t capital = 0;
  std::uint64_t lane = 0;
  double elapsed_s = 0.0;

  bool operator==(const LaunchSample&) const = default;
};

}  // namespace hv::client

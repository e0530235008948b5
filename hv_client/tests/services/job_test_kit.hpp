// What the services tests use to watch a job: every message a channel holds, in order, and a wait
// on the real clock for something a worker thread does.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "hv_client/platform/channel.hpp"

namespace hv::client::job_test_kit {

template <class Msg>
std::vector<Msg> received(Receiver<Msg>& rx) {
  std::vector<Msg> out;
  std::optional<Msg> next;
  while (rx.try_recv(next) == TryRecv::value) {
    out.push_back(std::move(*next));
    next.reset();
  }
  return out;
}

// True once `done` holds; false when it still does not after a few seconds.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace hv::client::job_test_kit

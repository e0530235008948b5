// The menu's side of one background job: the receiving end of the worker's channel, the newest
// message taken so far and a cancel flag shared with the worker. Taking messages never waits, and
// dropping a handle never waits for its worker, which owns its inputs and its sending end only.
//
// What a drop means depends on the job: a lesson list, the pupil's side of a lesson or a place in
// the quick-match queue keeps talking to the service until told to stop, so dropping their handles
// raises the flag; every other job is simply abandoned (its channel closes and whatever it sends
// later is thrown away).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "hv_client/platform/channel.hpp"

namespace hv::client {

enum class JobKind : std::uint8_t { plain, lesson_list, pupil_side, quick_match };

// Whether dropping a handle of this kind raises its cancel flag.
constexpr bool cancels_on_drop(JobKind kind) {
  return kind == JobKind::lesson_list || kind == JobKind::pupil_side || kind == JobKind::quick_match;
}

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A fresh cancel flag that `raise_every_cancel_flag` reaches for as long as anyone holds it. Every
// worker's flag is made here, so that at quit no detached worker goes on talking to a service
// whose program is ending, whatever its kind.
CancelFlag new_cancel_flag();
// Raises every cancel flag still held by a handle or a worker. Called once the program is ending;
// safe from any thread and at any time.
void raise_every_cancel_flag();

template <class Msg>
class JobHandle {
 public:
  // The newest message taken so far, kept until the handle is dropped.
  std::optional<Msg> latest;

  JobHandle(JobKind kind, Receiver<Msg> rx, CancelFlag cancel)
      : kind_(kind), rx_(std::move(rx)), cancel_(std::move(cancel)) {}
  JobHandle(JobHandle&& other) noexcept
      : latest(std::move(other.latest)), kind_(other.kind_), rx_(std::move(other.rx_)),
        cancel_(std::move(other.cancel_)), vanished_(other.vanished_), keep_(std::move(other.keep_)) {}
  JobHandle& operator=(JobHandle&& other) noexcept {
    if (this != &other) {
      drop();
      kind_ = other.kind_;
      rx_ = std::move(other.rx_);
      cancel_ = std::move(other.cancel_);
      latest = std::move(other.latest);
      vanished_ = other.vanished_;
      keep_ = std::move(other.keep_);
    }
    return *this;
  }
  ~JobHandle() { drop(); }

  // Takes every waiting message, keeping only the newest in `latest`. Returns whether a message
  // arrived this call.
  bool drain() {
    bool arrived = false;
    std::optional<Msg> next;
    while (true) {
      const TryRecv got = rx_.try_recv(next);
      if (got == TryRecv::value) {
        latest = std::move(next);
        next.reset();
        arrived = true;
        continue;
      }
      if (got == TryRecv::closed) vanished_ = true;
      return arrived;
    }
  }
  // The worker has ended and nothing more is waiting (seen by the last drain).
  bool worker_gone() const { return vanished_; }
  void cancel() {
    if (cancel_) cancel_->store(true);
  }
  const CancelFlag& cancel_flag() const { return cancel_; }
  JobKind kind() const { return kind_; }
  // Something the handle holds for as long as it lives (the idle handle's own sending end).
  void hold(std::shared_ptr<void> keep) { keep_ = std::move(keep); }

 private:
  void drop() {
    if (cancel_ && cancels_on_drop(kind_)) cancel_->store(true);
  }
  JobKind kind_ = JobKind::plain;
  Receiver<Msg> rx_;
  CancelFlag cancel_;
  bool vanished_ = false;
  std::shared_ptr<void> keep_;
};

// Runs `body` on a detached thread (nobody joins it). A thread that cannot be started stops the
// program with "failed to spawn thread".
void start_detached_worker(std::function<void()> body);
// Runs `body` on a detached thread; false when the system refuses the thread (`body` is then
// dropped unrun).
bool try_start_detached_worker(std::function<void()> body);

namespace job_detail {
// Starts `body(sender, cancel)` on a detached worker that owns the body and the sending end; both
// go when it ends, which tells the handle no more comes. A refused thread stops the program, or,
// with `failure`, ends the job at once with it as its one message.
template <class Msg, class Body>
JobHandle<Msg> launch(JobKind kind, Body body, std::optional<Msg> failure) {
  auto [tx, rx] = make_channel<Msg>();
  CancelFlag cancel = new_cancel_flag();
  struct Work {
    Sender<Msg> tx;
    Body body;
  };
  auto work = std::make_shared<Work>(Work{std::move(tx), std::move(body)});
  std::function<void()> run = [work, cancel]() mutable {
    work->body(work->tx, static_cast<const std::atomic<bool>&>(*cancel));
    work.reset();
  };
  if (!failure) {
    start_detached_worker(std::move(run));
  } else if (!try_start_detached_worker(std::move(run))) {
    work->tx.send(std::move(*failure));
  }
  work.reset();
  return JobHandle<Msg>(kind, std::move(rx), std::move(cancel));
}
}  // namespace job_detail

// Starts `body(sender, cancel)` on a detached worker and returns the handle.
template <class Msg, class Body>
JobHandle<Msg> spawn_job(JobKind kind, Body body) {
  return job_detail::launch<Msg>(kind, std::move(body), std::nullopt);
}

// The same, except that when the system refuses the thread the job ends at once with `failure` as
// its one message, so a screen sees the usual failure rather than the program stopping.
template <class Msg, class Body>
JobHandle<Msg> spawn_job_or_fail(JobKind kind, Body body, Msg failure) {
  return job_detail::launch<Msg>(kind, std::move(body), std::optional<Msg>(std::move(failure)));
}

// A job without a worker whose one message is already waiting.
template <class Msg>
JobHandle<Msg> failed_job(JobKind kind, Msg message) {
  auto [tx, rx] = make_channel<Msg>();
  tx.send(std::move(message));
  return JobHandle<Msg>(kind, std::move(rx), std::make_shared<std::atomic<bool>>(false));
}

// A handle with a fresh channel and no worker: it never yields a message (screen previews).
template <class Msg>
JobHandle<Msg> new_idle_job_handle(JobKind kind = JobKind::plain) {
  auto [tx, rx] = make_channel<Msg>();
  JobHandle<Msg> handle(kind, std::move(rx), std::make_shared<std::atomic<bool>>(false));
  // The handle keeps its own sending end, so the channel never reports a vanished worker.
  handle.hold(std::make_shared<Sender<Msg>>(std::move(tx)));
  return handle;
}

}  // namespace hv::client

// A one-way hand-over from a worker thread to the main thread: the worker sends, the main thread
// takes without ever waiting. Either end may go away first. A value sent after the receiver has
// gone is dropped at once in the sender's thread (a late link closes there); values still queued
// when the receiver goes are dropped with it. The receiver learns that no further value comes once
// the sender is gone and the queue is empty.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace hv {

namespace channel_detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::deque<T> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace channel_detail

enum class TryRecv : unsigned char { value, empty, closed };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // False when the receiver is gone; the value is then dropped before this returns.
  bool send(T value) {
    if (!shared_) return false;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->receiver_alive) {
        shared_->queue.push_back(std::move(value));
        return true;
      }
    }
    return false;  // `value` is destroyed here, outside the lock
  }

 private:
  void close() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->sender_alive = false;
  }
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Never waits. `closed`: the sender is gone and nothing is left to take.
  TryRecv try_recv(std::optional<T>& out) {
    if (!shared_) return TryRecv::closed;
    std::lock_guard lock(shared_->mutex);
    if (!shared_->queue.empty()) {
      out.emplace(std::move(shared_->queue.front()));
      shared_->queue.pop_front();
      return TryRecv::value;
    }
    return shared_->sender_alive ? TryRecv::empty : TryRecv::closed;
  }

 private:
  void close() {
    if (!shared_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      dropped.swap(shared_->queue);
    }
  }
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace hv

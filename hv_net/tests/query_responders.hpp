// Server-query responders on loopback for the tests and benchmarks that probe listed servers: one
// UDP socket per responder, bound to its own address with a free port, all answered by one thread,
// each after its own delay (or never). Nothing here binds beyond this machine's loopback addresses.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hv_net/query.hpp"
#include "hv_net/query_socket.hpp"
#include "hv_net/transport/address.hpp"

namespace hv::net::test {

// Describes one responder: the address to bind (port 0, so the system picks one), the reply's
// contents, and how long to hold each reply.
struct ResponderSpec {
  std::string ip = "127.0.0.1";
  std::uint32_t protocol = 42;
  std::uint16_t pilots = 0;
  std::uint16_t max_pilots = 8;
  std::chrono::milliseconds delay{0};  // from the request's arrival to the answer
  bool silent = false;                 // bound, but never answers
};

class QueryResponders {
 public:
  // Any failure returns early, leaving ok_ false and starting no thread. Descriptors already
  // opened are still closed by the destructor.
  explicit QueryResponders(std::vector<ResponderSpec> specs) : specs_(std::move(specs)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    for (const ResponderSpec& spec : specs_) {
      const auto address = transport::Address::parse_ip(spec.ip, 0);
      if (!address) return;
      const sockaddr_storage local = socket_address_of(*address);
      const int fd = ::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return;
      // The descriptor is recorded before bind, so even a socket whose bind fails is closed in the
      // destructor.
      fds_.push_back(fd);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), static_cast<socklen_t>(socket_address_size(local))) !=
          0) {
        return;
      }
      sockaddr_storage bound{};
      socklen_t size = sizeof bound;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
      // ports_ is filled in the same order as specs_ and fds_, so index i names the same responder
      // in all three.
      ports_.push_back(ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                                        : reinterpret_cast<sockaddr_in6&>(bound).sin6_port));
    }
    // This is reached only when every spec has been bound; only then does the answering thread
    // start.
    ok_ = true;
    thread_ = std::thread([this] { run(); });
  }
  ~QueryResponders() {
    if (thread_.joinable()) {
      // The stop flag is set before the wake byte, so the woken ppoll sees it. Joining comes
      // before closing, because the thread still uses the sockets.
      stopping_.store(true);
      const char byte = 1;
      [[maybe_unused]] const ssize_t w = ::write(wake_[1], &byte, 1);
      thread_.join();
    }
    for (const int fd : fds_) ::close(fd);
    for (const int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }
  QueryResponders(const QueryResponders&) = delete;
  QueryResponders& operator=(const QueryResponders&) = delete;

  bool ok() const { return ok_; }
  // at() throws for an index without a bound port.
  std::uint16_t port(std::size_t i) const { return ports_.at(i); }
  // "ip:port" of responder i, in the canonical form.
  std::string address(std::size_t i) const {
    return transport::Address::parse_ip(specs_.at(i).ip, port(i))->to_string();
  }
  // Counts every well-formed request, including those to silent responders, but not malformed
  // datagrams.
  std::size_t requests() const { return requests_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  // The reply is encoded when the request arrives and is held until it is due, then sent to the
  // address the request came from.
  struct Pending {
    Clock::time_point due;
    std::size_t responder;
    sockaddr_storage to;
    std::array<std::uint8_t, kQueryReplySize> reply;
  };

  void run() {
    std::vector<pollfd> polled;
    // The responder sockets keep the same indexes as fds_ and specs_. The wake pipe goes last,
    // which is why the read loop below stops one entry short of the end.
    for (const int fd : fds_) polled.push_back({fd, POLLIN, 0});
    polled.push_back({wake_[0], POLLIN, 0});
    std::vector<Pending> pending;
    while (!stopping_.load()) {
      // With nothing pending, ppoll waits at most 50 ms. Otherwise it waits until the earliest
      // reply is due, never less than zero; for example, a 200 ms delay on a fresh request gives a
      // 200 ms wait.
      timespec wait{0, 50'000'000};
      if (!pending.empty()) {
        const auto first = std::min_element(pending.begin(), pending.end(),
                                            [](const Pending& a, const Pending& b) { return a.due < b.due; });
        const auto left = std::max(Clock::duration::zero(), first->due - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait = timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      }
      ::ppoll(polled.data(), polled.size(), &wait, nullptr);
      for (std::size_t i = 0; i + 1 < polled.size(); ++i) {
        if ((polled[i].revents & POLLIN) == 0) continue;
        // The sockets are non-blocking, so this drains every queued request on the socket until
        // recvfrom fails.
        for (;;) {
          std::array<std::uint8_t, 512> buffer{};
          sockaddr_storage from{};
          socklen_t from_size = sizeof from;
          const ssize_t n = ::recvfrom(fds_[i], buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                       &from_size);
          if (n < 0) break;
          const auto nonce = parse_query_request(std::span(buffer).first(static_cast<std::size_t>(n)));
          // Datagrams that are not requests are dropped without being counted.
          if (!nonce) continue;
          requests_.fetch_add(1);
          const ResponderSpec& spec = specs_[i];
          if (spec.silent) continue;
          pending.push_back(Pending{Clock::now() + spec.delay, i, from,
                                    encode_query_reply(*nonce, spec.protocol, spec.pilots, spec.max_pilots)});
        }
      }
      const auto now = Clock::now();
      // Every due reply is sent and removed; later ones stay queued. Replies still pending at stop
      // are never sent.
      std::erase_if(pending, [&](const Pending& p) {
        if (p.due > now) return false;
        ::sendto(fds_[p.responder], p.reply.data(), p.reply.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
                 static_cast<socklen_t>(socket_address_size(p.to)));
        return true;
      });
    }
  }

  std::vector<ResponderSpec> specs_;
  std::vector<int> fds_;
  std::vector<std::uint16_t> ports_;
  int wake_[2] = {-1, -1};
  bool ok_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> requests_{0};
  std::thread thread_;
};

}  // namespace hv::net::test

/*
 * Fetches the external IPv4 address from the instance metadata service with one HTTP/1.0 GET over
 * a nonblocking TCP socket. lookup_external_ipv4 connects, sends the text from metadata_request
 * and reads until the peer closes, waiting with poll before each step. Each wait is capped by its
 * own time-out and by one overall deadline fixed at the start, so a peer that answers slowly
 * cannot stretch the exchange past it. The collected reply goes to parse_metadata_reply, and every
 * failure gives no value rather than an error.
 */
#include "hv_server/program/metadata_lookup.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

namespace hv::server {
namespace {

using Clock = std::chrono::steady_clock;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Four decimal parts of 0..255, one to three digits each, nothing else.
bool is_dotted_ipv4(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    // Reading stops after a fourth digit so value cannot grow on a long run of digits; that fourth
    // digit then fails the digits > 3 test, so "1234.0.0.1" is refused.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    // A dot after the fourth part fails, so "1.2.3.4." and "1.2.3.4.5" are both refused.
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

// Owns one descriptor and closes it on every return path of lookup_external_ipv4; copying is
// deleted so it is never closed twice, and a negative value from a failed socket call is not
// closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Milliseconds left until `end`, at most `cap`; 0 when it has passed.
int wait_ms(Clock::time_point end, std::chrono::milliseconds cap) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  // A deadline already passed clamps to 0, which makes poll return at once; the upper bound keeps
  // the count within int.
  return static_cast<int>(std::clamp(std::min(left, cap).count(), std::int64_t{0}, std::int64_t{1} << 30));
}

// True only when poll reports the descriptor ready before the time-out; an interrupted poll is
// retried with the same time-out.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

}  // namespace

std::string metadata_request(const MetadataService& service) {
  return fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\nMetadata-Flavor: Google\r\n\r\n", service.path, service.host);
}

std::optional<std::string> parse_metadata_reply(std::string_view reply) {
  const size_t end = reply.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view head = reply.substr(0, end);
  if (head.size() < 12 || !(head.starts_with("HTTP/1.0 200") || head.starts_with("HTTP/1.1 200"))) {
    return std::nullopt;
  }
  // The body is everything after the blank line, trimmed, so a body of an address followed by a
  // line break still parses.
  std::string_view body = reply.substr(end + 4);
  while (!body.empty() && is_space(body.front())) body.remove_prefix(1);
  while (!body.empty() && is_space(body.back())) body.remove_suffix(1);
  if (!is_dotted_ipv4(body)) return std::nullopt;
  return std::string(body);
}

std::optional<std::string> lookup_external_ipv4(const MetadataService& service) {
  const auto end = Clock::now() + service.deadline;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(service.port);
  // The service is reached by a numeric IPv4 address only; no name lookup is done.
  if (::inet_pton(AF_INET, service.ip.c_str(), &to.sin_addr) != 1) return std::nullopt;

  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  // A nonblocking connect normally reports EINPROGRESS; writability then marks completion, and
  // SO_ERROR tells whether it succeeded.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return std::nullopt;
    if (!wait_for(fd.get(), POLLOUT, wait_ms(end, service.connect_timeout))) return std::nullopt;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return std::nullopt;
  }

  const std::string request = metadata_request(service);
  size_t sent = 0;
  while (sent < request.size()) {
    if (!wait_for(fd.get(), POLLOUT, wait_ms(end, service.read_timeout))) return std::nullopt;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a partial send loops for the rest.
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::nullopt;
    sent += static_cast<size_t>(n);
  }

  std::string reply;
  char buffer[4096];
  for (;;) {
    if (!wait_for(fd.get(), POLLIN, wait_ms(end, service.read_timeout))) return std::nullopt;
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return std::nullopt;
    // HTTP/1.0 ends the body by closing the connection, so the reply is complete only on a
    // zero-byte read.
    if (n == 0) break;
    if (reply.size() + static_cast<size_t>(n) > kMetadataReplyMax) return std::nullopt;
    reply.append(buffer, static_cast<size_t>(n));
  }
  return parse_metadata_reply(reply);
}

}  // namespace hv::server

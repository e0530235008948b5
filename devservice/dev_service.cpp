/*
 * Runs a small HTTP/1.1 service on the loopback address, plain or over TLS, that answers requests
 * from scripted answers and records what it received. start binds the socket and starts an accept
 * thread; each accepted connection gets its own worker thread. A worker reads request heads and
 * bodies, takes the first matching route, else the responder, else the fallback, and plays the
 * answer with an optional delay, trickle or cut. Routes, responder, fallback, observer, the
 * recorded requests and the worker list share one mutex in State, which the accept thread, the
 * workers and the public setters all take. stop wakes the accept thread through a pipe, shuts the
 * worker sockets down and joins every worker.
 */
#include "devservice/dev_service.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace hv::devservice {

namespace {

using namespace std::chrono_literals;

// Largest single write of a body; the filler is exactly this long, so each piece of a generated
// body is at most 64 KiB.
constexpr std::size_t kServicePiece = 64 * 1024;

// One run of 'x' bytes, built on the first call, used as the body of answers that have no literal
// body but a generated_bytes count; C++ makes the static's initialization thread-safe across
// workers.
const char* devservice_filler() {
  static const std::string bytes(kServicePiece, 'x');
  return bytes.data();
}

// Turns an errno value into its message for the error texts that start returns.
std::string devservice_system_text(int err) { return std::strerror(err); }

// One connection's bytes, plain or through TLS.
class ServiceLink {
 public:
  virtual ~ServiceLink() = default;
  // Bytes read into `buffer`; 0 when the peer closed, the idle time ran out or reading failed.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // True only when every byte went out; partial writes are continued until done.
  virtual bool write(const char* data, std::size_t size) = 0;
  // Closes in an orderly way (TLS: close_notify) before the socket goes.
  virtual void finish() {}
};

// Reads and writes the socket directly; it does not close the fd, which serve closes after the
// link is gone.
class PlainServiceLink final : public ServiceLink {
 public:
  explicit PlainServiceLink(int fd) : fd_(fd) {}
  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      // A signal interrupting recv is retried rather than read as end of stream; any other
      // failure, including the SO_RCVTIMEO idle timeout set in accept_loop, returns 0.
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }
  bool write(const char* data, std::size_t size) override {
    while (size > 0) {
      // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; a short send advances the data,
      // e.g. 100 of 300 bytes sent leaves 200 for the next round.
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// Runs the server handshake in the constructor; if SSL_new, SSL_set_fd or SSL_accept fails, ssl_
// stays null, ready() is false and serve closes the connection without reading.
class TlsServiceLink final : public ServiceLink {
 public:
  TlsServiceLink(SSL_CTX* ctx, int fd) : ssl_(SSL_new(ctx)) {
    if (ssl_ == nullptr) return;
    if (SSL_set_fd(ssl_, fd) != 1 || SSL_accept(ssl_) != 1) {
      SSL_free(ssl_);
      ssl_ = nullptr;
      // Clears this thread's OpenSSL error queue so a failed handshake leaves nothing behind for
      // the next call on this thread.
      ERR_clear_error();
    }
  }
  ~TlsServiceLink() override {
    if (ssl_) SSL_free(ssl_);
    ERR_clear_error();
  }
  bool ready() const { return ssl_ != nullptr; }
  std::size_t read(char* buffer, std::size_t size) override {
    // SSL_read takes an int count, so the size is clamped; any return of 0 or less, close or error
    // alike, reads as a closed connection.
    const int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
    if (n <= 0) ERR_clear_error();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  bool write(const char* data, std::size_t size) override {
    while (size > 0) {
      const int n = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
      if (n <= 0) {
        ERR_clear_error();
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // Sends close_notify once and does not wait for the peer's reply.
  void finish() override {
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }

 private:
  SSL* ssl_ = nullptr;
};

// A route's "*" method or path matches anything; `path` is the target without its query, as
// serve_link passes it.
bool route_matches(const Route& r, std::string_view method, std::string_view path) {
  // A HEAD is answered as the GET of the same path would be, without its body.
  const bool method_ok = r.method == "*" || r.method == method || (method == "HEAD" && r.method == "GET");
  return method_ok && (r.path == "*" || r.path == path);
}

// Header names compare without case, so a scripted "Content-Length" and "content-length" both
// count.
bool answer_has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return equal_ignoring_case(h.name, name); });
}

}  // namespace

// Reason phrases for the statuses scripted answers use; any other code, e.g. 422, gets the word
// "Status" so the status line still has a phrase.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 418:
      return "I'm a teapot";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Status";
  }
}

// The first header with that name, ignoring case; later headers of the same name are not returned.
std::optional<std::string_view> RecordedRequest::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equal_ignoring_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// Shared by DevService and every thread; the threads reach it through raw pointers, and
// ~DevService runs stop, which joins them all before the State can go.
struct DevService::State {
  DevServiceOptions options;
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  // wake[0] is polled by the accept thread beside the listening socket; stop writes one byte to
  // wake[1] to end the blocking poll.
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;
  // Read by all threads without the mutex; stopped is touched only by stop.
  std::atomic<bool> stopping{false};
  bool stopped = false;
  std::thread accept_thread;

  struct Worker {
    std::thread thread;
    int fd = -1;  // -1 once the worker closed it
    // Set by the worker at the very end of serve, under the mutex; reap_locked and stop join only
    // done workers, so a join waits only for serve to return.
    bool done = false;
    std::string peer;
  };

  mutable std::mutex mutex;
  std::vector<Route> routes;
  // Used when no route matches and the responder gives nothing; a bodyless 404 until set_fallback
  // or answer_all replaces it.
  ScriptedAnswer fallback{.status = 404};
  // Oldest first; kept to options.max_recorded entries by dropping from the front.
  std::deque<RecordedRequest> recorded;
  std::function<void(std::string_view, std::string_view, int)> observer;
  Responder responder;
  // Connections accepted so far; each worker's id is this count right after its own accept, so ids
  // start at 1.
  std::uint64_t accepted = 0;
  // A std::list so the Worker reference each thread holds stays valid while other workers are
  // erased.
  std::list<Worker> workers;

  ~State() {
    if (ctx) SSL_CTX_free(ctx);
    if (listen_fd >= 0) ::close(listen_fd);
    for (const int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Waits up to `span` unless the service stops first; false when it stops.
  bool pause(std::chrono::milliseconds span) const {
    // Sleeps in slices of at most 5 ms so stop is noticed within about that time; a 2 s delay
    // sleeps about 400 times.
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      if (stopping.load()) return false;
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(5ms, until - std::chrono::steady_clock::now()));
    }
    return !stopping.load();
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // Blocks with no timeout; only a connection or the wake byte from stop ends the wait.
      const int r = ::poll(fds, 2, -1);
      // Checked before the poll result, so a wake-up from stop ends the loop even when a
      // connection is also waiting.
      if (stopping.load()) return;
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Only the wake pipe or another event fired; go back to waiting.
      if ((fds[0].revents & POLLIN) == 0) continue;
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &from_size, SOCK_CLOEXEC);
      // A failed accept is dropped and the loop keeps listening.
      if (fd < 0) continue;
      char peer[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      const auto idle_us = std::chrono::duration_cast<std::chrono::microseconds>(options.idle_timeout).count();
      // Splits the idle time into seconds and microseconds, e.g. 2500 ms gives 2'500'000 µs, that
      // is 2 s and 500000 µs; a read or write that stalls this long fails and ends the worker.
      const timeval idle{static_cast<time_t>(idle_us / 1'000'000), static_cast<suseconds_t>(idle_us % 1'000'000)};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
      std::lock_guard lock(mutex);
      // Finished workers are joined here too, so the list does not grow with every connection
      // while the service runs.
      reap_locked();
      const std::uint64_t id = ++accepted;
      Worker& w = workers.emplace_back();
      w.fd = fd;
      w.peer = peer;
      // The thread starts while the lock is held, so serve's first lock waits until fd and peer
      // are set; id is captured by value since accepted keeps changing.
      w.thread = std::thread([this, &w, id] { serve(w, id); });
    }
  }

  // Joins the workers that have ended (under the lock).
  void reap_locked() {
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  void serve(Worker& worker, std::uint64_t id) {
    // A client that goes away mid-answer must not end the process: the write fails instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int fd;
    {
      std::lock_guard lock(mutex);
      // Read under the lock, which the accept thread holds until the fields are set.
      fd = worker.fd;
    }
    std::unique_ptr<ServiceLink> link;
    // A TLS context means every connection must complete a handshake; a null link means it failed
    // and nothing is served.
    if (ctx) {
      auto tls = std::make_unique<TlsServiceLink>(ctx, fd);
      if (tls->ready()) link = std::move(tls);
    } else {
      link = std::make_unique<PlainServiceLink>(fd);
    }
    if (link) serve_link(*link, id, worker.peer);
    // The link is freed before the socket is closed and before done is set, so it never outlives
    // its descriptor.
    link.reset();
    std::lock_guard lock(mutex);
    ::close(worker.fd);
    // Marking the fd closed under the same lock stop takes keeps stop from shutting down a
    // descriptor number that may already be reused.
    worker.fd = -1;
    worker.done = true;
  }

  // Answers an unusable head with its status and the reason as a plain-text body, then closes,
  // since the bytes after a bad head cannot be framed into another request.
  void refuse(ServiceLink& link, const HeadError& e) {
    const std::string text = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                                         e.status, reason_phrase(e.status), e.reason.size(), e.reason);
    if (link.write(text.data(), text.size())) link.finish();
  }

  // Serves requests on one connection in turn; buffer keeps bytes read past one request, so
  // pipelined requests are served from it without another read.
  void serve_link(ServiceLink& link, std::uint64_t id, const std::string& peer) {
    std::string buffer;
    char chunk[16 * 1024];
    for (;;) {
      std::optional<std::size_t> end;
      while (!(end = find_head_end(buffer))) {
        // Checked before each read, so the buffer can exceed kHeadMax by up to one 16 KiB chunk
        // before the 431 goes out.
        if (buffer.size() > kHeadMax) return refuse(link, HeadError{431, "the request head is too large"});
        const std::size_t n = link.read(chunk, sizeof chunk);
        // The peer closed, the idle time ran out or the service is stopping: end without
        // answering.
        if (n == 0 || stopping.load()) return;
        buffer.append(chunk, n);
      }
      auto head = parse_request_head(std::string_view(buffer).substr(0, *end));
      if (!head) return refuse(link, head.error());
      // Leaves only the bytes after the blank line: the body and anything pipelined after it.
      buffer.erase(0, *end);
      // Checked before any body is read, so an oversized body is never buffered.
      if (head->content_length > options.max_body) return refuse(link, HeadError{413, "the body is too large"});
      while (buffer.size() < head->content_length) {
        const std::size_t n = link.read(chunk, sizeof chunk);
        if (n == 0 || stopping.load()) return;
        buffer.append(chunk, n);
      }
      RecordedRequest request{head->method,
                              head->target,
                              head->version,
                              std::move(head->headers),
                              buffer.substr(0, head->content_length),
                              id,
                              peer};
      // Whatever follows the body stays in the buffer for the next round.
      buffer.erase(0, head->content_length);
      const std::string path(head->path());
      ScriptedAnswer answer;
      std::function<void(std::string_view, std::string_view, int)> observe;
      Responder respond;
      bool routed = false;
      {
        // Answer, responder and observer are copied under the lock and used outside it, so a slow
        // responder or observer does not hold the mutex and setters may change them meanwhile.
        std::lock_guard lock(mutex);
        const auto route = std::find_if(routes.begin(), routes.end(),
                                        [&](const Route& r) { return route_matches(r, request.method, path); });
        routed = route != routes.end();
        answer = routed ? route->answer : fallback;
        // The responder is asked only when no route matched; a route's answer is never passed to
        // it.
        if (!routed) respond = responder;
        observe = observer;
      }
      if (respond) {
        // A responder that returns none leaves the fallback copied above as the answer.
        if (std::optional<ScriptedAnswer> own = respond(request, path)) answer = std::move(*own);
      }
      {
        std::lock_guard lock(mutex);
        // max_recorded 0 records nothing; with 3, the fourth request drops the first.
        if (options.max_recorded > 0) {
          if (recorded.size() >= options.max_recorded) recorded.pop_front();
          recorded.push_back(std::move(request));
        }
      }
      // Uses head's fields because request was moved into the record above.
      const bool keep = play(link, answer, head->method == "HEAD", head->keep_alive);
      // Called after the answer was played, with its status, even when the connection closes.
      if (observe) observe(head->method, path, answer.status);
      if (!keep) return;
    }
  }

  // Sends the answer; whether the connection may carry another request.
  bool play(ServiceLink& link, const ScriptedAnswer& a, bool head_only, bool keep_alive) {
    // A delay cut short by stop closes the connection without sending anything.
    if (a.delay.count() > 0 && !pause(a.delay)) return false;
    // A literal body wins; an empty body with generated_bytes 1000 sends 1000 filler bytes.
    const std::uint64_t total = a.body.empty() ? a.generated_bytes : a.body.size();
    // Statuses that never carry a body: 1xx, 204 and 304.
    const bool bodiless = a.status < 200 || a.status == 204 || a.status == 304;
    const bool own_length = answer_has_header(a.headers, "content-length");
    const bool delimited = bodiless || own_length || a.content_length;
    // The connection is kept only if the client asked and the end of the body is known without
    // closing: no body, a scripted Content-Length or one added below; a cut answer always closes.
    const bool keep = keep_alive && delimited && !a.cut_after;
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", a.status, reason_phrase(a.status));
    for (const Header& h : a.headers) head += fmt::format("{}: {}\r\n", h.name, h.value);
    // Content-Length is added only when the answer asks for it and does not script its own.
    if (!bodiless && !own_length && a.content_length) head += fmt::format("Content-Length: {}\r\n", total);
    if (!keep) head += "Connection: close\r\n";
    head += "\r\n";
    if (!link.write(head.data(), head.size())) return false;
    // A HEAD gets the same head as the GET would, with no body bytes.
    if (head_only || bodiless) {
      if (!keep) link.finish();
      return keep;
    }
    // cut_after beyond the body is clamped, e.g. total 1000 and cut_after 300 sends 300 bytes then
    // closes.
    const std::uint64_t send = a.cut_after ? std::min(*a.cut_after, total) : total;
    // A trickle size is still capped at kServicePiece below, so the filler is always long enough;
    // e.g. trickle_bytes 10 sends 10 bytes per write with trickle_pause between writes.
    const std::size_t piece = a.trickle_bytes > 0 ? a.trickle_bytes : kServicePiece;
    for (std::uint64_t at = 0; at < send;) {
      if (a.trickle_bytes > 0 && a.trickle_pause.count() > 0 && !pause(a.trickle_pause)) return false;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::min(piece, kServicePiece), send - at));
      const char* from = a.body.empty() ? devservice_filler() : a.body.data() + at;
      if (!link.write(from, n) || stopping.load()) return false;
      at += n;
    }
    if (a.cut_after) return false;  // closed without an orderly end, as a cut connection is
    if (!keep) link.finish();
    return keep;
  }
};

// Wraps a State that start has already set up and whose accept thread is running.
DevService::DevService(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Stops first so every thread has ended before State can be destroyed.
DevService::~DevService() { stop(); }

// Each setup failure returns a message; the half-built State is then freed and its destructor
// closes whatever was opened.
std::expected<std::unique_ptr<DevService>, std::string> DevService::start(const DevServiceOptions& options) {
  auto s = std::make_shared<State>();
  s->options = options;
  // Both files or neither: neither serves plain HTTP.
  if (options.cert_file.empty() != options.key_file.empty()) {
    return std::unexpected(std::string("HTTPS needs both a certificate file and a key file"));
  }
  if (!options.cert_file.empty()) {
    s->ctx = SSL_CTX_new(TLS_server_method());
    if (s->ctx == nullptr) return std::unexpected(std::string("TLS could not be set up"));
    // TLS 1.2 is the lowest version accepted; AUTO_RETRY lets SSL_read and SSL_write retry
    // internally instead of returning for renegotiation or handshake records.
    SSL_CTX_set_min_proto_version(s->ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(s->ctx, SSL_MODE_AUTO_RETRY);
    if (SSL_CTX_use_certificate_chain_file(s->ctx, options.cert_file.c_str()) != 1) {
      ERR_clear_error();
      return std::unexpected(fmt::format("{}: not a usable certificate", options.cert_file));
    }
    if (SSL_CTX_use_PrivateKey_file(s->ctx, options.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(s->ctx) != 1) {
      ERR_clear_error();
      return std::unexpected(fmt::format("{}: not the key of the certificate", options.key_file));
    }
  }
  if (::pipe2(s->wake, O_CLOEXEC) != 0) return std::unexpected(devservice_system_text(errno));
  s->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->listen_fd < 0) return std::unexpected(devservice_system_text(errno));
  const int one = 1;
  ::setsockopt(s->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(options.port);
  if (::bind(s->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s->listen_fd, 64) != 0) {
    return std::unexpected(fmt::format("127.0.0.1:{}: {}", options.port, devservice_system_text(errno)));
  }
  socklen_t len = sizeof addr;
  ::getsockname(s->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  s->port = ntohs(addr.sin_port);
  // A raw pointer, since State is owned by the DevService created below and stop joins this thread
  // before it goes.
  State* raw = s.get();
  s->accept_thread = std::thread([raw] { raw->accept_loop(); });
  return std::unique_ptr<DevService>(new DevService(std::move(s)));
}

void DevService::stop() {
  State& s = *state_;
  // Idempotent: the destructor calls stop again after any explicit call.
  if (s.stopped) return;
  s.stopped = true;
  s.stopping.store(true);
  const char byte = 1;
  // The byte only has to wake the poll; a failed write is not acted on.
  [[maybe_unused]] const ssize_t w = ::write(s.wake[1], &byte, 1);
  // The accept thread is joined first so no worker can be added after the sockets are shut down.
  if (s.accept_thread.joinable()) s.accept_thread.join();
  std::list<State::Worker> workers;
  {
    std::lock_guard lock(s.mutex);
    for (State::Worker& worker : s.workers) {
      // Shutting down the sockets makes blocked reads and writes return, so every worker reaches
      // the end of serve.
      if (worker.fd >= 0) ::shutdown(worker.fd, SHUT_RDWR);
    }
  }
  // The workers end on their own now; each closes its socket under the lock.
  for (;;) {
    std::unique_lock lock(s.mutex);
    if (s.workers.empty()) break;
    State::Worker& w0 = s.workers.front();
    // The join happens outside the lock because a worker must take the mutex to mark itself done.
    if (w0.done) {
      std::thread t = std::move(w0.thread);
      s.workers.pop_front();
      lock.unlock();
      t.join();
    } else {
      lock.unlock();
      std::this_thread::sleep_for(1ms);
    }
  }
}

std::uint16_t DevService::port() const { return state_->port; }
bool DevService::tls() const { return state_->ctx != nullptr; }

std::string DevService::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls() ? "https" : "http", port(), path);
}

// Routes are matched in order; the first match wins.
void DevService::set_routes(std::vector<Route> routes) {
  std::lock_guard lock(state_->mutex);
  state_->routes = std::move(routes);
}

void DevService::add_route(Route route) {
  std::lock_guard lock(state_->mutex);
  state_->routes.push_back(std::move(route));
}

void DevService::set_responder(Responder responder) {
  std::lock_guard lock(state_->mutex);
  state_->responder = std::move(responder);
}

void DevService::set_fallback(ScriptedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(answer);
}

// Clears routes and responder so every request gets this one answer.
void DevService::answer_all(ScriptedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->routes.clear();
  state_->responder = nullptr;
  state_->fallback = std::move(answer);
}

// A copy of the recorded requests, oldest first, taken under the lock.
std::vector<RecordedRequest> DevService::requests() const {
  std::lock_guard lock(state_->mutex);
  return {state_->recorded.begin(), state_->recorded.end()};
}

void DevService::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->recorded.clear();
}

std::uint64_t DevService::connections_accepted() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

void DevService::set_observer(std::function<void(std::string_view, std::string_view, int)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->observer = std::move(observer);
}

}  // namespace hv::devservice

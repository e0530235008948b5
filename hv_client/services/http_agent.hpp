// The client's HTTP agent: every HTTP call of the game goes through one (libcurl underneath). An agent
// is built once with its rules and serves any number of calls from any threads:
//   - one time-out for the whole call: resolving, connecting, sending, waiting for the answer and
//     reading its body all count against it;
//   - a redirect limit (0: a 3xx answer is handed over like any other status), and redirects only to
//     https addresses;
//   - https only, certificates always checked; plain http only towards this machine (127.0.0.1 or
//     localhost), or towards any host when the agent was built for a development service that the
//     player allowed (`PlainHttp::Any`);
//   - a cap on the answer's body, enforced while it arrives;
//   - the body read whole, in pieces as it arrives (streaming, with bounded memory), or discarded;
//   - a pool of handles that keep their connections between calls.
// Every answer status is delivered as an answer; only transport failures are errors. Nothing here
// logs, and no failure text holds a header value: request headers carry tokens.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

// curl's global set-up, once per process. Called by the start-up before any thread starts (and by
// every agent's constructor, which then finds it done).
void http_global_init();

enum class PlainHttp : std::uint8_t {
  Never,     // https only
  Loopback,  // http also to 127.0.0.1 and localhost (development services on this machine)
  Any,       // http to any host: only for the match service with HV_DEV_HTTP_MATCH_SERVICE=1
};

struct HttpAgentOptions {
  std::chrono::milliseconds timeout{8000};  // the whole call
  long max_redirects = 0;
  std::uint64_t body_cap = 10 * 1024 * 1024;  // bytes of answer body; more fails the call
  PlainHttp plain_http = PlainHttp::Loopback;
  // A certificate-authority file that replaces the system's store. Tests only: nothing in the
  // shipped client sets it, and no option widens or turns off the certificate checks.
  std::string ca_file{};
  std::size_t pool_size = 4;  // idle handles kept for reuse
};

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  std::string method = "GET";  // an upper-case token: GET, POST, DELETE, PUT, HEAD...
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order, after curl's own Host, User-Agent, Accept
  std::optional<std::string> body;  // none: no body at all (a POST then sends Content-Length: 0)
  // Raised by another thread: the call ends with `Cancelled` within one poll step (50 ms), even
  // while it waits for a stalled peer. Must outlive the call and its answer.
  const std::atomic<bool>* cancel = nullptr;
};

enum class HttpFailure : std::uint8_t {
  InvalidRequest,  // nothing was sent: a bad address, scheme, host, method or header
  Connect,         // name resolution or connection
  Tls,             // the secure connection or the certificate
  Timeout,         // the whole-call time-out passed
  TooLarge,        // the body passed the agent's cap
  Broken,          // the answer broke off or could not be read
  Cancelled,       // the request's cancel flag was raised
};

struct HttpError {
  HttpFailure kind = HttpFailure::Broken;
  std::string detail;  // for logs: never holds a header value or the address's user information
  bool operator==(const HttpError&) const = default;
};

std::string_view http_failure_name(HttpFailure kind);

// A header value may hold visible bytes, spaces and tabs, and bytes of 0x80 and above; any other
// control byte (CR, LF, NUL, DEL...) makes the request invalid.
bool is_valid_header_value(std::string_view value);
// A header name is a non-empty HTTP token.
bool is_valid_header_name(std::string_view name);
// The address with the user information of its authority removed ("https://u:p@h/x" gives
// "https://h/x"), for logs.
std::string url_without_user_info(std::string_view url);

class HttpAgent;
struct HttpTransfer;

// An answer whose status and headers have arrived; its body is read through it. Dropping it with
// body left discards the rest (counted against the cap, under the same time-out) so that the
// connection can serve again; `abandon` closes the connection instead, at once.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;
  ~HttpResponse();

  long status() const;
  // The answer's headers in the order they came (names as sent, values without surrounding space).
  const std::vector<HttpHeader>& headers() const;
  // The first header of that name (letter case ignored).
  std::optional<std::string_view> header(std::string_view name) const;

  // The rest of the body, whole (at most the agent's cap).
  std::expected<std::string, HttpError> read_all();
  // Up to `out.size()` bytes of the body as they arrive; 0 at its end.
  std::expected<std::size_t, HttpError> read(std::span<char> out);
  // Reads and drops the rest of the body; its size.
  std::expected<std::uint64_t, HttpError> discard();
  // Ends the call without reading further; the connection is closed.
  void abandon();
  // Body bytes received so far.
  std::uint64_t received() const;

 private:
  friend class HttpAgent;
  explicit HttpResponse(std::unique_ptr<HttpTransfer> transfer);
  std::unique_ptr<HttpTransfer> transfer_;
};

class HttpAgent {
 public:
  explicit HttpAgent(HttpAgentOptions options = {});
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // Sends the request once and waits for the answer's status and headers. Every status is an
  // answer; only a transport failure (or a request refused before sending) is an error.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  const HttpAgentOptions& options() const { return options_; }

  struct Pool;

 private:
  HttpAgentOptions options_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace hv::client

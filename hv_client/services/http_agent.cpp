/*
 * Runs HTTP requests on libcurl, each on its own multi handle driven by the calling thread until a
 * deadline. HttpAgent::send validates the request, takes a multi/easy handle pair from the agent's
 * shared Pool and configures the easy handle with callbacks into a heap HttpTransfer. It then
 * pumps until the response head is complete and hands the transfer to an HttpResponse. The
 * response's read, read_all and discard pump the same transfer: on_body buffers into `pending` and
 * pauses curl once 256 KiB wait unread. release detaches the handle, resets it and gives it back
 * to the pool, which keeps up to `keep` idle pairs. The pool's mutex guards only its idle list; a
 * transfer is used by one caller at a time.
 */
#include "hv_client/services/http_agent.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {

namespace {

using Clock = std::chrono::steady_clock;

// A reader that falls behind holds at most this much of the body; curl keeps the rest in the socket.
constexpr std::size_t kAgentPauseAt = 256 * 1024;
// The longest wait on the sockets before the deadline is looked at again.
constexpr std::chrono::milliseconds kAgentPollStep{50};

// ASCII only: bytes outside A to Z, including any non-ASCII byte, are returned unchanged.
char agent_ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool agent_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (agent_ascii_lower(a[k]) != agent_ascii_lower(b[k])) return false;
  }
  return true;
}

// Letters, digits and the listed symbols make up HTTP's token characters; the check against '\0'
// is needed because strchr would find the string's terminator for a zero byte.
bool is_agent_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// One to 16 upper-case ASCII letters, so "get" or "M-SEARCH" are refused.
bool is_agent_method(std::string_view method) {
  return !method.empty() && method.size() <= 16 &&
         std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// No control bytes and no spaces anywhere in an address.
bool is_plain_url_text(std::string_view url) {
  return std::all_of(url.begin(), url.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Refuses space, control bytes and DEL; bytes from 0x80 upward pass.
    return b > 0x20 && b != 0x7F;
  });
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || agent_equal_ignoring_case(host, "localhost");
}

// Leading spaces and tabs are trimmed; trailing spaces, tabs, CR and LF are trimmed too.
std::string_view trim_agent_header_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

HttpError agent_error(HttpFailure kind, std::string detail) { return HttpError{kind, std::move(detail)}; }

// The first Content-Length of a head when it is all digits (a larger number than 64 bits counts as
// the largest).
std::optional<std::uint64_t> agent_content_length(const std::vector<HttpHeader>& headers) {
  for (const HttpHeader& h : headers) {
    if (!agent_equal_ignoring_case(h.name, "content-length")) continue;
    // Only the first Content-Length decides: an empty or non-digit value gives no length rather
    // than trying later headers.
    if (h.value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : h.value) {
      if (c < '0' || c > '9') return std::nullopt;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // n > (MAX − digit) / 10 is exactly the case where n × 10 + digit would pass UINT64_MAX, so
      // the value saturates instead of wrapping; "020" reads as 20.
      n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
    }
    return n;
  }
  return std::nullopt;
}

// Any code not listed here counts as a broken answer.
HttpFailure agent_failure_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpFailure::InvalidRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpFailure::Tls;
    default:
      return HttpFailure::Broken;
  }
}

}  // namespace

void http_global_init() {
  // The global init runs once per process whatever the number of agents; a failure is fatal.
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) hv::fatal("curl could not be initialised");
  });
}

std::string_view http_failure_name(HttpFailure kind) {
  switch (kind) {
    case HttpFailure::InvalidRequest:
      return "invalid request";
    case HttpFailure::Connect:
      return "could not connect";
    case HttpFailure::Tls:
      return "secure connection failed";
    case HttpFailure::Timeout:
      return "timed out";
    case HttpFailure::TooLarge:
      return "answer too large";
    case HttpFailure::Cancelled:
      return "cancelled";
    case HttpFailure::Broken:
      break;
  }
  // Broken, and any value outside the enum, reach this default text.
  return "broken answer";
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Tab is allowed; CR and LF are refused so a value cannot end its header line early.
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

bool is_valid_header_name(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return is_agent_tchar(static_cast<unsigned char>(c)); });
}

std::string url_without_user_info(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority_at = scheme_end + 3;
  std::size_t authority_end = url.find_first_of("/?#\\", authority_at);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  const std::string_view authority = url.substr(authority_at, authority_end - authority_at);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return fmt::format("{}{}{}", url.substr(0, authority_at), authority.substr(at + 1), url.substr(authority_end));
}

// ---- the pool ----

struct Slot {
  // Each transfer drives its own multi handle holding just its one easy handle.
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

struct HttpAgent::Pool {
  std::mutex mutex;
  std::vector<Slot> idle;
  // The agent's constructor overwrites this from options.pool_size.
  std::size_t keep = 4;

  ~Pool() {
    for (Slot& s : idle) {
      curl_easy_cleanup(s.easy);
      curl_multi_cleanup(s.multi);
    }
  }

  // The lock covers only the idle list; new handles are created outside it, and a half-made pair
  // is cleaned up.
  std::optional<Slot> take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        Slot s = idle.back();
        idle.pop_back();
        return s;
      }
    }
    Slot s{curl_multi_init(), curl_easy_init()};
    if (s.multi == nullptr || s.easy == nullptr) {
      if (s.easy) curl_easy_cleanup(s.easy);
      if (s.multi) curl_multi_cleanup(s.multi);
      return std::nullopt;
    }
    return s;
  }

  // Beyond `keep` idle pairs, the returned pair is destroyed instead of kept.
  void give(Slot s) {
    {
      std::lock_guard lock(mutex);
      if (idle.size() < keep) {
        idle.push_back(s);
        return;
      }
    }
    curl_easy_cleanup(s.easy);
    curl_multi_cleanup(s.multi);
  }
};

// ---- one call ----

struct HttpTransfer {
  // Shared with the agent, so a transfer can still return its handles after the agent is gone.
  std::shared_ptr<HttpAgent::Pool> pool;
  Slot slot;
  CURLU* url = nullptr;
  curl_slist* request_headers = nullptr;
  std::string request_body;
  // Registered with curl as the error buffer and the callbacks' user data, so the transfer lives
  // on the heap and never moves.
  char error_text[CURL_ERROR_SIZE] = {};
  Clock::time_point deadline;
  std::uint64_t cap = 0;
  bool follow_redirects = false;
  bool attached = false;
  const std::atomic<bool>* cancel = nullptr;

  // The answer.
  long status = 0;
  std::vector<HttpHeader> headers;
  bool block_has_location = false;
  bool head_done = false;
  std::string pending;
  // Bytes of `pending` before this offset have already been handed to the reader.
  std::size_t pending_at = 0;
  std::uint64_t received = 0;
  bool collect_all = false;  // read_all: no pausing, the whole body in `pending`
  bool discarding = false;
  bool paused = false;
  bool too_large = false;
  bool announced_too_large = false;  // the head's Content-Length passed the cap: no body is read
  bool finished = false;
  CURLcode result = CURLE_OK;
  std::optional<HttpError> failure;

  std::size_t pending_size() const { return pending.size() - pending_at; }

  ~HttpTransfer() { release(); }

  // Safe to call twice: the first call clears the slot. The easy handle leaves the multi handle
  // before it is reset and pooled.
  void release() {
    if (slot.easy == nullptr) return;
    if (attached) curl_multi_remove_handle(slot.multi, slot.easy);
    attached = false;
    curl_slist_free_all(request_headers);
    request_headers = nullptr;
    if (url) curl_url_cleanup(url);
    url = nullptr;
    // The options point into this object: none may outlive it.
    curl_easy_reset(slot.easy);
    pool->give(slot);
    slot = Slot{};
  }

  // A body announced larger than the cap is refused before any of it is read; the connection goes.
  bool refuse_announced() {
    if (!announced_too_large) return false;
    fail(agent_error(HttpFailure::TooLarge, "the answer's body is announced larger than the cap"));
    release();
    return true;
  }

  // Only the first failure is kept; later ones return it unchanged.
  HttpError fail(HttpError error) {
    if (!failure) failure = std::move(error);
    return *failure;
  }

  HttpError error_from_result() {
    if (too_large) return agent_error(HttpFailure::TooLarge, "the answer's body passed the cap");
    // Prefers curl's own detailed message when it wrote one, and otherwise uses the generic text
    // for the code.
    const char* detail = error_text[0] ? error_text : curl_easy_strerror(result);
    return agent_error(agent_failure_of(result), detail);
  }

  // Drives the call until `done()` holds or the transfer ends; false on a failure (then in `failure`).
  template <class Done>
  bool pump(Done done) {
    // Checks run in order: an earlier failure, completion, cancellation, the deadline, and only
    // then more transfer work.
    while (!done()) {
      if (failure) return false;
      if (finished) {
        if (result != CURLE_OK) {
          fail(error_from_result());
          return false;
        }
        return true;
      }
      if (cancel != nullptr && cancel->load()) {
        fail(agent_error(HttpFailure::Cancelled, "the call was cancelled"));
        return false;
      }
      const auto now = Clock::now();
      if (now >= deadline) {
        fail(agent_error(HttpFailure::Timeout, "the call passed its time-out"));
        return false;
      }
      int running = 0;
      if (curl_multi_perform(slot.multi, &running) != CURLM_OK) {
        fail(agent_error(HttpFailure::Broken, "the transfer could not go on"));
        return false;
      }
      int left = 0;
      // Every queued message is read; only DONE for this transfer's easy handle matters.
      while (CURLMsg* msg = curl_multi_info_read(slot.multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == slot.easy) {
          finished = true;
          result = msg->data.result;
        }
      }
      // Skips the wait, so the loop condition is re-checked at once after progress.
      if (finished || done()) continue;
      // No wait while paused. Callers resume before pumping, and on_body pauses only at 256 KiB
      // pending, which read's done() already accepts.
      if (paused) continue;  // the reader must take what is pending first
      // Waits until the deadline plus 1 ms, capped at 50 ms. The truncating cast turns 0.4 ms left
      // into 1 ms rather than a zero-length wait; 12.3 ms left gives 13 ms.
      const auto wait =
          std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1),
                   kAgentPollStep);
      curl_multi_poll(slot.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    return !failure;
  }

  void resume() {
    if (!paused) return;
    paused = false;
    curl_easy_pause(slot.easy, CURLPAUSE_CONT);
  }

  // When nothing has been consumed and `out` is empty, the buffers are swapped instead of copied;
  // otherwise only the unread tail is appended.
  void take_pending_into(std::string& out) {
    if (pending_at == 0 && out.empty()) {
      out.swap(pending);
    } else {
      out.append(pending, pending_at);
      pending.clear();
    }
    pending_at = 0;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    const size_t n = size * count;
    // The first body byte proves the head is complete, even if no blank header line was seen.
    t->head_done = true;
    // Pausing is checked before the cap, so the paused bytes are not counted until curl delivers
    // them again.
    if (!t->collect_all && !t->discarding && t->pending_size() >= kAgentPauseAt) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and gives them again on resuming
    }
    // Discarded bytes count against the cap too. Returning fewer bytes than given makes curl end
    // the transfer with a write error, which error_from_result reports as TooLarge.
    if (t->received + n > t->cap) {
      t->too_large = true;
      return 0;  // ends the transfer
    }
    t->received += n;
    if (t->discarding) return n;
    // Once the buffer is fully consumed it restarts at zero, so `pending` does not grow without
    // bound.
    if (t->pending_at == t->pending.size()) {
      t->pending.clear();
      t->pending_at = 0;
    }
    t->pending.append(data, n);
    return n;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // The status is the three digits after the first space: "HTTP/1.1 404 Not Found" gives 404 and
    // "HTTP/2 200" gives 200. A non-digit leaves 0.
    if (line.starts_with("HTTP/")) {
      // A new head (after a 1xx answer or a followed redirect).
      t->headers.clear();
      t->block_has_location = false;
      t->status = 0;
      const std::size_t space = line.find(' ');
      if (space != std::string_view::npos && line.size() >= space + 4) {
        long code = 0;
        for (std::size_t k = space + 1; k < space + 4; ++k) {
          const char c = line[k];
          if (c < '0' || c > '9') {
            code = 0;
            break;
          }
          code = code * 10 + (c - '0');
        }
        t->status = code;
      }
      return n;
    }
    if (line.empty()) {
      // A blank line ends a head, but a 1xx head or a redirect curl will follow (one with a
      // Location) is not the final answer, so head_done stays false.
      const bool interim = t->status >= 100 && t->status < 200;
      const bool followed = t->follow_redirects && t->status >= 300 && t->status < 400 && t->block_has_location;
      if (!interim && !followed) t->head_done = true;
      return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
      // An old-style continuation line belongs to the header before it.
      HttpHeader& last = t->headers.back();
      last.value += ' ';
      last.value += trim_agent_header_space(line);
      return n;
    }
    const std::size_t colon = line.find(':');
    // A line without a colon is skipped.
    if (colon == std::string_view::npos) return n;
    HttpHeader h{std::string(line.substr(0, colon)), std::string(trim_agent_header_space(line.substr(colon + 1)))};
    if (agent_equal_ignoring_case(h.name, "location")) t->block_has_location = true;
    t->headers.push_back(std::move(h));
    return n;
  }
};

// ---- the response ----

HttpResponse::HttpResponse(std::unique_ptr<HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    // The old transfer is drained before it is replaced, which can block until its body ends or
    // its deadline passes.
    if (transfer_ && !transfer_->finished && !transfer_->failure) (void)discard();
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

HttpResponse::~HttpResponse() {
  // An unfinished, unfailed answer is drained on destruction, blocking up to the deadline;
  // abandon() avoids this by marking a failure first.
  if (transfer_ && !transfer_->finished && !transfer_->failure) (void)discard();
}

// A moved-from response reports status 0, no headers and 0 bytes received.
long HttpResponse::status() const { return transfer_ ? transfer_->status : 0; }

const std::vector<HttpHeader>& HttpResponse::headers() const {
  static const std::vector<HttpHeader> none;
  return transfer_ ? transfer_->headers : none;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const HttpHeader& h : headers()) {
    if (agent_equal_ignoring_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::uint64_t HttpResponse::received() const { return transfer_ ? transfer_->received : 0; }

std::expected<std::string, HttpError> HttpResponse::read_all() {
  if (!transfer_) return std::unexpected(agent_error(HttpFailure::Broken, "the answer was given up"));
  HttpTransfer& t = *transfer_;
  if (t.refuse_announced()) return std::unexpected(*t.failure);
  std::string out;
  t.take_pending_into(out);
  // collect_all stops on_body from pausing, so the whole body gathers in `pending`.
  t.collect_all = true;
  t.resume();
  // The condition never holds, so pumping stops only on completion, failure, cancellation or the
  // deadline.
  const bool ok = t.pump([&] { return false; });
  t.take_pending_into(out);
  if (!ok || t.failure) return std::unexpected(*t.failure);
  t.release();
  return out;
}

std::expected<std::size_t, HttpError> HttpResponse::read(std::span<char> out) {
  if (!transfer_) return std::unexpected(agent_error(HttpFailure::Broken, "the answer was given up"));
  HttpTransfer& t = *transfer_;
  if (t.refuse_announced()) return std::unexpected(*t.failure);
  // An empty span returns 0 without pumping.
  if (out.empty()) return 0;
  if (t.pending_size() == 0) {
    t.resume();
    // Pumps until some body is buffered or the transfer finishes.
    if (!t.pump([&] { return t.pending_size() > 0; })) return std::unexpected(*t.failure);
  }
  const std::size_t n = std::min(out.size(), t.pending_size());
  std::memcpy(out.data(), t.pending.data() + t.pending_at, n);
  t.pending_at += n;
  if (t.pending_at == t.pending.size()) {
    t.pending.clear();
    t.pending_at = 0;
  }
  // A zero count is reached only when the transfer finished with nothing left pending, which marks
  // the end of the body.
  if (n == 0) t.release();  // the body has ended
  return n;
}

std::expected<std::uint64_t, HttpError> HttpResponse::discard() {
  if (!transfer_) return std::unexpected(agent_error(HttpFailure::Broken, "the answer was given up"));
  HttpTransfer& t = *transfer_;
  if (t.refuse_announced()) return std::unexpected(*t.failure);
  t.pending.clear();
  t.pending_at = 0;
  // Discarding keeps counting received bytes against the cap but stores none and never pauses.
  t.discarding = true;
  t.resume();
  if (!t.pump([&] { return false; })) {
    const HttpError e = *t.failure;
    t.release();
    return std::unexpected(e);
  }
  t.release();
  // The total includes any bytes read before discard was called; release leaves `received` intact.
  return t.received;
}

void HttpResponse::abandon() {
  if (!transfer_) return;
  // Recording a failure stops the destructor and move assignment from draining; the connection is
  // dropped unread.
  transfer_->fail(agent_error(HttpFailure::Broken, "the answer was given up"));
  transfer_->release();
}

// ---- the agent ----

HttpAgent::HttpAgent(HttpAgentOptions options) : options_(std::move(options)), pool_(std::make_shared<Pool>()) {
  http_global_init();
  pool_->keep = options_.pool_size;
}

HttpAgent::~HttpAgent() = default;

// Every check of the request comes first, before any curl handle is taken.
std::expected<HttpResponse, HttpError> HttpAgent::send(const HttpRequest& request) const {
  const auto started = Clock::now();
  const auto invalid = [](std::string detail) {
    return std::unexpected(agent_error(HttpFailure::InvalidRequest, std::move(detail)));
  };
  if (!is_agent_method(request.method)) return invalid("the method is not an upper-case word");
  const std::string_view url = request.url;
  if (url.empty() || !is_plain_url_text(url)) return invalid("the address is empty or holds spaces or control bytes");
  const bool https = url.starts_with("https://");
  const bool http = url.starts_with("http://");
  if (!https && !http) return invalid("the address is neither https:// nor http://");
  for (const HttpHeader& h : request.headers) {
    // The header's value is never named: it may be a token.
    if (!is_valid_header_name(h.name)) return invalid("a header name is not a token");
    if (!is_valid_header_value(h.value)) return invalid(fmt::format("header {} holds a control byte", h.name));
  }

  auto t = std::make_unique<HttpTransfer>();
  t->url = curl_url();
  if (t->url == nullptr) return std::unexpected(agent_error(HttpFailure::Broken, "out of memory"));
  if (curl_url_set(t->url, CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
    curl_url_cleanup(t->url);
    t->url = nullptr;
    return invalid("the address could not be read");
  }
  char* host = nullptr;
  // A host is required and must be non-empty.
  const bool host_ok = curl_url_get(t->url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && *host;
  const bool loopback = host_ok && is_loopback_host(host);
  curl_free(host);
  if (!host_ok) {
    curl_url_cleanup(t->url);
    t->url = nullptr;
    return invalid("the address names no host");
  }
  if (http) {
    const bool allowed =
        options_.plain_http == PlainHttp::Any || (options_.plain_http == PlainHttp::Loopback && loopback);
    if (!allowed) {
      curl_url_cleanup(t->url);
      t->url = nullptr;
      return invalid("plain http is used only on this machine");
    }
  }

  std::optional<Slot> slot = pool_->take();
  if (!slot) {
    curl_url_cleanup(t->url);
    t->url = nullptr;
    return std::unexpected(agent_error(HttpFailure::Broken, "no HTTP handle"));
  }
  t->pool = pool_;
  t->slot = *slot;
  // The deadline counts from the start of send and covers the later body reads as well.
  t->deadline = started + options_.timeout;
  t->cap = options_.body_cap;
  // Zero or negative max_redirects turns redirect following off.
  t->follow_redirects = options_.max_redirects > 0;
  t->cancel = request.cancel;
  CURL* e = t->slot.easy;

  // The headers, in the caller's order. An empty value is written "Name;" (curl drops "Name:").
  bool has_content_type = false;
  for (const HttpHeader& h : request.headers) {
    if (agent_equal_ignoring_case(h.name, "content-type")) has_content_type = true;
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t->request_headers = curl_slist_append(t->request_headers, line.c_str());
  }
  // curl would add its own form type to a POST, and ask for 100-continue before a large body.
  if (!has_content_type) t->request_headers = curl_slist_append(t->request_headers, "Content-Type:");
  t->request_headers = curl_slist_append(t->request_headers, "Expect:");
  if (t->request_headers == nullptr) return std::unexpected(agent_error(HttpFailure::Broken, "out of memory"));

  // At least 1 ms, since curl treats 0 as no time-out of its own.
  const long timeout_ms = std::max<long>(1, static_cast<long>(options_.timeout.count()));
  curl_easy_setopt(e, CURLOPT_CURLU, t->url);
  // Only the URL's own scheme is allowed for the first request, and redirects may lead only to
  // https.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, std::max(0L, options_.max_redirects));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // TLS 1.2 is the lowest version accepted.
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!options_.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  // Keeps curl from using signals, as calls may run on any thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Development services on this machine are never reached through a proxy.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);
  // curl copies string options, so the temporary user-agent text may go at once.
  curl_easy_setopt(e, CURLOPT_USERAGENT, fmt::format("hv_client/{}", net::kBuildText).c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_text);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->request_headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
  // The transfer's heap address stays valid after the unique_ptr is moved into HttpResponse.
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());

  const std::string& method = request.method;
  if (request.body) {
    // curl does not copy POSTFIELDS, so the body lives in the transfer until release resets the
    // handle.
    t->request_body = *request.body;
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
    // A body with another method is sent under that method's name.
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    // A POST without a body sends an explicit empty body of length 0.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (curl_multi_add_handle(t->slot.multi, e) != CURLM_OK) {
    return std::unexpected(agent_error(HttpFailure::Broken, "the transfer could not start"));
  }
  t->attached = true;
  // Blocks until the final head has arrived, or the call fails, is cancelled or times out.
  if (!t->pump([&] { return t->head_done; })) return std::unexpected(*t->failure);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // curl's response code, when it has one, takes precedence over the one parsed from the status
  // line.
  if (status != 0) t->status = status;
  // A status below 100 means no usable status line arrived.
  if (t->status < 100) {
    const HttpError err = agent_error(HttpFailure::Broken, "the answer had no status");
    return std::unexpected(err);
  }
  t->head_done = true;
  if (t->finished) {
    t->release();  // all of it has come: the handle goes back at once
  } else if (const auto length = agent_content_length(t->headers); length && *length > t->cap) {
    // The answer is still delivered (its status and headers may say enough); its body is not read.
    t->announced_too_large = true;
  }
  return HttpResponse(std::move(t));
}

}  // namespace hv::client

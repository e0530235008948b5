/*
 * Hands out short-lived signed download links and serves the files they name from one folder. A
 * POST to a path ending in "/v1/pack-url" with {"object": name} answers a link to "/store/<name>"
 * carrying an expiry time and a hex HMAC-SHA256 over the name and expiry, made with a key
 * generated when the state is built. A GET or HEAD on that store path checks the signature, then
 * the expiry, then the file, before sending its bytes, altered by the configured fault if one is
 * set. The base address and fault can change while requests are served, so both are read and
 * written under the mutex.
 */
#include "devservice/pack_routes.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "hv_json/hex.hpp"
#include "hv_json/ids.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

namespace hv::devservice {

namespace {

// The link route is matched as a suffix and the store route anywhere in the path, so any
// base-address prefix is accepted.
constexpr std::string_view kLinkRoute = "/v1/pack-url";
constexpr std::string_view kStoreRoute = "/store/";

ScriptedAnswer json_answer(int status, std::string body) {
  return ScriptedAnswer{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

ScriptedAnswer error_answer(int status, std::string_view code) {
  return json_answer(status, fmt::format(R"({{"error":"{}"}})", code));
}

// The value of `key` in the target's query, or none.
std::optional<std::string_view> query_value(std::string_view target, std::string_view key) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=') return pair.substr(key.size() + 1);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::int64_t> read_expiry(std::string_view text) {
  // At most 18 digits keeps v below 10^18, so the arithmetic cannot overflow int64; empty or
  // non-digit text gives none, which serve_file answers with 403.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

PackStoreState::PackStoreState(PackStoreOptions options, PackStoreClock clock)
    : options_(std::move(options)), clock_(std::move(clock)) {
  // The key is random per state, so links made before a restart no longer verify.
  if (sodium_init() < 0) std::abort();
  crypto_auth_hmacsha256_keygen(key_);
}

void PackStoreState::set_base(std::string base) {
  std::lock_guard lock(mutex_);
  base_ = std::move(base);
}

void PackStoreState::set_fault(PackStoreFault fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

// A set clock replaces the wall clock, which lets a test expire links without waiting.
std::int64_t PackStoreState::now() const { return clock_ ? clock_() : static_cast<std::int64_t>(std::time(nullptr)); }

std::string PackStoreState::signature(std::string_view name, std::int64_t expires) const {
  // The newline keeps name and expiry apart, so "a1" expiring at 23 and "a" expiring at 123 sign
  // different messages.
  const std::string message = fmt::format("{}\n{}", name, expires);
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256(mac.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(), key_);
  std::string out;
  for (const std::uint8_t b : mac) out += fmt::format("{:02x}", b);
  return out;
}

std::string PackStoreState::link_for(std::string_view name, std::int64_t expires) const {
  std::string base;
  {
    std::lock_guard lock(mutex_);
    // The base is copied under the lock and signing happens after releasing it.
    base = base_;
  }
  return fmt::format("{}{}{}?expires={}&sig={}", base, kStoreRoute, name, expires, signature(name, expires));
}

std::optional<ScriptedAnswer> PackStoreState::answer(const RecordedRequest& request, std::string_view path) {
  if (path.ends_with(kLinkRoute)) {
    if (request.method != "POST") return ScriptedAnswer{.status = 405};
    return hand_out_link(request);
  }
  if (const std::size_t at = path.find(kStoreRoute); at != std::string_view::npos) {
    if (request.method != "GET" && request.method != "HEAD") return ScriptedAnswer{.status = 405};
    return serve_file(request, path.substr(at + kStoreRoute.size()));
  }
  return std::nullopt;
}

ScriptedAnswer PackStoreState::hand_out_link(const RecordedRequest& request) {
  auto doc = json::parse_value(request.body);
  const json::Value* object = doc && doc->as_object() ? doc->find("object") : nullptr;
  const auto name = object ? object->as_string() : std::nullopt;
  // A body that is not an object, lacks "object" or has a non-string there is 400.
  if (!name) return error_answer(400, "bad_request");
  struct stat st {};
  const std::filesystem::path file = options_.folder / std::string(*name);
  // lstat does not follow links, so a symbolic link counts as no pack, just like a missing file or
  // a directory.
  if (!json::is_plain_name(*name) || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return error_answer(404, "no_such_pack");
  json::Writer w(false);
  w.begin_object();
  w.key("url");
  // Expiry is now() plus the link life's count: at 1000 with a life of 300 the link is good
  // through 1300.
  w.string(link_for(*name, now() + options_.link_life.count()));
  w.end_object();
  return json_answer(200, w.take());
}

ScriptedAnswer PackStoreState::serve_file(const RecordedRequest& request, std::string_view name) {
  const auto expires = read_expiry(query_value(request.target, "expires").value_or(""));
  const auto sig = parse_hex<crypto_auth_hmacsha256_BYTES>(query_value(request.target, "sig").value_or(""));
  const std::string message = fmt::format("{}\n{}", name, expires.value_or(0));
  const bool signed_ok = expires && sig &&
                         crypto_auth_hmacsha256_verify(sig->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                                       message.size(), key_) == 0;
  // An unsigned or badly signed request gets 403 before the file is looked at; a link is still
  // valid in its expiry second itself, since only expires < now is refused.
  if (!signed_ok || *expires < now()) return ScriptedAnswer{.status = 403};
  struct stat st {};
  const std::filesystem::path file = options_.folder / std::string(name);
  if (!json::is_plain_name(name) || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ScriptedAnswer{.status = 404};
  auto bytes = read_whole_file(file, options_.max_file_bytes, "too large");
  // A failed read, including a file over max_file_bytes, is 500.
  if (!bytes) return ScriptedAnswer{.status = 500};
  ScriptedAnswer a{.status = 200, .headers = {{"Content-Type", "application/octet-stream"}}, .body = std::move(*bytes)};
  PackStoreFault fault;
  {
    std::lock_guard lock(mutex_);
    fault = fault_;
  }
  // The faults change the body after it is read, so a client can be tried against a download one
  // byte short or one byte long; an empty file stays empty under short_by_one.
  if (fault == PackStoreFault::short_by_one && !a.body.empty()) a.body.pop_back();
  if (fault == PackStoreFault::long_by_one) a.body.push_back('\x5a');
  return a;
}

Responder pack_service_responder(std::shared_ptr<PackStoreState> state) {
  return [state](const RecordedRequest& request, std::string_view path) { return state->answer(request, path); };
}

}  // namespace hv::devservice

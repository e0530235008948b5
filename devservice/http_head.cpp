/*
 * Parses and checks an HTTP/1.x request head for the development service: find_head_end finds
 * where the head ends in buffered bytes, and parse_request_head splits the request line and header
 * fields, refusing bad input with a status and a reason that the service sends back. It holds to
 * the token and field-value character rules, accepts only HTTP/1.0 and 1.1, refuses transfer
 * encodings and differing Content-Length values, and derives keep-alive from the version and the
 * Connection tokens. equal_ignoring_case is the ASCII case-blind comparison used for header names
 * here and by the service.
 */
#include "devservice/http_head.hpp"

#include <algorithm>
#include <cstring>

namespace hv::devservice {

namespace {

std::unexpected<HeadError> refuse_head(std::string reason, int status = 400) {
  return std::unexpected(HeadError{status, std::move(reason)});
}

// The '\0' check is needed because strchr would otherwise match the string's terminator.
bool is_head_tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_head_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_head_tchar); }

// Tab and bytes from space up are allowed, bytes of 0x80 and above included; DEL and the other
// control bytes are refused.
bool is_head_field_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

// A request target: visible ASCII only, beginning with "/" (origin form) or "*".
bool is_head_target(std::string_view s) {
  if (s.empty() || (s.front() != '/' && s != "*")) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F;
  });
}

std::string_view trim_head_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits on commas and trims each item, e.g. "Keep-Alive, Upgrade" yields "Keep-Alive" and
// "Upgrade"; an empty item matches nothing.
bool connection_has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (equal_ignoring_case(trim_head_ows(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// Folds only ASCII letters; other bytes must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// E.g. "/a?b=1" gives "/a"; a target without '?' is returned whole.
std::string_view RequestHead::path() const {
  const std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equal_ignoring_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// The offset just past the blank line, e.g. 18 for "GET / HTTP/1.1\r\n\r\n": the CRLFCRLF starts
// at 14.
std::optional<std::size_t> find_head_end(std::string_view bytes) {
  const std::size_t at = bytes.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::nullopt;
  return at + 4;
}

std::expected<RequestHead, HeadError> parse_request_head(std::string_view head) {
  if (head.size() > kHeadMax) return refuse_head("the request head is too large", 431);
  if (!head.ends_with("\r\n\r\n")) return refuse_head("the request head does not end with a blank line");
  // After dropping the final CRLF the head ends in the last line's CRLF, so each find("\r\n")
  // below succeeds.
  head.remove_suffix(2);  // the blank line; every line below ends with CRLF

  RequestHead out;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  head.remove_prefix(line_end + 2);
  const std::size_t sp1 = line.find(' ');
  // Exactly two spaces are required: a third space or a missing one refuses the line.
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return refuse_head("the request line is not method, target and version");
  }
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!is_head_token(method)) return refuse_head("the method is not a token");
  if (!is_head_target(target)) return refuse_head("the target is not a path");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse_head("only HTTP/1.0 and HTTP/1.1 are served", 505);
  out.method = std::string(method);
  out.target = std::string(target);
  out.version = std::string(version);
  // HTTP/1.1 keeps the connection by default and HTTP/1.0 closes it; a Connection header can
  // change either.
  out.keep_alive = version == "HTTP/1.1";

  std::optional<std::uint64_t> length;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view field = head.substr(0, end);
    head.remove_prefix(end + 2);
    if (field.empty()) return refuse_head("an empty header line");
    if (field.front() == ' ' || field.front() == '\t') return refuse_head("a folded header line");
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return refuse_head("a header line without a colon");
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = trim_head_ows(field.substr(colon + 1));
    if (!is_head_token(name)) return refuse_head("a header name is not a token");
    if (!is_head_field_value(value)) return refuse_head("a header value holds a control byte");
    if (equal_ignoring_case(name, "content-length")) {
      // At most 19 digits, so the value fits in 64 bits: 10^19 − 1 is below 2^64.
      if (value.empty() || value.size() > 19 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return refuse_head("Content-Length is not a number");
      }
      std::uint64_t n = 0;
      for (const char c : value) n = n * 10 + static_cast<std::uint64_t>(c - '0');
      // Repeated equal lengths are allowed, e.g. 5 and 5; 5 and 6 refuse the head.
      if (length && *length != n) return refuse_head("two different Content-Length headers");
      length = n;
    } else if (equal_ignoring_case(name, "transfer-encoding")) {
      return refuse_head("transfer encodings are not served", 501);
    } else if (equal_ignoring_case(name, "connection")) {
      if (connection_has_token(value, "close")) out.keep_alive = false;
      // keep-alive is checked after close, so "close, keep-alive" keeps the connection.
      if (connection_has_token(value, "keep-alive")) out.keep_alive = true;
    }
    out.headers.push_back(Header{std::string(name), std::string(value)});
  }
  // A head without Content-Length has an empty body.
  out.content_length = length.value_or(0);
  return out;
}

}  // namespace hv::devservice

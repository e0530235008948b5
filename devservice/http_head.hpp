// The request head as the development service reads it: the request line and the headers in the
// order they came, strictly (HTTP/1.1 only as far as the tests' clients speak it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::devservice {

// A head larger than this is refused (431).
inline constexpr std::size_t kHeadMax = 64 * 1024;

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct RequestHead {
  std::string method;
  std::string target;   // as sent: path and query
  std::string version;  // "HTTP/1.1" or "HTTP/1.0"
  std::vector<Header> headers;
  std::uint64_t content_length = 0;
  bool keep_alive = true;

  // The target's path without its query.
  std::string_view path() const;
  // The first header of that name (letter case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
};

// Why a head was refused: the status to answer with, and the reason.
struct HeadError {
  int status = 400;
  std::string reason;
  bool operator==(const HeadError&) const = default;
};

// The offset just past the blank line that ends the head in `bytes`, or none when it has not all
// come yet.
std::optional<std::size_t> find_head_end(std::string_view bytes);

// Reads a whole head (up to and including its blank line). Refused: a malformed request line or
// header, a header value with a control byte other than tab, a folded header line, a transfer
// encoding (501), a Content-Length that is not all digits or two that differ.
std::expected<RequestHead, HeadError> parse_request_head(std::string_view head);

bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace hv::devservice

/*
 * Copies a text byte by byte, replacing user names in home-folder paths and IP addresses. At each
 * position a user-folder prefix is tried first. Otherwise a run of hex digits, colons and dots is
 * gathered, tested as IPv4 (four octets, a port allowed after it) or as IPv6, and then either
 * replaced by "<ip>" or copied whole. The character tests are ASCII only; just the end of a name
 * under a slash prefix decodes UTF-8 to find white space.
 */
#include "hv_client/diag/redact.hpp"

#include <cstddef>

#include "hv_net/unicode_text.hpp"

namespace hv::client {
namespace {

bool redact_is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool redact_is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool redact_in_run(char c) { return redact_is_hex(c) || c == ':' || c == '.'; }
char redact_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the ASCII-lowercased bytes of `text` from `at` with `lower` and fails when fewer bytes
// remain; `at` must not pass the end.
bool redact_equals_folded(std::string_view text, std::size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    if (redact_lower(text[at + k]) != lower[k]) return false;
  }
  return true;
}

// The length of the user-folder prefix at `at` ("\Users\", "/users/", "/home/"), or 0.
std::size_t redact_user_prefix(std::string_view text, std::size_t at) {
  // `at` must be inside the text. In "C:\Users\ann" the backslash at 2 matches "users" in any case
  // and the same backslash six on, giving 7; "/Users\" fails on the differing separator. "/home/"
  // also matches in any case, but only with slashes.
  const char sep = text[at];
  if (sep != '/' && sep != '\\') return 0;
  if (text.size() - at >= 7 && redact_equals_folded(text, at + 1, "users") && text[at + 6] == sep) return 7;
  if (sep == '/' && redact_equals_folded(text, at, "/home/")) return 6;
  return 0;
}

// Where the user name that starts at `from` ends. Names under a backslash prefix may hold spaces
// (Windows profiles do); under a slash prefix white space ends them.
std::size_t redact_name_end(std::string_view text, std::size_t from, bool backslash) {
  // A separator or a quote ends the name, which leaves the rest of a path as it stands.
  std::size_t j = from;
  while (j < text.size()) {
    const char c = text[j];
    if (c == '\\' || c == '/' || c == '"' || c == '\'') return j;
    if (backslash) {
      if (c == '\n') return j;
      ++j;
      continue;
    }
    const auto ch = net::unicode::decode_utf8(text, j);
    if (ch.valid && net::unicode::is_white_space(ch.value)) return j;
    j += ch.size;
  }
  return j;
}

// One to three digits worth 0..255 (leading zeros allowed).
bool redact_octet(std::string_view part) {
  // "255" and "007" pass; "256", "" and "1234" fail.
  if (part.empty() || part.size() > 3) return false;
  unsigned value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 255;
}

// Exactly four octets: "1.2.3" fails at its end, "1.2.3.4.5" at its fourth dot, and a trailing dot
// leaves an empty part.
bool redact_dotted(std::string_view s) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!redact_octet(part)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    if (parts == 4) return false;
    start = dot + 1;
  }
  return parts == 4;
}

// Groups of a colon-separated list (no "::" inside); the last may be a dotted tail worth two.
// -1 when a group is malformed.
int redact_v6_groups(std::string_view s, bool tail_allowed) {
  if (s.empty()) return 0;
  int count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = s.find(':', start);
    const bool last = colon == std::string_view::npos;
    const std::string_view group = s.substr(start, last ? std::string_view::npos : colon - start);
    if (last && tail_allowed && group.find('.') != std::string_view::npos) {
      if (!redact_dotted(group)) return -1;
      return count + 2;
    }
    if (group.empty() || group.size() > 4) return -1;
    for (const char c : group) {
      if (!redact_is_hex(c)) return -1;
    }
    ++count;
    if (last) return count;
    start = colon + 1;
  }
}

bool redact_ipv6(std::string_view s) {
  // 45 characters is the longest text form of an IPv6 address, IPv4 tail included.
  if (s.size() > 45) return false;
  const std::size_t gap = s.find("::");
  // Without a gap all eight groups must be written out.
  if (gap == std::string_view::npos) return redact_v6_groups(s, true) == 8;
  if (s.find("::", gap + 1) != std::string_view::npos) return false;
  const std::string_view head = s.substr(0, gap);
  const std::string_view tail = s.substr(gap + 2);
  if (!tail.empty() && tail.front() == ':') return false;  // ":::"
  const int h = redact_v6_groups(head, false);
  const int t = redact_v6_groups(tail, true);
  // The gap stands for at least one group, so both sides together hold seven at most: "fe80::1"
  // has 1 + 1.
  return h >= 0 && t >= 0 && h + t <= 7;
}

}  // namespace

std::string redact_personal_info(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Path prefixes are tried before addresses, so a name starting with hex letters is still
    // caught.
    if (const std::size_t prefix = redact_user_prefix(text, i); prefix != 0) {
      out.append(text.substr(i, prefix));
      const std::size_t end = redact_name_end(text, i + prefix, text[i] == '\\');
      // An empty name, as in "/home/" followed by a separator, gets no placeholder.
      if (end > i + prefix) out += "<user>";
      i = end;
      continue;
    }
    const char c = text[i];
    // Other bytes, including letters past f and every byte of a multi-byte UTF-8 character, are
    // copied one at a time.
    if (!redact_is_hex(c) && c != ':') {
      out += c;
      ++i;
      continue;
    }
    // The run is taken whole, so a word such as "cafe" that is no address is copied at once and
    // never rescanned from its middle.
    std::size_t run_end = i;
    while (run_end < text.size() && redact_in_run(text[run_end])) ++run_end;
    const bool glued = i > 0 && redact_is_alnum(text[i - 1]);
    bool replace = false;
    std::string_view candidate;
    if (!glued) {
      // Trailing dots and colons, such as a sentence's full stop, are trimmed before the test.
      candidate = text.substr(i, run_end - i);
      while (!candidate.empty() && (candidate.back() == '.' || candidate.back() == ':')) candidate.remove_suffix(1);
      std::size_t colons = 0, dots = 0;
      for (const char k : candidate) {
        colons += k == ':';
        dots += k == '.';
      }
      if (colons == 1 && dots >= 1) {
        candidate = candidate.substr(0, candidate.find(':'));
        colons = 0;
      }
      // With fewer than three colons no IPv6 test runs, so "::1" is kept.
      replace = colons >= 3 ? redact_ipv6(candidate) : redact_dotted(candidate);
    }
    if (replace) {
      out += "<ip>";
      // Only the address is consumed. A trimmed full stop or ":8080" goes through the next steps,
      // where the port's colon follows a digit and is copied unchanged.
      i += candidate.size();
    } else {
      out.append(text.substr(i, run_end - i));
      i = run_end;
    }
  }
  return out;
}

}  // namespace hv::client

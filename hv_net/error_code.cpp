/*
 * Holds the registry of numbered error entries and the text helpers built on it. kRegistry lists
 * the entries in strictly ascending number order, which registry_is_sound checks at compile time,
 * and lookups scan it from the front. An entry prints as HV- and a four-digit number.
 * parse_error_code_prefix reads that form back, and code_disconnect_reason rewrites a reason that
 * opens with an entry's six-character wire code into the numbered form. redact_detail_paths
 * replaces absolute file paths in free text with <path>, using the word splitting and path tests
 * in the anonymous namespace.
 */
#include "hv_net/error_code.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "hv_net/unicode_text.hpp"

namespace hv::net {

namespace {

// Order matters: each number must be greater than the one before it, so a new entry goes where its
// number sorts.
constexpr std::array kRegistry{
    errors::internal,
    errors::crashed,
    errors::pack_no_network,
    errors::pack_timeout,
    errors::pack_request_refused,
    errors::pack_server_error,
    errors::pack_unknown,
    errors::pack_no_link,
    errors::pack_link_refused,
    errors::pack_missing,
    errors::pack_http,
    errors::pack_interrupted,
    errors::pack_damaged,
    errors::pack_too_big,
    errors::pack_bad_entry,
    errors::pack_disk,
    errors::pack_no_issuer,
    errors::pack_tls,
    errors::join_protocol,
    errors::join_build,
    errors::join_full,
    errors::join_seats_held,
    errors::join_ship_not_offered,
    errors::join_name_refused,
    errors::join_bad_seat_token,
    errors::join_idle_kick,
    errors::join_coach_off,
    errors::join_no_pupil,
    errors::join_no_answer,
    errors::join_refused,
    errors::join_lost,
    errors::join_bad_address,
    errors::query_failed,
    errors::fleet_invalid_settings,
    errors::fleet_no_room,
    errors::fleet_out_of_date,
    errors::fleet_rate_limited,
    errors::fleet_daily_limit,
    errors::fleet_expired,
    errors::fleet_unavailable,
    errors::fleet_lesson,
    errors::fleet_start_timeout,
    errors::fleet_start_failed,
    errors::fleet_closed,
    errors::fleet_bad_answer,
    errors::fleet_server_build_mismatch,
    errors::gpu_no_window,
    errors::gpu_no_surface,
    errors::gpu_no_adapter,
    errors::gpu_no_device,
    errors::gpu_lost,
    errors::gpu_out_of_memory,
    errors::model_load,
    errors::texture_load,
    errors::shader_compile,
    errors::audio_no_device,
    errors::audio_load,
    errors::audio_list_invalid,
    errors::music_load,
    errors::profile_read,
    errors::profile_write,
    errors::settings_read,
    errors::settings_write,
    errors::input_profile,
    errors::ship_def,
    errors::weapon_def,
    errors::map_def,
    errors::data_missing,
    errors::bug_report_failed,
    errors::replay_read,
    errors::log_write,
    errors::feedback_failed,
    errors::server_config_parse,
    errors::server_config_invalid,
    errors::server_bind,
    errors::server_no_key,
    errors::server_data,
    errors::server_config_read,
};

// Numbers stay within 1000 to 9999 so that HV-{:04} always prints exactly four digits. Strictly
// ascending numbers also rule out duplicate numbers.
constexpr bool registry_is_sound() {
  for (std::size_t i = 0; i < kRegistry.size(); ++i) {
    const auto& e = kRegistry[i];
    if (e.number < 1000 || e.number > 9999) return false;
    if (i > 0 && kRegistry[i - 1].number >= e.number) return false;
    // Only entries that have a wire code are checked further. The code must be six characters
    // starting with HV-, and it is compared against every earlier entry, so each pair of entries
    // is compared once.
    if (e.wire_code) {
      const std::string_view w = *e.wire_code;
      if (w.size() != 6 || w.substr(0, 3) != "HV-") return false;
      for (std::size_t j = 0; j < i; ++j) {
        if (kRegistry[j].wire_code == e.wire_code) return false;
      }
    }
  }
  return true;
}
static_assert(registry_is_sound(), "registry numbers must ascend and wire codes be unique");

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// --- Path redaction ---

struct Word {
  std::string_view content;  // a maximal run of non-whitespace characters
  std::string_view space;    // the whitespace run that follows it
};

// Cuts text into words, each a run of non-whitespace followed by the whitespace after it, so
// appending every content and space in order rebuilds the text exactly. Only the first word can
// have empty content, when the text starts with whitespace. A byte sequence that does not decode
// counts as non-whitespace.
std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  std::size_t pos = 0;
  const auto skip = [&](bool white) {
    while (pos < text.size()) {
      const auto ch = unicode::decode_utf8(text, pos);
      if ((ch.valid && unicode::is_white_space(ch.value)) != white) break;
      pos += ch.size;
    }
  };
  while (pos < text.size()) {
    const std::size_t start = pos;
    skip(false);
    const std::size_t mid = pos;
    skip(true);
    words.push_back({text.substr(start, mid - start), text.substr(mid, pos - mid)});
  }
  return words;
}

// Quotes, brackets and separators that wrap a path in messages without being part of it.
bool is_wrapping_char(char c) {
  switch (c) {
    case '"':
    case '\'':
    case '`':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case ',':
    case ';':
      return true;
    default:
      return false;
  }
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

struct WordParts {
  std::string_view prefix, core, suffix;
};

// Strips wrapping characters from both ends. Example: ("C:\dir", splits into prefix (" with core
// C:\dir and suffix ",. A word made only of wrapping characters puts them all in the prefix and
// leaves the core empty.
WordParts split_core(std::string_view word) {
  std::size_t begin = 0;
  while (begin < word.size() && is_wrapping_char(word[begin])) ++begin;
  std::size_t end = word.size();
  while (end > begin && is_wrapping_char(word[end - 1])) --end;
  return {word.substr(0, begin), word.substr(begin, end - begin), word.substr(end)};
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Three shapes count: a drive letter with a colon and a separator, a leading double backslash, or
// a leading slash with another slash after it. So /tmp/x counts, but /tmp and a lone / do not.
bool is_absolute_path(std::string_view core) {
  if (core.size() >= 3 && is_ascii_letter(core[0]) && core[1] == ':' &&
      (core[2] == '\\' || core[2] == '/')) {
    return true;
  }
  if (core.starts_with("\\\\")) return true;
  return core.starts_with('/') && core.find('/', 1) != std::string_view::npos;
}

bool word_holds_absolute_path(std::string_view word) {
  const auto core = split_core(word).core;
  return !core.empty() && is_absolute_path(core);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "C:\Users\pilot" or "/home/pilot/": the path names a user folder, and a user name may go on
// over the next words ("C:\Users\game pilot").
bool ends_in_user_folder(std::string_view core) {
  // Splits on both kinds of separator and drops empty pieces, so a trailing or doubled separator
  // changes nothing. The path ends in a user folder when the next-to-last piece is home or users
  // in any ASCII case. Example: C:\Users\pilot gives C:, Users and pilot.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= core.size(); ++i) {
    if (i == core.size() || core[i] == '/' || core[i] == '\\') {
      if (i > start) pieces.push_back(core.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() < 2) return false;
  const auto parent = pieces[pieces.size() - 2];
  return equals_ignoring_ascii_case(parent, "home") || equals_ignoring_ascii_case(parent, "users");
}

// The four ranges of printable ASCII that are neither letters nor digits nor space.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::string_view trailing_wrapping_chars(std::string_view word) {
  std::size_t end = word.size();
  while (end > 0 && is_wrapping_char(word[end - 1])) --end;
  return word.substr(end);
}

// A quoted path runs to its closing quote, found in its own suffix or in one of the next eight
// words.
constexpr std::size_t kQuotedPathMaxWords = 8;
// An unquoted path with spaces goes on while a word within the next three holds the separator.
constexpr std::size_t kPathGapMaxWords = 3;

}  // namespace

std::span<const ErrorCodeEntry> error_registry() { return kRegistry; }

std::string format_error_code(const ErrorCodeEntry& entry) { return fmt::format("HV-{:04}", entry.number); }

std::string error_code_line(const ErrorCodeEntry& entry) {
  return fmt::format("{}: {}", format_error_code(entry), entry.message);
}

std::string error_code_line_with_detail(const ErrorCodeEntry& entry, std::string_view detail) {
  return fmt::format("{} ({})", error_code_line(entry), detail);
}

// Returns null when no entry has the number.
const ErrorCodeEntry* error_code_entry_by_number(std::uint16_t number) {
  for (const auto& entry : kRegistry) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

// Accepts HV- followed by exactly four ASCII digits at the start of the text, so "HV-1234: lost"
// gives 1234. A fifth digit or a UTF-8 continuation byte right after the four digits gives none.
// The value is at most 9999, so it fits in 16 bits.
std::optional<std::uint16_t> parse_error_code_prefix(std::string_view text) {
  if (text.size() < 7 || !text.starts_with("HV-")) return std::nullopt;
  std::uint16_t value = 0;
  for (std::size_t i = 3; i < 7; ++i) {
    if (!is_ascii_digit(text[i])) return std::nullopt;
    value = static_cast<std::uint16_t>(value * 10 + (text[i] - '0'));
  }
  if (text.size() > 7) {
    const auto next = static_cast<unsigned char>(text[7]);
    const bool continuation = (next & 0xC0) == 0x80;
    if (continuation || is_ascii_digit(text[7])) return std::nullopt;
  }
  return value;
}

// Only the text before the first colon is compared, with trailing whitespace removed and leading
// whitespace kept. On a match with a wire code, the code is replaced by the entry's numbered form
// and everything after the colon is kept, its leading space included. With no colon or no match,
// the text comes back unchanged.
std::string code_disconnect_reason(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  const std::string_view head = text.substr(0, colon);
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < head.size();) {
    const auto ch = unicode::decode_utf8(head, pos);
    pos += ch.size;
    // kept ends just after the last character that is not whitespace; a byte that does not decode
    // counts as kept.
    if (!(ch.valid && unicode::is_white_space(ch.value))) kept = pos;
  }
  const std::string_view code = head.substr(0, kept);
  for (const auto& entry : kRegistry) {
    if (entry.wire_code && *entry.wire_code == code) {
      return fmt::format("{}:{}", format_error_code(entry), text.substr(colon + 1));
    }
  }
  return std::string(text);
}

std::string format_reject_reason(std::string_view wire_code, std::string_view explanation) {
  return fmt::format("{}: {}", wire_code, explanation);
}

// Succeeds only when the text begins with HV- and its first colon is at index 6; the result is the
// six characters before that colon.
std::optional<std::string> split_wire_code(std::string_view text) {
  if (!text.starts_with("HV-") || text.find(':') != 6) return std::nullopt;
  return std::string(text.substr(0, 6));
}

// Walks the words once, copying each word whose core is not an absolute path together with its
// whitespace. For a path, the core becomes <path> and the prefix is kept. Words after it that
// belong to the same path are dropped under one of three rules: a quoted path, an unquoted path
// with spaces, or a user folder.
std::string redact_detail_paths(std::string_view text) {
  const auto words = split_words(text);
  const std::size_t n = words.size();
  std::string out;
  out.reserve(text.size());

  std::size_t i = 0;
  while (i < n) {
    const Word& word = words[i];
    const WordParts parts = split_core(word.content);
    if (parts.core.empty() || !is_absolute_path(parts.core)) {
      out.append(word.content).append(word.space);
      ++i;
      continue;
    }
    out.append(parts.prefix).append("<path>");

    // Keeps what follows the core in its own word: the path ended there.
    const auto end_in_own_word = [&] {
      out.append(parts.suffix).append(word.space);
      ++i;
    };

    // If the closing quote is in the word's own suffix, the path ends there. Otherwise the first
    // of the next eight words that contains the quote ends it, and only that word's text from the
    // quote onward is kept. If no closing quote is found, only the first word is replaced.
    if (!parts.prefix.empty() && is_quote(parts.prefix.back())) {
      const char quote = parts.prefix.back();
      if (parts.suffix.find(quote) != std::string_view::npos) {
        end_in_own_word();
        continue;
      }
      bool closed = false;
      for (std::size_t j = i + 1; j < n && j <= i + kQuotedPathMaxWords; ++j) {
        const std::size_t at = words[j].content.find(quote);
        if (at == std::string_view::npos) continue;
        out.append(words[j].content.substr(at)).append(words[j].space);
        i = j + 1;
        closed = true;
        break;
      }
      if (!closed) end_in_own_word();
      continue;
    }

    // A backslash anywhere in the core makes it the separator looked for in later words; otherwise
    // the separator is a slash.
    const char separator = parts.core.find('\\') != std::string_view::npos ? '\\' : '/';
    std::size_t last = i;
    // The window restarts at each word that holds the separator, so up to three words without one
    // may come between. Example: in C:\Program Files\x\y.dat now, the word Files\x\y.dat becomes
    // the last word of the path and now does not. A later absolute path stops the walk so that it
    // gets its own <path>.
    for (std::size_t j = i + 1; j < n && j - last <= kPathGapMaxWords; ++j) {
      if (word_holds_absolute_path(words[j].content)) break;
      if (words[j].content.find(separator) != std::string_view::npos) last = j;
    }
    // This rule applies only when no later word continued the path and nothing follows the core
    // within its word. The following words are then taken up to and including one that ends in
    // ASCII punctuation, with no word limit: C:\Users\game pilot, denied gives <path>, denied.
    // Words after the first never have empty content, so back() always has a character.
    if (last == i && parts.suffix.empty() && ends_in_user_folder(parts.core)) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (word_holds_absolute_path(words[j].content)) break;
        last = j;
        if (is_ascii_punctuation(words[j].content.back())) break;
      }
    }
    if (last == i) {
      end_in_own_word();
      continue;
    }
    // A path spread over several words keeps only the trailing wrapping characters of its last
    // word. The first word's suffix and space, and every word in between, are dropped.
    out.append(trailing_wrapping_chars(words[last].content)).append(words[last].space);
    i = last + 1;
  }
  return out;
}

}  // namespace hv::net

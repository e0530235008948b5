/*
 * Implements the strict pull parser: whitespace, literals, numbers and strings are scanned byte by
 * byte, containers are stepped through one member at a time, and failures are recorded with the
 * byte offset where reading stopped. Every reading method advances the shared offset `i_` and
 * returns false after recording a failure; `fail_at` and `fail` ignore later failures, so the
 * first one is the one reported. Line and column are worked out from the offset only when
 * `error()` is called. A container is read as `enter`, then repeated `next_key`/`next_element`
 * calls, then `leave` and `end_object`/`end_array`. Closing a container also gives an earlier
 * unpositioned failure the bracket's position.
 */
#include "hv_json/reader.hpp"

#include "hv_json/control_chars.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "hv_json/utf8.hpp"
#include "hv_json/hex.hpp"

namespace hv::json {

// The switch names every enumerator; a value outside them falls through to the generic text after
// it.
std::string_view syntax_error_text(SyntaxError e) {
  switch (e) {
    case SyntaxError::EofWhileParsingList: return "EOF while parsing a list";
    case SyntaxError::EofWhileParsingObject: return "EOF while parsing an object";
    case SyntaxError::EofWhileParsingString: return "EOF while parsing a string";
    case SyntaxError::EofWhileParsingValue: return "EOF while parsing a value";
    case SyntaxError::ExpectedColon: return "expected `:`";
    case SyntaxError::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case SyntaxError::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case SyntaxError::ExpectedSomeIdent: return "expected ident";
    case SyntaxError::ExpectedSomeValue: return "expected value";
    case SyntaxError::InvalidEscape: return "invalid escape";
    case SyntaxError::InvalidNumber: return "invalid number";
    case SyntaxError::NumberOutOfRange: return "number out of range";
    case SyntaxError::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case SyntaxError::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxError::KeyMustBeAString: return "key must be a string";
    case SyntaxError::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case SyntaxError::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case SyntaxError::TrailingComma: return "trailing comma";
    case SyntaxError::TrailingCharacters: return "trailing characters";
    case SyntaxError::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

// Unpositioned failures carry no position yet and are returned as the bare message.
std::string Parser::error() const {
  if (!failed_) return {};
  if (!positioned_) return message_;
  // Line: 1 + line feeds before the offset; column: bytes after the last of them.
  size_t line = 1;
  size_t line_start = 0;
  const size_t end = error_offset_ < text_.size() ? error_offset_ : text_.size();
  for (size_t k = 0; k < end; ++k) {
    if (text_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return fmt::format("{} at line {} column {}", message_, line, end - line_start);
}

// Always returns false, so callers can write `return fail_at(...)`. Once a failure is recorded,
// later calls change neither the message nor the offset.
bool Parser::fail_at(std::string message, size_t offset) {
  if (failed_) return false;
  failed_ = true;
  positioned_ = true;
  message_ = std::move(message);
  error_offset_ = offset;
  return false;
}

// Leaves `error_offset_` untouched; `fix_position` sets it later, usually from `end_object` or
// `end_array`.
bool Parser::fail(std::string message) {
  if (failed_) return false;
  failed_ = true;
  positioned_ = false;
  message_ = std::move(message);
  return false;
}

bool Parser::fail_here(SyntaxError e) { return fail_at(std::string(syntax_error_text(e)), i_); }

bool Parser::fail_peek(SyntaxError e) {
  // The offset is one past the byte about to be read, clamped to the text size, so the column
  // equals that byte's 1-based column. Example: in "[1 2]" with `i_` at the '2' (index 3), the
  // offset is 4, giving column 4.
  return fail_at(std::string(syntax_error_text(e)), i_ + 1 < text_.size() ? i_ + 1 : text_.size());
}

// Only an unpositioned failure is changed; a failure that already has an offset keeps it.
void Parser::fix_position() {
  if (failed_ && !positioned_) {
    positioned_ = true;
    error_offset_ = i_;
  }
}

// Only the four JSON whitespace bytes are skipped. The returned byte is not consumed.
int Parser::peek_ws() {
  while (i_ < text_.size()) {
    const char c = text_[i_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i_;
      continue;
    }
    // Returned as 0..255, so -1 can only mean the end of the text.
    return static_cast<unsigned char>(c);
  }
  return -1;
}

bool Parser::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= text_.size()) return fail_here(SyntaxError::EofWhileParsingValue);
    // Each byte is consumed before it is compared, so a mismatch is reported just after the wrong
    // byte. Example: after 'n' has been eaten, "nul" followed by the end reports EOF at the text's
    // end.
    const char c = text_[i_++];
    if (c != expected) return fail_here(SyntaxError::ExpectedSomeIdent);
  }
  return true;
}

bool Parser::parse_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  // Both failures point just after the byte that was found in place of ':'.
  if (c < 0) return fail_peek(SyntaxError::EofWhileParsingObject);
  return fail_peek(SyntaxError::ExpectedColon);
}

// ---- numbers ----

namespace {
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The power of ten of a number's first significant digit, its exponent included, saturated far
// beyond the double range: the sign tells an overflow from an underflow once the conversion has
// found the value out of range. A number whose digits are all zero gives 0.
int64_t leading_decade(std::string_view int_digits, std::string_view frac_digits, bool exp_negative,
                       std::string_view exp_digits) {
  // With the cap at 2^40, exp * 10 + 9 can never overflow int64, however many exponent digits are
  // given.
  constexpr int64_t kFar = int64_t{1} << 40;
  int64_t exp = 0;
  for (char c : exp_digits) {
    exp = std::min<int64_t>(exp * 10 + (c - '0'), kFar);
  }
  if (exp_negative) exp = -exp;
  // JSON integer parts have no leading zeros, so a part other than "0" starts with its first
  // significant digit.
  if (int_digits != "0") return static_cast<int64_t>(int_digits.size()) - 1 + exp;
  const size_t nonzero = frac_digits.find_first_not_of('0');
  if (nonzero == std::string_view::npos) return 0;
  // Example: fraction "00012" has its first non-zero digit at index 3, so -3 - 1 = -4, matching
  // 1.2e-4.
  return -static_cast<int64_t>(nonzero) - 1 + exp;
}

}  // namespace

// The grammar is checked here byte by byte: an optional '-', an integer part without leading
// zeros, an optional fraction with at least one digit, and an optional exponent with an optional
// sign and at least one digit. Only the validated span [start, i_) is then handed to `from_chars`.
bool Parser::parse_number(Number& out) {
  const size_t start = i_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    eat();
  }
  // Integer part.
  if (i_ >= text_.size()) return fail_here(SyntaxError::EofWhileParsingValue);
  const size_t int_begin = i_;
  const char first = text_[i_++];
  if (first == '0') {
    // "01" is refused, pointing at the second digit.
    if (is_digit(peek())) return fail_peek(SyntaxError::InvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) eat();
  } else {
    // `first` is already consumed, so for "-x" the failure lands just after the 'x'.
    return fail_here(SyntaxError::InvalidNumber);
  }
  const size_t int_end = i_;
  size_t frac_begin = i_, frac_end = i_;
  bool exp_negative = false;
  size_t exp_begin = i_, exp_end = i_;
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    eat();
    if (!is_digit(peek())) {
      // "1." at the end reports EOF; "1.x" reports an invalid number at the 'x'.
      if (peek() < 0) return fail_peek(SyntaxError::EofWhileParsingValue);
      return fail_peek(SyntaxError::InvalidNumber);
    }
    frac_begin = i_;
    while (is_digit(peek())) eat();
    frac_end = i_;
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    eat();
    if (peek() == '+' || peek() == '-') {
      exp_negative = peek() == '-';
      eat();
    }
    if (i_ >= text_.size()) return fail_here(SyntaxError::EofWhileParsingValue);
    if (!is_digit(peek())) {
      // The offending byte is eaten first, so `fail_here` gives the same offset `fail_peek` would.
      eat();
      return fail_here(SyntaxError::InvalidNumber);
    }
    exp_begin = i_;
    while (is_digit(peek())) eat();
    exp_end = i_;
  }
  const char* b = text_.data() + start;
  const char* e = text_.data() + i_;
  // 2^64 - 1 has 20 digits, so a longer integer part cannot fit and goes straight to the double
  // path. A 20-digit value above the maximum makes `from_chars` report an error and falls through
  // as well.
  if (!is_float && int_end - int_begin <= 20) {
    // Integers stay integers while they fit; past 64 bits they are read as floating point.
    uint64_t mag = 0;
    auto r = std::from_chars(text_.data() + int_begin, text_.data() + int_end, mag);
    if (r.ec == std::errc()) {
      if (!negative) {
        out = Number::from_u64(mag);
        return true;
      }
      if (mag == 0) {
        // `read_integer` in the record code turns this back into the integer 0.
        out = Number::from_f64(-0.0);  // "-0" has no integer spelling of its own
        return true;
      }
      // Magnitudes up to 2^63 fit as negatives. The unsigned subtraction wraps, so mag = 2^63
      // yields the bit pattern of INT64_MIN. Anything larger, such as "-9223372036854775809",
      // falls through to double.
      if (mag <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        out = Number::from_i64(static_cast<int64_t>(0 - mag));
        return true;
      }
    }
  }
  double v = 0;
  // `from_chars` accepts the leading '-' in the span; '+' cannot appear because the grammar above
  // refused it.
  auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small reads as zero of the right sign (the nearest double); too large is refused. The
    // conversion does not say which, so the number's size is worked out from its digits.
    const int64_t decade = leading_decade(text_.substr(int_begin, int_end - int_begin),
                                          text_.substr(frac_begin, frac_end - frac_begin), exp_negative,
                                          text_.substr(exp_begin, exp_end - exp_begin));
    // Examples: "1e400" gives decade 400 and is refused. "1e-400" gives -400 and reads as 0.0;
    // "-1e-400" reads as -0.0.
    if (decade >= 0) return fail_here(SyntaxError::NumberOutOfRange);
    v = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != e) {
    return fail_here(SyntaxError::InvalidNumber);
  }
  if (!std::isfinite(v)) return fail_here(SyntaxError::NumberOutOfRange);
  out = Number::from_f64(v);
  return true;
}

// ---- strings ----

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes. Example: U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29
// = 0xA9. Callers never pass a lone surrogate, since `parse_unicode_escape` either rejects it or
// combines it into a pair.
void append_utf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool Parser::parse_hex4(uint16_t& out) {
  if (text_.size() - i_ < 4) {
    // With fewer than four bytes left, the offset is moved to the end, so the EOF failure is
    // placed there.
    i_ = text_.size();
    return fail_here(SyntaxError::EofWhileParsingString);
  }
  uint16_t v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = hv::hex_digit(text_[i_ + k]);
    ok = ok && h >= 0;
    // `& 15` keeps the shift defined when `hex_digit` returns a negative value. `v` is discarded
    // anyway when any digit was bad.
    v = static_cast<uint16_t>((v << 4) | (h & 15));
  }
  i_ += 4;
  // All four bytes are consumed before the check, so a bad digit is reported after the whole
  // group.
  if (!ok) return fail_here(SyntaxError::InvalidEscape);
  out = v;
  return true;
}

bool Parser::parse_unicode_escape(std::string& scratch) {
  uint16_t first = 0;
  if (!parse_hex4(first)) return false;
  // A trailing surrogate (DC00..DFFF) cannot start a pair and is refused.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_here(SyntaxError::LoneLeadingSurrogateInHexEscape);
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(scratch, first);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    if (i_ >= text_.size()) return fail_here(SyntaxError::EofWhileParsingString);
    if (text_[i_++] != expected) return fail_here(SyntaxError::UnexpectedEndOfHexEscape);
  }
  uint16_t second = 0;
  if (!parse_hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail_here(SyntaxError::LoneLeadingSurrogateInHexEscape);
  const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(first) - 0xD800) << 10) + (second - 0xDC00);
  append_utf8(scratch, cp);
  return true;
}

// Called with the backslash already consumed.
bool Parser::parse_escape(std::string& scratch) {
  if (i_ >= text_.size()) return fail_here(SyntaxError::EofWhileParsingString);
  const char c = text_[i_++];
  switch (c) {
    case '"': scratch += '"'; return true;
    case '\\': scratch += '\\'; return true;
    case '/': scratch += '/'; return true;
    case 'b': scratch += '\b'; return true;
    case 'f': scratch += '\f'; return true;
    case 'n': scratch += '\n'; return true;
    case 'r': scratch += '\r'; return true;
    case 't': scratch += '\t'; return true;
    case 'u': return parse_unicode_escape(scratch);
    default: return fail_here(SyntaxError::InvalidEscape);
  }
}

// Must be called at the opening quote. `out` views `text_` unless an escape occurred; then it
// views `scratch`, and is valid only while `scratch` is left unchanged. `scratch` is cleared at
// the first escape only, so one string's runs and decoded escapes accumulate there in order.
bool Parser::parse_string(std::string& scratch, std::string_view& out) {
  eat();  // the opening quote
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* end = data + text_.size();
  size_t start = i_;
  bool copied = false;
  for (;;) {
    // Plain bytes are the common case: run over them without per-byte branching on escapes.
    while (i_ < text_.size()) {
      // Eight plain ASCII bytes at a time: none below 0x20, none '"' or '\\', none 0x80 or above.
      while (text_.size() - i_ >= 8) {
        // `memcpy` loads eight bytes regardless of alignment.
        uint64_t w;
        std::memcpy(&w, data + i_, 8);
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        // A high bit set in any lane flags a byte that may need attention: one below 0x20, a
        // quote, a backslash, or (through `| w`) any byte of 0x80 or more. A break only hands over
        // to the byte loop below, which classifies each byte itself.
        const uint64_t below_space = (w - kOnes * 0x20) & ~w;
        const uint64_t q = w ^ (kOnes * '"');
        const uint64_t b = w ^ (kOnes * '\\');
        const uint64_t special = below_space | ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | w;
        if (special & kHigh) break;
        i_ += 8;
      }
      if (i_ >= text_.size()) break;
      const unsigned char c = data[i_];
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++i_;
        continue;
      }
      // Non-ASCII bytes must start a complete, valid UTF-8 sequence. A result of 0 marks an
      // invalid one, which is reported just after its first byte.
      const size_t n = hv::utf8_sequence_length(data + i_, end);
      if (n == 0) {
        ++i_;
        return fail_here(SyntaxError::InvalidUnicodeCodePoint);
      }
      i_ += n;
    }
    // The inner loop stopped at the end of the text, or at a quote, a backslash or a control byte.
    if (i_ >= text_.size()) return fail_here(SyntaxError::EofWhileParsingString);
    const unsigned char c = data[i_];
    if (c == '"') {
      if (copied) {
        // The run after the last escape is still uncopied and is appended before the view is
        // taken.
        scratch.append(text_.data() + start, i_ - start);
        out = scratch;
      } else {
        out = text_.substr(start, i_ - start);
      }
      ++i_;
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        scratch.clear();
        copied = true;
      }
      // The plain run before the backslash is copied first, so bytes stay in text order. `start`
      // then moves past the decoded escape.
      scratch.append(text_.data() + start, i_ - start);
      ++i_;
      if (!parse_escape(scratch)) return false;
      start = i_;
      continue;
    }
    // The control byte is consumed, so the column is that byte's own.
    ++i_;
    return fail_here(SyntaxError::ControlCharacterWhileParsingString);
  }
}

// ---- type errors ----

std::string describe_string(std::string_view s) { return "string " + debug_quoted(s); }

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return fmt::format("integer `{}`", n.u);
    case Number::Kind::I64: return fmt::format("integer `{}`", n.i);
    case Number::Kind::F64: return fmt::format("floating point `{}`", display_float_with_point(n.f));
  }
  return {};
}

// Placed at the current offset, which is just after the number already read.
bool Parser::invalid_type(const Number& met, std::string_view expected) {
  return fail_at(fmt::format("invalid type: {}, expected {}", describe_number(met), expected), i_);
}

bool Parser::invalid_value(const Number& met, std::string_view expected) {
  return invalid_value(describe_number(met), expected);
}

bool Parser::invalid_value(std::string_view met, std::string_view expected) {
  return fail_at(fmt::format("invalid value: {}, expected {}", met, expected), i_);
}

// Scalars are read so they can be quoted in the message. A malformed literal, string or number
// reports its own syntax failure instead. Containers are not consumed, so their failure sits at
// the bracket's offset.
bool Parser::invalid_type(std::string_view expected) {
  const int c = peek_ws();
  std::string what;
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      what = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      what = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      what = "boolean `false`";
      break;
    case '"': {
      std::string scratch;
      std::string_view s;
      if (!parse_string(scratch, s)) return false;
      what = describe_string(s);
      break;
    }
    case '[': what = "sequence"; break;
    case '{': what = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        what = describe_number(n);
        break;
      }
      // Neither a value start nor a value: a syntax failure rather than a type failure.
      if (c < 0) return fail_peek(SyntaxError::EofWhileParsingValue);
      return fail_peek(SyntaxError::ExpectedSomeValue);
  }
  return fail_at(fmt::format("invalid type: {}, expected {}", what, expected), i_);
}

// ---- containers ----

bool Parser::enter() {
  // `depth_left_` starts at 128 and is decremented before the check. After 127 opens it is 1, so
  // the 128th makes it 0 and is refused; the counter is then restored and the bracket is left
  // unconsumed. Every successful `enter` must be matched by `leave`.
  if (--depth_left_ == 0) {
    ++depth_left_;
    return fail_peek(SyntaxError::RecursionLimitExceeded);
  }
  eat();
  return true;
}

int Parser::next_key(bool& first, std::string& scratch, std::string_view& key) {
  int c = peek_ws();
  // The closing brace is not consumed; `end_object` or `skip_value` consumes it. Because this
  // check comes first, an empty object returns 0 at once.
  if (c == '}') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    fail_peek(SyntaxError::EofWhileParsingObject);
    return -1;
  } else if (first) {
    first = false;
  } else {
    fail_peek(SyntaxError::ExpectedObjectCommaOrEnd);
    return -1;
  }
  // For the first key, `c` is the byte already peeked; after a comma, it is the byte after the
  // comma. Only a string can be a key. Example: "{,}" makes `first` false, then finds ',' and
  // reports that the key must be a string.
  if (c == '"') return parse_string(scratch, key) ? 1 : -1;
  if (c == '}') {
    fail_peek(SyntaxError::TrailingComma);
  } else if (c < 0) {
    fail_peek(SyntaxError::EofWhileParsingValue);
  } else {
    fail_peek(SyntaxError::KeyMustBeAString);
  }
  return -1;
}

int Parser::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    fail_peek(SyntaxError::EofWhileParsingList);
    return -1;
  } else if (first) {
    first = false;
  } else {
    fail_peek(SyntaxError::ExpectedListCommaOrEnd);
    return -1;
  }
  // Returns 1 without consuming the element's first byte; the caller reads the element itself.
  if (c == ']') {
    fail_peek(SyntaxError::TrailingComma);
    return -1;
  }
  if (c < 0) {
    fail_peek(SyntaxError::EofWhileParsingValue);
    return -1;
  }
  return 1;
}

// After a failure no syntax is checked here and false is returned. Only an unpositioned failure is
// placed, just after a directly following '}'.
bool Parser::end_object() {
  if (failed_) {
    // The closing bracket is still looked for, so that a failure without a position of its own
    // is placed after it when it directly follows.
    if (!positioned_) {
      if (peek_ws() == '}') eat();
      fix_position();
    }
    return false;
  }
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_peek(SyntaxError::TrailingComma);
  if (c < 0) return fail_peek(SyntaxError::EofWhileParsingObject);
  return fail_peek(SyntaxError::TrailingCharacters);
}

bool Parser::end_array() {
  if (failed_) {
    if (!positioned_) {
      // An unpositioned failure is placed after ']', or after a comma and the whitespace behind
      // it, whichever follows.
      const int c = peek_ws();
      if (c == ']') {
        eat();
      } else if (c == ',') {
        eat();
        peek_ws();
      }
      fix_position();
    }
    return false;
  }
  const int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  // A comma here means the reader has taken all the elements it wanted. "]" right after the comma
  // is reported as a trailing comma; anything else as trailing characters, just after the byte
  // that follows the comma.
  if (c == ',') {
    eat();
    if (peek_ws() == ']') return fail_peek(SyntaxError::TrailingComma);
    return fail_peek(SyntaxError::TrailingCharacters);
  }
  if (c < 0) return fail_peek(SyntaxError::EofWhileParsingList);
  return fail_peek(SyntaxError::TrailingCharacters);
}

// Reads one whole value without recursion. `levels` counts open containers and `kinds` holds 'o'
// or 'a' for each of them. After each scalar, or after opening a container, the inner loop either
// moves to the next member, consuming the comma and, in an object, the key and colon, or closes
// finished containers until one has more members. The skip ends when no container is left open.
bool Parser::skip_value() {
  // Iterative, so that a deeply nested value that a record ignores cannot exhaust the stack; the
  // nesting limit still applies.
  std::string scratch;
  std::string_view sv;
  int levels = 0;
  // Each open container remembers whether it is an object (1) or an array (0) in a bit stack.
  std::string kinds;
  bool first = true;
  for (;;) {
    // Read one value, or open a container.
    const int c = peek_ws();
    switch (c) {
      case 'n': eat(); if (!parse_ident("ull")) return false; break;
      case 't': eat(); if (!parse_ident("rue")) return false; break;
      case 'f': eat(); if (!parse_ident("alse")) return false; break;
      case '"': if (!parse_string(scratch, sv)) return false; break;
      // An empty container is handled by the inner loop: with `first` true,
      // `next_key`/`next_element` return 0 at once, and the container is closed.
      case '[':
      case '{':
        if (skip_uncounted_) {
          eat();
        } else if (!enter()) {
          return false;
        }
        kinds.push_back(c == '{' ? 'o' : 'a');
        ++levels;
        first = true;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          Number n;
          if (!parse_number(n)) return false;
          break;
        }
        if (c < 0) return fail_peek(SyntaxError::EofWhileParsingValue);
        return fail_peek(SyntaxError::ExpectedSomeValue);
    }
    // Find where the next value starts, closing finished containers on the way.
    for (;;) {
      // A top-level scalar ends the skip right after it is read.
      if (levels == 0) return true;
      const bool object = kinds.back() == 'o';
      int r = object ? next_key(first, scratch, sv) : next_element(first);
      if (r < 0) return false;
      if (r == 1) {
        // After a key, the colon is read, and the outer loop then reads the member's value.
        if (object && !parse_colon()) return false;
        break;
      }
      // Here r is 0: the closing bracket is consumed, and the depth is released only when `enter`
      // counted it.
      eat();
      if (!skip_uncounted_) leave();
      kinds.pop_back();
      --levels;
      // The closed container was itself a member, so its parent now expects a comma or its own
      // close.
      first = false;
    }
  }
}

bool Parser::end_document() {
  if (failed_) return false;
  // Any non-whitespace byte after the value fails, placed just after that byte.
  if (peek_ws() >= 0) return fail_peek(SyntaxError::TrailingCharacters);
  return true;
}

}  // namespace hv::json

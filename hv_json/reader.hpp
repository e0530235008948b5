// The strict JSON reader: a pull parser over one text, with byte positions in every failure.
//
// Every reading function returns false once the parser has failed; the first failure wins and is
// the only one reported. A failure carries the reader's position as " at line L column C".
// Position rule: L is 1 plus the number of line feeds before the byte offset where reading stopped;
// C is the number of bytes between the last of those line feeds and that offset. Failures found
// while looking at the next byte (a syntax error, an unexpected value) stop just after that byte, so
// C is then that byte's 1-based column; failures found by a record after it has read a whole value
// or key (a wrong type, an unknown key, a missing field) stop just after what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_json/number.hpp"

namespace hv::json {

enum class SyntaxError : uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  UnexpectedEndOfHexEscape,
  TrailingComma,
  TrailingCharacters,
  RecursionLimitExceeded,
};

std::string_view syntax_error_text(SyntaxError e);

// Nesting deeper than this many arrays and objects is refused ("recursion limit exceeded"): the
// 128th level fails.
inline constexpr int kMaxDepth = 128;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  size_t index() const { return i_; }

  // ---- failure state ----
  bool failed() const { return failed_; }
  bool positioned() const { return positioned_; }
  // The failure text with its position, e.g. "missing field `name` at line 4 column 1".
  std::string error() const;
  // The failure text alone.
  const std::string& error_message() const { return message_; }

  // A failure whose position is attached later, when the enclosing container has been closed (how
  // a record reports unknown keys, duplicates and missing fields).
  bool fail(std::string message);
  // A syntax failure at the current offset, or just after the byte about to be read.
  bool fail_here(SyntaxError e);
  bool fail_peek(SyntaxError e);
  // Gives an unpositioned failure the current position.
  void fix_position();
  // "invalid type: {what was met}, expected {expected}". Reads the value met (a string, a number, a
  // literal) so that it can be described; a container is described without being entered.
  bool invalid_type(std::string_view expected);
  // The same for a number already read.
  bool invalid_type(const Number& met, std::string_view expected);
  // "invalid value: integer `-1`, expected u32", positioned here.
  bool invalid_value(const Number& met, std::string_view expected);
  // The same with the value met already described ("integer `18446744073709551616`").
  bool invalid_value(std::string_view met, std::string_view expected);

  // ---- bytes ----
  // Skips white space and returns the next byte, or -1 at the end of the text.
  int peek_ws();
  int peek() const { return i_ < text_.size() ? static_cast<unsigned char>(text_[i_]) : -1; }
  void eat() { ++i_; }

  // ---- tokens ----
  // At '-' or a digit: reads a number. Integers that fit 64 bits keep their kind.
  bool parse_number(Number& out);
  // At '"': reads a string. `out` views the text when the string holds no escape, else `scratch`.
  bool parse_string(std::string& scratch, std::string_view& out);
  // After the first letter of a literal: checks the rest ("ull" of null).
  bool parse_ident(std::string_view rest);
  // Skips white space and reads ':'.
  bool parse_colon();

  // ---- containers ----
  // At '[' or '{': counts one nesting level (refusing the 128th) and consumes the bracket.
  bool enter();
  void leave() { ++depth_left_; }
  // Moves to the next key of an object: returns 1 with the key read, 0 at '}' (not consumed),
  // -1 on failure. `first` is true before the first key.
  int next_key(bool& first, std::string& scratch, std::string_view& key);
  // Moves to the next element of an array: 1 when an element starts here, 0 at ']' (not
  // consumed), -1 on failure.
  int next_element(bool& first);
  // Closes an object or array. After a failure inside it, only gives an unpositioned failure the
  // position where the closing bracket would have been read.
  bool end_object();
  bool end_array();
  // Reads and discards one value of any kind. Its nesting counts against the limit, unless the
  // parser skips uncounted.
  bool skip_value();
  // Replies of web services may carry values the client does not know, nested deeper than anything
  // it reads: with this set, a skipped value's nesting is not counted (the skip stays iterative, so
  // depth still cannot exhaust the stack). Values that are read keep the limit.
  void set_skip_uncounted(bool on) { skip_uncounted_ = on; }
  // After the document's value only white space may follow.
  bool end_document();

 private:
  bool fail_at(std::string message, size_t offset);
  bool parse_escape(std::string& scratch);
  bool parse_unicode_escape(std::string& scratch);
  bool parse_hex4(uint16_t& out);

  std::string_view text_;
  size_t i_ = 0;
  int depth_left_ = kMaxDepth;
  bool failed_ = false;
  bool positioned_ = false;
  bool skip_uncounted_ = false;
  std::string message_;
  size_t error_offset_ = 0;
};

// How a type error describes a string that was met: the word string and the text in double quotes
// with quotes, backslashes and control characters escaped.
std::string describe_string(std::string_view s);
// How a type error describes a number: "integer `5`", "integer `-1`", "floating point `1.5`".
std::string describe_number(const Number& n);

}  // namespace hv::json

// Control characters in text that came from outside (a name in a document, a key in a file, a
// line of a hand-written map): how to spot them and how to show them in a log or error line
// without letting them break that line or pose as a line of their own.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// True when `text` holds a control character: a byte 0x00 to 0x1F or 0x7F, or U+0080 to U+009F
// (the two bytes C2 80 to C2 9F in UTF-8).
bool has_control_chars(std::string_view text);

// `text` with every control character (as above) written as \u followed by four hex digits.
// Everything else is kept as it is, so escaping escaped text changes nothing.
std::string escape_control_chars(std::string_view text);

// `text` in double quotes as a debug print shows a string: quotes and backslashes escaped, line
// feed, carriage return, tab and NUL as \n, \r, \t and \0, other bytes 0x01 to 0x1F and 0x7F as
// \u{..} in lower-case hex; everything else as it is.
std::string debug_quoted(std::string_view text);

}  // namespace hv

// The one cleaning of texts that a pilot types and other pilots see: chat lines, callsigns, and a
// requested ship name quoted back in a refusal. Client and server clean the same way, so a name
// looks the same on every screen. Cleaning does not judge words (the server's word filter runs on
// the cleaned text).
//
// Lengths are counted in characters (Unicode scalar values), not bytes. The input may come from a
// peer and need not be valid UTF-8: a broken byte sequence becomes U+FFFD, so every result is valid
// UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::net {

// Longest chat line, in characters.
inline constexpr std::size_t kChatTextMaxChars = 120;
// Longest callsign, in characters.
inline constexpr std::size_t kDisplayNameMaxChars = 20;

// Removes the characters that are invisible or steer the layout of text: C0 and C1 controls (tab
// and line breaks included) and delete, U+200B..U+200F, U+202A..U+202E, U+2060..U+2069 and U+FEFF.
// Every other character stays in order. Outside text (refusals, notices, chat, names) passes
// through this before it is logged, so a line feed in it cannot forge a log line.
std::string strip_invisible_chars(std::string_view text);
// True for the characters strip_invisible_chars removes.
bool is_invisible_char(char32_t c);
// True for the characters a log line shows as their code: those strip_invisible_chars removes, and
// every other bidirectional control (the Arabic letter mark U+061C) and invisible format character
// (general category Cf: the soft hyphen, U+2064, tags, ...). A chat line or callsign keeps these (its
// cleaning is the fixed set above); a log line is read by a person hunting for what happened.
bool is_log_escaped_char(char32_t c);
// Outside text for a log line: every character is_log_escaped_char names is written as \u and four
// hex digits (\U and eight above U+FFFF) instead, so the line reads as its bytes do (no
// right-to-left override or mark turning it round, no zero-width space hiding in a name); a byte
// sequence that is not UTF-8 becomes U+FFFD. Escaping escaped text changes nothing.
std::string escape_invisible_chars(std::string_view text);

// A chat line: invisibles removed, whitespace runs collapsed to one space with none at either end,
// then at most 120 characters. May be empty.
std::string clean_chat_text(std::string_view text);

// A callsign: invisibles removed, whitespace trimmed at both ends (inner runs stay), at most 20
// characters, trimmed again. Never empty: nothing left gives "Pilot {number}".
std::string clean_display_name(std::string_view text, std::uint64_t number);

}  // namespace hv::net

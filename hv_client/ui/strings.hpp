// The interface's text table: every text a player reads is looked up by a dotted key
// ("menu.quick", "browser.full"), and "{name}" placeholders in a text are filled by the caller.
#pragma once

#include <expected>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace hv::ui {

using UiStrings = std::map<std::string, std::string, std::less<>>;

// One argument of a formatted text: every "{name}" is replaced by `value`.
struct UiArg {
  std::string_view name;
  std::string_view value;
};

// A flat JSON object whose every value is a string; failures read "strings: {}".
std::expected<UiStrings, std::string> parse_ui_strings(std::string_view json);

// The key's text, or the key in square brackets so that a missing text is plain to see on screen.
std::string ui_text_lookup(const UiStrings& table, std::string_view key);

// The looked-up text with the arguments applied in the given order: every occurrence of a
// placeholder is filled, a placeholder without an argument stays as written, and a value holding
// another placeholder is filled by a later argument of that name.
std::string ui_text_format(const UiStrings& table, std::string_view key, std::span<const UiArg> args);
std::string ui_text_format(const UiStrings& table, std::string_view key, std::initializer_list<UiArg> args);

}  // namespace hv::ui

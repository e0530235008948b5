/*
 * Loads the interface text table from a JSON document and fills named placeholders in its texts.
 * parse_ui_strings reads the document into a map and moves the values into the lookup table.
 * ui_text_format applies the arguments one at a time to the text that ui_text_lookup returns.
 */
#include "hv_client/ui/strings.hpp"

#include <fmt/format.h>

#include "hv_json/record.hpp"

namespace hv::ui {

std::expected<UiStrings, std::string> parse_ui_strings(std::string_view json) {
  auto read = json::read_document<std::map<std::string, std::string>>(json);
  if (!read) return std::unexpected("strings: " + read.error());
  UiStrings table;
  // The table's transparent comparator is what lets ui_text_lookup search by string_view without
  // building a string.
  for (auto& [k, v] : *read) table.emplace(k, std::move(v));
  return table;
}

std::string ui_text_lookup(const UiStrings& table, std::string_view key) {
  const auto it = table.find(key);
  if (it == table.end()) return fmt::format("[{}]", key);
  return it->second;
}

std::string ui_text_format(const UiStrings& table, std::string_view key, std::span<const UiArg> args) {
  std::string t = ui_text_lookup(table, key);
  std::string pattern;
  std::string out;
  for (const UiArg& arg : args) {
    // For an argument named count the pattern is {count}; the doubled braces are fmt's escape for
    // literal braces.
    pattern = fmt::format("{{{}}}", arg.name);
    // One pass that copies the text with every occurrence replaced: linear in the result, and a
    // value holding its own placeholder is not filled again.
    size_t at = t.find(pattern);
    // An argument whose placeholder does not occur leaves t unchanged.
    if (at == std::string::npos) continue;
    out.clear();
    size_t from = 0;
    while (at != std::string::npos) {
      out.append(t, from, at - from);
      out.append(arg.value);
      from = at + pattern.size();
      at = t.find(pattern, from);
    }
    out.append(t, from, std::string::npos);
    // The result becomes the text the next argument searches: with a={b} and then b=x, the text
    // "{a}" ends as "x".
    t.swap(out);
  }
  return t;
}

std::string ui_text_format(const UiStrings& table, std::string_view key, std::initializer_list<UiArg> args) {
  return ui_text_format(table, key, std::span<const UiArg>(args.begin(), args.size()));
}

}  // namespace hv::ui

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_json/reader.hpp"

namespace hv::ui {
namespace ui_strings_test {
namespace {

UiStrings table(std::string_view json) {
  auto t = parse_ui_strings(json);
  EXPECT_TRUE(t.has_value()) << t.error();
  return t.value_or(UiStrings{});
}

TEST(UiStrings, LookupGivesTheTextOrTheBracketedKey) {
  const UiStrings t = parse_ui_strings(embedded::strings_json()).value();
  EXPECT_EQ(ui_text_lookup(t, "menu.on"), "ON");
  EXPECT_EQ(ui_text_lookup(t, "x.y"), "[x.y]");
  EXPECT_EQ(ui_text_format(t, "browser.full", {{"n", "8"}, {"m", "8"}}), "8 / 8 (full)");
  // A missing key has nothing to fill.
  EXPECT_EQ(ui_text_format(t, "no.such", {{"n", "8"}}), "[no.such]");
}

TEST(UiStrings, FormattingFillsEveryPlaceholderInArgumentOrder) {
  const UiStrings t = table(R"({"a.b": "{a}{b}", "a.rep": "{n}-{n}-{n}", "a.keep": "{x} and {y}",
                                "a.self": "{v}!", "a.odd": "{ {n} }"})");
  struct Case {
    const char* key;
    std::vector<UiArg> args;
    const char* want;
  };
  const Case cases[] = {
      {"a.b", {{"a", "{b}"}, {"b", "x"}}, "xx"},        // a value filled by a later argument
      {"a.b", {{"b", "x"}, {"a", "{b}"}}, "{b}x"},      // but not by an earlier one
      {"a.rep", {{"n", "7"}}, "7-7-7"},                 // every occurrence
      {"a.keep", {{"x", "1"}, {"z", "2"}}, "1 and {y}"},  // unknown names change nothing
      {"a.self", {{"v", "{v}{v}"}}, "{v}{v}!"},        // a value is not filled by its own name
      {"a.odd", {{"n", ""}}, "{  }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui_text_format(t, c.key, std::span<const UiArg>(c.args)), c.want) << c.key;
  }
}

TEST(UiStrings, OnlyAFlatObjectOfTextsIsATable) {
  for (const char* doc : {R"({"a.b": 3})", R"({"a.b": {"c": "d"}})", R"(["a.b"])", R"({"a.b": "x"} x)", "",
                          R"({"a.b": null})"}) {
    auto t = parse_ui_strings(doc);
    ASSERT_FALSE(t.has_value()) << doc;
    EXPECT_TRUE(t.error().starts_with("strings: ")) << t.error();
  }
}

// Every text key the client's code names is in the built-in table, so no "[key]" reaches a player.
// A key is a string literal of two or three dotted lower-case parts, each starting with a letter
// (a device's model number such as "t.16000" is not a key), outside comments; file names
// and addresses of the same shape are told apart by their last part.
TEST(UiStrings, EveryKeyNamedInTheClientIsInTheBuiltInTable) {
  const UiStrings t = parse_ui_strings(embedded::strings_json()).value();
  const std::regex literal(R"re("([a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*){1,2})")re");
  const std::set<std::string> not_keys = {"json", "png", "jpg",  "jpeg", "txt", "log", "map", "ogg",
                                          "wav",  "flac", "csv", "glb", "bad", "tmp", "hvpk", "hvpack",
                                          "hvsky", "bin", "com", "org", "net", "io", "cpp", "hpp", "py"};
  // Widget ids of the same shape that are never drawn as text.
  const std::set<std::string> id_labels = {"browser.rows", "instruct.rows", "tab.strip", "editor.ship", "music.lists"};
  const std::filesystem::path root = std::filesystem::path(HV_SOURCE_DIR) / "hv_client";
  size_t files = 0;
  std::vector<std::string> missing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto& path = entry.path();
    if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".hpp")) continue;
    if (path.string().find("/tests/") != std::string::npos) continue;
    // The input profile's dotted literals are member paths of its document ("keys.fire"), shown in
    // its error messages as they stand, not text keys.
    if (path.parent_path().filename() == "input" && path.filename().string().starts_with("profile")) continue;
    ++files;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Comments may quote example keys; only code names what a player will see.
    const std::string source = std::regex_replace(text.str(), std::regex(R"(//[^\n]*)"), "");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), literal); it != std::sregex_iterator(); ++it) {
      const std::string key = (*it)[1];
      if (not_keys.contains(key.substr(key.rfind('.') + 1)) || id_labels.contains(key)) continue;
      if (!t.contains(key)) missing.push_back(path.filename().string() + ": " + key);
    }
  }
  EXPECT_GT(files, 0u);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// The reader keeps the last of a repeated key, so a key added twice (as two changes landing side
// by side easily do) would quietly replace the first text. The shipped table names each key once.
TEST(UiStrings, TheBuiltInTableNamesEachKeyOnce) {
  json::Parser p(embedded::strings_json());
  ASSERT_EQ(p.peek_ws(), '{');
  ASSERT_TRUE(p.enter());
  std::set<std::string> seen;
  std::vector<std::string> repeated;
  bool first = true;
  std::string scratch;
  std::string_view key;
  while (p.next_key(first, scratch, key) == 1) {
    if (!seen.emplace(key).second) repeated.emplace_back(key);
    ASSERT_TRUE(p.parse_colon() && p.skip_value()) << p.error();
  }
  EXPECT_FALSE(p.failed()) << p.error();
  EXPECT_GT(seen.size(), 100u);
  EXPECT_TRUE(repeated.empty()) << ::testing::PrintToString(repeated);
}

}  // namespace
}  // namespace ui_strings_test
}  // namespace hv::ui

/*
 * Tests the mix settings reader validate_mix and the targets reader parse_mix_targets.
 * mix_text_with builds a mix.json that passes every check and swaps in one key's value, and
 * mix_outcome turns a validate_mix result into "" or its error text, so each case compares one
 * string. The tests cover the built-in values, a full valid read, the order in which checks run
 * and their messages, parser errors labelled <mix>, the array form of the records, and the two
 * entry forms of mix targets with underscore keys skipped.
 */
#include <gtest/gtest.h>

#include <string>

#include "hv_audio/mix_config.hpp"

namespace hv::audio {
namespace mix_config_test {
namespace {

// A mix.json that passes every check, with the value of its key `key` replaced by `value` (JSON).
std::string mix_text_with(const std::string& key, const std::string& value) {
  std::string limiter = R"({"ceiling_dbtp": -1.5, "release_ms": 120})";
  std::string retrigger = "40";
  std::string priority = R"(["critical", "normal", "ambient"])";
  std::string priority_of = R"({"weapons": "critical", "world": "normal", "menu": "normal", "bed": "ambient"})";
  std::string bus_class =
      R"({"effects": "weapons", "music": "bed", "ambience": "bed", "ui": "menu", "voice": "world"})";
  std::string max_voices = R"({"per_name": {"critical": 4, "normal": 2, "ambient": 1}, "name": {"laser": 8},
                               "bus": {"effects": 32, "music": 2, "ambience": 8, "ui": 4, "voice": 2}})";
  if (key == "limiter") limiter = value;
  if (key == "retrigger_ms") retrigger = value;
  if (key == "priority") priority = value;
  if (key == "priority_of") priority_of = value;
  if (key == "bus_class") bus_class = value;
  if (key == "max_voices") max_voices = value;
  // The "_comment" key holds an array with an object inside; any JSON value there is accepted and
  // kept.
  return R"({"_comment": ["any", {"value": 1}], "limiter": )" + limiter + R"(, "retrigger_ms": )" + retrigger +
         R"(, "priority": )" + priority + R"(, "priority_of": )" + priority_of + R"(, "bus_class": )" + bus_class +
         R"(, "max_voices": )" + max_voices + "}";
}

// "" means the text validated; otherwise the error's text.
std::string mix_outcome(const std::string& text) {
  auto mix = validate_mix(text);
  return mix ? std::string() : mix.error().text();
}

TEST(MixSettings, BuiltInValuesHaveNoClassesAndTheDefaultLimiter) {
  const MixConfig m = default_mix_config();
  EXPECT_EQ(m.limiter.ceiling_dbtp, -1.0f);
  EXPECT_EQ(m.limiter.release_ms, 80.0f);
  EXPECT_EQ(m.retrigger_ms, 30.0f);
  EXPECT_TRUE(m.priority.empty());
  EXPECT_TRUE(m.priority_of.empty());
  EXPECT_TRUE(m.bus_class.empty());
  EXPECT_TRUE(m.max_voices.per_name.empty() && m.max_voices.name.empty() && m.max_voices.bus.empty());
  EXPECT_FALSE(m.comment.has_value());
}

TEST(MixSettings, AValidFileReadsWhole) {
  // An empty key matches none of the swaps, so this is the all-valid text.
  auto m = validate_mix(mix_text_with("", ""));
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(m->limiter.ceiling_dbtp, -1.5f);
  EXPECT_EQ(m->limiter.release_ms, 120.0f);
  EXPECT_EQ(m->retrigger_ms, 40.0f);
  EXPECT_EQ(m->priority, (std::vector<std::string>{"critical", "normal", "ambient"}));
  // bus_class maps a Bus value to its class name, here Bus::ui to "menu".
  EXPECT_EQ(m->bus_class.at(Bus::ui), "menu");
  EXPECT_EQ(m->max_voices.bus.at(Bus::effects), 32u);
  EXPECT_EQ(m->max_voices.name.at("laser"), 8u);
  // The comment is kept when "_comment" is present and absent in the built-in values.
  EXPECT_TRUE(m->comment.has_value());
}

TEST(MixSettings, ChecksRunInOrderWithTheirMessages) {
  struct Case {
    const char* key;
    const char* value;
    const char* message;  // "" when it passes
  };
  // Ranges are inclusive: ceiling 0 and release 1, and retrigger 0 and 1000, pass, while 0.1,
  // 2000.5, 1000.5 and -1 fail. Each case breaks one key, so the message shows which check runs
  // first when several could fire.
  const Case cases[] = {
      {"limiter", R"({"ceiling_dbtp": 0, "release_ms": 1})", ""},
      {"limiter", R"({"ceiling_dbtp": 0.1, "release_ms": 80})", "limiter needs ceiling_dbtp -20..0 and release_ms 1..2000"},
      {"limiter", R"({"ceiling_dbtp": -20, "release_ms": 2000.5})",
       "limiter needs ceiling_dbtp -20..0 and release_ms 1..2000"},
      {"retrigger_ms", "1000", ""},
      {"retrigger_ms", "0", ""},
      {"retrigger_ms", "1000.5", "retrigger_ms must be 0..1000"},
      {"retrigger_ms", "-1", "retrigger_ms must be 0..1000"},
      {"priority", "[]", "priority must list each priority class once"},
      {"priority", R"(["critical", "normal", "ambient", "normal"])", "priority must list each priority class once"},
      {"priority_of", R"({"weapons": "critical", "world": "loud", "menu": "normal", "bed": "ambient"})",
       "priority_of: 'world' maps to 'loud', not in priority"},
      // The missing voice bus is named even though its limits are fine.
      {"bus_class", R"({"effects": "weapons", "music": "bed", "ambience": "bed", "ui": "menu"})",
       "bus_class needs every bus (Voice missing)"},
      {"bus_class", R"({"effects": "weapons", "music": "bed", "ambience": "bed", "ui": "hud", "voice": "world"})",
       "bus_class: 'hud' (Ui) is not in priority_of"},
      {"max_voices", R"({"per_name": {"critical": 4, "normal": 2, "ambient": 1},
                         "bus": {"effects": 0, "music": 2, "ambience": 8, "ui": 4, "voice": 2}})",
       "max_voices.bus needs every bus at 1 or more (Effects)"},
      {"max_voices", R"({"per_name": {"critical": 4, "normal": 2, "ambient": 1},
                         "bus": {"effects": 1, "ambience": 8, "ui": 4, "voice": 2}})",
       "max_voices.bus needs every bus at 1 or more (Music)"},
      {"max_voices", R"({"per_name": {"critical": 4, "ambient": 1, "extra": 0},
                         "bus": {"effects": 1, "music": 2, "ambience": 8, "ui": 4, "voice": 2}})",
       "max_voices.per_name needs every priority class at 1 or more ('normal')"},
      // An unknown class is reported only once every class of the priority list has its limit.
      {"max_voices", R"({"per_name": {"critical": 4, "normal": 2, "ambient": 1, "extra": 3},
                         "bus": {"effects": 1, "music": 2, "ambience": 8, "ui": 4, "voice": 2}})",
       "max_voices.per_name: 'extra' is not in priority"},
      {"max_voices", R"({"per_name": {"critical": 4, "normal": 2, "ambient": 1}, "name": {"laser": 0},
                         "bus": {"effects": 1, "music": 2, "ambience": 8, "ui": 4, "voice": 2}})",
       "max_voices.name: 'laser' must be 1 or more"},
      // A name-keyed object given a key twice keeps the last value.
      {"max_voices", R"({"per_name": {"critical": 4, "normal": 0, "ambient": 1, "normal": 2},
                         "bus": {"effects": 1, "music": 2, "ambience": 8, "ui": 4, "voice": 2, "voice": 1}})",
       ""},
  };
  // The key and value are printed on failure, since several cases share a key.
  for (const Case& c : cases) {
    EXPECT_EQ(mix_outcome(mix_text_with(c.key, c.value)), c.message) << c.key << " " << c.value;
  }
}

TEST(MixSettings, ReaderErrorsCarryTheMixLabel) {
  struct Case {
    std::string text;
    // Only this prefix is compared, because the column after it depends on how long the
    // surrounding text is.
    const char* starts;  // the error's text up to its position
  };
  const Case cases[] = {
      {R"({"comment": 1})", "<mix>: unknown field `comment`, expected one of `_comment`, `limiter`, `retrigger_ms`, "
                            "`priority`, `priority_of`, `bus_class`, `max_voices` at line 1 column 10"},
      {mix_text_with("bus_class", R"({"effects": "a", "sfx": "b"})"),
       "<mix>: unknown variant `sfx`, expected one of `effects`, `music`, `ambience`, `ui`, `voice` at line 1"},
      {mix_text_with("limiter", R"({"ceiling_dbtp": -1})"), "<mix>: missing field `release_ms` at line 1"},
      {mix_text_with("limiter", R"({"ceiling_dbtp": -1, "release_ms": 5, "attack_ms": 1})"),
       "<mix>: unknown field `attack_ms`, expected `ceiling_dbtp` or `release_ms` at line 1"},
      {mix_text_with("max_voices", R"({"per_name": {"critical": 1.5}, "bus": {}})"),
       "<mix>: invalid type: floating point `1.5`, expected u64 at line 1"},
      {mix_text_with("max_voices", R"({"per_name": {"critical": -2}, "bus": {}})"),
       "<mix>: invalid value: integer `-2`, expected u64 at line 1"},
  };
  for (const Case& c : cases) {
    const std::string error = mix_outcome(c.text);
    EXPECT_TRUE(error.starts_with(c.starts)) << error;
  }
  // The array form of every record, in table order.
  EXPECT_EQ(mix_outcome(R"([null, [-1, 80], 30, ["a"], {"c": "a"},
                           {"effects": "c", "music": "c", "ambience": "c", "ui": "c", "voice": "c"},
                           [{"a": 1}, {}, {"effects": 1, "music": 1, "ambience": 1, "ui": 1, "voice": 1}]])"),
            "");
}

TEST(MixTargets, UnderscoreKeysAreCommentsAndEntriesTakeTwoForms) {
  // "_comment" and "_" are skipped even though their values are not entries. The first "laser"
  // uses the object form with an extra "note" field, and the later ["loud"] replaces it.
  auto targets = parse_mix_targets(R"({"_comment": 5, "_": {"class": 1}, "laser": {"class": "weapons", "note": 1},
                                      "alarm": ["alerts"], "laser": ["loud"]})");
  ASSERT_TRUE(targets.has_value()) << targets.error();
  EXPECT_EQ(*targets, (MixTargets{{"alarm", "alerts"}, {"laser", "loud"}}));

  struct Case {
    const char* text;
    const char* error;
  };
  // An empty key is an ordinary key, not a comment, so the error falls on "x"'s empty array at
  // column 28. A two-element array, a repeated "class", a missing "class" and a top-level array
  // each fail with the parser's own message and position.
  const Case cases[] = {
      {R"({"comment": 5})", "invalid type: integer `5`, expected struct Entry at line 1 column 13"},
      {R"({"": {"class": "a"}, "x": []})",
       "invalid length 0, expected struct Entry with 1 elements at line 1 column 28"},
      {R"({"x": ["a", "b"]})", "trailing characters at line 1 column 13"},
      {R"({"x": {"class": "a", "class": "b"}})", "duplicate field `class` at line 1 column 28"},
      {R"({"x": {"kind": "a"}})", "missing field `class` at line 1 column 19"},
      {R"(["x"])", "invalid type: sequence, expected a map at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto bad = parse_mix_targets(c.text);
    ASSERT_FALSE(bad.has_value()) << c.text;
    EXPECT_EQ(bad.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace mix_config_test
}  // namespace hv::audio

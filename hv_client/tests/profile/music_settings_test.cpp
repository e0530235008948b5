/*
 * Checks the music settings reader and writer. The parse helper turns JSON text into a value and
 * passes it to parse_music_settings, and each test compares either the returned MusicSettings or
 * its error text. The tests cover defaults for missing members, the exact message for each broken
 * rule, and values the reader drops without failing. They also round-trip values through
 * music_settings_to_json, including values whose fields are out of range and must be clamped or
 * left out by the writer.
 */
#include <gtest/gtest.h>

#include <string>

#include "hv_client/profile/music_settings.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace profile_music_settings_test {
namespace {

// When the JSON itself does not parse, the EXPECT_TRUE prints the input text, so the failure
// points at the test text rather than at a settings rule.
std::expected<MusicSettings, std::string> parse(const std::string& text) {
  const auto value = json::parse_value(text);
  EXPECT_TRUE(value) << text;
  return parse_music_settings(*value);
}

TEST(MusicSettings, MissingMembersKeepTheirDefaults) {
  // An empty object, an empty lists object and an empty idle list all compare equal to a
  // default-built value, so any absent list or member keeps its default.
  for (const char* text : {"{}", R"({"lists": {"idle": {}}})", R"({"lists": {}})"}) {
    const auto m = parse(text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(*m, MusicSettings{}) << text;
  }
  // The three lists start with gaps of 15, 90 and 0 seconds, in index order.
  const MusicSettings d;
  EXPECT_EQ(d.lists[0].gap_s, 15u);
  EXPECT_EQ(d.lists[1].gap_s, 90u);
  EXPECT_EQ(d.lists[2].gap_s, 0u);
  EXPECT_TRUE(d.resume);
}

TEST(MusicSettings, BrokenRulesGiveTheirTexts) {
  const std::string name64(64, 'n');
  const std::string name65(65, 'n');
  // Each pair is an input and the whole error it must give. Whole-second fields refuse 2.0 and
  // 15.5 alike. When two members are broken, as crossfade_s and lists are in the fifth case, the
  // error names crossfade_s.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "settings: `music` must be an object"},
      {R"({"volume": 1})", "settings: `music` has an unknown field `volume`"},
      {R"({"crossfade_s": 31})", "settings: `music` `crossfade_s` must be whole seconds up to 30"},
      {R"({"crossfade_s": 2.0})", "settings: `music` `crossfade_s` must be whole seconds up to 30"},
      {R"({"crossfade_s": 31, "lists": 5})", "settings: `music` `crossfade_s` must be whole seconds up to 30"},
      {R"({"lists": 5})", "settings: `music` `lists` must be an object"},
      {R"({"lists": {"lobby": {}}})", "settings: `music` has an unknown list `lobby`"},
      {R"({"lists": {"menu": []}})", "settings: `music` list `menu` must be an object"},
      {R"({"lists": {"flight": {"gap_s": 601}}})", "settings: `music` list `flight` `gap_s` must be whole seconds up to 600"},
      {R"({"lists": {"flight": {"gap_s": 15.5}}})", "settings: `music` list `flight` `gap_s` must be whole seconds up to 600"},
      {R"({"lists": {"flight": {"gap_s": -1}}})", "settings: `music` list `flight` `gap_s` must be whole seconds up to 600"},
      {R"({"lists": {"idle": {"mode": "loop"}}})",
       R"(settings: `music` list `idle` `mode` must be "in_order", "shuffle" or "repeat_one")"},
      {R"({"lists": {"idle": {"first": 3}}})", "settings: `music` list `idle` `first` must be a name or null"},
      {R"({"lists": {"idle": {"on": [")" + name65 + R"("]}}})", "settings: `music` list `idle` `on` must be a list of names"},
      {R"({"lists": {"idle": {"order": "a"}}})", "settings: `music` list `idle` `order` must be a list of names"},
      {R"({"lists": {"idle": {"loud": true}}})", "settings: `music` list `idle` has an unknown field `loud`"},
      {R"({"resume": 1})", "settings: `music` `resume` must be true or false"},
      {R"({"trim_db": []})", "settings: `music` `trim_db` must be an object"},
      {R"({"trim_db": {"a": 13}})", "settings: `music` `trim_db` values must be whole dB from -24 to 12"},
      {R"({"trim_db": {"a": -25}})", "settings: `music` `trim_db` values must be whole dB from -24 to 12"},
      {R"({"trim_db": {"a": 1.5}})", "settings: `music` `trim_db` values must be whole dB from -24 to 12"},
      {R"({"resume_track": "menu_theme", "resume_s": 36001})", "settings: `music` `resume_s` must be whole seconds"},
  };
  // ASSERT_FALSE stops at the first input that parses, because calling m.error() on a success
  // would not be valid.
  for (const auto& [text, message] : cases) {
    const auto m = parse(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error(), message) << text;
  }
  // The limits themselves pass: a 64-character name, a 600-second gap and a 30-second crossfade,
  // each one step inside the 65, 601 and 31 refused above.
  EXPECT_TRUE(parse(R"({"lists": {"idle": {"on": [")" + name64 + R"("], "gap_s": 600}}, "crossfade_s": 30})"));
}

TEST(MusicSettings, TrimsOfZeroAndOverlongResumeTracksAreNotKept) {
  // A trim of 0 is dropped, while 12 and -24, the ends of the allowed range, are kept. A
  // 65-character resume_track becomes nullopt instead of failing the parse.
  const auto m = parse(R"({"trim_db": {"battle_theme": 0, "a": 12, "b": -24}, "resume_track": ")" +
                       std::string(65, 'r') + R"(", "resume_s": 5})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->trim_db, (std::map<std::string, std::int32_t>{{"a", 12}, {"b", -24}}));
  EXPECT_EQ(m->resume_track, std::nullopt);

  // resume_s on its own is never checked, even when it is text. resume_track is kept only with
  // resume_s beside it. 36000 seconds is accepted, while 36001 fails in the test above.
  const auto alone = parse(R"({"resume_s": "never looked at"})");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->resume_track, std::nullopt);
  const auto no_seconds = parse(R"({"resume_track": "menu_theme"})");
  ASSERT_TRUE(no_seconds);
  EXPECT_EQ(no_seconds->resume_track, std::nullopt);
  const auto both = parse(R"({"resume_track": "menu_theme", "resume_s": 36000})");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->resume_track, "menu_theme");
  EXPECT_EQ(both->resume_s, 36000u);
}

TEST(MusicSettings, WrittenValuesReadBack) {
  MusicSettings m;
  // A positional initialiser, so the values follow the member order of the list type.
  m.lists[0] = {{"left_turn_theme", "menu_theme"}, {"menu_theme"}, {"extra"}, "left_turn_theme", 600,
                PlaylistMode::RepeatOne};
  m.lists[1].mode = PlaylistMode::Shuffle;
  m.trim_db = {{"x", 3}, {"y", -7}};
  m.crossfade_s = 30;
  m.resume = false;
  m.resume_track = "menu_theme";
  m.resume_s = 12;
  // Both the default value and a changed value go through the writer and back. Equality shows the
  // writer emits every field the reader needs.
  for (const MusicSettings& value : {MusicSettings{}, m}) {
    const auto back = parse_music_settings(music_settings_to_json(value));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, value);
  }
}

TEST(MusicSettings, TheWriterNeverWritesWhatTheReaderRefuses) {
  MusicSettings m;
  // Every field set here is outside what the reader accepts. The writer drops the 65-character
  // names from on and first and clamps gap_s 1000 to 600 and crossfade_s 99 to 30. It clamps the
  // trims 40 and -100 to 12 and -24 and leaves out the 0 trim.
  m.lists[2].on = {std::string(65, 'o'), "kept"};
  m.lists[2].first = std::string(65, 'f');
  m.lists[2].gap_s = 1000;
  m.crossfade_s = 99;
  m.trim_db = {{"loud", 40}, {"quiet", -100}, {"flat", 0}};
  m.resume_track = std::string(70, 't');
  const auto back = parse_music_settings(music_settings_to_json(m));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->lists[2].on, std::vector<std::string>{"kept"});
  EXPECT_EQ(back->lists[2].first, std::nullopt);
  EXPECT_EQ(back->lists[2].gap_s, 600u);
  EXPECT_EQ(back->crossfade_s, 30u);
  EXPECT_EQ(back->trim_db, (std::map<std::string, std::int32_t>{{"loud", 12}, {"quiet", -24}}));
}

}  // namespace
}  // namespace profile_music_settings_test
}  // namespace hv::client

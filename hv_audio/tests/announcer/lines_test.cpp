/*
 * Covers the announcer's lines file. parse_announcer_lines checks ids, priorities and fields, and
 * builds a per-event index in file order, which keep_voiced_lines rebuilds after dropping unvoiced
 * lines. load_announcer_lines prefixes errors with the path and flags a missing file.
 * start_announcer decides what reaches the audio log. Line sets are written inline as JSON, files
 * go into an AudioTempDir, and log text is read through AudioLogCapture.
 */
#include <gtest/gtest.h>

#include <string>

#include "hv_audio/announcer/announcer.hpp"
#include "hv_audio/audio_engine.hpp"
#include "hv_audio/tests/audio_log_capture.hpp"
#include "hv_audio/tests/audio_temp_dir.hpp"
#include "hv_audio/tests/sound_files.hpp"

namespace hv::audio {
namespace announcer_lines_test {
namespace {

// Wraps the given objects in a lines array and returns "" when parsing succeeds, otherwise the
// error message.
std::string lines_outcome(const std::string& lines) {
  auto parsed = parse_announcer_lines(R"({"lines": [)" + lines + "]}");
  return parsed ? std::string() : parsed.error();
}

TEST(AnnouncerLines, ChecksIdsPrioritiesAndKeys) {
  struct Case {
    const char* lines;
    const char* message;  // "" when the file loads; else the start of its message
  };
  // Priorities 256 and -1 fail while the number itself is read, with a message other than the 1..5
  // range check that 0 and 6 reach.
  const Case cases[] = {
      {R"({"id": "a", "event": "e", "priority": 1, "text": "t"}, {"id": "b", "event": "e", "priority": 5, "text": "t"})",
       ""},
      {R"({"id": "x", "event": "e", "priority": 3, "text": "t", "mood": "grim"})", ""},
      {R"({"id": "x", "event": "e", "priority": 3, "text": "t"}, {"id": "x", "event": "f", "priority": 3, "text": "u"})",
       "duplicate line id 'x'"},
      {R"({"id": "x", "event": "e", "priority": 0, "text": "t"})", "'x': priority must be 1..5"},
      {R"({"id": "x", "event": "e", "priority": 6, "text": "t"})", "'x': priority must be 1..5"},
      // The id is checked before the priority, line by line.
      {R"({"id": "x", "event": "e", "priority": 9, "text": "t"}, {"id": "x", "event": "e", "priority": 1, "text": "t"})",
       "'x': priority must be 1..5"},
      {R"({"id": "x", "event": "e", "priority": 3})", "missing field `text`"},
      {R"({"id": "x", "priority": 3, "text": "t"})", "missing field `event`"},
      {R"({"id": "x", "event": "e", "priority": 256, "text": "t"})", "invalid value"},
      {R"({"id": "x", "event": "e", "priority": -1, "text": "t"})", "invalid value"},
  };
  for (const Case& c : cases) {
    const std::string message = lines_outcome(c.lines);
    // starts_with alone would accept any message for an expected "", so the second half also
    // requires success cases to give an empty message and failure cases a non-empty one.
    EXPECT_TRUE(message.starts_with(c.message) && (message.empty() == (*c.message == 0))) << c.lines << "\n" << message;
  }
}

TEST(AnnouncerLines, IndexKeepsFileOrderAndVoicedLinesRebuildIt) {
  auto parsed = parse_announcer_lines(R"({"lines": [
    {"id": "a1", "event": "a", "priority": 2, "text": "A one"},
    {"id": "b1", "event": "b", "priority": 4, "text": "B one"},
    {"id": "a2", "event": "a", "priority": 5, "text": "A two"},
    {"id": "a3", "event": "a", "priority": 1, "text": "A three"}]})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->index.at("a"), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(parsed->index.at("b"), (std::vector<std::size_t>{1}));

  // Each line becomes a clip named by its id, with file id + ".ogg", on the voice bus, not looped,
  // ducking or varied.
  const auto clips = announcer_clip_entries(parsed->lines);
  ASSERT_EQ(clips.size(), 4u);
  EXPECT_EQ(clips[2].name, "a2");
  EXPECT_EQ(clips[2].file, "a2.ogg");
  EXPECT_EQ(clips[2].bus, Bus::voice);
  EXPECT_FALSE(clips[2].looped || clips[2].duck || clips[2].variants);

  // The callback returns a clip length or nullopt for an unvoiced line. Dropping a1 and b1 leaves
  // a2 and a3 at positions 0 and 1, and event b leaves the index entirely. The returned length is
  // stored as length_s.
  keep_voiced_lines(*parsed, [](std::string_view id) -> std::optional<double> {
    if (id == "a1" || id == "b1") return std::nullopt;
    return id == "a2" ? 2.5 : 1.0;
  });
  ASSERT_EQ(parsed->lines.size(), 2u);
  EXPECT_EQ(parsed->lines[0].id, "a2");
  EXPECT_FLOAT_EQ(parsed->lines[0].length_s, 2.5f);
  EXPECT_EQ(parsed->index.size(), 1u);
  EXPECT_EQ(parsed->index.at("a"), (std::vector<std::size_t>{0, 1}));
}

TEST(AnnouncerLines, LoadNamesThePathAndTellsAMissingFileApart) {
  testing::AudioTempDir dir;
  auto missing = load_announcer_lines(dir.path() / "lines.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().file_missing);

  const auto path = dir.write("lines.json", R"({"lines": [{"id": "x", "event": "e", "priority": 1, "text": "t"},
    {"id": "x", "event": "e", "priority": 1, "text": "t"}]})");
  auto duplicate = load_announcer_lines(path);
  ASSERT_FALSE(duplicate);
  EXPECT_FALSE(duplicate.error().file_missing);
  // Errors from a file that exists carry the path, then ": ", then the parse message.
  EXPECT_EQ(duplicate.error().message, path.string() + ": duplicate line id 'x'");

  auto broken = load_announcer_lines(dir.write("broken.json", "{\"lines\": ["));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with((dir.path() / "broken.json").string() + ": "));

  std::filesystem::create_directories(dir.path() / "folder.json");
  // A directory in place of the file is an error but is not reported as a missing file.
  auto folder = load_announcer_lines(dir.path() / "folder.json");
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().file_missing);
}

TEST(AnnouncerStart, LogsOnlyRealFailuresAndDropsUnvoicedLines) {
  testing::AudioLogCapture log;
  testing::AudioTempDir dir;
  AudioEngine engine = audio_engine_new(AudioOutputKind::manual);

  // With no lines.json the announcer does not start, and nothing is logged.
  EXPECT_FALSE(start_announcer(engine, dir.path(), 1));
  EXPECT_EQ(testing::captured_audio_log(), "");

  dir.write("lines.json", R"({"lines": [{"id": "x", "event": "e", "priority": 7, "text": "t"}]})");
  EXPECT_FALSE(start_announcer(engine, dir.path(), 1));
  EXPECT_EQ(testing::captured_audio_log(),
            "audio: announcer: " + (dir.path() / "lines.json").string() + ": 'x': priority must be 1..5\n");

  testing::captured_audio_log().clear();
  dir.write("lines.json", R"({"lines": [
    {"id": "go", "event": "match_start", "priority": 5, "text": "Go"},
    {"id": "gone", "event": "match_start", "priority": 5, "text": "Gone"},
    {"id": "win", "event": "match_end_win", "priority": 5, "text": "Won"}]})");
  dir.write("go.ogg", testing::ogg_vorbis_file(testing::tone(22050, 1), 1, 44100));
  auto announcer = start_announcer(engine, dir.path(), 1);
  ASSERT_TRUE(announcer);
  // Only go.ogg exists, so two lines are dropped with one summary line. The clip's 22050 frames at
  // 44100 Hz give the 0.5 s. Only match_start keeps a voiced line, leaving one event.
  EXPECT_EQ(testing::captured_audio_log(), "audio: announcer: 2 of 3 clips missing, those lines stay silent\n");
  ASSERT_EQ(announcer->lines.size(), 1u);
  EXPECT_NEAR(announcer->lines[0].length_s, 0.5f, 0.01f);
  EXPECT_EQ(announcer->events.size(), 1u);

  testing::captured_audio_log().clear();
}

}  // namespace
}  // namespace announcer_lines_test
}  // namespace hv::audio

// The announcer's lines file, audio/announcer/lines.json: every line the announcer can say, the
// event it answers, its priority and its subtitle, each with its own recorded clip "<id>.ogg" in
// the same folder. Reading it checks ids and priorities; loading the clips drops unvoiced lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/sound_bank.hpp"
#include "hv_json/tag.hpp"

namespace hv::audio {

struct AudioEngine;

struct AnnouncerLine {
  std::string id;     // unique; the clip is "<id>.ogg"
  std::string event;  // the event name the line answers
  std::string text;   // the subtitle
  float length_s = 0.0f;  // the clip's length, set once the clips are loaded
  std::uint8_t priority = 0;  // 1..5, 5 the highest
};

const json::RecordSpec& json_record(json::Tag<AnnouncerLine>);

// Event name to the indices of its lines, in file order. The first of them gives the event's
// priority.
using AnnouncerIndex = std::map<std::string, std::vector<std::size_t>, std::less<>>;

struct AnnouncerLines {
  std::vector<AnnouncerLine> lines;
  AnnouncerIndex index;
};

// Why the lines did not load. A missing file is not a fault: the game simply has no announcer.
struct AnnouncerLoadError {
  bool file_missing = false;
  std::string message;  // "{path}: {why}"
};

AnnouncerIndex index_announcer_lines(std::span<const AnnouncerLine> lines);

// The file's bytes to checked lines and their index; the message carries no path.
std::expected<AnnouncerLines, std::string> parse_announcer_lines(std::string_view text);

std::expected<AnnouncerLines, AnnouncerLoadError> load_announcer_lines(const std::filesystem::path& path);

// One voice-bus sound a line, named by the line id, playing "<id>.ogg".
std::vector<SoundDef> announcer_clip_entries(std::span<const AnnouncerLine> lines);

// Keeps the lines whose clip has a length (`clip_length` answers none for a clip that did not
// load), gives each its length and rebuilds the index.
void keep_voiced_lines(AnnouncerLines& lines,
                       const std::function<std::optional<double>(std::string_view id)>& clip_length);
void keep_voiced_lines(AnnouncerLines& lines, const AudioEngine& engine);

}  // namespace hv::audio

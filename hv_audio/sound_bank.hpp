// The sound bank document, audio/sounds.json: every named sound the game can play, with its files,
// bus, volume, pitch range, looping, ducking and at most one special way of playing. Reading it
// checks every definition, so that a bad bank is refused whole with one precise message.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/bus.hpp"
#include "hv_audio/load_error.hpp"
#include "hv_json/tag.hpp"

namespace hv::audio {

// How far and for how long the effects bus is lowered while a cue of the sound plays.
struct DuckDef {
  float db = -9.0f;      // -60..0
  float hold_s = 0.3f;   // 0..10
  float attack_s = 0.15f;  // 0.01..2
  float release_s = 0.8f;  // 0.05..5
  std::optional<float> range_m;  // 1..100000: only plays this close to the listener duck
};

// Files played one after another with a silence between them.
struct SequenceDef {
  std::vector<std::string> files;  // required
  std::uint32_t gap_ms = 250;      // 0..10000
};

// The one file played several times in a row.
struct RepeatDef {
  std::uint32_t count = 0;   // required, 1..16
  std::uint32_t gap_ms = 0;  // 0..10000
};

// Each start ends the previous start of the same sound from the same emitter, with this fade.
struct PerShotDef {
  std::uint32_t fade_ms = 30;  // 0..1000
};

struct SoundDef {
  std::string name;  // required, unique in the bank
  std::string file;  // relative to the folder of sounds.json
  Bus bus = Bus::effects;  // required
  float volume = 1.0f;     // 0..2
  std::array<float, 2> pitch{1.0f, 1.0f};  // [low, high] playback-rate range
  bool looped = false;
  std::optional<DuckDef> duck;
  std::optional<std::vector<std::string>> variants;
  std::optional<SequenceDef> sequence;
  std::optional<std::vector<std::string>> layer;
  std::optional<RepeatDef> repeat;
  std::optional<PerShotDef> per_shot;
};

const json::RecordSpec& json_record(json::Tag<DuckDef>);
const json::RecordSpec& json_record(json::Tag<SequenceDef>);
const json::RecordSpec& json_record(json::Tag<RepeatDef>);
const json::RecordSpec& json_record(json::Tag<PerShotDef>);
const json::RecordSpec& json_record(json::Tag<SoundDef>);

// How a sound plays, from which one of its special ways is given (none: single).
enum class SoundKind : std::uint8_t { single, variants, sequence, layer, repeat, per_shot };
SoundKind sound_kind(const SoundDef& sound);

// The file names a sound loads: its variants, else its sequence's files, else its layer, else its
// one file. Names as written, relative to the bank's folder.
std::vector<std::string> sound_file_names(const SoundDef& sound);

// The label that stands for the bank in reader errors, where a path would stand.
inline constexpr std::string_view kSoundsLabel = "<sounds>";

// The text of sounds.json to its definitions in document order, each checked rule by rule; the
// first definition that breaks a rule refuses the whole bank with that rule's message. Reads
// nothing else.
std::expected<std::vector<SoundDef>, AudioLoadError> parse_sound_bank(std::string_view text);

}  // namespace hv::audio

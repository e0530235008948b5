/*
 * Describes the sound bank's JSON records for the reader and checks each parsed sound against the
 * bank's rules, giving back the first broken rule as the error. parse_sound_bank reads the whole
 * array, then walks the sounds in order with one shared set of names so that duplicates are
 * caught. sound_kind and sound_file_names read a definition's optional fields in a fixed order,
 * and the first one set decides the answer.
 */
#include "hv_audio/sound_bank.hpp"

#include <fmt/format.h>

#include <set>

#include "hv_json/record.hpp"
#include "hv_json/utf8.hpp"

namespace hv::audio {

const json::RecordSpec& json_record(json::Tag<DuckDef>) {
  using namespace json;
  // A function-local static: it is built on the first call and returned by reference to every
  // later caller, like the other specs here.
  static const RecordSpec spec("DuckDef", {
      field<&DuckDef::db>("db"),
      field<&DuckDef::hold_s>("hold_s"),
      field<&DuckDef::attack_s>("attack_s"),
      field<&DuckDef::release_s>("release_s"),
      field<&DuckDef::range_m>("range_m"),
  });
  return spec;
}

const json::RecordSpec& json_record(json::Tag<SequenceDef>) {
  using namespace json;
  static const RecordSpec spec("SequenceDef", {
      field<&SequenceDef::files>("files").required(),
      field<&SequenceDef::gap_ms>("gap_ms"),
  });
  return spec;
}

const json::RecordSpec& json_record(json::Tag<RepeatDef>) {
  using namespace json;
  static const RecordSpec spec("RepeatDef", {
      field<&RepeatDef::count>("count").required(),
      field<&RepeatDef::gap_ms>("gap_ms"),
  });
  return spec;
}

const json::RecordSpec& json_record(json::Tag<PerShotDef>) {
  using namespace json;
  static const RecordSpec spec("PerShotDef", {
      field<&PerShotDef::fade_ms>("fade_ms"),
  });
  return spec;
}

// Keys a sound does not know are skipped, so that a bank written for a later game still loads;
// inside the small records above an unknown key is far more likely a typo and is refused.
const json::RecordSpec& json_record(json::Tag<SoundDef>) {
  using namespace json;
  static const RecordSpec spec("SoundDef",
                               {
                                   field<&SoundDef::name>("name").required(),
                                   field<&SoundDef::file>("file"),
                                   field<&SoundDef::bus>("bus").required(),
                                   field<&SoundDef::volume>("volume"),
                                   field<&SoundDef::pitch>("pitch"),
                                   field<&SoundDef::looped>("looped"),
                                   field<&SoundDef::duck>("duck"),
                                   field<&SoundDef::variants>("variants"),
                                   field<&SoundDef::sequence>("sequence"),
                                   field<&SoundDef::layer>("layer"),
                                   field<&SoundDef::repeat>("repeat"),
                                   field<&SoundDef::per_shot>("per_shot"),
                               },
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

SoundKind sound_kind(const SoundDef& sound) {
  // The first field that is set wins. sound_rule_failure refuses a definition with more than one,
  // so this order only matters for a definition that was not checked.
  if (sound.variants) return SoundKind::variants;
  if (sound.sequence) return SoundKind::sequence;
  if (sound.layer) return SoundKind::layer;
  if (sound.repeat) return SoundKind::repeat;
  if (sound.per_shot) return SoundKind::per_shot;
  return SoundKind::single;
}

std::vector<std::string> sound_file_names(const SoundDef& sound) {
  if (sound.variants) return *sound.variants;
  if (sound.sequence) return sound.sequence->files;
  if (sound.layer) return *sound.layer;
  // Repeat, per-shot and single sounds all use the one file field, so a repeat with a count of 3
  // still yields a single name.
  return {sound.file};
}

namespace {

// These bounds match the ranges written out as numbers in the error messages below. A change here
// must be made there too.
constexpr std::uint32_t kMaxGapMs = 10000;
constexpr std::uint32_t kMaxRepeatCount = 16;
constexpr std::uint32_t kMaxPerShotFadeMs = 1000;

// Unicode White_Space: what trimming removes from a file name.
bool is_bank_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Nothing left once white space is trimmed from both ends. A byte that starts no valid UTF-8
// sequence counts as something left.
bool is_bank_blank(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // A length of 0 stops the scan and reports the text as not blank.
    const size_t len = utf8_sequence_length(p, end);
    if (len == 0) return false;
    // The lead byte keeps its low 7 - len bits and each continuation byte adds 6. For example, C2
    // A0 gives (0xC2 & 0x1F) = 2, then (2 << 6) | 0x20 = 0xA0, a white space.
    char32_t c = len == 1 ? p[0] : p[0] & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (p[k] & 0x3F);
    if (!is_bank_white_space(c)) return false;
    p += len;
  }
  // An empty string is blank.
  return true;
}

std::optional<std::string> file_rule_failure(const SoundDef& s) {
  const std::vector<std::string>* list = nullptr;
  std::string_view label;
  // Only variants, sequence and layer carry a file list. Repeat, per-shot and single sounds fall
  // through to the file field, which must hold more than white space.
  if (s.variants) {
    list = &*s.variants;
    label = "variants";
  } else if (s.sequence) {
    list = &s.sequence->files;
    label = "sequence.files";
  } else if (s.layer) {
    list = &*s.layer;
    label = "layer";
  }
  if (list == nullptr) {
    if (is_bank_blank(s.file)) return fmt::format("'{}': file is missing", s.name);
    return std::nullopt;
  }
  // Checked before the names, so an empty or one-name list reports its count rather than a blank
  // name.
  if (list->size() < 2) return fmt::format("'{}': {} needs at least {} files", s.name, label, 2);
  for (const std::string& f : *list) {
    if (is_bank_blank(f)) return fmt::format("'{}': {} has an empty file name", s.name, label);
  }
  // Even a file of spaces: a sound with two places for its files is a mistake in the bank.
  if (!s.file.empty()) return fmt::format("'{}': give the files in {}, not in file as well", s.name, label);
  // The sequence gap comes after the file rules, so a sequence with both faults reports the file
  // fault.
  if (s.sequence && s.sequence->gap_ms > kMaxGapMs) return fmt::format("'{}': sequence.gap_ms must be 0..10000", s.name);
  return std::nullopt;
}

std::optional<std::string> duck_rule_failure(const SoundDef& s) {
  if (!s.duck) return std::nullopt;
  const DuckDef& d = *s.duck;
  // Each test is written so that it must hold, so a NaN in any field fails its comparison and the
  // duck is refused. range_m may be absent.
  const bool ok = d.db >= -60.0f && d.db <= 0.0f && d.hold_s >= 0.0f && d.hold_s <= 10.0f && d.attack_s >= 0.01f &&
                  d.attack_s <= 2.0f && d.release_s >= 0.05f && d.release_s <= 5.0f &&
                  (!d.range_m || (*d.range_m >= 1.0f && *d.range_m <= 100000.0f));
  if (ok) return std::nullopt;
  return fmt::format(
      "'{}': duck needs db -60..0, hold_s 0..10, attack_s 0.01..2, release_s 0.05..5, range_m 1..100000", s.name);
}

// The rules of one definition in their order; the first broken one is the answer.
std::optional<std::string> sound_rule_failure(const SoundDef& s, std::set<std::string_view>& seen) {
  // The set holds views of names in the parsed vector, which stays unchanged while the loop runs.
  // The first definition of a name passes and any later one is the error.
  if (!seen.insert(s.name).second) return fmt::format("duplicate sound name '{}'", s.name);
  // The negated range test also refuses a NaN volume.
  if (!(s.volume >= 0.0f && s.volume <= 2.0f)) return fmt::format("'{}': volume must be 0..2", s.name);
  const auto [low, high] = s.pitch;
  // NaN fails here as well. For example, {0.9, 1.1} passes, while {1.2, 1.0} or a low of 0 fails.
  if (!(low > 0.0f && low <= high && high <= 4.0f)) return fmt::format("'{}': bad pitch range", s.name);

  std::vector<std::string_view> given;
  if (s.variants) given.push_back("variants");
  if (s.sequence) given.push_back("sequence");
  if (s.layer) given.push_back("layer");
  if (s.repeat) given.push_back("repeat");
  if (s.per_shot) given.push_back("per_shot");
  if (given.size() > 1) {
    return fmt::format("'{}': only one of variants, sequence, layer, repeat, per_shot may be set (got {})", s.name,
                       fmt::join(given, ", "));
  }

  // File rules come before the kind-specific limits, so their messages win when both are broken.
  if (auto failure = file_rule_failure(s)) return failure;
  if (s.repeat) {
    if (s.repeat->count < 1 || s.repeat->count > kMaxRepeatCount) {
      return fmt::format("'{}': repeat.count must be 1..16", s.name);
    }
    if (s.repeat->gap_ms > kMaxGapMs) return fmt::format("'{}': repeat.gap_ms must be 0..10000", s.name);
  }
  if (s.per_shot) {
    if (s.per_shot->fade_ms > kMaxPerShotFadeMs) return fmt::format("'{}': per_shot.fade_ms must be 0..1000", s.name);
    if (s.looped) return fmt::format("'{}': per_shot cannot be looped", s.name);
  }
  // Looping is refused for the kinds that schedule starts over time. Per-shot looping was already
  // refused just above.
  if (s.looped && (s.sequence || s.repeat)) {
    return fmt::format("'{}': looped works with single, variants or layer only", s.name);
  }
  // The duck is checked last and passes when there is none.
  return duck_rule_failure(s);
}

}  // namespace

// A JSON failure carries the bank's label and the reader's message. A rule failure leaves the
// label empty and stops at the first failing sound, so later sounds are not checked.
std::expected<std::vector<SoundDef>, AudioLoadError> parse_sound_bank(std::string_view text) {
  auto sounds = json::read_document<std::vector<SoundDef>>(text);
  if (!sounds) {
    return std::unexpected(
        AudioLoadError{AudioLoadError::Kind::Json, std::string(kSoundsLabel), std::move(sounds.error())});
  }
  std::set<std::string_view> seen;
  for (const SoundDef& s : *sounds) {
    if (auto failure = sound_rule_failure(s, seen)) {
      return std::unexpected(AudioLoadError{AudioLoadError::Kind::Rule, {}, std::move(*failure)});
    }
  }
  return std::move(*sounds);
}

}  // namespace hv::audio

/*
 * Reads, checks and indexes the announcer's lines file and pairs its lines with their audio clips.
 * load_announcer_lines treats a missing file apart from other failures, then parse_announcer_lines
 * decodes the JSON through the record specs, rejects duplicate ids and priorities outside 1..5,
 * and builds the event index. announcer_clip_entries makes one voice sound per line. Once the
 * engine has loaded them, keep_voiced_lines drops the lines without a clip and rebuilds the index,
 * because the positions shift.
 */
#include "hv_audio/announcer/announcer_lines.hpp"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "hv_audio/audio_engine.hpp"
#include "hv_json/record.hpp"
#include "hv_json/text_file.hpp"

namespace hv::audio {

namespace {

struct AnnouncerLinesFile {
  std::vector<AnnouncerLine> lines;
};

// 4 MiB (4,194,304 bytes), the size cap handed to read_text_file.
constexpr std::uintmax_t kAnnouncerLinesMaxBytes = 4u << 20;

}  // namespace

const json::RecordSpec& json_record(json::Tag<AnnouncerLine>) {
  using namespace json;
  // All four keys are required and unknown keys are skipped; length_s is not read from the file.
  static const RecordSpec spec("Line",
                               {
                                   field<&AnnouncerLine::id>("id").required(),
                                   field<&AnnouncerLine::event>("event").required(),
                                   field<&AnnouncerLine::priority>("priority").required(),
                                   field<&AnnouncerLine::text>("text").required(),
                               },
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

namespace {
const json::RecordSpec& json_record(json::Tag<AnnouncerLinesFile>) {
  using namespace json;
  static const RecordSpec spec("LinesFile", {field<&AnnouncerLinesFile::lines>("lines").required()},
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}
}  // namespace

// Example: lines with events a, b, a give {a: [0, 2], b: [1]}. Indices are ascending, so each
// list's first entry is the earliest line.
AnnouncerIndex index_announcer_lines(std::span<const AnnouncerLine> lines) {
  AnnouncerIndex index;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    auto it = index.find(lines[k].event);
    if (it == index.end()) it = index.emplace(lines[k].event, std::vector<std::size_t>{}).first;
    it->second.push_back(k);
  }
  return index;
}

std::expected<AnnouncerLines, std::string> parse_announcer_lines(std::string_view text) {
  auto file = json::read_document<AnnouncerLinesFile>(text);
  if (!file) return std::unexpected(std::move(file.error()));
  // The views point into file->lines, which stays in place until after the loop. Checking stops at
  // the first fault, with a message that carries no path.
  std::set<std::string_view> seen;
  for (const AnnouncerLine& line : file->lines) {
    if (!seen.insert(line.id).second) return std::unexpected(fmt::format("duplicate line id '{}'", line.id));
    if (line.priority < 1 || line.priority > 5) {
      return std::unexpected(fmt::format("'{}': priority must be 1..5", line.id));
    }
  }
  AnnouncerLines out;
  out.lines = std::move(file->lines);
  out.index = index_announcer_lines(out.lines);
  return out;
}

std::expected<AnnouncerLines, AnnouncerLoadError> load_announcer_lines(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // The error_code overload does not throw. Only not_found counts as a missing file; other status
  // failures fall through to the read, which reports them.
  if (status.type() == std::filesystem::file_type::not_found) {
    return std::unexpected(AnnouncerLoadError{true, fmt::format("{}: No such file or directory", path.string())});
  }
  auto text = hv::read_text_file(path, kAnnouncerLinesMaxBytes);
  if (!text) return std::unexpected(AnnouncerLoadError{false, fmt::format("{}: {}", path.string(), text.error())});
  auto lines = parse_announcer_lines(*text);
  if (!lines) return std::unexpected(AnnouncerLoadError{false, fmt::format("{}: {}", path.string(), lines.error())});
  return std::move(*lines);
}

std::vector<SoundDef> announcer_clip_entries(std::span<const AnnouncerLine> lines) {
  std::vector<SoundDef> out;
  out.reserve(lines.size());
  for (const AnnouncerLine& line : lines) {
    SoundDef def;
    def.name = line.id;
    // The file name is relative; the folder is supplied when the sounds are added.
    def.file = line.id + ".ogg";
    def.bus = Bus::voice;
    out.push_back(std::move(def));
  }
  return out;
}

void keep_voiced_lines(AnnouncerLines& lines,
                       const std::function<std::optional<double>(std::string_view id)>& clip_length) {
  std::vector<AnnouncerLine> kept;
  kept.reserve(lines.lines.size());
  // Kept lines stay in file order. The index must be rebuilt because dropping lines shifts every
  // later position.
  for (AnnouncerLine& line : lines.lines) {
    const std::optional<double> length = clip_length(line.id);
    if (!length) continue;
    line.length_s = static_cast<float>(*length);
    kept.push_back(std::move(line));
  }
  lines.lines = std::move(kept);
  lines.index = index_announcer_lines(lines.lines);
}

void keep_voiced_lines(AnnouncerLines& lines, const AudioEngine& engine) {
  // The clip length is that of the sound's first decoded file.
  keep_voiced_lines(lines, [&engine](std::string_view id) { return loaded_sound_length(engine, id); });
}

}  // namespace hv::audio

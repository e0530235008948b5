/*
 * Reads and writes the `music` member of the client settings as MusicSettings.
 * parse_music_settings walks the object's members in byte order of their keys, hands each entry
 * under `lists` to parse_list with the context its name maps to, and stops at the first broken
 * rule with a message from whole_error or list_error. The resume point is read last, from the two
 * keys the walk passes over. music_settings_to_json writes every field back, clamping numbers and
 * dropping over-long names so that what it writes stays within what the parser accepts.
 */
#include "hv_client/profile/music_settings.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "hv_client/profile/json_members.hpp"

namespace hv::client {
namespace {

using json::Value;

// The position of each name is its enum value: kContextNames[k] is MusicContext k and
// kModeNames[k] is PlaylistMode k, which both the reader's casts and the writer's lookups rely on.
constexpr std::array<std::string_view, 3> kContextNames{"menu", "flight", "idle"};
constexpr std::array<std::string_view, 3> kModeNames{"in_order", "shuffle", "repeat_one"};
// Upper bounds the reader enforces and the writer clamps to; the trim bounds are inclusive at both
// ends, so -24 and 12 pass while -25 fails.
constexpr std::uint32_t kMaxGapS = 600;
constexpr std::uint32_t kMaxCrossfadeS = 30;
constexpr std::uint64_t kMaxResumeS = 36000;
constexpr std::int64_t kMinTrimDb = -24;
constexpr std::int64_t kMaxTrimDb = 12;

// Both return a bare unexpected, so they can be returned from functions of any success type; every
// message starts "settings: `music`" as the header promises.
std::unexpected<std::string> whole_error(std::string_view rule) {
  return std::unexpected(fmt::format("settings: `music` {}", rule));
}
std::unexpected<std::string> list_error(std::string_view list, std::string_view rule) {
  return std::unexpected(fmt::format("settings: `music` list `{}` {}", list, rule));
}

// A name is any string of at most kMusicNameMaxBytes bytes: exactly 64 bytes passes, 65 fails, and
// a non-string fails too.
std::optional<std::string> as_name(const Value& v) {
  const auto s = v.as_string();
  if (!s || s->size() > kMusicNameMaxBytes) return std::nullopt;
  return std::string(*s);
}

// One bad item fails the whole list rather than being skipped, so the caller reports the list as
// broken.
std::optional<std::vector<std::string>> as_name_list(const Value& v) {
  const auto* items = v.as_array();
  if (items == nullptr) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    auto name = as_name(item);
    if (!name) return std::nullopt;
    out.push_back(std::move(*name));
  }
  return out;
}

// Starts from the context's default so a left-out field keeps it; a flight list without `gap_s`,
// for example, keeps 90 seconds. Keys are checked in byte order, so with two broken fields the
// error names the earlier one, `first` before `mode`.
std::expected<MusicList, std::string> parse_list(std::string_view list_name, MusicContext context, const Value& v) {
  const auto* object = v.as_object();
  if (object == nullptr) return list_error(list_name, "must be an object");
  MusicList list = default_music_list(context);
  for (const auto* m : members_by_key(*object)) {
    const std::string_view key = m->first.view();
    const Value& value = m->second;
    if (key == "first") {
      if (value.is_null()) {
        list.first.reset();
      } else if (auto name = as_name(value)) {
        list.first = std::move(*name);
      } else {
        return list_error(list_name, "`first` must be a name or null");
      }
    } else if (key == "gap_s") {
      const auto gap = as_whole_unsigned(value);
      if (!gap || *gap > kMaxGapS) return list_error(list_name, "`gap_s` must be whole seconds up to 600");
      list.gap_s = static_cast<std::uint32_t>(*gap);
    } else if (key == "mode") {
      const auto s = value.as_string();
      // Linear search: k stops at the matching name, or at kModeNames.size() when none matches or
      // the value is not a string; "shuffle" gives k 1 and so PlaylistMode::Shuffle.
      size_t k = 0;
      while (s && k < kModeNames.size() && kModeNames[k] != *s) ++k;
      if (!s || k == kModeNames.size())
        return list_error(list_name, "`mode` must be \"in_order\", \"shuffle\" or \"repeat_one\"");
      list.mode = static_cast<PlaylistMode>(k);
    } else if (key == "off" || key == "on" || key == "order") {
      auto names = as_name_list(value);
      if (!names) return list_error(list_name, fmt::format("`{}` must be a list of names", key));
      (key == "off" ? list.off : key == "on" ? list.on : list.order) = std::move(*names);
    } else {
      return list_error(list_name, fmt::format("has an unknown field `{}`", key));
    }
  }
  return list;
}

// The writer keeps to what the reader takes: one over-long name or out-of-range number written
// into the file would make the next start refuse every setting in it.
bool is_name(const std::optional<std::string>& n) { return n && n->size() <= kMusicNameMaxBytes; }

Value name_list_json(const std::vector<std::string>& names) {
  Value::Array out;
  out.reserve(names.size());
  for (const auto& n : names) {
    if (n.size() <= kMusicNameMaxBytes) out.emplace_back(n);
  }
  return Value(std::move(out));
}

}  // namespace

MusicList default_music_list(MusicContext context) {
  MusicList list;
  switch (context) {
    case MusicContext::Menu: list.gap_s = 15; break;
    case MusicContext::Flight: list.gap_s = 90; break;
    case MusicContext::Idle: list.gap_s = 0; break;
  }
  return list;
}

// A member left out keeps the MusicSettings default for it.
std::expected<MusicSettings, std::string> parse_music_settings(const Value& value) {
  const auto* object = value.as_object();
  if (object == nullptr) return whole_error("must be an object");
  MusicSettings music;
  for (const auto* m : members_by_key(*object)) {
    const std::string_view key = m->first.view();
    const Value& v = m->second;
    if (key == "crossfade_s") {
      const auto fade = as_whole_unsigned(v);
      if (!fade || *fade > kMaxCrossfadeS) return whole_error("`crossfade_s` must be whole seconds up to 30");
      music.crossfade_s = static_cast<std::uint32_t>(*fade);
    } else if (key == "lists") {
      const auto* lists = v.as_object();
      if (lists == nullptr) return whole_error("`lists` must be an object");
      // Each named list replaces that context's default whole; a context not named keeps its
      // default list.
      for (const auto* l : members_by_key(*lists)) {
        const std::string_view name = l->first.view();
        size_t k = 0;
        while (k < kContextNames.size() && kContextNames[k] != name) ++k;
        // "flight" stops at k 1 and parses as MusicContext::Flight; "combat" runs k to 3 and
        // fails.
        if (k == kContextNames.size()) return whole_error(fmt::format("has an unknown list `{}`", name));
        auto list = parse_list(name, static_cast<MusicContext>(k), l->second);
        if (!list) return std::unexpected(std::move(list.error()));
        music.lists[k] = std::move(*list);
      }
    } else if (key == "resume") {
      const auto b = v.as_bool();
      if (!b) return whole_error("`resume` must be true or false");
      music.resume = *b;
    } else if (key == "resume_s" || key == "resume_track") {
      // read together once every key has passed
    } else if (key == "trim_db") {
      const auto* trims = v.as_object();
      if (trims == nullptr) return whole_error("`trim_db` must be an object");
      for (const auto* t : members_by_key(*trims)) {
        const auto db = as_whole_signed(t->second);
        if (!db || *db < kMinTrimDb || *db > kMaxTrimDb)
          return whole_error("`trim_db` values must be whole dB from -24 to 12");
        // A zero trim is accepted but not stored, so the map holds no zeros; the keys are not
        // length-checked.
        if (*db != 0) music.trim_db[std::string(t->first.view())] = static_cast<std::int32_t>(*db);
      }
    } else {
      return whole_error(fmt::format("has an unknown field `{}`", key));
    }
  }

  // The resume point is taken only when both keys are present and the track is a string; otherwise
  // it stays empty without an error, and `resume_s` is checked only in that case.
  const Value* track = value.find("resume_track");
  const Value* seconds = value.find("resume_s");
  if (track != nullptr && seconds != nullptr && track->as_string()) {
    const auto s = as_whole_unsigned(*seconds);
    if (!s || *s > kMaxResumeS) return whole_error("`resume_s` must be whole seconds");
    // A longer name cannot be a track of ours; the resume point is dropped rather than the file.
    if (track->as_string()->size() <= kMusicNameMaxBytes) {
      music.resume_track = std::string(*track->as_string());
      music.resume_s = static_cast<std::uint32_t>(*s);
    }
  }
  return music;
}

// Every number is clamped into the reader's range, so a crossfade of 45 is written as 30.
Value music_settings_to_json(const MusicSettings& music) {
  // Contexts in byte order of their names: flight, idle, menu.
  constexpr std::array<MusicContext, 3> kByName{MusicContext::Flight, MusicContext::Idle, MusicContext::Menu};
  Value::Object lists;
  for (const MusicContext c : kByName) {
    const MusicList& l = music.lists[static_cast<size_t>(c)];
    Value::Object o;
    // An absent or over-long first track is written as null, which the reader turns back into an
    // empty value.
    o.emplace_back("first", is_name(l.first) ? Value(*l.first) : Value());
    o.emplace_back("gap_s", json_uint(std::min(l.gap_s, kMaxGapS)));
    o.emplace_back("mode", Value(kModeNames[static_cast<size_t>(l.mode)]));
    o.emplace_back("off", name_list_json(l.off));
    o.emplace_back("on", name_list_json(l.on));
    o.emplace_back("order", name_list_json(l.order));
    lists.emplace_back(std::string(kContextNames[static_cast<size_t>(c)]), Value(std::move(o)));
  }
  Value::Object trims;
  for (const auto& [name, db] : music.trim_db) {
    // Out-of-range trims are pulled to the nearest bound, so -30 becomes -24; a zero left in the
    // map is not written. std::map walks the names in byte order.
    const std::int64_t kept = std::clamp<std::int64_t>(db, kMinTrimDb, kMaxTrimDb);
    if (kept != 0) trims.emplace_back(name, json_int(kept));
  }
  // The resume point is written only with a name the reader keeps; otherwise both keys are null,
  // which the reader passes over since a null track is not a string.
  const bool has_resume = is_name(music.resume_track);

  Value::Object out;
  out.emplace_back("crossfade_s", json_uint(std::min(music.crossfade_s, kMaxCrossfadeS)));
  out.emplace_back("lists", Value(std::move(lists)));
  out.emplace_back("resume", Value(music.resume));
  out.emplace_back("resume_s", has_resume ? json_uint(std::min<std::uint64_t>(music.resume_s, kMaxResumeS)) : Value());
  out.emplace_back("resume_track", has_resume ? Value(*music.resume_track) : Value());
  out.emplace_back("trim_db", Value(std::move(trims)));
  return Value(std::move(out));
}

}  // namespace hv::client

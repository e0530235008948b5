/*
 * Turns a teaser script's JSON text into a `Script` and back. Each shot kind and the script itself
 * has a record spec built once, and the `Shot` codec wraps a shot's record in an object keyed by
 * the kind's name. Loading resolves the name to a file, reads it with a size cap, and parses it.
 * Parsing adds checks that every float is finite, and `teaser_script_fault` then refuses scripts
 * that cannot play. Each step's error is prefixed with the path.
 */
#include "hv_client/teaser/script.hpp"

#include <fmt/format.h>

#include <cmath>
#include <system_error>
#include <type_traits>

#include "hv_json/single_key.hpp"
#include "hv_json/ids.hpp"
#include "hv_json/record.hpp"
#include "hv_json/text_file.hpp"

namespace hv::client::teaser {
namespace {

// A teaser script is a page of settings; anything near this size is not one.
constexpr std::uintmax_t kScriptMaxBytes = 4u << 20;

// Listed in the order of `TeaserLook`'s values, lead = 0 to right_out = 4, so inserting or
// reordering a name here shifts which slot every later name means.
constexpr std::string_view kLookNames[] = {"lead", "left_in", "right_in", "left_out", "right_out"};
// Must follow the order of `Shot`'s alternatives: `read_kind` maps 0 to chase, 1 to fixed and
// anything else to cockpit, and `write` picks the key by `v.index()`.
constexpr std::string_view kShotNames[] = {"chase", "fixed", "cockpit"};

// Below this the formation would crawl, and the camera's look-ahead outrun it.
constexpr double kMinSpeedMps = 1.0;

}  // namespace

std::span<const std::string_view> json_names(hv::json::Tag<TeaserLook>) { return kLookNames; }

const hv::json::RecordSpec& json_record(hv::json::Tag<ChaseShot>) {
  using namespace hv::json;
  // Built on the first call and returned by reference after that; every shot field is required, so
  // a shot missing one does not read.
  static const RecordSpec spec("variant Shot::Chase", {
      field<&ChaseShot::secs>("secs").required(),
      field<&ChaseShot::back_m>("back_m").required(),
      field<&ChaseShot::back_end_m>("back_end_m").required(),
      field<&ChaseShot::up_m>("up_m").required(),
      field<&ChaseShot::fov_deg>("fov_deg").required(),
  });
  return spec;
}

const hv::json::RecordSpec& json_record(hv::json::Tag<FixedShot>) {
  using namespace hv::json;
  static const RecordSpec spec("variant Shot::Fixed", {
      field<&FixedShot::secs>("secs").required(),
      field<&FixedShot::ref_s>("ref_s").required(),
      field<&FixedShot::ahead_m>("ahead_m").required(),
      field<&FixedShot::right_m>("right_m").required(),
      field<&FixedShot::up_m>("up_m").required(),
      field<&FixedShot::fov_deg>("fov_deg").required(),
  });
  return spec;
}

const hv::json::RecordSpec& json_record(hv::json::Tag<CockpitShot>) {
  using namespace hv::json;
  static const RecordSpec spec("variant Shot::Cockpit", {
      field<&CockpitShot::secs>("secs").required(),
      field<&CockpitShot::look_at>("look_at").required(),
  });
  return spec;
}

}  // namespace hv::client::teaser

namespace hv::json {

// A shot: an object whose only key names the kind, holding the kind's record. A bare kind name is
// refused: every kind carries fields.
template <>
struct Codec<client::teaser::Shot> {
  using Shot = client::teaser::Shot;
  static constexpr std::string_view kType = "enum Shot";

  // `emplace` switches `out` to the kind's alternative and default-constructs it, and the record
  // reader then fills it in place. Kind 2, and any other index, reads as a cockpit shot.
  static bool read_kind(Parser& p, size_t kind, Shot& out) {
    using namespace client::teaser;
    switch (kind) {
      case 0: return read_record(p, json_record(Tag<ChaseShot>{}), &out.emplace<ChaseShot>());
      case 1: return read_record(p, json_record(Tag<FixedShot>{}), &out.emplace<FixedShot>());
      default: return read_record(p, json_record(Tag<CockpitShot>{}), &out.emplace<CockpitShot>());
    }
  }

  // The same answer for every kind, since no kind may stand as a bare name.
  static std::string_view unit_expected(size_t) { return "struct variant"; }

  static bool read(Parser& p, Shot& out) {
    return hv::json::read_single_key_variant(p, client::teaser::kShotNames, kType, &unit_expected,
                                                 [&out](Parser& q, size_t kind) { return read_kind(q, kind, out); });
  }

  // Writes one key, the kind's name, holding the record written through that kind's own spec,
  // which is the shape `read` accepts.
  static void write(Writer& w, const Shot& v) {
    w.begin_object();
    w.key(client::teaser::kShotNames[v.index()]);
    std::visit([&](const auto& shot) { write_record(w, json_record(Tag<std::decay_t<decltype(shot)>>{}), &shot); },
               v);
    w.end_object();
  }
  static bool present(const Shot&) { return true; }
};

}  // namespace hv::json

namespace hv::client::teaser {

// Every alternative has a `secs` field, so one generic lambda serves all three kinds.
double shot_secs(const Shot& shot) {
  return std::visit([](const auto& s) { return s.secs; }, shot);
}

// Seven shots of 20 s each, which makes `teaser_total_seconds` give 140 s.
std::vector<Shot> default_teaser_shots() {
  return {
      ChaseShot{20.0, 150.0, 105.0, 30.0, 50.0f},
      FixedShot{20.0, 10.0, 0.0, 45.0, -110.0, 45.0f},
      FixedShot{20.0, 6.0, 360.0, 70.0, 100.0, 45.0f},
      CockpitShot{20.0, TeaserLook::left_in},
      CockpitShot{20.0, TeaserLook::lead},
      CockpitShot{20.0, TeaserLook::right_in},
      CockpitShot{20.0, TeaserLook::right_out},
  };
}

const hv::json::RecordSpec& json_record(hv::json::Tag<Script>) {
  using namespace hv::json;
  // Only `map` and `start` are required. A key left out keeps the `Script` initializer's value;
  // for example, a script without `shots` keeps the built-in list.
  static const RecordSpec spec("Script", {
      field<&Script::map>("map").required(),
      field<&Script::start>("start").required(),
      field<&Script::heading_deg>("heading_deg"),
      field<&Script::turn_dps>("turn_dps"),
      field<&Script::speed_mps>("speed_mps"),
      field<&Script::bank_deg>("bank_deg"),
      field<&Script::lateral_m>("lateral_m"),
      field<&Script::back_m>("back_m"),
      field<&Script::lead_up_m>("lead_up_m"),
      field<&Script::lead_in_s>("lead_in_s"),
      field<&Script::cockpit_fov_deg>("cockpit_fov_deg"),
      field<&Script::rear>("rear"),
      field<&Script::shots>("shots"),
  });
  return spec;
}

std::expected<Script, std::string> parse_teaser_script(std::string_view text) {
  // The JSON reader's own message is passed through unchanged.
  auto script = hv::json::read_document<Script>(text);
  if (!script) return script;
  // A number past the float range reads as an infinity, which the document could not write back:
  // it would be written "null" and the written script would not read.
  const auto beyond = [](std::string_view field) {
    return std::unexpected(fmt::format("{} must be a number within the range of a float", field));
  };
  // The cockpit field is checked before the shots, so its message wins when both are bad. The
  // shots are then checked in order and only the first bad one is reported, for example
  // "shots[2].fov_deg must be a number within the range of a float".
  if (!std::isfinite(script->cockpit_fov_deg)) return beyond("cockpit_fov_deg");
  for (size_t i = 0; i < script->shots.size(); ++i) {
    const Shot& shot = script->shots[i];
    // Cockpit shots have no field of view and get `nullptr`, so the check below skips them.
    const float* fov = std::holds_alternative<ChaseShot>(shot)   ? &std::get<ChaseShot>(shot).fov_deg
                       : std::holds_alternative<FixedShot>(shot) ? &std::get<FixedShot>(shot).fov_deg
                                                                 : nullptr;
    if (fov && !std::isfinite(*fov)) return beyond(fmt::format("shots[{}].fov_deg", i));
  }
  return script;
}

std::expected<Script, std::string> load_teaser_script(const std::filesystem::path& data_folder, std::string_view name) {
  namespace fs = std::filesystem;
  fs::path path(name);
  std::error_code ec;
  // Any filesystem error is swallowed into `ec` and treated as "not a file", so the name falls
  // back to the data folder.
  if (!fs::is_regular_file(path, ec)) {
    path = data_folder / "teaser" / fmt::format("{}.json", name);
    // The name picks a file of the data folder's teaser folder, and nothing outside it.
    if (!hv::json::is_plain_name(name)) {
      return std::unexpected(fmt::format("{}: no such file, and not a plain teaser name", std::string(name)));
    }
  }
  const std::string shown = path.string();
  // The cap is 4 << 20 = 4,194,304 bytes.
  auto text = hv::read_text_file(path, kScriptMaxBytes);
  if (!text) return std::unexpected(fmt::format("{}: {}", shown, text.error()));
  auto script = parse_teaser_script(*text);
  if (!script) return std::unexpected(fmt::format("{}: {}", shown, script.error()));
  // The playability check runs only after a clean parse, so a JSON error is reported first.
  if (const auto fault = teaser_script_fault(*script)) return std::unexpected(fmt::format("{}: {}", shown, *fault));
  return std::move(*script);
}

std::optional<std::string> teaser_script_fault(const Script& script) {
  if (script.shots.empty()) return "no shots";
  // The negated form also refuses NaN, because NaN > 1 is false. The bound is strict, so exactly
  // 1.0 is refused as well.
  if (!(std::isfinite(script.speed_mps) && script.speed_mps > kMinSpeedMps)) return "speed_mps must be above 1";
  return std::nullopt;
}

double teaser_total_seconds(const Script& script) {
  // An empty list sums to 0, a script that `teaser_script_fault` already refuses.
  double total = 0.0;
  for (const Shot& shot : script.shots) total += shot_secs(shot);
  return total;
}

}  // namespace hv::client::teaser

/*
 * Reads capture scripts from JSON and turns them into the recorder's inputs. Record specs tell the
 * generic hv::json reader each object's keys and which ones are required. A hand-written Codec
 * reads and writes the View variant as an object with a single key. parse_demo_script adds the
 * checks the specs cannot state, and load_demo_script adds the size cap, path-prefixed errors and
 * the script's folder. The remaining helpers derive the insert paths, DemoShots, shifted actions
 * and output path from a loaded Script.
 */
#include "hv_client/demo/script.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "hv_json/single_key.hpp"
#include "hv_json/record.hpp"
#include "hv_json/text_file.hpp"

namespace hv::client::demo {
namespace {

// A capture script is a page of settings; anything near this size is not one.
constexpr std::uintmax_t kScriptMaxBytes = 4u << 20;

constexpr std::string_view kSubjectNames[] = {"Me", "Foe", "Wing", "Centre", "Duel", "Barge", "Pod", "Cloud"};
constexpr std::string_view kLookNames[] = {"Ahead", "Foe", "Wing", "Six"};
constexpr std::string_view kActionNames[] = {"fire_missile", "boost", "straight"};
// The position of each name here is the View variant's alternative index: read_kind takes the
// name's position as its kind, and write looks up view_names()[v.index()].
constexpr std::string_view kViewNames[] = {"Cockpit", "Chase", "Orbit", "Side", "Flyby"};

std::span<const std::string_view> view_names() { return kViewNames; }

}  // namespace

// These overloads give hv::json the spellings of each enum's values.
std::span<const std::string_view> json_names(hv::json::Tag<Subject>) { return kSubjectNames; }
std::span<const std::string_view> json_names(hv::json::Tag<CockpitLook>) { return kLookNames; }
std::span<const std::string_view> json_names(hv::json::Tag<ActionKind>) { return kActionNames; }

// The objects of the three views with numbers. They skip keys they do not know, so a script
// written for a later view with more settings still plays here.
const hv::json::RecordSpec& json_record(hv::json::Tag<OrbitView>) {
  using namespace hv::json;
  // Each spec is a function-local static, so it is built once, on the first call.
  static const RecordSpec spec("variant View::Orbit",
                               {
                                   field<&OrbitView::around>("around").required(),
                                   field<&OrbitView::radius_m>("radius_m").required(),
                                   field<&OrbitView::height_m>("height_m").required(),
                                   field<&OrbitView::deg_per_s>("deg_per_s").required(),
                               },
                               {.skip_unknown = true});
  return spec;
}

const hv::json::RecordSpec& json_record(hv::json::Tag<SideView>) {
  using namespace hv::json;
  static const RecordSpec spec("variant View::Side",
                               {
                                   field<&SideView::about>("about").required(),
                                   field<&SideView::distance_m>("distance_m").required(),
                               },
                               {.skip_unknown = true});
  return spec;
}

const hv::json::RecordSpec& json_record(hv::json::Tag<FlybyView>) {
  using namespace hv::json;
  static const RecordSpec spec("variant View::Flyby",
                               {
                                   field<&FlybyView::of>("of").required(),
                                   field<&FlybyView::ahead_m>("ahead_m").required(),
                                   field<&FlybyView::side_m>("side_m").required(),
                               },
                               {.skip_unknown = true});
  return spec;
}

}  // namespace hv::client::demo

namespace hv::json {

// A view: an object whose only key is the variant's name, holding the look (Cockpit), the subject
// (Chase) or the view's own record (Orbit, Side, Flyby). A bare name is refused: every view needs
// its value.
template <>
struct Codec<client::demo::View> {
  using View = client::demo::View;
  static constexpr std::string_view kType = "enum View";

  // `kind` is the position of the key in view_names. emplace switches `out` to that alternative
  // before its value is read into it, and default handles kind 4, Flyby.
  static bool read_kind(Parser& p, size_t kind, View& out) {
    using namespace client::demo;
    switch (kind) {
      case 0: return Codec<CockpitLook>::read(p, out.emplace<CockpitView>().look);
      case 1: return Codec<Subject>::read(p, out.emplace<ChaseView>().subject);
      case 2: return read_record(p, json_record(Tag<OrbitView>{}), &out.emplace<OrbitView>());
      case 3: return read_record(p, json_record(Tag<SideView>{}), &out.emplace<SideView>());
      default: return read_record(p, json_record(Tag<FlybyView>{}), &out.emplace<FlybyView>());
    }
  }

  // Describes the value each kind takes, by position: Cockpit and Chase wrap a single value, and
  // the other three an object.
  static std::string_view unit_expected(size_t kind) { return kind < 2 ? "newtype variant" : "struct variant"; }

  static bool read(Parser& p, View& out) {
    return hv::json::read_single_key_variant(p, client::demo::view_names(), kType, &unit_expected,
                                                 [&out](Parser& q, size_t kind) { return read_kind(q, kind, out); });
  }

  // Written as an object with a single key, for example {"Chase": <subject>} or {"Orbit": {...}},
  // which is the same form read accepts.
  static void write(Writer& w, const View& v) {
    using namespace client::demo;
    w.begin_object();
    w.key(view_names()[v.index()]);
    std::visit(
        [&](const auto& view) {
          using T = std::decay_t<decltype(view)>;
          if constexpr (std::is_same_v<T, CockpitView>) Codec<CockpitLook>::write(w, view.look);
          else if constexpr (std::is_same_v<T, ChaseView>) Codec<Subject>::write(w, view.subject);
          else write_record(w, json_record(Tag<T>{}), &view);
        },
        v);
    w.end_object();
  }
  static bool present(const View&) { return true; }
};

}  // namespace hv::json

namespace hv::client::demo {

// Gives callers outside hv::json a way to write a view without naming the Codec.
void write_view_json(hv::json::Writer& w, const View& view) { hv::json::Codec<View>::write(w, view); }

const hv::json::RecordSpec& json_record(hv::json::Tag<Scan>) {
  using namespace hv::json;
  // Only the target second and the range bounds are required, and the other three keys may be left
  // out.
  static const RecordSpec spec("Scan", {
      field<&Scan::kill_at_s>("kill_at_s").required(),
      field<&Scan::lead_in_from_s>("lead_in_from_s").required(),
      field<&Scan::lead_in_to_s>("lead_in_to_s").required(),
      field<&Scan::step_s>("step_s"),
      field<&Scan::max_m>("max_m"),
      field<&Scan::max_deg>("max_deg"),
  });
  return spec;
}

const hv::json::RecordSpec& json_record(hv::json::Tag<ShotSpec>) {
  using namespace hv::json;
  static const RecordSpec spec("ShotSpec", {
      field<&ShotSpec::name>("name").required(),
      field<&ShotSpec::view>("view").required(),
      field<&ShotSpec::secs>("secs").required(),
      field<&ShotSpec::fov_deg>("fov_deg"),
      field<&ShotSpec::clean_hud>("clean_hud"),
  });
  return spec;
}

const hv::json::RecordSpec& json_record(hv::json::Tag<Action>) {
  using namespace hv::json;
  static const RecordSpec spec("Action", {
      field<&Action::at_s>("at_s").required(),
      field<&Action::secs>("secs"),
      field<&Action::do_>("do").required(),
  });
  return spec;
}

const hv::json::RecordSpec& json_record(hv::json::Tag<Music>) {
  using namespace hv::json;
  static const RecordSpec spec("Music", {
      field<&Music::file>("file").required(),
      field<&Music::from_s>("from_s"),
      field<&Music::stop_at_s>("stop_at_s"),
      field<&Music::stop_on_kill>("stop_on_kill"),
      field<&Music::gain>("gain"),
  });
  return spec;
}

const hv::json::RecordSpec& json_record(hv::json::Tag<Script>) {
  using namespace hv::json;
  // Only server and shots are required, and every other key may be left out.
  static const RecordSpec spec("Script", {
      field<&Script::server>("server").required(),
      field<&Script::bots>("bots"),
      field<&Script::ship>("ship"),
      field<&Script::missile>("missile"),
      field<&Script::out>("out"),
      field<&Script::frames_dir>("frames_dir"),
      field<&Script::capture_every_s>("capture_every_s"),
      field<&Script::burst>("burst"),
      field<&Script::size>("size"),
      field<&Script::fps>("fps"),
      field<&Script::cockpit_fov_deg>("cockpit_fov_deg"),
      field<&Script::lead_in_s>("lead_in_s"),
      field<&Script::action_shift_s>("action_shift_s"),
      field<&Script::settle_s>("settle_s"),
      field<&Script::inserts>("inserts"),
      field<&Script::scan>("scan"),
      field<&Script::shots>("shots").required(),
      field<&Script::actions>("actions"),
      field<&Script::music>("music"),
  });
  return spec;
}

std::expected<Script, std::string> parse_demo_script(std::string_view text) {
  auto script = hv::json::read_document<Script>(text);
  if (!script) return std::unexpected(std::move(script.error()));
  // Shots are required by the spec, but an empty list would still pass it, so it is refused here.
  if (script->shots.empty()) return std::unexpected(std::string("no shots"));
  // A rate of 0 would step the match by an infinite time per frame, and a picture without pixels
  // cannot be rendered or encoded: both are refused before any match is built.
  if (script->fps == 0) return std::unexpected(std::string("fps must be 1 or more"));
  // A width of 0 or a height of 0 is refused on its own, so sizes such as 0x1080 fail as well.
  if (script->size[0] == 0 || script->size[1] == 0) return std::unexpected(std::string("size must be at least 1x1"));
  return std::move(*script);
}

std::expected<Script, std::string> load_demo_script(const std::filesystem::path& path) {
  const std::string shown = path.string();
  // Files above 4 MiB (4 << 20 bytes) are refused before parsing.
  auto text = hv::read_text_file(path, kScriptMaxBytes);
  if (!text) return std::unexpected(fmt::format("{}: {}", shown, text.error()));
  auto script = parse_demo_script(*text);
  if (!script) return std::unexpected(fmt::format("{}: {}", shown, script.error()));
  // The folder is recorded so that relative insert paths resolve against the script's own location
  // rather than the working directory.
  script->folder = path.parent_path();
  return std::move(*script);
}

// Each path is joined to the script's folder. An absolute insert path replaces the folder, by the
// rules of std::filesystem's operator/.
std::vector<std::filesystem::path> script_insert_paths(const Script& script) {
  std::vector<std::filesystem::path> out;
  out.reserve(script.inserts.size());
  // The map keeps its names in byte order, the order the inserts are recorded in.
  for (const auto& [name, path] : script.inserts) out.push_back(script.folder / path);
  return out;
}

std::vector<DemoShot> script_demo_shots(const Script& script) {
  std::vector<DemoShot> out;
  out.reserve(script.shots.size());
  // Only these five fields carry over into the recorder's shot; the shot order is kept.
  for (const ShotSpec& s : script.shots) out.push_back(DemoShot{s.view, s.name, s.secs, s.fov_deg, s.clean_hud});
  return out;
}

// For example, with action_shift_s -0.5, an action at_s 10 moves to 9.5. The script itself is left
// unshifted.
std::vector<Action> script_actions_shifted(const Script& script) {
  std::vector<Action> out = script.actions;
  for (Action& a : out) a.at_s += script.action_shift_s;
  return out;
}

// The out path is returned as written, not joined to the script's folder.
std::filesystem::path script_out_path(const Script& script) { return script.out; }

}  // namespace hv::client::demo

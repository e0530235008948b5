#include "hv_client/capture/tool_options.hpp"

#include <fmt/format.h>

#include <cmath>

#include "hv_client/menu/arming.hpp"

namespace hv::client {
namespace {

// Staged poses and times take finite numbers only: an infinite or NaN angle or position leaves a
// scene that draws nothing, so such a value counts as bad and keeps the default.
std::optional<double> finite_option(ArgList args, std::string_view name) {
  const auto n = option_number(args, name);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

std::vector<double> finite_list(std::string_view text) {
  auto list = parse_number_list(text);
  std::erase_if(list, [](double v) { return !std::isfinite(v); });
  return list;
}

std::optional<sim::Vec3> finite_three(ArgList args, std::string_view name) {
  const auto v = arg_after(args, name);
  if (!v) return std::nullopt;
  const auto list = finite_list(*v);
  if (list.size() < 3) return std::nullopt;
  return sim::Vec3{list[0], list[1], list[2]};
}

std::optional<std::string> text_option(ArgList args, std::string_view name) {
  const auto v = arg_after(args, name);
  return v ? std::optional<std::string>{std::string{*v}} : std::nullopt;
}

}  // namespace

std::optional<ShotMenuScreen> shot_menu_screen(std::string_view name) {
  for (const ScreenOptionName& n : screen_option_names()) {
    if (n.name == name && n.screen) return ShotMenuScreen{*n.screen, name == "quick-search", std::string(name)};
  }
  return std::nullopt;
}

std::optional<std::array<std::uint8_t, 4>> read_arm_choice(std::string_view text, std::vector<std::string>& log_lines) {
  std::vector<std::uint8_t> picked;
  for (const std::string_view piece : comma_pieces(text)) {
    const std::optional<std::uint32_t> n = parse_count(piece);
    if (n && *n <= 255) picked.push_back(static_cast<std::uint8_t>(*n));
  }
  if (picked.size() != 4) return std::nullopt;
  const std::array<std::uint8_t, 4> choice{picked[0], picked[1], picked[2], picked[3]};
  // A part the loadout word cannot carry would preview a build the server is never sent.
  if (const auto packed = menu::pack_arming_choice(choice); !packed) {
    log_lines.push_back(fmt::format("--arm: {}", packed.error()));
    return std::nullopt;
  }
  return choice;
}

ShotStagingRead read_shot_staging(ArgList args) {
  ShotStagingRead out;
  ShotStaging& s = out.staging;
  s.screenshot_path = text_option(args, "--screenshot");
  // "--seconds" is the older name; it counts only when "--after" is not given at all.
  if (arg_after(args, "--after")) s.after_s = finite_option(args, "--after").value_or(6.0);
  else s.after_s = finite_option(args, "--seconds").value_or(6.0);
  if (const auto v = arg_after(args, "--size")) {
    if (const auto size = parse_size(*v)) {
      s.width = size->width.value_or(1280);
      s.height = size->height.value_or(720);
    }
  }
  if (const auto v = arg_after(args, "--player-at")) {
    const auto list = finite_list(*v);
    if (list.size() < 3) {
      out.log_lines.emplace_back("--player-at takes X,Y,Z metres and an optional yaw");
    } else {
      s.player_at = sim::Vec3{list[0], list[1], list[2]};
      s.player_yaw_deg = list.size() > 3 ? list[3] : 0.0;
    }
  }
  s.turn_deg = finite_option(args, "--turn").value_or(0.0);
  s.scoreboard = has_flag(args, "--scoreboard");
  s.callouts = has_flag(args, "--callouts");
  s.coach_rail = has_flag(args, "--coach-rail");
  if (const auto v = arg_after(args, "--screen")) s.menu_screen = shot_menu_screen(*v);
  s.lobby = lobby_flag(args);
  if (const auto v = arg_after(args, "--arm")) s.arm = read_arm_choice(*v, out.log_lines);
  s.lessons_demo = has_flag(args, "--lessons-demo");
  s.sky_only = has_flag(args, "--sky-only");
  s.spawn_ship = text_option(args, "--spawn-ship");
  if (const auto v = arg_after(args, "--house")) s.house = parse_count64(*v).value_or(2);
  if (const auto v = finite_three(args, "--ship-at")) s.ship_at = *v;
  if (const auto yaw = finite_option(args, "--ship-yaw")) s.ship_yaw_rad = *yaw * sim::kDegToRad;
  s.ship_world = finite_three(args, "--ship-world");
  s.wreck = has_flag(args, "--wreck");
  s.orbit = finite_three(args, "--orbit");
  s.aim_part = text_option(args, "--aim-part");
  s.lock_target = has_flag(args, "--lock-target");
  const auto look_yaw = finite_option(args, "--look-yaw");
  const auto look_pitch = finite_option(args, "--look-pitch");
  s.free_look = look_yaw || look_pitch;
  s.look_yaw_deg = look_yaw.value_or(0.0);
  s.look_pitch_deg = look_pitch.value_or(0.0);
  if (const auto v = arg_after(args, "--eye-offset")) {
    const auto list = finite_list(*v);
    if (list.size() == 3) s.eye_offset = sim::Vec3{list[0], list[1], list[2]};
    else out.log_lines.emplace_back("--eye-offset takes X,Y,Z metres");
  }
  if (const auto v = arg_after(args, "--part-state")) {
    auto pose = parse_part_states(*v);
    if (pose) s.part_states = *pose;
    else out.log_lines.push_back(fmt::format("--part-state: {}", pose.error()));
  }
  s.pbr_fighter = text_option(args, "--pbr-fighter");
  return out;
}

DemoShotOptions read_demo_shot_options(ArgList args) {
  DemoShotOptions d;
  d.script = text_option(args, "--demo-script");
  d.record_path = text_option(args, "--record-demo");
  d.frames_dir = text_option(args, "--demo-frames");
  d.dry = has_flag(args, "--demo-dry");
  d.open_map = has_flag(args, "--demo-open-map");
  if (const auto v = arg_after(args, "--size")) {
    // The recording's two halves go together: one bad half keeps the default frame. A frame with no
    // pixels is as bad as no number.
    if (const auto size = parse_size(*v); size && size->width.value_or(0) > 0 && size->height.value_or(0) > 0) {
      d.width = *size->width;
      d.height = *size->height;
    }
  }
  // A rate of 0 would give frames of no length; it is as bad as no number.
  if (const auto v = arg_after(args, "--fps"); v && parse_count(*v).value_or(0) > 0) d.fps = *parse_count(*v);
  // As with "--fov": infinities clamp, NaN is no angle.
  if (const auto fov = option_number(args, "--demo-fov"); fov && !std::isnan(*fov))
    d.fov_deg = sim::clamp(*fov, 50.0, 120.0);
  if (const auto v = arg_after(args, "--demo-only")) {
    std::vector<std::string> names;
    for (const auto piece : comma_pieces(*v)) names.emplace_back(piece);
    d.only = std::move(names);
  }
  d.cpu_encoder = has_flag(args, "--demo-cpu");
  d.scan = has_flag(args, "--demo-scan");
  return d;
}

}  // namespace hv::client

/*
 * Turns bot skill documents into checked Skill values. json_record describes the fields the JSON
 * reader fills, parse_bot_skill reads one document through it and then checks each number against
 * the kRanges table, and load_bot_skill_folder runs every JSON file of each root's bots folder
 * through parse_bot_skill into one map keyed by file stem. Roots are read in order, so a level
 * from the second root overwrites a same-named level of the first.
 */
#include "hv_sim/world/bot_skill.hpp"

#include <fmt/format.h>

#include <system_error>

#include "hv_json/number.hpp"
#include "hv_json/record.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/utf8.hpp"
#include "hv_sim/defs/file.hpp"
#include "hv_sim/number_rules.hpp"

namespace hv::sim {

namespace fs = std::filesystem;
using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

const RecordSpec& json_record(Tag<Skill>) {
  // Built once on the first call and shared by every later read; fields without .required() keep
  // Skill's member defaults when a document leaves them out.
  static const RecordSpec spec("Skill", {
      field<&Skill::reaction_s>("reaction_s").required(),
      field<&Skill::aim_noise_deg>("aim_noise_deg").required(),
      field<&Skill::turn_cap>("turn_cap").required(),
      field<&Skill::fire_cone_deg>("fire_cone_deg").required(),
      field<&Skill::throttle>("throttle").required(),
      field<&Skill::break_off_range_m>("break_off_range_m"),
      field<&Skill::break_off_angle_deg>("break_off_angle_deg"),
      field<&Skill::break_off_after_s>("break_off_after_s"),
      field<&Skill::extend_range_m>("extend_range_m"),
      field<&Skill::slow_turn_throttle>("slow_turn_throttle"),
      field<&Skill::missile_range_m>("missile_range_m"),
      field<&Skill::missile_rest_s>("missile_rest_s"),
      field<&Skill::missile_max_shield>("missile_max_shield"),
      field<&Skill::missile_break_off>("missile_break_off"),
      field<&Skill::evade_range_m>("evade_range_m"),
      field<&Skill::chaff_range_m>("chaff_range_m"),
      field<&Skill::avoid_rams>("avoid_rams"),
      field<&Skill::accel_lead>("accel_lead"),
      field<&Skill::bank>("bank"),
  });
  return spec;
}

namespace {

// One row of the range table: the field's JSON key for the message, the Skill member it checks,
// and its bounds. The two bool fields have no row, so they are never range-checked.
struct SkillRange {
  std::string_view key;
  double Skill::*member;
  double low;
  double high;
};

// Every number of a level and the range it must keep, both ends included, in field order: the
// first one out of range is the one reported.
constexpr SkillRange kRanges[] = {
    {"reaction_s", &Skill::reaction_s, 0.0, 2.0},
    {"aim_noise_deg", &Skill::aim_noise_deg, 0.0, 30.0},
    {"turn_cap", &Skill::turn_cap, 0.1, 1.0},
    {"fire_cone_deg", &Skill::fire_cone_deg, 0.1, 180.0},
    {"throttle", &Skill::throttle, 0.1, 1.0},
    {"break_off_range_m", &Skill::break_off_range_m, 0.0, 1000.0},
    {"break_off_angle_deg", &Skill::break_off_angle_deg, 0.0, 180.0},
    {"break_off_after_s", &Skill::break_off_after_s, 0.0, 30.0},
    {"extend_range_m", &Skill::extend_range_m, 50.0, 3000.0},
    {"slow_turn_throttle", &Skill::slow_turn_throttle, 0.1, 1.0},
    {"missile_range_m", &Skill::missile_range_m, 0.0, 5000.0},
    {"missile_rest_s", &Skill::missile_rest_s, 0.0, 120.0},
    {"missile_max_shield", &Skill::missile_max_shield, 0.0, 1.0},
    {"evade_range_m", &Skill::evade_range_m, 0.0, 2000.0},
    {"chaff_range_m", &Skill::chaff_range_m, 0.0, 2000.0},
    {"accel_lead", &Skill::accel_lead, 0.0, 1.0},
    {"bank", &Skill::bank, 0.0, 1.0},
};

}  // namespace

std::expected<Skill, std::string> parse_bot_skill(std::string_view text) {
  auto skill = hv::json::read_document<Skill>(text);
  if (!skill) return std::unexpected(fmt::format("bot level: {}", skill.error()));
  for (const SkillRange& r : kRanges) {
    // Reads the member through the row's pointer, so one loop checks every numeric field without
    // naming each one.
    if (!within((*skill).*r.member, r.low, r.high)) {
      return std::unexpected(fmt::format("bot level: field '{}' must be between {} and {}", r.key,
                                         hv::json::display_num(r.low), hv::json::display_num(r.high)));
    }
  }
  return *skill;
}

std::expected<SkillLevels, std::string> load_bot_skill_folder(const fs::path& first_root,
                                                              const std::optional<fs::path>& second_root) {
  SkillLevels levels;
  // A missing second root becomes a null slot, so both roots go through the same loop and the null
  // is skipped.
  const fs::path* roots[] = {&first_root, second_root ? &*second_root : nullptr};
  for (const fs::path* root : roots) {
    if (root == nullptr) continue;
    std::error_code ec;
    fs::directory_iterator it(*root / "bots", ec);
    if (ec) continue;  // no bots folder here (or none we may look into): nothing to add
    // increment(ec) reports failure through ec instead of throwing; an error while advancing ends
    // the loop and fails the whole load below, unlike an error on opening the folder.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path& file = it->path();
      // Exactly ".json", letter case included; a file named ".json" alone has no extension.
      if (file.extension() != ".json") continue;
      // Only a regular file of bounded size is read: a pipe, a device or a huge file in a mods
      // folder cannot hang or exhaust the game.
      auto text = hv::read_text_file(file, kMaxDefinitionFileBytes);
      if (!text) return std::unexpected(fmt::format("{}: {}", file.string(), text.error()));
      auto skill = parse_bot_skill(*text);
      if (!skill) return std::unexpected(fmt::format("{}: {}", file.string(), skill.error()));
      // The stem is converted lossily from the platform's native form, so a file name that is not
      // valid UTF-8 still yields a key.
      levels.insert_or_assign(hv::utf8_lossy(file.stem().native()), *skill);
    }
    if (ec) return std::unexpected(ec.message());
  }
  // Checked only after both roots, so levels found under the second root alone are enough, though
  // the message names only the first root.
  if (levels.empty()) return std::unexpected(fmt::format("no bot levels found in {}/bots", first_root.string()));
  return levels;
}

}  // namespace hv::sim

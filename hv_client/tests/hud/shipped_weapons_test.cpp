// The game's own weapons meet the tables the client keys on their ids: every shipped weapon is
// drawn in a look of its own (a bolt style for a gun, an ordnance style for a missile, torpedo or
// bomb), named on the spawn card by its own label and shown in the kill feed by its own icon, fires
// with its own sound and muzzle look or bursts in its own blast; and the spawn card names every
// fitted part.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/game/effect_spawners.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/particles.hpp"
#include "hv_client/game/shot_billboards.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_client/hud/kill_feed.hpp"
#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/hud/strokes.hpp"
#include "hv_client/session/view_helpers.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace hud_shipped_weapons_test {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

sim::SimWorld shipped_world() {
  sim::SimWorld world;
  auto catalog = sim::load_catalog(kData, std::nullopt);
  EXPECT_TRUE(catalog) << catalog.error();
  if (!catalog) return world;
  auto tables = sim::world_from_catalog(*catalog);
  EXPECT_TRUE(tables) << tables.error();
  if (tables) world.defs = std::move(*tables);
  return world;
}

// Every weapon the game ships, looked up as the frame, the spawn card and the kill feed look it up:
// none falls back to the default bolt, the default ordnance, the id written out or the plain bar,
// and no two share a look, a label or an icon.
TEST(ShippedWeapons, EveryWeaponHasItsOwnLookLabelAndIcon) {
  const sim::SimWorld world = shipped_world();
  ASSERT_GE(world.defs.weapons.size(), 17u);
  std::map<std::string, std::string> bolt_owner, ordnance_owner, label_owner;
  std::vector<std::vector<HudPolyline>> icons;
  for (const auto& [id, weapon] : world.defs.weapons) {
    SCOPED_TRACE(id);
    if (weapon_is_ordnance(world, id)) {
      const auto style = find_ordnance_style(id);
      ASSERT_TRUE(style) << "drawn in the default ordnance style";
      EXPECT_NE(*style, OrdnanceStyle{});
      for (const auto& [other, owner] : ordnance_owner) {
        EXPECT_NE(ordnance_style_by_name(other), *style) << "looks like " << owner;
      }
      ordnance_owner[id] = id;
    } else {
      const auto style = find_weapon_style(id);
      ASSERT_TRUE(style) << "drawn as the default bolt";
      for (const auto& [other, owner] : bolt_owner) {
        EXPECT_NE(weapon_style_by_name(other), *style) << "looks like " << owner;
      }
      bolt_owner[id] = id;
    }
    const auto label = find_weapon_label(id);
    ASSERT_TRUE(label) << "the card would print the id";
    EXPECT_FALSE(label_owner.contains(std::string(*label))) << *label << " is also " << label_owner[std::string(*label)];
    label_owner[std::string(*label)] = id;
    const std::vector<HudPolyline>* icon = find_weapon_icon(id);
    ASSERT_NE(icon, nullptr) << "the kill feed would show the plain bar";
    EXPECT_EQ(std::ranges::count(icons, *icon), 0) << "shares its icon";
    icons.push_back(*icon);
  }
  // Guns and ordnance both fly: the walk covered each kind.
  EXPECT_GE(bolt_owner.size(), 4u);
  EXPECT_GE(ordnance_owner.size(), 4u);
}

// The largest particle of a weapon's blast at its own radius.
float blast_extent(const sim::WeaponDef& weapon) {
  ParticleSystem ps;
  spawn_ordnance_detonation(ps, {}, {}, weapon.id, weapon.blast_radius_m);
  float out = 0.0f;
  for (const Particle& p : ps.effects) out = std::max(out, p.size);
  return out;
}

// Every other table the client keys on weapon ids: a gun fires with a sound and a muzzle look of
// its own, ordnance bursts in a blast of its own whose size follows its blast radius and flies as
// its model or its own stand-in. None falls back to the default row, and no two share one. Guns
// have no blast row and ordnance no sound or muzzle row: the tables say why beside them.
TEST(ShippedWeapons, EveryWeaponHasItsOwnSoundMuzzleAndBlast) {
  const sim::SimWorld world = shipped_world();
  ASSERT_GE(world.defs.weapons.size(), 17u);
  std::map<std::string, std::string> sound_owner;
  std::vector<std::pair<std::string, ImpactLook>> muzzles;
  std::vector<std::pair<std::string, BlastLook>> blasts;
  std::vector<std::pair<double, float>> extents;
  for (const auto& [id, weapon] : world.defs.weapons) {
    SCOPED_TRACE(id);
    if (weapon_is_ordnance(world, id)) {
      const auto blast = find_blast_look(id);
      ASSERT_TRUE(blast) << "bursts in the small plain blast";
      for (const auto& [other, look] : blasts) EXPECT_NE(look.shape, blast->shape) << "bursts like " << other;
      blasts.emplace_back(id, *blast);
      if (weapon.blast_radius_m > 0.0) extents.emplace_back(weapon.blast_radius_m, blast_extent(weapon));
      const bool model = std::ranges::count(kOrdnanceModelFiles, std::string_view(id),
                                            &std::pair<std::string_view, std::string_view>::first) > 0;
      EXPECT_TRUE(model || ordnance_style_by_name(id).flat_scale != OrdnanceStyle{}.flat_scale)
          << "flies as the default stand-in";
      EXPECT_FALSE(find_weapon_fire_sound(id)) << "ordnance never fires from a hardpoint";
      EXPECT_FALSE(find_impact_look(id)) << "ordnance never fires from a hardpoint";
    } else {
      const auto sound = find_weapon_fire_sound(id);
      ASSERT_TRUE(sound) << "fires with the default sound";
      // The laser cannon's row is the director's own pair, which only it plays.
      EXPECT_EQ(sound->empty(), id == "laser_cannon");
      if (!sound->empty()) {
        EXPECT_FALSE(sound_owner.contains(std::string(*sound))) << *sound << " is also " << sound_owner[std::string(*sound)];
        sound_owner[std::string(*sound)] = id;
      }
      const auto muzzle = find_impact_look(id);
      ASSERT_TRUE(muzzle) << "fires with the plain spark";
      for (const auto& [other, look] : muzzles) EXPECT_NE(look, *muzzle) << "looks like " << other;
      muzzles.emplace_back(id, *muzzle);
      EXPECT_FALSE(find_blast_look(id)) << "a gun never detonates";
    }
  }
  EXPECT_GE(muzzles.size(), 4u);
  EXPECT_GE(blasts.size(), 4u);
  // The wider the blast radius, the bigger the blast.
  std::ranges::sort(extents);
  ASSERT_GE(extents.size(), 4u);
  for (std::size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].first > extents[i - 1].first) {
      EXPECT_GT(extents[i].second, extents[i - 1].second) << extents[i].first << " m against " << extents[i - 1].first;
    }
  }
}

// The card's shield and engine lines for every part every ship offers: the part's tag where it has
// one, else its name in capitals, so no line reads "SHD" or "ENG" alone. Stock parts keep their
// tags empty: an empty tag keeps a part out of the lobby's list of a loadout's tags.
TEST(ShippedWeapons, TheSpawnCardNamesEveryShieldAndEnginePart) {
  sim::SimWorld world = shipped_world();
  world.ships.emplace_back().alive = true;
  std::size_t lines = 0;
  const std::vector<std::string> classes = [&] {
    std::vector<std::string> out;
    for (const auto& [id, def] : world.defs.ships) out.push_back(id);
    return out;
  }();
  for (const std::string& ship : classes) {
    const sim::ShipDef def = world.defs.ships.at(ship);
    const auto shields = def.slots.find("shield");
    const auto engines = def.slots.find("engine");
    if (shields == def.slots.end() || engines == def.slots.end()) continue;
    for (uint8_t s = 0; s < shields->second.size(); ++s) {
      for (uint8_t e = 0; e < engines->second.size(); ++e) {
        SCOPED_TRACE(ship + " shield " + std::to_string(s) + " engine " + std::to_string(e));
        const auto key = sim::ship_def_for_class(world.defs, ship, {0, 0, s, e});
        ASSERT_TRUE(key) << key.error();
        world.ships[0].class_name = std::string(*key);
        const SpawnCardLines card = spawn_card_lines(world);
        std::map<std::string, std::string> by_key;
        for (std::size_t i = 0; i < card.count; ++i) by_key[card.lines[i].key] = card.lines[i].text;
        for (const auto& [slot, part_id, prefix] :
             {std::tuple{"@shield", shields->second[s], "SHD "}, std::tuple{"@engine", engines->second[e], "ENG "}}) {
          const sim::LoadoutPart& part = world.defs.parts.at(part_id);
          ASSERT_TRUE(by_key.contains(slot));
          const std::string& text = by_key[slot];
          EXPECT_EQ(text, prefix + (part.tag.empty() ? net::unicode::to_upper_text(part.name) : part.tag));
          ++lines;
        }
      }
    }
    // The stock parts are the ones without a tag.
    EXPECT_TRUE(world.defs.parts.at(shields->second.front()).tag.empty()) << ship;
    EXPECT_TRUE(world.defs.parts.at(engines->second.front()).tag.empty()) << ship;
  }
  EXPECT_GT(lines, 0u);
}

// The stock parts by name, in capitals, with their slot's caption.
TEST(ShippedWeapons, TheStockFightersCardReadsItsPartsByName) {
  sim::SimWorld world = shipped_world();
  ASSERT_TRUE(world.defs.ships.contains("fighter"));
  world.ships.emplace_back().class_name = "fighter";
  const SpawnCardLines card = spawn_card_lines(world);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < card.count; ++i) texts.push_back(card.lines[i].text);
  EXPECT_EQ(texts, (std::vector<std::string>{"AUTOCANNON", "CONCUSSION X0", "CHAFF X0", "SHD STANDARD CELL",
                                             "ENG STANDARD DRIVE"}));
}

}  // namespace
}  // namespace hud_shipped_weapons_test
}  // namespace hv::client

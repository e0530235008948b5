// The spawn loadout card: for the first seconds of each life, a list of what the ship carries
// (its guns, its rack with the count left, chaff, and the fitted shield and engine parts), the
// selected weapon bright. A process-wide tracker, behind its own lock, tells when the life began.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace hv::sim {
struct SimWorld;
}

namespace hv::client {

// The card shows this long, fading over its last second.
inline constexpr double kSpawnCardLifeS = 6.0;

struct SpawnCardLine {
  std::string key;   // what the icon is drawn for: a weapon id, "chaff", "@shield" or "@engine"
  std::string text;
  bool selected = false;

  bool operator==(const SpawnCardLine&) const = default;
};

// At most this many lines: a card taller than that would cover the view.
inline constexpr std::size_t kSpawnCardMaxLines = 8;
struct SpawnCardLines {
  std::array<SpawnCardLine, kSpawnCardMaxLines> lines;
  std::size_t count = 0;
};

// The own ship's lines in display order: one per distinct gun weapon ("{} ALT" when it fires two
// or more guns alternately), the rack "{} X{}", "CHAFF X{}", then the shield and engine parts its
// loadout chose, "SHD {}" and "ENG {}".
SpawnCardLines spawn_card_lines(const sim::SimWorld& world);
// The same into a card kept by the caller: its lines' storage is reused, so a frame that draws the
// card every frame stops allocating. Lines past `count` are left as they were.
void spawn_card_lines(const sim::SimWorld& world, SpawnCardLines& out);

// Seconds since ship 0's current life began on the world clock, by the tracker: a new life number,
// a ship seen dead that is alive again, or a clock that went back restarts it at 0.
double spawn_card_age(const sim::SimWorld& world);
// Forgets ship 0, so the next reading starts a card (a new match).
void reset_spawn_card_tracker();

// Whether the pause menu is open: no card is drawn then, though its age runs on. The frame sets
// it from the game's input block before each build.
void set_hud_pause_menu_open(bool open);
bool hud_pause_menu_open();

}  // namespace hv::client

// The pages of the cockpit's scope screen, each appended after the screen's background and frame
// and before its weapons strip: the contact search, the lost-signal notice, the jammed static, and
// the two readouts of a visible target (a fighter's, and a capital ship's with its parts). All are
// drawn with the scope kit in design units; ship 0 is the own ship.
#pragma once

#include <cstdint>
#include <vector>

#include "hv_client/hud/scope_instrument.hpp"
#include "hv_client/hud/scope_kit.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/capital_state.hpp"

namespace hv::sim {
struct ShipDef;
struct SimWorld;
}  // namespace hv::sim

namespace hv::client {

// Enemies farther than kScopeRangeM (the scope's rim, scope_instrument.hpp) are not listed; one
// exactly this far is.

// Rows of the contact list; further contacts are only counted.
inline constexpr std::size_t kScopeContactRows = 3;

// The static's and the flicker's hash: 0..1 in steps of 1/65535, all arithmetic wrapping in 32 bits.
float scope_noise_hash(uint32_t x);

// Keeps, in place and in order, the contacts at most kScopeRangeM from `own` (3-D distance; a
// distance that is not a number is out of range); returns the shortened list.
std::vector<sim::ShipIndex>& scope_contacts_within_range(std::vector<sim::ShipIndex>& contacts,
                                                         const sim::SimWorld& world, sim::ShipIndex own);

// The bearing of `offset` (a world vector from the own ship) in the own ship's frame, as three
// digits: 000 dead ahead along its -z axis, 090 towards its +x axis; q is the own ship's
// orientation. Always 0..359.
uint32_t scope_bearing_deg(const sim::Vec3& offset, const sim::Quat& q);

// Ship n's definition; none past the ship list or for a class the tables lack (match data from a
// server is not trusted to keep the world's invariants).
const sim::ShipDef* hud_ship_def(const sim::SimWorld& world, sim::ShipIndex n);

void scope_search_page(const sim::SimWorld& world, std::vector<ui::UiQuad>& quads);
void scope_lost_signal_page(std::vector<ui::UiQuad>& quads);
// The static moves 24 times a second of world clock; with reduce motion it stands still.
void scope_jammed_page(const sim::SimWorld& world, bool reduce_motion, std::vector<ui::UiQuad>& quads);

// Target t as seen from ship 0, in the palette of its team. Both need t and its class in the
// world; the capital page draws the fighter page for a target whose definition has no capital.
void scope_target_page(const sim::SimWorld& world, sim::ShipIndex t, const ScopePalette& palette,
                       bool reduce_motion, std::vector<ui::UiQuad>& quads);
void scope_capital_page(const sim::SimWorld& world, sim::ShipIndex t, const ScopePalette& palette,
                        bool reduce_motion, std::vector<ui::UiQuad>& quads);

}  // namespace hv::client

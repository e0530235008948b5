// The per-ship records of a tick's snapshot: one record per ship slot, built once per tick and
// shared by every client's cut. A record pictures one ship as the pilots need it: motion and
// vitals, status bytes scaled to 0..255, its pilot's ready flag, ping and acknowledged input, its
// score, and what it is doing with a capital ship (launching, on a deck, or being one).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_net/snapshot.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server {

// round(v x 255) held to 0..255; NaN gives 0.
uint8_t fraction_byte(double v);

// One record per world ship slot, in slot order, every one visible.
std::vector<hv::net::NetShipState> build_snapshot_ship_entries(const MatchServer& server);

// The launch of ship n: none unless it rides a lane of a capital whose class has a launch
// definition.
hv::net::NetLaunchState ship_launch_status(const MatchServer& server, uint64_t n);
hv::net::NetDeckState ship_deck_status(const hv::sim::SimWorld& world, uint64_t n);
std::optional<hv::net::NetCapitalState> capital_status(const MatchServer& server, uint64_t n);

}  // namespace hv::server

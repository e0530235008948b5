// The two halves of the session's update that live in session_frame.cpp: applying one snapshot,
// and the per-frame work after the messages. Internal to the session.
#pragma once

#include <array>
#include <cstdint>

#include "hv_client/session/match_session.hpp"

namespace hv::client::detail {

void handle_snapshot(MatchSession& session, sim::SimWorld& world, sim::ShipDef& own_def,
                     std::array<std::int32_t, 2>& scores, net::Snapshot& snapshot, double dt);

// Steps 14 and 15 of the update: prediction and inputs, then timers, local shots, the close-pass
// check, shots and missiles, and the remote ships.
void frame_after_messages(MatchSession& session, sim::SimWorld& world, const sim::ControlInput& controls, double dt);

}  // namespace hv::client::detail

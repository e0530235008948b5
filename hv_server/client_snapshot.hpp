// Each client's view of the tick's snapshot. The tick builds one full snapshot of the match; before
// it goes out, every seated client gets a copy cut down to what its own ship may know: ships outside
// the interest filter or hidden behind cover clouds lose their state and launch record, their turret
// targets are blanked, and shots, missiles, clouds and events around them are left out. Ships whose
// pilots left are always hidden. When the filter lets everything through and the map has no cover
// clouds, no cut is needed and the one full snapshot serves everyone, encoded once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hv_net/snapshot.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server {

// Whether ship `ship` is shown to a client flying `viewer`: never when retired; always for the
// viewer's own ship and for a slot outside the world; otherwise when it is of interest and either a
// teammate (same non-zero team) or not hidden by cover.
bool ship_visible_to(const MatchServer& server, uint64_t viewer, uint64_t ship);

// True when no client needs a cut: the interest filter is open and the world has no cover clouds.
// Retired ships are not looked at; a host sending the full snapshot sends them as the tick built them.
bool snapshot_includes_ship(const MatchServer& server);

// The full snapshot cut for one client, or none when the client is not seated. The full snapshot is
// left as it is for the next client.
std::optional<hv::net::Snapshot> build_client_snapshot(const MatchServer& server, uint64_t client_id,
                                                       const hv::net::Snapshot& full);

// The bytes of a Snapshot message (its tag included), as the protocol encoder writes them.
std::vector<uint8_t> encode_snapshot_payload(const hv::net::Snapshot& snapshot);

// The tick's snapshot payloads for a list of viewers. With no cut needed there is one payload,
// `shared`, that every seated viewer gets; otherwise each seated viewer has its own. Viewers that
// are not seated get nothing either way.
struct SnapshotPayloads {
  std::optional<std::vector<uint8_t>> shared;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> cut;  // (viewer, payload), in the viewers' order
  std::vector<uint64_t> shared_viewers;                         // seated viewers of `shared`, in order

  // The payload of one viewer, or null when it gets none.
  const std::vector<uint8_t>* payload_for(uint64_t viewer) const;
};

SnapshotPayloads encode_client_snapshots(const MatchServer& server, const hv::net::Snapshot& full,
                                         std::span<const uint64_t> viewers);

}  // namespace hv::server

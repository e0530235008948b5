#include "hv_server/client_snapshot.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "hv_net/server_messages.hpp"
#include "hv_net/wire.hpp"
#include "hv_server/joins.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::server {
namespace {

using hv::net::Snapshot;
using hv::sim::Vec3;

constexpr uint8_t kNoSlot = 255;
constexpr uint32_t kSnapshotTag = 2;
static_assert(std::is_same_v<std::variant_alternative_t<kSnapshotTag, hv::net::ServerMessage>, Snapshot>);
// A cloud that lasts this long blocks sight lines, so every client keeps it to test its own sight.
constexpr uint32_t kSightCloudMs = 20000;

Vec3 widen(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

// The per-viewer context of one cut.
struct Viewer {
  const MatchServer& server;
  uint64_t slot;

  size_t ship_count() const { return server.world.ships.size(); }
  const Vec3& position() const { return server.world.ships[slot].motion.position; }

  bool teammate(uint64_t ship) const {
    const uint8_t team = server.world.ships[slot].team;
    return team != 0 && ship < ship_count() && server.world.ships[ship].team == team;
  }
  // The cover test a record of `owner` goes through before its own position is judged.
  bool owner_hidden(uint64_t owner) const {
    if (owner == slot || owner >= ship_count() || teammate(owner)) return false;
    return hv::sim::hidden_by_cover(server.world, position(), server.world.ships[owner].motion.position);
  }
  bool point_of_interest(const Vec3& point) const {
    return server.interest->interest_ship_point(server.world, slot, point);
  }
  // A shot, missile or cloud that is neither the viewer's nor always kept.
  bool keep_record(uint64_t owner, const std::array<float, 3>& position) const {
    return !owner_hidden(owner) && point_of_interest(widen(position));
  }
};

bool event_kept(const Viewer& v, const hv::sim::StepEvent& event) {
  const auto seen = [&](uint64_t ship) { return ship_visible_to(v.server, v.slot, ship); };
  return std::visit(
      [&](const auto& e) -> bool {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, hv::sim::WeaponFiredEvent> || std::is_same_v<E, hv::sim::CountermeasureEvent> ||
                      std::is_same_v<E, hv::sim::DeathEvent>) {
          return seen(e.ship);
        } else if constexpr (std::is_same_v<E, hv::sim::DamageEvent>) {
          return seen(e.victim);
        } else if constexpr (std::is_same_v<E, hv::sim::MissileLaunchedEvent>) {
          return seen(e.ship) || seen(e.target);
        } else if constexpr (std::is_same_v<E, hv::sim::HitEvent>) {
          return seen(e.victim) || seen(e.attacker);
        } else if constexpr (std::is_same_v<E, hv::sim::KillEvent>) {
          return seen(e.victim) || seen(e.killer);
        } else {
          static_assert(std::is_same_v<E, hv::sim::DetonationEvent>);
          return seen(e.owner) || v.point_of_interest(e.position);
        }
      },
      event);
}

template <class T, class Keep>
void copy_kept(const std::vector<T>& from, std::vector<T>& to, Keep&& keep) {
  to.clear();
  to.reserve(from.size());
  for (const T& item : from) {
    if (keep(item)) to.push_back(item);
  }
}

}  // namespace

bool ship_visible_to(const MatchServer& server, uint64_t viewer, uint64_t ship) {
  if (is_retired(server, ship)) return false;
  const auto& ships = server.world.ships;
  if (ship == viewer || ship >= ships.size()) return true;
  if (!server.interest->interest_ship_ship(server.world, viewer, ship)) return false;
  if (viewer < ships.size()) {
    const uint8_t team = ships[viewer].team;
    if (team != 0 && ships[ship].team == team) return true;
    return !hv::sim::hidden_by_cover(server.world, ships[viewer].motion.position, ships[ship].motion.position);
  }
  // An open filter with a viewer outside the world: nothing to measure cover from.
  return true;
}

bool snapshot_includes_ship(const MatchServer& server) {
  return server.interest->interest_is_open() && server.world.cover_clouds.empty();
}

std::optional<Snapshot> build_client_snapshot(const MatchServer& server, uint64_t client_id, const Snapshot& full) {
  const ClientEntry* client = find_client_entry(server.clients, client_id);
  if (client == nullptr) return std::nullopt;
  const uint64_t v = client->ship;

  // The lists that are cut are filled below; everything else is copied as the tick built it.
  Snapshot out;
  out.tick = full.tick;
  out.match_state = full.match_state;
  out.time_s = full.time_s;
  out.ships = full.ships;
  out.ended_shots = full.ended_shots;
  for (size_t l = 0; l < out.ships.size(); ++l) {
    if (is_retired(server, l)) out.ships[l].motion.reset();
  }
  if (snapshot_includes_ship(server) || v >= server.world.ships.size()) {
    out.shots = full.shots;
    out.events = full.events;
    out.missiles = full.missiles;
    out.vapours = full.vapours;
    return out;
  }

  const Viewer viewer{server, v};
  // One visibility test per entry; the turret targets below reuse them.
  std::vector<bool> visible(out.ships.size());
  for (size_t l = 0; l < out.ships.size(); ++l) {
    visible[l] = ship_visible_to(server, v, l);
    if (!visible[l]) {
      out.ships[l].motion.reset();
      out.ships[l].launch.reset();
    }
  }
  for (size_t l = 0; l < out.ships.size(); ++l) {
    auto& capital = out.ships[l].capital;
    if (!capital) continue;
    const bool entry_shown = out.ships[l].motion.has_value();
    for (uint8_t& target : capital->turret_targets) {
      if (target == kNoSlot) continue;
      const bool shown = target < visible.size() ? visible[target] : ship_visible_to(server, v, target);
      if (!entry_shown || !shown) target = kNoSlot;
    }
  }

  copy_kept(full.missiles, out.missiles, [&](const hv::net::NetMissile& m) {
    // 255 is "no target", never the viewer's own ship.
    if (m.owner == v || (m.target != kNoSlot && m.target == v)) return true;
    return viewer.keep_record(m.owner, m.position);
  });
  copy_kept(full.vapours, out.vapours, [&](const hv::net::NetVapour& c) {
    // The second of the record's two times: clouds that last 20 s or more block sight.
    if (c.owner == v || c.sight_ms >= kSightCloudMs) return true;
    return viewer.keep_record(c.owner, c.position);
  });
  copy_kept(full.shots, out.shots, [&](const hv::net::NetShot& s) {
    return s.owner == v || viewer.keep_record(s.owner, s.position);
  });
  copy_kept(full.events, out.events, [&](const hv::sim::StepEvent& e) { return event_kept(viewer, e); });
  return out;
}

std::vector<uint8_t> encode_snapshot_payload(const Snapshot& snapshot) {
  hv::net::WireWriter w;
  // The Snapshot's place in the server message set, written here so that the snapshot is not
  // copied into a message first.
  w.tag(kSnapshotTag);
  hv::net::write_snapshot(w, snapshot);
  return w.take();
}

const std::vector<uint8_t>* SnapshotPayloads::payload_for(uint64_t viewer) const {
  if (shared) {
    return std::ranges::find(shared_viewers, viewer) != shared_viewers.end() ? &*shared : nullptr;
  }
  for (const auto& [id, bytes] : cut) {
    if (id == viewer) return &bytes;
  }
  return nullptr;
}

SnapshotPayloads encode_client_snapshots(const MatchServer& server, const Snapshot& full,
                                         std::span<const uint64_t> viewers) {
  SnapshotPayloads out;
  if (snapshot_includes_ship(server)) {
    for (const uint64_t id : viewers) {
      if (find_client_entry(server.clients, id) != nullptr) out.shared_viewers.push_back(id);
    }
    out.shared = encode_snapshot_payload(full);
    return out;
  }
  for (const uint64_t id : viewers) {
    if (auto cut = build_client_snapshot(server, id, full)) out.cut.emplace_back(id, encode_snapshot_payload(*cut));
  }
  return out;
}

}  // namespace hv::server

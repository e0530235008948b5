/*
 * Serialises each server message as its variant index followed by its fields in a fixed order,
 * with no field names or per-field markers, so every write_ function and its read_ counterpart,
 * including each case of read_message, must list the same fields in the same order and types.
 * encode_server_message picks the write_fields overload through std::visit; decoding goes through
 * read_message, which reads the tag and switches on it. decode_server_message_counted asks the
 * reader for an error only after the whole message has been read. The map-name check and the
 * catalog conversion are separate steps applied to an already decoded MapChange or Welcome.
 */
#include "hv_net/server_messages.hpp"

namespace hv::net {
namespace {

// The highest tag read_message accepts; it has to stay equal to the index of ServerMessage's last
// alternative, CallOut, so adding a message means raising it and adding a case.
constexpr std::uint32_t kLastServerTag = 11;
constexpr std::size_t kMaxMapNameBytes = 64;

// Adapters with the per-element signature that list and optional take, for elements that are plain
// strings.
void write_text(WireWriter& w, const std::string& s) { w.text(s); }
void read_text(WireReader& r, std::string& s) { s = r.text(); }

void write_loadout_rules(WireWriter& w, const sim::LoadoutRules& rules) {
  w.boolean(rules.enabled);
  w.text_map(rules.locked);
  w.list(rules.disallow, write_text);
  w.boolean(rules.deck_swap);
  w.boolean(rules.respawn_swap);
}
void read_loadout_rules(WireReader& r, sim::LoadoutRules& rules) {
  rules.enabled = r.boolean();
  r.text_map(rules.locked);
  r.list(rules.disallow, read_text);
  rules.deck_swap = r.boolean();
  rules.respawn_swap = r.boolean();
}

// MatchInfo and Welcome share this set-up layout, so a field added here changes both messages on
// the wire.
void write_setup(WireWriter& w, const MatchSetup& s) {
  w.text(s.map);
  w.u32(s.kills_to_win);
  w.u64(s.max_players);
  w.f64(s.respawn_delay_s);
  w.list(s.ship_pool, write_text);
  w.text(s.ship);
  w.u8(s.teams);
  w.list(s.phases, write_text);
  w.text(s.server_name);
  w.text(s.mode);
  write_loadout_rules(w, s.loadout_rules);
}
void read_setup(WireReader& r, MatchSetup& s) {
  s.map = r.text();
  s.kills_to_win = r.u32();
  s.max_players = r.u64();
  s.respawn_delay_s = r.f64();
  r.list(s.ship_pool, read_text);
  s.ship = r.text();
  s.teams = r.u8();
  r.list(s.phases, read_text);
  s.server_name = r.text();
  s.mode = r.text();
  read_loadout_rules(r, s.loadout_rules);
}

// A document travels as its name and full text only; parsing happens later, in
// world_catalog_subset.
void write_document(WireWriter& w, const hv::sim::CatalogEntry& d) {
  w.text(d.name);
  w.text(d.text);
}
void read_document(WireReader& r, hv::sim::CatalogEntry& d) {
  d.name = r.text();
  d.text = r.text();
}
void write_definitions(WireWriter& w, const DefinitionDocuments& d) {
  w.list(d.ships, write_document);
  w.list(d.weapons, write_document);
  w.list(d.parts, write_document);
}
void read_definitions(WireReader& r, DefinitionDocuments& d) {
  r.list(d.ships, read_document);
  r.list(d.weapons, read_document);
  r.list(d.parts, read_document);
}

void write_roster_entry(WireWriter& w, const RosterEntry& e) {
  w.text(e.callsign);
  w.text(e.ship);
  w.u8(e.rank_badge);
}
void read_roster_entry(WireReader& r, RosterEntry& e) {
  e.callsign = r.text();
  e.ship = r.text();
  e.rank_badge = r.u8();
}

void write_status(WireWriter& w, const MatchStatus& s) {
  w.tag(static_cast<std::uint32_t>(s.phase));
  w.u64(s.ready);
  w.u64(s.ready_needed);
  w.f64(s.warmup_timer_s);
  w.u16(s.average_rating);
}
void read_status(WireReader& r, MatchStatus& s) {
  // The tag is read with the bound 2, the value of LobbyPhase::Running, the highest phase, so the
  // cast only ever sees the three named phases.
  s.phase = static_cast<LobbyPhase>(r.tag(2));
  s.ready = r.u64();
  s.ready_needed = r.u64();
  s.warmup_timer_s = r.f64();
  s.average_rating = r.u16();
}

void write_pilot_name(WireWriter& w, const PilotName& p) {
  w.u32(p.ship);
  w.text(p.callsign);
  w.u8(p.badge);
}
void read_pilot_name(WireReader& r, PilotName& p) {
  p.ship = r.u32();
  p.callsign = r.text();
  p.badge = r.u8();
}

using namespace server_msg;

// MatchInfo's field order; case 0 of read_message reads them back in exactly this order.
void write_fields(WireWriter& w, const MatchInfo& m) {
  w.u32(m.protocol);
  write_setup(w, m.setup);
  w.u64(m.pilots);
  w.list(m.roster, write_roster_entry);
  w.u32(m.match_id);
  write_definitions(w, m.definitions);
  write_status(w, m.status);
}
void write_fields(WireWriter& w, const Welcome& m) {
  w.u64(m.slot);
  w.f64(m.tick_hz);
  w.list(m.classes, write_text);
  w.list(m.weapons, write_text);
  write_setup(w, m.setup);
  write_definitions(w, m.definitions);
  w.text(m.callsign);
  w.optional(m.notice, write_text);
}
// Snapshots, chat scopes and call-out lines use their own codecs, which must likewise stay in step
// with read_snapshot, read_chat_scope and read_call_out_line.
void write_fields(WireWriter& w, const Snapshot& m) { write_snapshot(w, m); }
void write_fields(WireWriter& w, const Rejected& m) { w.text(m.reason); }
void write_fields(WireWriter& w, const IdleWarning& m) { w.u16(m.seconds); }
void write_fields(WireWriter& w, const ChatLine& m) {
  w.text(m.from);
  w.u8(m.team);
  write_chat_scope(w, m.scope);
  w.text(m.text);
}
void write_fields(WireWriter& w, const PilotNames& m) { w.list(m.names, write_pilot_name); }
void write_fields(WireWriter& w, const RatingCard& m) {
  w.u32(m.rating);
  w.u8(m.rank);
  w.u8(m.progress);
  w.u32(m.matches);
  w.u32(m.wins);
  w.u32(m.kills);
  w.u32(m.deaths);
  w.i16(m.delta);
  w.boolean(m.provisional);
}
void write_fields(WireWriter& w, const MapChange& m) {
  w.u32(m.match_id);
  w.text(m.map);
  w.u32(m.slot);
}
void write_fields(WireWriter& w, const CoachFollow& m) {
  w.text(m.pupil);
  w.u32(m.pupil_ship);
}
void write_fields(WireWriter& w, const PupilInputs& m) {
  w.i8(m.roll);
  w.i8(m.pitch);
  w.i8(m.yaw);
  w.boolean(m.boost);
}
void write_fields(WireWriter& w, const CallOut& m) {
  w.text(m.from);
  write_call_out_line(w, m.line);
}

ServerMessage read_message(WireReader& r) {
  const std::uint32_t tag = r.tag(kLastServerTag);
  // An empty Rejected is only something to return here; decode_server_message_counted returns the
  // reader's error instead of this value when the reader has one.
  if (!r.ok()) return Rejected{};
  switch (tag) {
    case 0: {
      MatchInfo m;
      m.protocol = r.u32();
      read_setup(r, m.setup);
      m.pilots = r.u64();
      r.list(m.roster, read_roster_entry);
      m.match_id = r.u32();
      read_definitions(r, m.definitions);
      read_status(r, m.status);
      return m;
    }
    case 1: {
      Welcome m;
      m.slot = r.u64();
      m.tick_hz = r.f64();
      r.list(m.classes, read_text);
      r.list(m.weapons, read_text);
      read_setup(r, m.setup);
      read_definitions(r, m.definitions);
      m.callsign = r.text();
      r.optional(m.notice, read_text);
      return m;
    }
    case 2: {
      // Built in place: a snapshot is the largest message and arrives every tick.
      ServerMessage message(std::in_place_type<Snapshot>);
      read_snapshot(r, std::get<Snapshot>(message));
      return message;
    }
    case 3: return Rejected{r.text()};
    case 4: return IdleWarning{r.u16()};
    case 5: {
      ChatLine m;
      m.from = r.text();
      m.team = r.u8();
      m.scope = read_chat_scope(r);
      m.text = r.text();
      return m;
    }
    case 6: {
      PilotNames m;
      r.list(m.names, read_pilot_name);
      return m;
    }
    case 7: {
      RatingCard m;
      m.rating = r.u32();
      m.rank = r.u8();
      m.progress = r.u8();
      m.matches = r.u32();
      m.wins = r.u32();
      m.kills = r.u32();
      m.deaths = r.u32();
      m.delta = r.i16();
      m.provisional = r.boolean();
      return m;
    }
    case 8: {
      MapChange m;
      m.match_id = r.u32();
      m.map = r.text();
      m.slot = r.u32();
      return m;
    }
    case 9: {
      CoachFollow m;
      m.pupil = r.text();
      m.pupil_ship = r.u32();
      return m;
    }
    case 10: {
      PupilInputs m;
      m.roll = r.i8();
      m.pitch = r.i8();
      m.yaw = r.i8();
      m.boost = r.boolean();
      return m;
    }
    case 11: {
      CallOut m;
      m.from = r.text();
      m.line = read_call_out_line(r);
      return m;
    }
    default: return Rejected{};  // not reached: the tag is at most the last
  }
}

}  // namespace

std::vector<std::uint8_t> encode_server_message(const ServerMessage& message) {
  WireWriter w;
  // The tag is the variant index, so reordering ServerMessage's alternatives changes the wire tag
  // of every message after the moved one.
  w.tag(static_cast<std::uint32_t>(message.index()));
  std::visit([&w](const auto& m) { write_fields(w, m); }, message);
  return w.take();
}

// Same decoding, with the counted form's byte count thrown away.
std::expected<ServerMessage, DecodeError> decode_server_message(std::span<const std::uint8_t> payload) {
  std::size_t decoded_bytes = 0;
  return decode_server_message_counted(payload, decoded_bytes);
}

std::expected<ServerMessage, DecodeError> decode_server_message_counted(std::span<const std::uint8_t> payload,
                                                                        std::size_t& decoded_bytes) {
  WireReader r(payload);
  ServerMessage message = read_message(r);
  // Set before the error check, so the caller gets the count even when decoding failed.
  decoded_bytes = r.decoded_bytes();
  if (const auto error = r.error()) return std::unexpected(*error);
  return message;
}

bool is_plain_map_name(std::string_view name) {
  // Example: "dust-2" and "Arena_07" pass, "../maps" fails at '.', and a 65-byte name fails on
  // length. A byte outside ASCII falls outside every range, whether char is signed or not.
  if (name.empty() || name.size() > kMaxMapNameBytes) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_';
    if (!plain) return false;
  }
  return true;
}

std::expected<void, std::string> check_map_change(const server_msg::MapChange& change) {
  // The refusal is kMapChangeRefusal copied into a string; the offending map name is not echoed
  // into it.
  if (!is_plain_map_name(change.map)) return std::unexpected(std::string(kMapChangeRefusal));
  return {};
}

std::expected<hv::sim::DefinitionTables, std::string> world_catalog_subset(const DefinitionDocuments& documents) {
  // Only forwards to the lenient catalog loader; the documents themselves are not changed here.
  return hv::sim::world_from_catalog_lenient(documents);
}

}  // namespace hv::net

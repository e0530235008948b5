/*
 * Encodes and decodes the messages a client sends. Each message goes on the wire as its fixed tag
 * followed by its fields, and read_message reads them back in exactly the order write_fields
 * writes them, so adding or moving a field means changing both sides together. kClientTags turns a
 * variant index into its wire tag, and read_message's switch turns a tag back into an alternative,
 * skipping tag 8. The file also converts between the 16-bit arming form and the loadout code with
 * one byte per choice, and gives each call-out line its text.
 */
#include "hv_net/client_messages.hpp"

#include <array>

namespace hv::net {
namespace {

// Wire tag of each alternative of ClientMessage, in variant order.
constexpr std::array<std::uint32_t, std::variant_size_v<ClientMessage>> kClientTags = {0, 1, 2,  3,  4,  5,
                                                                                        6, 7, 9, 10, 11, 12};
// The highest assigned tag, passed to r.tag as the bound of the read.
constexpr std::uint32_t kLastClientTag = 12;

void write_optional_text(WireWriter& w, const std::optional<std::string>& s) {
  w.optional(s, [](WireWriter& ww, const std::string& v) { ww.text(v); });
}
void read_optional_text(WireReader& r, std::optional<std::string>& s) {
  r.optional(s, [](WireReader& rr, std::string& v) { v = rr.text(); });
}

// This order is the wire layout of one sample: a u32, four f64, three flags, a u8, three more
// flags and a u8. read_input_sample must follow it exactly.
void write_input_sample(WireWriter& w, const InputSample& s) {
  w.u32(s.seq);
  w.f64(s.pitch);
  w.f64(s.yaw);
  w.f64(s.roll);
  w.f64(s.throttle);
  w.boolean(s.boost);
  w.boolean(s.drift);
  w.boolean(s.fire);
  w.u8(s.power);
  w.boolean(s.missile_mode);
  w.boolean(s.chaff);
  w.boolean(s.alternate_fire);
  w.u8(s.target);
}
void read_input_sample(WireReader& r, InputSample& s) {
  s.seq = r.u32();
  s.pitch = r.f64();
  s.yaw = r.f64();
  s.roll = r.f64();
  s.throttle = r.f64();
  s.boost = r.boolean();
  s.drift = r.boolean();
  s.fire = r.boolean();
  s.power = r.u8();
  s.missile_mode = r.boolean();
  s.chaff = r.boolean();
  s.alternate_fire = r.boolean();
  s.target = r.u8();
}

using namespace client_msg;

// Mirrors case 0 of read_message field for field. A proof, when present, is two texts with the
// public key first.
void write_fields(WireWriter& w, const Hello& m) {
  w.u32(m.protocol);
  w.text(m.callsign);
  write_optional_text(w, m.ship);
  write_optional_text(w, m.seat_token);
  w.u16(m.arming);
  w.optional(m.proof, [](WireWriter& ww, const HelloProof& p) {
    ww.text(p.public_key);
    ww.text(p.signature);
  });
}
void write_fields(WireWriter& w, const ArmingChoice& m) { w.u16(m.arming); }
void write_fields(WireWriter& w, const ChangeShip& m) { w.text(m.ship); }
// A message without fields is encoded as its tag alone.
void write_fields(WireWriter&, const ArmingConfirm&) {}
void write_fields(WireWriter&, const InfoRequest&) {}
void write_fields(WireWriter&, const Ready&) {}
void write_fields(WireWriter& w, const Inputs& m) { w.list(m.samples, write_input_sample); }
void write_fields(WireWriter& w, const Chat& m) {
  w.text(m.text);
  write_chat_scope(w, m.scope);
}
void write_fields(WireWriter& w, const Version& m) { w.text(m.build); }
void write_fields(WireWriter& w, const MapLoaded& m) { w.u32(m.match_id); }
void write_fields(WireWriter& w, const CoachRequest& m) {
  w.text(m.callsign);
  write_optional_text(w, m.pupil);
  write_optional_text(w, m.grant);
}
void write_fields(WireWriter& w, const CallOut& m) { write_call_out_line(w, m.line); }

// Reads the tag first, then builds the alternative it names from the fields that follow.
ClientMessage read_message(WireReader& r) {
  const std::uint32_t tag = r.tag(kLastClientTag);
  // Once the tag read has failed, this return value is never used: decode_client_message finds the
  // reader's error and returns that instead.
  if (!r.ok()) return Ready{};
  switch (tag) {
    case 0: {
      Hello m;
      m.protocol = r.u32();
      m.callsign = r.text();
      read_optional_text(r, m.ship);
      read_optional_text(r, m.seat_token);
      m.arming = r.u16();
      r.optional(m.proof, [](WireReader& rr, HelloProof& p) {
        p.public_key = rr.text();
        p.signature = rr.text();
      });
      return m;
    }
    case 1: return ArmingChoice{r.u16()};
    case 2: return ChangeShip{r.text()};
    case 3: return ArmingConfirm{};
    case 4: return InfoRequest{};
    case 5: return Ready{};
    case 6: {
      Inputs m;
      r.list(m.samples, read_input_sample);
      return m;
    }
    case 7: {
      Chat m;
      m.text = r.text();
      m.scope = read_chat_scope(r);
      return m;
    }
    case 9: return Version{r.text()};
    case 10: return MapLoaded{r.u32()};
    case 11: {
      CoachRequest m;
      m.callsign = r.text();
      read_optional_text(r, m.pupil);
      read_optional_text(r, m.grant);
      return m;
    }
    case 12: return CallOut{read_call_out_line(r)};
    // A tag that passes the bound but names no message is rejected as a bad value.
    default:  // 8 was never given to a message
      r.fail(DecodeError::BadValue);
      return Ready{};
  }
}

}  // namespace

// Any value outside the listed lines falls through the switch and gets an empty text.
std::string_view call_out_text(CallOutLine line) {
  switch (line) {
    case CallOutLine::Break: return "Break!";
    case CallOutLine::ChaffNow: return "Chaff. Now.";
    case CallOutLine::ShieldsForward: return "Shields forward.";
    case CallOutLine::ShieldsAft: return "Shields aft.";
    case CallOutLine::PowerToWeapons: return "Power to weapons.";
    case CallOutLine::PowerToShields: return "Power to shields.";
    case CallOutLine::PowerToEngines: return "Power to engines.";
    case CallOutLine::MoreThrottle: return "More throttle.";
    case CallOutLine::LessThrottle: return "Less throttle.";
    case CallOutLine::Boost: return "Boost.";
    case CallOutLine::TargetNearest: return "Target the nearest.";
    case CallOutLine::PullUp: return "Pull up!";
    case CallOutLine::Good: return "Good.";
  }
  return "";
}

// Each of the four bytes must be from 0 to 15 to fit a four-bit slot. Example: code 0x0F020301 has
// bytes 1, 3, 2 and 15 from the lowest up, which gives arming 0xF231. A byte of 0x10 in any slot
// gives no arming.
std::optional<std::uint16_t> arming_from_loadout_code(std::uint32_t loadout_code) {
  std::uint16_t arming = 0;
  for (int slot = 0; slot < 4; ++slot) {
    const std::uint32_t choice = (loadout_code >> (8 * slot)) & 0xFF;
    if (choice > 15) return std::nullopt;
    arming = static_cast<std::uint16_t>(arming | (choice << (4 * slot)));
  }
  return arming;
}

// Spreads each four-bit slot into its own byte, so 0xF231 gives 0x0F020301 again. Every arming
// value has a code.
std::uint32_t loadout_code_from_arming(std::uint16_t arming) {
  std::uint32_t code = 0;
  for (int slot = 0; slot < 4; ++slot) code |= static_cast<std::uint32_t>((arming >> (4 * slot)) & 0xF) << (8 * slot);
  return code;
}

// Indexes kClientTags by variant position, so the array must list the tags in the same order as
// ClientMessage lists its alternatives.
std::uint32_t client_message_tag(const ClientMessage& message) { return kClientTags[message.index()]; }

// The tag is written first so that the reader can choose the alternative before it reads any
// field.
std::vector<std::uint8_t> encode_client_message(const ClientMessage& message) {
  WireWriter w;
  w.tag(client_message_tag(message));
  std::visit([&w](const auto& m) { write_fields(w, m); }, message);
  return w.take();
}

// If the read left an error in the reader, that error is the result; otherwise the decoded message
// is.
std::expected<ClientMessage, DecodeError> decode_client_message(std::span<const std::uint8_t> payload) {
  WireReader r(payload);
  ClientMessage message = read_message(r);
  if (const auto error = r.error()) return std::unexpected(*error);
  return message;
}

void write_chat_scope(WireWriter& w, ChatScope scope) { w.tag(static_cast<std::uint32_t>(scope)); }
// The enum values equal their wire tags. 2 is Coach, the last scope, and it bounds the tag read.
ChatScope read_chat_scope(WireReader& r) { return static_cast<ChatScope>(r.tag(2)); }

void write_call_out_line(WireWriter& w, CallOutLine line) { w.tag(static_cast<std::uint32_t>(line)); }
// Call-out lines travel as their enum values, and kLastCallOutLine bounds the read, so it must
// stay equal to the last enumerator.
CallOutLine read_call_out_line(WireReader& r) { return static_cast<CallOutLine>(r.tag(kLastCallOutLine)); }

}  // namespace hv::net

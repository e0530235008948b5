/*
 * Checks the client and server message codecs against hand-written byte layouts and against random
 * messages of every variant. Golden cases encode a message and compare its exact bytes, then
 * decode those bytes and compare the result with the message, so both directions are pinned.
 * Refusal cases name the DecodeError that each malformed layout must give. Other tests cover the
 * loadout-code conversion, the call-out texts, the map-name check on MapChange, and a random round
 * trip that also cuts every encoding short. The last test sends the shipped data catalog through a
 * Welcome and builds definition tables from what arrives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_net/server_messages.hpp"
#include "protocol_gen.hpp"
#include "wire_bytes.hpp"

namespace hv::net {
namespace messages_test {
namespace {

using test::Bytes;
using test::concat;
using test::hex;
using test::show;

// Copies the text's bytes unchanged, so that string payloads can be written next to their hex
// length bytes.
Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// ---- client messages ----

InputSample golden_sample() {
  // Most fields are set away from their defaults, so a field the encoder drops shows up in the
  // golden bytes. A seq of 1 keeps the sequence number to a single byte.
  InputSample s;
  s.seq = 1;
  s.pitch = 1.0;
  s.yaw = -1.0;
  s.roll = 0.5;
  s.throttle = 0.25;
  s.boost = true;
  s.fire = true;
  s.power = 0x52;
  s.chaff = true;
  s.target = 255;
  return s;
}

// Each case is checked both ways: encoding must give exactly the listed bytes, and decoding those
// bytes must give back an equal message. The bytes are compared through show, which prints them as
// spaced hex, so a mismatch shows up in readable form.
TEST(ClientMessages, EncodeToTheirExactBytesAndBack) {
  using namespace client_msg;
  struct Case {
    const char* what;
    ClientMessage message;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"Ready", Ready{}, hex("05")},
      {"InfoRequest", InfoRequest{}, hex("04")},
      {"ArmingConfirm", ArmingConfirm{}, hex("03")},
      {"ArmingChoice", ArmingChoice{0x4321}, hex("01 A1 86 01")},
      {"ChangeShip", ChangeShip{"lancer"}, concat({hex("02 06"), ascii("lancer")})},
      {"Chat", Chat{"hi", ChatScope::Team}, hex("07 02 68 69 01")},
      {"CallOut", CallOut{CallOutLine::Good}, hex("0C 0C")},
      {"MapLoaded", MapLoaded{300}, hex("0A AC 02")},
      {"Version", Version{"0.1.0-alpha.12"}, concat({hex("09 0E"), ascii("0.1.0-alpha.12")})},
      {"bare Hello", Hello{42, "pilot", {}, {}, 0x4321, {}}, concat({hex("00 2A 05"), ascii("pilot"), hex("00 00 A1 86 01 00")})},
      {"full Hello", Hello{42, "ab", "x", "t", 1, HelloProof{"k", "s"}},
       hex("00 2A 02 61 62 01 01 78 01 01 74 01 01 01 6B 01 73")},
      {"CoachRequest", CoachRequest{"c", {}, "g"}, hex("0B 01 63 00 01 01 67")},
      {"Inputs", Inputs{{golden_sample()}},
       hex("06 01 01"
           " 00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 F0 BF  00 00 00 00 00 00 E0 3F  00 00 00 00 00 00 D0 3F"
           " 01 00 01 52 00 01 00 FF")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(encode_client_message(c.message)), show(c.bytes)) << c.what;
    const auto back = decode_client_message(c.bytes);
    ASSERT_TRUE(back.has_value()) << c.what << ": " << decode_error_name(back.error());
    EXPECT_EQ(*back, c.message) << c.what;
  }
}

// Each sample takes its variable-length sequence number plus 40 fixed bytes, and the message adds
// one tag byte and one count byte. Here that is 2 + 41 + 42 + 43 = 128 bytes.
TEST(ClientMessages, InputsOfThreeSamplesAreFortyBytesEachPlusTheSequence) {
  InputSample a = golden_sample(), b = golden_sample(), c = golden_sample();
  a.seq = 1;       // 1 byte
  b.seq = 200;     // 2 bytes
  c.seq = 70'000;  // 3 bytes
  const Bytes bytes = encode_client_message(client_msg::Inputs{{a, b, c}});
  EXPECT_EQ(bytes.size(), 2u + (1 + 40) + (2 + 40) + (3 + 40));
  EXPECT_EQ(show(Bytes(bytes.begin(), bytes.begin() + 2)), "06 03");
}

// Each case must fail with exactly the listed error, so a change that still refuses the input but
// for a different reason shows up here.
TEST(ClientMessages, RefusesWhatTheLayoutDoesNotAllow) {
  struct Case {
    const char* bytes;
    DecodeError error;
  };
  const Case cases[] = {
      {"", DecodeError::UnexpectedEnd},
      {"08", DecodeError::BadValue},  // the unassigned tag
      {"0D", DecodeError::BadValue},
      {"80 80 80 80 10", DecodeError::BadVarint},
      {"07 02 68 69 03", DecodeError::BadValue},  // a chat scope of 3
      {"0C 0D", DecodeError::BadValue},           // a call-out line of 13
      {"00 2A 00 02", DecodeError::BadOptionTag},
      {"07 02 68", DecodeError::UnexpectedEnd},
      // An input sample's flag byte of 2 drops the whole message.
      {"06 01 01 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 F0 BF 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 D0 3F"
       " 01 02 01 52 00 01 00 FF",
       DecodeError::BadBool},
  };
  for (const Case& c : cases) {
    const auto got = decode_client_message(hex(c.bytes));
    ASSERT_FALSE(got.has_value()) << c.bytes;
    EXPECT_EQ(got.error(), c.error) << c.bytes;
  }
}

// Decoding stops at the end of the message and does not require the input to be used up.
TEST(ClientMessages, IgnoreBytesAfterTheMessage) {
  EXPECT_EQ(decode_client_message(hex("05 FF FF 02")), ClientMessage(client_msg::Ready{}));
  EXPECT_EQ(decode_client_message(hex("0A AC 02 00")), ClientMessage(client_msg::MapLoaded{300}));
}

// No client message uses tag 8, so the tags after Chat's 7 are shifted up by one: Version is 9 and
// CallOut is 12.
TEST(ClientMessages, TagsSkipTheUnassignedEight) {
  EXPECT_EQ(client_message_tag(client_msg::Chat{}), 7u);
  EXPECT_EQ(client_message_tag(client_msg::Version{}), 9u);
  EXPECT_EQ(client_message_tag(client_msg::CallOut{}), 12u);
}

// A loadout code holds one choice per byte and an arming value holds one choice per four-bit
// nibble, so 0x04030201 packs to 0x4321. Any byte above 15 does not fit in a nibble, so the result
// is none. The loop checks that every seventh arming value survives the trip to a loadout code and
// back.
TEST(ClientMessages, ArmingConvertsFromALoadoutCodeOnlyWhenEveryChoiceFits) {
  EXPECT_EQ(arming_from_loadout_code(0), std::optional<std::uint16_t>(0));
  EXPECT_EQ(arming_from_loadout_code(0x04030201), std::optional<std::uint16_t>(0x4321));
  EXPECT_EQ(arming_from_loadout_code(0x0F0F0F0F), std::optional<std::uint16_t>(0xFFFF));
  for (const std::uint32_t code : {0x00000010u, 0x00001000u, 0x00100000u, 0x10000000u, 0x000000FFu, 0xFF000000u}) {
    EXPECT_EQ(arming_from_loadout_code(code), std::nullopt) << std::hex << code;
  }
  EXPECT_EQ(loadout_code_from_arming(0x4321), 0x04030201u);
  EXPECT_EQ(loadout_code_from_arming(0xFFFF), 0x0F0F0F0Fu);
  for (std::uint32_t a = 0; a <= 0xFFFF; a += 7) {
    ASSERT_EQ(arming_from_loadout_code(loadout_code_from_arming(static_cast<std::uint16_t>(a))),
              std::optional<std::uint16_t>(a));
  }
}

TEST(ClientMessages, CallOutLinesCarryTheirTexts) {
  EXPECT_EQ(call_out_text(CallOutLine::Break), "Break!");
  EXPECT_EQ(call_out_text(CallOutLine::ChaffNow), "Chaff. Now.");
  EXPECT_EQ(call_out_text(CallOutLine::TargetNearest), "Target the nearest.");
  EXPECT_EQ(call_out_text(CallOutLine::Good), "Good.");
}

// ---- server messages ----

MatchSetup golden_setup() {
  // Welcome and MatchInfo below both embed this setup, so its encoding is pinned once, in
  // golden_setup_bytes.
  MatchSetup s;
  s.map = "m";
  s.kills_to_win = 10;
  s.max_players = 8;
  s.respawn_delay_s = 3.0;
  s.ship_pool = {"f"};
  s.ship = "f";
  s.teams = 2;
  s.server_name = "";
  s.mode = "dogfight";
  s.loadout_rules.enabled = true;
  s.loadout_rules.locked = {{"primary", "p"}};
  s.loadout_rules.disallow = {"q"};
  s.loadout_rules.deck_swap = false;
  s.loadout_rules.respawn_swap = true;
  return s;
}
// Must change together with golden_setup, because the Welcome and MatchInfo golden cases splice
// these bytes in where the setup goes.
Bytes golden_setup_bytes() {
  return concat({hex("01 6D 0A 08 00 00 00 00 00 00 08 40 01 01 66 01 66 02 00 00 08"), ascii("dogfight"),
                 hex("01 01 07"), ascii("primary"), hex("01 70 01 01 71 00 01")});
}

TEST(ServerMessages, EncodeToTheirExactBytesAndBack) {
  using namespace server_msg;
  // Welcome and MatchInfo are built field by field ahead of the table. Their expected bytes reuse
  // golden_setup_bytes, and each case is checked in both directions, as on the client side.
  Welcome welcome;
  welcome.slot = 1;
  welcome.tick_hz = 30.0;
  welcome.classes = {"f"};
  welcome.setup = golden_setup();
  welcome.definitions.ships = {{"ships/f", "{}"}};
  welcome.callsign = "c";

  MatchInfo info;
  info.setup = golden_setup();
  info.pilots = 3;
  info.roster = {{"a", "f", 4}};
  info.match_id = 9;
  info.status = MatchStatus{LobbyPhase::WarmUp, 2, 2, 12.5, 1040};

  struct Case {
    const char* what;
    ServerMessage message;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"IdleWarning", IdleWarning{20}, hex("04 14")},
      {"PupilInputs", PupilInputs{-127, 0, 127, true}, hex("0A 81 00 7F 01")},
      {"CallOut", CallOut{"ann", CallOutLine::Break}, hex("0B 03 61 6E 6E 00")},
      {"RatingCard", RatingCard{1000, 3, 50, 10, 4, 30, 20, -5, true}, hex("07 E8 07 03 32 0A 04 1E 14 09 01")},
      {"ChatLine", ChatLine{"a", 2, ChatScope::Team, "hi"}, hex("05 01 61 02 01 02 68 69")},
      {"MapChange", MapChange{300, "m1", 4}, hex("08 AC 02 02 6D 31 04")},
      {"CoachFollow", CoachFollow{"p", 3}, hex("09 01 70 03")},
      {"Rejected", Rejected{"HV-E03"}, concat({hex("03 06"), ascii("HV-E03")})},
      {"PilotNames", PilotNames{{{2, "a", 5}, {300, "", 0}}}, hex("06 02 02 01 61 05 AC 02 00 00")},
      {"Welcome", welcome,
       concat({hex("01 01 00 00 00 00 00 00 3E 40 01 01 66 00"), golden_setup_bytes(), hex("01 07"),
               ascii("ships/f"), hex("02 7B 7D 00 00 01 63 00")})},
      {"MatchInfo", info,
       concat({hex("00 2A"), golden_setup_bytes(),
               hex("03 01 01 61 01 66 04 09 00 00 00 01 02 02 00 00 00 00 00 00 29 40 90 08")})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(encode_server_message(c.message)), show(c.bytes)) << c.what;
    const auto back = decode_server_message(c.bytes);
    ASSERT_TRUE(back.has_value()) << c.what << ": " << decode_error_name(back.error());
    EXPECT_EQ(*back, c.message) << c.what;
  }
}

TEST(ServerMessages, RefusesWhatTheLayoutDoesNotAllow) {
  struct Case {
    const char* bytes;
    DecodeError error;
  };
  const Case cases[] = {
      {"0C", DecodeError::BadValue},
      {"80 01", DecodeError::BadValue},               // tag 128 in a two-byte form
      {"0A 81 00 7F 02", DecodeError::BadBool},       // a boost byte of 2
      {"0B 03 61 6E 6E 0D", DecodeError::BadValue},   // a call-out line of 13
      {"05 01 61 02 03 02 68 69", DecodeError::BadValue},  // a chat scope of 3
      {"07 E8 07 03 32 0A 04 1E 14 09 02", DecodeError::BadBool},
      {"04 FF FF 04", DecodeError::BadVarint},
      {"04", DecodeError::UnexpectedEnd},
      {"01 01 00 00 00 00 00 00 3E", DecodeError::UnexpectedEnd},
  };
  for (const Case& c : cases) {
    const auto got = decode_server_message(hex(c.bytes));
    ASSERT_FALSE(got.has_value()) << c.bytes;
    EXPECT_EQ(got.error(), c.error) << c.bytes;
  }
}

TEST(ServerMessages, MatchStatusPhaseBeyondRunningIsRefused) {
  server_msg::MatchInfo info;
  Bytes bytes = encode_server_message(info);
  // The status closes the message: phase, ready, ready needed, an 8-byte timer, the rating.
  const std::size_t phase_at = bytes.size() - 1 - 8 - 1 - 1 - 1;
  // Confirms that the offset lands on a zero phase before the byte is overwritten. Phase 2 must
  // still decode and phase 3 must be refused.
  ASSERT_EQ(bytes[phase_at], 0);
  bytes[phase_at] = 3;
  EXPECT_EQ(decode_server_message(bytes).error(), DecodeError::BadValue);
  bytes[phase_at] = 2;
  EXPECT_TRUE(decode_server_message(bytes).has_value());
}

// Names of 1 to 64 characters made of letters, digits, '-' and '_' are accepted. Spaces, slashes,
// dots, non-ASCII bytes, an empty name and a 65th character are all refused, with one fixed
// message.
TEST(ServerMessages, MapChangeTakesOnlyPlainMapNames) {
  struct Case {
    std::string map;
    bool accepted;
  };
  const Case cases[] = {
      {"crater-2_b", true},
      {std::string(64, 'a'), true},
      {"a b", false},
      {std::string(65, 'a'), false},
      {"", false},
      {"../maps", false},
      {"maps/x", false},
      {"caf\xC3\xA9", false},
      {"x.json", false},
  };
  for (const Case& c : cases) {
    const auto got = check_map_change(server_msg::MapChange{7, c.map, 1});
    EXPECT_EQ(got.has_value(), c.accepted) << c.map;
    if (!c.accepted) {
      EXPECT_EQ(got.error(), "map change: refusing a map name that is not a plain name") << c.map;
    }
  }
}

// ---- every variant, at random ----

template <class Message, class Encode, class Decode>
void expect_round_trip(const Message& m, Encode encode, Decode decode, const char* side, std::size_t variant) {
  // Checks that decode(encode(m)) equals m and that re-encoding the result gives identical bytes.
  // It then checks that each shorter prefix fails with UnexpectedEnd and not with some other
  // error.
  const Bytes bytes = encode(m);
  const auto back = decode(bytes);
  ASSERT_TRUE(back.has_value()) << side << " variant " << variant << ": " << decode_error_name(back.error());
  ASSERT_EQ(*back, m) << side << " variant " << variant;
  ASSERT_EQ(encode(*back), bytes);
  // Every cut of the payload is short of something.
  const std::size_t step = bytes.size() > 400 ? bytes.size() / 97 : 1;
  for (std::size_t n = 0; n < bytes.size(); n += step) {
    // n starts at 0, so an empty input is checked as well.
    const auto cut = decode(std::span<const std::uint8_t>(bytes.data(), n));
    ASSERT_FALSE(cut.has_value()) << side << " variant " << variant << " cut at " << n;
    ASSERT_EQ(cut.error(), DecodeError::UnexpectedEnd) << side << " variant " << variant << " cut at " << n;
  }
}

TEST(Messages, RandomMessagesOfEveryVariantRoundTrip) {
  // A fixed seed makes the random messages the same on every run, so a failure can be reproduced.
  test::Gen g(0x5eed'0014);
  for (int round = 0; round < 60; ++round) {
    for (std::size_t v = 0; v < test::kClientVariants; ++v) {
      const ClientMessage m = test::random_client_message(g, v);
      // Confirms that the generator built the requested alternative, so each round covers every
      // variant exactly once.
      ASSERT_EQ(m.index(), v);
      expect_round_trip(m, encode_client_message, decode_client_message, "client", v);
    }
    for (std::size_t v = 0; v < test::kServerVariants; ++v) {
      const ServerMessage m = test::random_server_message(g, v);
      ASSERT_EQ(m.index(), v);
      expect_round_trip(m, encode_server_message, decode_server_message, "server", v);
    }
  }
}

}  // namespace
}  // namespace messages_test
}  // namespace hv::net

namespace hv::net {
namespace messages_test {
namespace {

// A client builds its tables from the documents a Welcome carries: the shipped catalog survives the
// wire and builds the same tables; a broken document names itself.
TEST(WorldCatalogSubset, BuildsTablesFromTheWelcomesDocuments) {
  // Reads the catalog from the data folder of the source tree, with HV_SOURCE_DIR supplied by the
  // build.
  auto catalog = hv::sim::load_catalog(std::string(HV_SOURCE_DIR) + "/data", std::nullopt);
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  server_msg::Welcome welcome;
  welcome.definitions = *catalog;
  // The catalog goes through a full encode and decode, so the tables below are built from what a
  // client would actually receive.
  auto decoded = decode_server_message(encode_server_message(ServerMessage{welcome}));
  ASSERT_TRUE(decoded.has_value());
  const auto& docs = std::get<server_msg::Welcome>(*decoded).definitions;
  auto tables = world_catalog_subset(docs);
  ASSERT_TRUE(tables.has_value()) << tables.error();
  auto local = hv::sim::world_from_catalog(*catalog);
  ASSERT_TRUE(local.has_value()) << local.error();
  // Only the counts of ships, weapons and parts are compared with tables built locally from the
  // same catalog.
  EXPECT_EQ(tables->ships.size(), local->ships.size());
  EXPECT_EQ(tables->weapons.size(), local->weapons.size());
  EXPECT_EQ(tables->parts.size(), local->parts.size());

  // A document whose text is a lone opening brace must make the whole build fail, with an error
  // that starts with that document's name.
  DefinitionDocuments broken = docs;
  broken.weapons.push_back({"weapons/zz_broken", "{"});
  auto refused = world_catalog_subset(broken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("weapons/zz_broken: ")) << refused.error();
}

}  // namespace
}  // namespace messages_test
}  // namespace hv::net

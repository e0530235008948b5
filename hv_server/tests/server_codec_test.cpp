// The server's half of the message codec: the exact bytes of the messages it writes, the bounds of
// its decoder, and that every message the server builds reads back equal with the client's decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_server/client_snapshot.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/match_info.hpp"
#include "hv_server/tests/core_support.hpp"

namespace hv::server {
namespace server_codec_test {
namespace {

using hv::net::DecodeError;
using hv::net::ServerMessage;
using Bytes = std::vector<uint8_t>;
namespace sm = hv::net::server_msg;
namespace cm = hv::net::client_msg;

// Each case compares the whole encoded vector with a fixed byte list. A change in field order,
// integer width or integer encoding of any of these messages therefore fails here, and the case's
// label names the message.
TEST(ServerCodec, WritesTheWireFormsOfItsMessages) {
  sm::RatingCard card{.rating = 1006, .rank = 1, .progress = 8, .matches = 1, .wins = 1, .kills = 3, .deaths = 1,
                      .delta = 6, .provisional = true};
  // losing copies card and changes only the sign of delta and the provisional flag. Its expected
  // bytes match the rating card case up to the last two, so those two bytes show how a negative
  // delta and a false flag are written.
  sm::RatingCard losing = card;
  losing.delta = -3;
  losing.provisional = false;
  // The expected bytes for the long rejection are this three-byte prefix followed by 200 'x'
  // bytes, added by resizing rather than written out.
  Bytes long_text = {0x03, 0xC8, 0x01};
  long_text.resize(long_text.size() + 200, 'x');

  struct Case {
    const char* what;
    ServerMessage message;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"idle warning", sm::IdleWarning{20}, {0x04, 0x14}},
      {"server notice", sm::ChatLine{"", 0, hv::net::ChatScope::All, "hi"}, {0x05, 0x00, 0x00, 0x00, 0x02, 0x68, 0x69}},
      {"rating card", card, {0x07, 0xEE, 0x07, 0x01, 0x08, 0x01, 0x01, 0x03, 0x01, 0x0C, 0x01}},
      {"delta -3", losing, {0x07, 0xEE, 0x07, 0x01, 0x08, 0x01, 0x01, 0x03, 0x01, 0x05, 0x00}},
      {"200-byte text", sm::Rejected{std::string(200, 'x')}, long_text},
      {"map change", sm::MapChange{2, "plain", 300}, {0x08, 0x02, 0x05, 'p', 'l', 'a', 'i', 'n', 0xAC, 0x02}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hv::net::encode_server_message(c.message), c.bytes) << c.what;
  }
}

TEST(ServerCodec, DecodesClientMessagesWithinItsBounds) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<hv::net::ClientMessage> message;
    // A failing case that omits its error would expect UnexpectedEnd; the failing cases here name
    // their error anyway.
    DecodeError error = DecodeError::UnexpectedEnd;
  };
  // The first case shows that bytes left over after a complete Ready are not an error. The arming
  // and varint cases set how many bytes an integer of each width may take.
  const std::vector<Case> cases = {
      {"ready with trailing bytes", {0x05, 0xFF}, cm::Ready{}},
      {"arming 65535", {0x01, 0xFF, 0xFF, 0x03}, cm::ArmingChoice{65535}},
      {"u16 third byte above 3", {0x01, 0x80, 0x80, 0x04}, std::nullopt, DecodeError::BadVarint},
      {"u32 of six bytes", {0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::nullopt, DecodeError::BadVarint},
      {"empty", {}, std::nullopt, DecodeError::UnexpectedEnd},
      {"tag 8", {0x08}, std::nullopt, DecodeError::BadValue},
      {"tag 13", {0x0D}, std::nullopt, DecodeError::BadValue},
      {"chat scope 3", {0x07, 0x00, 0x03}, std::nullopt, DecodeError::BadValue},
      {"call-out 13", {0x0C, 0x0D}, std::nullopt, DecodeError::BadValue},
      {"proof tag 2", {0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x02}, std::nullopt, DecodeError::BadOptionTag},
      {"text past the end", {0x02, 0x05, 'a', 'b'}, std::nullopt, DecodeError::UnexpectedEnd},
      {"text not UTF-8", {0x09, 0x02, 0xC3, 0x28}, std::nullopt, DecodeError::BadUtf8},
      {"inputs cut short", {0x06, 0x01, 0x07}, std::nullopt, DecodeError::UnexpectedEnd},
  };
  for (const Case& c : cases) {
    const auto got = hv::net::decode_client_message(c.bytes);
    // A case with a message must decode and compare equal. Otherwise decoding must fail with
    // exactly the listed error, so a decoder that rejects the input for another reason still fails
    // the test.
    if (c.message) {
      ASSERT_TRUE(got.has_value()) << c.what;
      EXPECT_EQ(*got, *c.message) << c.what;
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), c.error) << c.what;
    }
  }

  // A million samples claimed in 20 bytes: the count is larger than the payload, so nothing is
  // reserved, and the first sample the payload lacks ends the decoding.
  Bytes forged = {0x06, 0xC0, 0x84, 0x3D};
  // The four header bytes are padded with zeros to 20 bytes in all, far fewer than the claimed
  // count of samples needs.
  forged.resize(20, 0);
  const auto got = hv::net::decode_client_message(forged);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), DecodeError::UnexpectedEnd);
}

// What the server builds, read back by the client's decoder.
TEST(ServerCodec, EverythingTheServerBuildsReadsBackEqual) {
  ServerConfig c = test::core_config();
  c.max_players = 4;
  MatchServer s = test::build(c);
  // The non-ASCII server and pilot names make the round trip below carry multi-byte UTF-8 text.
  set_server_names(s, "Ålesund ☄", "dogfight");
  std::vector<ServerMessage> built;
  auto welcome = handle_local_join(s, 1, "Ünïcode", std::nullopt);
  ASSERT_TRUE(welcome);
  built.emplace_back(*welcome);
  ASSERT_TRUE(handle_local_join(s, 2, "Two", std::nullopt));
  s.interest = std::make_unique<RadiusInterest>(1e9);
  s.ready_countdown = 3.25;
  built.emplace_back(build_match_info(s));
  built.emplace_back(sm::PilotNames{match_clients_iter(s)});
  s.map_change_notices = {2};
  // Each notice returned by take_map_change_notices becomes one MapChange, so the pending notice
  // set above is also checked through the codec.
  for (const auto& notice : take_map_change_notices(s)) {
    built.emplace_back(sm::MapChange{notice.match_number, notice.map, notice.ship});
  }

  // The full snapshot holds one entry per world ship, each with only its motion set, plus one kill
  // event. build_client_snapshot then cuts it down for seat 1.
  hv::net::Snapshot full;
  full.tick = 9;
  // Values a float holds exactly: the wire narrows the flight record to f32.
  for (size_t i = 0; i < s.world.ships.size(); ++i) {
    hv::net::NetShipState e;
    e.motion = hv::net::NetMotion{};
    e.motion->motion.position = {static_cast<double>(i), 2.5, -8.0};
    full.ships.push_back(e);
  }
  full.events = {hv::sim::KillEvent{.victim = 0, .killer = 1, .weapon = "gun"}};
  auto cut = build_client_snapshot(s, 1, full);
  ASSERT_TRUE(cut);
  built.emplace_back(*cut);

  // Every built message goes through the server encoder and the client decoder. On failure, the
  // variant index and the decoder's error name identify which message broke.
  for (const ServerMessage& message : built) {
    const Bytes bytes = hv::net::encode_server_message(message);
    const auto back = hv::net::decode_server_message(bytes);
    ASSERT_TRUE(back.has_value()) << message.index() << ": " << hv::net::decode_error_name(back.error());
    EXPECT_EQ(*back, message) << message.index();
  }
  // Encoding the cut snapshot on its own must give the same bytes as encoding it as a server
  // message.
  EXPECT_EQ(encode_snapshot_payload(*cut), hv::net::encode_server_message(*cut));
}

}  // namespace
}  // namespace server_codec_test
}  // namespace hv::server

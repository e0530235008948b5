// The session layer in process: a started server driven tick by tick against real loopback clients
// (simulated time, nothing sleeps), and the coach grant check.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "../core_support.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_rating/identity.hpp"
#include "hv_rating/ratings.hpp"
#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/udp_socket.hpp"
#include "hv_server/joins.hpp"
#include "hv_server/program/coach_seats.hpp"
#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/program/server_tick.hpp"

namespace hv::server {
namespace program_session_test {
namespace {

using namespace std::chrono_literals;
using net::transport::Address;
using net::transport::Channel;
using net::transport::ClientTransport;
using net::transport::UdpSocket;
namespace msg = net::server_msg;

// A loopback client whose received messages are tagged with the session's tick count at the moment
// they were read, so tests can measure when something arrived.
struct Client {
  std::unique_ptr<ClientTransport> link;
  std::vector<std::pair<uint64_t, net::ServerMessage>> received;  // (server tick, message)

  // Everything the tests send goes on the reliable ordered channel.
  void send(const net::ClientMessage& m) { ASSERT_TRUE(link->send(Channel::reliable_ordered, net::encode_client_message(m))); }
  template <typename T>
  std::vector<std::pair<uint64_t, T>> all() const {
    std::vector<std::pair<uint64_t, T>> out;
    for (const auto& [tick, m] : received)
      if (const auto* t = std::get_if<T>(&m)) out.emplace_back(tick, *t);
    return out;
  }
};

struct Session {
  DedicatedServer server;
  std::vector<Client*> clients;
  uint64_t ticks = 0;

  // Builds an unsecured transport from a fresh port on host to the server's public address; host
  // lets a test appear from a second loopback address.
  Client connect(uint64_t id, const char* host = "127.0.0.1") {
    Client c;
    auto link = ClientTransport::unsecured(*UdpSocket::bind(*Address::parse_ip(host, 0)),
                                           server.transport.transport_public_address(), id);
    EXPECT_TRUE(link) << link.error();
    c.link = std::make_unique<ClientTransport>(std::move(*link));
    return c;
  }
  // Each tick lets the listed clients advance 16 ms and send, runs one server tick, then has them
  // drain both channels; a client not in clients is neither flushed nor read.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      for (Client* c : clients) {
        c->link->update(16ms);
        c->link->send_packets();
      }
      server_tick(server, 16ms);
      ++ticks;
      for (Client* c : clients) {
        c->link->update(0ms);
        for (Channel ch : {Channel::reliable_ordered, Channel::unreliable})
          while (auto p = c->link->receive(ch))
            if (auto m = net::decode_server_message(*p)) c->received.emplace_back(ticks, std::move(*m));
      }
    }
  }
  // Version goes before Hello for the build check; up to 100 ticks are given for the Welcome to
  // arrive.
  void join(Client& c, const std::string& callsign) {
    c.send(net::client_msg::Version{std::string(net::kBuildText)});
    net::client_msg::Hello hello;
    hello.callsign = callsign;
    c.send(hello);
    for (int i = 0; i < 100 && c.all<msg::Welcome>().empty(); ++i) tick();
    ASSERT_FALSE(c.all<msg::Welcome>().empty());
  }
};

// Forces loopback and port 0 so each test gets a port chosen by the system.
std::unique_ptr<Session> start(ServerConfig config) {
  config.bind = "127.0.0.1";
  config.port = 0;
  auto server = start_server(std::move(config));
  EXPECT_TRUE(server) << server.error().text();
  auto s = std::make_unique<Session>(Session{std::move(*server), {}, 0});
  return s;
}

// Ticks are counted from the join: the warning is expected about 60 ticks after it and the kick
// about 120, each within 2 ticks.
TEST(IdleKick, WarnsThenKicksThenDisconnectsHalfASecondLater) {
  ServerConfig config = test::core_config();
  config.idle_kick_s = 2.0;  // warning point: half the limit, 1 s
  auto s = start(config);
  Client pilot = s->connect(1);
  s->clients = {&pilot};
  s->join(pilot, "Idle");
  const uint64_t joined = s->ticks;
  s->tick(200);

  const auto warnings = pilot.all<msg::IdleWarning>();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].second.seconds, 1);
  EXPECT_NEAR(static_cast<double>(warnings[0].first - joined), 60.0, 2.0);
  const auto kicks = pilot.all<msg::Rejected>();
  ASSERT_EQ(kicks.size(), 1u);
  EXPECT_EQ(kicks[0].second.reason, "HV-E10: you were idle for 2 s, so the server made room for others");
  EXPECT_NEAR(static_cast<double>(kicks[0].first - joined), 120.0, 2.0);
  // After the kick the link is closed and the server keeps no client entry.
  EXPECT_FALSE(pilot.link->is_connected());
  EXPECT_TRUE(s->server.core.clients.empty());
}

// Whole minutes since the Unix epoch, the minute that sign_hello binds into the signed text.
uint64_t minute_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()) / 60;
}

// A server with a public address (the proof check only reads the text; starting with one would
// need the secured transport), no idle kick, and the two pilots' records in its ratings table.
std::unique_ptr<Session> start_rated(const std::vector<std::string>& pilot_ids) {
  ServerConfig config = test::core_config();
  config.idle_kick_s = 0.0;
  config.max_players = 4;
  auto s = start(config);
  s->server.config.public_addr = "127.0.0.1:27015";
  // Every listed pilot gets the same record, rating 1200 after 40 matches.
  for (const auto& id : pilot_ids)
    EXPECT_TRUE(rating::upsert_rating_record(s->server.core.ratings, id, rating::Record{.rating = 1200.0, .matches = 40}));
  return s;
}

// Attaches the proof's key and signature to a Hello; the callsign is not part of what sign_hello
// signed, so one proof serves several callsigns.
net::client_msg::Hello proven_hello(const std::string& callsign, const rating::IdentityProof& proof) {
  net::client_msg::Hello hello;
  hello.callsign = callsign;
  hello.proof = net::HelloProof{proof.public_key, proof.signature};
  return hello;
}

// The signed text names only the server and the minute, so a pilot back within the minute sends
// the very same proof from a new port: accepted again from that host, refused from any other.
TEST(HelloIdentity, AProofProvesTheIdentityFromTheHostThatFirstSentItOnAnyPort) {
  auto s = start_rated({});
  const auto proof = rating::sign_hello(rating::generate_pilot_key(), "127.0.0.1:27015", minute_now());
  ASSERT_TRUE(proof);
  const auto pilot_id = rating::pilot_id_of_key(proof->public_key);
  Client first = s->connect(1);
  Client again = s->connect(2);
  Client copier = s->connect(3, "127.0.0.2");
  s->clients = {&first, &again, &copier};
  // Each hello sends Version, then the given Hello, and gives the server 20 ticks.
  const auto hello = [&](Client& c, net::client_msg::Hello h) {
    c.send(net::client_msg::Version{std::string(net::kBuildText)});
    c.send(h);
    s->tick(20);
  };
  hello(first, proven_hello("First", *proof));
  hello(again, proven_hello("Again", *proof));
  // The copy travels in upper case, which is the same signature.
  auto copied = proven_hello("Copier", *proof);
  for (char& c : copied.proof->signature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  hello(copier, copied);
  // All three clients are seated; only their identity differs.
  ASSERT_TRUE(s->server.core.clients.contains(1));
  ASSERT_TRUE(s->server.core.clients.contains(2));
  ASSERT_TRUE(s->server.core.clients.contains(3));
  EXPECT_EQ(s->server.core.clients.at(1).pilot_id, pilot_id);
  EXPECT_EQ(s->server.core.clients.at(2).pilot_id, pilot_id);
  EXPECT_FALSE(s->server.core.clients.at(3).pilot_id);  // joined all the same, unrated
}

// A rated pilot who walks out of a match under way three times, each time back on a new port with
// the same proof, is charged the leave penalty three times.
TEST(Leave, EveryWalkOutOfARatedPilotIsCharged) {
  // Two separate keys, both signed for the server's address in the current minute.
  const auto stay_proof = rating::sign_hello(rating::generate_pilot_key(), "127.0.0.1:27015", minute_now());
  const auto walk_proof = rating::sign_hello(rating::generate_pilot_key(), "127.0.0.1:27015", minute_now());
  ASSERT_TRUE(stay_proof && walk_proof);
  const std::string walker_id = *rating::pilot_id_of_key(walk_proof->public_key);
  auto s = start_rated({*rating::pilot_id_of_key(stay_proof->public_key), walker_id});
  Client stayer = s->connect(1);
  s->clients = {&stayer};
  stayer.send(net::client_msg::Version{std::string(net::kBuildText)});
  stayer.send(proven_hello("Stayer", *stay_proof));
  s->tick(20);
  ASSERT_TRUE(s->server.core.clients.contains(1));

  // Each round joins on a new client id with the same proof, checks that the match clock is
  // running, then disconnects and gives the server 10 ticks to drop the entry.
  for (uint64_t walk = 0; walk < 3; ++walk) {
    SCOPED_TRACE(walk);
    const uint64_t id = 10 + walk;
    Client walker = s->connect(id);
    s->clients = {&stayer, &walker};
    walker.send(net::client_msg::Version{std::string(net::kBuildText)});
    walker.send(proven_hello("Walker", *walk_proof));
    s->tick(30);
    ASSERT_TRUE(s->server.core.clients.contains(id));
    ASSERT_EQ(s->server.core.clients.at(id).pilot_id, walker_id);
    ASSERT_GT(s->server.core.match_time_s, 0.0);
    walker.link->disconnect();
    s->clients = {&stayer};
    s->tick(10);
    ASSERT_FALSE(s->server.core.clients.contains(id));
  }
  // The record shows three extra matches, and its rating equals the 1200 start passed through
  // leave_penalty_record once for each walk-out.
  const auto record = rating::find_rating_record(s->server.core.ratings, walker_id);
  rating::Record expected{.rating = 1200.0, .matches = 40};
  for (int i = 0; i < 3; ++i) expected = rating::leave_penalty_record(expected);
  EXPECT_EQ(record.matches, 43u);
  EXPECT_EQ(record.rating, expected.rating);
}

// One coach slot; the coach sends Version and a CoachRequest naming itself Ace, with no Hello.
TEST(CoachSeat, CoachFollowsThePupilAndTheLessonEndsWhenThePupilLeaves) {
  ServerConfig config = test::core_config();
  config.coach_slots = 1;
  config.idle_kick_s = 0.0;
  auto s = start(config);
  Client pupil = s->connect(1);
  Client coach = s->connect(2);
  s->clients = {&pupil, &coach};
  s->join(pupil, "Pupil");
  coach.send(net::client_msg::Version{std::string(net::kBuildText)});
  coach.send(net::client_msg::CoachRequest{"Ace", std::nullopt, std::nullopt});
  s->tick(30);

  ASSERT_EQ(coach.all<msg::Welcome>().size(), 1u);
  const auto follow = coach.all<msg::CoachFollow>();
  ASSERT_EQ(follow.size(), 1u);
  EXPECT_EQ(follow[0].second.pupil, "Pupil");
  EXPECT_FALSE(coach.all<msg::Snapshot>().empty());
  // Over 30 ticks the coach gets between 3 and 6 PupilInputs, so they come less often than once a
  // tick.
  const auto inputs = coach.all<msg::PupilInputs>();
  EXPECT_GE(inputs.size(), 3u);
  EXPECT_LE(inputs.size(), 6u);
  bool told = false;
  for (const auto& [tick, line] : pupil.all<msg::ChatLine>())
    told |= line.text == "Instructor Ace is watching. Matches with an Instructor are not rated.";
  EXPECT_TRUE(told);

  pupil.link->disconnect();
  // The pupil is taken out of clients right after this, so its disconnect is flushed here, because
  // tick() no longer sends for it.
  pupil.link->send_packets();
  s->clients = {&coach};
  s->tick(60);
  // Within 60 ticks the coach gets exactly one refusal naming the pupil's departure, the coaching
  // table empties, and the coach's link is closed.
  const auto rejected = coach.all<msg::Rejected>();
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].second.reason, "your pupil left, so the lesson is over");
  EXPECT_TRUE(s->server.core.coaching.empty());
  EXPECT_FALSE(coach.link->is_connected());
}

TEST(CoachGrant, KnownMacAndItsRefusals) {
  // Key bytes 0 to 31, so the MAC expected below is fixed.
  std::array<uint8_t, 32> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  // The callsign is trimmed and lowercased into the signed text, as the next line shows.
  const std::string text = coach_grant_text(" Ace ", 1700000065, "0011223344556677");
  EXPECT_EQ(text, "hv-coach-grant-v1|ace|1700000065|0011223344556677");
  const auto mac = hmac_sha256(key, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  std::string mac_hex;
  for (uint8_t b : mac) mac_hex += fmt::format("{:02x}", b);
  EXPECT_EQ(mac_hex, "d1ab35f630b2c7b879db62335bed56c626d92f8f00497245430d58962b83b1a0");

  // A grant is the expiry, the nonce and the hex MAC joined by dashes; the expiry is 65 s after
  // now.
  const std::string grant = "1700000065-0011223344556677-" + mac_hex;
  const uint64_t now = 1700000000;
  // A checker started 100 s before now.
  auto checker = net::new_coach_grant_checker(key, now - 100);
  // An inner space changes the callsign, and a trailing dash breaks the grant's form; both are
  // refused.
  EXPECT_FALSE(verify_coach_grant(checker, grant, "A ce", now));
  EXPECT_FALSE(verify_coach_grant(checker, grant + "-", " Ace ", now));
  EXPECT_TRUE(verify_coach_grant(checker, grant, " Ace ", now));
  EXPECT_FALSE(verify_coach_grant(checker, grant, " Ace ", now));  // a replay

  // A new checker has no memory of the used grant, so the same grant passes once more.
  auto fresh = net::new_coach_grant_checker(key, now - 100);
  EXPECT_TRUE(verify_coach_grant(fresh, grant, "ACE", now));  // case and outer spaces do not matter
  // A checker started 69 s before now refuses, while the one started 100 s before accepted.
  auto young = net::new_coach_grant_checker(key, now - 69);
  EXPECT_FALSE(verify_coach_grant(young, grant, "ace", now));  // too soon after start
  // Started at 0, the checker is old enough, so only the expiry checks below decide.
  auto late = net::new_coach_grant_checker(key, 0);
  EXPECT_FALSE(verify_coach_grant(late, grant, "ace", now - 1));  // expiry more than 65 s ahead
  EXPECT_FALSE(verify_coach_grant(late, grant, "ace", 1700000066));  // expired
}

}  // namespace
}  // namespace program_session_test
}  // namespace hv::server

namespace hv::server {
namespace program_session_test {
namespace {

TEST(RatingCard, ComesFromThePilotsRecordAndOnlyForSeatedPilotsWithAnIdentity) {
  // handle_join is called directly on a built core; its seventh argument is a 64-character pilot
  // id for Rated and none for Plain.
  MatchServer core = test::build(test::core_config());
  ASSERT_TRUE(handle_join(core, 1, "Rated", std::nullopt, std::nullopt, 0, std::string(64, 'a'), std::nullopt));
  ASSERT_TRUE(handle_join(core, 2, "Plain", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt));

  // A pilot without a record gets the starting card.
  auto card = rating_card_for(core, 1);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->card.rating, 1000u);
  EXPECT_EQ(card->card.rank, 1);
  EXPECT_EQ(card->card.progress, 0);
  EXPECT_TRUE(card->card.provisional);

  // Of 2, 1 and 9, only client 1 is seated with an identity; 2 has none and 9 is not seated.
  const std::vector<uint64_t> due{2, 1, 9};
  const auto cards = build_rating_cards(core, due);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].client_id, 1u);
}

TEST(PupilControls, AxesScaledAndClamped) {
  MatchServer core = test::build(test::core_config());
  ASSERT_TRUE(handle_join(core, 1, "Pupil", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt));
  // Coach 5 is given client 1 as its pupil by writing the table directly.
  core.coaching[5].pupil = 1;
  auto& c = core.clients.at(1).controls;
  c.roll = -2.0;
  c.pitch = 0.5;
  c.yaw = std::numeric_limits<double>::quiet_NaN();
  c.boost = true;
  const auto inputs = pupil_controls(core, 5);
  ASSERT_TRUE(inputs);
  // Roll -2 is clamped to -127, pitch 0.5 becomes 64, the NaN yaw becomes 0, and boost passes
  // through.
  EXPECT_EQ(*inputs, (msg::PupilInputs{-127, 64, 0, true}));
  // No coaching entry for 6, and then an entry whose pupil id 42 has no client: both give nothing.
  EXPECT_FALSE(pupil_controls(core, 6));
  core.coaching[6].pupil = 42;
  EXPECT_FALSE(pupil_controls(core, 6));
}

TEST(Leave, DepartedPilotsShipIsRetiredAndBotsAndConnectedStay) {
  MatchServer core = test::build(test::core_config());
  ASSERT_TRUE(handle_join(core, 1, "Stays", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt));
  ASSERT_TRUE(handle_join(core, 2, "Goes", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt));
  core.coaching[3].pupil = 1;
  core.coaching[4].pupil = 2;
  // The ship and roster version are read before the removal, to compare against afterwards.
  const uint64_t ship = core.clients.at(2).ship;
  const uint64_t version = core.roster_version;
  // Client 1 and coach 4 are still connected; client 2 and coach 3 are not.
  const std::vector<uint64_t> connected{1, 4};
  remove_departed_clients(core, connected);
  EXPECT_FALSE(core.clients.contains(2));
  EXPECT_TRUE(core.clients.contains(1));
  // A coach that is no longer connected loses its coaching entry even though its pupil 1 stays.
  EXPECT_FALSE(core.coaching.contains(3));
  EXPECT_EQ(core.roster_version, version + 1);
  EXPECT_TRUE(core.retired_ships.at(ship));
  EXPECT_EQ(core.world.ships.at(ship).alive, 0);
  // Coach 4's pupil 2 is gone, so coach 4 is listed, and the call also removes its entry, which
  // leaves the table empty.
  EXPECT_EQ(coaches_without_pupil(core), std::vector<uint64_t>{4});
  EXPECT_TRUE(core.coaching.empty());
}

}  // namespace
}  // namespace program_session_test
}  // namespace hv::server

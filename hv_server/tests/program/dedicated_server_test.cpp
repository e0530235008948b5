// Start-up of the dedicated server: command line, configuration and overrides, the server's state
// on real loopback sockets, the metadata lookup against a loopback double, the error line, and the
// real program once for its banner and its exit on an interrupt.
#include "hv_server/program/dedicated_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <functional>

#include <fstream>
#include <thread>

#include "hv_net/transport/udp_socket.hpp"
#include "hv_server/program/data_folder.hpp"
#include "hv_server/tests/core_support.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::server {
namespace program_dedicated_server_test {
namespace {

using namespace std::chrono_literals;
using net::transport::Address;
using net::transport::UdpSocket;

// Puts a program name in front as argv[0], because the parser never reads the first element as an
// option.
std::vector<std::string> argv_of(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "hv_server");
  return rest;
}

TEST(CommandLine, EachOptionTakesTheArgumentAfterItsFirstOccurrence) {
  struct Case {
    std::vector<std::string> args;
    CommandLine expected;
  };
  // Each expected CommandLine lists config_path, port, query_port and bind, in the order the
  // checks below read them.
  const std::vector<Case> cases{
      {{}, {}},
      {{"--config", "a.json", "--port", "5", "--query-port", "6", "--bind", "::1"}, {"a.json", "5", "6", "::1"}},
      // The value is whatever follows, even another option's name.
      {{"--bind", "--port", "5"}, {std::nullopt, "5", std::nullopt, "--port"}},
      // Last without a value: absent. Repeats: the first wins. Unknown arguments: ignored.
      {{"--config"}, {}},
      {{"--port", "1", "--port", "2", "--verbose"}, {std::nullopt, "1", std::nullopt, std::nullopt}},
      {{"--port=5", "-p", "5"}, {}},
  };
  for (const auto& c : cases) {
    const auto got = parse_command_line(argv_of(c.args));
    EXPECT_EQ(got.config_path, c.expected.config_path) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(got.port, c.expected.port) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(got.query_port, c.expected.query_port) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(got.bind, c.expected.bind) << fmt::format("{}", fmt::join(c.args, " "));
  }
  // The program path is never read as an option.
  const std::vector<std::string> path_is_option{"--port", "7"};
  // Here "--port" sits where the program path goes, so it is skipped, and "7" alone sets nothing.
  EXPECT_FALSE(parse_command_line(path_is_option).port);
}

TEST(CommandLine, PortValuesAreUnsignedSixteenBitDecimals) {
  // Accepted values are decimal digits with at most one leading '+', leading zeros allowed, up to
  // 65535. A minus sign, spaces, an empty text and overflow give no value rather than a wrapped
  // one.
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases{
      {"27020", 27020}, {"+27020", 27020}, {"0", 0},         {"65535", 65535}, {"0065535", 65535},
      {"65536", {}},    {"70000", {}},     {"abc", {}},      {"", {}},         {"+", {}},
      {"-", {}},        {"-1", {}},        {"++1", {}},      {" 1", {}},       {"1 ", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_port_value(text), expected) << text;
}

TEST(StartupConfig, OverridesApplyAndUnusableNumbersAreIgnored) {
  struct Case {
    std::vector<std::string> args;
    std::uint16_t port;
    std::optional<std::uint16_t> query_port;
    std::string bind;
  };
  // Defaults are game port 27015, no query port and bind 127.0.0.1. Unparsable or out-of-range
  // port texts leave the default, and "--config" without a value reads no file.
  const std::vector<Case> cases{
      {{}, 27015, std::nullopt, "127.0.0.1"},
      {{"--port", "+27020", "--query-port", "40000"}, 27020, 40000, "127.0.0.1"},
      {{"--port", "abc", "--query-port", "70000"}, 27015, std::nullopt, "127.0.0.1"},
      {{"--bind", "::1", "--port", "0"}, 0, std::nullopt, "::1"},
      {{"--config"}, 27015, std::nullopt, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    auto config = load_server_config(parse_command_line(argv_of(c.args)));
    ASSERT_TRUE(config) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(config->port, c.port);
    EXPECT_EQ(config->query_port, c.query_port);
    EXPECT_EQ(config->bind, c.bind);
  }
}

TEST(StartupConfig, FailuresNameTheirRecordAndDetail) {
  test::ScratchDir dir;
  const std::string bad_json = dir.file("bad.json");
  const std::string bad_field = dir.file("field.json");
  const std::string good = dir.file("good.json");
  // This JSON stops after nine characters, which is why the parse detail below names column 9.
  std::ofstream(bad_json) << "{\"port\": ";
  // max_players of 0 is outside the allowed 1 to 16.
  std::ofstream(bad_field) << R"({"max_players": 0})";
  std::ofstream(good) << R"({"port": 4000})";

  struct Case {
    std::vector<std::string> args;
    std::string_view record;
    std::string line;  // after format_startup_error
  };
  // Each line is the entry's code and message, its key in brackets, then the detail. An absolute
  // config path is shown as <path>.
  const std::vector<Case> cases{
      {{"--config", "missing.json"}, "server_config_read",
       "HV-9006: The server config file could not be read. [server_config_read]: missing.json: No such file or "
       "directory"},
      // Absolute paths are shortened in the line (the redaction takes the colon after a path with it).
      {{"--config", bad_json}, "server_config_parse",
       "HV-9001: The server config could not be parsed. [server_config_parse]: <path> could not parse server "
       "config: EOF while parsing a value at line 1 column 9"},
      {{"--config", bad_field}, "server_config_invalid",
       "HV-9002: The server config has an invalid value. [server_config_invalid]: <path> server config: field "
       "'max_players' must be between 1 and 16"},
      // An override that breaks a rule: the error alone, no path.
      {{"--config", good, "--bind", "localhost"}, "server_config_invalid",
       "HV-9002: The server config has an invalid value. [server_config_invalid]: server config: field 'bind' "
       "must be an IP address such as 0.0.0.0"},
  };
  for (const auto& c : cases) {
    auto config = load_server_config(parse_command_line(argv_of(c.args)));
    // c.args[1] is the config path, printed when a case unexpectedly loads.
    ASSERT_FALSE(config) << c.args[1];
    EXPECT_EQ(config.error().entry->key, c.record);
    EXPECT_EQ(format_startup_error(*config.error().entry, config.error().detail), c.line);
  }
}

TEST(StartupConfigDeathTest, AStartupErrorIsOneLineAndStatusOne) {
  // The regex is anchored at both ends with a single trailing newline, so the report is exactly
  // one line, and the process must exit with status 1.
  EXPECT_EXIT(report_startup_error(net::errors::server_bind, std::string("server config: netcode_key")),
              ::testing::ExitedWithCode(1),
              "^HV-9003: The server could not start\\. Check its address, ports and keys\\. \\[server_bind\\]: "
              "server config: netcode_key\n$");
}

TEST(Banner, ReadsAddressQueryPortRateAndSeats) {
  // A whole rate prints without decimals (60) and a fractional one keeps them (62.5). IPv6
  // addresses are bracketed.
  EXPECT_EQ(format_banner(*Address::parse("127.0.0.1:27015"), 27016, 60.0, 2),
            "HV server listening on 127.0.0.1:27015 (query port 27016, 60 Hz, up to 2 players)");
  EXPECT_EQ(format_banner(*Address::parse("[::1]:5000"), 5001, 62.5, 16),
            "HV server listening on [::1]:5000 (query port 5001, 62.5 Hz, up to 16 players)");
}

TEST(Banner, LoopbackCoversAllOf127AndIpv6One) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"127.0.0.1:1", true}, {"127.255.0.9:1", true}, {"[::1]:1", true},    {"0.0.0.0:1", false},
      {"[::]:1", false},     {"10.0.0.1:1", false},   {"[::2]:1", false},   {"128.0.0.1:1", false},
  };
  for (const auto& [text, loopback] : cases) EXPECT_EQ(is_loopback(*Address::parse(text)), loopback) << text;
}

TEST(QueryAddress, FollowsTheGamePortUnlessSet) {
  const Address game = *Address::parse("[::1]:27015");
  ServerConfig c = default_server_config();
  // By default the query port is the game port plus one. A game port of 65535 would overflow, and
  // a game port of 0 has no next port, so both give 0 and the system chooses. An explicit
  // query_port always wins.
  EXPECT_EQ(query_socket_bind_address(game, c).to_string(), "[::1]:27016");
  c.port = 65535;
  EXPECT_EQ(query_socket_bind_address(game, c).port(), 0);
  c.port = 0;
  EXPECT_EQ(query_socket_bind_address(game, c).port(), 0);
  c.query_port = 4000;
  EXPECT_EQ(query_socket_bind_address(game, c).to_string(), "[::1]:4000");
}

// Port 0 lets the system pick free ports, so these tests never collide with a running server.
ServerConfig loopback_config(const char* bind = "127.0.0.1") {
  ServerConfig c = test::core_config();
  c.bind = bind;
  c.port = 0;
  return c;
}

TEST(StartServer, PortZeroShowsThePortsTheSystemChose) {
  auto server = start_server(loopback_config());
  ASSERT_TRUE(server) << server.error().text();
  const Address game = server->transport.transport_public_address();
  EXPECT_EQ(game.family(), Address::Family::ipv4);
  EXPECT_NE(game.port(), 0);
  EXPECT_NE(query_socket_address(server->query_socket).port(), 0);
  // The two sockets are bound separately, so the system gives them different ports. Without a
  // netcode key the transport is unsecured.
  EXPECT_NE(query_socket_address(server->query_socket).port(), game.port());
  EXPECT_FALSE(server->transport.secured());
}

TEST(StartServer, AnIpv6BindListensOnIpv6) {
  // Binding a throwaway socket to ::1 first tells a machine without IPv6 loopback apart from a
  // real failure.
  auto probe = UdpSocket::bind(*Address::parse_ip("::1", 0));
  if (!probe) GTEST_SKIP() << "this machine has no IPv6 loopback";
  auto server = start_server(loopback_config("::1"));
  ASSERT_TRUE(server) << server.error().text();
  EXPECT_TRUE(server->transport.transport_public_address().to_string().starts_with("[::1]:"));
  EXPECT_EQ(query_socket_address(server->query_socket).family(), Address::Family::ipv6);
}

TEST(StartServer, RefusalsOfTheSecuredTransportAndBusyPorts) {
  // The socket holds its port for the whole test, so the server's bind on that port must fail.
  auto busy = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  ASSERT_TRUE(busy);
  const std::uint16_t busy_port = busy->local_address()->port();
  const std::string key(64, 'a');

  struct Case {
    std::string name;
    std::function<void(ServerConfig&)> change;
    std::string error;
  };
  const std::vector<Case> cases{
      {"key without public_addr", [&](ServerConfig& c) { c.netcode_key = key; },
       "server config: netcode_key needs public_addr (the address players dial)"},
      {"public_addr not an address", [&](ServerConfig& c) { c.netcode_key = key; c.public_addr = "example.org"; },
       "server config: public_addr: "},
      {"game port busy", [&](ServerConfig& c) { c.port = busy_port; },
       fmt::format("127.0.0.1:{}: Address already in use", busy_port)},
      {"query port busy", [&](ServerConfig& c) { c.query_port = busy_port; },
       fmt::format("query port 127.0.0.1:{}: Address already in use", busy_port)},
  };
  for (const auto& c : cases) {
    ServerConfig config = loopback_config();
    c.change(config);
    auto server = start_server(config);
    ASSERT_FALSE(server) << c.name;
    // Only the start is compared, because the operating system or the address parser supplies the
    // rest of the text.
    EXPECT_TRUE(server.error().text().starts_with(c.error)) << c.name << ": " << server.error().text();
    // Every one of these refusals is reported under the server_bind entry.
    EXPECT_EQ(server.error().entry, &net::errors::server_bind) << c.name;
  }

  // A good key and public address open the secured transport, which announces that address.
  ServerConfig secured = loopback_config();
  secured.netcode_key = key;
  // With a valid key and public address, the transport announces public_addr exactly as
  // configured, not the bound loopback address.
  secured.public_addr = "203.0.113.9:27015";
  auto server = start_server(secured);
  ASSERT_TRUE(server) << server.error().text();
  EXPECT_TRUE(server->transport.secured());
  EXPECT_EQ(server->transport.transport_public_address().to_string(), "203.0.113.9:27015");
}

TEST(DataFolder, TheDefaultIsLookedForInOrderAndAnyOtherTakenAsItStands) {
  test::ScratchDir dir;
  const std::filesystem::path root = dir.path();
  // Makes a folder recognisable as game data by creating ships/interceptor.json inside it.
  const auto marked = [&](const char* folder) {
    std::filesystem::create_directories(root / folder / "ships");
    std::ofstream(root / folder / "ships" / "interceptor.json") << "{}";
    return root / folder;
  };
  const auto beside = marked("beside/data"), tree = marked("tree/data");
  std::filesystem::create_directories(root / "unmarked/data");
  const std::vector<std::filesystem::path> candidates{root / "missing/data", root / "unmarked/data", beside, tree};
  // Candidates are tried in order. A missing folder and one without the marker are skipped, so the
  // first marked folder wins.
  EXPECT_EQ(locate_server_data("data", candidates), beside);
  EXPECT_EQ(locate_server_data("data", std::span(candidates).last(1)), tree);
  // Another folder needs no marker (a small test folder, say), only to be there.
  EXPECT_EQ(locate_server_data((root / "unmarked/data").string(), {}), root / "unmarked/data");

  const auto none = locate_server_data("data", std::span(candidates).first(2));
  ASSERT_FALSE(none);
  // When no candidate qualifies, the error lists every candidate searched, in order.
  EXPECT_EQ(none.error(), fmt::format("no data folder (one holding ships/interceptor.json) in {}, {}",
                                      (root / "missing/data").string(), (root / "unmarked/data").string()));
  const auto missing = locate_server_data((root / "nowhere").string(), candidates);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), fmt::format("data_dir {} is not a folder", (root / "nowhere").string()));
}

TEST(StartServer, AMissingOrBrokenDataFolderIsADataError) {
  test::ScratchDir dir;
  // The fixture's data with one ship definition cut short.
  std::filesystem::copy(test::fixture_dir("core"), dir.file("data"), std::filesystem::copy_options::recursive);
  std::ofstream(dir.file("data/ships/fighter.json")) << "{";
  struct Case {
    std::string data_dir;
    std::string detail;  // a part of the error's text
  };
  const std::vector<Case> cases{
      {dir.file("nowhere"), fmt::format("data_dir {} is not a folder", dir.file("nowhere"))},
      {dir.file("data"), dir.file("data") + ": ships/fighter: could not parse ship JSON"},
  };
  for (const auto& c : cases) {
    ServerConfig config = loopback_config();
    config.data_dir = c.data_dir;
    auto server = start_server(config);
    ASSERT_FALSE(server) << c.data_dir;
    // A missing folder and a broken ship file are both reported under server_data, not
    // server_bind.
    EXPECT_EQ(server.error().entry, &net::errors::server_data) << server.error().text();
    EXPECT_NE(server.error().text().find(c.detail), std::string::npos) << server.error().text();
  }
  // A value of the configuration is not the data's fault.
  ServerConfig config = loopback_config();
  config.ship = "no_such_ship";
  auto server = start_server(config);
  ASSERT_FALSE(server);
  // An unknown configured ship is the configuration's fault, so it falls under server_bind.
  EXPECT_EQ(server.error().entry, &net::errors::server_bind) << server.error().text();
}

// The maps the configuration names are looked for as the loader looks: the mods folder, then the data
// folder, a ".json" or ".map" file under maps/.
TEST(DataFolder, AConfiguredMapMissingFromBothFoldersIsNamedWithItsKey) {
  test::ScratchDir dir;
  std::filesystem::create_directories(dir.file("data/maps"));
  std::filesystem::create_directories(dir.file("mods/maps"));
  std::ofstream(dir.file("data/maps/rock.json")) << "{}";
  std::ofstream(dir.file("data/maps/ascii.map")) << "";
  // rock exists as a .json map and ascii as a .map map in the data folder, while modded exists
  // only in the mods folder.
  std::ofstream(dir.file("mods/maps/modded.json")) << "{}";
  struct Case {
    std::string map;
    std::vector<std::string> pool;
    std::string mods;
    std::optional<std::pair<std::string, std::string>> missing;  // field, name
  };
  // The first case finds every name across both folders. Without a mods folder, "modded" is
  // missing. When several pool names are missing, only the first one found, "gone", is reported.
  const std::vector<Case> cases{
      {"rock", {"ascii", "modded"}, dir.file("mods"), std::nullopt},
      {"modded", {}, "", std::pair<std::string, std::string>{"map", "modded"}},  // no mods folder configured
      {"nope", {"rock"}, dir.file("mods"), std::pair<std::string, std::string>{"map", "nope"}},
      {"rock", {"ascii", "gone", "also_gone"}, dir.file("mods"), std::pair<std::string, std::string>{"map_pool", "gone"}},
  };
  for (const auto& c : cases) {
    const auto missing = find_missing_map(c.map, c.pool, dir.file("data"), c.mods);
    ASSERT_EQ(missing.has_value(), c.missing.has_value()) << c.map;
    if (!missing) continue;
    EXPECT_EQ(missing->field, c.missing->first);
    EXPECT_EQ(missing->name, c.missing->second);
  }
  // The line names both maps folders, or only the data one when no mods folder is configured.
  EXPECT_EQ(missing_map_line({"map_pool", "gone"}, dir.file("data"), dir.file("mods")),
            fmt::format("the map 'gone' named by 'map_pool' is not in {} nor {}", dir.file("data/maps"),
                        dir.file("mods/maps")));
  EXPECT_EQ(missing_map_line({"map", "nope"}, dir.file("data"), ""),
            fmt::format("the map 'nope' named by 'map' is not in {}", dir.file("data/maps")));
}

// A TCP double of the metadata service on 127.0.0.1: answers each connection with `reply`.
class MetadataDouble {
 public:
  // Listens on a loopback port chosen by the system and reads that port back with getsockname. One
  // background thread serves a single connection: it reads up to the end of the headers, keeps the
  // request and writes the whole reply.
  explicit MetadataDouble(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buffer[1024];
      std::string got;
      // Reads until the blank line that ends the headers, or until the peer closes or fails.
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
      request_ = got;
      for (size_t sent = 0; sent < reply_.size();) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // kill the test process.
        const ssize_t n = ::send(c, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(c);
    });
  }
  // Shutting the listening socket wakes a pending accept, so the join returns even when no lookup
  // ever connected.
  ~MetadataDouble() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  MetadataService service() const {
    MetadataService s;
    s.ip = "127.0.0.1";
    s.port = port_;
    return s;
  }
  // Read after the lookup has ended.
  const std::string& request() const { return request_; }

 private:
  std::string reply_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string request_;
};

TEST(MetadataLookup, RepliesAreAcceptedOnlyWithStatus200AndAnIpv4Body) {
  // A reply is accepted only with status 200, a blank line after the headers, and a body that
  // trims to a single dotted quad. Each part must be 0 to 255 and at most three digits. IPv6 text,
  // short or long quads and two addresses all give nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n203.0.113.7", "203.0.113.7"},
      {"HTTP/1.1 200 OK\r\n\r\n \r\n 203.0.113.7 \n", "203.0.113.7"},
      {"HTTP/1.1 20\r\n\r\n1.2.3.4", {}},
      {"HTTP/1.1 404 Not Found\r\n\r\n1.2.3.4", {}},
      {"HTTP/1.0 200 OK\r\n1.2.3.4", {}},
      {"HTTP/1.0 200 OK\r\n\r\n", {}},
      {"HTTP/1.0 200 OK\r\n\r\n1.2.3", {}},
      {"HTTP/1.0 200 OK\r\n\r\n1.2.3.256", {}},
      {"HTTP/1.0 200 OK\r\n\r\n1.2.3.4.5", {}},
      {"HTTP/1.0 200 OK\r\n\r\n1.2.3.0004", {}},
      {"HTTP/1.0 200 OK\r\n\r\n::1", {}},
      {"HTTP/1.0 200 OK\r\n\r\n1.2.3.4 5.6.7.8", {}},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(parse_metadata_reply(reply), expected) << reply;
}

TEST(MetadataLookup, AsksWithTheFlavourHeaderAndReadsTheAddress) {
  MetadataDouble service("HTTP/1.0 200 OK\r\n\r\n203.0.113.7\n");
  const MetadataService settings = service.service();
  EXPECT_EQ(lookup_external_ipv4(settings), "203.0.113.7");
  // The lookup sends exactly one HTTP/1.0 GET carrying the configured path, the Host header and
  // the flavour header.
  EXPECT_EQ(service.request(), fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\nMetadata-Flavor: Google\r\n\r\n",
                                           settings.path, settings.host));
}

TEST(MetadataLookup, AnOversizedAnswerOrNoServiceIsNoAddress) {
  {
    // A body padded past kMetadataReplyMax gives no address, even though a valid one follows the
    // padding.
    MetadataDouble service("HTTP/1.0 200 OK\r\n\r\n" + std::string(kMetadataReplyMax, ' ') + "1.2.3.4");
    EXPECT_EQ(lookup_external_ipv4(service.service()), std::nullopt);
  }
  MetadataService nobody;
  nobody.ip = "127.0.0.1";
  nobody.port = 9;  // discard: nothing listens on loopback
  EXPECT_EQ(lookup_external_ipv4(nobody), std::nullopt);
}

TEST(MetadataLookup, GceMetadataBecomesThePublicAddressOrLeavesTheKeyWithout) {
  const std::string key(64, 'b');
  {
    MetadataDouble service("HTTP/1.1 200 OK\r\n\r\n203.0.113.7");
    ServerConfig config = loopback_config();
    config.port = 0;
    config.netcode_key = key;
    config.public_addr = "gce-metadata";
    // The public_addr value "gce-metadata" makes start-up ask the lookup service for the address.
    // The found IPv4 address is paired with the configured port, which is 0 here.
    auto server = start_server(config, {.metadata = service.service(), .registry = {}});
    ASSERT_TRUE(server) << server.error().text();
    EXPECT_EQ(server->config.public_addr, "203.0.113.7:0");
    EXPECT_EQ(server->transport.transport_public_address().to_string(), "203.0.113.7:0");
  }
  MetadataDouble refusing("HTTP/1.1 403 Forbidden\r\n\r\n");
  ServerConfig config = loopback_config();
  config.netcode_key = key;
  config.public_addr = "gce-metadata";
  // A refused lookup leaves the key without a public address, so start-up fails with the same text
  // as a key with no public_addr.
  auto server = start_server(config, {.metadata = refusing.service(), .registry = {}});
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().text(), "server config: netcode_key needs public_addr (the address players dial)");
}

// Runs the real program in the source folder (its data is there) until its banner, interrupts it
// and gives the banner, the rest of its output and the exit status.
struct ProgramRun {
  std::string banner, rest;
  int status = -1;
};
// Starts the program, takes its first stderr line as the banner, sends the signal, then reads the
// remaining output and waits for the exit status.
ProgramRun run_program_until_banner(const std::vector<std::string>& args, int signal,
                                    const std::string& cwd = HV_SOURCE_DIR) {
  std::vector<std::string> argv{HV_SERVER_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = test::spawn_child(argv, cwd);
  // If the child cannot be started, the default run is returned with status −1, so the caller's
  // expectations fail.
  if (!child) return {};
  ProgramRun run;
  run.banner = test::read_line(child->stderr_fd);
  ::kill(child->pid, signal);
  run.rest = test::read_all(child->stderr_fd);
  run.status = test::wait_child(*child);
  return run;
}

// A port counts as free if a test socket can bind it on 127.0.0.1. The socket is released as soon
// as the check ends.
bool udp_port_free(std::uint16_t port) { return UdpSocket::bind(*Address::parse_ip("127.0.0.1", port)).has_value(); }

TEST(Program, WithoutArgumentsListensOnTheDefaultPortsAndEndsCleanlyOnAnInterrupt) {
  // The default ports are needed exactly, so the test is skipped rather than failed when they are
  // taken.
  if (!udp_port_free(27015) || !udp_port_free(27016)) {
    GTEST_SKIP() << "ports 27015 and 27016 are in use here; the banner text is covered by Banner tests";
  }
  const auto run = run_program_until_banner({}, SIGINT);
  // Someone may have taken the port between the check and the program's bind.
  if (run.banner.starts_with("HV-9003:")) GTEST_SKIP() << run.banner;
  EXPECT_EQ(run.banner, "HV server listening on 127.0.0.1:27015 (query port 27016, 60 Hz, up to 2 players)");
  EXPECT_EQ(run.rest, "");  // no "other machines" line, no server list
  EXPECT_EQ(run.status, 0);
}

TEST(Program, EndsWithStatusZeroOnSigtermAndOneOnAStartupError) {
  // With port 0 the program binds an ephemeral port, and SIGTERM ends it with status 0, the same
  // as SIGINT.
  const auto run = run_program_until_banner({"--port", "0", "--bind", "127.0.0.1"}, SIGTERM);
  EXPECT_TRUE(run.banner.starts_with("HV server listening on 127.0.0.1:")) << run.banner;
  EXPECT_EQ(run.status, 0) << run.rest;

  auto child = test::spawn_child({HV_SERVER_PROGRAM, "--config", "missing.json"}, HV_SOURCE_DIR);
  ASSERT_TRUE(child);
  const std::string output = test::read_all(child->stderr_fd);
  // A start-up error prints one line and exits with status 1, without waiting for a signal.
  EXPECT_EQ(test::wait_child(*child), 1);
  EXPECT_EQ(output,
            "HV-9006: The server config file could not be read. [server_config_read]: missing.json: No such file "
            "or directory\n");
}

// Started anywhere, the server finds the data as the game does; a data folder that is not there is
// named as such, not blamed on the address, ports or keys.
TEST(Program, FindsItsDataFromAnyFolderAndNamesAMissingOne) {
  test::ScratchDir dir;
  // Run from an empty scratch folder, the program still finds the repository's data.
  const auto run = run_program_until_banner({"--port", "0"}, SIGTERM, dir.path().string());
  EXPECT_TRUE(run.banner.starts_with("HV server listening on 127.0.0.1:")) << run.banner << run.rest;
  EXPECT_EQ(run.status, 0);

  // A relative data_dir is resolved against the working folder. The "data:" line then prints the
  // full path, while the error line shortens it to <path>.
  std::ofstream(dir.file("server.json")) << R"({"data_dir": "nowhere", "port": 0})";
  auto child = test::spawn_child({HV_SERVER_PROGRAM, "--config", "server.json"}, dir.path().string());
  ASSERT_TRUE(child);
  const std::string output = test::read_all(child->stderr_fd);
  EXPECT_EQ(test::wait_child(*child), 1);
  // The scratch path is compared in canonical form, the form the program's first line prints.
  const std::string folder = (std::filesystem::canonical(dir.path()) / "nowhere").string();
  EXPECT_EQ(output, fmt::format("data: data_dir {} is not a folder\n"
                                "HV-9005: The server could not load its game data. [server_data]: data_dir <path> is "
                                "not a folder\n",
                                folder));
}

// A configured map that is not there is named, outside the error line whose detail shortens paths:
// with the data folder found relative to the working folder, the shortening once took the map's
// name with it and blamed the data folder.
TEST(Program, AMissingConfiguredMapIsNamedNotBlamedOnTheDataFolder) {
  test::ScratchDir dir;
  // An empty mods_dir means only the data folder is searched, so the first line ends with the data
  // folder's maps directory.
  std::ofstream(dir.file("server.json")) << R"({"map": "no_such_map", "port": 0, "mods_dir": ""})";
  auto child = test::spawn_child({HV_SERVER_PROGRAM, "--config", dir.file("server.json")}, HV_SOURCE_DIR);
  ASSERT_TRUE(child);
  const std::string output = test::read_all(child->stderr_fd);
  EXPECT_EQ(test::wait_child(*child), 1);
  const auto first_line_end = output.find('\n');
  ASSERT_NE(first_line_end, std::string::npos) << output;
  // The first line is the "data:" report, and everything after it is the error line.
  const std::string data_line = output.substr(0, first_line_end);
  const std::string error_line = output.substr(first_line_end + 1);
  EXPECT_TRUE(data_line.starts_with("data: the map 'no_such_map' named by 'map' is not in /")) << output;
  EXPECT_TRUE(data_line.ends_with("/data/maps")) << output;
  EXPECT_TRUE(error_line.starts_with("HV-9005: The server could not load its game data. [server_data]: server "
                                     "config: field 'map' names the map 'no_such_map', which is not in "))
      << output;
  // The error names the missing map through the 'map' field, not as data that "did not load".
  EXPECT_EQ(error_line.find("did not load"), std::string::npos) << output;
}

}  // namespace
}  // namespace program_dedicated_server_test
}  // namespace hv::server

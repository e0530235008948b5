// The load client against a secured server, as an operator runs it: with the server's key file it
// mints each pilot a connect token and every pilot is seated; without one nobody gets in.
#include <gtest/gtest.h>

#include <fstream>

#include "server_harness.hpp"

namespace hv::load {
namespace secured_load_test {
namespace {

int run_load_client(const std::vector<std::string>& args) {
  std::vector<std::string> argv{HV_LOAD_CLIENT_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = server::test::spawn_child(argv, {}, true);
  if (!child) return -1;
  server::test::read_all(child->stderr_fd);
  return server::test::wait_child(*child);
}

TEST(SecuredLoadTest, TheKeyFileMintsEveryPilotAToken) {
  test::ScratchDir dir("secured");
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const auto key_file = (dir.path / "server.key").string();
  std::ofstream(key_file) << key << "\n";
  auto server = test::start_server(
      dir.path, fmt::format(R"("max_players": 4, "netcode_key": "{}", "public_addr": "127.0.0.1:$PORT",)", key));
  ASSERT_TRUE(server);
  const std::string address = server->address().to_string();

  EXPECT_EQ(run_load_client({"--server", address, "--token-key", key_file, "--pilots", "3", "--seconds", "2",
                             "--id-base", "500"}),
            0);
  EXPECT_EQ(run_load_client({"--server", address, "--pilots", "1", "--seconds", "1", "--id-base", "600"}), 1)
      << "the unsecured handshake got into a secured server";
  EXPECT_EQ(server->stop(), 0);
  const std::string log = server->log->text();
  for (int id = 500; id < 503; ++id)
    EXPECT_NE(log.find(fmt::format("join: client {} seated", id)), std::string::npos) << log;
  EXPECT_EQ(log.find("join: client 600"), std::string::npos) << log;
}

}  // namespace
}  // namespace secured_load_test
}  // namespace hv::load

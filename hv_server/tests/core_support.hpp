// Shared set-up of the match server core's tests: configurations on the small fixture data folder
// and on the game's own data.
#pragma once

#include <stdexcept>
#include <string>

#include "hv_server/config.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server::test {

inline std::string fixture_dir(const std::string& name) { return std::string(HV_TEST_FIXTURES) + "/" + name; }

// The fixture folder "core": a fighter with parts, a corvette and a carrier (deck and launch
// lanes), guided and unguided weapons, the fleet and annihilation modes, a handful of maps and a
// one-word blocklist. No mods folder.
inline ServerConfig core_config() {
  ServerConfig c = default_server_config();
  c.data_dir = fixture_dir("core");
  c.mods_dir = "";
  c.map = "plain";
  c.ship = "fighter";
  c.ship_pool = {"fighter", "corvette"};
  return c;
}

inline MatchServer build(const ServerConfig& config) {
  auto server = match_server_new(config);
  if (!server) throw std::runtime_error(server.error());
  return std::move(*server);
}

}  // namespace hv::server::test

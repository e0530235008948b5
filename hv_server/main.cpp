// hv_server: the dedicated server program. Hosts one match until interrupted (or idle, when
// configured); every line it writes goes to standard error.
#include <string>
#include <vector>

#include "hv_server/program/dedicated_server.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return hv::server::server_main(args);
}

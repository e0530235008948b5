// hv_devservice: the development service as a program, for trying the client against scripted
// answers by hand.
//
//   hv_devservice [--port N] [--tls CERT KEY] [--script FILE] [--match [--servers PROGRAM DATA_DIR]]
//                 [--directory] [--packs DIR]
//
// It binds 127.0.0.1 (a free port unless --port names one), prints its address on standard output,
// serves until SIGINT or SIGTERM and writes one line per request to standard error (method, path
// and status only: header values may be tokens). With --match it serves the match service's
// seventeen routes (devservice/match_routes.hpp) from a stand-in state of its own behind the
// script's routes: allocation ids that read as join codes, coach grants signed with a key made for
// this run. With --servers an allocation starts the dedicated server PROGRAM for real, on 127.0.0.1
// with the game's data from DATA_DIR (at most four at once), and every server it started is stopped
// when released or when the service ends. With --directory it serves the server directory
// (devservice/directory_routes.hpp): dedicated servers on this machine register with it and game
// clients list them. With --packs it is the pack service over the game files in DIR
// (devservice/pack_routes.hpp): short-lived download links signed with a key made for this run, and
// the store behind them. Whatever no route answers is answered 404 (or by the script's fallback). No
// certificate or key comes with it: --tls takes files the developer made.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "devservice/dev_service.hpp"
#include "devservice/directory_routes.hpp"
#include "devservice/match_routes.hpp"
#include "devservice/pack_routes.hpp"
#include "devservice/server_fleet.hpp"
#include "hv_services/standin.hpp"
#include "devservice/script.hpp"
#include "hv_json/text_file.hpp"

namespace {

constexpr std::uintmax_t kScriptMaxBytes = 64 * 1024 * 1024;

int devservice_usage(std::string_view problem) {
  fmt::print(stderr,
             "hv_devservice: {}\nusage: hv_devservice [--port N] [--tls CERT KEY] [--script FILE] "
             "[--match [--servers PROGRAM DATA_DIR]] [--directory] [--packs DIR]\n",
             problem);
  return 2;
}

std::optional<std::uint16_t> parse_port_option(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hv::devservice;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  DevServiceOptions options;
  std::optional<std::string> script_file;
  bool match = false;
  bool directory = false;
  std::optional<std::string> packs_folder;
  std::optional<FleetOptions> fleet_options;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view a = args[k];
    if (a == "--port" && k + 1 < args.size()) {
      const auto port = parse_port_option(args[++k]);
      if (!port) return devservice_usage("--port takes a number from 0 to 65535");
      options.port = *port;
    } else if (a == "--tls" && k + 2 < args.size()) {
      options.cert_file = std::string(args[++k]);
      options.key_file = std::string(args[++k]);
    } else if (a == "--script" && k + 1 < args.size()) {
      script_file = std::string(args[++k]);
    } else if (a == "--match") {
      match = true;
    } else if (a == "--directory") {
      directory = true;
    } else if (a == "--packs" && k + 1 < args.size()) {
      packs_folder = std::string(args[++k]);
    } else if (a == "--servers" && k + 2 < args.size()) {
      fleet_options = FleetOptions{};
      fleet_options->server_program = std::string(args[++k]);
      fleet_options->data_dir = std::string(args[++k]);
    } else {
      return devservice_usage(fmt::format("unknown or incomplete option {}", a));
    }
  }

  if (fleet_options && !match) return devservice_usage("--servers needs --match");

  Script script;
  if (script_file) {
    auto text = hv::read_text_file(*script_file, kScriptMaxBytes);
    if (!text) return devservice_usage(fmt::format("{}: {}", *script_file, text.error()));
    auto parsed = parse_script(*text);
    if (!parsed) return devservice_usage(fmt::format("{}: {}", *script_file, parsed.error()));
    script = std::move(*parsed);
  }

  // A client that goes away must not end the service; the stop signals are taken by sigwait below,
  // and every thread started from here on inherits their blocking.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto service = DevService::start(options);
  if (!service) {
    fmt::print(stderr, "hv_devservice: {}\n", service.error());
    return 1;
  }
  // Outlives the service's connections (stopped first below) and stops its servers at the end.
  std::shared_ptr<ServerFleet> fleet;
  if (fleet_options) fleet = std::make_shared<ServerFleet>(std::move(*fleet_options));
  (*service)->set_routes(std::move(script.routes));
  (*service)->set_fallback(std::move(script.fallback));
  std::vector<Responder> responders;
  if (directory) responders.push_back(directory_responder(std::make_shared<DirectoryState>()));
  if (match) {
    // Ids that read as join codes, so that an invite can name the servers; grants signed with a
    // key made for this run.
    hv::services::StandInOptions standin;
    standin.join_code_ids = true;
    responders.push_back(match_service_responder(std::make_shared<hv::services::StandInState>(standin), fleet));
  }
  if (packs_folder) {
    auto packs = std::make_shared<PackStoreState>(PackStoreOptions{.folder = *packs_folder});
    packs->set_base((*service)->url());
    responders.push_back(pack_service_responder(std::move(packs)));
  }
  if (!responders.empty()) (*service)->set_responder(first_answer_of(std::move(responders)));
  (*service)->set_observer([](std::string_view method, std::string_view path, int status) {
    fmt::print(stderr, "hv_devservice: {} {} {}\n", method, path, status);
  });
  fmt::print("hv_devservice: serving {}\n", (*service)->url());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  (*service)->stop();
  if (fleet) fleet->stop_all();
  fmt::print(stderr, "hv_devservice: stopped\n");
  return 0;
}

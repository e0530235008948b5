// The game client's entry: the start-up, then the window event loop until the program ends.
#include <csignal>
#include <string>
#include <vector>

#include "hv_client/app/event_loop.hpp"
#include "hv_client/app/startup.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/services/job_handle.hpp"
#include "hv_json/fatal.hpp"

int main(int argc, char** argv) {
  // A child or peer that goes away (the video encoder, a closed socket) must fail a write, not end
  // the game. Set before any thread starts, so every thread shares it.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

  auto app = hv::client::start_client(std::move(args), hv::client::find_startup_places());
  if (!app) return app.error().exit_status;

  auto run = hv::client::run_event_loop(std::move(*app));
  // Workers are detached and outlive the loop: every one still running is told to stop now, so a
  // server being created is released and a queue place left rather than kept by a program that is
  // gone.
  hv::client::raise_every_cancel_flag();
  // A loop that fails ends the program as a fatal error, not a normal exit; the log keeps the reason.
  if (!run) {
    hv::client::log_line(run.error());
    hv::fatal(run.error());
  }
  return 0;
}

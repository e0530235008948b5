// Opening a web address in the player's browser: xdg-open started with an argument vector, never
// through a shell, and only for secure web addresses. Starting programs sits behind an interface,
// so the logic above it runs in tests with a recorder and never opens a browser.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hv::client {

class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;
  // Starts the program argv[0], looked up in PATH, with the rest as its arguments and does not wait
  // for it. The process id, or none when it could not be started.
  virtual std::optional<int> spawn_detached(std::span<const std::string> argv) = 0;

 protected:
  ProcessSpawner() = default;
  ProcessSpawner(const ProcessSpawner&) = default;
  ProcessSpawner& operator=(const ProcessSpawner&) = default;
};

// The system's: posix_spawnp in a session of its own, with the default signal dispositions and no
// descriptor of the game's beyond the standard three; a detached thread reaps the child, so no
// finished one lingers and the caller never waits.
class SystemProcessSpawner final : public ProcessSpawner {
 public:
  std::optional<int> spawn_detached(std::span<const std::string> argv) override;
};

// Whether `open_url` opens the address: a secure web address only.
bool openable_url(std::string_view address);
// Hands the address to xdg-open when it is openable; a failure to start is logged and ignored.
void open_url(ProcessSpawner& spawner, std::string_view address);

}  // namespace hv::client

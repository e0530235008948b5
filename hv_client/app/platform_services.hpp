// The client's hook into the platform it runs on: a name, the player's name there, a status line
// and a call once per frame. One implementation exists, "offline", which knows no player and does
// nothing with the status or the frame.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hv::client {

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;

  virtual std::string platform_name() const = 0;
  virtual std::optional<std::string> platform_player_name() const = 0;
  // The platform's status line for the player; the frame driver calls it at most every 0.5 s.
  virtual void platform_set_status(std::string_view status) = 0;
  // Called once in every frame, right after the frame time is taken.
  virtual void platform_frame_hook() = 0;
};

class OfflinePlatformServices final : public PlatformServices {
 public:
  std::string platform_name() const override { return "offline"; }
  std::optional<std::string> platform_player_name() const override { return std::nullopt; }
  void platform_set_status(std::string_view) override {}
  void platform_frame_hook() override {}
};

// The run's platform services and the message to log at start, if any. Creating them cannot fail.
struct PlatformServicesStart {
  std::unique_ptr<PlatformServices> services;
  std::optional<std::string> message;
};
PlatformServicesStart create_platform_services();

}  // namespace hv::client

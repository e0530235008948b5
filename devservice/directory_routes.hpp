// The server directory as the development service serves it, for dedicated servers and game
// clients on this machine:
//   - POST ".../v1/servers" takes a dedicated server's registration (the body its server list
//     sends). The listing's address is the registering peer's IP with the registered port; its
//     pilots, seats and protocol come from one query of the peer's query port (a server that does
//     not answer is not listed). The answer carries the listing's time to live, "ttl_s".
//   - GET ".../v1/servers" lists the registrations whose time to live has not run out.
//   - DELETE ".../v1/servers?port=N" takes down the requesting peer's listing of port N, and no
//     other peer's.
// The path may have any prefix before its "v1" segment, as a directory's base address may.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devservice/dev_service.hpp"
#include "hv_services/directory_records.hpp"

namespace hv::devservice {

struct DirectoryOptions {
  std::chrono::seconds ttl{45};                   // a listing lasts this long after its registration
  std::chrono::milliseconds query_timeout{1500};  // how long a registering server has to answer
  std::size_t max_listings = 1024;                // more registrations than this are refused
};

using DirectoryClock = std::function<std::chrono::steady_clock::time_point()>;

class DirectoryState {
 public:
  // `clock` none: the steady clock.
  explicit DirectoryState(DirectoryOptions options = {}, DirectoryClock clock = {});

  // The answer to a request of the directory's path, or none for any other path.
  std::optional<ScriptedAnswer> answer(const RecordedRequest& request, std::string_view path);
  // The live listings, as a GET would list them.
  std::vector<services::Listing> listings();

 private:
  struct Entry {
    services::Listing listing;
    std::chrono::steady_clock::time_point expires;
  };
  std::chrono::steady_clock::time_point now() const;
  void forget_expired_locked(std::chrono::steady_clock::time_point now);
  ScriptedAnswer take_registration(const RecordedRequest& request);
  ScriptedAnswer take_down(const RecordedRequest& request);

  DirectoryOptions options_;
  DirectoryClock clock_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::uint16_t>, Entry> entries_;  // by peer IP and game port
};

// A responder (DevService::set_responder) that serves the directory from `state`.
Responder directory_responder(std::shared_ptr<DirectoryState> state);
// A responder that asks each of `responders` in turn and gives the first answer.
Responder first_answer_of(std::vector<Responder> responders);

}  // namespace hv::devservice

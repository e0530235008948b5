// The pack service as the development service serves it, over a folder of game files:
//   - POST ".../v1/pack-url" with {"object": name} gives {"url": link} for a file of the folder, or
//     404 {"error":"no_such_pack"}; a body that does not read is 400 {"error":"bad_request"};
//   - GET ".../store/<name>?expires=E&sig=S" is the store behind those links: a link lives a short
//     while and is signed with a key made for this run (HMAC-SHA256 over name and expiry), so a
//     refused or run-out link is answered 403 as a real store would, and a missing file 404.
// Faults for the tests: the store can send one byte fewer or one more than the file holds.
// The key is never written anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/dev_service.hpp"

namespace hv::devservice {

struct PackStoreOptions {
  std::filesystem::path folder;
  std::chrono::seconds link_life{120};
  std::uint64_t max_file_bytes = 1024ull * 1024 * 1024;  // a larger file is answered 500
};

enum class PackStoreFault : std::uint8_t { none, short_by_one, long_by_one };

// Seconds since 1970 UTC.
using PackStoreClock = std::function<std::int64_t()>;

class PackStoreState {
 public:
  // `clock` none: the system clock.
  explicit PackStoreState(PackStoreOptions options, PackStoreClock clock = {});

  // Where its links point: the service's own address ("https://127.0.0.1:port").
  void set_base(std::string base);
  void set_fault(PackStoreFault fault);
  // A link for `name` that runs out at `expires` (the routes make them with the link life).
  std::string link_for(std::string_view name, std::int64_t expires) const;

  // The answer to a request of the pack service's paths, or none for any other path.
  std::optional<ScriptedAnswer> answer(const RecordedRequest& request, std::string_view path);

 private:
  std::string signature(std::string_view name, std::int64_t expires) const;
  ScriptedAnswer hand_out_link(const RecordedRequest& request);
  ScriptedAnswer serve_file(const RecordedRequest& request, std::string_view name);
  std::int64_t now() const;

  PackStoreOptions options_;
  PackStoreClock clock_;
  unsigned char key_[32];
  mutable std::mutex mutex_;
  std::string base_;
  PackStoreFault fault_ = PackStoreFault::none;
};

// A responder (DevService::set_responder) that serves the pack service from `state`.
Responder pack_service_responder(std::shared_ptr<PackStoreState> state);

}  // namespace hv::devservice

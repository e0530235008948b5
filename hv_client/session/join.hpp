// Joining a server: what the player typed or clicked (an address, an invite) becomes a link to a
// match server, and a failed or lost join becomes the title, detail and retry offer the loading
// card shows. `connect_to_server` may run on a worker thread: it touches no session state.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/ui/strings.hpp"
#include "hv_net/match_link.hpp"
#include "hv_net/transport/address.hpp"

namespace hv::server {
class WordFilter;
}

namespace hv::client {

class MatchService;

inline constexpr std::uint16_t kDefaultGamePort = 27015;

// Name resolution of a "host:port" text: the socket addresses in the system's order, or the
// system's error text. Injected, so that tests never wait on DNS.
using Resolver = std::function<std::expected<std::vector<net::transport::Address>, std::string>(std::string_view)>;
// The system's resolver (getaddrinfo).
const Resolver& system_resolver();

// Appends ":27015" to an address without any ':'.
std::string with_default_port(std::string_view address);

// A link to the server at `address` that connects in the background (`link_is_connected` says
// when). A server address joined directly uses the connection layer's unsecured mode, which a
// server accepts only as its own configuration allows; secured tokens come from the match service
// alone, so the client never holds a server key. Failures: "{addr}: no address",
// "{addr}: {system text}", or the link's own text.
std::expected<std::unique_ptr<net::MatchLink>, std::string> connect_to_server(
    std::string_view address, const Resolver& resolver = system_resolver());

// Where an invite leads: the server's "host:port" and the seat the match holds for the joiner.
struct JoinTarget {
  std::string address;
  std::optional<std::string> seat_token;

  bool operator==(const JoinTarget&) const = default;
};

// Reads an invite (a join reference) for `own_build`; a join code is looked up with the match
// service, and without one the lookup counts as a service that cannot be reached.
std::expected<JoinTarget, std::string> resolve_invite(std::string_view invite, MatchService* service,
                                                      std::string_view own_build);

// The callsign an instructor goes by: the published one, or "instructor".
std::string instructor_callsign();

// ---- what the loading card shows ----

enum class ProgressMark : std::uint8_t { done = 0, in_progress = 1, failed = 2 };
struct ProgressLine {
  std::string text;
  ProgressMark mark = ProgressMark::done;

  bool operator==(const ProgressLine&) const = default;
};

// Stages: 0 connecting, 1 handshake complete, 2 seating, 3 joined.
std::vector<ProgressLine> join_progress_text(const ui::UiStrings& texts, std::uint8_t stage, std::string_view address,
                                             bool failed);

// A failure as the loading card shows it.
struct JoinFailureText {
  std::string title;
  std::string detail;
  bool retry = false;

  bool operator==(const JoinFailureText&) const = default;
};

JoinFailureText join_timeout_text(const ui::UiStrings& texts, std::string_view address, std::uint64_t seconds);

// A create-server request as the menu follows it: stages 0 and 1 while a server is requested (each
// with an optional region), 2 while it starts (with an optional estimate), 3 once allocated.
struct AllocationProgress {
  std::uint8_t stage = 0;
  std::optional<std::string> region;
  std::optional<std::uint64_t> estimate_s;
};

std::vector<ProgressLine> match_service_progress_text(const ui::UiStrings& texts,
                                                      const std::optional<AllocationProgress>& status,
                                                      std::string_view server_name, std::uint64_t elapsed_s,
                                                      bool failed);

// The title from the reason's wire code (or registry code, or failing both, its words), whether a
// retry is offered, and the reason with its wire code turned into the registry code as detail.
JoinFailureText join_failure_title(const ui::UiStrings& texts, std::string_view reason);
// The text key of that title and whether a retry is offered.
std::pair<std::string_view, bool> join_failure_title_key(std::string_view reason);

// The longest part of a server's reason a panel shows, in characters.
inline constexpr std::size_t kShownReasonChars = 240;
// A reason as a panel shows it: nothing invisible (so no line feed of a server's adds rows), at
// most kShownReasonChars characters, and the words of the link or server that follow the
// registry's sentence in parentheses on a row of their own.
std::string shown_join_reason(std::string_view reason);

// A typed server name made fit to show: control characters dropped, white space runs made single
// spaces, at most 24 characters; "Player server" when nothing is left. A name the filter blocks
// gives the text key "creator.name_blocked" instead.
std::string server_name_blocked_text(std::string_view typed, const server::WordFilter& filter);

}  // namespace hv::client

// The match service's records for offers, servers, join codes and the queue: the replies the
// client reads and the request bodies it sends, with their JSON forms.
//
// Every reply reader takes one whole reply body and gives the record or the reason it did not
// read. The rules are strict and the same for every record: exact keys; unlisted keys skipped with
// their values (however deeply those nest); a listed key twice, or both spellings of one field,
// fail; null only where a field is optional; counts are digits alone; the positional array form
// holds the values in field order; only white space may follow the value. A caller turns any
// failure into the service being unavailable: the reason is for tests and logs of the reader alone.
//
// The writers give the compact JSON the other end reads: the client writes the request bodies (each
// key of the body, always, in the order the records list them), the development service the replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/value.hpp"

namespace hv::services {

// The most bytes of a reply body the client reads; a longer body is refused unread.
inline constexpr std::size_t kMaxReplyBytes = 10'485'760;  // 10 MiB

// A region the service can place servers in: its key (what allocation and queue requests carry),
// its display name, and the "address:port" of its query responder, pinged to find the nearest.
struct Region {
  std::string id;
  std::string label;
  std::string probe;
  bool operator==(const Region&) const = default;
};

// What the service offers a server's creator: the maps it can start (ids, in its order), the most
// pilots a server may seat when it says, its regions (the first is the fallback), the game mode,
// the ship classes, and per-key lists of numbers whose empty entries keep the later positions.
struct Options {
  std::vector<std::string> maps;
  std::optional<std::uint32_t> max_players;
  std::vector<Region> regions;
  std::string mode;
  std::vector<std::string> ship_classes;
  std::map<std::string, std::vector<std::optional<double>>> ranges;
  bool operator==(const Options&) const = default;
};

// Where a join code leads: the server's address and the build it runs (empty when not known).
struct JoinLookup {
  std::string address;
  std::string build;
  bool operator==(const JoinLookup&) const = default;
};

enum class TicketState : std::uint8_t { Waiting, Allocating, Matched, Expired };

// A place in the quick-match queue, as the service reports it.
struct Ticket {
  std::string ticket;
  TicketState state = TicketState::Waiting;
  std::uint32_t queue_size = 0;
  std::optional<std::uint32_t> eta_s;
  std::optional<std::string> address;  // the game server, once matched
  std::optional<std::string> token;    // the seat token, once matched
  std::optional<std::uint64_t> poll_after_ms;
  bool operator==(const Ticket&) const = default;
};

enum class AllocationState : std::uint8_t { Starting, Ready, Failed, Closed };

// A server the service starts for this client. Its state is always set: where the reply gave
// none, it follows from what the reply did give (ended: closed; an address: ready; else starting).
struct Allocation {
  std::string id;
  AllocationState state = AllocationState::Starting;
  std::optional<std::string> address;
  std::optional<std::string> token;
  std::optional<std::uint32_t> eta_s;
  std::optional<std::string> error;  // the service's reason when the server failed
  std::optional<std::uint64_t> poll_after_ms;
  bool operator==(const Allocation&) const = default;
};

// The answer to a connect-grant request: the token the game server takes in the hello.
struct Grant {
  std::string connect_token;
  bool operator==(const Grant&) const = default;
};

// The request bodies, one per operation that sends one.
// `allocate_server`: the region and the creator's settings object, passed on unchanged.
struct AllocateRequest {
  std::string region;
  json::Value settings;
  bool operator==(const AllocateRequest&) const = default;
};
// `join_queue`: the region, the ping ceiling (null when there is none: the key is always sent)
// and the measured pings by region id (an empty object when none answered).
struct QueueRequest {
  std::string region;
  std::optional<std::uint32_t> ping_ceiling_ms;
  std::map<std::string, std::uint32_t> pings_ms;
  bool operator==(const QueueRequest&) const = default;
};
// `request_connect_grant`: the game server's address.
struct ConnectRequest {
  std::string address;
  bool operator==(const ConnectRequest&) const = default;
};

std::expected<Options, std::string> read_options_reply(std::string_view body);
std::expected<Ticket, std::string> read_ticket_reply(std::string_view body);
std::expected<Allocation, std::string> read_allocation_reply(std::string_view body);
std::expected<JoinLookup, std::string> read_join_lookup_reply(std::string_view body);
std::expected<Grant, std::string> read_grant_reply(std::string_view body);

// Replies as the service writes them (an allocation with its state always given).
std::string reply_json(const Options& options);
std::string reply_json(const Ticket& ticket);
std::string reply_json(const Allocation& allocation);
std::string reply_json(const JoinLookup& lookup);
std::string reply_json(const Grant& grant);

// Request bodies: written by the client, read strictly by the development service (every key the
// record lists, no other).
std::string request_json(const AllocateRequest& request);
std::string request_json(const QueueRequest& request);
std::string request_json(const ConnectRequest& request);
std::expected<AllocateRequest, std::string> read_allocate_request(std::string_view body);
std::expected<QueueRequest, std::string> read_queue_request(std::string_view body);
std::expected<ConnectRequest, std::string> read_connect_request(std::string_view body);

}  // namespace hv::services

// The match service's reply records for offers, servers and the queue, and their readers.
//
// Every reader takes one whole reply body and gives the record or the reason it did not read. The
// rules are strict and the same for every record: exact keys; unlisted keys skipped with their
// values (however deeply those nest); a listed key twice, or both spellings of one field, fail;
// null only where a field is optional; counts are digits alone; the positional array form holds
// the values in field order; only white space may follow the value. A caller turns any failure
// into the service being unavailable: the reason is for tests and logs of the reader alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/services/match_service.hpp"

namespace hv::client {

// The most bytes of a reply body the client reads; a longer body is refused unread.
inline constexpr std::size_t kMaxReplyBytes = 10'485'760;  // 10 MiB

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
};

std::expected<Options, std::string> read_options_reply(std::string_view body);
std::expected<Ticket, std::string> read_ticket_reply(std::string_view body);
std::expected<Allocation, std::string> read_allocation_reply(std::string_view body);
std::expected<JoinLookup, std::string> read_join_lookup_reply(std::string_view body);
std::expected<Grant, std::string> read_grant_reply(std::string_view body);

}  // namespace hv::client

/*
 * Defines the JSON forms of the match service's records: enum name tables, field lists for each
 * reply and request record, and thin readers and writers over the shared service reader and
 * compact writer. Reply specs skip unknown keys, and some accept a second spelling of a key.
 * Request specs pass no options and take only their listed keys. An allocation reply is read
 * loosely into a private RawAllocation whose state may be missing, then turned into an Allocation
 * whose state is always set; writing goes the other way, always giving the state.
 */
#include "hv_services/match_records.hpp"

#include <array>
#include <map>
#include <span>
#include <vector>

#include "hv_json/record.hpp"
#include "hv_json/value.hpp"
#include "hv_services/reply_reader.hpp"

namespace hv::services {

// Names pair with TicketState by position (index 0 is Waiting, 3 is Expired), so reordering the
// enum needs the same change here. The array is static, so the returned span stays valid after the
// call.
std::span<const std::string_view> json_names(json::Tag<TicketState>) {
  static constexpr std::array<std::string_view, 4> names{"waiting", "allocating", "matched", "expired"};
  return names;
}

std::span<const std::string_view> json_names(json::Tag<AllocationState>) {
  static constexpr std::array<std::string_view, 4> names{"starting", "ready", "failed", "closed"};
  return names;
}

namespace {

// The allocation as it arrives, before its state is worked out.
struct RawAllocation {
  std::string id;
  // When missing, read_allocation_reply works the state out from ended and address.
  std::optional<AllocationState> state;
  std::optional<std::string> address;
  std::optional<std::string> token;
  std::optional<std::uint32_t> eta_s;
  std::optional<std::string> error;
  std::optional<std::uint64_t> poll_after_ms;
  std::optional<json::Value> ended;  // any value but null marks the allocation as ended
};

constexpr json::RecordSpec::Options kMatchRecordSkipUnknown{.skip_unknown = true};

// Nothing is required, so even an empty object reads. id also answers to allocation_id and token
// to seat_token. ended is read as a raw json::Value, so a value of any JSON type is accepted.
const json::RecordSpec& json_record(json::Tag<RawAllocation>) {
  using namespace json;
  static const RecordSpec spec("RawAllocation",
                               {
                                   field<&RawAllocation::id>("id").with_alias("allocation_id"),
                                   field<&RawAllocation::state>("state"),
                                   field<&RawAllocation::address>("address"),
                                   field<&RawAllocation::token>("token").with_alias("seat_token"),
                                   exact_unsigned<&RawAllocation::eta_s>("eta_s"),
                                   field<&RawAllocation::error>("error"),
                                   exact_unsigned<&RawAllocation::poll_after_ms>("poll_after_ms"),
                                   field<&RawAllocation::ended>("ended"),
                               },
                               kMatchRecordSkipUnknown);
  return spec;
}

}  // namespace

// Only id is required; a region without label or probe still reads.
const json::RecordSpec& json_record(json::Tag<Region>) {
  using namespace json;
  static const RecordSpec spec("Region",
                               {
                                   field<&Region::id>("id").required(),
                                   field<&Region::label>("label"),
                                   field<&Region::probe>("probe"),
                               },
                               kMatchRecordSkipUnknown);
  return spec;
}

// regions must be present; every other key may be missing.
const json::RecordSpec& json_record(json::Tag<Options>) {
  using namespace json;
  static const RecordSpec spec("Options",
                               {
                                   field<&Options::regions>("regions").required(),
                                   field<&Options::mode>("mode"),
                                   field<&Options::maps>("maps"),
                                   field<&Options::ship_classes>("ship_classes"),
                                   field<&Options::ranges>("ranges"),
                                   exact_unsigned<&Options::max_players>("max_players"),
                               },
                               kMatchRecordSkipUnknown);
  return spec;
}

// No key is required here, not even ticket. state also reads from status, queue_size from queued
// and token from seat_token.
const json::RecordSpec& json_record(json::Tag<Ticket>) {
  using namespace json;
  static const RecordSpec spec("Ticket",
                               {
                                   field<&Ticket::ticket>("ticket"),
                                   field<&Ticket::state>("state").with_alias("status"),
                                   exact_unsigned<&Ticket::queue_size>("queue_size").with_alias("queued"),
                                   exact_unsigned<&Ticket::eta_s>("eta_s"),
                                   field<&Ticket::address>("address"),
                                   field<&Ticket::token>("token").with_alias("seat_token"),
                                   exact_unsigned<&Ticket::poll_after_ms>("poll_after_ms"),
                               },
                               kMatchRecordSkipUnknown);
  return spec;
}

const json::RecordSpec& json_record(json::Tag<JoinLookup>) {
  using namespace json;
  static const RecordSpec spec("JoinLookup",
                               {
                                   field<&JoinLookup::address>("address").required(),
                                   field<&JoinLookup::build>("build"),
                               },
                               kMatchRecordSkipUnknown);
  return spec;
}

const json::RecordSpec& json_record(json::Tag<Grant>) {
  using namespace json;
  static const RecordSpec spec("Grant", {field<&Grant::connect_token>("connect_token").required()},
                               kMatchRecordSkipUnknown);
  return spec;
}

// The request bodies: every key is written (the ceiling as null when there is none), and the
// development service refuses a body with a key missing or one it does not know.
const json::RecordSpec& json_record(json::Tag<AllocateRequest>) {
  using namespace json;
  // Both keys are required; settings is any JSON value and is not looked into here.
  static const RecordSpec spec("AllocateRequest", {
                                                      field<&AllocateRequest::region>("region").required(),
                                                      field<&AllocateRequest::settings>("settings").required(),
                                                  });
  return spec;
}

const json::RecordSpec& json_record(json::Tag<QueueRequest>) {
  using namespace json;
  // ping_ceiling_ms is required on read yet may be null: write_null makes an empty optional go out
  // as "ping_ceiling_ms":null instead of being left out, so the strict reader still finds the key.
  static const RecordSpec spec("QueueRequest",
                               {
                                   field<&QueueRequest::region>("region").required(),
                                   exact_unsigned<&QueueRequest::ping_ceiling_ms>("ping_ceiling_ms")
                                       .required()
                                       .write_null(),
                                   field<&QueueRequest::pings_ms>("pings_ms").required(),
                               });
  return spec;
}

const json::RecordSpec& json_record(json::Tag<ConnectRequest>) {
  using namespace json;
  static const RecordSpec spec("ConnectRequest", {field<&ConnectRequest::address>("address").required()});
  return spec;
}

// Each reader below passes the whole body to read_service_reply; only the allocation reader does
// more after the read.
std::expected<Options, std::string> read_options_reply(std::string_view body) {
  return read_service_reply<Options>(body);
}

std::expected<Ticket, std::string> read_ticket_reply(std::string_view body) {
  return read_service_reply<Ticket>(body);
}

std::expected<Allocation, std::string> read_allocation_reply(std::string_view body) {
  // Reading into the loose form first lets a reply without state still succeed.
  auto raw = read_service_reply<RawAllocation>(body);
  if (!raw) return std::unexpected(std::move(raw.error()));
  Allocation a;
  // A given state wins; otherwise a non-null ended means Closed, then an address means Ready, else
  // Starting. Failed comes only from an explicit state, never from error alone. For example,
  // {"address":"a","ended":false} gives Closed, since false is not null and ended is checked
  // before address; {"address":"a"} gives Ready and {} gives Starting.
  if (raw->state) {
    a.state = *raw->state;
  } else if (raw->ended && !raw->ended->is_null()) {
    a.state = AllocationState::Closed;
  } else if (raw->address) {
    a.state = AllocationState::Ready;
  } else {
    a.state = AllocationState::Starting;
  }
  a.id = std::move(raw->id);
  a.address = std::move(raw->address);
  a.token = std::move(raw->token);
  a.eta_s = raw->eta_s;
  a.error = std::move(raw->error);
  a.poll_after_ms = raw->poll_after_ms;
  return a;
}

std::expected<JoinLookup, std::string> read_join_lookup_reply(std::string_view body) {
  return read_service_reply<JoinLookup>(body);
}

std::expected<Grant, std::string> read_grant_reply(std::string_view body) {
  return read_service_reply<Grant>(body);
}

std::string reply_json(const Options& options) { return json::write_compact(options); }
std::string reply_json(const Ticket& ticket) { return json::write_compact(ticket); }
std::string reply_json(const JoinLookup& lookup) { return json::write_compact(lookup); }
std::string reply_json(const Grant& grant) { return json::write_compact(grant); }

// The state is wrapped into the optional, so the written reply always carries it and a later read
// takes the first branch of read_allocation_reply instead of inferring. ended stays empty. The
// initializer follows RawAllocation's field order, so a field added there needs its place here.
std::string reply_json(const Allocation& allocation) {
  const RawAllocation raw{allocation.id,         allocation.state, allocation.address,       allocation.token,
                          allocation.eta_s,      allocation.error, allocation.poll_after_ms, std::nullopt};
  return json::write_compact(raw);
}

// The client's request bodies; their specs mark every key required, and the ping ceiling is
// written even when empty.
std::string request_json(const AllocateRequest& request) { return json::write_compact(request); }
std::string request_json(const QueueRequest& request) { return json::write_compact(request); }
std::string request_json(const ConnectRequest& request) { return json::write_compact(request); }

// The development service's readers; these specs skip nothing, so an extra key fails.
std::expected<AllocateRequest, std::string> read_allocate_request(std::string_view body) {
  return read_service_reply<AllocateRequest>(body);
}

std::expected<QueueRequest, std::string> read_queue_request(std::string_view body) {
  return read_service_reply<QueueRequest>(body);
}

std::expected<ConnectRequest, std::string> read_connect_request(std::string_view body) {
  return read_service_reply<ConnectRequest>(body);
}

}  // namespace hv::services

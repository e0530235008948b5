// Every reply record of the match service, as the client reads a body the service (or anyone
// between) sent back, and every request body, as the development service reads what a client sent:
// whatever arrives, a reader either gives a record or refuses, a record it gives reads the same the
// second time, and the JSON the other end writes of that record reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hv_client/services/lesson_records.hpp"
#include "hv_client/services/match_records.hpp"
#include "hv_services/lesson_records.hpp"
#include "hv_services/match_records.hpp"

namespace {
template <class F>
void read_twice(F read, std::string_view body) {
  const auto a = read(body);
  const auto b = read(body);
  if (a.has_value() != b.has_value()) std::abort();
  if (a && !(*a == *b)) std::abort();
}

template <class F>
void round_trip(F read, std::string_view body) {
  const auto a = read(body);
  if (!a) return;
  const std::string written = [&] {
    if constexpr (requires { hv::services::reply_json(*a); }) {
      return hv::services::reply_json(*a);
    } else {
      return hv::services::request_json(*a);
    }
  }();
  const auto b = read(written);
  if (!b || !(*a == *b)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > hv::client::kMaxReplyBytes) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  using namespace hv::client;
  read_twice(read_options_reply, body);
  read_twice(read_ticket_reply, body);
  read_twice(read_allocation_reply, body);
  if (const auto lookup = read_join_lookup_reply(body); lookup && lookup->address.size() > size) std::abort();
  if (const auto grant = read_grant_reply(body); grant && grant->connect_token.size() > size) std::abort();
  read_twice(read_lesson_posted_reply, body);
  read_twice(read_pupil_view_reply, body);
  read_twice(read_lesson_list_reply, body);
  read_twice(read_take_started_reply, body);
  read_twice(read_take_answer_reply, body);

  namespace sv = hv::services;
  round_trip(sv::read_options_reply, body);
  round_trip(sv::read_ticket_reply, body);
  round_trip(sv::read_allocation_reply, body);
  round_trip(sv::read_join_lookup_reply, body);
  round_trip(sv::read_grant_reply, body);
  round_trip(sv::read_lesson_posted_reply, body);
  round_trip(sv::read_pupil_view_reply, body);
  round_trip(sv::read_lesson_list_reply, body);
  round_trip(sv::read_take_started_reply, body);
  round_trip(sv::read_take_answer_reply, body);
  round_trip(sv::read_allocate_request, body);
  round_trip(sv::read_queue_request, body);
  round_trip(sv::read_connect_request, body);
  round_trip(sv::read_take_request, body);
  round_trip(sv::read_post_lesson_request, body);
  round_trip(sv::read_answer_request, body);
  return 0;
}

/*
 * Answers the match service's operations from in-process state behind one mutex: allocations and
 * queue tickets kept by id in maps, and a single posted lesson with at most one take waiting for
 * the pupil. Each public method locks, then calls the helpers named with _locked, which assume the
 * lock is held. Allocation and ticket ids draw from one shared counter, while takes count with
 * their own. Lesson calls first run expire_takes_locked on the injected clock, so a take past its
 * hold, or whose lesson is gone, is marked expired before any answer is built. An accepted take
 * gets a coach grant HMAC-signed with the state's key.
 */
#include "hv_services/standin.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <span>
#include <utility>

#include <fmt/format.h>

namespace hv::services {

namespace {

namespace se = service_error;
using Clock = std::chrono::steady_clock;

// Strips only the ASCII space character from both ends; tabs and other whitespace stay.
std::string_view standin_trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Lowers ASCII letters only; every other byte, including those of multibyte UTF-8 text, is
// returned unchanged.
char standin_lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Two callsigns match when, after trimming spaces, they have the same length and agree byte for
// byte ignoring ASCII case, so " kIT " equals "Kit"; this is how a pupil is kept from taking its
// own lesson.
bool standin_same_callsign(std::string_view a, std::string_view b) {
  a = standin_trim_spaces(a);
  b = standin_trim_spaces(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return standin_lower_ascii(x) == standin_lower_ascii(y);
         });
}

// Writes two lowercase hex digits per byte, so 32 bytes give 64 characters and 8 bytes give 16;
// reserving twice the size avoids regrowth.
std::string standin_hex_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) fmt::format_to(std::back_inserter(out), "{:02x}", b);
  return out;
}

// Computes HMAC-SHA256 of the text under the 32-byte key with libsodium's streaming calls, then
// wipes the hashing state so no key-derived data is left in it.
std::array<std::uint8_t, 32> standin_hmac(const std::array<std::uint8_t, 32>& key, std::string_view text) {
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> out{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

// sodium_init must succeed before random bytes are drawn, and a failure aborts rather than
// returning a key that is not random.
std::array<std::uint8_t, 32> standin_random_key() {
  if (sodium_init() < 0) std::abort();  // libsodium cannot work at all on this machine
  std::array<std::uint8_t, 32> key{};
  randombytes_buf(key.data(), key.size());
  return key;
}

// Current wall-clock time as whole seconds since the Unix epoch; this is the default calendar that
// dates grant expiries.
std::uint64_t standin_system_calendar() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// "kills_to_win" is checked only when it is a number written as a non-negative integer.
bool standin_kills_refused(const json::Value& settings) {
  // A missing field leaves nothing to check, so the settings pass.
  const json::Value* kills = settings.find("kills_to_win");
  if (kills == nullptr) return false;
  const std::optional<json::Number> n = kills->as_number();
  // Only the U64 number kind is range-checked; any other kind, or a value that is not a number,
  // passes unchecked.
  if (!n || n->kind != json::Number::Kind::U64) return false;
  // The bounds are inclusive: 5 and 50 pass, while 4 and 51 are refused.
  return n->u < 5 || n->u > 50;
}

// Truncates to whole seconds and returns 0 when now is not after then: 4.5 s gives 4. A span
// beyond the uint32 range is clamped to its maximum instead of wrapping.
std::uint32_t standin_whole_seconds_since(Clock::time_point then, Clock::time_point now) {
  if (now <= then) return 0;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
  return static_cast<std::uint32_t>(std::min<std::int64_t>(s, UINT32_MAX));
}

}  // namespace

// Builds each entry field by field into a fresh vector sized up front, so list_lessons hands out a
// copy instead of the state's own list.
std::vector<Lesson> clone_lesson_list(const std::vector<Lesson>& lessons) {
  std::vector<Lesson> out;
  out.reserve(lessons.size());
  for (const Lesson& l : lessons) out.push_back(Lesson{l.lesson_id, l.callsign, l.map, l.waiting_s, l.status});
  return out;
}

std::string sign_coach_grant(const std::array<std::uint8_t, 32>& key, std::string_view callsign,
                             std::uint64_t expiry, std::string_view nonce) {
  // The callsign is normalised by trimming spaces and lowering ASCII letters before signing, so
  // "Ann" and " ann " yield the same grant. Expiry and nonce appear both inside the MAC text,
  // joined by '|', and in the output, joined by '-'.
  std::string name(standin_trim_spaces(callsign));
  for (char& c : name) c = standin_lower_ascii(c);
  const std::array<std::uint8_t, 32> mac =
      standin_hmac(key, fmt::format("hv-coach-grant-v1|{}|{}|{}", name, expiry, nonce));
  return fmt::format("{}-{}-{}", expiry, nonce, standin_hex_text(mac));
}

// A supplied grant key is used as given, otherwise a fresh random one is made. An empty clock or
// calendar is replaced by the system source, so later calls can invoke them without a check.
StandInState::StandInState(StandInOptions options) : options_(std::move(options)) {
  grant_key_ = options_.grant_key ? *options_.grant_key : standin_random_key();
  if (!options_.clock) options_.clock = &Clock::now;
  if (!options_.calendar) options_.calendar = &standin_system_calendar;
}

// Uses counter_ as it stands, so callers increment it first. With join-code ids the number is
// zero-padded to 11 digits, counter 1 giving "a00000000001"; otherwise it gives "a1".
std::string StandInState::allocation_id_locked(char kind) const {
  if (options_.join_code_ids) return fmt::format("{}{:011}", kind, counter_);
  return fmt::format("{}{}", kind, counter_);
}

std::expected<Options, ServiceError> StandInState::fetch_options() {
  const std::lock_guard lock(mutex_);
  // Builds the same fixed offer on every call; nothing in the state is read or changed.
  Options o;
  o.regions = {Region{"uk", "UK", "127.0.0.1:27016"}};
  o.mode = "dogfight";
  o.maps = {"arena"};
  o.ship_classes = {"fighter"};
  o.max_players = 10;
  return o;
}

std::expected<Allocation, ServiceError> StandInState::allocate_server(std::string_view, const json::Value& settings) {
  const std::lock_guard lock(mutex_);
  // The settings check comes before the counter is bumped, so a refused request uses up no id:
  // after three refusals the next allocation is still "a1".
  if (standin_kills_refused(settings)) {
    return std::unexpected(ServiceError{se::InvalidSettings{{{"kills_to_win", "must be 5 to 50"}}}});
  }
  ++counter_;
  std::string id = allocation_id_locked('a');
  // Recorded as Starting; the first allocation_status call promotes it to Ready.
  allocations_[id] = Server::Starting;
  Allocation a;
  a.id = std::move(id);
  a.state = AllocationState::Starting;
  a.token = std::string(kSampleSeatToken);
  a.eta_s = kStandInStartEtaS;
  a.poll_after_ms = kStandInPollAfterMs;
  return a;
}

std::expected<Allocation, ServiceError> StandInState::allocation_status(std::string_view id,
                                                                        std::optional<std::string_view>) {
  const std::lock_guard lock(mutex_);
  const auto it = allocations_.find(id);
  if (it == allocations_.end()) return std::unexpected(ServiceError{se::Expired{}});
  // Any status query turns a starting server ready, so a client sees Ready on its first poll;
  // Closed is never reopened.
  if (it->second == Server::Starting) it->second = Server::Ready;
  Allocation a;
  a.id = std::string(id);
  a.eta_s = kStandInStatusEtaS;
  a.poll_after_ms = kStandInPollAfterMs;
  // Only a ready server carries the address and seat token. Closed answers leave both empty but
  // still give the 10 s estimate and the poll hint.
  switch (it->second) {
    case Server::Starting:
      a.state = AllocationState::Starting;
      break;
    case Server::Ready:
      a.state = AllocationState::Ready;
      a.address = std::string(kSampleServerAddress);
      a.token = std::string(kSampleSeatToken);
      break;
    case Server::Closed:
      a.state = AllocationState::Closed;
      break;
  }
  return a;
}

std::expected<void, ServiceError> StandInState::release_allocation(std::string_view id,
                                                                   std::optional<std::string_view>) {
  const std::lock_guard lock(mutex_);
  // insert_or_assign makes the call succeed for ids that were never allocated as well. Such ids
  // are recorded as Closed, so later status calls report closed instead of Expired.
  allocations_.insert_or_assign(std::string(id), Server::Closed);
  return {};
}

std::expected<JoinLookup, ServiceError> StandInState::lookup_join_code(std::string_view code) {
  const std::lock_guard lock(mutex_);
  const auto it = allocations_.find(code);
  // Join codes are allocation ids, and only a Ready one resolves; a starting, closed or unknown id
  // answers Expired.
  if (it == allocations_.end() || it->second != Server::Ready) return std::unexpected(ServiceError{se::Expired{}});
  return JoinLookup{std::string(kSampleServerAddress), std::string(kSampleBuild)};
}

std::expected<Ticket, ServiceError> StandInState::join_queue(const QueueRequest&) {
  const std::lock_guard lock(mutex_);
  // Tickets draw from the same counter as allocations, so after one allocation the first ticket is
  // "t2".
  ++counter_;
  const std::string ticket = fmt::format("t{}", counter_);
  tickets_[ticket] = Ticketing::Waiting;
  waiting_.insert(ticket);
  // Every waiting ticket is matched now, the new one with them.
  for (const std::string& name : waiting_) tickets_[name] = Ticketing::Matched;
  // Because the waiting set is emptied before the answer is built, every returned ticket reports a
  // queue size of 0.
  waiting_.clear();
  // Only the first match sets the shared address and seat and registers a Ready allocation. Its id
  // reuses the ticket's counter value, so ticket t2 creates "q2", and no later match adds another.
  if (!match_address_) {
    match_address_ = std::string(kSampleServerAddress);
    match_seat_ = std::string(kSampleSeatToken);
    allocations_[allocation_id_locked('q')] = Server::Ready;
  }
  return queue_status_locked(ticket);
}

// Caller must hold the lock. Unknown or left tickets answer Expired. Only matched tickets carry an
// address and seat, and both come from the first match.
std::expected<Ticket, ServiceError> StandInState::queue_status_locked(std::string_view ticket) const {
  const auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return std::unexpected(ServiceError{se::Expired{}});
  Ticket t;
  t.ticket = std::string(ticket);
  t.state = it->second == Ticketing::Matched ? TicketState::Matched : TicketState::Waiting;
  t.queue_size = static_cast<std::uint32_t>(waiting_.size());
  t.poll_after_ms = kStandInPollAfterMs;
  if (it->second == Ticketing::Matched) {
    t.address = match_address_;
    t.token = match_seat_;
  }
  return t;
}

std::expected<Ticket, ServiceError> StandInState::queue_status(std::string_view ticket) {
  const std::lock_guard lock(mutex_);
  return queue_status_locked(ticket);
}

// Removes the ticket from both the map and the waiting set. Leaving an unknown ticket still
// succeeds, so leaving twice is harmless.
std::expected<void, ServiceError> StandInState::leave_queue(std::string_view ticket) {
  const std::lock_guard lock(mutex_);
  if (const auto it = tickets_.find(ticket); it != tickets_.end()) tickets_.erase(it);
  if (const auto it = waiting_.find(ticket); it != waiting_.end()) waiting_.erase(it);
  return {};
}

std::expected<std::string, ServiceError> StandInState::request_connect_grant(std::string_view) {
  const std::lock_guard lock(mutex_);
  return std::unexpected(ServiceError{se::Expired{}});
}

// Caller must hold the lock. This relies on asking_take_ always naming a token present in takes_,
// because find's result is used unchecked. The waiting take expires when no lesson is posted or
// the full hold has passed: a take started at 1000 s still waits at 1029 s and expires at 1030 s.
// Once cleared, a take is not touched again.
void StandInState::expire_takes_locked(Clock::time_point now) {
  if (!asking_take_) return;
  Take& take = takes_.find(*asking_take_)->second;
  if (!posted_ || now - take.started >= std::chrono::seconds(kStandInTakeHoldS)) {
    take.answer.status = take_answer::Expired{};
    asking_take_.reset();
  }
}

// Returns the waiting take, or null when there is none. Callers hold the lock and first run
// expire_takes_locked, so an overdue take is not returned.
StandInState::Take* StandInState::asking_take_locked() {
  if (!asking_take_) return nullptr;
  return &takes_.find(*asking_take_)->second;
}

std::string StandInState::sign_grant_locked(std::string_view callsign, std::uint64_t number) const {
  // The nonce is this take's own, made from its number under the key: single-use within a run, and
  // unlike any of another run, whose key differs.
  const std::array<std::uint8_t, 32> bits = standin_hmac(grant_key_, fmt::format("hv-coach-nonce|{}", number));
  // The first 8 MAC bytes become the 16 hex digits of nonce that the grant form needs.
  const std::string nonce = standin_hex_text(std::span(bits).first(8));
  // The expiry is the calendar's now plus 60 s: a calendar at 1'700'000'000 gives 1'700'000'060.
  return sign_coach_grant(grant_key_, callsign, options_.calendar() + kStandInGrantLifeS, nonce);
}

std::expected<std::vector<Lesson>, ServiceError> StandInState::list_lessons() {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = options_.clock();
  // Expiring first keeps a take past its hold from showing the lesson as taken.
  expire_takes_locked(now);
  std::vector<Lesson> out = clone_lesson_list(lessons_);
  if (posted_) {
    // The lesson is taken while a take waits or after an accept; after a decline or a run-out it
    // shows waiting again.
    const bool taken = posted_->accepted || asking_take_locked() != nullptr;
    out.push_back(Lesson{std::string(kSampleLessonId), posted_->callsign, "arena",
                         standin_whole_seconds_since(posted_->at, now), taken ? "taken" : "waiting"});
  }
  return out;
}

std::expected<TakeStarted, ServiceError> StandInState::take_lesson(std::string_view lesson_id,
                                                                   std::string_view callsign) {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = options_.clock();
  expire_takes_locked(now);
  // The order of checks fixes which refusal wins. An unlisted lesson answers Expired before any
  // name check, an empty name comes before own_lesson, own_lesson comes before invalid_target, and
  // busy comes last.
  if (!posted_ || lesson_id != kSampleLessonId) return std::unexpected(ServiceError{se::Expired{}});
  // A callsign made only of spaces counts as empty.
  if (standin_trim_spaces(callsign).empty()) return std::unexpected(ServiceError{se::Lesson{"name_not_allowed"}});
  if (standin_same_callsign(callsign, posted_->callsign))
    return std::unexpected(ServiceError{se::Lesson{"own_lesson"}});
  if (posted_->accepted) return std::unexpected(ServiceError{se::Lesson{"invalid_target"}});
  if (asking_take_locked() != nullptr) return std::unexpected(ServiceError{se::Lesson{"busy"}});
  // Take numbers come from their own counter, apart from allocations and tickets. The token pads
  // the number to 10 digits, so 1 gives "take0000000001", and the number later seeds the grant
  // nonce.
  const std::uint64_t number = ++take_counter_;
  std::string token = fmt::format("take{:010}", number);
  takes_.emplace(token, Take{std::string(lesson_id), std::string(callsign), number, now, TakeAnswer{}});
  asking_take_ = token;
  return TakeStarted{std::move(token), kStandInTakeHoldS};
}

std::expected<TakeAnswer, ServiceError> StandInState::poll_take(std::string_view lesson_id,
                                                                std::string_view take_token) {
  const std::lock_guard lock(mutex_);
  expire_takes_locked(options_.clock());
  // A take is found only under its own lesson id; the same token polled with another lesson id
  // falls through to Expired.
  if (const auto it = takes_.find(take_token); it != takes_.end() && it->second.lesson_id == lesson_id) {
    return it->second.answer;
  }
  // The fixed sample token answers waiting even when no take was made, so polling it never ends.
  if (take_token == kSampleTakeToken) return TakeAnswer{take_answer::Waiting{}};
  return std::unexpected(ServiceError{se::Expired{}});
}

std::expected<LessonPosted, ServiceError> StandInState::post_lesson(std::string_view allocation_id,
                                                                    std::string_view seat_token,
                                                                    std::string_view callsign) {
  const std::lock_guard lock(mutex_);
  // The posting is checked before the callsign, so while a lesson is listed even a blank callsign
  // answers already_listed.
  if (posted_) return std::unexpected(ServiceError{se::Lesson{"already_listed"}});
  if (standin_trim_spaces(callsign).empty()) return std::unexpected(ServiceError{se::Lesson{"invalid_pupil"}});
  // Stamps the posting time from the injected clock; list_lessons reports the whole seconds since
  // then as the wait.
  posted_ = Posted{std::string(allocation_id), std::string(seat_token), std::string(callsign), options_.clock()};
  return LessonPosted{std::string(kSampleLessonId), std::string(kSampleDeleteToken), 0};
}

std::expected<void, ServiceError> StandInState::refresh_lesson(std::string_view, std::string_view) {
  const std::lock_guard lock(mutex_);
  return {};
}

std::expected<void, ServiceError> StandInState::delete_lesson(std::string_view lesson_id, std::string_view) {
  const std::lock_guard lock(mutex_);
  // The lesson is forgotten before takes are expired, so the expiry step sees no posting and ends
  // any take still waiting. Otherwise that take would stay asking with no lesson behind it.
  if (lesson_id == kSampleLessonId) posted_.reset();
  expire_takes_locked(options_.clock());
  return {};
}

std::expected<PupilView, ServiceError> StandInState::pupil_view(std::string_view, std::string_view) {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = options_.clock();
  expire_takes_locked(now);
  // A set instructor takes priority over a waiting take and is reported with its stored seconds,
  // which do not count down.
  if (asking_instructor_) return PupilView{asking_instructor_, seconds_left_};
  if (const Take* take = asking_take_locked()) {
    const std::uint32_t held = standin_whole_seconds_since(take->started, now);
    // Seconds left are the hold minus the whole seconds held, floored at 0: 4.5 s into a 30 s hold
    // gives 26.
    return PupilView{take->callsign, held >= kStandInTakeHoldS ? 0 : kStandInTakeHoldS - held};
  }
  return PupilView{};
}

std::expected<void, ServiceError> StandInState::answer_pupil(std::string_view, std::string_view, bool accept,
                                                             std::string_view pupil) {
  const std::lock_guard lock(mutex_);
  // The set instructor and its seconds are cleared on every answer, whether or not a take is
  // waiting.
  asking_instructor_.reset();
  seconds_left_ = 0;
  // Expiring before answering means an answer at or after the end of the hold finds no waiting
  // take, so the Expired answer stays as it is.
  expire_takes_locked(options_.clock());
  if (Take* take = asking_take_locked()) {
    if (accept) {
      // An empty or all-space pupil text falls back to the posted callsign. A waiting take implies
      // a posting, because deleting the lesson expires the take.
      const std::string_view named = standin_trim_spaces(pupil).empty() ? std::string_view(posted_->callsign) : pupil;
      take->answer.status = take_answer::Accepted{std::string(kSampleServerAddress), take->callsign,
                                                  std::string(named), sign_grant_locked(take->callsign, take->number)};
      // Marks the lesson accepted, so it lists as taken and later takes get invalid_target.
      posted_->accepted = true;
    } else {
      take->answer.status = take_answer::Declined{};
    }
    asking_take_.reset();
  }
  return {};
}

void StandInState::set_instructor_asking(std::optional<std::string> instructor, std::uint32_t seconds) {
  const std::lock_guard lock(mutex_);
  asking_instructor_ = std::move(instructor);
  seconds_left_ = seconds;
}

std::optional<std::string> StandInState::lesson_allocation(std::string_view lesson_id) const {
  const std::lock_guard lock(mutex_);
  // Only the sample lesson id resolves, and only while a lesson is posted.
  if (!posted_ || lesson_id != kSampleLessonId) return std::nullopt;
  return posted_->allocation_id;
}

void set_standin_instructor_asking(StandInState& state, std::optional<std::string> instructor,
                                   std::uint32_t seconds) {
  // Free-function form of set_instructor_asking, which takes the same lock through the member.
  state.set_instructor_asking(std::move(instructor), seconds);
}

}  // namespace hv::services

#include "hv_client/services/standin_match_service.hpp"

#include <utility>

#include "hv_client/services/match_jobs.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::client {

// The stand-in's build is the client's own: a join code it resolves runs this build.
static_assert(services::kSampleBuild == net::kBuildText);

// The state is never checked for null: every operation dereferences it, so the caller must pass a
// non-null state.
StandInMatchService::StandInMatchService(std::shared_ptr<StandInState> state) : state_(std::move(state)) {}

// Nothing is cached here. Anything the state keeps between calls is seen by every service and
// every other holder that shares the same state.
ServiceAnswer<Options> StandInMatchService::fetch_options() { return state_->fetch_options(); }

// The settings are passed by reference and not copied or checked here; the state decides what an
// unknown region or odd settings do.
ServiceAnswer<Allocation> StandInMatchService::allocate_server(std::string_view region, const json::Value& settings) {
  return state_->allocate_server(region, settings);
}

ServiceAnswer<Allocation> StandInMatchService::allocation_status(std::string_view allocation_id,
                                                                 std::optional<std::string_view> seat_token) {
  return state_->allocation_status(allocation_id, seat_token);
}

ServiceAnswer<void> StandInMatchService::release_allocation(std::string_view allocation_id,
                                                            std::optional<std::string_view> seat_token) {
  return state_->release_allocation(allocation_id, seat_token);
}

// Whatever the state answers for an unknown or ended code is passed back untouched; resolve_invite
// tells an expired answer apart from other errors.
ServiceAnswer<JoinLookup> StandInMatchService::lookup_join_code(std::string_view code) {
  return state_->lookup_join_code(code);
}

ServiceAnswer<Ticket> StandInMatchService::join_queue(const QueueRequest& request) {
  return state_->join_queue(request);
}

ServiceAnswer<Ticket> StandInMatchService::queue_status(std::string_view ticket) {
  return state_->queue_status(ticket);
}

ServiceAnswer<void> StandInMatchService::leave_queue(std::string_view ticket) { return state_->leave_queue(ticket); }

ServiceAnswer<std::string> StandInMatchService::request_connect_grant(std::string_view server_address) {
  return state_->request_connect_grant(server_address);
}

ServiceAnswer<std::vector<Lesson>> StandInMatchService::list_lessons() { return state_->list_lessons(); }

ServiceAnswer<TakeStarted> StandInMatchService::take_lesson(std::string_view lesson_id, std::string_view callsign) {
  return state_->take_lesson(lesson_id, callsign);
}

ServiceAnswer<TakeAnswer> StandInMatchService::poll_take(std::string_view lesson_id, std::string_view take_token) {
  return state_->poll_take(lesson_id, take_token);
}

ServiceAnswer<LessonPosted> StandInMatchService::post_lesson(std::string_view allocation_id,
                                                             std::string_view seat_token, std::string_view callsign) {
  return state_->post_lesson(allocation_id, seat_token, callsign);
}

ServiceAnswer<void> StandInMatchService::refresh_lesson(std::string_view lesson_id, std::string_view lesson_token) {
  return state_->refresh_lesson(lesson_id, lesson_token);
}

ServiceAnswer<void> StandInMatchService::delete_lesson(std::string_view lesson_id, std::string_view lesson_token) {
  return state_->delete_lesson(lesson_id, lesson_token);
}

ServiceAnswer<PupilView> StandInMatchService::pupil_view(std::string_view lesson_id, std::string_view lesson_token) {
  return state_->pupil_view(lesson_id, lesson_token);
}

ServiceAnswer<void> StandInMatchService::answer_pupil(std::string_view lesson_id, std::string_view lesson_token,
                                                      bool accept, std::string_view pupil) {
  return state_->answer_pupil(lesson_id, lesson_token, accept, pupil);
}

QuickMatchJob StandInMatchService::quick_match_job(std::optional<std::uint32_t> ping_ceiling_ms,
                                      std::chrono::milliseconds poll_interval) {
  // lock() is used rather than shared_from_this(), which throws std::bad_weak_ptr when no
  // shared_ptr owns this object; here the job is handed a null service instead.
  return spawn_quick_match_job(weak_from_this().lock(), ping_ceiling_ms, poll_interval);
}

CreateServerJob StandInMatchService::create_server_job(std::optional<std::string> region, std::string settings_json,
                                          std::chrono::milliseconds poll_interval) {
  // Region and settings text are moved on into the spawned job, so the job owns its own copies for
  // the life of its worker.
  return spawn_create_server_job(weak_from_this().lock(), std::move(region), std::move(settings_json), poll_interval);
}

// Null when this service is not owned by a shared_ptr, for example when it was built on the stack.
std::shared_ptr<MatchService> StandInMatchService::shared_service() { return weak_from_this().lock(); }

}  // namespace hv::client

// The preview match service: the seventeen operations answered in process from a stand-in state
// with sample data (hv_services/standin.hpp), at once and without a network, for the menu's screen
// previews. The development service serves the same state's answers over HTTP.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/services/match_service.hpp"
#include "hv_services/standin.hpp"

namespace hv::client {

using services::clone_lesson_list;
using services::set_standin_instructor_asking;
using services::StandInOptions;
using services::StandInState;

class StandInMatchService final : public MatchService, public std::enable_shared_from_this<StandInMatchService> {
 public:
  explicit StandInMatchService(std::shared_ptr<StandInState> state);

  // The state the operations answer from, shared with whoever else holds it.
  const std::shared_ptr<StandInState>& state() const { return state_; }

  ServiceAnswer<Options> fetch_options() override;
  ServiceAnswer<Allocation> allocate_server(std::string_view region, const json::Value& settings) override;
  ServiceAnswer<Allocation> allocation_status(std::string_view allocation_id,
                                              std::optional<std::string_view> seat_token) override;
  ServiceAnswer<void> release_allocation(std::string_view allocation_id,
                                         std::optional<std::string_view> seat_token) override;
  ServiceAnswer<JoinLookup> lookup_join_code(std::string_view code) override;
  ServiceAnswer<Ticket> join_queue(const QueueRequest& request) override;
  ServiceAnswer<Ticket> queue_status(std::string_view ticket) override;
  ServiceAnswer<void> leave_queue(std::string_view ticket) override;
  ServiceAnswer<std::string> request_connect_grant(std::string_view server_address) override;
  ServiceAnswer<std::vector<Lesson>> list_lessons() override;
  ServiceAnswer<TakeStarted> take_lesson(std::string_view lesson_id, std::string_view callsign) override;
  ServiceAnswer<TakeAnswer> poll_take(std::string_view lesson_id, std::string_view take_token) override;
  ServiceAnswer<LessonPosted> post_lesson(std::string_view allocation_id, std::string_view seat_token,
                                          std::string_view callsign) override;
  ServiceAnswer<void> refresh_lesson(std::string_view lesson_id, std::string_view lesson_token) override;
  ServiceAnswer<void> delete_lesson(std::string_view lesson_id, std::string_view lesson_token) override;
  ServiceAnswer<PupilView> pupil_view(std::string_view lesson_id, std::string_view lesson_token) override;
  ServiceAnswer<void> answer_pupil(std::string_view lesson_id, std::string_view lesson_token, bool accept,
                                   std::string_view pupil) override;
  // The jobs run their workers on this service while it is shared (see match_jobs.hpp); a service
  // nobody shares fails them at once.
  QuickMatchJob quick_match_job(std::optional<std::uint32_t> ping_ceiling_ms,
                                std::chrono::milliseconds poll_interval) override;
  CreateServerJob create_server_job(std::optional<std::string> region, std::string settings_json,
                                    std::chrono::milliseconds poll_interval) override;
  std::shared_ptr<MatchService> shared_service() override;

 private:
  std::shared_ptr<StandInState> state_;
};

}  // namespace hv::client

/*
 * Drives the development service's match routes, backed by a fleet capped at one real dedicated
 * server process, through the HTTP match service client. The first test has a create-server worker
 * start a server, checks that the server answers info queries, and fills the fleet so a second
 * order gets NoRoom. It then releases the server with its seat, sends a quick match to a fresh
 * one, and ends the service and fleet to stop whatever still runs. The second test routes an
 * accepted lesson take to the fleet server holding the lesson, and finds the take expired once
 * that server is released. `query_answers` and `port_of` turn a game address into a live-process
 * check.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devservice/match_routes.hpp"
#include "devservice/server_fleet.hpp"
#include "hv_client/services/http_match_service.hpp"
#include "hv_client/services/match_jobs.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_net/query.hpp"
#include "hv_services/standin.hpp"

namespace hv::client {
namespace services_fleet_loopback_test {
namespace {

using namespace std::chrono_literals;
namespace cs = create_server;

// Returns true only if an info query sent to the given loopback port gets an answer within 300 ms;
// it serves as the test's check that a server process is alive.
bool query_answers(std::uint16_t query_port) {
  sockaddr_storage storage{};
  // An IPv4 loopback address is written into the generic storage that the query function takes.
  // Port and address are converted to network byte order.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(query_port);
  v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return net::query_server_info(storage, 300ms).has_value();
}

std::uint16_t port_of(const std::string& address) {
  return static_cast<std::uint16_t>(std::stoul(address.substr(address.rfind(':') + 1)));
}

// A fleet of at most one real server behind the service's match routes.
std::shared_ptr<devservice::ServerFleet> serve_one_server_fleet(devservice::DevService& dev) {
  devservice::FleetOptions options;
  options.server_program = HV_SERVER_PROGRAM;
  options.data_dir = std::string(HV_SOURCE_DIR) + "/data";
  // This single-server cap is what makes the second allocation below fail with NoRoom.
  options.max_servers = 1;
  auto fleet = std::make_shared<devservice::ServerFleet>(options);
  // The responder keeps its own reference to the fleet, so the fleet lives until both the service
  // and the returned pointer are gone.
  dev.set_responder(devservice::match_service_responder(std::make_shared<services::StandInState>(), fleet));
  return fleet;
}

TEST(FleetLoopback, CreateAndQuickMatchStartRealServersThatAReleaseAndTheEndStop) {
  auto dev = loopback_kit::start_service(loopback_kit::Leaf::Trusted);
  ASSERT_TRUE(dev);
  auto fleet = serve_one_server_fleet(*dev);
  std::shared_ptr<MatchService> service = new_http_match_service(
      dev->url("/api/"), "cid", HttpMatchServiceOptions{8000ms, 20000ms, loopback_kit::ca_file()});
  ASSERT_TRUE(service);

  auto [tx, rx] = make_channel<CreateProgress>();
  std::atomic<bool> cancel{false};
  JobTiming timing{[](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }, {}};
  // Runs on this thread and returns when the job is over. Only then is the channel drained, and
  // its last message tells the outcome.
  run_create_server_worker(tx, cancel, service, std::string("uk"), R"({"map":"arena"})", 50ms, timing);
  std::vector<CreateProgress> got;
  std::optional<CreateProgress> next;
  while (rx.try_recv(next) == TryRecv::value) got.push_back(*next);
  ASSERT_FALSE(got.empty());
  ASSERT_TRUE(std::holds_alternative<cs::Ready>(got.back())) << std::get_if<cs::Failed>(&got.back())->text;
  const cs::Ready ready = std::get<cs::Ready>(got.back());
  EXPECT_TRUE(ready.address.starts_with("127.0.0.1:")) << ready.address;
  ASSERT_TRUE(ready.seat);
  // The test expects the query port right after the game port, e.g. game port 40000 means a query
  // on 40001.
  const std::uint16_t query_port = static_cast<std::uint16_t>(port_of(ready.address) + 1);
  EXPECT_TRUE(query_answers(query_port));
  const std::vector<pid_t> pids = fleet->running_pids();
  ASSERT_EQ(pids.size(), 1u);

  // The fleet holds one server: a second order finds no room, and the wrong seat cannot release.
  const auto second = service->allocate_server("uk", json::Value(json::Value::Object{}));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), ServiceError{services::service_error::NoRoom{}});
  // A release with a wrong seat is refused and leaves the server running, which the next query
  // confirms.
  EXPECT_FALSE(service->release_allocation(ready.allocation_id, std::string_view("wrongseat1")));
  EXPECT_TRUE(query_answers(query_port));

  ASSERT_TRUE(service->release_allocation(ready.allocation_id, std::string_view(*ready.seat)));
  EXPECT_FALSE(query_answers(query_port));
  EXPECT_TRUE(fleet->running_pids().empty());
  // `kill` with signal 0 only checks whether the pid exists. It still succeeds for an unreaped
  // child, so -1 shows the fleet also waited for the process.
  EXPECT_EQ(::kill(pids[0], 0), -1) << "the released server was reaped";
  const auto status = service->allocation_status(ready.allocation_id, std::string_view(*ready.seat));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, AllocationState::Closed);

  // A quick match is sent to a real server of the fleet: allocating while it starts, then matched.
  QueueRequest request;
  request.region = "uk";
  auto ticket = service->join_queue(request);
  // Polls up to 200 times at 20 ms, about 4 seconds, while the ticket is still allocating.
  for (int i = 0; i < 200 && ticket && ticket->state == TicketState::Allocating; ++i) {
    std::this_thread::sleep_for(20ms);
    ticket = service->queue_status(ticket->ticket);
  }
  ASSERT_TRUE(ticket);
  ASSERT_EQ(ticket->state, TicketState::Matched);
  ASSERT_TRUE(ticket->address && ticket->address->starts_with("127.0.0.1:")) << ticket->address.value_or("-");
  EXPECT_TRUE(query_answers(static_cast<std::uint16_t>(port_of(*ticket->address) + 1)));

  // A server still running when the fleet ends is stopped with it.
  const std::vector<pid_t> left = fleet->running_pids();
  ASSERT_EQ(left.size(), 1u);
  // Both references to the fleet must be dropped for it to end; the service goes first, so the
  // second reset is the one that stops the server.
  dev.reset();  // the service's responder holds the fleet too
  fleet.reset();
  EXPECT_EQ(::kill(left[0], 0), -1);
  // ESRCH separates "no such process" from a permission failure of the probe.
  EXPECT_EQ(errno, ESRCH);
}

// A lesson listed on a server of the fleet sends the Instructor who is accepted to that server;
// once the server went, the accepted take has nowhere to lead and has expired.
TEST(FleetLoopback, AnAcceptedTakeLeadsToTheFleetServerTheLessonIsOn) {
  auto dev = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(dev);
  auto fleet = serve_one_server_fleet(*dev);
  // Two clients with different ids act as pupil and coach over plain http on the same service.
  const std::shared_ptr<MatchService> pupil = new_http_match_service(dev->url("/"), "pupil");
  const std::shared_ptr<MatchService> coach = new_http_match_service(dev->url("/"), "coach");

  auto server = pupil->allocate_server("uk", json::Value(json::Value::Object{}));
  ASSERT_TRUE(server && server->token);
  // Waits up to about 4 seconds for the fleet's server to be ready and have an address before
  // posting the lesson on it.
  for (int i = 0; i < 200 && server && server->state != AllocationState::Ready; ++i) {
    std::this_thread::sleep_for(20ms);
    server = pupil->allocation_status(server->id, std::string_view(*server->token));
  }
  ASSERT_TRUE(server && server->address);
  const auto posted = pupil->post_lesson(server->id, *server->token, "Kit");
  ASSERT_TRUE(posted);
  const auto take = coach->take_lesson(posted->lesson_id, "Mentor");
  ASSERT_TRUE(take);
  // The pupil accepts using the delete token that came back from posting, not the coach's take
  // token.
  ASSERT_TRUE(pupil->answer_pupil(posted->lesson_id, posted->delete_token, true, "Kit"));
  const auto answer = coach->poll_take(posted->lesson_id, take->take_token);
  ASSERT_TRUE(answer);
  const auto* accepted = std::get_if<take_answer::Accepted>(&answer->status);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->address, *server->address);
  EXPECT_EQ(accepted->pupil, "Kit");

  ASSERT_TRUE(pupil->release_allocation(server->id, std::string_view(*server->token)));
  // The same poll after the release fails with Expired instead of naming an address that no longer
  // serves.
  const auto gone = coach->poll_take(posted->lesson_id, take->take_token);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), ServiceError{services::service_error::Expired{}});
}

}  // namespace
}  // namespace services_fleet_loopback_test
}  // namespace hv::client

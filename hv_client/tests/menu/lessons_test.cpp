// Lessons in the menu against a scripted match service whose workers are channels the test fills:
// the Instruct screen's list, the take and its answers, instructing a friend, the lobby's request
// for an Instructor, and the workers stopped when their screen goes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/menu/lessons.hpp"
#include "hv_client/menu/lobby.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/services/lessons.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_client/tests/services/scripted_match_service.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::menu {
namespace menu_lessons_test {
namespace {

using namespace std::chrono_literals;
namespace tl = client::take_lesson;
namespace pl = client::post_lesson;
using testing::frame_widget_labels;
using testing::run_tapped_frame;
using LessonFrame = testing::TappedFrame;

// Fixed instant the menu reads through lessons_clock, so waits and timers stay put between frames
// unless a test changes lessons_now.
MenuInstant lessons_now = MenuInstant{} + 1000s;
MenuInstant lessons_clock() { return lessons_now; }

// Every job the menu asked for, with the test's end of its channel and what it was asked with.
class LessonServiceDouble final : public client::scripted::ScriptedMatchService {
 public:
  // The sending half lets a test push lesson lists into the menu's receiver. The cancel flag is
  // the same object the menu's handle holds, so reading it shows whether the menu stopped the job.
  // repeat is the refresh period the menu asked for.
  struct ListJob {
    Sender<client::LessonListMessage> tx;
    client::CancelFlag cancel;
    std::chrono::milliseconds repeat;
  };
  // Records the lesson id and callsign the menu took with, plus its poll interval and time limit;
  // InstructList checks these against 2500ms and 40s.
  struct TakeJob {
    Sender<client::TakeLessonProgress> tx;
    client::CancelFlag cancel;
    std::string lesson_id, callsign;
    std::chrono::milliseconds interval, limit;
  };
  // Unlike the other jobs, this one also keeps the receiving end of a command channel, so
  // commands_of can read the accept and decline answers the menu sends back.
  struct PostJob {
    Sender<client::PupilLessonProgress> tx;
    Receiver<client::LessonCommand> commands;
    client::CancelFlag cancel;
    std::string allocation, seat, callsign;
    std::chrono::milliseconds interval;
    std::chrono::seconds listing;
  };
  // One entry per job request, in call order: tests index the first with [0] and count restarts by
  // size.
  std::vector<ListJob> lists;
  std::vector<TakeJob> takes;
  std::vector<PostJob> posts;

  // Each call makes a fresh channel and cancel flag. The sender and flag are kept here, and the
  // receiver and the same flag go to the menu in a lesson_list handle.
  client::LessonListJob lesson_list_job(std::chrono::milliseconds repeat) override {
    auto [tx, rx] = make_channel<client::LessonListMessage>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    lists.push_back(ListJob{std::move(tx), cancel, repeat});
    return {client::JobHandle<client::LessonListMessage>(client::JobKind::lesson_list, std::move(rx), cancel)};
  }
  // The views are copied into strings before storing because they need not outlive the call.
  client::TakeLessonJob take_lesson_job(std::string_view id, std::string_view callsign,
                                        std::chrono::milliseconds interval,
                                        std::chrono::milliseconds limit) override {
    auto [tx, rx] = make_channel<client::TakeLessonProgress>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    takes.push_back(TakeJob{std::move(tx), cancel, std::string(id), std::string(callsign), interval, limit});
    return {client::JobHandle<client::TakeLessonProgress>(client::JobKind::plain, std::move(rx), cancel)};
  }
  // Two channels: progress flows to the menu, and commands flow back from it. The command sender
  // is returned beside the handle so the menu can answer an ask.
  client::PupilLessonJob post_lesson_job(std::string_view allocation, std::string_view seat, std::string_view callsign,
                                         std::chrono::milliseconds interval, std::chrono::seconds listing) override {
    auto [tx, rx] = make_channel<client::PupilLessonProgress>();
    auto [ctx_, crx] = make_channel<client::LessonCommand>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    posts.push_back(PostJob{std::move(tx), std::move(crx), cancel, std::string(allocation), std::string(seat),
                            std::string(callsign), interval, listing});
    return {client::JobHandle<client::PupilLessonProgress>(client::JobKind::pupil_side, std::move(rx), cancel),
            std::move(ctx_)};
  }

  // Drains without blocking every command received so far, stopping at the first try_recv result
  // that is not a value. std::exchange empties c before the next receive. A later call returns
  // only commands sent since. at() throws for a post index that does not exist.
  std::vector<client::LessonCommand> commands_of(std::size_t post) {
    std::vector<client::LessonCommand> out;
    std::optional<client::LessonCommand> c;
    while (posts.at(post).commands.try_recv(c) == TryRecv::value) out.push_back(*std::exchange(c, std::nullopt));
    return out;
  }
};

// The scratch directory is declared first, so it exists before the menu that saves into it. The
// service is made with the bundle, so the factory in lesson_menu can share it.
struct LessonMenu {
  server::test::ScratchDir dir;
  Menu m;
  std::shared_ptr<LessonServiceDouble> service = std::make_shared<LessonServiceDouble>();
};

// The Instruct screen over the main menu; `with_service` false leaves the menu without a client.
std::unique_ptr<LessonMenu> lesson_menu(std::uint8_t screen = kScreenInstruct, bool with_service = true) {
  auto l = std::make_unique<LessonMenu>();
  client::ClientSettings settings;
  // Only this URL differs between the two modes. Tests built with with_service false expect no
  // list job and no recorded lists.
  if (with_service) settings.match_service_url = "https://match.example";
  settings.client_id = "lessontest01";
  // Both file paths sit in the scratch directory, so a save such as the one InstructFriend reads
  // back lands there and goes with the test.
  l->m = new_menu(settings, client::Profile{},
                  MenuFilePaths{l->dir.path() / "settings.json", l->dir.path() / "input.json"});
  l->m.state.clock = &lessons_clock;
  l->m.state.back_stack = {{kScreenMain, 0}};
  l->m.state.screen.id = screen;
  // The factory ignores both arguments and hands back the one double each time, so every job the
  // menu creates is recorded where the test can reach it.
  l->m.state.match_service_factory = [service = l->service](std::string_view, std::string_view) {
    return std::shared_ptr<client::MatchService>(service);
  };
  return l;
}

// Runs one menu frame with the given keys; lobby tests pass a match view, and the Instruct screen
// tests pass none.
LessonFrame lesson_frame(Menu& m, std::initializer_list<std::string_view> keys = {},
                         const std::optional<MatchMenuView>& view = std::nullopt) {
  return run_tapped_frame(m, view, keys);
}

// One frame to lay the widgets out, then Enter on the one labelled `label`.
LessonFrame lesson_activate(Menu& m, std::string_view label, const std::optional<MatchMenuView>& view = std::nullopt) {
  // The layout frame must use the same view as the Enter frame, or the widget being focused might
  // not exist yet.
  lesson_frame(m, {}, view);
  ui::focus_widget_by_label(m.ui, label);
  EXPECT_TRUE(m.ui.focus) << label;
  return lesson_frame(m, {"Enter"}, view);
}

// The third field is always "spindle", which the list draws as "Spindle".
client::Lesson lesson(std::string id, std::string pupil, std::uint32_t waiting_s, std::string status = "waiting") {
  return client::Lesson{std::move(id), std::move(pupil), "spindle", waiting_s, std::move(status)};
}

// Returns the first drawn text equal to text, or nullptr, so a test can check the colour it was
// drawn in.
const ui::TappedText* drawn_text(const LessonFrame& f, std::string_view text) {
  for (const ui::TappedText& t : f.drawn)
    if (t.text == text) return &t;
  return nullptr;
}

// The list job starts on the first frame, before any list arrives.
TEST(InstructList, RowsAreSortedByWaitAndShowTheirWaitAsMinutesAndSeconds) {
  auto l = lesson_menu();
  lesson_frame(l->m);
  ASSERT_EQ(l->service->lists.size(), 1u);
  EXPECT_EQ(l->service->lists[0].repeat, 10s);
  // Equal waits keep the service's order.
  ASSERT_TRUE(l->service->lists[0].tx.send(std::vector<client::Lesson>{
      lesson("a", "Ann", 80), lesson("b", "Bo", 25), lesson("c", "Cy", 190), lesson("d", "Di", 80)}));
  // Sorted by wait with ties stable: Bo 25, then Ann and Di both 80 in the order sent, then Cy
  // 190.
  const LessonFrame f = lesson_frame(l->m);
  std::vector<std::string> order;
  for (const LessonRow& r : l->m.state.lessons) order.push_back(r.callsign);
  EXPECT_EQ(order, (std::vector<std::string>{"Bo", "Ann", "Di", "Cy"}));
  EXPECT_TRUE(f.drew("waiting 0m 25s"));
  EXPECT_TRUE(f.drew("waiting 3m 10s"));
  EXPECT_TRUE(f.drew("Spindle"));
  EXPECT_FALSE(f.drew("No pilots are asking for an Instructor right now."));

  // Seconds are padded to two digits and minutes are not: 125 gives 2m 05s. UINT32_MAX is
  // 4294967295, which is 71582788 minutes and 15 seconds, so the largest wait does not overflow.
  for (const auto& [secs, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {125, "2m 05s"}, {59, "0m 59s"}, {600, "10m 00s"}, {0, "0m 00s"}, {UINT32_MAX, "71582788m 15s"}}) {
    EXPECT_EQ(lesson_wait_text(secs), text) << secs;
  }
}

TEST(InstructList, ALongListKeepsToItsWindowOfSixRows) {
  // Rows are set straight into the state, with no service, so no list job can replace them.
  auto l = lesson_menu(kScreenInstruct, false);
  std::vector<LessonRow> rows;
  for (std::uint32_t i = 0; i < 100; ++i) rows.push_back({fmt::format("id{}", i), fmt::format("P{}", i), "arena", i});
  set_lesson_list(l->m.state, std::move(rows));
  const LessonFrame f = lesson_frame(l->m);
  std::size_t lesson_widgets = 0;
  for (const std::string& label : frame_widget_labels(l->m)) lesson_widgets += label.starts_with("lesson.");
  // Of 100 rows only kLessonRowsShown become widgets, and the window starts at the top, so P0 to
  // P5 show and P6 does not.
  EXPECT_EQ(lesson_widgets, kLessonRowsShown);
  EXPECT_TRUE(f.drew("P5"));
  EXPECT_FALSE(f.drew("P6"));
}

TEST(InstructList, WithoutAServiceTheListIsEmptyAndTheFriendSectionStillShows) {
  auto l = lesson_menu(kScreenInstruct, false);
  const LessonFrame f = lesson_frame(l->m);
  EXPECT_TRUE(l->service->lists.empty());
  EXPECT_FALSE(l->m.state.lesson_list_job);
  const std::string all = f.joined();
  EXPECT_NE(all.find("No pilots are asking for an Instructor right now."), std::string::npos);
  EXPECT_NE(all.find("Requests show here as soon as they are made."), std::string::npos);
  // With no lesson rows, the only widgets are the friend section's two and Back.
  EXPECT_EQ(frame_widget_labels(l->m),
            (std::vector<std::string>{"instruct.pupil", "instruct.address", "menu.back"}));
  // A list failure is not shown and leaves nothing behind.
  EXPECT_FALSE(f.drew("The match service cannot be reached right now."));
}

TEST(InstructList, ATakenRowIsDimAndCannotBeChosenAWaitingOneStartsATake) {
  auto l = lesson_menu();
  lesson_frame(l->m);
  ASSERT_TRUE(l->service->lists[0].tx.send(std::vector<client::Lesson>{
      lesson("t1", "Tak", 10, "taken"), lesson("w1", "Wes", 20), lesson("", "Nid", 30)}));
  LessonFrame f = lesson_frame(l->m);
  const ui::TappedText* taken = drawn_text(f, "Tak");
  const ui::TappedText* waiting = drawn_text(f, "Wes");
  ASSERT_TRUE(taken && waiting);
  EXPECT_EQ(taken->colour, l->m.ui.theme.text_dim);
  EXPECT_NE(waiting->colour, l->m.ui.theme.text_dim);
  EXPECT_TRUE(f.drew("TAKEN"));
  EXPECT_TRUE(f.drew("WAITING"));

  // Choosing a taken row starts no take and leaves the pupil callsign empty.
  lesson_activate(l->m, "lesson.0");
  EXPECT_TRUE(l->service->takes.empty());
  EXPECT_EQ(l->m.state.pupil_callsign, "");

  // An id-less lesson only fills the callsign.
  lesson_activate(l->m, "lesson.2");
  EXPECT_TRUE(l->service->takes.empty());
  EXPECT_EQ(l->m.state.pupil_callsign, "Nid");

  // A waiting row with an id fills the callsign and also starts a take.
  lesson_activate(l->m, "lesson.1");
  EXPECT_EQ(l->m.state.pupil_callsign, "Wes");
  ASSERT_EQ(l->service->takes.size(), 1u);
  EXPECT_EQ(l->service->takes[0].lesson_id, "w1");
  EXPECT_EQ(l->service->takes[0].callsign, "instructor");  // nothing published in this process
  EXPECT_EQ(l->service->takes[0].interval, 2500ms);
  EXPECT_EQ(l->service->takes[0].limit, 40s);
  f = lesson_frame(l->m);
  EXPECT_NE(f.joined().find("Asking Wes to accept you as their Instructor. They have 30 seconds."), std::string::npos);
  // While the take waits, the asking panel replaces the list, and Cancel is its only widget.
  EXPECT_EQ(frame_widget_labels(l->m), (std::vector<std::string>{"instruct.cancel"}));
}

// Takes a waiting lesson of Wes; the list job is the first and the take the first.
void start_wes_take(LessonMenu& l) {
  // lists.back() is used so the helper still works after the list has been restarted.
  lesson_frame(l.m);
  ASSERT_TRUE(l.service->lists.back().tx.send(std::vector<client::Lesson>{lesson("w1", "Wes", 20)}));
  lesson_activate(l.m, "lesson.0");
  ASSERT_EQ(l.service->takes.size(), 1u);
}

TEST(InstructTake, AnAcceptedTakeBecomesJoinLessonAndTheOtherAnswersAreShownUnderTheHeading) {
  struct Case {
    const char* what;
    client::TakeLessonProgress answer;
    std::string shown;  // empty: the take became a join
  };
  // The service code nothing_to_answer is expected to show as the HV-5008 text in the failed case.
  const client::ServiceError refused{client::service_error::Lesson{"nothing_to_answer"}};
  const Case cases[] = {
      {"accepted", tl::Accepted{"198.51.100.7:27015", "Mentor", "Wes", "grant-1"}, ""},
      {"declined", tl::Declined{}, "Wes declined this time."},
      {"expired", tl::Expired{}, "Wes did not answer in time."},
      {"failed", tl::Failed{refused}, "HV-5008: That request has already run out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh menu and double, so counts like lists.size() start from zero.
    auto l = lesson_menu();
    start_wes_take(*l);
    // Starting a take cancels the list job. The size check below shows that no new list starts
    // while the take is still waiting.
    ASSERT_TRUE(l->service->lists[0].cancel->load()) << "the list stops refreshing during a take";
    EXPECT_FALSE(l->m.state.lesson_list_job);
    ASSERT_TRUE(l->service->takes[0].tx.send(tl::Waiting{}));
    LessonFrame f = lesson_frame(l->m);
    EXPECT_TRUE(f.frame.actions.empty());
    EXPECT_EQ(l->service->lists.size(), 1u) << "no list while the take waits";

    ASSERT_TRUE(l->service->takes[0].tx.send(c.answer));
    f = lesson_frame(l->m);
    EXPECT_FALSE(l->m.state.take_job);
    // An accepted take becomes one JoinLesson action carrying the four fields of the answer,
    // leaves no take_result to show, and fills the join address.
    if (c.shown.empty()) {
      ASSERT_EQ(f.frame.actions.size(), 1u);
      EXPECT_EQ(f.frame.actions[0],
                MenuAction(action::JoinLesson{"198.51.100.7:27015", "Mentor", "Wes", "grant-1"}));
      EXPECT_FALSE(l->m.state.take_result);
      EXPECT_EQ(l->m.state.join_address, "198.51.100.7:27015");
    } else {
      EXPECT_TRUE(f.frame.actions.empty());
      EXPECT_TRUE(f.drew(c.shown));
    }
    // The list restarts on the next frame.
    lesson_frame(l->m);
    // After any answer the take job is gone, so the next frame starts a second list job.
    EXPECT_EQ(l->service->lists.size(), 2u);
  }
}

TEST(InstructTake, AWorkerGoneWithoutAnAnswerIsAFailedTake) {
  auto l = lesson_menu();
  start_wes_take(*l);
  // Replacing the sender with a default one drops the test's end of the channel. The menu then
  // sees a closed channel with no answer and records TakeFailed.
  l->service->takes[0].tx = Sender<client::TakeLessonProgress>();
  const LessonFrame f = lesson_frame(l->m);
  EXPECT_FALSE(l->m.state.take_job);
  EXPECT_TRUE(std::holds_alternative<take_result::TakeFailed>(*l->m.state.take_result));
  EXPECT_TRUE(f.frame.actions.empty());
}

TEST(InstructTake, CancelOrEscOnTheAskingPanelCancelsTheTakeAndStaysOnTheScreen) {
  for (const bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc" : "Cancel");
    auto l = lesson_menu();
    start_wes_take(*l);
    if (esc) {
      // Escape here only cancels the take; the back stack check shows it does not leave the
      // screen.
      lesson_frame(l->m, {"Escape"});
    } else {
      lesson_activate(l->m, "instruct.cancel");
    }
    EXPECT_TRUE(l->service->takes[0].cancel->load());
    EXPECT_FALSE(l->m.state.take_job);
    EXPECT_EQ(l->m.state.screen.id, kScreenInstruct);
    EXPECT_EQ(l->m.state.back_stack.size(), 1u);
    const LessonFrame f = lesson_frame(l->m);
    EXPECT_TRUE(f.drew("Wes")) << "the list shows again";
    EXPECT_EQ(frame_widget_labels(l->m).front(), "lesson.0");
    // Cancelling brings the list back with a new list job, and the first row takes the focus.
    EXPECT_EQ(l->service->lists.size(), 2u);
  }
}

TEST(InstructScreen, LeavingItStopsTheListAndTheTake) {
  auto l = lesson_menu();
  start_wes_take(*l);
  // Setting the screen id directly is enough: the next frame notices the Instruct screen has gone
  // and cancels the take.
  l->m.state.screen.id = kScreenMain;
  lesson_frame(l->m);
  EXPECT_TRUE(l->service->takes[0].cancel->load());
  EXPECT_FALSE(l->m.state.take_job);

  auto b = lesson_menu();
  lesson_frame(b->m);
  // Escape goes back to Main on this frame. The list job is only cancelled on the frame after.
  lesson_frame(b->m, {"Escape"});
  EXPECT_EQ(b->m.state.screen.id, kScreenMain);
  lesson_frame(b->m);
  EXPECT_TRUE(b->service->lists[0].cancel->load());
  EXPECT_FALSE(b->m.state.lesson_list_job);
}

TEST(InstructFriend, JoinAsInstructorNeedsACallsignAndAnAddress) {
  struct Case {
    const char* what;
    std::string callsign, typed, saved;
    bool enabled;
    std::optional<std::string> joined;  // none: nothing is sent
  };
  // Callsign and address are trimmed. A callsign of spaces alone hides Go. An empty typed field
  // falls back to the saved server, and if both are empty an error is shown instead.
  const Case cases[] = {
      {"spaces only", "   ", "host:27015", "", false, std::nullopt},
      {"typed, trimmed", " Kit ", " host:27015 ", "saved:1", true, "host:27015"},
      {"field empty: the saved server", "Kit", "", " saved:1 ", true, "saved:1"},
      {"both empty", "Kit", "  ", "", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto l = lesson_menu(kScreenInstruct, false);
    l->m.state.pupil_callsign = c.callsign;
    l->m.state.join_address = c.typed;
    l->m.state.settings.server = c.saved;
    // host:27015 starts second in the recent list; a join to it must move it to the front rather
    // than add a copy.
    l->m.state.settings.recent_servers = {"old:1", "host:27015"};
    lesson_frame(l->m);
    const std::vector<std::string> widgets = frame_widget_labels(l->m);
    EXPECT_EQ(std::ranges::find(widgets, "instruct.go") != widgets.end(), c.enabled);
    if (!c.enabled) continue;
    const LessonFrame f = lesson_activate(l->m, "instruct.go");
    if (!c.joined) {
      EXPECT_TRUE(f.frame.actions.empty());
      EXPECT_EQ(l->m.state.join_error, "Type a server address first.");
      EXPECT_TRUE(lesson_frame(l->m).drew("Type a server address first."));
      continue;
    }
    ASSERT_EQ(f.frame.actions.size(), 1u);
    EXPECT_EQ(f.frame.actions[0], MenuAction(action::JoinLesson{*c.joined, "Kit", "", ""}));
    EXPECT_EQ(l->m.state.settings.recent_servers.front(), *c.joined);
    EXPECT_EQ(l->m.state.settings.server, *c.joined);
    EXPECT_FALSE(l->m.state.join_error);
    // The join also writes settings to disk, and the saved server and recent list there must match
    // what was joined.
    auto on_disk = client::settings_load(l->dir.path() / "settings.json");
    ASSERT_TRUE(on_disk) << on_disk.error();
    EXPECT_EQ(on_disk->server, *c.joined) << "the saved server is what was joined";
    EXPECT_EQ(on_disk->recent_servers.front(), *c.joined);
  }
}

// A seated lobby with one roster row, the minimum the lobby needs to draw its Fly and Leave rows.
MatchMenuView seated_view() {
  MatchMenuView v;
  LobbySnapshot& lobby = v.lobby.emplace();
  lobby.map = "arena";
  lobby.ship = "fighter";
  lobby.roster_rows = {{"fighter", 0, true}};
  lobby.seat = SeatStep::seated;
  lobby.max_pilots = 8;
  return v;
}

// The allocation seat is what brings up the Instructor row; LobbyInstructor's first test shows
// that without it no such rows show.
std::unique_ptr<LessonMenu> pupil_menu() {
  auto l = lesson_menu(kScreenLobby);
  l->m.state.back_stack.clear();
  l->m.state.allocation_seat = AllocationSeat{"alloc-9", "seat-9"};
  return l;
}

TEST(LobbyInstructor, OnAServerJoinedByAddressNoRowsShow) {
  auto l = lesson_menu(kScreenLobby);
  const LessonFrame f = lesson_frame(l->m, {}, seated_view());
  EXPECT_FALSE(f.drew("Request an Instructor"));
  EXPECT_EQ(frame_widget_labels(l->m), (std::vector<std::string>{"lobby.fly", "lobby.leave"}));
  EXPECT_TRUE(l->service->posts.empty());
}

TEST(LobbyInstructor, TheToggleListsTheRequestAndAnAskIsAnsweredThroughTheWorker) {
  auto l = pupil_menu();
  const MatchMenuView v = seated_view();
  LessonFrame f = lesson_frame(l->m, {}, v);
  EXPECT_TRUE(f.drew("Request an Instructor"));
  EXPECT_TRUE(l->service->posts.empty());
  // Only switching the toggle on starts a post job; drawing the lobby alone starts none.
  lesson_activate(l->m, "lobby.instructor", v);
  EXPECT_TRUE(l->m.state.request_instructor);
  ASSERT_EQ(l->service->posts.size(), 1u);
  const auto& post = l->service->posts[0];
  EXPECT_EQ(post.allocation, "alloc-9");
  EXPECT_EQ(post.seat, "seat-9");
  EXPECT_EQ(post.callsign, "instructor");
  EXPECT_EQ(post.interval, 2500ms);
  EXPECT_EQ(post.listing, 300s);

  ASSERT_TRUE(l->service->posts[0].tx.send(pl::Listed{}));
  f = lesson_frame(l->m, {}, v);
  EXPECT_NE(f.joined().find("Listed. An Instructor can ask to join you."), std::string::npos);

  ASSERT_TRUE(l->service->posts[0].tx.send(pl::Asking{"Ann"}));
  f = lesson_frame(l->m, {}, v);
  EXPECT_NE(f.joined().find("Instructor Ann wants to instruct you."), std::string::npos);
  // Decline then accept are both sent as commands in that order, each naming the pilot's own
  // callsign, not the default instructor one.
  lesson_activate(l->m, "lobby.instructor_decline", v);
  lesson_activate(l->m, "lobby.instructor_accept", v);
  // Either answer names the pupil by the pilot's callsign: the Instructor's join is handed it.
  const std::string me = client::pilot_callsign();
  ASSERT_FALSE(me.empty());
  EXPECT_EQ(l->service->commands_of(0), (std::vector<client::LessonCommand>{{false, me}, {true, me}}));

  ASSERT_TRUE(l->service->posts[0].tx.send(pl::Answered{true}));
  f = lesson_frame(l->m, {}, v);
  EXPECT_NE(f.joined().find("Accepted. Your Instructor is joining."), std::string::npos);
  // An accepted answer does not cancel the worker; only leaving the lobby does, as checked below.
  EXPECT_FALSE(l->service->posts[0].cancel->load());

  // Leaving the lobby withdraws the request and switches it off.
  l->m.state.screen.id = kScreenMain;
  lesson_frame(l->m);
  EXPECT_TRUE(l->service->posts[0].cancel->load());
  EXPECT_FALSE(l->m.state.request_instructor);
  EXPECT_FALSE(l->m.state.pupil_job);
}

// The preview hook shows an Instructor asking with no worker and no service call, frame after
// frame; its buttons find nobody to answer and leave the preview as it is.
TEST(LobbyInstructor, ThePreviewShowsAnAskWithoutAWorker) {
  auto l = pupil_menu();
  const MatchMenuView v = seated_view();
  // The preview puts an Asking state into the pupil job without any worker or post job, and it
  // stays across frames.
  preview_lobby_instructor(l->m.state, "Kestrel");
  for (int frame = 0; frame < 3; ++frame) {
    const LessonFrame f = lesson_frame(l->m, {}, v);
    EXPECT_NE(f.joined().find("Instructor Kestrel wants to instruct you."), std::string::npos) << frame;
  }
  // Accept finds no command channel, so nothing is sent, and the job still shows the same ask.
  lesson_activate(l->m, "lobby.instructor_accept", v);
  EXPECT_TRUE(l->service->posts.empty());
  EXPECT_TRUE(l->m.state.request_instructor);
  ASSERT_TRUE(l->m.state.pupil_job);
  EXPECT_EQ(l->m.state.pupil_job->handle.latest, client::PupilLessonProgress(pl::Asking{"Kestrel"}));
  EXPECT_FALSE(l->m.state.pupil_note);
}

TEST(LobbyInstructor, AFailureSwitchesTheToggleOffAndShowsItsText) {
  auto l = pupil_menu();
  const MatchMenuView v = seated_view();
  lesson_activate(l->m, "lobby.instructor", v);
  // The service code invalid_target is expected to show as the HV-5008 text below.
  ASSERT_TRUE(l->service->posts[0].tx.send(
      pl::Failed{client::ServiceError{client::service_error::Lesson{"invalid_target"}}}));
  LessonFrame f = lesson_frame(l->m, {}, v);
  // A failure cancels the worker, drops the job and switches the toggle off, but its note stays on
  // later frames.
  EXPECT_FALSE(l->m.state.request_instructor);
  EXPECT_FALSE(l->m.state.pupil_job);
  EXPECT_TRUE(l->service->posts[0].cancel->load());
  EXPECT_TRUE(f.drew("HV-5008: That lesson is no longer available."));
  f = lesson_frame(l->m, {}, v);
  EXPECT_TRUE(f.drew("HV-5008: That lesson is no longer available.")) << "the note stays";
  EXPECT_EQ(l->service->posts.size(), 1u) << "no new request while the toggle is off";
}

TEST(LobbyInstructor, SwitchingOffWhileAskedWithdrawsWithoutAnAnswer) {
  auto l = pupil_menu();
  const MatchMenuView v = seated_view();
  lesson_activate(l->m, "lobby.instructor", v);
  ASSERT_TRUE(l->service->posts[0].tx.send(pl::Asking{"Ann"}));
  lesson_frame(l->m, {}, v);
  // Switching the toggle off while asked cancels the worker and sends no answer, and the ask text
  // goes away on the next frame.
  lesson_activate(l->m, "lobby.instructor", v);
  EXPECT_FALSE(l->m.state.request_instructor);
  EXPECT_TRUE(l->service->posts[0].cancel->load());
  EXPECT_FALSE(l->m.state.pupil_job);
  EXPECT_TRUE(l->service->commands_of(0).empty());
  const LessonFrame f = lesson_frame(l->m, {}, v);
  EXPECT_EQ(f.joined().find("wants to instruct you"), std::string::npos);
}

TEST(MainMenuInstruct, TheInstructRowOpensTheInstructScreen) {
  auto l = lesson_menu(kScreenMain, false);
  l->m.state.back_stack.clear();
  lesson_activate(l->m, "menu.instruct");
  // Opening Instruct from the main menu pushes Main onto the back stack, so Back returns there.
  EXPECT_EQ(l->m.state.screen.id, kScreenInstruct);
  EXPECT_EQ(l->m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
}

}  // namespace
}  // namespace menu_lessons_test
}  // namespace hv::menu

// What the shell does for each request of the menu. The frame runs the menu's actions one by one,
// in the order the screens made them, right after the menu update.
#pragma once

#include "hv_client/menu/menu_action.hpp"

namespace hv::client {

struct App;

// Carries out one menu action on the App. Session requests without a match session are dropped;
// Quit ends the event loop after the frame in hand; Connect and ConnectWithSeat start the join
// worker; OpenLink opens its address in the browser when it is one of the link settings; the bug
// report and feedback actions run their jobs (report_jobs.hpp). Relaunch saves changed settings and
// starts the game again with the same arguments.
void run_menu_action(App& app, const menu::MenuAction& action);

}  // namespace hv::client

// What the shell does with each action the menu returns, in the order the menu returned them.
#pragma once

#include "hv_client/menu/menu_action.hpp"

namespace hv::client {

struct App;

void run_menu_action(App& app, const menu::MenuAction& action);

}  // namespace hv::client

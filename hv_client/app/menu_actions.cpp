#include "hv_client/app/menu_actions.hpp"

namespace hv::client {

// The actions are carried out by their own change; until then the menu's choices change nothing.
void run_menu_action(App& /*app*/, const menu::MenuAction& /*action*/) {}

}  // namespace hv::client

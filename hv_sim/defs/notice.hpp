// Where the definition loaders send a line that says more than their error value carries: the
// rule a capital ship broke (its ship error only points at "the line above"), or a mods folder
// that was passed over because it could not be read. Standard error until the program routes
// the lines to its own log.
#pragma once

#include <functional>
#include <string_view>

namespace hv::sim {

// Receives one line, without its line feed.
using NoticeSink = std::function<void(std::string_view line)>;

// Installs `sink` for every later notice and returns the sink it replaces (an empty function
// when standard error was in use). An empty `sink` restores standard error. The new sink has heard
// no notice yet: every `definition_notice_once` key reaches it once more. Safe to call from any
// thread; a sink must not install another sink from inside its own call.
NoticeSink set_definition_notice_sink(NoticeSink sink);

// Hands one line to the installed sink (standard error: the line and a line feed).
void definition_notice(std::string_view line);

// Hands `line` on only the first time `key` comes since the sink was installed: the tables are
// built several times in one run (the server builds them for every match it sets up, a practice
// start for the menu, the lobby and the match), and a notice about the shipped data says the same
// each time. A program installs its sink once, so each key is heard once per run.
void definition_notice_once(std::string_view key, std::string_view line);

}  // namespace hv::sim

// The practice flow: a StartPractice waits for the loading card to stand on screen, then an
// in-process match server is built from a fixed configuration and the card warms the new scene up
// before it hands over to play. `advance_practice_start` is the frame's step for it, run once per
// frame before the menu.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "hv_client/game/game.hpp"
#include "hv_client/menu/menu_action.hpp"

namespace hv::client {

struct App;

// Frames the card draws before the match is built when its picture is up (or none is coming), and
// when it is on its way: the frames, or the time since the card opened, whichever comes first.
inline constexpr std::uint32_t kPracticeStartFrames = 3;
inline constexpr std::uint32_t kPracticeStartFramesWithoutPicture = 60;
inline constexpr std::chrono::seconds kPracticePictureWait{5};

// The local match's configuration as JSON text: exactly the keys max_players (bots + 1), map,
// ship ("fighter", the server's default), ship_pool, kills_to_win, respawn_delay_s, bot_mode,
// bot_count and bot_rank, in that order. It is read back as any server configuration file is.
std::string practice_config_text(const menu::action::StartPractice& practice);

// The configuration checked, the local match started and a Game over it that asks for the
// practice's own ship; a failure is its text.
std::expected<Game, std::string> build_practice_game(const App& app, const menu::action::StartPractice& practice);

// Whether the loading card's picture is on screen: the window exists, the menu names a picture for
// the card and the renderer shows that one.
bool card_picture_shown(const App& app);
// Whether the card waits for its picture: it names one that the client has built in and whose
// decode has not failed.
// A card without one to come goes on as soon as it has stood a few frames: the match is built
// after kPracticeStartFrames, and the GPU is asked to finish once the card has drawn its warm-up.
bool card_picture_awaited(const App& app);

// A new Game for the App: the old one goes with its session and link, the running match no longer
// counts as practice, the next frame installs the scene again and the display settings are applied
// to the new Game. The autopilot is the caller's.
void install_new_game(App& app, Game game);

// Once per frame: the waiting practice start, then the card's GPU finish request (answered by the
// renderer's queue through the device's polls), its GPU-idle mark and, once the card is finished,
// the hand-over to play.
void advance_practice_start(App& app);

}  // namespace hv::client

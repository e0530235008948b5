// Pushing the menu's working settings into the running client (`apply_display_settings`, on the
// App in event_loop.cpp) and the window part of it, which runs on the shell alone.
#pragma once

#include <optional>

#include "hv_client/platform/window_shell.hpp"
#include "hv_client/profile/settings.hpp"

namespace hv::client {

struct App;

// The menu's working settings into the running client: the window's mode (only when it changed),
// the video screen's sizes, the camera, the input profile, the graphics values in force and the
// renderer, the menu's interface scale. The start-up calls it once before the event loop; the menu
// actions call it whenever the settings may have changed. Steps that need the window or the
// renderer are skipped while those do not exist; the graphics values are then only stored, for
// the graphics bring-up to use.
void apply_display_settings(App& app);

// The player's volumes into the audio director, when there is one: all zero while the window is
// away and the settings ask for sound only in the foreground.
void apply_audio_volumes(App& app);

// Before the program ends: the menu track's place (whole seconds) into the settings, marked
// changed, when the settings ask to resume music.
void remember_music_position(App& app);

// The three settings that decide the window's mode, as last applied to the window.
struct AppliedDisplayMode {
  bool borderless = false;
  bool exclusive_fullscreen = false;
  std::optional<SizePair> resolution;

  bool operator==(const AppliedDisplayMode&) const = default;
};

AppliedDisplayMode display_mode_of(const ClientSettings& settings);

// Changes the window only when the three values differ from those applied before (always the first
// time): fullscreen as `choose_fullscreen` says on the window's monitor, else windowed at the
// settings' resolution when one is set. Records what it applied. True when the window was asked to
// change. Nothing happens without a window.
bool apply_window_display_mode(WindowShell& shell, std::optional<AppliedDisplayMode>& applied,
                               const ClientSettings& settings);

}  // namespace hv::client

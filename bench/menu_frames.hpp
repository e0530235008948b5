// The timed loop of the menu screen benchmarks: one menu frame per iteration as the shell runs it,
// with a key press every frame from `keys` in turn, after eight frames that open the screen's panels.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <span>
#include <string_view>

#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"

namespace hv::bench {

inline void run_screen_frames(benchmark::State& state, hv::menu::Menu& menu, std::span<const std::string_view> keys,
                              const std::optional<hv::menu::MatchMenuView>& match) {
  size_t n = 0;
  size_t quads = 0;
  for (size_t k = 0; k < 8; ++k) hv::menu::update_menu(menu, 1920, 1080, 0.016f, match);
  for (auto _ : state) {
    hv::menu::menu_handle_key(menu, std::nullopt, keys[n++ % keys.size()], std::nullopt);
    hv::menu::MenuFrame frame = hv::menu::update_menu(menu, 1920, 1080, 0.016f, match);
    menu.ui_sounds.clear();
    quads = frame.quads.size();
    benchmark::DoNotOptimize(frame.quads.data());
  }
  state.counters["quads"] = static_cast<double>(quads);
}

}  // namespace hv::bench

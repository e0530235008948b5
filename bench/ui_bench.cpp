// The interface kit's per-frame costs, with the built-in theme and font as the game ships them:
// laying out text as glyph quads (the bulk of every menu's and overlay's quads), and starting a
// frame with a screen's worth of registered widgets and a navigation press.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "hv_client/ui/context.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"

namespace {

using namespace hv::ui;

// 3,000 characters of interface-like text: words, digits, punctuation and a few Latin-1 letters.
std::string sample_text(size_t glyphs) {
  const std::string words[] = {"Launch ", "Frigate ", "0.46 ", "Café ", "Ventry ", "(full) ", "8 / 8 ",
                               "Señal ", "ÆTHER ", "rating: 1512 ", "Back ", "Quick fight · "};
  std::string out;
  size_t count = 0;
  for (size_t k = 0; count < glyphs; ++k) {
    const std::string& w = words[k % std::size(words)];
    for (size_t i = 0; i < w.size() && count < glyphs;) {
      const auto c = static_cast<unsigned char>(w[i]);
      const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
      out.append(w, i, len);
      i += len;
      ++count;
    }
  }
  return out;
}

// Time per iteration / 3,000 is the cost of one glyph (items_per_second is glyphs per second).
void BM_PushTextQuads(benchmark::State& state) {
  const FontAtlas& atlas = shared_font_atlas();
  constexpr size_t kGlyphs = 3000;
  const std::string text = sample_text(kGlyphs);
  std::vector<UiQuad> quads;
  quads.reserve(kGlyphs);
  const Colour white{1, 1, 1, 1};
  const uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    quads.clear();
    push_text_quads(atlas, text, 24.0f, 24.0f, 28.0f, white, quads);
    benchmark::DoNotOptimize(quads.data());
  }
  state.counters["allocs_per_iter"] =
      static_cast<double>(hv::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kGlyphs));
}
BENCHMARK(BM_PushTextQuads);

// A settings-like screen: two columns of 30 rows, every third one adjustable, and each frame one
// navigation press and a pointer move, as a player moving through the menu makes them.
void BM_BeginFrameWithWidgets(benchmark::State& state) {
  UiContext ctx = new_ui_context();
  std::vector<std::string> labels;
  for (int k = 0; k < 60; ++k) labels.push_back("settings.row_" + std::to_string(k));
  const UiInputEvent presses[] = {UiInputEvent::nav(NavAction::Down), UiInputEvent::nav(NavAction::Up),
                                  UiInputEvent::nav(NavAction::Right), UiInputEvent::nav(NavAction::Left)};
  auto draw = [&] {
    for (int col = 0; col < 2; ++col) {
      ctx.nav_group_counter += 1;
      ctx.nav_group = ctx.nav_group_counter;
      ctx.id_scope.push_back(col == 0 ? "left" : "right");
      for (int row = 0; row < 30; ++row) {
        const int k = col * 30 + row;
        const UiRect r{100.0f + 820.0f * static_cast<float>(col), 80.0f + 32.0f * static_cast<float>(row), 760.0f,
                       26.0f};
        benchmark::DoNotOptimize(register_widget(ctx, labels[k], k % 3 == 0, r));
      }
      ctx.id_scope.pop_back();
      ctx.nav_group = 0;
    }
  };
  begin_ui_frame(ctx, 1920, 1080, {}, 0.016f);
  draw();
  size_t n = 0;
  for (auto _ : state) {
    const UiInputEvent events[] = {presses[n++ % std::size(presses)],
                                   UiInputEvent::pointer_move(static_cast<float>(n % 1920), 500.0f)};
    begin_ui_frame(ctx, 1920, 1080, events, 0.016f);
    draw();
    benchmark::DoNotOptimize(ctx.focus);
  }
}
BENCHMARK(BM_BeginFrameWithWidgets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The HUD's per-frame costs over its shared state: the chat overlay at its fullest (the input open,
// so ten lines are shown, each 120 characters, and a full typed line), and the frame's readings of
// the kill feed and of the announcer's subtitle, which copy the records under their locks.
#include <benchmark/benchmark.h>

#include <string>

#include "hv_client/hud/chat.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/ui/font.hpp"

namespace {

using namespace hv::client;

// 120 characters of chat-like text, a few accented letters among them.
std::string chat_text(int seed) {
  const std::string words[] = {"cover ", "the ", "north ", "gate, ", "two ", "bandits ", "high; ", "Señal ",
                               "rearm ", "at ", "the ", "carrier ", "in ", "30 ", "s ", "été "};
  std::string out;
  std::size_t chars = 0;
  for (int k = seed; chars < 120; ++k) {
    for (const char c : words[static_cast<std::size_t>(k) % std::size(words)]) {
      if (chars == 120 && (static_cast<unsigned char>(c) & 0xC0) != 0x80) break;
      out += c;
      chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
  }
  return out;
}

void BM_DrawChatOpenTenLines(benchmark::State& state) {
  const hv::ui::FontAtlas& font = hv::ui::shared_font_atlas();
  ChatLog log;
  for (int i = 0; i < 10; ++i) log.push(ChatEntry{i % 3 == 0 ? "" : "Wingman", chat_text(i), i % 2 == 0, 0.0f});
  open_chat_input(log);
  chat_input_type_text(log, chat_text(5));
  set_hud_scale(1.0f);
  for (auto _ : state) {
    auto quads = draw_chat(log, font, 1920.0f, 1080.0f);
    benchmark::DoNotOptimize(quads.data());
  }
}
BENCHMARK(BM_DrawChatOpenTenLines);

void BM_ReadKillFeed(benchmark::State& state) {
  clear_kill_feed();
  const double now = 1000.0;
  for (int i = 0; i < 7; ++i) {
    killfeed_push(KillFeedEntry{"Kessarine", "concussion_missile", "Orlov", i % 2 == 0, false, i == 3, now}, now);
  }
  for (auto _ : state) {
    KillFeedView view = read_kill_feed(now + 0.1);
    benchmark::DoNotOptimize(view.entries.data());
  }
  clear_kill_feed();
}
BENCHMARK(BM_ReadKillFeed);

void BM_ReadAnnouncerSubtitle(benchmark::State& state) {
  show_announcer_subtitle("Announcer",
                          "Fleet battle on the northern approach: the carrier group holds the gate and the "
                          "strike wing launches in thirty seconds, so arm torpedoes and keep the frigates off "
                          "the bombers until the shields are down.",
                          6.0, 100.0);
  for (auto _ : state) {
    auto view = read_announcer_subtitle(101.0);
    benchmark::DoNotOptimize(view);
  }
  clear_announcer_subtitle();
}
BENCHMARK(BM_ReadAnnouncerSubtitle);

}  // namespace

BENCHMARK_MAIN();

// The chat word filter, in two settings.
//
// Chat lines: the longest chat line (120 characters) against a 2,000-word blocklist with
// whole-word, prefix and anywhere entries and a few exceptions. The line shapes are the ones that
// make the filter work hardest: sixty one-letter words (every window of three or more is joined
// and judged as a word), forty two-character words with three readings each, the same with
// capitals and full stops that cut every window into pieces, one 120-character word cut into many
// stretches and camel-case pieces, and an ordinary line for comparison. "literal" runs the rules
// the slow, obvious way (each entry tried in turn, each window rebuilt as text); the filter must
// give the same results, which is checked before timing.
//
// Long texts: the game's own blocklist on texts of 1 KiB and 4 KiB, far past a chat line, as a
// client that skips the cleaning could send them. The shapes are hostile ones (one-letter words
// that almost spell a blocked word, one letter over and over, a separator after every letter,
// alternating case, look-alike letters from other scripts, symbols typed for letters, one word
// with a separator between every letter or in alternating case) and ordinary chat. Each 4 KiB text
// must take under a millisecond: judging every window of one-letter words on its own once took
// seconds here.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_server/tests/wordfilter_literal.hpp"
#include "hv_server/wordfilter.hpp"

namespace {

using hv::server::WordFilter;

std::string random_word(std::mt19937& random, std::size_t min, std::size_t max) {
  std::string word(min + random() % (max - min + 1), 'a');
  for (char& c : word) c = static_cast<char>('a' + random() % 26);
  return word;
}

const WordFilter& generated_blocklist() {
  static const WordFilter filter = [] {
    std::mt19937 random(2000);
    std::string text = "# generated for the benchmark\n";
    for (int i = 0; i < 2000; ++i) {
      const std::string word = random_word(random, 3, 9);
      switch (random() % 10) {
        case 0: text += "*" + word + "*\n"; break;
        case 1: case 2: case 3: case 4: text += word + "*\n"; break;
        default: text += word + "\n"; break;
      }
      if (i % 20 == 0) text += "!" + random_word(random, 4, 10) + "\n";
    }
    auto parsed = hv::server::parse_blocklist(text);
    if (!parsed) {
      std::fprintf(stderr, "blocklist refused: %s\n", parsed.error().c_str());
      std::abort();
    }
    return *parsed;
  }();
  return filter;
}

// The game's blocklist as it ships, found beside this source file's folder.
const WordFilter& game_blocklist() {
  static const WordFilter filter = [] {
    const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
    auto loaded = hv::server::load_blocklist(data);
    if (!loaded) {
      std::fprintf(stderr, "the game's blocklist: %s\n", loaded.error().c_str());
      std::abort();
    }
    return *loaded;
  }();
  return filter;
}

struct Line {
  const char* name;
  std::string text;
};

const char* const kOrdinaryChat =
    "gg everyone, that last push through the nebula was close - rematch on the next map? I fly escort for the "
    "carrier";

const std::vector<Line>& chat_lines() {
  static const std::vector<Line> all = [] {
    std::mt19937 random(120);
    std::vector<Line> out;

    std::string spaced;  // 60 one-letter words: 119 characters
    for (int i = 0; i < 60; ++i) spaced += std::string(i ? " " : "") + static_cast<char>('a' + random() % 26);
    out.push_back({"spaced_letters", spaced});

    std::string readings;  // 40 words like "k1" (read as ki, kl and k): 119 characters
    for (int i = 0; i < 40; ++i) {
      readings += std::string(i ? " " : "") + static_cast<char>('a' + random() % 26) + "1|!"[random() % 3];
    }
    out.push_back({"spaced_three_readings", readings});

    std::string camel;  // 60 one-letter words alternating case: every window splits at each capital
    for (int i = 0; i < 60; ++i) {
      const char letter = static_cast<char>((i % 2 ? 'A' : 'a') + random() % 26);
      camel += std::string(i ? " " : "") + letter;
    }
    out.push_back({"spaced_camel_case", camel});

    std::string dotted;  // 40 words like "k." : every window breaks into one-letter stretches
    for (int i = 0; i < 40; ++i) dotted += std::string(i ? " " : "") + static_cast<char>('a' + random() % 26) + ".";
    out.push_back({"spaced_dotted", dotted});

    std::string word;  // one word: letters, letter-like symbols, breaks and camel case
    const char* pieces[] = {"a", "e", "o", "s", "t", "K", "R", "1", "3", "0", "$", "@", ".", "-", "2"};
    while (word.size() < 120) word += pieces[random() % std::size(pieces)];
    word.resize(120);
    out.push_back({"one_long_word", word});

    out.push_back({"ordinary_chat", kOrdinaryChat});
    return out;
  }();
  return all;
}

// Repeats the words until the text would pass `bytes`, joined by single spaces.
std::string fill(std::size_t bytes, const std::vector<std::string>& words, const char* joint = " ") {
  std::string out;
  for (std::size_t i = 0;; ++i) {
    const std::string& next = words[i % words.size()];
    const std::string sep = i ? joint : "";
    if (out.size() + sep.size() + next.size() > bytes) break;
    out += sep + next;
  }
  return out;
}

// Hostile shapes for the shipped list, whose entries include shit, fuck, ass, arse and moron.
std::vector<Line> long_lines(std::size_t bytes) {
  std::vector<Line> out;
  // Prefixes of blocked words typed one letter at a time, never finished: every window of the
  // whole text is a one-letter-word window, and every one starts down a blocked word.
  out.push_back({"near_miss_letters", fill(bytes, {"s", "h", "i", "f", "u", "c", "m", "o", "r", "o"})});
  out.push_back({"one_letter_repeated", fill(bytes, {"a"})});
  out.push_back({"separator_after_letters", fill(bytes, {"s.", "h.", "i.", "f.", "u.", "c."})});
  out.push_back({"alternating_case", fill(bytes, {"s", "H", "i", "F", "u", "C", "a", "R", "s"})});
  // Cyrillic dze, en and i, and Greek omicron: look-alikes of s, h, i and o.
  out.push_back({"look_alike_letters", fill(bytes, {"\u0455", "\u043D", "\u0456", "\u03BF", "m", "\u043E"})});
  out.push_back({"symbols_for_letters", fill(bytes, {"$", "h", "1", "|", "@", "r", "5", "3", "0"})});
  out.push_back({"separated_one_word", fill(bytes, {"s", "h", "i", "f", "u", "c", "k", "a"}, ".")});
  out.push_back({"camel_case_one_word", fill(bytes, {"a", "B"}, "")});
  out.push_back({"ordinary_chat", fill(bytes, {kOrdinaryChat})});
  return out;
}

const std::vector<Line>& long_lines_of(std::size_t bytes) {
  static const std::vector<Line> kib1 = long_lines(1024);
  static const std::vector<Line> kib4 = long_lines(4096);
  return bytes == 1024 ? kib1 : kib4;
}

void check_same_results() {
  static const bool checked = [] {
    for (const Line& line : chat_lines()) {
      if (line.text.size() > 120) {
        std::fprintf(stderr, "%s is %zu bytes, over a chat line\n", line.name, line.text.size());
        std::abort();
      }
      for (const WordFilter* filter : {&generated_blocklist(), &game_blocklist()}) {
        const std::string fast = hv::server::filter_text(*filter, line.text);
        const std::string slow = hv::server::literal::filter_text(*filter, line.text);
        if (fast != slow) {
          std::fprintf(stderr, "%s: filter gives\n  %s\nliteral rules give\n  %s\n", line.name, fast.c_str(),
                       slow.c_str());
          std::abort();
        }
      }
    }
    return true;
  }();
  benchmark::DoNotOptimize(checked);
}

void BM_FilterText(benchmark::State& state) {
  check_same_results();
  const Line& line = chat_lines()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(line.name);
  for (auto _ : state) benchmark::DoNotOptimize(hv::server::filter_text(generated_blocklist(), line.text));
}
BENCHMARK(BM_FilterText)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_FilterTextLiteral(benchmark::State& state) {
  const Line& line = chat_lines()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(line.name);
  for (auto _ : state) benchmark::DoNotOptimize(hv::server::literal::filter_text(generated_blocklist(), line.text));
}
BENCHMARK(BM_FilterTextLiteral)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_FilterLongText(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(1));
  const Line& line = long_lines_of(bytes)[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(fmt::format("{} {} B", line.name, line.text.size()));
  for (auto _ : state) benchmark::DoNotOptimize(hv::server::filter_text(game_blocklist(), line.text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.text.size()));
}
BENCHMARK(BM_FilterLongText)->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {1024, 4096}})
    ->Unit(benchmark::kMicrosecond);

void BM_LoadBlocklist(benchmark::State& state) {
  std::string text;
  for (const auto& e : generated_blocklist().blocked()) {
    for (const auto& r : e.runs) text.append(r.count, r.letter);
    text += "\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(hv::server::parse_blocklist(text));
}
BENCHMARK(BM_LoadBlocklist)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

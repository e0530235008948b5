// The chat word filter on the longest chat line (120 characters) against a 2,000-word blocklist
// with whole-word, prefix and anywhere entries and a few exceptions. The line shapes are the ones
// that make the filter work hardest: sixty one-letter words (every window of three or more is joined
// and judged as a word), forty two-character words with three readings each, the same with capitals
// and full stops that cut every window into pieces, one 120-character word cut into many stretches
// and camel-case pieces, and an ordinary line for comparison.
//
// "literal" runs the rules the slow, obvious way (each entry tried in turn, each window rebuilt
// as text); the filter must give the same results, which is checked before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hv_server/tests/wordfilter_literal.hpp"
#include "hv_server/wordfilter.hpp"

namespace {

using hv::server::WordFilter;

std::string random_word(std::mt19937& random, std::size_t min, std::size_t max) {
  std::string word(min + random() % (max - min + 1), 'a');
  for (char& c : word) c = static_cast<char>('a' + random() % 26);
  return word;
}

const WordFilter& blocklist() {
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

struct Line {
  const char* name;
  std::string text;
};

const std::vector<Line>& lines() {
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

    out.push_back({"ordinary_chat", "gg everyone, that last push through the nebula was close - rematch on the "
                                    "next map? I fly escort for the carrier"});
    return out;
  }();
  return all;
}

void check_same_results() {
  for (const Line& line : lines()) {
    if (line.text.size() > 120) {
      std::fprintf(stderr, "%s is %zu bytes, over a chat line\n", line.name, line.text.size());
      std::abort();
    }
    const std::string fast = hv::server::filter_text(blocklist(), line.text);
    const std::string slow = hv::server::literal::filter_text(blocklist(), line.text);
    if (fast != slow) {
      std::fprintf(stderr, "%s: filter gives\n  %s\nliteral rules give\n  %s\n", line.name, fast.c_str(), slow.c_str());
      std::abort();
    }
  }
}

void BM_FilterText(benchmark::State& state) {
  check_same_results();
  const Line& line = lines()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(line.name);
  for (auto _ : state) benchmark::DoNotOptimize(hv::server::filter_text(blocklist(), line.text));
}
BENCHMARK(BM_FilterText)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_FilterTextLiteral(benchmark::State& state) {
  const Line& line = lines()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(line.name);
  for (auto _ : state) benchmark::DoNotOptimize(hv::server::literal::filter_text(blocklist(), line.text));
}
BENCHMARK(BM_FilterTextLiteral)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_LoadBlocklist(benchmark::State& state) {
  std::string text;
  for (const auto& e : blocklist().blocked()) {
    for (const auto& r : e.runs) text.append(r.count, r.letter);
    text += "\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(hv::server::parse_blocklist(text));
}
BENCHMARK(BM_LoadBlocklist)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

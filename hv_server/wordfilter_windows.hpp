// Inside the word filter: what it knows of each character, the rules for one word over those
// characters, and the judging of words typed one letter at a time. Only the word filter uses this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "hv_server/wordfilter.hpp"

namespace hv::server::detail {

// Everything the matching needs to know of one character, worked out once per character.
struct CharInfo {
  std::array<char, 3> reading{};  // the letter per variant, 0 when the variant drops it
  bool letter_like = false;       // folds to a letter, or variant 0 reads it as one
  bool upper = false;
  bool lower = false;
};

inline void append_letter(std::vector<LetterRun>& runs, char letter) {
  if (!runs.empty() && runs.back().letter == letter) {
    if (runs.back().count < std::numeric_limits<std::uint32_t>::max()) ++runs.back().count;
  } else {
    runs.push_back({letter, 1});
  }
}

// The rules for one word, over a sequence of characters. `piece(a, b)` says whether characters
// [a, b) on their own are blocked: no exception matches any of their readings and a blocked entry
// matches one. A word is blocked when the word itself or one of its camel-case pieces is, or else
// one of the stretches of letter-like characters inside it, judged the same way.
template <typename Piece>
bool judge_word(std::span<const CharInfo> chars, std::size_t first, std::size_t end, Piece&& piece) {
  const auto candidate = [&](std::size_t a, std::size_t b) {
    if (piece(a, b)) return true;
    // Camel-case pieces: BadWord is Bad and Word, but a run of capitals stays whole (HTMLParser).
    std::size_t start = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      if (chars[i].upper && chars[i - 1].lower) {
        if (piece(start, i)) return true;
        start = i;
      }
    }
    return start != a && piece(start, b);
  };
  if (candidate(first, end)) return true;
  // Stretches of letter-like characters on their own, so that punctuation glued to a word neither
  // hides it nor lets "xheck" pass when "x.heck" would not.
  for (std::size_t i = first; i < end;) {
    if (!chars[i].letter_like) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < end && chars[j].letter_like) ++j;
    if (i == first && j == end) break;  // the word itself, already judged
    if (candidate(i, j)) return true;
    i = j;
  }
  return false;
}

// Judges the windows of a stretch of one-letter words: every run of three or more consecutive words,
// joined without the white space between them, is judged as one word.
//
// Judging each of the quadratically many windows on its own costs a cubic amount of work, which a
// long line of one-letter words turns into seconds. Instead this works from what a window is made
// of. The things a word's rules judge on their own (the word, its stretches of letter-like
// characters, the camel-case pieces of both; "units" here) are, for a window [L, H) of the joined
// characters:
//   - the window itself;
//   - units that begin at L and end at a place fixed by L alone: the first camel-case piece, ending
//     at the next split, and the stretch L is in, ending where that stretch ends;
//   - units that end at H and begin at a place fixed by H alone: the last camel-case piece and the
//     stretch H - 1 is in;
//   - units that depend on neither end: pieces between two splits, whole stretches and their pieces.
// Every unit of the last kind, in any window, is also a unit of the window of the whole stretch. So
// once that window is found clean, a window is blocked only through its own text, its L-units or
// its H-units, and the words to mask are those of: for each first word, the window up to the
// furthest last word that blocks it; the longest window whose first word has a blocked L-unit; the
// longest window whose last word has a blocked H-unit. Whether characters [a, b) are blocked on
// their own is a lookup in a row kept per start a, which holds what the lists match as spans of
// end positions; a row is a few walks of the lists' tries, so the whole stretch takes work close to
// linear in its length.
class StretchJudge {
 public:
  // Takes a stretch to judge; the buffers of the one before are reused.
  void load(const WordFilter& filter, std::span<const CharInfo> chars);

  // Characters [a, b) on their own are blocked: no exception matches any of their readings and a
  // blocked entry matches one.
  bool piece(std::size_t a, std::size_t b);

  // Marks the words that are blocked on their own or lie in a blocked window. `word_starts` holds
  // where each word begins in the joined characters, and the end of the last one.
  void mark(std::span<const std::size_t> word_starts, std::span<std::uint8_t> marked);

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kBlocked = 0;
  static constexpr std::size_t kExempt = 1;

  // One variant's reading of the whole stretch.
  struct Reading {
    std::vector<std::uint32_t> letters;  // letters[i]: letters read in characters [0, i)
    std::vector<LetterRun> runs;
    std::vector<std::uint32_t> starts;  // letter position where each run begins
    std::vector<std::uint32_t> run_at;  // run_at[i]: the run of the first letter read at or after character i
    std::array<std::vector<std::size_t>, 2> later;  // per list, what `later_anywhere_ends` gives
    std::size_t last_differing = 0;
  };

  // What the two lists match among the pieces that begin at one character: per list and variant, a
  // piece ending at letter position `open` or later matches, and so does one ending in a span.
  struct Span {
    std::uint8_t list;
    std::uint8_t variant;
    std::uint32_t low;
    std::uint32_t high;
  };
  struct Row {
    std::array<std::array<std::uint32_t, 3>, 2> open{};  // kNone: no such end
    std::uint32_t spans_begin = kNone;                    // kNone: not worked out yet
    std::uint32_t spans_end = 0;
  };

  static std::uint32_t narrow(std::size_t position) {
    return position >= kNone ? kNone : static_cast<std::uint32_t>(position);
  }
  const Row& row(std::size_t a);
  bool matches(const Row& r, std::size_t list, std::size_t b) const;
  std::size_t furthest_blocking_end(std::span<const std::size_t> word_starts, std::size_t l);

  const WordFilter* filter_ = nullptr;
  std::span<const CharInfo> chars_;
  std::array<Reading, 3> readings_;
  std::array<std::vector<std::uint32_t>, 3> word_letters_;  // per variant, letters before each word
  std::vector<std::uint32_t> next_split_;     // next_split_[i]: first camel-case split after i
  std::vector<std::uint32_t> prev_split_;     // prev_split_[i]: last camel-case split before i
  std::vector<std::uint32_t> stretch_start_;  // for a letter-like character, where its stretch begins
  std::vector<std::uint32_t> stretch_end_;    // and where it ends
  std::vector<Row> rows_;                     // by start position, filled when first asked for
  std::vector<Span> spans_;
  RunIndex::PrefixSpans found_;
  std::vector<std::size_t> reach_;
};

}  // namespace hv::server::detail

/*
 * Judges a stretch of one-letter words by windows of three or more words. load reads every
 * character once and builds, per variant, letter counts and letter runs, plus camel-case splits
 * and letter-like stretches. mark uses these to mask the words that lie in a blocked window.
 * Whether characters [a, b) are blocked on their own comes from piece, which reads a Row for start
 * a; row fills it lazily from the lists' tries and keeps its spans in the shared spans_ pool. load
 * must run before piece or mark, and everything it clears belongs to the current stretch only.
 */
#include "hv_server/wordfilter_windows.hpp"

#include <algorithm>

namespace hv::server::detail {

void StretchJudge::load(const WordFilter& filter, std::span<const CharInfo> chars) {
  filter_ = &filter;
  chars_ = chars;
  spans_.clear();
  const std::size_t n = chars.size();
  for (std::size_t v = 0; v < 3; ++v) {
    Reading& r = readings_[v];
    r.runs.clear();
    r.starts.clear();
    r.last_differing = 0;
    r.letters.assign(n + 1, 0);
    // letters is a prefix count: for "a.b" with variant 0 reading a, 0, b it is 0, 1, 1, 2, so [a,
    // b) reads letters[b] - letters[a] letters.
    for (std::size_t i = 0; i < n; ++i) r.letters[i + 1] = r.letters[i] + (chars[i].reading[v] != 0);
    // Variants 1 and 2 read most texts exactly as variant 0 does; they are looked at only from the
    // positions where they read something differently further on.
    if (v > 0) {
      for (std::size_t i = 0; i < n; ++i) {
        if (chars[i].reading[v] != chars[i].reading[0]) r.last_differing = i + 1;
      }
      // A variant that never differs builds no runs; row skips it, since a last_differing of 0 is
      // at most every start.
      if (r.last_differing == 0) continue;
    }
    r.run_at.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const char letter = chars[i].reading[v];
      if (letter == 0) continue;
      // A new run starts at letters[i], the count of letters before character i.
      if (r.runs.empty() || r.runs.back().letter != letter) r.starts.push_back(r.letters[i]);
      append_letter(r.runs, letter);
      r.run_at[i] = static_cast<std::uint32_t>(r.runs.size() - 1);
    }
    r.run_at[n] = static_cast<std::uint32_t>(r.runs.size());
    // Characters that read no letter take the run of the next letter read, so run_at[a] is the run
    // holding the first letter from a.
    for (std::size_t i = n; i-- > 0;) {
      if (chars[i].reading[v] == 0) r.run_at[i] = r.run_at[i + 1];
    }
    filter.blocked_index().later_anywhere_ends(r.runs, r.starts, r.later[kBlocked]);
    filter.exception_index().later_anywhere_ends(r.runs, r.starts, r.later[kExempt]);
  }

  // Where camel-case splits and stretches of letter-like characters lie, for finding the L-units
  // and H-units of a window.
  next_split_.assign(n + 1, kNone);
  prev_split_.assign(n + 1, kNone);
  stretch_start_.assign(n + 1, kNone);
  stretch_end_.assign(n + 1, kNone);
  // A split lies at an upper-case character that follows a lower-case one, never at 0 or n, the
  // same cut judge_word makes.
  const auto split_at = [&](std::size_t i) { return i > 0 && i < n && chars[i].upper && chars[i - 1].lower; };
  for (std::size_t i = 1; i <= n; ++i) prev_split_[i] = split_at(i - 1) ? narrow(i - 1) : prev_split_[i - 1];
  for (std::size_t i = n; i-- > 0;) next_split_[i] = split_at(i + 1) ? narrow(i + 1) : next_split_[i + 1];
  for (std::size_t i = 0; i < n; ++i) {
    if (!chars[i].letter_like) continue;
    stretch_start_[i] = i > 0 && chars[i - 1].letter_like ? stretch_start_[i - 1] : narrow(i);
  }
  for (std::size_t i = n; i-- > 0;) {
    if (!chars[i].letter_like) continue;
    stretch_end_[i] = i + 1 < n && chars[i + 1].letter_like ? stretch_end_[i + 1] : narrow(i + 1);
  }
  // Every row gets spans_begin kNone, so each start is worked out at most once per stretch.
  rows_.assign(n, Row{});
}

bool StretchJudge::piece(std::size_t a, std::size_t b) {
  const Row& r = row(a);
  return matches(r, kBlocked, b) && !matches(r, kExempt, b);
}

void StretchJudge::mark(std::span<const std::size_t> word_starts, std::span<std::uint8_t> marked) {
  const std::size_t words = word_starts.size() - 1;
  const std::size_t n = chars_.size();
  const auto blocked = [&](std::size_t a, std::size_t b) { return piece(a, b); };
  // If the whole stretch is not blocked, a window can be blocked only through its own text, its
  // L-units or its H-units.
  if (judge_word(chars_, 0, n, blocked)) {
    std::fill(marked.begin(), marked.end(), 1);
    return;
  }
  for (std::size_t k = 0; k < words; ++k) marked[k] = judge_word(chars_, word_starts[k], word_starts[k + 1], blocked);
  for (std::size_t v = 0; v < 3; ++v) {
    word_letters_[v].resize(words + 1);
    // word_letters_ never falls as h rises, which the binary searches in furthest_blocking_end
    // rely on.
    for (std::size_t h = 0; h <= words; ++h) word_letters_[v][h] = readings_[v].letters[word_starts[h]];
  }

  // reach[l]: the words l .. reach[l] - 1 lie in a blocked window.
  std::vector<std::size_t>& reach = reach_;
  reach.assign(words, 0);
  for (std::size_t l = 0; l + 3 <= words; ++l) reach[l] = furthest_blocking_end(word_starts, l);
  for (std::size_t l = 0; l + 3 <= words; ++l) {
    const std::size_t at = word_starts[l];
    const std::uint32_t split = next_split_[at];
    const std::uint32_t stretch = stretch_end_[at];
    // An end at n is left out: from word_starts[l] that unit is the window l .. words - 1 itself,
    // which furthest_blocking_end already tried.
    if ((split < n && piece(at, split)) || (stretch < n && piece(at, stretch))) {
      reach[l] = words;
      // The first such l gives the longest window, and every later word lies inside it.
      break;
    }
  }
  for (std::size_t h = words; h >= 3; --h) {
    const std::size_t at = word_starts[h];
    const std::uint32_t split = prev_split_[at];
    const std::uint32_t stretch = stretch_start_[at - 1];
    // A stretch starting at 0 would make the unit the window 0 .. h - 1 itself rather than an
    // H-unit.
    if ((split != kNone && piece(split, at)) || (stretch != kNone && stretch > 0 && piece(stretch, at))) {
      // With h scanned downward, the first hit is the longest window from word 0 whose last word
      // has a blocked H-unit.
      reach[0] = std::max(reach[0], h);
      break;
    }
  }
  // until is the furthest reach of any window starting at or before k, so word k is masked when
  // such a window covers it.
  std::size_t until = 0;
  for (std::size_t k = 0; k < words; ++k) {
    until = std::max(until, reach[k]);
    if (k < until) marked[k] = 1;
  }
}

const StretchJudge::Row& StretchJudge::row(std::size_t a) {
  Row& r = rows_[a];
  if (r.spans_begin != kNone) return r;
  r.spans_begin = static_cast<std::uint32_t>(spans_.size());
  for (std::size_t list : {kBlocked, kExempt}) {
    const RunIndex& index = list == kBlocked ? filter_->blocked_index() : filter_->exception_index();
    for (std::size_t v = 0; v < 3; ++v) {
      r.open[list][v] = kNone;
      const Reading& reading = readings_[v];
      // Once last_differing <= a, the variant reads exactly as variant 0 from a on, so its open
      // stays kNone and variant 0 answers for it.
      if (index.empty() || (v > 0 && reading.last_differing <= a)) continue;
      const std::uint32_t from = reading.letters[a];
      if (from == reading.letters.back()) continue;  // nothing to read: matches nothing
      index.prefix_spans(reading.runs, reading.starts, reading.later[list], reading.run_at[a], from, found_);
      // The whole spans are copied into spans_, tagged with list and variant, because found_ is
      // reused by the next call.
      r.open[list][v] = narrow(found_.open);
      for (const auto& [low, high] : found_.whole) {
        spans_.push_back(
            Span{static_cast<std::uint8_t>(list), static_cast<std::uint8_t>(v), narrow(low), narrow(high)});
      }
    }
  }
  r.spans_end = static_cast<std::uint32_t>(spans_.size());
  return r;
}

bool StretchJudge::matches(const Row& r, std::size_t list, std::size_t b) const {
  for (std::size_t v = 0; v < 3; ++v) {
    // letters[b] is the letter position where [a, b) ends in variant v; an open of kNone is never
    // reached.
    if (readings_[v].letters[b] >= r.open[list][v]) return true;
  }
  for (std::uint32_t k = r.spans_begin; k < r.spans_end; ++k) {
    const Span& s = spans_[k];
    if (s.list != list) continue;
    const std::size_t end = readings_[s.variant].letters[b];
    if (end >= s.low && end <= s.high) return true;
  }
  return false;
}

// The last word h (l + 3 <= h <= words) for which the joined words l .. h - 1 are blocked as a
// whole, or 0. Seen by end position, the blocked windows from l are the ends some row span of the
// blocked list takes minus those an exception span takes, so the furthest one is the last end
// inside a blocked span or the one just before an exception span begins.
std::size_t StretchJudge::furthest_blocking_end(std::span<const std::size_t> word_starts, std::size_t l) {
  const std::size_t words = word_starts.size() - 1;
  const std::size_t a = word_starts[l];
  const Row& r = row(a);
  std::size_t best = 0;
  // Each candidate is confirmed with piece, and an index that wrapped below 0 when no boundary
  // fits fails the h <= words test.
  const auto consider = [&](std::size_t h) {
    if (h > best && h >= l + 3 && h <= words && piece(a, word_starts[h])) best = h;
  };
  const auto last_at_most = [&](std::size_t v, std::size_t end) {
    const auto& ends = word_letters_[v];
    // The last word boundary whose letter count is at most end: with boundaries 0, 1, 2, 3, 4 and
    // a blocked span ending at 3, this gives 3.
    return static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), end) - ends.begin()) - 1;
  };
  const auto before_first_from = [&](std::size_t v, std::size_t end) {
    const auto& ends = word_letters_[v];
    // The last word boundary strictly before end, the furthest window that stops short of where an
    // exception begins to match.
    return static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), end) - ends.begin()) - 1;
  };
  consider(words);
  for (std::size_t v = 0; v < 3; ++v) {
    if (r.open[kExempt][v] != kNone) consider(before_first_from(v, r.open[kExempt][v]));
  }
  for (std::uint32_t k = r.spans_begin; k < r.spans_end; ++k) {
    const Span s = spans_[k];
    consider(s.list == kBlocked ? last_at_most(s.variant, s.high) : before_first_from(s.variant, s.low));
  }
  return best;
}
}  // namespace hv::server::detail

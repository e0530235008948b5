// The word filter's word and text rules written the slow, obvious way: every entry of a list tried
// against every reading of every candidate, every window of single-letter words joined as text.
// The library indexes the lists and reuses work between windows; the tests, the benchmark and the
// fuzz target hold it to this version.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_net/unicode_text.hpp"
#include "hv_server/wordfilter.hpp"

namespace hv::server::literal {

namespace unicode = hv::net::unicode;

// One decoded code point together with the exact bytes it came from, so text can be rebuilt byte
// for byte.
struct Char {
  char32_t value;
  std::string_view bytes;
};

// Each Char's bytes view into text, so the string passed in must outlive the returned vector.
inline std::vector<Char> chars_of(std::string_view text) {
  std::vector<Char> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = hv::net::unicode::decode_utf8(text, pos);
    out.push_back({ch.value, text.substr(pos, ch.size)});
    pos += ch.size;
  }
  return out;
}

inline std::string join(const std::vector<Char>& chars, std::size_t first, std::size_t end) {
  std::string out;
  for (std::size_t i = first; i < end; ++i) out.append(chars[i].bytes);
  return out;
}

inline bool letter_like(char32_t c) {
  return fold_letter(c).has_value() || std::u32string_view(U"!$+01345789@|\u20AC").find(c) != std::u32string_view::npos;
}

// Letter runs are built once per reading and tried against every entry, so a match through any
// reading of the text counts.
inline bool list_matches(const std::vector<FilterEntry>& list, std::string_view text) {
  for (const std::string& reading : word_variants(text)) {
    const std::vector<LetterRun> runs = letter_runs(reading);
    for (const FilterEntry& entry : list) {
      if (entry_matches(entry, runs)) return true;
    }
  }
  return false;
}

inline bool is_word_blocked(const WordFilter& filter, std::string_view word) {
  const std::vector<Char> chars = chars_of(word);
  std::vector<std::string> candidates{std::string(word)};
  // Collects each maximal stretch of letter-like characters as an extra candidate; in "x2heck" the
  // 2 is not letter-like, so "x" and "heck" are judged besides the whole word.
  for (std::size_t i = 0; i < chars.size();) {
    if (!letter_like(chars[i].value)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < chars.size() && letter_like(chars[j].value)) ++j;
    // A stretch spanning the whole word would repeat the first candidate, so it is not added
    // again.
    if (!(i == 0 && j == chars.size())) candidates.push_back(join(chars, i, j));
    i = j;
  }
  for (const std::string& candidate : candidates) {
    // An exception only stops this candidate from being blocked as a whole; its camel-case pieces
    // below are still judged.
    if (!list_matches(filter.exceptions(), candidate) && list_matches(filter.blocked(), candidate)) return true;
    const std::vector<Char> cc = chars_of(candidate);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Splits wherever a capital follows a lower-case character, so "BadWord" gives "Bad" and
    // "Word".
    for (std::size_t i = 1; i < cc.size(); ++i) {
      if (unicode::is_uppercase(cc[i].value) && unicode::is_lowercase(cc[i - 1].value)) {
        pieces.push_back(join(cc, start, i));
        start = i;
      }
    }
    // With no split the whole candidate was already judged, so there are no pieces to try.
    if (pieces.empty()) continue;
    pieces.push_back(join(cc, start, cc.size()));
    for (const std::string& piece : pieces) {
      // Each piece is checked against the exceptions on its own, so an exception for the whole
      // word does not shield a piece.
      if (list_matches(filter.exceptions(), piece)) continue;
      if (list_matches(filter.blocked(), piece)) return true;
    }
  }
  return false;
}

inline std::string filter_text(const WordFilter& filter, std::string_view text) {
  if (filter.blocked().empty()) return std::string(text);
  const std::vector<Char> chars = chars_of(text);
  struct Word {
    std::size_t first, end;
    std::string text;
    bool blocked = false;
  };
  std::vector<Word> words;
  // Words are maximal runs of non-space characters; first and end index chars, not bytes.
  for (std::size_t i = 0; i < chars.size();) {
    if (unicode::is_white_space(chars[i].value)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < chars.size() && !unicode::is_white_space(chars[j].value)) ++j;
    words.push_back({i, j, join(chars, i, j)});
    i = j;
  }
  for (Word& w : words) w.blocked = literal::is_word_blocked(filter, w.text);

  // A word counts as one letter if any of its readings is a single byte, e.g. "h." reads "h".
  const auto single_letter = [](const Word& w) {
    for (const std::string& reading : word_variants(w.text)) {
      if (reading.size() == 1) return true;
    }
    return false;
  };
  for (std::size_t s = 0; s < words.size();) {
    std::size_t e = s;
    while (e < words.size() && single_letter(words[e])) ++e;
    // Only stretches of three or more one-letter words are joined, so "a b" is never read as "ab".
    if (e - s >= 3) {
      for (std::size_t l = s; l < e; ++l) {
        // Every window of at least three words is joined without spaces and judged, and a blocked
        // window masks each word in it.
        for (std::size_t h = e; h >= l + 3; --h) {
          std::string joined;
          for (std::size_t k = l; k < h; ++k) joined += words[k].text;
          if (literal::is_word_blocked(filter, joined)) {
            for (std::size_t k = l; k < h; ++k) words[k].blocked = true;
          }
        }
      }
    }
    // Moves past the whole stretch, or by one word when words[s] is not a one-letter word.
    s = std::max(s + 1, e);
  }

  std::string out;
  std::size_t w = 0;
  for (std::size_t i = 0; i < chars.size();) {
    if (w < words.size() && words[w].first == i) {
      out += words[w].blocked ? std::string(words[w].end - words[w].first, '*') : words[w].text;
      i = words[w++].end;
    } else {
      out.append(chars[i++].bytes);
    }
  }
  return out;
}

}  // namespace hv::server::literal

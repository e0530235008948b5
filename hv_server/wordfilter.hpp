// The word filter for chat lines and pilot names: decides whether a typed word is offensive and
// masks it with asterisks.
//
// It is built to resist the usual evasions: accented, Greek, Cyrillic and fullwidth look-alikes fold
// to a..z, symbols typed for letters are read as those letters ($ as s, 0 as o, 1 as i or l),
// repeated letters match a single one, and it looks inside words, at camel-case pieces and at words
// typed one letter at a time with spaces between.
//
// The lists come from "chat/blocklist.txt": one entry per line, "word" (whole word), "word*" (word
// prefix), "*word*" (anywhere in a word), a leading "!" for an exception, "#" for a comment.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::server {

// Whole: the entry covers the whole word; Prefix: the word begins with it; Anywhere: it may occur
// anywhere in the word.
enum class EntryKind : std::uint8_t { Whole, Prefix, Anywhere };

// A stretch of one repeated letter: bookkeeper is b1 o2 k2 e2 p1 e1 r1.
struct LetterRun {
  char letter = 'a';         // 'a' to 'z'
  std::uint32_t count = 1;   // at least 1

  bool operator==(const LetterRun&) const = default;
};

struct FilterEntry {
  std::vector<LetterRun> runs;  // never empty
  EntryKind kind = EntryKind::Whole;

  bool operator==(const FilterEntry&) const = default;
};

// Answers "does any entry of one list match these runs" with one walk of a trie over the entries'
// runs instead of a scan of every entry: the same answer as `entry_matches` over the whole list.
class RunIndex {
 public:
  RunIndex() = default;
  explicit RunIndex(std::span<const FilterEntry> entries);

  bool empty() const { return kinds_ == 0; }
  bool matches(std::span<const LetterRun> runs) const;

  // What the list matches among the readings that begin at one letter of a longer reading and end
  // anywhere after it, for judging many joined windows that share a beginning. `runs` are the long
  // reading's runs, `starts` the letter position where each begins, `later` what
  // `later_anywhere_ends` gives for them and `first_run` the run that holds letter `from` (the
  // caller knows it and asks many times). The list matches the letters [from, end) of the reading
  // exactly when end >= open or end lies in one of the `whole` spans (both bounds included); all
  // positions count letters from the start of the long reading.
  static constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);
  struct PrefixSpans {
    std::size_t open = kNoMatch;
    std::vector<std::pair<std::size_t, std::size_t>> whole;
  };
  void prefix_spans(std::span<const LetterRun> runs, std::span<const std::uint32_t> starts,
                    std::span<const std::size_t> later, std::size_t first_run, std::size_t from,
                    PrefixSpans& out) const;

  // later[r]: the least letter position (counted from the start of the reading) at which a match of
  // an anywhere entry that begins at run r or further on can end, or kNoMatch. One entry more than
  // there are runs; the last is kNoMatch.
  void later_anywhere_ends(std::span<const LetterRun> runs, std::span<const std::uint32_t> starts,
                           std::vector<std::size_t>& later) const;

 private:
  struct Edge {
    std::uint32_t count;  // the entry's run count; a word run matches with this count or more
    std::uint32_t child;
    char letter;
  };
  struct Node {
    std::uint32_t edges_begin = 0;  // edges sorted by letter, then count
    std::uint32_t edges_end = 0;
    std::uint8_t ends = 0;   // kinds of the entries that end here (bit per EntryKind)
    std::uint8_t below = 0;  // kinds of the entries that end here or further down
  };

  bool walk(std::span<const LetterRun> runs, bool whole_word, std::uint8_t wanted) const;
  void walk_spans(std::span<const LetterRun> runs, std::span<const std::uint32_t> starts, std::size_t first_run,
                  std::size_t from, PrefixSpans& out) const;
  template <typename Visit>
  void for_each_edge(std::uint32_t node, const LetterRun& run, std::uint8_t wanted, Visit&& visit) const;

  std::vector<Node> nodes_;  // nodes_[0] is the root
  std::vector<Edge> edges_;
  std::uint8_t kinds_ = 0;  // kinds present in the list
  std::uint32_t first_letters_ = 0;           // bit per letter that begins an entry
  std::uint32_t anywhere_first_letters_ = 0;  // bit per letter that begins an anywhere entry
};

// Immutable once loaded; safe to read from any thread.
class WordFilter {
 public:
  const std::vector<FilterEntry>& blocked() const { return blocked_; }
  const std::vector<FilterEntry>& exceptions() const { return exceptions_; }
  const RunIndex& blocked_index() const { return blocked_index_; }
  const RunIndex& exception_index() const { return exception_index_; }

 private:
  friend std::expected<void, std::string> add_blocklist_lines(WordFilter& filter, std::string_view text);

  std::vector<FilterEntry> blocked_;     // file order: data folder file, then mods folder file
  std::vector<FilterEntry> exceptions_;
  RunIndex blocked_index_;
  RunIndex exception_index_;
};

// Reads "chat/blocklist.txt" below the data folder, then adds the one below the mods folder when
// there is one and it can be read. Errors: "{path}: {system error}" or "{path}: line {n}: {message}".
std::expected<WordFilter, std::string> load_blocklist(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& mods_dir = std::nullopt);

// A filter from one file's text. Errors: "line {n}: {message}".
std::expected<WordFilter, std::string> parse_blocklist(std::string_view text);

// Appends the entries of one file's text. On failure the filter is left as it was.
std::expected<void, std::string> add_blocklist_lines(WordFilter& filter, std::string_view text);

// The text with every blocked word replaced by one "*" per character; white space is kept exactly.
// Bytes that are not valid UTF-8 count as one character per broken sequence.
std::string filter_text(const WordFilter& filter, std::string_view text);

// True when filter_text leaves the text unchanged.
bool passes_word_filter(const WordFilter& filter, std::string_view text);

// Decides for one word (a text without white space).
bool is_word_blocked(const WordFilter& filter, std::string_view word);

bool entry_matches(const FilterEntry& entry, std::span<const LetterRun> runs);

// The letter a..z that a character reads as, if any.
std::optional<char> fold_letter(char32_t c);

// One letter-only reading of a text: variant 0, 1 or 2 decides how symbols typed for letters read.
std::string word_variant(std::string_view text, int variant);

// The distinct non-empty readings of variants 0, 1 and 2, in that order (at most three).
std::vector<std::string> word_variants(std::string_view text);

// Merges each stretch of equal letters of a reading into one run.
std::vector<LetterRun> letter_runs(std::string_view letters);

}  // namespace hv::server

#include "hv_server/wordfilter.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_json/text_file.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_server/wordfilter_windows.hpp"

namespace hv::server {

namespace {

namespace unicode = hv::net::unicode;
using detail::append_letter;
using detail::CharInfo;
using detail::judge_word;
using detail::StretchJudge;

// A blocklist is a few thousand words; anything near this size is not a blocklist, and reading it
// whole must not take the memory of the machine.
constexpr std::size_t kMaxBlocklistBytes = 1 << 20;

constexpr std::uint8_t kind_bit(EntryKind kind) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind)); }
constexpr std::uint8_t kWholeBit = kind_bit(EntryKind::Whole);
constexpr std::uint8_t kPrefixBit = kind_bit(EntryKind::Prefix);
constexpr std::uint8_t kAnywhereBit = kind_bit(EntryKind::Anywhere);

// A bit per letter a..z for the sets of letters that begin entries, and one more for anything else
// (a run built by hand need not hold a letter).
constexpr std::uint32_t letter_bit(char letter) {
  return letter >= 'a' && letter <= 'z' ? std::uint32_t{1} << (letter - 'a') : std::uint32_t{1} << 26;
}

// ---------------------------------------------------------------------------------------------
// Characters

// Accented Latin, Greek and Cyrillic small letters that pass for a..z. Capitals reach this table
// through the lower-case mapping, so only small forms are listed.
struct LookAlikes {
  char letter;
  std::array<char32_t, 12> chars;  // zero-padded
};

constexpr char32_t kLookAlikeFirst = 0x00C0;
constexpr char32_t kLookAlikeLast = 0x047F;

constexpr auto kLookAlike = [] {
  const LookAlikes groups[] = {
      {'a', {0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x0101, 0x0103, 0x0105, 0x03B1, 0x0430}},
      {'b', {0x00DF, 0x03B2, 0x0432}},
      {'c', {0x00E7, 0x0107, 0x0109, 0x010B, 0x010D, 0x0441}},
      {'d', {0x010F, 0x0111}},
      {'e', {0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0113, 0x0115, 0x0117, 0x0119, 0x011B, 0x03B5, 0x0435, 0x0451}},
      {'g', {0x011D, 0x011F, 0x0121, 0x0123}},
      {'h', {0x0125, 0x0127, 0x03B7, 0x043D}},
      {'i', {0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0129, 0x012B, 0x012D, 0x012F, 0x0131, 0x03B9, 0x0456}},
      {'j', {0x0135, 0x0458}},
      {'k', {0x0137, 0x03BA, 0x043A}},
      {'l', {0x013A, 0x013C, 0x013E, 0x0140, 0x0142}},
      {'m', {0x03BC, 0x043C}},
      {'n', {0x00F1, 0x0144, 0x0146, 0x0148, 0x03BD, 0x043F}},
      {'o', {0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F8, 0x014D, 0x014F, 0x0151, 0x03BF, 0x043E}},
      {'p', {0x03C1, 0x0440}},
      {'r', {0x0155, 0x0157, 0x0159, 0x0433}},
      {'s', {0x015B, 0x015D, 0x015F, 0x0161, 0x0455}},
      {'t', {0x0163, 0x0165, 0x0167, 0x03C4, 0x0442}},
      {'u', {0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0169, 0x016B, 0x016D, 0x016F, 0x0171, 0x0173, 0x03C5}},
      {'w', {0x0175, 0x03C9, 0x0448}},
      {'x', {0x03C7, 0x0445}},
      {'y', {0x00FD, 0x00FF, 0x0177, 0x03B3, 0x0443}},
      {'z', {0x017A, 0x017C, 0x017E}},
  };
  std::array<char, kLookAlikeLast - kLookAlikeFirst + 1> table{};
  for (const LookAlikes& g : groups) {
    for (char32_t c : g.chars) {
      if (c != 0) table[c - kLookAlikeFirst] = g.letter;
    }
  }
  return table;
}();

// How a symbol typed in place of a letter reads in variants 0, 1 and 2 (0: dropped). Variant 0 is
// the common reading, variant 1 reads 1 and | as l, variant 2 drops every symbol.
std::array<char, 3> symbol_reading(char32_t c) {
  switch (c) {
    case U'!': return {'i', 'i', 0};
    case U'1':
    case U'|': return {'i', 'l', 0};
    case U'$':
    case U'5': return {'s', 's', 0};
    case U'+':
    case U'7': return {'t', 't', 0};
    case U'0': return {'o', 'o', 0};
    case U'3':
    case U'\u20AC': return {'e', 'e', 0};
    case U'4':
    case U'@': return {'a', 'a', 0};
    case U'8': return {'b', 'b', 0};
    case U'9': return {'g', 'g', 0};
    default: return {0, 0, 0};
  }
}

char fold_or_zero(char32_t c) {
  const char32_t lower = unicode::to_lower(c);
  if (lower >= U'a' && lower <= U'z') return static_cast<char>(lower);
  if (lower >= 0xFF41 && lower <= 0xFF5A) return static_cast<char>(lower - 0xFF41 + 'a');
  if (lower >= kLookAlikeFirst && lower <= kLookAlikeLast) return kLookAlike[lower - kLookAlikeFirst];
  return 0;
}

CharInfo classify_from_tables(char32_t c) {
  CharInfo info;
  if (const char letter = fold_or_zero(c)) {
    info.reading = {letter, letter, letter};
  } else {
    info.reading = symbol_reading(c);
  }
  info.letter_like = info.reading[0] != 0;
  info.upper = unicode::is_uppercase(c);
  info.lower = unicode::is_lowercase(c);
  return info;
}

// Chat is mostly ASCII: its characters are looked up in tables worked out once by the same rules.
constexpr char32_t kAsciiEnd = 0x80;

CharInfo classify(char32_t c) {
  static const std::array<CharInfo, kAsciiEnd> ascii = [] {
    std::array<CharInfo, kAsciiEnd> table;
    for (char32_t k = 0; k < kAsciiEnd; ++k) table[k] = classify_from_tables(k);
    return table;
  }();
  return c < kAsciiEnd ? ascii[c] : classify_from_tables(c);
}

bool is_white(char32_t c) {
  static const std::array<bool, kAsciiEnd> ascii = [] {
    std::array<bool, kAsciiEnd> table;
    for (char32_t k = 0; k < kAsciiEnd; ++k) table[k] = unicode::is_white_space(k);
    return table;
  }();
  return c < kAsciiEnd ? ascii[c] : unicode::is_white_space(c);
}

template <typename F>
void for_each_char(std::string_view text, F&& f) {
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Utf8Char ch = unicode::decode_utf8(text, pos);
    f(ch.value, pos, ch.size);
    pos += ch.size;
  }
}

std::vector<CharInfo> classify_text(std::string_view text) {
  std::vector<CharInfo> out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c, std::size_t, std::size_t) { out.push_back(classify(c)); });
  return out;
}

// ---------------------------------------------------------------------------------------------
// Matching words

// The distinct non-empty readings of a stretch of characters, as runs.
struct Readings {
  std::array<std::vector<LetterRun>, 3> runs;
  int count = 0;

  void build(std::span<const CharInfo> chars) {
    count = 0;
    for (int v = 0; v < 3; ++v) {
      std::vector<LetterRun>& out = runs[count];
      out.clear();
      for (const CharInfo& c : chars) {
        if (const char letter = c.reading[v]) append_letter(out, letter);
      }
      if (out.empty()) continue;
      bool seen = false;
      for (int k = 0; k < count; ++k) seen = seen || runs[k] == out;
      if (!seen) ++count;
    }
  }

  bool any_matched_by(const RunIndex& index) const {
    if (index.empty()) return false;
    for (int k = 0; k < count; ++k) {
      if (index.matches(runs[k])) return true;
    }
    return false;
  }
};

bool chars_blocked(const WordFilter& filter, std::span<const CharInfo> chars, Readings& readings) {
  return judge_word(chars, 0, chars.size(), [&](std::size_t a, std::size_t b) {
    readings.build(chars.subspan(a, b - a));
    return !readings.any_matched_by(filter.exception_index()) && readings.any_matched_by(filter.blocked_index());
  });
}

// ---------------------------------------------------------------------------------------------
// Blocklist lines

std::string_view trim_white_space(std::string_view line) {
  std::size_t begin = line.size();
  std::size_t end = 0;
  for_each_char(line, [&](char32_t c, std::size_t pos, std::size_t size) {
    if (unicode::is_white_space(c)) return;
    begin = std::min(begin, pos);
    end = pos + size;
  });
  return begin < end ? line.substr(begin, end - begin) : std::string_view{};
}

std::string letters_message(std::string_view entry) {
  return fmt::format("'{}': entries are plain lower-case letters a-z", entry);
}

// One non-blank, non-comment line (already trimmed) into its list.
std::expected<void, std::string> parse_entry(std::string_view line, std::vector<FilterEntry>& blocked,
                                             std::vector<FilterEntry>& exceptions) {
  std::vector<FilterEntry>* list = &blocked;
  std::string_view entry = line;
  if (entry.starts_with('!')) {
    entry.remove_prefix(1);
    list = &exceptions;
  }
  if (entry.empty()) return std::unexpected(letters_message(entry));

  EntryKind kind = EntryKind::Whole;
  std::string_view word = entry;
  if (entry.ends_with('*')) {
    if (entry.starts_with('*')) {
      kind = EntryKind::Anywhere;
      // A lone "*" both begins and ends with the asterisk and leaves no word.
      word = entry.size() >= 2 ? entry.substr(1, entry.size() - 2) : std::string_view{};
    } else {
      kind = EntryKind::Prefix;
      word = entry.substr(0, entry.size() - 1);
    }
  } else if (entry.starts_with('*')) {
    return std::unexpected(fmt::format("'{}': a leading * needs a trailing * too", entry));
  }

  if (word.empty() || !std::ranges::all_of(word, [](char c) { return c >= 'a' && c <= 'z'; })) {
    return std::unexpected(letters_message(entry));
  }
  list->push_back(FilterEntry{letter_runs(word), kind});
  return {};
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// RunIndex

RunIndex::RunIndex(std::span<const FilterEntry> entries) {
  // Built with ordered maps, then laid out flat: edges of a node sorted by letter and count, so a
  // walk finds the edges of one letter by binary search and stops at the first count too high.
  struct BuildNode {
    std::map<std::pair<char, std::uint32_t>, std::uint32_t> children;
    std::uint8_t ends = 0;
  };
  std::vector<BuildNode> build(1);
  for (const FilterEntry& entry : entries) {
    std::uint32_t at = 0;
    for (const LetterRun& run : entry.runs) {
      const auto key = std::pair{run.letter, run.count};
      const auto found = build[at].children.find(key);
      if (found != build[at].children.end()) {
        at = found->second;
        continue;
      }
      const auto next = static_cast<std::uint32_t>(build.size());
      build[at].children.emplace(key, next);
      build.emplace_back();
      at = next;
    }
    build[at].ends |= kind_bit(entry.kind);
  }

  nodes_.resize(build.size());
  for (std::size_t i = 0; i < build.size(); ++i) {
    Node& node = nodes_[i];
    node.edges_begin = static_cast<std::uint32_t>(edges_.size());
    for (const auto& [key, child] : build[i].children) edges_.push_back(Edge{key.second, child, key.first});
    node.edges_end = static_cast<std::uint32_t>(edges_.size());
    node.ends = build[i].ends;
  }
  // A child is always created after its parent, so one backward pass settles every subtree.
  for (std::size_t i = nodes_.size(); i-- > 0;) {
    Node& node = nodes_[i];
    node.below = node.ends;
    for (std::uint32_t e = node.edges_begin; e < node.edges_end; ++e) node.below |= nodes_[edges_[e].child].below;
  }
  kinds_ = nodes_[0].below;
  for (std::uint32_t e = nodes_[0].edges_begin; e < nodes_[0].edges_end; ++e) {
    const std::uint32_t bit = letter_bit(edges_[e].letter);
    first_letters_ |= bit;
    if (nodes_[edges_[e].child].below & kAnywhereBit) anywhere_first_letters_ |= bit;
  }
}

namespace {

// The walks' depth-first stack: on the machine stack while small, which is nearly always.
template <typename Frame>
class FrameStack {
 public:
  bool empty() const { return size_ == 0; }
  void push(const Frame& f) {
    if (size_ < fixed_.size()) {
      fixed_[size_] = f;
    } else {
      spill_.push_back(f);
    }
    ++size_;
  }
  Frame pop() {
    --size_;
    if (size_ < fixed_.size()) return fixed_[size_];
    const Frame f = spill_.back();
    spill_.pop_back();
    return f;
  }

 private:
  std::array<Frame, 64> fixed_;
  std::vector<Frame> spill_;
  std::size_t size_ = 0;
};

}  // namespace

template <typename Visit>
void RunIndex::for_each_edge(std::uint32_t node, const LetterRun& run, std::uint8_t wanted, Visit&& visit) const {
  // The edges that a word run covers: same letter, the entry's count at most the word's.
  const Edge* first = edges_.data() + nodes_[node].edges_begin;
  const Edge* last = edges_.data() + nodes_[node].edges_end;
  const Edge* e = std::lower_bound(first, last, run.letter, [](const Edge& edge, char letter) { return edge.letter < letter; });
  for (; e != last && e->letter == run.letter && e->count <= run.count; ++e) {
    if (nodes_[e->child].below & wanted) visit(*e);
  }
}

bool RunIndex::walk(std::span<const LetterRun> runs, bool whole_word, std::uint8_t wanted) const {
  // Depth-first over every path whose runs the word's runs cover. Several edges can fit one word
  // run (o1 and o2 both fit ooo), hence the stack.
  struct Frame {
    std::uint32_t node;
    std::uint32_t depth;
  };
  FrameStack<Frame> stack;
  stack.push({0, 0});
  while (!stack.empty()) {
    const Frame f = stack.pop();
    const std::uint8_t ends = nodes_[f.node].ends & wanted;
    if (ends & (kPrefixBit | kAnywhereBit)) return true;
    if ((ends & kWholeBit) && whole_word && f.depth == runs.size()) return true;
    if (f.depth == runs.size()) continue;
    for_each_edge(f.node, runs[f.depth], wanted, [&](const Edge& e) { stack.push({e.child, f.depth + 1}); });
  }
  return false;
}

void RunIndex::prefix_spans(std::span<const LetterRun> runs, std::span<const std::uint32_t> starts,
                            std::span<const std::size_t> later, std::size_t first_run, std::size_t from,
                            PrefixSpans& out) const {
  out.open = kNoMatch;
  out.whole.clear();
  if (kinds_ == 0 || runs.empty()) return;
  const auto run_end = [&](std::size_t r) { return std::size_t{starts[r]} + std::size_t{runs[r].count}; };
  if (from >= run_end(runs.size() - 1)) return;
  const std::size_t g = first_run;
  if (g >= runs.size() || from < starts[g] || from >= run_end(g)) {
    hv::fatal(fmt::format("prefix_spans: letter {} is not in run {}", from, g));
  }
  // Matches of anywhere entries that begin past run g do not see where the reading begins, so the
  // long reading's own ends stand for them.
  if (g + 1 < later.size()) out.open = later[g + 1];
  // Most starts begin with a letter that begins no entry: nothing to walk.
  if (nodes_[0].ends == 0 && !(first_letters_ & letter_bit(runs[g].letter))) return;
  walk_spans(runs, starts, g, from, out);
}

void RunIndex::walk_spans(std::span<const LetterRun> runs, std::span<const std::uint32_t> starts, std::size_t g,
                          std::size_t from, PrefixSpans& out) const {
  // The reading from `from` on keeps the long reading's runs, the first one cut short at `from`.
  // An entry walked along runs g..r of it matches every end that takes at least the entry's count
  // of run r; a whole-word entry only while the end stays inside run r.
  const auto run_end = [&](std::size_t r) { return std::size_t{starts[r]} + std::size_t{runs[r].count}; };
  const auto run_start = [&](std::size_t r) { return r == g ? from : std::size_t{starts[r]}; };
  struct Frame {
    std::uint32_t node;
    std::uint32_t depth;  // runs g .. g + depth - 1 are matched
    std::uint32_t count;  // the entry's count on the edge that led here
  };
  FrameStack<Frame> stack;
  stack.push({0, 0, 0});
  while (!stack.empty()) {
    const Frame f = stack.pop();
    const std::uint8_t ends = nodes_[f.node].ends;
    if (f.depth == 0) {
      // An empty entry, which no blocklist line makes.
      if (ends & (kPrefixBit | kAnywhereBit)) out.open = std::min(out.open, from + 1);
    } else {
      const std::size_t r = g + f.depth - 1;
      const std::size_t need = run_start(r) + std::size_t{f.count};
      if (ends & (kPrefixBit | kAnywhereBit)) out.open = std::min(out.open, need);
      if (ends & kWholeBit) out.whole.emplace_back(need, run_end(r));
    }
    const std::size_t next = g + f.depth;
    if (next == runs.size()) continue;
    LetterRun run = runs[next];
    if (next == g) run.count = static_cast<std::uint32_t>(run_end(g) - from);
    for_each_edge(f.node, run, kWholeBit | kPrefixBit | kAnywhereBit,
                  [&](const Edge& e) { stack.push({e.child, f.depth + 1, e.count}); });
  }
}

void RunIndex::later_anywhere_ends(std::span<const LetterRun> runs, std::span<const std::uint32_t> starts,
                                   std::vector<std::size_t>& later) const {
  later.assign(runs.size() + 1, kNoMatch);
  if (!(kinds_ & kAnywhereBit)) return;
  struct Frame {
    std::uint32_t node;
    std::uint32_t depth;
    std::uint32_t count;
  };
  FrameStack<Frame> stack;
  for (std::size_t offset = runs.size(); offset-- > 0;) {
    std::size_t best = later[offset + 1];
    if (nodes_[0].ends == 0 && !(anywhere_first_letters_ & letter_bit(runs[offset].letter))) {
      later[offset] = best;
      continue;
    }
    stack.push({0, 0, 0});
    while (!stack.empty()) {
      const Frame f = stack.pop();
      if (nodes_[f.node].ends & kAnywhereBit) {
        const std::size_t need =
            f.depth == 0 ? starts[offset] + std::size_t{1} : starts[offset + f.depth - 1] + std::size_t{f.count};
        best = std::min(best, need);
      }
      if (offset + f.depth == runs.size()) continue;
      // Nothing below can end sooner than a match already found here or further on.
      if (best != kNoMatch && starts[offset + f.depth] + std::size_t{1} >= best) continue;
      for_each_edge(f.node, runs[offset + f.depth], kAnywhereBit,
                    [&](const Edge& e) { stack.push({e.child, f.depth + 1, e.count}); });
    }
    later[offset] = best;
  }
}

bool RunIndex::matches(std::span<const LetterRun> runs) const {
  if (kinds_ == 0) return false;
  if (runs.empty()) return walk(runs, true, kWholeBit | kPrefixBit | kAnywhereBit);
  // A walk that cannot leave the root is not started.
  const auto begins = [&](std::uint32_t letters, const LetterRun& run) {
    return nodes_[0].ends != 0 || (letters & letter_bit(run.letter)) != 0;
  };
  // From the first run every kind may match; further in, only entries that may occur anywhere.
  if (begins(first_letters_, runs[0]) && walk(runs, true, kWholeBit | kPrefixBit | kAnywhereBit)) return true;
  if (!(kinds_ & kAnywhereBit)) return false;
  for (std::size_t offset = 1; offset < runs.size(); ++offset) {
    if (begins(anywhere_first_letters_, runs[offset]) && walk(runs.subspan(offset), false, kAnywhereBit)) return true;
  }
  return false;
}

// -------------------------------------------------------------------------------------------------
// Blocklist

std::expected<void, std::string> add_blocklist_lines(WordFilter& filter, std::string_view text) {
  // Parsed aside and appended only whole, so a bad line leaves the filter as it was.
  std::vector<FilterEntry> blocked;
  std::vector<FilterEntry> exceptions;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    line = trim_white_space(line);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto added = parse_entry(line, blocked, exceptions); !added) {
      return std::unexpected(fmt::format("line {}: {}", number, added.error()));
    }
  }
  if (blocked.empty() && exceptions.empty()) return {};

  filter.blocked_.insert(filter.blocked_.end(), std::make_move_iterator(blocked.begin()),
                         std::make_move_iterator(blocked.end()));
  filter.exceptions_.insert(filter.exceptions_.end(), std::make_move_iterator(exceptions.begin()),
                            std::make_move_iterator(exceptions.end()));
  filter.blocked_index_ = RunIndex(filter.blocked_);
  filter.exception_index_ = RunIndex(filter.exceptions_);
  return {};
}

std::expected<WordFilter, std::string> parse_blocklist(std::string_view text) {
  WordFilter filter;
  if (auto added = add_blocklist_lines(filter, text); !added) return std::unexpected(std::move(added.error()));
  return filter;
}

std::expected<WordFilter, std::string> load_blocklist(const std::filesystem::path& data_dir,
                                                      const std::optional<std::filesystem::path>& mods_dir) {
  const std::filesystem::path path = data_dir / "chat" / "blocklist.txt";
  const auto data = hv::read_text_file(path, kMaxBlocklistBytes);
  if (!data) return std::unexpected(fmt::format("{}: {}", path.string(), data.error()));
  auto filter = parse_blocklist(*data);
  if (!filter) return std::unexpected(fmt::format("{}: {}", path.string(), filter.error()));

  if (mods_dir) {
    // A mod need not bring a blocklist, and one that cannot be read is passed over.
    const std::filesystem::path mods_path = *mods_dir / "chat" / "blocklist.txt";
    const auto mods = hv::read_text_file(mods_path, kMaxBlocklistBytes);
    if (mods) {
      if (auto added = add_blocklist_lines(*filter, *mods); !added) {
        return std::unexpected(fmt::format("{}: {}", mods_path.string(), added.error()));
      }
    }
  }
  return filter;
}

// -------------------------------------------------------------------------------------------------
// Filtering

bool entry_matches(const FilterEntry& entry, std::span<const LetterRun> runs) {
  const std::size_t n = entry.runs.size();
  const std::size_t m = runs.size();
  if (m < n) return false;
  const auto covers_at = [&](std::size_t offset) {
    for (std::size_t k = 0; k < n; ++k) {
      const LetterRun& w = runs[offset + k];
      if (w.letter != entry.runs[k].letter || w.count < entry.runs[k].count) return false;
    }
    return true;
  };
  switch (entry.kind) {
    case EntryKind::Whole: return m == n && covers_at(0);
    case EntryKind::Prefix: return covers_at(0);
    case EntryKind::Anywhere:
      for (std::size_t offset = 0; offset + n <= m; ++offset) {
        if (covers_at(offset)) return true;
      }
      return false;
  }
  return false;
}

std::optional<char> fold_letter(char32_t c) {
  if (const char letter = fold_or_zero(c)) return letter;
  return std::nullopt;
}

std::string word_variant(std::string_view text, int variant) {
  if (variant < 0 || variant > 2) hv::fatal(fmt::format("word_variant: no variant {}", variant));
  std::string out;
  for_each_char(text, [&](char32_t c, std::size_t, std::size_t) {
    if (const char letter = classify(c).reading[static_cast<std::size_t>(variant)]) out.push_back(letter);
  });
  return out;
}

std::vector<std::string> word_variants(std::string_view text) {
  std::vector<std::string> out;
  for (int v = 0; v < 3; ++v) {
    std::string reading = word_variant(text, v);
    if (!reading.empty() && std::ranges::find(out, reading) == out.end()) out.push_back(std::move(reading));
  }
  return out;
}

std::vector<LetterRun> letter_runs(std::string_view letters) {
  std::vector<LetterRun> runs;
  for (char c : letters) append_letter(runs, c);
  return runs;
}

bool is_word_blocked(const WordFilter& filter, std::string_view word) {
  Readings readings;
  return chars_blocked(filter, classify_text(word), readings);
}

namespace {

// What filter_text works in. Each thread keeps its own between calls: a long line allocates and
// frees a few hundred kilobytes, and handing that back to the system after every line and taking
// it again costs more than the filtering itself.
struct FilterScratch {
  struct Char {
    CharInfo info;
    std::uint8_t size;  // bytes: 1 to 4
    bool white;
    std::size_t byte;  // where its bytes begin in the text
  };
  struct Word {
    std::size_t first;  // index into chars
    std::size_t end;
    bool blocked = false;
    bool single_letter = false;
  };

  std::vector<Char> chars;
  std::vector<Word> words;
  std::vector<CharInfo> joined;
  std::vector<std::size_t> word_starts;  // where each word of a stretch begins in `joined`
  std::vector<std::uint8_t> marked;
  Readings readings;
  StretchJudge judge;
};

// A text past this many bytes (far beyond any chat line or name) gives its buffers back afterwards,
// so a thread keeps at most what a text of this length needs.
constexpr std::size_t kKeptScratchBytes = 8 * 1024;

}  // namespace

std::string filter_text(const WordFilter& filter, std::string_view text) {
  if (filter.blocked().empty()) return std::string(text);

  thread_local FilterScratch scratch;
  auto& [chars, words, joined, word_starts, marked, readings, judge] = scratch;
  chars.clear();
  words.clear();
  for_each_char(text, [&](char32_t c, std::size_t pos, std::size_t size) {
    chars.push_back({classify(c), static_cast<std::uint8_t>(size), is_white(c), pos});
  });

  for (std::size_t i = 0; i < chars.size();) {
    if (chars[i].white) {
      ++i;
      continue;
    }
    FilterScratch::Word w{i, i};
    std::array<std::size_t, 3> letters{};
    for (; w.end < chars.size() && !chars[w.end].white; ++w.end) {
      for (std::size_t v = 0; v < 3; ++v) letters[v] += chars[w.end].info.reading[v] != 0;
    }
    w.single_letter = std::ranges::find(letters, std::size_t{1}) != letters.end();
    words.push_back(w);
    i = w.end;
  }

  // Each word is judged on its own. Words typed one letter at a time ("h e c k") are also joined:
  // every window of three or more consecutive single-letter words is judged as one word, and a
  // stretch of them is judged as a whole, its words alone included.
  for (std::size_t s = 0; s < words.size();) {
    std::size_t e = s;
    while (e < words.size() && words[e].single_letter) ++e;
    joined.clear();
    word_starts.clear();
    for (std::size_t k = s; k < std::max(e, s + 1); ++k) {
      word_starts.push_back(joined.size());
      for (std::size_t c = words[k].first; c < words[k].end; ++c) joined.push_back(chars[c].info);
    }
    word_starts.push_back(joined.size());
    if (e - s >= 3) {
      marked.assign(e - s, 0);
      judge.load(filter, joined);
      judge.mark(word_starts, marked);
      for (std::size_t k = s; k < e; ++k) words[k].blocked = marked[k - s] != 0;
    } else {
      for (std::size_t k = 0; k + 1 < word_starts.size(); ++k) {
        const std::span<const CharInfo> word(joined.data() + word_starts[k], word_starts[k + 1] - word_starts[k]);
        words[s + k].blocked = chars_blocked(filter, word, readings);
      }
    }
    s = std::max(s + 1, e);
  }

  std::string out;
  out.reserve(text.size());
  std::size_t next_word = 0;
  for (std::size_t i = 0; i < chars.size();) {
    if (next_word < words.size() && words[next_word].first == i) {
      const FilterScratch::Word& w = words[next_word++];
      if (w.blocked) {
        out.append(w.end - w.first, '*');
      } else {
        const std::size_t begin = chars[w.first].byte;
        const std::size_t end = chars[w.end - 1].byte + chars[w.end - 1].size;
        out.append(text.substr(begin, end - begin));
      }
      i = w.end;
      continue;
    }
    out.append(text.substr(chars[i].byte, chars[i].size));
    ++i;
  }
  if (text.size() > kKeptScratchBytes) scratch = FilterScratch{};
  return out;
}

bool passes_word_filter(const WordFilter& filter, std::string_view text) { return filter_text(filter, text) == text; }

}  // namespace hv::server

#include "hv_server/wordfilter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hv_server/tests/wordfilter_literal.hpp"

namespace hv::server {
namespace wordfilter_test {
namespace {

WordFilter filter_of(std::string_view lines) {
  auto filter = parse_blocklist(lines);
  if (!filter) ADD_FAILURE() << "blocklist refused: " << filter.error();
  return filter ? std::move(*filter) : WordFilter{};
}

std::string runs_text(const std::vector<LetterRun>& runs) {
  std::string out;
  for (const LetterRun& r : runs) out += r.letter + std::to_string(r.count) + " ";
  return out;
}

// ---------------------------------------------------------------------------------------------
// The blocklist file

TEST(Blocklist, ReadsEntriesOfEveryKindSkippingCommentsAndBlankLines) {
  const auto filter = parse_blocklist(
      "# words we block\n"
      "\n"
      "   \t \n"
      "  heck  \r\n"
      "boo*\n"
      "*darn*\n"
      "!darnell\n"
      "\u00A0bookkeeper\u3000");  // no final line feed; Unicode spaces are trimmed too
  ASSERT_TRUE(filter) << filter.error();
  ASSERT_EQ(filter->blocked().size(), 4u);
  ASSERT_EQ(filter->exceptions().size(), 1u);
  EXPECT_EQ(filter->blocked()[0], (FilterEntry{letter_runs("heck"), EntryKind::Whole}));
  EXPECT_EQ(filter->blocked()[1], (FilterEntry{letter_runs("boo"), EntryKind::Prefix}));
  EXPECT_EQ(filter->blocked()[2], (FilterEntry{letter_runs("darn"), EntryKind::Anywhere}));
  EXPECT_EQ(filter->exceptions()[0], (FilterEntry{letter_runs("darnell"), EntryKind::Whole}));
  EXPECT_EQ(runs_text(filter->blocked()[3].runs), "b1 o2 k2 e2 p1 e1 r1 ");
}

TEST(Blocklist, RefusesBadLinesWithTheirLineNumber) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"heck\n*heck\n", "line 2: '*heck': a leading * needs a trailing * too"},
      {"# comment\n\n  \n!*darn\n", "line 4: '*darn': a leading * needs a trailing * too"},
      {"Heck", "line 1: 'Heck': entries are plain lower-case letters a-z"},
      {"h\u00E9ck", "line 1: 'h\u00E9ck': entries are plain lower-case letters a-z"},
      {"h3ck", "line 1: 'h3ck': entries are plain lower-case letters a-z"},
      {"he ck", "line 1: 'he ck': entries are plain lower-case letters a-z"},
      {"he*ck", "line 1: 'he*ck': entries are plain lower-case letters a-z"},
      {"*he*ck*", "line 1: '*he*ck*': entries are plain lower-case letters a-z"},
      {"\n\n!", "line 3: '': entries are plain lower-case letters a-z"},
      {"*", "line 1: '*': entries are plain lower-case letters a-z"},
      {"**", "line 1: '**': entries are plain lower-case letters a-z"},
      {"!*", "line 1: '*': entries are plain lower-case letters a-z"},
      {"!!heck", "line 1: '!heck': entries are plain lower-case letters a-z"},
      {"! heck", "line 1: ' heck': entries are plain lower-case letters a-z"},
      {"heck\r\nboo\r\n\r\nBad\r\n", "line 4: 'Bad': entries are plain lower-case letters a-z"},
      // Only a carriage return right before a line feed ends a line; one inside stays in the entry.
      {"he\rck\n", "line 1: 'he\rck': entries are plain lower-case letters a-z"},
      {"heck\n\xFF\n", "line 2: '\xFF': entries are plain lower-case letters a-z"},
  };
  for (const Case& c : cases) {
    const auto filter = parse_blocklist(c.text);
    ASSERT_FALSE(filter) << c.text;
    EXPECT_EQ(filter.error(), c.error) << c.text;
  }
}

TEST(Blocklist, AFailedAddLeavesTheFilterAsItWas) {
  WordFilter filter = filter_of("heck\n");
  const auto added = add_blocklist_lines(filter, "darn\nBAD\n");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "line 2: 'BAD': entries are plain lower-case letters a-z");
  EXPECT_EQ(filter.blocked().size(), 1u);
  EXPECT_EQ(filter_text(filter, "darn heck"), "darn ****");
}

class BlocklistFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::path(::testing::TempDir()) /
            ("hv_wordfilter_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path write(const std::string& folder, std::string_view text) {
    const auto dir = root_ / folder / "chat";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "blocklist.txt", std::ios::binary) << text;
    return dir / "blocklist.txt";
  }

  std::filesystem::path root_;
};

TEST_F(BlocklistFiles, DataFileFirstThenModsFile) {
  write("data", "heck\n!darnell\n");
  write("mods", "*darn*\n!hecks\n");
  const auto filter = load_blocklist(root_ / "data", root_ / "mods");
  ASSERT_TRUE(filter) << filter.error();
  ASSERT_EQ(filter->blocked().size(), 2u);
  EXPECT_EQ(filter->blocked()[1].kind, EntryKind::Anywhere);
  ASSERT_EQ(filter->exceptions().size(), 2u);
  EXPECT_EQ(filter_text(*filter, "heck darnit darnell"), "**** ****** darnell");
}

TEST_F(BlocklistFiles, AMissingDataFileFailsButAMissingModsFileDoesNot) {
  const auto missing = load_blocklist(root_ / "data");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (root_ / "data/chat/blocklist.txt").string() + ": No such file or directory");

  write("data", "heck\n");
  const auto no_mods = load_blocklist(root_ / "data", root_ / "mods");
  ASSERT_TRUE(no_mods) << no_mods.error();
  EXPECT_EQ(no_mods->blocked().size(), 1u);
}

TEST_F(BlocklistFiles, BadLinesNameTheirFile) {
  const auto data = write("data", "heck\n\n*darn\n");
  const auto refused = load_blocklist(root_ / "data");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), data.string() + ": line 3: '*darn': a leading * needs a trailing * too");

  write("data", "heck\n");
  const auto mods = write("mods", "# mine\nDarn\n");
  const auto refused_mods = load_blocklist(root_ / "data", root_ / "mods");
  ASSERT_FALSE(refused_mods);
  EXPECT_EQ(refused_mods.error(), mods.string() + ": line 2: 'Darn': entries are plain lower-case letters a-z");
}

TEST_F(BlocklistFiles, AFileThatIsNotUtf8IsUnreadable) {
  const auto data = write("data", "heck\n\xC3(\n");
  const auto refused = load_blocklist(root_ / "data");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), data.string() + ": stream did not contain valid UTF-8");

  // A mods file that cannot be read is passed over, whatever the reason.
  write("data", "heck\n");
  write("mods", "darn\n\xC3(\n");
  const auto filter = load_blocklist(root_ / "data", root_ / "mods");
  ASSERT_TRUE(filter) << filter.error();
  EXPECT_EQ(filter->blocked().size(), 1u);
}

TEST_F(BlocklistFiles, AnOversizedFileIsRefusedBeforeItIsRead) {
  const auto data = write("data", std::string((1 << 20) + 1, 'a'));
  const auto refused = load_blocklist(root_ / "data");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), data.string() + ": the file is larger than 1 MiB");
}

TEST(ShippedBlocklist, LoadsAndBlocksWithoutCatchingOrdinaryWords) {
  const auto filter = load_blocklist(std::filesystem::path(HV_SOURCE_DIR) / "data");
  ASSERT_TRUE(filter) << filter.error();
  EXPECT_GT(filter->blocked().size(), 10u);
  for (const char* word : {"shit", "Sh1t", "bullsh!t", "FUCKING", "wanker", "a$$hole", "jackass"}) {
    EXPECT_FALSE(passes_word_filter(*filter, word)) << word;
  }
  for (const char* line : {"good game everyone", "Cockpit hit, bail out!", "class assist passes",
                           "shiitake on the bass", "Scunthorpe", "the arsenal is empty",
                           "hello, assassin", "a b c d e f"}) {
    EXPECT_TRUE(passes_word_filter(*filter, line)) << line;
  }
}

// ---------------------------------------------------------------------------------------------
// Folding and readings

TEST(Folding, FoldsLettersAndLookAlikesToAToZ) {
  const std::pair<char32_t, char> folds[] = {
      {U'a', 'a'},     {U'Z', 'z'},     {U'\u00C0', 'a'}, {U'\u00E5', 'a'}, {U'\uFF21', 'a'},
      {U'\uFF5A', 'z'}, {U'\u0395', 'e'}, {U'\u03B5', 'e'}, {U'\u0421', 'c'}, {U'\u0441', 'c'},
      {U'\u00DF', 'b'}, {U'\u0131', 'i'}, {U'\u0130', 'i'}, {U'\u00D8', 'o'}, {U'\u0401', 'e'},
      {U'\u0413', 'r'}, {U'\u03A9', 'w'}, {U'\u212A', 'k'}, {U'\u017D', 'z'}, {U'\u0178', 'y'},
  };
  for (const auto& [c, letter] : folds) {
    EXPECT_EQ(fold_letter(c), letter) << std::hex << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : {U'1', U'$', U' ', U'\u00E6', U'\u03C2', U'\u0444', U'\u00FE', U'\uFF10', U'\u4E00'}) {
    EXPECT_EQ(fold_letter(c), std::nullopt) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Folding, ReadsSymbolsAsLettersPerVariant) {
  struct Case {
    std::string text;
    std::vector<std::string> readings;
  };
  const Case cases[] = {
      {"h3ck", {"heck", "hck"}},
      {"f00l", {"fool", "fl"}},
      {"foo1", {"fooi", "fool", "foo"}},
      {"1", {"i", "l"}},
      {"|", {"i", "l"}},
      {"!!!", {"iii"}},
      {"h.e.c.k", {"heck"}},
      {"$+0@\u20AC489", {"stoaeabg"}},
      {"26.,?", {}},
      {"H\u00C9CK", {"heck"}},
      {"\xFF", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(word_variants(c.text), c.readings) << c.text;
  EXPECT_EQ(word_variant("a1b", 0), "aib");
  EXPECT_EQ(word_variant("a1b", 1), "alb");
  EXPECT_EQ(word_variant("a1b", 2), "ab");
}

TEST(Matching, EntriesCoverRepeatedLettersButNotFewer) {
  struct Case {
    std::string entry;
    std::string word;
    bool matches;
  };
  const Case cases[] = {
      {"boo", "boo", true},       {"boo", "booo", true},      {"boo", "bbooo", true},
      {"boo", "bo", false},       {"boo", "booth", false},    {"boo*", "booth", true},
      {"boo*", "bo", false},      {"boo*", "aboo", false},    {"*boo*", "abooth", true},
      {"*boo*", "abth", false},   {"*heck*", "heck", true},   {"heck", "heeeck", true},
      {"*ab*", "aab", true},      {"*ab*", "aba", true},      {"*aab*", "abaab", true},
      {"*aab*", "abab", false},
      // Runs are plain bytes: anything but a..z is a letter no entry holds.
      {"boo", "BOO", false},      {"*ab*", "a-b", false},     {"*ab*", "-ab", true},
  };
  for (const Case& c : cases) {
    const FilterEntry entry = filter_of(c.entry).blocked().at(0);
    const auto runs = letter_runs(c.word);
    EXPECT_EQ(entry_matches(entry, runs), c.matches) << c.entry << " / " << c.word;
    // The index over a list answers the same as trying the entry itself.
    EXPECT_EQ(RunIndex(std::vector{entry}).matches(runs), c.matches) << c.entry << " / " << c.word;
  }
  // An index built by hand may hold other bytes too, and still answers as its entries do.
  const FilterEntry odd{letter_runs("-A"), EntryKind::Anywhere};
  for (const char* word : {"x-Ay", "-A", "-a", "A"}) {
    EXPECT_EQ(RunIndex(std::vector{odd}).matches(letter_runs(word)), entry_matches(odd, letter_runs(word))) << word;
  }
}

TEST(Matching, IndexAgreesWithEveryEntryTriedInTurn) {
  // Entries that share letters with different counts, so that several branches fit one word run.
  std::vector<FilterEntry> entries;
  for (std::string_view line : {"bo", "boo*", "booo", "*oob*", "*ob*", "ab*", "aab", "*baa*", "b"}) {
    entries.push_back(filter_of(line).blocked().at(0));
  }
  const RunIndex index(entries);
  std::mt19937 random(7);
  for (int i = 0; i < 5000; ++i) {
    std::string word(1 + random() % 9, 'a');
    for (char& c : word) c = "abo"[random() % 3];
    const auto runs = letter_runs(word);
    const bool any = std::ranges::any_of(entries, [&](const FilterEntry& e) { return entry_matches(e, runs); });
    ASSERT_EQ(index.matches(runs), any) << word;
  }
}

// ---------------------------------------------------------------------------------------------
// Whole texts

struct TextCase {
  std::string blocklist;
  std::string text;
  std::string filtered;
};

void check_texts(std::span<const TextCase> cases) {
  for (const TextCase& c : cases) {
    const WordFilter filter = filter_of(c.blocklist);
    EXPECT_EQ(filter_text(filter, c.text), c.filtered) << c.blocklist << " / " << c.text;
    EXPECT_EQ(literal::filter_text(filter, c.text), c.filtered) << c.blocklist << " / " << c.text;
    EXPECT_EQ(passes_word_filter(filter, c.text), c.filtered == c.text) << c.blocklist << " / " << c.text;
  }
}

TEST(FilterText, ReadsThroughCaseRepeatsSymbolsLookAlikesAndSpacing) {
  const TextCase cases[] = {
      {"heck", "heck", "****"},
      {"heck", "HECK", "****"},
      {"heck", "heeeck", "******"},
      {"heck", "h3ck", "****"},
      {"heck", "h\u03B5ck", "****"},
      {"heck", "\uFF28\uFF25\uFF23\uFF2B!", "*****"},
      {"heck", "h.e.c.k", "*******"},
      {"heck", "h e c k", "* * * *"},
      {"heck", "h  e\tc \u3000k", "*  *\t* \u3000*"},
      {"heck", "hack", "hack"},
      {"heck", "oh heck, no", "oh ***** no"},
      {"heck", " heck ", " **** "},
      {"fool", "f00l foo1 fool", "**** **** ****"},
      {"fool", "fo0o0l", "******"},
      {"boo", "boo booo bbooo", "*** **** *****"},
      {"boo", "bo booth", "bo booth"},
      {"boo*", "booth", "*****"},
      {"*darn*", "darnit", "******"},
      {"*darn*\n!darnell", "darnell darnelldarn", "darnell ***********"},
      {"word", "BadWord", "*******"},
      {"word", "badword", "badword"},
      {"word", "HTMLWord", "HTMLWord"},
      {"word\n!badword", "BadWord", "*******"},
      {"abc", "a b c", "* * *"},
      {"ab", "a b", "a b"},
      {"ab", "a b c", "a b c"},
      {"abc", "x a b c y", "x * * * y"},
      // "1heck" reads as heck in the variant that drops symbols, so the 1 goes with it.
      {"heck", "1 h e c k 2", "* * * * * 2"},
      {"heck", "h. e. c. k.", "** ** ** **"},
      {"heck", "h e cc k", "h e cc k"},
      {"heck", "x.heck", "******"},
      {"heck", "x2heck", "******"},
      {"heck", "heckx", "heckx"},
      {"!heck", "heck", "heck"},
      {"!heck\n!darn*", "heck darnit", "heck darnit"},
      {"heck", "", ""},
      {"heck", "\xFFheck \xFF", "***** \xFF"},
  };
  check_texts(cases);
}

TEST(FilterText, ExceptionsApplyToTheCandidateOrPieceTheyMatch) {
  const TextCase cases[] = {
      // The exception covers the whole word, so the blocked prefix is not tried on it, but the
      // stretch "hecking" inside "x-hecking" is judged on its own and the exception covers it too.
      {"heck*\n!hecking", "hecking x-hecking heckle", "hecking x-hecking ******"},
      // A camel-case piece is judged with its own exceptions.
      {"*heck*\n!myheckle", "MyHeckle", "********"},
      {"*heck*\n!myheckle\n!heckle", "MyHeckle", "MyHeckle"},
      {"word\n!word", "BadWord", "BadWord"},
  };
  check_texts(cases);
}

TEST(FilterText, MatchesTheLiteralRulesOnRandomText) {
  const WordFilter filter =
      filter_of("heck\nboo*\n*darn*\n!darnell\nfool\nword\nab\n!booth\n*ss*\n!*bass*\n!hecks*\nhe\n*ooo*\n");
  // Letters of the entries, their look-alikes and symbols, capitals, and spaces, so that matches,
  // exceptions, camel-case splits and spaced-out windows all come up.
  const std::vector<std::string> pieces = {
      "h", "e", "c", "k", "b", "o", "d", "a", "r", "n", "l", "f", "w", "s", "t", "x",
      "H", "W", "B", "3", "0", "1", "|", "$", "@", "!", ".", "-", "\u03B5", "\u043E", "\u00C9", "\uFF4B",
      " ", " ", " ", " ", "\t", "\u00A0", "\xFF"};
  // Mostly one-letter words, which are joined in windows: letters, capitals, symbols that read as
  // one or two letters, a letter with a full stop, and words that are not one letter.
  const std::vector<std::string> tokens = {"h", "e", "c", "k", "o", "b", "s", "a", "H", "E", "K", "O", "3", "1", "|",
                                           "$", "0", "h.", "e!", "k1", ".", "2", "oo", "bo", "x", "\u03B5", "-c"};
  std::mt19937 random(20);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      const int length = 1 + static_cast<int>(random() % 30);
      for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    } else {
      const int length = 1 + static_cast<int>(random() % 14);
      for (int k = 0; k < length; ++k) text += (k ? " " : "") + tokens[random() % tokens.size()];
    }
    ASSERT_EQ(filter_text(filter, text), literal::filter_text(filter, text)) << text;
    ASSERT_EQ(is_word_blocked(filter, text), literal::is_word_blocked(filter, text)) << text;
  }
}

TEST(FilterText, JudgesLongRunsOfSingleLettersAsTheLiteralRulesDo) {
  // Every window of a stretch of one-letter words is judged, with work shared between windows that
  // begin at the same word; the results must be those of judging each window on its own.
  const WordFilter filter = filter_of("heck\nboo*\n*darn*\n!darnell\n*ab*\n!*abab*\naba\n");
  std::mt19937 random(3);
  for (int i = 0; i < 30; ++i) {
    std::string text;
    for (int k = 0; k < 40; ++k) text += std::string(k ? " " : "") + "abhecknrdoABH3!1"[random() % 16];
    ASSERT_EQ(filter_text(filter, text), literal::filter_text(filter, text)) << text;
  }
  std::string long_text;
  std::string expected;
  for (int k = 0; k < 400; ++k) {
    long_text += k % 97 == 0 ? "h e c k " : "x ";
    expected += k % 97 == 0 ? "* * * * " : "x ";
  }
  EXPECT_EQ(filter_text(filter, long_text), expected);
}

TEST(FilterText, MatchesTheLiteralRulesOnRandomBlocklists) {
  // Small random lists over three letters (every kind, some exceptions) against runs of tokens that
  // are one letter in some reading. The tokens put camel-case splits inside a word (a lower-case
  // character that is no letter before a capital), breaks at either end of a word, symbols with
  // several readings and look-alikes, so that windows are blocked through their first or last
  // piece or stretch as well as whole.
  const std::vector<std::string> tokens = {
      "a", "b", "o", "A", "B", "O", "a.", ".b", "-o", "\u00E6A", "\u00E6B", "\u03C2O", "0", "8", "@", "1",
      "|", "!", "4", "b1", "o|", "\u03B1", "\u0391", "\u043E", "\uFF41", "aA", "x", "a-", "B.", "Ab", "oo", "."};
  std::mt19937 random(25);
  for (int i = 0; i < 20000; ++i) {
    std::string list;
    const int entries = 1 + static_cast<int>(random() % 5);
    for (int e = 0; e < entries; ++e) {
      std::string word(1 + random() % 4, 'a');
      for (char& c : word) c = "abo"[random() % 3];
      const char* forms[] = {"", "*", "**"};
      const std::string form = forms[random() % 3];
      std::string line = form == "" ? word : form == "*" ? word + "*" : "*" + word + "*";
      if (random() % 4 == 0) line = "!" + line;
      list += line + "\n";
    }
    const WordFilter filter = filter_of(list);
    std::string text;
    const int words = 1 + static_cast<int>(random() % 14);
    for (int k = 0; k < words; ++k) text += (k ? " " : "") + tokens[random() % tokens.size()];
    ASSERT_EQ(filter_text(filter, text), literal::filter_text(filter, text)) << list << "/ " << text;
  }
}

TEST(FilterText, MatchesTheLiteralRulesOnHostileShapes) {
  const auto shipped = load_blocklist(std::filesystem::path(HV_SOURCE_DIR) / "data");
  ASSERT_TRUE(shipped) << shipped.error();
  const WordFilter own = filter_of("heck\nboo*\n*darn*\n!darnell\nfool\nword\nab\n!booth\n*ss*\n!*bass*\nhe\n*ooo*\n");
  const auto repeat = [](const std::vector<std::string>& words, std::size_t count, const std::string& joint) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? joint : "") + words[i % words.size()];
    return out;
  };
  const std::vector<std::string> shapes = {
      // Long runs of one letter, as one word and as one-letter words.
      std::string(300, 'a'), repeat({"a"}, 70, " "), repeat({"s", "s", "s", "h", "h", "i", "i", "i"}, 64, " "),
      repeat({"o"}, 70, " "), repeat({"e", "E"}, 70, " "),
      // A separator between every letter.
      repeat({"s", "h", "i", "t"}, 120, "."), repeat({"s.", "h.", "i.", "t."}, 60, " "),
      repeat({"h", "e", "c", "k"}, 60, "-"), repeat({"d-", "a", "r", "-n"}, 60, " "),
      // Prefixes of blocked words that never finish, and ones that finish once.
      repeat({"s", "h", "i", "f", "u", "c", "a", "s", "m", "o", "r", "o"}, 70, " "),
      repeat({"h", "e", "c", "d", "a", "r", "b", "o"}, 70, " "),
      repeat({"s", "h", "i"}, 30, " ") + " t " + repeat({"a", "r", "s"}, 30, " "),
      repeat({"x"}, 30, " ") + " a s s " + repeat({"x"}, 30, " "),
      // Letters from other scripts that fold, alone and mixed with Latin and capitals.
      repeat({"\u0455", "\u043D", "\u0456", "\u0442", "\u03BF", "m"}, 70, " "),
      repeat({"\uFF48", "\u0435", "\u0441", "\u043A", "\u00C9", "\u03B1"}, 70, " "),
      repeat({"\u0405", "h", "\u0399", "T", "\u00DF", "\u00F8"}, 70, " "),
      // Symbols typed for letters, each with its readings.
      repeat({"$", "h", "1", "|", "@", "r", "5", "3", "0", "!", "+", "7", "4", "8", "9", "\u20AC"}, 70, " "),
      repeat({"f", "0", "0", "1", "h", "3", "c", "k", "b", "0", "0"}, 70, " "),
  };
  for (const std::string& text : shapes) {
    for (const WordFilter* filter : {&*shipped, &own}) {
      ASSERT_EQ(filter_text(*filter, text), literal::filter_text(*filter, text)) << text;
      ASSERT_EQ(is_word_blocked(*filter, text), literal::is_word_blocked(*filter, text)) << text;
    }
  }
}

TEST(FilterText, JudgesLongLinesOfOneLetterWordsByTheSameRules) {
  // Far past a chat line, where the rules cannot be followed literally: a whole-word entry masks
  // only the window it covers, and an entry that may occur anywhere in the joined line masks the
  // whole line, since the longest window holds it.
  const auto shipped = load_blocklist(std::filesystem::path(HV_SOURCE_DIR) / "data");
  ASSERT_TRUE(shipped) << shipped.error();
  std::string text;
  std::string expected;
  for (int k = 0; k < 2000; ++k) {
    const char* word = k == 1000 ? "a s s" : "x";
    text += std::string(k ? " " : "") + word;
    expected += std::string(k ? " " : "") + (k == 1000 ? "* * *" : "x");
  }
  EXPECT_EQ(filter_text(*shipped, text), expected);

  text.clear();
  for (int k = 0; k < 1998; ++k) text += std::string(k ? " " : "") + "shi"[k % 3];
  EXPECT_EQ(filter_text(*shipped, text), text);
  text += " t";
  std::string masked = text;
  for (char& c : masked) c = c == ' ' ? ' ' : '*';
  EXPECT_EQ(filter_text(*shipped, text), masked);
}

TEST(Matching, SpansFromEveryStartAgreeWithMatchingEachPiece) {
  // Entries sharing letters with different counts, whole, prefix and anywhere, so that several
  // branches fit one run and a start inside a run cuts it below an entry's count.
  std::vector<FilterEntry> entries;
  for (std::string_view line : {"bo", "boo*", "booo", "*oob*", "*ob*", "ab*", "aab", "*baa*", "b", "*aaa*", "oa"}) {
    entries.push_back(filter_of(line).blocked().at(0));
  }
  const RunIndex index(entries);
  std::mt19937 random(11);
  RunIndex::PrefixSpans spans;
  std::vector<std::size_t> later;
  for (int i = 0; i < 2000; ++i) {
    std::string reading(1 + random() % 12, 'a');
    for (char& c : reading) c = "abo"[random() % 3];
    const auto runs = letter_runs(reading);
    std::vector<std::uint32_t> starts;
    std::uint32_t at = 0;
    for (const LetterRun& r : runs) {
      starts.push_back(at);
      at += r.count;
    }
    index.later_anywhere_ends(runs, starts, later);
    ASSERT_EQ(later.size(), runs.size() + 1);
    for (std::size_t from = 0, run = 0; from < reading.size(); ++from) {
      if (run + 1 < runs.size() && starts[run + 1] <= from) ++run;
      index.prefix_spans(runs, starts, later, run, from, spans);
      for (std::size_t end = from + 1; end <= reading.size(); ++end) {
        const bool in_span =
            std::ranges::any_of(spans.whole, [&](const auto& s) { return end >= s.first && end <= s.second; });
        ASSERT_EQ(end >= spans.open || in_span, index.matches(letter_runs(reading.substr(from, end - from))))
            << reading << " from " << from << " to " << end;
      }
    }
  }
}

}  // namespace
}  // namespace wordfilter_test
}  // namespace hv::server

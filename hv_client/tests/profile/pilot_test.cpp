/*
 * Tests the pilot profile kept in pilot.json inside a config folder. load_pilot_profile reads or
 * creates it into one process-wide slot, and current_pilot_profile, the callsign helpers, house
 * choice and rating updates read or change that slot. The fixture clears the slot before and after
 * each test so no profile carries over, and TempDir gives each test its own folder. Other tests
 * cover unreadable profiles being moved to pilot.json.bad, the house term arithmetic, and the stat
 * rows built from a RatingCard.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/profile/session_identity.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace profile_pilot_test {
namespace {

using rating::testing::read_file;
using rating::testing::TempDir;
using rating::testing::write_file;

// A valid lower-case key, used wherever a test needs a known key that can be searched for in files
// and logs.
const std::string kKey(64, 'a');

// Returns only the permission bits, or 0 when stat fails, so a missing file fails the 0600 checks.
unsigned file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Freshly made keys must be exactly 64 lower-case hex digits. Keys read from a file are not held
// to this, as the upper-case test shows.
bool is_lower_hex_key(const std::string& key) {
  return key.size() == 64 &&
         key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class PilotProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_pilot_profile_slot(); }
  void TearDown() override { clear_pilot_profile_slot(); }
  TempDir dir;
  // Initialised after dir, since members are built in declaration order and dir.file needs dir.
  std::string pilot = dir.file("pilot.json");
};

TEST_F(PilotProfileTest, AFirstRunWritesEveryKeyWithANewPrivateKey) {
  load_pilot_profile(dir.path(), std::nullopt);
  const PilotProfile p = current_pilot_profile();
  EXPECT_TRUE(is_lower_hex_key(p.key)) << p.key;
  // The expected text fixes the key order, the two-space indent, the absence of a final newline,
  // and nulls for unset values. The 0600 mode matters because the file holds the private key.
  EXPECT_EQ(read_file(pilot), "{\n  \"key\": \"" + p.key +
                                  "\",\n  \"callsign\": \"\",\n  \"card\": null,\n  \"house\": null,\n"
                                  "  \"house_term\": 0,\n  \"house_locked\": false,\n  \"house_matches\": 0,\n"
                                  "  \"house_deferred_at\": null\n}");
  EXPECT_EQ(file_mode(pilot), 0600u);
  EXPECT_EQ(session_identity_key(), p.key);
  EXPECT_EQ(session_callsign(), "");
  // An empty stored callsign leaves session_callsign empty, while pilot_callsign falls back to the
  // word pilot.
  EXPECT_EQ(pilot_callsign(), "pilot");

  // The second run reads the same key back.
  load_pilot_profile(dir.path(), std::nullopt);
  EXPECT_EQ(current_pilot_profile().key, p.key);
}

TEST_F(PilotProfileTest, APilotProfileUnderTheOldNameIsMigratedAndAnInputProfileLeftAlone) {
  // profile.json counts as an old pilot profile only when it holds a key. Such a file is moved to
  // pilot.json and removed. The second folder's profile.json, which has no key, stays byte for
  // byte, and a fresh pilot.json is made beside it.
  write_file(dir.file("profile.json"), R"({"key": ")" + kKey + R"(", "callsign": "Vex"})");
  load_pilot_profile(dir.path(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.file("profile.json")));
  EXPECT_EQ(current_pilot_profile().key, kKey);
  EXPECT_EQ(pilot_callsign(), "Vex");
  EXPECT_EQ(file_mode(pilot), 0600u);

  TempDir other;
  const std::string input_profile = R"({"name": "default", "bindings": []})";
  write_file(other.file("profile.json"), input_profile);
  load_pilot_profile(other.path(), std::nullopt);
  EXPECT_EQ(read_file(other.file("profile.json")), input_profile);
  EXPECT_TRUE(is_lower_hex_key(read_pilot_profile_file(other.file("pilot.json"))->key));
}

TEST_F(PilotProfileTest, AnUnreadableProfileIsSetAsideAndReplaced) {
  const std::string short_key = R"({"key": ")" + std::string(63, 'b') + R"("})";
  // Each text must be refused: a 63-digit key, a repeated key member, house 256, a card holding
  // only rating, no key, text after the object, and a byte the reader rejects.
  const std::string cases[] = {
      short_key,
      R"({"key": ")" + kKey + R"(", "key": ")" + kKey + R"("})",
      R"({"key": ")" + kKey + R"(", "house": 256})",
      R"({"key": ")" + kKey + R"(", "card": {"rating": 1000}})",
      R"({"callsign": "no key"})",
      R"({"key": ")" + kKey + R"("} x)",
      "\xff",
  };
  // A stale pilot.json.bad is written first, to show that each set-aside replaces it rather than
  // failing or appending.
  write_file(dir.file("pilot.json.bad"), "an earlier one");
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    write_file(pilot, text);
    load_pilot_profile(dir.path(), std::nullopt);
    EXPECT_EQ(read_file(dir.file("pilot.json.bad")), text);
    EXPECT_EQ(file_mode(dir.file("pilot.json.bad")), 0600u);
    const PilotProfile p = current_pilot_profile();
    EXPECT_TRUE(is_lower_hex_key(p.key));
    // The new profile is saved as well as held in the slot, so the next run reads the same key.
    EXPECT_EQ(read_pilot_profile_file(pilot), p);
  }
}

// The log says why a profile was set aside and where the copy is; a key in the broken file, even
// one written where a number belongs, never reaches the log.
TEST_F(PilotProfileTest, ASetAsideProfileIsLoggedWithItsReasonAndItsCopy) {
  TempDir logs;
  // The log gets its own folder and is reset with nullopt at the end, so later tests do not write
  // into it.
  open_client_log(logs.path());
  const std::string bad = dir.file("pilot.json.bad");
  // The second case puts a full key where house expects a number. The reason shows the string as
  // ..., so the key never appears in the log.
  const struct {
    std::string text, reason;
  } cases[] = {
      {R"({"key": ")" + std::string(63, 'b') + R"("})", "its key is not 64 hexadecimal digits"},
      {R"({"key": ")" + kKey + R"(", "house": ")" + kKey + R"("})", R"(invalid type: string "...", expected)"},
      {"\xff", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(pilot, c.text);
    load_pilot_profile(dir.path(), std::nullopt);
    // Reads up to 65536 bytes from the end of the log, enough to hold the lines written by this
    // load.
    const std::string log = client_log_tail(1 << 16);
    EXPECT_NE(log.find(fmt::format("Cannot read your pilot profile {}: {}", pilot, c.reason)), std::string::npos)
        << log;
    EXPECT_NE(log.find(fmt::format("; it is kept as {} and a new pilot key is made", bad)), std::string::npos) << log;
    EXPECT_EQ(log.find(kKey), std::string::npos) << log;
  }
  open_client_log(std::nullopt);
}

// A broken profile that cannot be moved aside may hold the pilot's only key: the run goes on with a
// key of its own and writes nothing over the file.
TEST_F(PilotProfileTest, AProfileThatCannotBeSetAsideStaysAsItIs) {
  const std::string broken = R"({"key": ")" + kKey + R"(", "house": 9000})";
  write_file(pilot, broken);
  // The set-aside fails because pilot.json.bad is a non-empty folder. The run gets its own key in
  // memory, and later changes such as the callsign are not saved over the broken file.
  std::filesystem::create_directories(dir.file("pilot.json.bad"));
  write_file(dir.file("pilot.json.bad/occupied"), "a folder in the way");
  load_pilot_profile(dir.path(), std::nullopt);
  EXPECT_TRUE(is_lower_hex_key(current_pilot_profile().key));
  set_pilot_callsign("Rook");
  EXPECT_EQ(pilot_callsign(), "Rook");
  EXPECT_EQ(read_file(pilot), broken);
}

TEST_F(PilotProfileTest, AKeyAloneReadsAndUnknownKeysAreDroppedAtTheNextSave) {
  const std::string upper(64, 'F');
  // An upper-case key is read as written, and the unknown theme member is ignored rather than
  // refused.
  write_file(pilot, R"({"key": ")" + upper + R"(", "theme": "dark"})");
  // The second argument supplies the callsign for this run when the profile has none. It is not
  // stored, since the profile still equals one that holds only the key.
  load_pilot_profile(dir.path(), "Deck Hand");
  PilotProfile key_only;
  key_only.key = upper;
  EXPECT_EQ(current_pilot_profile(), key_only);
  EXPECT_EQ(pilot_callsign(), "Deck Hand");
  EXPECT_EQ(session_callsign(), "Deck Hand");
  // The first save rewrites the whole file in the known layout, so theme is gone and every known
  // key, down to house_deferred_at, appears.
  set_pilot_callsign("Rook");
  const std::string saved = read_file(pilot);
  EXPECT_EQ(saved.find("theme"), std::string::npos);
  EXPECT_NE(saved.find("\"house_deferred_at\": null"), std::string::npos);
  EXPECT_EQ(session_callsign(), "Rook");
}

TEST_F(PilotProfileTest, WithoutAConfigFolderEveryRunHasItsOwnKeyAndNothingIsWritten) {
  // With no folder, nothing is read or saved and each load makes a new key. The fixture's folder,
  // never passed in, stays empty.
  load_pilot_profile(std::nullopt, std::nullopt);
  const std::string first = current_pilot_profile().key;
  set_pilot_callsign("Ghost");
  EXPECT_EQ(pilot_callsign(), "Ghost");
  load_pilot_profile(std::nullopt, std::nullopt);
  EXPECT_NE(current_pilot_profile().key, first);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(PilotProfileTest, CallsignsAreCleanedAndClearingOneEmptiesTheSessionsCallsign) {
  load_pilot_profile(dir.path(), std::nullopt);
  // Typed callsigns are trimmed and cut to 20 characters. The second case's bytes are stored as
  // Pilot 1. A blank result clears both the stored callsign and the session callsign.
  const std::pair<std::string, std::string> cases[] = {
      {"  Vex  ", "Vex"},
      {"\xE2\x80\x8B\xE2\x80\x8B", "Pilot 1"},
      {std::string(30, 'w'), std::string(20, 'w')},
      {"   ", ""},
  };
  for (const auto& [typed, kept] : cases) {
    set_pilot_callsign(typed);
    EXPECT_EQ(current_pilot_profile().callsign, kept) << typed;
    EXPECT_EQ(session_callsign(), kept) << typed;
  }
  // After the blank case the stored callsign is empty, so pilot_callsign falls back to pilot.
  EXPECT_EQ(pilot_callsign(), "pilot");
}

TEST_F(PilotProfileTest, HouseChoiceLocksAfterARatedMatchInTheTerm) {
  EXPECT_TRUE(choose_pilot_house(2));  // an empty slot accepts and changes nothing
  EXPECT_EQ(pilot_house(), std::nullopt);

  load_pilot_profile(dir.path(), std::nullopt);
  // Twelve rated matches before any choice do not lock the house. House 5 is refused, while house
  // 2 is accepted below.
  RatingCard card{};
  card.matches = 12;
  apply_rating_card(card);
  EXPECT_FALSE(choose_pilot_house(5));
  EXPECT_EQ(pilot_house(), std::nullopt);

  // The choice records the current match count and term. Later cards are compared against that
  // baseline.
  ASSERT_TRUE(choose_pilot_house(2));
  PilotProfile p = current_pilot_profile();
  EXPECT_EQ(p.house, 2);
  EXPECT_EQ(p.house_matches, 12u);
  EXPECT_EQ(p.house_term, current_house_term());

  // Choosing the same house again changes nothing, so nothing is written.
  std::filesystem::remove(pilot);
  EXPECT_TRUE(choose_pilot_house(2));
  EXPECT_FALSE(std::filesystem::exists(pilot));

  apply_rating_card(card);  // the same count: not a new rated match
  EXPECT_FALSE(house_locked_this_term());
  // A count above the one saved at the choice is a rated match in this term, which locks the
  // house. The new card and count are also saved, as the file read back shows.
  card.matches = 13;
  apply_rating_card(card);
  EXPECT_TRUE(house_locked_this_term());
  p = current_pilot_profile();
  EXPECT_EQ(p.house_matches, 13u);
  EXPECT_EQ(p.card, card);
  EXPECT_FALSE(choose_pilot_house(3));
  EXPECT_EQ(read_pilot_profile_file(pilot), p);

  // Deferring stores the match count at that moment, here 13.
  defer_house_choice();
  EXPECT_EQ(current_pilot_profile().house_deferred_at, 13u);
}

TEST(PilotHouseTerm, TermsAreTwentyEightDaysFromTheEpochOfTermZero) {
  // Times before term zero, negatives included, give term 0. The largest time saturates at
  // UINT32_MAX rather than wrapping.
  EXPECT_EQ(house_term_at(-1), 0u);
  EXPECT_EQ(house_term_at(0), 0u);
  EXPECT_EQ(house_term_at(kHouseTermZeroS + kHouseTermS - 1), 0u);
  EXPECT_EQ(house_term_at(1'792'368'000 + 2'419'200), 1u);
  EXPECT_EQ(house_term_at(kHouseTermZeroS + 10 * kHouseTermS + 5), 10u);
  EXPECT_EQ(house_term_at(INT64_MAX), UINT32_MAX);
}

TEST(PilotStatLines, RowsShowRankProgressAndRecord) {
  struct Case {
    RatingCard card;
    std::vector<std::pair<std::string, std::string>> rows;
  };
  // Cards are built positionally. A card marked settling in gets (settling in) after its rating. A
  // last change of 0 prints -, and other changes print with a sign. The kd row divides the two
  // values before last: 3 and 2 give 1.50, 1 and 3 give 0.33, 3 and 0 give 3, and 0 and 0 give 0.
  // A rank of 200 shows the same name as 15, with no progress.
  const Case cases[] = {
      {{1000, 0, 40, 0, 0, 3, 0, 0, true},
       {{"profile.rank", ""},
        {"profile.progress", "40% to Cadet 2"},
        {"profile.rating", "1000 (settling in)"},
        {"profile.matches", "0"},
        {"profile.wins", "0"},
        {"profile.kd", "3"},
        {"profile.last", "-"}}},
      {{2150, 15, 0, 90, 50, 3, 2, 12, false},
       {{"profile.rank", "Wing Cdr 1"},
        {"profile.progress", "-"},
        {"profile.rating", "2150"},
        {"profile.matches", "90"},
        {"profile.wins", "50"},
        {"profile.kd", "1.50"},
        {"profile.last", "+12"}}},
      {{2100, 14, 75, 1, 0, 1, 3, -7, false},
       {{"profile.rank", "Wing Cdr 2"},
        {"profile.progress", "75% to Wing Cdr 1"},
        {"profile.rating", "2100"},
        {"profile.matches", "1"},
        {"profile.wins", "0"},
        {"profile.kd", "0.33"},
        {"profile.last", "-7"}}},
      {{900, 200, 0, 0, 0, 0, 0, 0, false},
       {{"profile.rank", "Wing Cdr 1"},
        {"profile.progress", "-"},
        {"profile.rating", "900"},
        {"profile.matches", "0"},
        {"profile.wins", "0"},
        {"profile.kd", "0"},
        {"profile.last", "-"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pilot_profile_stat_lines(c.card), c.rows) << c.card.rank;
}

}  // namespace
}  // namespace profile_pilot_test
}  // namespace hv::client

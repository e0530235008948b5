// The ratings file: its exact text, loading and refusing, durable saving, and the lock that keeps
// two servers off one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_rating/ratings.hpp"
#include "temp_dir.hpp"

namespace hv::rating {
namespace ratings_file_test {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kA(64, 'a');
const std::string kB(64, 'b');

// A complete record in object form under the id "p", with all seven fields.
constexpr const char* kOneRecord =
    R"({"p":{"rating":1000.0,"matches":0,"wins":0,"kills":0,"deaths":0,"last_delta":0.0,"seen":0}})";

TEST(RatingsFile, FirstMatchIsSavedAsExactCompactText) {
  TempDir dir;
  const std::string path = dir.file("ratings.json");
  // Loading a path with no file gives an empty table rather than an error.
  auto ratings = load_ratings(path);
  ASSERT_TRUE(ratings.has_value()) << ratings.error();
  EXPECT_TRUE(ratings->records.empty());

  const std::vector<RatedPilot> pilots = {{kA, 3, 1, 0}, {kB, 1, 3, 0}};
  // apply_rating_updates stores each update and saves. Change numbers 1 and 2 are handed out in id
  // order, so kA gets 1.
  const auto saved = apply_rating_updates(*ratings, update_ratings(pilots, MatchOutcome::SoloWin, 0, ratings->records));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_FALSE(ratings->dirty);
  // The file is compact JSON with ids in order and fields in a fixed order. Floating fields always
  // show a fractional part, as in 1006.0.
  EXPECT_EQ(read_file(path),
            "{\"" + kA +
                R"(":{"rating":1006.0,"matches":1,"wins":1,"kills":3,"deaths":1,"last_delta":6.0,"seen":1},")" + kB +
                R"(":{"rating":994.0,"matches":1,"wins":0,"kills":1,"deaths":3,"last_delta":-6.0,"seen":2}})");

  // Nothing pending: the second save writes nothing, not even a file that went missing.
  std::filesystem::remove(path);
  // The table is not dirty, so the save returns success without touching the disk.
  ASSERT_TRUE(save_ratings(*ratings).has_value());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(ratings_temp_path(path)));
}

TEST(RatingsFile, LoadsWhatItSavedAndContinuesTheChangeNumbers) {
  TempDir dir;
  const std::string path = dir.file("ratings.json");
  {
    auto ratings = load_ratings(path);
    ASSERT_TRUE(ratings.has_value());
    Record r;
    // A value with many digits checks that the file keeps enough precision for the double to come
    // back exactly.
    r.rating = 1234.5678901234567;
    r.last_delta = -0.1;
    upsert_rating_record(*ratings, kB, r);
    upsert_rating_record(*ratings, kA, r);
    ASSERT_TRUE(save_ratings(*ratings).has_value());
  }
  auto again = load_ratings(path);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->records.size(), 2u);
  EXPECT_EQ(again->records.at(kB).rating, 1234.5678901234567);
  EXPECT_EQ(again->records.at(kB).last_delta, -0.1);
  // On load the change counter becomes the largest seen in the file. kB got 1 and kA got 2, so the
  // next upsert hands out 3.
  EXPECT_EQ(again->change_counter, 2u);
  EXPECT_FALSE(again->dirty);
  upsert_rating_record(*again, kA, Record{});
  EXPECT_EQ(again->records.at(kA).seen, 3u);
}

TEST(RatingsFile, AcceptsObjectAndArrayRecordsAndIgnoresUnknownKeys) {
  struct Case {
    std::string text;
    size_t records;
  };
  // A record may be an object with its fields in any order, with unknown keys of any shape
  // ignored. It may also be an array of seven values in the order rating, matches, wins, kills,
  // deaths, last_delta, seen. An integer such as 900 is accepted for a floating field.
  const std::vector<Case> cases = {
      {"{}", 0},
      {" \t\r\n{ } \n", 0},
      {kOneRecord, 1},
      {R"({"p":[1100.5,3,1,9,4,-2.5,17]})", 1},
      {R"({"p":{"seen":1,"deaths":0,"kills":0,"wins":0,"matches":0,"last_delta":0,"rating":900,"note":[1,{}]}})", 1},
  };
  for (const Case& c : cases) {
    const auto records = parse_ratings(c.text);
    ASSERT_TRUE(records.has_value()) << c.text << ": " << records.error();
    EXPECT_EQ(records->size(), c.records) << c.text;
  }
  EXPECT_EQ(parse_ratings(R"({"p":[1100.5,3,1,9,4,-2.5,17]})")->at("p"), (Record{1100.5, 3, 1, 9, 4, -2.5, 17}));
}

TEST(RatingsFile, RefusesAnythingElseAsNotARatingsFile) {
  TempDir dir;
  const std::string path = dir.file("ratings.json");
  struct Case {
    std::string text;
    std::string error;  // after "{path}: not a ratings file: "
  };
  // Each refusal carries the parser's reason with line and column. The reasons cover: empty text,
  // a top level that is not an object, a missing or repeated field, a number beyond double range,
  // null, a counter that is fractional, negative or above the 32-bit maximum, a short array, and
  // trailing text.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"p":{"rating":1000.0,"matches":0,"wins":0,"kills":0,"deaths":0,"last_delta":0.0}})",
       "missing field `seen` at line 1 column 81"},
      {R"({"p":{"rating":1.0,"rating":2.0}})", "duplicate field `rating` at line 1 column 27"},
      {R"({"p":{"rating":1e400}})", "number out of range at line 1 column 20"},
      {R"({"p":{"rating":null}})", "invalid type: null, expected f64 at line 1 column 19"},
      {R"({"p":{"rating":1.0,"matches":1.5}})", "invalid type: floating point `1.5`, expected u32 at line 1 column 32"},
      {R"({"p":{"rating":1.0,"matches":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 31"},
      {R"({"p":{"rating":1.0,"matches":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 39"},
      {R"({"p":[1.0,0,0,0,0,0.0]})", "invalid length 6, expected struct Record with 7 elements at line 1 column 22"},
      {std::string(kOneRecord) + " x", "trailing characters at line 1 column 93"},
      // A pilot id given twice would otherwise keep one record and silently drop the other.
      {R"({"p":[1.0,0,0,0,0,0.0,0],"p":[2.0,0,0,0,0,0.0,0]})", "duplicate pilot id `p` at line 1 column 28"},
      {"{\"q\":[1.0,0,0,0,0,0.0,0],\n \"a\\nb\":[1.0,0,0,0,0,0.0,0],\n \"a\\u000ab\":[1.0,0,0,0,0,0.0,0]}",
       "duplicate pilot id `a\\u000Ab` at line 3 column 11"},
  };
  for (const Case& c : cases) {
    // Each round overwrites the same file, so a case sees only its own text.
    write_file(path, c.text);
    const auto ratings = load_ratings(path);
    ASSERT_FALSE(ratings.has_value()) << c.text;
    EXPECT_EQ(ratings.error(), path + ": not a ratings file: " + c.error) << c.text;
  }
}

// The file writes a number that is not finite as null, which it cannot read back: such a record
// never gets into the table, and never into the file, so the server always starts again.
TEST(RatingsFile, ARecordThatIsNotFiniteIsRefusedAndTheFileAlwaysLoads) {
  TempDir dir;
  const std::string path = dir.file("ratings.json");
  {
    auto ratings = load_ratings(path);
    ASSERT_TRUE(ratings.has_value());
    // Storing kA uses change number 1, which the refused records below must not advance.
    ASSERT_TRUE(upsert_rating_record(*ratings, kA, Record{}).has_value());

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::pair<Record, std::string> refused[] = {
        {Record{kNaN, 1, 0, 0, 0, 0.0, 0}, "rating nan, last_delta 0"},
        {Record{kInf, 1, 0, 0, 0, 0.0, 0}, "rating inf, last_delta 0"},
        {Record{1000.0, 1, 0, 0, 0, -kInf, 0}, "rating 1000, last_delta -inf"},
    };
    for (const auto& [record, numbers] : refused) {
      const auto stored = upsert_rating_record(*ratings, kB, record);
      ASSERT_FALSE(stored.has_value()) << numbers;
      EXPECT_EQ(stored.error(), "pilot " + kB + ": refusing a rating record that is not finite (" + numbers + ")");
      EXPECT_FALSE(has_rating_record(*ratings, kB));
      // A refused upsert leaves the table and the counter as they were.
      EXPECT_EQ(ratings->change_counter, 1u);
    }

    // Among the results of a match, the refused one is reported and the others are stored and saved.
    RecordMap updates;
    updates[kA] = Record{kNaN, 1, 0, 0, 0, 0.0, 0};
    updates[kB] = Record{1010.0, 1, 1, 0, 0, 10.0, 0};
    // The batch does not stop at the refused record: kB is stored and the table saved, which
    // clears dirty, and the error reports kA.
    const auto applied = apply_rating_updates(*ratings, updates);
    ASSERT_FALSE(applied.has_value());
    EXPECT_TRUE(applied.error().starts_with("pilot " + kA + ": refusing")) << applied.error();
    EXPECT_EQ(find_rating_record(*ratings, kA).rating, 1000.0);
    EXPECT_EQ(find_rating_record(*ratings, kB).rating, 1010.0);
    EXPECT_FALSE(ratings->dirty);

    // A record put into the table by hand is caught by the save, which leaves the file as it was.
    ratings->records[kA].last_delta = kNaN;
    ratings->dirty = true;
    const auto saved = save_ratings(*ratings);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), path + ": not saved: pilot " + kA + ": a record holds a number that is not finite");
    EXPECT_TRUE(ratings->dirty);
  }
  // The file still holds the earlier successful save, with kB at 1010.
  const auto again = load_ratings(path);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->records.at(kB).rating, 1010.0);
}

TEST(RatingsFile, ReadFailuresNameTheFile) {
  TempDir dir;
  const std::string folder = dir.file("ratings.json");
  std::filesystem::create_directory(folder);
  const auto ratings = load_ratings(folder);
  ASSERT_FALSE(ratings.has_value());
  // The error is the path followed by the system's message for the failed read.
  EXPECT_EQ(ratings.error(), folder + ": Is a directory");
}

TEST(RatingsFile, MissingFolderLoadsEmptyAndTheSaveReportsIt) {
  TempDir dir;
  const std::string path = dir.file("gone/ratings.json");
  // Loading from a missing folder succeeds with an empty table. The save then fails when it tries
  // to create the lock file beside the ratings file.
  auto ratings = load_ratings(path);
  ASSERT_TRUE(ratings.has_value()) << ratings.error();
  upsert_rating_record(*ratings, kA, Record{});
  const auto saved = save_ratings(*ratings);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), dir.file("gone/ratings.json.lock") + ": No such file or directory");
  EXPECT_TRUE(ratings->dirty);

  std::filesystem::create_directory(dir.file("gone"));
  // Once the folder exists the pending update is written on the next save.
  ASSERT_TRUE(save_ratings(*ratings).has_value());
  EXPECT_EQ(parse_ratings(read_file(path))->size(), 1u);
}

TEST(RatingsFile, FailedSaveKeepsTheUpdatePending) {
  TempDir dir;
  const std::string path = dir.file("ratings.json");
  auto ratings = load_ratings(path);
  ASSERT_TRUE(ratings.has_value());
  upsert_rating_record(*ratings, kA, Record{});

  // The temporary file cannot be written.
  std::filesystem::create_directory(ratings_temp_path(path));
  auto saved = save_ratings(*ratings);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), path + ".tmp: Is a directory");
  EXPECT_TRUE(ratings->dirty);
  std::filesystem::remove(ratings_temp_path(path));

  // The rename cannot replace the target.
  std::filesystem::create_directories(path + "/in-the-way");
  saved = save_ratings(*ratings);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().substr(0, path.size() + 2), path + ": ");
  EXPECT_TRUE(ratings->dirty);
  std::filesystem::remove_all(path);

  // With the obstacles gone the same pending table saves and clears dirty.
  ASSERT_TRUE(save_ratings(*ratings).has_value());
  EXPECT_FALSE(ratings->dirty);
  EXPECT_TRUE(parse_ratings(read_file(path))->contains(kA));
}

TEST(RatingsFile, TemporaryAndLockFilesSitBesideTheFile) {
  // The temporary and lock names come from the path with its extension replaced by .json, then
  // .tmp or .lock appended. So "/srv/ratings" and "elo.dat" both gain .json.
  EXPECT_EQ(ratings_temp_path("/srv/ratings.json"), "/srv/ratings.json.tmp");
  EXPECT_EQ(ratings_temp_path("/srv/ratings"), "/srv/ratings.json.tmp");
  EXPECT_EQ(ratings_temp_path("elo.dat"), "elo.json.tmp");
  EXPECT_EQ(ratings_lock_path("/srv/ratings.json"), "/srv/ratings.json.lock");
  EXPECT_EQ(ratings_lock_path("ratings"), "ratings.json.lock");
}

TEST(RatingsFile, SecondOwnerIsRefusedWhileTheFirstHoldsTheFile) {
  TempDir dir;
  const std::string path = dir.file("ratings.json");
  {
    // Loading takes the lock on the file and keeps it for as long as the table lives.
    auto first = load_ratings(path);
    ASSERT_TRUE(first.has_value()) << first.error();
    Ratings moved = std::move(*first);  // the lock moves with the table

    // A second load of the same path in this process is refused while the first table holds the
    // lock.
    const auto second = load_ratings(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(),
              path + ": in use by another server process (lock file " + path + ".lock is held)");

    // A table built by hand with the same path takes the lock at its first save, and is refused.
    Ratings by_hand;
    by_hand.path = path;
    upsert_rating_record(by_hand, kA, Record{});
    const auto saved = save_ratings(by_hand);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), second.error());
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // Leaving the scope destroys the table holding the lock, which frees the file for a new load.
  EXPECT_TRUE(load_ratings(path).has_value());
}

TEST(RatingsFile, LockIsHeldAgainstOtherProcesses) {
  TempDir dir;
  const std::string path = dir.file("ratings.json");
  auto ratings = load_ratings(path);
  ASSERT_TRUE(ratings.has_value());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A fresh open in another process must not get the lock either.
    const int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    const bool refused = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // _exit skips the test framework's teardown in the child. Exit code 0 means the lock was
    // refused with EWOULDBLOCK.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A child saves in a loop and reports every finished save through a pipe; the parent kills it
// after a few saves, at a different point each round, and the file must always load with every
// reported save in it.
TEST(RatingsFile, KillingASavingProcessNeverLeavesAnUnreadableFile) {
  TempDir dir;
  const std::string path = dir.file("ratings.json");
  size_t known = 0;
  {
    // Enough records that one save takes a while, so kills land inside writes too.
    auto ratings = load_ratings(path);
    ASSERT_TRUE(ratings.has_value());
    // Seeds 3000 records and saves them. The table is destroyed at the end of the scope, releasing
    // the lock so each child can load the file.
    for (size_t i = 0; i < 3000; ++i) upsert_rating_record(*ratings, fmt::format("{:064x}", i), Record{});
    ASSERT_TRUE(save_ratings(*ratings).has_value());
    known = ratings->records.size();
  }

  for (int round = 0; round < 30; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      auto ratings = load_ratings(path);
      if (!ratings) _exit(3);
      // Every save adds exactly one new record, so the record count in the file tells how many
      // saves landed.
      for (size_t next = ratings->records.size();; ++next) {
        Record r;
        r.rating = 1000.0 + static_cast<double>(next) / 7.0;
        upsert_rating_record(*ratings, fmt::format("{:064x}", next), r);
        if (!save_ratings(*ratings)) _exit(4);
        const char done = 1;
        // The byte is written only after save_ratings has returned success.
        if (::write(fds[1], &done, 1) != 1) _exit(5);
      }
    }
    ::close(fds[1]);
    // The kill comes after 1 to 4 acknowledged saves, varying with the round.
    const int wanted = 1 + round % 4;
    int acknowledged = 0;
    char byte = 0;
    while (acknowledged < wanted && ::read(fds[0], &byte, 1) == 1) ++acknowledged;
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    while (::read(fds[0], &byte, 1) == 1) ++acknowledged;  // saves finished before the kill landed
    ::close(fds[0]);
    // Exit codes 3, 4 and 5 in the child mean a failed load, save or pipe write instead of the
    // expected kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended early, status " << status;

    auto loaded = load_ratings(path);
    ASSERT_TRUE(loaded.has_value()) << "round " << round << ": " << loaded.error();
    const size_t count = loaded->records.size();
    // The count must include every acknowledged save. It may hold at most one more, from a save
    // that finished but whose byte was never sent.
    EXPECT_GE(count, known + static_cast<size_t>(acknowledged)) << "round " << round;
    EXPECT_LE(count, known + static_cast<size_t>(acknowledged) + 1) << "round " << round;
    // The loaded count becomes the baseline for the next round.
    known = count;
  }
}

}  // namespace
}  // namespace ratings_file_test
}  // namespace hv::rating

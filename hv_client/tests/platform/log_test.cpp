/*
 * Tests the client log: three rotated files, time stamps from a replaceable clock, a size cap,
 * reading the tail with UTF-8 repair, cutting over-long lines, keeping the old file when a new
 * folder fails, whole lines under four writers, and panic reports. The log is process-wide state:
 * each test reopens it in its own temporary folder, and clock changes are undone before the test
 * ends. QuietStderr hides the copy of each line sent to standard error while a test writes large
 * amounts.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <thread>

#include "hv_client/platform/log.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/utf8.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace platform_log_test {
namespace {

using rating::testing::read_file;
using rating::testing::TempDir;

// Keeps the test run's own output readable while a test logs megabytes.
class QuietStderr {
 public:
  // Keeps a duplicate of standard error, then points descriptor 2 at /dev/null; the destructor
  // copies the duplicate back and closes it.
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// A whole number of days plus 86,399 seconds, so the stamp must read 23:59:59 in UTC.
std::int64_t last_second_of_a_day() { return 1'792'368'000 + 86'399; }
// A moment before the epoch, which the log stamps as 00:00:00 rather than as a time on the day
// before.
std::int64_t before_1970() { return -5; }

std::string log_path(const TempDir& dir, const char* name) { return (dir.path() / "logs" / name).string(); }

// Each open shifts client.log to client.1.log and client.1.log to client.2.log. After the fourth
// run, run 1 is dropped, client.2.log holds run 2, and the folder has exactly three files.
TEST(ClientLog, ThreeRunsAreKeptNewestFirstAndAFourthDropsTheOldest) {
  TempDir dir;
  for (int run = 1; run <= 4; ++run) {
    open_client_log(dir.path());
    log_line("run " + std::to_string(run));
    if (run == 3) {
      EXPECT_NE(read_file(log_path(dir, "client.log")).find("run 3\n"), std::string::npos);
      EXPECT_NE(read_file(log_path(dir, "client.1.log")).find("run 2\n"), std::string::npos);
      EXPECT_NE(read_file(log_path(dir, "client.2.log")).find("run 1\n"), std::string::npos);
    }
  }
  EXPECT_NE(read_file(log_path(dir, "client.2.log")).find("run 2\n"), std::string::npos);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path() / "logs")) ++files;
  EXPECT_EQ(files, 3u);
}

TEST(ClientLog, LinesCarryTheUtcTimeOfDayOfTheClock) {
  TempDir dir;
  // The first clock stamps the starting line that open writes as well as the first message.
  set_client_log_clock(&last_second_of_a_day);
  open_client_log(dir.path());
  log_line("join: two\nlines");
  set_client_log_clock(&before_1970);
  log_line("settings: early");
  // Passing nullptr puts the real clock back, so later tests are not affected.
  set_client_log_clock(nullptr);
  // A message with a newline gets one stamp, on its first line only.
  EXPECT_EQ(read_file(log_path(dir, "client.log")),
            "23:59:59 hv client 0.1.0-alpha.12 protocol 42 starting\n"
            "23:59:59 join: two\nlines\n"
            "00:00:00 settings: early\n");
  // 25 hours and 61 seconds wrap to 01:01:01 within the day.
  EXPECT_EQ(log_time_of_day(3600 * 25 + 61), "01:01:01");
}

TEST(ClientLog, TheLineThatCrossesTheCapIsWholeAndNoneFollows) {
  TempDir dir;
  open_client_log(dir.path());
  const std::string start = read_file(log_path(dir, "client.log"));
  const std::string chunk(kLogLineMaxBytes, 'x');
  {
    QuietStderr quiet;
    std::uint64_t size = start.size();
    while (size < kClientLogCap) {
      log_line(chunk);
      // Each line costs 9 bytes of "HH:MM:SS " plus the text plus a newline, so the loop stops
      // once the estimate reaches the cap.
      size += 9 + chunk.size() + 1;
    }
    log_line("after the cap");
  }
  // Only the end is read back: the file is 8 MiB.
  const std::uint64_t size = std::filesystem::file_size(log_path(dir, "client.log"));
  EXPECT_GE(size, kClientLogCap);
  // The file minus its last line, chunk plus 10 bytes, is under the cap, so the line that crossed
  // it was written whole and "after the cap" was not.
  EXPECT_LT(size - chunk.size() - 10, kClientLogCap);
  std::ifstream in(log_path(dir, "client.log"), std::ios::binary);
  // Reads the last chunk + 2 bytes, which are the space after the stamp, the chunk and its
  // newline.
  in.seekg(static_cast<std::streamoff>(size - chunk.size() - 2));
  std::string end(chunk.size() + 2, '\0');
  in.read(end.data(), static_cast<std::streamsize>(end.size()));
  EXPECT_EQ(end, " " + chunk + "\n");  // the last line, whole, and nothing after it
}

TEST(ClientLog, TailReturnsTheLastBytesWithABrokenFirstCharacterReplaced) {
  TempDir dir;
  open_client_log(dir.path());
  const std::string whole = read_file(log_path(dir, "client.log"));
  // Asking for more bytes than the file holds returns the whole file.
  EXPECT_EQ(client_log_tail(49'152), whole);

  log_line("audio: \xC3\xA9t\xC3\xA9");  // "été"
  // The last 5 bytes begin inside the first "é": its second byte stands alone.
  EXPECT_EQ(client_log_tail(5), "\xEF\xBF\xBDt\xC3\xA9\n");
  EXPECT_EQ(client_log_tail(0), "");
}

// The count a cut line ends with, and what came before the note.
struct CutLine {
  std::string kept;
  std::size_t left_out = 0;
};
// Splits a cut line of the form "<kept> ... [N bytes left out]"; the 6 skips " ... [" and stoul
// stops at the space before "bytes". Any other shape yields nullopt.
std::optional<CutLine> split_cut(const std::string& line) {
  const std::size_t at = line.rfind(" ... [");
  if (at == std::string::npos || !line.ends_with(" bytes left out]")) return std::nullopt;
  return CutLine{line.substr(0, at), std::stoul(line.substr(at + 6))};
}

TEST(ClientLog, ALineLongerThanFourKibIsCutSayingHowMuchWasLeftOut) {
  // 4,501 copies of é make 9,002 bytes, and the leading "x" makes 9,003.
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  while (accents.size() < 9001) accents += e_acute;
  accents = "x" + accents;  // odd: the plain cut falls inside a character
  std::string escapes;  // a refusal's invisible characters as the log shows them
  while (escapes.size() < 65'536) escapes += "ab\\u200Bc\\U0001F600";
  struct Case {
    const char* what;
    std::string line;
    std::string_view kept_ends_with;  // empty: not checked
  };
  const Case cases[] = {
      {"64 KB of plain text", std::string(65'536, 'r'), ""},
      {"one byte over", std::string(4097, 'q'), ""},
      {"two-byte characters", accents, e_acute},
      {"escapes", escapes, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = cut_long_log_lines(c.line);
    // The cut line stays within 12 bytes under the limit, so the note and the count always fit.
    EXPECT_LE(out.size(), kLogLineMaxBytes);
    EXPECT_GE(out.size(), kLogLineMaxBytes - 12);
    const auto cut = split_cut(out);
    ASSERT_TRUE(cut) << out.substr(out.size() - 40);
    // The count is exact: the kept bytes and the bytes left out add up to the original length.
    EXPECT_EQ(cut->kept.size() + cut->left_out, c.line.size());
    EXPECT_EQ(cut->kept, c.line.substr(0, cut->kept.size()));
    // utf8_lossy changes nothing only if the kept part ends on a character boundary.
    EXPECT_EQ(utf8_lossy(cut->kept), cut->kept) << "cut inside a character";
    if (!c.kept_ends_with.empty()) {
      EXPECT_TRUE(cut->kept.ends_with(c.kept_ends_with));
    }
    // The text after the kept part starts with a whole escape or plain text, never mid-escape.
    if (c.line == escapes) {
      const std::string rest = c.line.substr(cut->kept.size());
      // These four starts are the only whole-element boundaries of the pattern: before "a", before
      // "b", before either backslash, and before "c".
      EXPECT_TRUE(rest.starts_with("ab") || rest.starts_with("b\\") || rest.starts_with("\\") ||
                  rest.starts_with("c\\"))
          << rest.substr(0, 12);
    }
  }
  // Lines up to the limit, and the short lines of a message with a long one, stay as they are.
  const std::string limit(kLogLineMaxBytes, 'k');
  // A line of exactly the limit is not cut.
  EXPECT_EQ(cut_long_log_lines(limit), limit);
  EXPECT_EQ(cut_long_log_lines("join: a\\u200B\nb"), "join: a\\u200B\nb");
  // Each line of a message is cut separately: the short first and last lines survive, and only the
  // 5,000-byte middle line gets the note.
  const std::string mixed = cut_long_log_lines("first\n" + std::string(5000, 'm') + "\nlast\n");
  EXPECT_TRUE(mixed.starts_with("first\n" + std::string(4000, 'm')));
  EXPECT_TRUE(mixed.ends_with(" bytes left out]\nlast\n")) << mixed.substr(mixed.size() - 40);
}

TEST(ClientLog, ARefusalOf64KbReachesTheFileAndStandardErrorCut) {
  TempDir dir;
  open_client_log(dir.path());
  // 15 bytes of prefix plus 65,536 bytes of text, far beyond the per-line limit.
  const std::string refusal = "join: refused: " + std::string(65'536, 'z');
  {
    QuietStderr quiet;
    log_line(refusal);
  }
  log_line("next");
  const std::string log = read_file(log_path(dir, "client.log"));
  const std::size_t start = log.find("join: refused: ");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = log.find('\n', start);
  const auto cut = split_cut(log.substr(start, end - start));
  ASSERT_TRUE(cut);
  // The line in the file is cut to the limit, and the count still accounts for every byte of the
  // refusal.
  EXPECT_LE(end - start, kLogLineMaxBytes);
  EXPECT_EQ(cut->kept.size() + cut->left_out, refusal.size());
  // A later line is still written after the cut one.
  EXPECT_NE(log.find(" next\n", end), std::string::npos);
}

TEST(ClientLog, AFolderThatCannotHoldLogsLeavesTheOpenLogAsItWas) {
  TempDir dir;
  open_client_log(dir.path());
  // A folder where `logs` cannot be made leaves the run without a file; the previous one stays.
  TempDir blocked;
  // A file named "logs" stops the folder from being made, so the second open cannot switch files.
  rating::testing::write_file(blocked.file("logs"), "not a folder");
  open_client_log(blocked.path());
  log_line("still in the first file");
  EXPECT_NE(read_file(log_path(dir, "client.log")).find("still in the first file"), std::string::npos);
}

TEST(ClientLog, FourThreadsWriteWholeLines) {
  TempDir dir;
  open_client_log(dir.path());
  {
    QuietStderr quiet;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        // Each thread ends its lines with 200 copies of its own letter, so a mixed line would end
        // in the wrong letter.
        for (int k = 0; k < 500; ++k) log_line(fmt::format("thread {} line {} {}", t, k, std::string(200, 'a' + t)));
      });
    }
    for (auto& th : threads) th.join();
  }
  const std::string log = read_file(log_path(dir, "client.log"));
  size_t lines = 0;
  for (size_t pos = log.find('\n'), from = 0; pos != std::string::npos; from = pos + 1, pos = log.find('\n', from)) {
    const std::string line = log.substr(from, pos - from);
    // The first line is the starting line written by open, which has no thread suffix.
    if (lines++ == 0) continue;
    const char c = line[line.size() - 1];
    EXPECT_EQ(line.substr(line.size() - 200), std::string(200, c)) << line;
  }
  // 4 threads × 500 lines plus the starting line.
  EXPECT_EQ(lines, 2001u);
}

void panic_in_worker_thread() {
  // std::terminate runs on a thread other than the main one, so the report must come from the
  // terminate handler, whichever thread calls it.
  std::thread([] { std::terminate(); }).join();
}

TEST(ClientLogDeathTest, APanicWritesItsReportAndABacktraceToTheLog) {
  struct Case {
    const char* name;
    void (*panic)();
    const char* report;
  };
  const Case cases[] = {
      {"terminate in a worker thread", &panic_in_worker_thread, "PANIC: terminate called"},
      {"invalid memory access", [] { ::raise(SIGSEGV); }, "PANIC: fatal signal SIGSEGV"},
      // The reason of a fatal stop reaches the log, not only standard error.
      {"a fatal stop", [] { hv::fatal("graphics device lost: 7"); },
       "PANIC: fatal: graphics device lost: 7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The statement runs in a child process that must die with "PANIC: " on standard error; the
    // parent then reads the log file the child wrote.
    EXPECT_DEATH(
        {
          open_client_log(dir.path());
          c.panic();
        },
        "PANIC: ");
    const std::string log = read_file(log_path(dir, "client.log"));
    // The fatal case's report ends with a newline, so the whole reason must be in the log.
    const size_t at = log.find(c.report);
    ASSERT_NE(at, std::string::npos) << log;
    // The backtrace follows the report: one frame per line, each with its address.
    EXPECT_NE(log.find("[0x", at), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace platform_log_test
}  // namespace hv::client

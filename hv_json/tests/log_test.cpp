// The log under a failing writer: lines that cannot be written are dropped and counted, never
// thrown, and the count goes out ahead of the first line that is written again.
#include "hv_json/log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hv {
namespace log_test {
namespace {

// The writer of the test: takes everything, nothing, or at most `g_take` bytes a call.
std::string g_out;
int g_take = -1;  // -1: all; 0: fails

ssize_t test_writer(const char* bytes, std::size_t size) {
  if (g_take == 0) return -1;
  const std::size_t n = g_take < 0 ? size : std::min(size, static_cast<std::size_t>(g_take));
  g_out.append(bytes, n);
  if (g_take > 0) g_take = 0;  // one partial write, then the writer fails
  return static_cast<ssize_t>(n);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_log_writer(test_writer);
    g_out.clear();
    g_take = -1;
  }
  void TearDown() override { set_log_writer(previous_); }

 private:
  LogWriter previous_ = nullptr;
};

TEST_F(LogTest, DroppedLinesAreCountedAndReportedOnceTheLogWorksAgain) {
  log_line("first");
  g_take = 0;
  log_line("lost one");
  log_line("lost two");
  log_line("lost three");
  EXPECT_EQ(log_lines_dropped(), 3u);
  g_take = -1;
  log_line("back");
  log_line("after");
  EXPECT_EQ(g_out, "first\nlog: 3 lines could not be written and were dropped\nback\nafter\n");
  EXPECT_EQ(log_lines_dropped(), 0u);

  g_out.clear();
  g_take = 0;
  log_line("lost");
  g_take = -1;
  log_line("back");
  EXPECT_EQ(g_out, "log: 1 line could not be written and was dropped\nback\n");
}

TEST_F(LogTest, ALineCutOffByAFailedWriteLeavesTheNextOnALineOfItsOwn) {
  g_take = 3;
  log_line("cut short");
  EXPECT_EQ(log_lines_dropped(), 1u);
  g_take = -1;
  log_line("next");
  EXPECT_EQ(g_out, "cut\nlog: 1 line could not be written and was dropped\nnext\n");

  // The count went out whole but its line did not: only that line is still to be reported.
  g_out.clear();
  g_take = 0;
  log_line("a");
  log_line("b");
  g_take = static_cast<int>(std::string("log: 2 lines could not be written and were dropped\n").size()) + 2;
  log_line("cdef");
  g_take = -1;
  log_line("g");
  EXPECT_EQ(g_out,
            "log: 2 lines could not be written and were dropped\ncd\nlog: 1 line could not be written and was dropped\ng\n");
}

}  // namespace
}  // namespace log_test
}  // namespace hv

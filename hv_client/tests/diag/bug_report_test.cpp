/*
 * Checks the bug-report record end to end. A UTC time point becomes an ISO-8601 string with whole
 * seconds, and a fixed record is written as compact and as pretty JSON. build_bug_report trims the
 * user's text and redacts the log tail, small parsers read OS, CPU and memory text, and a GPU
 * adapter description becomes a GpuInfo. menu_context and fixed_report build a deterministic
 * record, so the JSON can be compared byte for byte. The log-tail test needs open_client_log
 * before log_line, and a reset with nullopt afterwards, so later tests see no open log.
 */
#include "hv_client/diag/bug_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "hv_client/gpu/types.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_json/value.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace diag_bug_report_test {
namespace {

using std::chrono::system_clock;

// Builds a system_clock point a whole number of seconds from the epoch; negative counts give
// points before 1970, which the timestamp test relies on.
system_clock::time_point at_seconds(std::int64_t s) { return system_clock::time_point(std::chrono::seconds(s)); }

// A menu-state context with no view; the empty server still appears in the JSON as an empty string
// rather than being left out.
ReportContext menu_context() {
  ReportContext c;
  // Fields in order are name, vendor id, device id, kind, backend, driver and driver info,
  // matching the JSON keys below.
  c.gpu = GpuInfo{"llvmpipe", 0, 0, "Cpu", "Gl", "Mesa", "4.5 Mesa 22"};
  c.resolution = {1280, 720};
  c.present_mode = "Fifo";
  c.msaa_samples = 4;
  c.map = "arena";
  c.server = "";
  c.ship = "dart";
  c.in_menu = true;
  return c;
}

// Sets every field but schema to a fixed value so the output is byte-stable; schema keeps its
// default, written as 1. The text holds a tab and quotes and the log tail a newline, so escaping
// is checked too.
BugReport fixed_report(ReportContext context) {
  BugReport r;
  r.build_id = "b+1";
  r.version = "v";
  r.protocol = 42;
  r.timestamp = "2026-02-13T10:15:00Z";
  r.text = "tab\there \"q\"";
  // Fields in order are os, os version, arch, cpu, cores and RAM in MB.
  r.system = SystemInfo{"linux", "Debian 12 6.1", "x86_64", "CPU", 8, 16000};
  r.log_tail = "a\nb";
  r.context = std::move(context);
  return r;
}

TEST(BugReportRecord, TimeStamps) {
  EXPECT_EQ(format_utc_timestamp(at_seconds(1770977700)), "2026-02-13T10:15:00Z");
  EXPECT_EQ(format_utc_timestamp(at_seconds(0)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_utc_timestamp(at_seconds(-86'400)), "1970-01-01T00:00:00Z") << "before 1970 counts as 1970";
  EXPECT_EQ(format_utc_timestamp(at_seconds(951'782'400)), "2000-02-29T00:00:00Z") << "a leap day";
  EXPECT_EQ(format_utc_timestamp(at_seconds(4'102'444'799)), "2099-12-31T23:59:59Z");
  // 2100 is divisible by 100 but not by 400, so February 28 is followed directly by March 1.
  EXPECT_EQ(format_utc_timestamp(at_seconds(4'107'542'400)), "2100-03-01T00:00:00Z") << "2100 has no leap day";
  EXPECT_EQ(format_utc_timestamp(at_seconds(1770977700) + std::chrono::nanoseconds(999'999'999)),
            "2026-02-13T10:15:00Z")
      << "fractions are dropped";
}

TEST(BugReportRecord, CompactJsonWithoutAView) {
  // Keys come out in a fixed order, with the context's fields flattened into the top level after
  // log_tail rather than nested.
  const std::string json = bug_report_json(fixed_report(menu_context()), false);
  EXPECT_EQ(json,
            R"({"schema":1,"build_id":"b+1","version":"v","protocol":42,"timestamp":"2026-02-13T10:15:00Z",)"
            R"("text":"tab\there \"q\"","system":{"os":"linux","os_version":"Debian 12 6.1","arch":"x86_64",)"
            R"("cpu":"CPU","cores":8,"ram_mb":16000},"log_tail":"a\nb","gpu":{"name":"llvmpipe","vendor_id":0,)"
            R"("device_id":0,"kind":"Cpu","backend":"Gl","driver":"Mesa","driver_info":"4.5 Mesa 22"},)"
            R"("resolution":[1280,720],"present_mode":"Fifo","msaa_samples":4,"map":"arena","server":"",)"
            R"("ship":"dart","in_menu":true})");
  // With no view set, even the pretty form has no view key, so the key is omitted instead of being
  // written as null.
  EXPECT_EQ(bug_report_json(fixed_report(menu_context()), true).find("\"view\""), std::string::npos);
}

TEST(BugReportRecord, PrettyJsonWithAViewAndAnUnreadableSpeed) {
  ReportContext c = menu_context();
  c.in_menu = false;
  // Camera position, camera look, camera mode, ship position, then a NaN speed.
  c.view = ReportView{{1.0, -2.5, 3e20}, {0.0, 0.0, 1.0}, "chase", {4.0, 5.0, 6.0},
                      std::numeric_limits<double>::quiet_NaN()};
  const std::string pretty = bug_report_json(fixed_report(c), true);
  // Integral doubles keep a trailing .0, 3e20 stays in exponent form, and the NaN speed, not a
  // JSON number, becomes null.
  const std::string tail = R"(  "in_menu": false,
  "view": {
    "camera_position": [
      1.0,
      -2.5,
      3e20
    ],
    "camera_look": [
      0.0,
      0.0,
      1.0
    ],
    "camera_mode": "chase",
    "ship_position": [
      4.0,
      5.0,
      6.0
    ],
    "ship_speed_mps": null
  }
})";
  ASSERT_GE(pretty.size(), tail.size());
  // Only the end and the start are compared; the pretty form uses a two-space indent and puts each
  // array element on its own line.
  EXPECT_EQ(pretty.substr(pretty.size() - tail.size()), tail);
  EXPECT_TRUE(pretty.starts_with("{\n  \"schema\": 1,\n  \"build_id\": \"b+1\",\n"));
  // Both forms read back as the same document.
  const auto a = json::parse_value(pretty);
  const auto b = json::parse_value(bug_report_json(fixed_report(c), false));
  ASSERT_TRUE(a && b);
  // Parsing both forms and comparing the values shows that pretty printing changes only
  // whitespace.
  EXPECT_EQ(*a, *b);
  // Infinity is not a JSON number either, so it is also written as null, here checked in the
  // compact form.
  c.view->ship_speed_mps = std::numeric_limits<double>::infinity();
  EXPECT_NE(bug_report_json(fixed_report(c), false).find(R"("ship_speed_mps":null})"), std::string::npos);
}

TEST(BugReportRecord, BuildCutsTheTextAndRedactsTheLogTail) {
  rating::testing::TempDir dir;
  open_client_log(dir.path());
  log_line("loaded /home/player/.config/Halvane/settings.json from 192.168.1.20");
  const SystemInfo system{"linux", "x", "y", "z", 1, 2};
  const std::string long_text(2500, 'a');
  // 2500 bytes of text are cut to 2000, while version, build id and protocol come from the build
  // rather than from the arguments.
  const BugReport r = build_bug_report(menu_context(), system, long_text, at_seconds(1770977700));
  EXPECT_EQ(r.text.size(), 2000u);
  EXPECT_EQ(r.timestamp, "2026-02-13T10:15:00Z");
  EXPECT_EQ(r.schema, 1u);
  EXPECT_EQ(r.protocol, 42u);
  EXPECT_EQ(r.version, "0.1.0-alpha.12");
  EXPECT_EQ(r.build_id, "0.1.0-alpha.12+069965b");
  EXPECT_EQ(r.system, system);
  // The user name in the home path and the IP address are replaced by placeholders; the next line
  // checks that the raw name appears nowhere in the tail.
  EXPECT_NE(r.log_tail.find("loaded /home/<user>/.config/Halvane/settings.json from <ip>"), std::string::npos)
      << r.log_tail;
  EXPECT_EQ(r.log_tail.find("player"), std::string::npos);
  // Closes the log so it no longer points into this test's temporary folder.
  open_client_log(std::nullopt);

  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += "\xe2\x82\xac";  // 2000 three-byte characters stay whole
  // The limit counts characters, not bytes: 2000 three-byte characters (6000 bytes) plus one more
  // are cut to exactly the 2000, with none split.
  EXPECT_EQ(build_bug_report(menu_context(), system, wide + "x", at_seconds(0)).text, wide);
}

TEST(BugReportRecord, SystemFilesAreRead) {
  // Only PRETTY_NAME is taken; double or single quotes are stripped, backslash escapes inside
  // double quotes are undone, a bare value is kept, and a missing key gives an empty string.
  EXPECT_EQ(os_release_pretty_name("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(os_release_pretty_name("PRETTY_NAME='Single quoted'"), "Single quoted");
  EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=\"Say \\\"hi\\\"\""), "Say \"hi\"");
  EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=Bare"), "Bare");
  EXPECT_EQ(os_release_pretty_name("ID=x"), "");
  // The first model name line wins, its value being what follows the colon; with no such line the
  // result is empty.
  EXPECT_EQ(cpuinfo_model_name("processor\t: 0\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor\nmodel name\t: other\n"),
            "AMD Ryzen 7 5800X 8-Core Processor");
  EXPECT_EQ(cpuinfo_model_name("processor : 0\n"), "");
  // MemTotal must be a non-negative integer in kB that fits the type; a sign, an overflowing value
  // or another unit gives nullopt rather than a guess.
  EXPECT_EQ(meminfo_total_kib("MemTotal:       8388608 kB\nMemFree: 1 kB\n"), 8388608u);
  EXPECT_EQ(meminfo_total_kib("MemTotal: -5 kB\n"), std::nullopt);
  EXPECT_EQ(meminfo_total_kib("MemTotal: 99999999999999999999999 kB\n"), std::nullopt);
  EXPECT_EQ(meminfo_total_kib("MemTotal: 12 MB\n"), std::nullopt);

  // Reads the machine running the test, so only the OS name and the presence of arch, cores and
  // memory are checked.
  const SystemInfo here = collect_system_info();
  EXPECT_EQ(here.os, "linux");
  EXPECT_FALSE(here.arch.empty());
  EXPECT_GT(here.cores, 0u);
  EXPECT_GT(here.ram_mb, 0u);
}

TEST(BugReportRecord, GpuFromAdapter) {
  // A software-rasterizer adapter gets kind Cpu and zero vendor and device ids, and the backend is
  // written as the enum's name.
  gpu::AdapterInfo soft{"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", "4.5 (Core Profile) Mesa 22.3.6", gpu::Backend::Gl};
  EXPECT_EQ(gpu_info_from_adapter(soft),
            (GpuInfo{"llvmpipe (LLVM 15.0.6, 256 bits)", 0, 0, "Cpu", "Gl", "Mesa", "4.5 (Core Profile) Mesa 22.3.6"}));
  gpu::AdapterInfo card{"NVIDIA GeForce RTX 3060/PCIe/SSE2", "NVIDIA Corporation", "4.6.0 NVIDIA 535.1",
                        gpu::Backend::Gl};
  // A vendor string yields a nonzero vendor id, while a name that is not a software renderer gives
  // kind Other.
  const GpuInfo g = gpu_info_from_adapter(card);
  EXPECT_EQ(g.vendor_id, 0x10DEu);
  EXPECT_EQ(g.kind, "Other");
  EXPECT_EQ(g.backend, "Gl");
}

}  // namespace
}  // namespace diag_bug_report_test
}  // namespace hv::client

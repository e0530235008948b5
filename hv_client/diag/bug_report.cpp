/*
 * Gathers the facts of a bug report and turns the record into JSON. System facts come from small
 * text files (os-release, cpuinfo, meminfo) through the local line, trim and number readers, plus
 * uname and the CPU affinity mask. GPU facts are guessed from the adapter's vendor and name words.
 * build_bug_report stamps the time, cuts the pilot's text and adds the redacted log tail, and
 * bug_report_json writes every field in a fixed key order, with the view object only when the
 * context has one.
 */
#include "hv_client/diag/bug_report.hpp"

#include <sched.h>
#include <sys/utsname.h>

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "hv_client/diag/redact.hpp"
#include "hv_client/gpu/types.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_json/utf8.hpp"
#include "hv_json/writer.hpp"
#include "hv_net/client_messages.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::client {
namespace {

// System files are small; /proc files report no size, so they are read to their end or this cap.
constexpr std::size_t kSystemFileCap = 1 << 20;

// Returns empty when the file cannot be opened; a read error ends the text like end of file does.
// The cap is checked before each 8192-byte chunk, so the text can run up to one chunk past it.
std::string bug_report_read_system_file(const char* path) {
  std::string text;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return text;
  char buffer[8192];
  while (text.size() < kSystemFileCap) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    if (n == 0) break;
    text.append(buffer, n);
  }
  std::fclose(file);
  return text;
}

// Trims ASCII white space only; an all-space text becomes empty.
std::string_view bug_report_trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Calls `f(line)` for each line of `text` until it returns true.
template <class F>
void bug_report_each_line(std::string_view text, F f) {
  // A last line without a line feed is still visited, and a final line feed adds no empty line:
  // "a\nb\n" visits "a" and "b".
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (f(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Only `hay` is folded, and only ASCII capitals, so the needle must already be lower case. An
// empty needle matches at position 0, even in an empty hay.
bool bug_report_contains_folded(std::string_view hay, std::string_view lower_needle) {
  if (lower_needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + lower_needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < lower_needle.size()) {
      char c = hay[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower_needle[k]) break;
      ++k;
    }
    if (k == lower_needle.size()) return true;
  }
  return false;
}

void bug_report_write_triple(json::Writer& w, std::string_view key, const std::array<double, 3>& v) {
  w.key(key);
  w.begin_array();
  for (const double x : v) w.f64(x);  // non-finite values come out as null
  w.end_array();
}

}  // namespace

// Readings before the epoch are clamped to second 0 before the date is worked out.
std::string format_utc_timestamp(std::chrono::system_clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  const std::uint64_t secs = since < 0 ? 0 : static_cast<std::uint64_t>(since);
  const std::uint64_t days = secs / 86'400;
  const std::uint64_t second_of_day = secs % 86'400;
  // Civil date from a day count (days since 0000-03-01, in eras of 400 years).
  const std::uint64_t z = days + 719'468;
  const std::uint64_t era = z / 146'097;
  const std::uint64_t doe = z - era * 146'097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  // The month index counts from March, so indices 10 and 11 are January and February.
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so they belong to the next calendar year.
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, second_of_day / 3600,
                     (second_of_day / 60) % 60, second_of_day % 60);
}

// Moves forward one decoded sequence per character, so multi-byte characters are never split. With
// max_chars 0 the result is empty.
std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) pos += net::unicode::decode_utf8(text, pos).size;
  return std::string(text.substr(0, pos));
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) pos += net::unicode::decode_utf8(text, pos).size;
  return n;
}

// The first PRETTY_NAME line wins. A value whose quotes do not match at both ends is kept as
// written.
std::string os_release_pretty_name(std::string_view os_release) {
  std::string name;
  bug_report_each_line(os_release, [&](std::string_view line) {
    line = bug_report_trim(line);
    if (!line.starts_with("PRETTY_NAME=")) return false;
    // Skips the 12 characters of "PRETTY_NAME=".
    std::string_view value = line.substr(12);
    // Shell-style quoting: a value in double or single quotes; inside double quotes a backslash
    // escapes the next character.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      const char quote = value.front();
      value = value.substr(1, value.size() - 2);
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Only double quotes honour backslash escapes, and a final lone backslash is kept. `"A
        // \"B\""` gives `A "B"`.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
        name += value[i];
      }
    } else {
      name = value;
    }
    return true;
  });
  return name;
}

// Takes the first "model name" line. The key is trimmed, so tabs before the colon still match.
std::string cpuinfo_model_name(std::string_view cpuinfo) {
  std::string model;
  bug_report_each_line(cpuinfo, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || bug_report_trim(line.substr(0, colon)) != "model name") return false;
    model = bug_report_trim(line.substr(colon + 1));
    return true;
  });
  return model;
}

// Gives no value when the line is missing, has no digits, would overflow, or names a unit other
// than "kB" or none. "MemTotal:  16318412 kB" gives 16318412.
std::optional<std::uint64_t> meminfo_total_kib(std::string_view meminfo) {
  std::optional<std::uint64_t> kib;
  bug_report_each_line(meminfo, [&](std::string_view line) {
    if (!line.starts_with("MemTotal:")) return false;
    const std::string_view rest = bug_report_trim(line.substr(9));
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      // Stops before `value * 10 + 9` could pass UINT64_MAX; returning true ends the scan with
      // `kib` still empty.
      if (value > (UINT64_MAX - 9) / 10) return true;  // no machine has that much: unknown
      value = value * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    }
    if (i == 0) return true;
    const std::string_view unit = bug_report_trim(rest.substr(i));
    if (unit == "kB" || unit.empty()) kib = value;
    return true;
  });
  return kib;
}

// A failing uname leaves arch and the kernel empty. Trimming the joined "distribution kernel"
// removes the lone space when either part is missing.
SystemInfo collect_system_info() {
  SystemInfo info;
  std::string kernel;
  if (utsname u{}; ::uname(&u) == 0) {
    info.arch = u.machine;
    kernel = u.release;
  }
  const std::string distribution = os_release_pretty_name(bug_report_read_system_file("/etc/os-release"));
  info.os_version = std::string(bug_report_trim(fmt::format("{} {}", distribution, kernel)));
  info.cpu = cpuinfo_model_name(bug_report_read_system_file("/proc/cpuinfo"));
  // Counts the CPUs this process may use, which can be fewer than the machine has. If the call
  // fails, hardware_concurrency is used, and it may give 0.
  if (cpu_set_t set; ::sched_getaffinity(0, sizeof set, &set) == 0) {
    info.cores = static_cast<std::uint64_t>(CPU_COUNT(&set));
  } else {
    info.cores = std::thread::hardware_concurrency();
  }
  // Unknown memory becomes 0; 16318412 KiB gives 15935 MB.
  info.ram_mb = meminfo_total_kib(bug_report_read_system_file("/proc/meminfo")).value_or(0) / 1024;
  return info;
}

GpuInfo gpu_info_from_adapter(const gpu::AdapterInfo& adapter) {
  GpuInfo info;
  info.name = adapter.name;
  // The GL interface names the vendor in words and tells no PCI ids; the three big vendors are
  // known by their words, the device stays 0.
  if (bug_report_contains_folded(adapter.vendor, "nvidia")) {
    info.vendor_id = 0x10DE;
  } else if (bug_report_contains_folded(adapter.vendor, "amd") || bug_report_contains_folded(adapter.vendor, "ati ")) {
    info.vendor_id = 0x1002;
  } else if (bug_report_contains_folded(adapter.vendor, "intel")) {
    info.vendor_id = 0x8086;
  }
  // A software renderer in the adapter name sets kind to "Cpu"; otherwise the default kind stays.
  for (const std::string_view software : {"llvmpipe", "softpipe", "swrast", "swiftshader", "lavapipe"}) {
    if (bug_report_contains_folded(adapter.name, software)) info.kind = "Cpu";
  }
  info.backend = gpu::backend_name(adapter.backend);
  // The vendor words are stored as the driver.
  info.driver = adapter.vendor;
  info.driver_info = adapter.driver;
  return info;
}

BugReport build_bug_report(const ReportContext& context, const SystemInfo& system, std::string_view text,
                           std::chrono::system_clock::time_point now) {
  BugReport report;
  report.version = std::string(net::kBuildText);
  report.build_id = fmt::format("{}+{}", net::kBuildText, ui::kBuildId);
  report.protocol = net::kProtocolVersion;
  report.timestamp = format_utc_timestamp(now);
  // Broken UTF-8 is replaced first, then the text is cut to kReportTextChars characters.
  report.text = first_chars(utf8_lossy(text), kReportTextChars);
  report.system = system;
  report.log_tail = redact_personal_info(client_log_tail(kReportLogTailBytes));
  report.context = context;
  return report;
}

// Keys come out in a fixed order, and "view" appears only when the context has one.
std::string bug_report_json(const BugReport& report, bool pretty) {
  json::Writer w(pretty);
  w.begin_object();
  w.key("schema"), w.u64(report.schema);
  w.key("build_id"), w.string(report.build_id);
  w.key("version"), w.string(report.version);
  w.key("protocol"), w.u64(report.protocol);
  w.key("timestamp"), w.string(report.timestamp);
  w.key("text"), w.string(report.text);
  const SystemInfo& s = report.system;
  w.key("system");
  w.begin_object();
  w.key("os"), w.string(s.os);
  w.key("os_version"), w.string(s.os_version);
  w.key("arch"), w.string(s.arch);
  w.key("cpu"), w.string(s.cpu);
  w.key("cores"), w.u64(s.cores);
  w.key("ram_mb"), w.u64(s.ram_mb);
  w.end_object();
  w.key("log_tail"), w.string(report.log_tail);
  const ReportContext& c = report.context;
  w.key("gpu");
  w.begin_object();
  w.key("name"), w.string(c.gpu.name);
  w.key("vendor_id"), w.u64(c.gpu.vendor_id);
  w.key("device_id"), w.u64(c.gpu.device_id);
  w.key("kind"), w.string(c.gpu.kind);
  w.key("backend"), w.string(c.gpu.backend);
  w.key("driver"), w.string(c.gpu.driver);
  w.key("driver_info"), w.string(c.gpu.driver_info);
  w.end_object();
  w.key("resolution");
  w.begin_array();
  w.u64(c.resolution[0]);
  w.u64(c.resolution[1]);
  w.end_array();
  w.key("present_mode"), w.string(c.present_mode);
  w.key("msaa_samples"), w.u64(c.msaa_samples);
  w.key("map"), w.string(c.map);
  w.key("server"), w.string(c.server);
  w.key("ship"), w.string(c.ship);
  w.key("in_menu"), w.boolean(c.in_menu);
  if (c.view) {
    const ReportView& v = *c.view;
    w.key("view");
    w.begin_object();
    bug_report_write_triple(w, "camera_position", v.camera_position);
    bug_report_write_triple(w, "camera_look", v.camera_look);
    w.key("camera_mode"), w.string(v.camera_mode);
    bug_report_write_triple(w, "ship_position", v.ship_position);
    w.key("ship_speed_mps"), w.f64(v.ship_speed_mps);
    w.end_object();
  }
  w.end_object();
  return w.take();
}

}  // namespace hv::client

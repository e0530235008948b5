// The bug report record: what "report.json" holds (build, time, the pilot's text, the machine, the
// redacted log tail, the display and the match at the moment of the screenshot), how each part is
// gathered, and its compact (uploaded) and pretty (saved) JSON forms.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv::gpu {
struct AdapterInfo;
}

namespace hv::client {

inline constexpr std::uint64_t kReportLogTailBytes = 49'152;
inline constexpr std::size_t kReportTextChars = 2000;

struct SystemInfo {
  std::string os = "linux";
  std::string os_version;  // the distribution's name and the kernel release
  std::string arch;        // the machine's own, e.g. "x86_64" or "aarch64"
  std::string cpu;
  std::uint64_t cores = 0;   // hardware threads this program may run on; 0 when unknown
  std::uint64_t ram_mb = 0;  // 0 when unknown
  bool operator==(const SystemInfo&) const = default;
};

struct GpuInfo {
  std::string name;
  std::uint32_t vendor_id = 0;  // PCI ids; 0 when the GPU interface does not tell them
  std::uint32_t device_id = 0;
  std::string kind = "Other";  // "Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu" or "Cpu"
  std::string backend;         // "Noop", "Vulkan", "Metal", "Dx12", "Gl" or "BrowserWebGpu"
  std::string driver;
  std::string driver_info;
  bool operator==(const GpuInfo&) const = default;
};

struct ReportView {
  std::array<double, 3> camera_position{};
  std::array<double, 3> camera_look{};
  std::string camera_mode;
  std::array<double, 3> ship_position{};
  double ship_speed_mps = 0.0;
  bool operator==(const ReportView&) const = default;
};

// What the shell knows of the display and the match when it captures the screenshot.
struct ReportContext {
  GpuInfo gpu;
  std::array<std::uint32_t, 2> resolution{};
  std::string present_mode;
  std::uint32_t msaa_samples = 1;
  std::string map;
  std::string server;
  std::string ship;
  bool in_menu = true;
  std::optional<ReportView> view;  // only in a match
  bool operator==(const ReportContext&) const = default;
};

struct BugReport {
  std::uint32_t schema = 1;
  std::string build_id;
  std::string version;
  std::uint32_t protocol = 0;
  std::string timestamp;  // YYYY-MM-DDTHH:MM:SSZ
  std::string text;       // the pilot's words, at most 2000 characters, not redacted
  SystemInfo system;
  std::string log_tail;  // redacted
  ReportContext context;
};

// "YYYY-MM-DDTHH:MM:SSZ" of a clock reading; a reading before 1970 gives 1970-01-01T00:00:00Z.
std::string format_utc_timestamp(std::chrono::system_clock::time_point when);

// The first `max_chars` characters (scalar values) of a UTF-8 text; a broken sequence counts as
// one character and is kept as it is.
std::string first_chars(std::string_view text, std::size_t max_chars);
// Characters (scalar values) of a UTF-8 text.
std::size_t char_count(std::string_view text);

// The machine as /etc/os-release, uname, /proc/cpuinfo and /proc/meminfo describe it. Reads files
// only (no child process) and never fails: what cannot be read stays empty or 0.
SystemInfo collect_system_info();
// The readers behind it, for the files' texts.
std::string os_release_pretty_name(std::string_view os_release);
std::string cpuinfo_model_name(std::string_view cpuinfo);
std::optional<std::uint64_t> meminfo_total_kib(std::string_view meminfo);

GpuInfo gpu_info_from_adapter(const gpu::AdapterInfo& adapter);

// The record at `now`, with the log tail read from this run's log and redacted.
BugReport build_bug_report(const ReportContext& context, const SystemInfo& system, std::string_view text,
                           std::chrono::system_clock::time_point now);

// The record as JSON: compact (no white space) or pretty (two-space indent, no final line feed).
std::string bug_report_json(const BugReport& report, bool pretty);

}  // namespace hv::client

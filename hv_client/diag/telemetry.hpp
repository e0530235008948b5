// Flight telemetry ("--telemetry <file>"): the first two ships of the offline match, the pilot's own
// and its opponent, one CSV row per simulation step: positions, speeds, turn rates, commands, fire,
// shield and hull, each one's angle off the other's bearing, the damage dealt in the step and the
// pilot's raw stick. Rows go through an 8 KiB buffer and are flushed every 120 rows, so that a run
// that is killed leaves a file complete up to its last flush.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace hv::sim {
struct SimWorld;
struct ControlInput;
}  // namespace hv::sim

namespace hv::client {

inline constexpr std::size_t kTelemetryBufferBytes = 8192;
inline constexpr std::uint64_t kTelemetryFlushRows = 120;
inline constexpr std::size_t kTelemetryColumns = 41;

// The open CSV file behind its buffer. Dropping it writes what the buffer holds and closes the
// file; errors then, like every later write error, are ignored.
class TelemetryRecorder {
 public:
  TelemetryRecorder(TelemetryRecorder&& other) noexcept;
  TelemetryRecorder& operator=(TelemetryRecorder&& other) noexcept;
  TelemetryRecorder(const TelemetryRecorder&) = delete;
  TelemetryRecorder& operator=(const TelemetryRecorder&) = delete;
  ~TelemetryRecorder();

  std::uint64_t rows = 0;  // rows written so far

  // Through the buffer: written to the file only when the buffer would overflow. A write error
  // loses what was being written.
  void write(std::string_view text);
  // Everything buffered to the file now.
  void flush();

 private:
  friend std::expected<TelemetryRecorder, std::string> write_telemetry_csv(const std::filesystem::path& path);
  friend void sample_telemetry_row(TelemetryRecorder&, const sim::SimWorld&, const sim::ControlInput&,
                                   const sim::ControlInput&, std::array<double, 2>, std::array<double, 3>);
  explicit TelemetryRecorder(int fd);
  void close();

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::string row_;  // the row being built, kept for its storage
};

// The header line, line feed included: "t_s,range_m", the 17 columns of each ship prefixed "p_"
// then "b_", the two damage columns and the three raw stick axes.
std::string_view telemetry_header();

// Creates the file (an existing one is emptied), puts the header into the buffer and returns the
// recorder, or the system's reason when the file cannot be created.
std::expected<TelemetryRecorder, std::string> write_telemetry_csv(const std::filesystem::path& path);

// One row for the world after a step: ship 0 (p) and ship 1 (b) with their control records of the
// step (their commands are clamped as the flight model clamps them), the damage each dealt in the
// step and the pilot's raw pitch, yaw and roll. A world of fewer than two ships writes no row.
// Every 120th row is flushed to the file.
void sample_telemetry_row(TelemetryRecorder& recorder, const sim::SimWorld& world, const sim::ControlInput& p_input,
                          const sim::ControlInput& b_input, std::array<double, 2> damage_dealt,
                          std::array<double, 3> raw_axes);

// `value` with exactly `decimals` decimals, rounded to the nearest, no exponent, the minus sign
// kept on values that round to zero; "NaN", "inf" and "-inf" for those.
void append_fixed(std::string& out, double value, int decimals);

}  // namespace hv::client

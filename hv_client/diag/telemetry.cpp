/*
 * Writes one CSV line per simulation step for the first two ships into a file opened with POSIX
 * calls. sample_telemetry_row builds each line in the recorder's reusable row string, using
 * append_fixed and the per-ship helper, and hands it to write. write collects text in a fixed
 * buffer and writes the buffer out when the next text would not fit. The buffer is also flushed on
 * every 120th row, on close and in the destructor. make_header lists the columns in the order the
 * rows append them, so the two must change together.
 */
#include "hv_client/diag/telemetry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

namespace {

// Degrees per radian (180 divided by pi); the turn rates and the off-nose angle are turned into
// degrees with it.
constexpr double kDegPerRad = 57.29577951308232;

constexpr std::array<std::string_view, 17> kShipColumns{
    "x",        "y",       "z",        "speed",        "pitch_dps", "yaw_dps", "roll_dps", "rate_dps",    "cmd_pitch",
    "cmd_yaw",  "cmd_roll", "cmd_throttle", "fire",    "shield",    "hull",    "alive",    "off_nose_deg"};

// Two leading columns, 17 per ship, then five more: 41 in all, the count in kTelemetryColumns. The
// p columns come before the b columns, which is the order in which sample_telemetry_row appends
// the ships.
std::string make_header() {
  std::string h = "t_s,range_m";
  for (const std::string_view prefix : {"p", "b"}) {
    for (const std::string_view name : kShipColumns) h += fmt::format(",{}_{}", prefix, name);
  }
  h += ",p_damage_dealt,b_damage_dealt,p_raw_pitch,p_raw_yaw,p_raw_roll\n";
  return h;
}

// Everything of `data` to the file, through interrupted and partial writes; false on an error.
bool write_bytes(int fd, const char* data, std::size_t size) {
  // write may take fewer bytes than asked; the loop moves past what it took and asks again for the
  // rest, while an EINTR retries the same bytes.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The angle between `ship`'s nose and the bearing to `other`; NaN when either has no length.
double off_nose_deg(const sim::ShipMotion& ship, const sim::ShipMotion& other) {
  const sim::Vec3 f = sim::ship_forward_vector(ship);
  const sim::Vec3 d = sim::vsub(other.position, ship.position);
  // With a zero forward or zero bearing vector the product under the root is 0, and 0/0 gives NaN,
  // which is passed through. Otherwise rounding can push the cosine just past ±1, say to
  // 1.0000000002, where acos would give NaN; clamping makes that 1 and the angle 0.
  double c = sim::vdot(f, d) / std::sqrt(sim::vlength_sq(f) * sim::vlength_sq(d));
  if (!std::isnan(c)) c = std::clamp(c, -1.0, 1.0);
  return std::acos(c) * kDegPerRad;
}

void append_ship(std::string& row, const sim::ShipState& ship, const sim::ShipState& other,
                 const sim::ControlInput& input) {
  const sim::ShipMotion& m = ship.motion;
  // Commands are logged as the flight model sees them after sanitizing, while the fire flag below
  // comes from the raw input.
  const sim::ControlInput cmd = sim::sanitize_control_input(input);
  const auto field = [&row](double v, int decimals) {
    row += ',';
    append_fixed(row, v, decimals);
  };
  field(m.position[0], 2);
  field(m.position[1], 2);
  field(m.position[2], 2);
  field(sim::vlength(m.velocity), 2);
  field(m.angular_velocity[0] * kDegPerRad, 2);
  field(m.angular_velocity[1] * kDegPerRad, 2);
  field(m.angular_velocity[2] * kDegPerRad, 2);
  // rate_dps is the length of the whole angular velocity vector, unlike the three per-axis columns
  // before it.
  field(sim::vlength(m.angular_velocity) * kDegPerRad, 2);
  field(cmd.pitch, 3);
  field(cmd.yaw, 3);
  field(cmd.roll, 3);
  field(cmd.throttle, 3);
  row += input.fire ? ",1" : ",0";
  field(ship.shield, 1);
  field(ship.hull, 1);
  row += ship.alive ? ",1" : ",0";
  field(off_nose_deg(m, other.motion), 2);
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  // The precisions in use are formatted from compiled formats into a buffer on the stack: a row
  // has 39 numbers, and parsing a format for each is most of the row's time. The largest double
  // has 309 digits before the point.
  char text[352];
  char* end = nullptr;
  switch (decimals) {
    case 1: end = fmt::format_to(text, FMT_COMPILE("{:.1f}"), value); break;
    case 2: end = fmt::format_to(text, FMT_COMPILE("{:.2f}"), value); break;
    case 3: end = fmt::format_to(text, FMT_COMPILE("{:.3f}"), value); break;
    case 4: end = fmt::format_to(text, FMT_COMPILE("{:.4f}"), value); break;
    default: fmt::format_to(std::back_inserter(out), "{:.{}f}", value, decimals); return;
  }
  out.append(text, end);
}

std::string_view telemetry_header() {
  static const std::string header = make_header();
  return header;
}

// Allocates the whole buffer once; nothing reaches the file until write or flush is called.
TelemetryRecorder::TelemetryRecorder(int fd) : fd_(fd), buffer_(std::make_unique<char[]>(kTelemetryBufferBytes)) {}

// The source is left with fd -1, so its destructor neither flushes nor closes the file now owned
// here; its buffer pointer is emptied along with it.
TelemetryRecorder::TelemetryRecorder(TelemetryRecorder&& other) noexcept
    : rows(std::exchange(other.rows, 0)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)),
      row_(std::move(other.row_)) {}

TelemetryRecorder& TelemetryRecorder::operator=(TelemetryRecorder&& other) noexcept {
  if (this != &other) {
    // This recorder's own file is flushed and closed before it takes over the other's, so its
    // buffered rows reach its own file first.
    close();
    rows = std::exchange(other.rows, 0);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
    row_ = std::move(other.row_);
  }
  return *this;
}

TelemetryRecorder::~TelemetryRecorder() { close(); }

void TelemetryRecorder::close() {
  if (fd_ < 0) return;
  // Buffered rows are written before the descriptor closes. Setting fd_ to -1 makes later close,
  // flush and write calls do nothing.
  flush();
  ::close(fd_);
  fd_ = -1;
}

void TelemetryRecorder::flush() {
  if (fd_ < 0 || used_ == 0) return;
  // What the file refuses is gone: the recording goes on with whatever the file system accepts.
  write_bytes(fd_, buffer_.get(), used_);
  // used_ is reset even when the write failed, so the next rows start at the front of the buffer.
  used_ = 0;
}

void TelemetryRecorder::write(std::string_view text) {
  if (fd_ < 0) return;
  // Example: with 8000 bytes used and a 300-byte row, 8300 exceeds 8192, so the 8000 bytes go out
  // and the row is copied to the start, leaving 300 used.
  if (used_ + text.size() > kTelemetryBufferBytes) flush();
  // A text the buffer cannot hold at all (a row of enormous numbers) goes straight to the file.
  if (text.size() >= kTelemetryBufferBytes) {
    write_bytes(fd_, text.data(), text.size());
    return;
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

std::expected<TelemetryRecorder, std::string> write_telemetry_csv(const std::filesystem::path& path) {
  // O_TRUNC empties an existing file, O_CLOEXEC keeps the descriptor out of child processes, and a
  // new file gets mode 0644.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // errno is read right after the failing open, before any other call can change it.
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  TelemetryRecorder recorder(fd);
  // The header only enters the buffer: it reaches the disk with the first flush and is not counted
  // in rows.
  recorder.write(telemetry_header());
  return recorder;
}

void sample_telemetry_row(TelemetryRecorder& recorder, const sim::SimWorld& world, const sim::ControlInput& p_input,
                          const sim::ControlInput& b_input, std::array<double, 2> damage_dealt,
                          std::array<double, 3> raw_axes) {
  if (world.ships.size() < 2) return;
  const sim::ShipState& p = world.ships[0];
  const sim::ShipState& b = world.ships[1];
  std::string& row = recorder.row_;
  // clear keeps the string's capacity, so after the first rows, building a row allocates nothing.
  row.clear();
  append_fixed(row, world.time_s, 4);
  row += ',';
  append_fixed(row, sim::vlength(sim::vsub(b.motion.position, p.motion.position)), 2);
  append_ship(row, p, b, p_input);
  append_ship(row, b, p, b_input);
  // Damage values get two decimals and the raw stick axes three.
  for (const auto& [value, decimals] : {std::pair{damage_dealt[0], 2}, std::pair{damage_dealt[1], 2},
                                        std::pair{raw_axes[0], 3}, std::pair{raw_axes[1], 3},
                                        std::pair{raw_axes[2], 3}}) {
    row += ',';
    append_fixed(row, value, decimals);
  }
  row += '\n';
  recorder.write(row);
  ++recorder.rows;
  // rows counts data rows only, so the flushes fall after rows 120, 240 and so on.
  if (recorder.rows % kTelemetryFlushRows == 0) recorder.flush();
}

}  // namespace hv::client

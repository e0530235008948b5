// Server messages as the client reads them from the network. Whatever decodes must encode again to
// bytes that decode to the same message (compared by its bytes, so that NaN inputs compare too).
// The one value that may move is a ship's orientation, which is normalised on every arrival: it
// must stay within rounding of where it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "hv_net/server_messages.hpp"

namespace {

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6; }

// Checks the orientations of `again` against `first` and then gives `again` the first ones.
void settle_orientations(const hv::net::ServerMessage& first, hv::net::ServerMessage& again) {
  const auto* a = std::get_if<hv::net::Snapshot>(&first);
  auto* b = std::get_if<hv::net::Snapshot>(&again);
  if (!a || !b) return;
  if (a->ships.size() != b->ships.size()) std::abort();
  for (std::size_t i = 0; i < a->ships.size(); ++i) {
    const auto& ma = a->ships[i].motion;
    auto& mb = b->ships[i].motion;
    if (ma.has_value() != mb.has_value()) std::abort();
    if (!ma) continue;
    const hv::sim::Quat& qa = ma->motion.orientation;
    const hv::sim::Quat& qb = mb->motion.orientation;
    if (!near(qa.x, qb.x) || !near(qa.y, qb.y) || !near(qa.z, qb.z) || !near(qa.w, qb.w)) std::abort();
    const double length_sq = qb.x * qb.x + qb.y * qb.y + qb.z * qb.z + qb.w * qb.w;
    if (!(std::fabs(length_sq - 1.0) <= 1e-12)) std::abort();
    mb->motion.orientation = qa;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto message = hv::net::decode_server_message(std::span<const std::uint8_t>(data, size));
  if (!message) return 0;
  const auto bytes = hv::net::encode_server_message(*message);
  auto again = hv::net::decode_server_message(bytes);
  if (!again) std::abort();
  if (again->index() != message->index()) std::abort();
  settle_orientations(*message, *again);
  if (hv::net::encode_server_message(*again) != bytes) std::abort();
  return 0;
}

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "hv_client/packs/pack_hasher.hpp"
#include "hv_client/packs/pack_manifest.hpp"
#include "hv_client/tests/packs/pack_kit.hpp"

namespace hv::client {
namespace packs_pack_hasher_test {
namespace {

using namespace pack_kit;

// Bodies around the buffer size and past the ring's length, in pieces smaller than, equal to and
// larger than a buffer: the digest is the one of the whole body taken at once, so no piece is lost,
// repeated, cut or hashed out of order when the ring wraps.
TEST(PackHasher, HashesEveryPieceInOrderWhateverTheirSizes) {
  struct Case {
    std::size_t body;
    std::size_t piece;
  } const cases[] = {
      {0, 7},
      {1, 7},
      {kPackHasherSlotBytes - 1, kPackHasherSlotBytes},
      {kPackHasherSlotBytes + 1, kPackHasherSlotBytes},
      {kPackHasherSlots * kPackHasherSlotBytes * 3 + 17, 4093},
      {kPackHasherSlots * kPackHasherSlotBytes * 2 + 5, kPackHasherSlotBytes * 3 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.body << " bytes in pieces of " << c.piece);
    const std::string body = pack_bytes(c.body, static_cast<char>(c.piece));
    PackHasher hasher;
    for (std::size_t at = 0; at < body.size(); at += c.piece) {
      ASSERT_TRUE(hasher.add(std::span<const char>(body).subspan(at, std::min(c.piece, body.size() - at)), nullptr));
    }
    EXPECT_EQ(to_hex_string(hasher.finish()), sha256_of(body));
  }
}

// Hashing is far slower than copying, so a large body fills the ring at once: with cancel raised,
// the transfer gives up at the first wait instead of sitting behind the hashing.
TEST(PackHasher, ARaisedCancelEndsAnAddThatWaitsForABuffer) {
  const std::string body = pack_bytes(std::size_t{4} << 20, 3);
  std::atomic<bool> cancel{true};
  PackHasher hasher;
  EXPECT_FALSE(hasher.add(body, &cancel));
  cancel = false;
  EXPECT_TRUE(hasher.add(std::span<const char>(body).first(10), &cancel)) << "a lowered flag lets bytes through";
}

}  // namespace
}  // namespace packs_pack_hasher_test
}  // namespace hv::client

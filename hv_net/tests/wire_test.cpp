#include "hv_net/wire.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_net/server_messages.hpp"
#include "wire_bytes.hpp"

namespace hv::net {
namespace wire_test {
namespace {

using test::Bytes;
using test::hex;

template <class F>
Bytes written(F&& write) {
  WireWriter w;
  write(w);
  return w.take();
}

TEST(Wire, WritesEveryValueInItsExactForm) {
  struct Case {
    const char* what;
    Bytes got;
    Bytes want;
  };
  const Case cases[] = {
      {"u8 200", written([](WireWriter& w) { w.u8(200); }), hex("C8")},
      {"i8 -127", written([](WireWriter& w) { w.i8(-127); }), hex("81")},
      {"bool", written([](WireWriter& w) { w.boolean(true), w.boolean(false); }), hex("01 00")},
      {"u16 0", written([](WireWriter& w) { w.u16(0); }), hex("00")},
      {"u16 127", written([](WireWriter& w) { w.u16(127); }), hex("7F")},
      {"u16 128", written([](WireWriter& w) { w.u16(128); }), hex("80 01")},
      {"u16 300", written([](WireWriter& w) { w.u16(300); }), hex("AC 02")},
      {"u16 16384", written([](WireWriter& w) { w.u16(16384); }), hex("80 80 01")},
      {"u16 65535", written([](WireWriter& w) { w.u16(65535); }), hex("FF FF 03")},
      {"u32 max", written([](WireWriter& w) { w.u32(4294967295u); }), hex("FF FF FF FF 0F")},
      {"u64 max", written([](WireWriter& w) { w.u64(~std::uint64_t{0}); }), hex("FF FF FF FF FF FF FF FF FF 01")},
      {"i16 0", written([](WireWriter& w) { w.i16(0); }), hex("00")},
      {"i16 -1", written([](WireWriter& w) { w.i16(-1); }), hex("01")},
      {"i16 1", written([](WireWriter& w) { w.i16(1); }), hex("02")},
      {"i16 -2", written([](WireWriter& w) { w.i16(-2); }), hex("03")},
      {"i16 -5", written([](WireWriter& w) { w.i16(-5); }), hex("09")},
      {"i16 32767", written([](WireWriter& w) { w.i16(32767); }), hex("FE FF 03")},
      {"i16 -32768", written([](WireWriter& w) { w.i16(-32768); }), hex("FF FF 03")},
      {"f32 1.0", written([](WireWriter& w) { w.f32(1.0f); }), hex("00 00 80 3F")},
      {"f32 narrowed 0.5", written([](WireWriter& w) { w.f32_narrowed(0.5); }), hex("00 00 00 3F")},
      {"f32 narrowed 1e300", written([](WireWriter& w) { w.f32_narrowed(1e300); }), hex("00 00 80 7F")},
      {"f32 narrowed -1e39", written([](WireWriter& w) { w.f32_narrowed(-1e39); }), hex("00 00 80 FF")},
      {"f32 narrowed max", written([](WireWriter& w) { w.f32_narrowed(std::numeric_limits<float>::max()); }),
       hex("FF FF 7F 7F")},
      {"f64 -2.0", written([](WireWriter& w) { w.f64(-2.0); }), hex("00 00 00 00 00 00 00 C0")},
      {"empty text", written([](WireWriter& w) { w.text(""); }), hex("00")},
      {"text", written([](WireWriter& w) { w.text("h\xC3\xA9"); }), hex("03 68 C3 A9")},
      {"absent optional", written([](WireWriter& w) { w.optional(std::optional<int>{}, [](WireWriter&, int) {}); }),
       hex("00")},
      {"empty list", written([](WireWriter& w) { w.list(std::vector<int>{}, [](WireWriter&, int) {}); }), hex("00")},
      {"map in key order",
       written([](WireWriter& w) { w.text_map({{"b", "2"}, {"a", "1"}}); }),
       hex("02 01 61 01 31 01 62 01 32")},
  };
  for (const Case& c : cases) EXPECT_EQ(test::show(c.got), test::show(c.want)) << c.what;
}

TEST(Wire, ReadsVarintsWithinTheirLimits) {
  enum Width { U16, U32, U64 };
  struct Case {
    Width width;
    const char* bytes;
    std::uint64_t value;  // when it decodes
    std::optional<DecodeError> error;
  };
  const Case cases[] = {
      {U16, "80 80 01", 16384, {}},
      {U16, "FF FF 03", 65535, {}},
      {U16, "80 00", 0, {}},  // a longer form than needed is accepted
      {U16, "80 80 00", 0, {}},
      {U16, "FF FF 04", 0, DecodeError::BadVarint},
      {U16, "80 80 80 00", 0, DecodeError::BadVarint},  // a third byte that goes on
      {U16, "80 80", 0, DecodeError::UnexpectedEnd},
      {U32, "FF FF FF FF 0F", 4294967295u, {}},
      {U32, "FF FF FF FF 10", 0, DecodeError::BadVarint},
      {U32, "80 80 80 80 80 00", 0, DecodeError::BadVarint},
      {U32, "", 0, DecodeError::UnexpectedEnd},
      {U64, "FF FF FF FF FF FF FF FF FF 01", ~std::uint64_t{0}, {}},
      {U64, "80 80 80 80 80 80 80 80 80 01", std::uint64_t{1} << 63, {}},
      {U64, "80 80 80 80 80 80 80 80 80 02", 0, DecodeError::BadVarint},
      {U64, "80 80 80 80 80 80 80 80 80 80 00", 0, DecodeError::BadVarint},
  };
  for (const Case& c : cases) {
    const Bytes in = hex(c.bytes);
    WireReader r(in);
    const std::uint64_t got = c.width == U16 ? r.u16() : c.width == U32 ? r.u32() : r.u64();
    EXPECT_EQ(r.error(), c.error) << c.bytes;
    if (!c.error) {
      EXPECT_EQ(got, c.value) << c.bytes;
    }
  }
}

TEST(Wire, ZigzagRoundTripsEverySixteenBitValue) {
  for (int v = -32768; v <= 32767; ++v) {
    const Bytes b = written([v](WireWriter& w) { w.i16(static_cast<std::int16_t>(v)); });
    WireReader r(b);
    ASSERT_EQ(r.i16(), v);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.remaining(), 0u);
  }
}

TEST(Wire, RefusesBadBoolsOptionTagsAndTexts) {
  struct Case {
    const char* bytes;
    int read;  // 0 bool, 1 optional tag, 2 text
    DecodeError error;
  };
  const Case cases[] = {
      {"02", 0, DecodeError::BadBool},
      {"FF", 0, DecodeError::BadBool},
      {"02", 1, DecodeError::BadOptionTag},
      {"", 0, DecodeError::UnexpectedEnd},
      {"05 61 62 63", 2, DecodeError::UnexpectedEnd},  // a count of 5 with 3 bytes left
      {"05 FF FE FD FC FB", 2, DecodeError::BadUtf8},
      {"02 C0 80", 2, DecodeError::BadUtf8},        // overlong
      {"03 ED A0 80", 2, DecodeError::BadUtf8},     // a surrogate
      {"04 F4 90 80 80", 2, DecodeError::BadUtf8},  // above U+10FFFF
      {"02 E2 82", 2, DecodeError::BadUtf8},        // cut short
      {"01 80", 2, DecodeError::BadUtf8},           // a stray continuation byte
      {"0A 61 61 61 61 61 61 61 61 61 C3", 2, DecodeError::BadUtf8},
  };
  for (const Case& c : cases) {
    const Bytes in = hex(c.bytes);
    WireReader r(in);
    if (c.read == 0) (void)r.boolean();
    if (c.read == 1) (void)r.option_tag();
    if (c.read == 2) (void)r.text();
    EXPECT_EQ(r.error(), c.error) << c.bytes;
  }
}

TEST(Wire, ReadsValidUtf8Texts) {
  const std::string texts[] = {"", "plain ascii text, longer than eight", "h\xC3\xA9", "\xE2\x82\xAC 5",
                               "\xF0\x9D\x84\x9E", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"};
  for (const std::string& t : texts) {
    const Bytes b = written([&t](WireWriter& w) { w.text(t); });
    WireReader r(b);
    EXPECT_EQ(r.text(), t);
    EXPECT_TRUE(r.ok()) << t;
  }
}

TEST(Wire, FirstFailureSticksAndStopsReading) {
  const Bytes in = hex("02 01 01");
  WireReader r(in);
  (void)r.boolean();
  EXPECT_EQ(r.u8(), 0);  // nothing more is read after a failure
  (void)r.text();
  EXPECT_EQ(r.error(), DecodeError::BadBool);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(Wire, MapReadKeepsTheLastValueOfARepeatedKey) {
  const Bytes in = hex("03 01 61 01 31 01 62 01 32 01 61 01 33");
  WireReader r(in);
  std::map<std::string, std::string> m;
  r.text_map(m);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
}

// A count from a peer never sizes an allocation on its own.
TEST(Wire, ForgedCountsReserveNothingLarge) {
  // 2^60 elements announced, three bytes sent.
  {
    const Bytes in = hex("80 80 80 80 80 80 80 80 10 01 02 03");
    WireReader r(in);
    std::vector<std::uint32_t> out;
    std::size_t capacity_at_first = 0;
    r.list(out, [&](WireReader& rr, std::uint32_t& v) {
      if (capacity_at_first == 0) capacity_at_first = out.capacity();
      v = rr.u32();
    });
    EXPECT_EQ(r.error(), DecodeError::UnexpectedEnd);
    EXPECT_LE(capacity_at_first, 1u);  // the payload could not hold the count: nothing reserved ahead
    EXPECT_LE(out.capacity(), 8u);
  }
  // The payload holds the count in bytes, but the elements are large: at most 1 MiB is reserved.
  {
    struct Big {
      std::array<std::uint8_t, 4096> data;
    };
    Bytes in = hex("80 08");  // 1024 elements of 4 KiB
    in.resize(in.size() + 1024, 0);
    WireReader r(in);
    std::vector<Big> out;
    std::size_t capacity_at_first = 0;
    r.list(out, [&](WireReader& rr, Big& b) {
      if (capacity_at_first == 0) capacity_at_first = out.capacity();
      b.data[0] = rr.u8();
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(capacity_at_first, kListReserveBytes / sizeof(Big));
    EXPECT_EQ(out.size(), 1024u);
  }
  // Whole messages: a forged sample count in Inputs, a forged text length in Chat.
  EXPECT_EQ(decode_client_message(hex("06 80 80 80 80 80 80 80 80 10 00")).error(), DecodeError::UnexpectedEnd);
  EXPECT_EQ(decode_client_message(hex("07 80 80 80 80 80 80 80 80 10 68 69")).error(), DecodeError::UnexpectedEnd);
}

// What a message decodes into is counted as it is read: list elements at their decoded size, texts
// at their heap bytes once they outgrow the string's own buffer, map entries at their tree node.
// Reading stops with TooLarge at the first count past the bound, before the memory is taken.
TEST(Wire, CountsWhatAMessageDecodesIntoAndStopsAtTheBound) {
  const auto texts = [](std::size_t n, std::size_t length) {
    return written([&](WireWriter& w) {
      w.count(n);
      for (std::size_t i = 0; i < n; ++i) w.text(std::string(length, 'a'));
    });
  };
  const auto read_texts = [](WireReader& r) {
    std::vector<std::string> out;
    r.list(out, [](WireReader& rr, std::string& s) { s = rr.text(); });
    return out;
  };
  constexpr std::size_t kString = sizeof(std::string);
  const std::size_t small = std::string().capacity();
  struct Case {
    const char* what;
    Bytes in;
    std::size_t bound;
    std::size_t counted;  // when it fits
    bool fits;
  };
  const Case cases[] = {
      {"empty texts", texts(100, 0), 1 << 20, 100 * kString, true},
      {"texts in the string's own buffer", texts(10, small), 1 << 20, 10 * kString, true},
      {"texts on the heap", texts(10, small + 1), 1 << 20, 10 * (kString + small + 2), true},
      {"exactly at the bound", texts(100, 0), 100 * kString, 100 * kString, true},
      {"one element past the bound", texts(101, 0), 100 * kString, 0, false},
      {"a heap text past the bound", texts(1, 200), kString + 200, 0, false},
  };
  for (const Case& c : cases) {
    WireReader r(c.in, c.bound);
    const std::vector<std::string> out = read_texts(r);
    if (c.fits) {
      EXPECT_TRUE(r.ok()) << c.what;
      EXPECT_EQ(r.decoded_bytes(), c.counted) << c.what;
    } else {
      EXPECT_EQ(r.error(), DecodeError::TooLarge) << c.what;
      EXPECT_LE(r.decoded_bytes(), c.bound) << c.what;
      EXPECT_LE(out.capacity() * kString, c.bound) << c.what << ": the buffer stays within the bound";
    }
  }
  // A map's entries, a repeated key included, each count a node besides their texts.
  const Bytes map = hex("02 01 61 01 31 01 61 01 32");
  WireReader r(map);
  std::map<std::string, std::string> m;
  r.text_map(m);
  ASSERT_TRUE(r.ok());
  EXPECT_GE(r.decoded_bytes(), 2 * 2 * kString);
}

// A long list of small records grows its buffer by doubling past the up-front 1 MiB, but never
// beyond what the bound allows, and the room a grown buffer holds beyond its elements counts too.
TEST(Wire, ListGrowthStaysWithinTheBoundAndIsCounted) {
  constexpr std::size_t kElements = 400'000;  // 1.6 MB of u32 values, one byte each on the wire
  Bytes in = written([](WireWriter& w) { w.count(kElements); });
  in.resize(in.size() + kElements, 0x01);
  const auto read = [&](std::size_t bound, std::vector<std::uint32_t>& out) {
    WireReader r(in, bound);
    r.list(out, [](WireReader& rr, std::uint32_t& v) { v = rr.u32(); });
    return r;
  };
  {
    std::vector<std::uint32_t> out;
    const WireReader r = read(kMaxDecodedMessageBytes, out);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(out.size(), kElements);
    EXPECT_EQ(r.decoded_bytes(), out.capacity() * sizeof(std::uint32_t));
  }
  {
    constexpr std::size_t kBound = 1'500'000;
    std::vector<std::uint32_t> out;
    const WireReader r = read(kBound, out);
    EXPECT_EQ(r.error(), DecodeError::TooLarge);
    EXPECT_LE(out.capacity() * sizeof(std::uint32_t), kBound);
    EXPECT_EQ(out.size(), kBound / sizeof(std::uint32_t));
  }
}

// Whole messages in both directions: lists of empty records that a few megabytes carry are refused
// for what they would decode into, while the same kind of message at an honest size decodes.
TEST(Wire, MessagesThatWouldDecodePastTheBoundAreRefused) {
  const auto match_info = [](std::size_t names) {
    server_msg::MatchInfo m;
    m.setup.ship_pool.assign(names, std::string());
    return encode_server_message(m);
  };
  const auto inputs = [](std::size_t samples) {
    return encode_client_message(client_msg::Inputs{std::vector<InputSample>(samples)});
  };
  const std::size_t names_past = kMaxDecodedMessageBytes / sizeof(std::string) + 1;
  const std::size_t samples_past = kMaxDecodedMessageBytes / sizeof(InputSample) + 1;
  EXPECT_EQ(decode_server_message(match_info(names_past)).error(), DecodeError::TooLarge);
  EXPECT_EQ(decode_client_message(inputs(samples_past)).error(), DecodeError::TooLarge);
  EXPECT_TRUE(decode_server_message(match_info(1000)).has_value());
  EXPECT_TRUE(decode_client_message(inputs(3)).has_value());

  std::size_t counted = 0;
  ASSERT_TRUE(decode_server_message_counted(match_info(1000), counted).has_value());
  EXPECT_EQ(counted, 1000 * sizeof(std::string));
  EXPECT_EQ(decode_server_message_counted(match_info(names_past), counted).error(), DecodeError::TooLarge);
  EXPECT_LE(counted, kMaxDecodedMessageBytes);
}

}  // namespace
}  // namespace wire_test
}  // namespace hv::net

/*
 * Tests the pack manifest rules: where each entry class is placed under a base folder, which
 * names, classes and digests are refused for the data folder and the cache, how temporary download
 * names are built and numbered, how the JSON manifest is read, and that the compiled-in manifest
 * matches the files found in the data folder. Each test calls the manifest functions directly on
 * hand-built entries, with no files involved except in the last test.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hv_client/mesh/folders.hpp"
#include "hv_client/packs/pack_manifest.hpp"

namespace hv::client {
namespace packs_pack_manifest_test {
namespace {

namespace fs = std::filesystem;

// 64 hex characters, a digest shape the path checks accept, so the cases below fail only for the
// part they change.
const std::string kDigest(64, 'a');

// The size is fixed at 10 because the path functions tested here depend only on name, class and
// digest.
PackEntry entry(std::string name, std::string cls, std::string digest = kDigest) {
  return PackEntry{std::move(name), std::move(cls), std::move(digest), 10};
}

TEST(PackEntryPath, EachClassHasItsPlaceUnderTheBase) {
  const fs::path b = "/B";
  // For the skybox class the part of the name before the underscore becomes a folder and the rest
  // becomes the file name, so "ventry_sky.hvsky" lands at skybox/ventry/sky.hvsky.
  EXPECT_EQ(pack_entry_path(b, entry("ventry_sky.hvsky", "skybox")), fs::path("/B/skybox/ventry/sky.hvsky"));
  EXPECT_EQ(pack_entry_path(b, entry("cockpit.hvpack", "cockpit")), fs::path("/B/models/cockpit.hvpack"));
  EXPECT_EQ(pack_entry_path(b, entry("fighter_v5_r85.hvpack", "fighter")),
            fs::path("/B/models/fighter/fighter_v5_r85.hvpack"));
  // Every other class shown here goes to models/<class>/<name>; cockpit is the one class shown
  // that sits directly in models.
  for (const char* cls : {"bomber", "capital", "scenery", "ordnance"}) {
    EXPECT_EQ(pack_entry_path(b, entry("x.hvpack", cls)), fs::path("/B/models") / cls / "x.hvpack") << cls;
  }
}

// Device names such as CON, com1, lpt9 and nul are refused in any letter case and with or without
// an extension, while longer names like console and com10 pass. A leading dot, a trailing dot or
// space, either slash, a drive colon, an empty name, an unknown or capitalised class, a
// 63-character digest and a non-hex digest are refused. A 64-character upper-case digest passes,
// and a skybox name with no part before the underscore is refused.
TEST(PackEntryPath, RefusesNamesThatCouldSteerOrBreakAPath) {
  struct Case {
    PackEntry e;
    bool ok;
  } cases[] = {
      {entry("CON.hvpack", "scenery"), false},     {entry("com1.hvpack", "scenery"), false},
      {entry("lpt9.x", "scenery"), false},         {entry("nul", "scenery"), false},
      {entry(".hidden", "scenery"), false},        {entry("name.", "scenery"), false},
      {entry("name ", "scenery"), false},          {entry("a/b.hvpack", "scenery"), false},
      {entry("a\\b.hvpack", "scenery"), false},    {entry("c:b.hvpack", "scenery"), false},
      {entry("", "scenery"), false},               {entry("x.hvpack", "station"), false},
      {entry("x.hvpack", "Scenery"), false},       {entry("x.hvpack", "scenery", std::string(63, 'a')), false},
      {entry("x.hvpack", "scenery", std::string(63, 'a') + "g"), false},
      {entry("sky.hvsky", "skybox"), false},       {entry("_sky.hvsky", "skybox"), false},
      {entry("console.hvpack", "scenery"), true},  {entry("com10.hvpack", "scenery"), true},
      {entry("x.hvpack", "scenery", std::string(64, 'F')), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e.name + " / " + c.e.cls);
    EXPECT_EQ(pack_entry_path("/B", c.e).has_value(), c.ok);
  }
  // The cache refuses the same names and digests, whatever the class.
  EXPECT_FALSE(pack_cache_path("/C", entry("CON.hvpack", "scenery")));
  // The cache path ignores the class, so "station" passes here though the data path refuses it,
  // and the digest is lowered: 64 'A' names the file with 64 'a'.
  EXPECT_EQ(pack_cache_path("/C", entry("x", "station", std::string(64, 'A'))), fs::path("/C") / std::string(64, 'a'));
}

TEST(PackTempName, ReplacesTheExtensionOrAppendsOne) {
  // Only the last extension is replaced by ".<first>-<second>.part"; a name with no dot gets the
  // suffix appended.
  EXPECT_EQ(pack_temp_name("sky.hvsky", 4312, 0), "sky.4312-0.part");
  EXPECT_EQ(pack_temp_name(std::string(64, 'e'), 4312, 1), std::string(64, 'e') + ".4312-1.part");
  EXPECT_EQ(pack_temp_name("a.b.hvpack", 7, 12), "a.b.7-12.part");
  // Each take returns the next number and peek shows the one the next take will return without
  // using it up.
  const std::uint64_t first = take_pack_temp_number();
  EXPECT_EQ(take_pack_temp_number(), first + 1);
  // Two takes after first leave the counter at first + 2.
  EXPECT_EQ(peek_pack_temp_number(), first + 2);
}

TEST(PackManifestReading, SkipsUnknownKeysAndRefusesRepeatsAndGaps) {
  // Unknown keys at both levels are skipped, and the largest unsigned 64-bit size is read exactly.
  // The digest "00" is accepted here because the parser does not check digests; the path functions
  // do.
  const auto m = parse_pack_manifest(
      R"({"_note":"x","files":[{"name":"a.hvpack","class":"scenery","sha256":"00","bytes":18446744073709551615,"extra":1}]})");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->files.size(), 1u);
  EXPECT_EQ(m->files[0].bytes, 18446744073709551615ull);
  // A repeated key, a missing size, a negative size and a missing file list are each refused with
  // a message that starts with the manifest's file name.
  for (const char* bad : {
           R"({"files":[{"name":"a","name":"b","class":"scenery","sha256":"00","bytes":1}]})",
           R"({"files":[{"name":"a","class":"scenery","sha256":"00"}]})",
           R"({"files":[{"name":"a","class":"scenery","sha256":"00","bytes":-1}]})",
           R"({"_note":"no files"})",
       }) {
    const auto r = parse_pack_manifest(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("packs.json: ")) << r.error();
  }
}

// The manifest compiled in lists the very files the game ships: every one has a place in the data
// folder, and the file there has the listed size and digest.
TEST(PackManifestReading, TheBuiltInManifestDescribesTheShippedPacks) {
  // Each entry must have a data-folder path, and the file there must match the listed size and
  // SHA-256 digest.
  const PackManifest m = builtin_pack_manifest();
  ASSERT_FALSE(m.files.empty());
  const fs::path data = find_data_folder();
  for (const PackEntry& e : m.files) {
    SCOPED_TRACE(e.name);
    const auto at = pack_entry_path(data, e);
    ASSERT_TRUE(at);
    std::ifstream in(*at, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), e.bytes);
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Compared as exact strings, so the built-in manifest's digests must be in the same letter
    // case that to_hex_string produces.
    EXPECT_EQ(to_hex_string(digest), e.sha256);
  }
}

}  // namespace
}  // namespace packs_pack_manifest_test
}  // namespace hv::client

/*
 * Tests the file side of pack downloads. pack_file_matches checks a path against a manifest
 * entry's size and digest, and the cache helpers keep a digest-named copy only while it verifies.
 * install_pack_file hard-links a source into place, download_pack_file streams a FakeSource body
 * into a checked file, fetch_pack_entry chains download, cache and install, and
 * pack_entry_is_cached gives verified installed files a cache copy. Results are judged by file
 * contents, inode numbers and the exact list of files left under a scratch folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <numeric>

#include "hv_client/packs/pack_files.hpp"
#include "hv_client/tests/packs/pack_kit.hpp"

namespace hv::client {
namespace packs_pack_files_test {
namespace {

namespace fs = std::filesystem;
using namespace pack_kit;
using server::test::ScratchDir;

TEST(PackFileMatches, OnlyARegularFileOfTheRightSizeAndDigest) {
  ScratchDir dir;
  const std::string bytes = pack_bytes(1000, 1);
  PackEntry e = entry_for("a.hvpack", "scenery", bytes);
  write_file(dir.path() / "right", bytes);
  std::string other = bytes;
  // One flipped bit keeps the length, so only the digest can catch this file.
  other[500] ^= 1;
  write_file(dir.path() / "changed", other);
  write_file(dir.path() / "short", bytes.substr(1));
  fs::create_symlink(dir.path() / "right", dir.path() / "link");
  fs::create_directories(dir.path() / "folder");
  EXPECT_TRUE(pack_file_matches(dir.path() / "right", e));
  // A symlink fails even though its target is the right file, as do a folder and a missing path.
  for (const char* bad : {"changed", "short", "link", "folder", "absent"}) {
    EXPECT_FALSE(pack_file_matches(dir.path() / bad, e)) << bad;
  }
  // The entry's digest is upper-cased in place, and the right file must still match.
  for (char& c : e.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(pack_file_matches(dir.path() / "right", e)) << "the digest's letter case does not matter";
}

TEST(CachedPackCopy, KeepsAVerifiedCopyAndRemovesAnythingElse) {
  ScratchDir dir;
  const std::string bytes = pack_bytes(300, 2);
  const PackEntry e = entry_for("a.hvpack", "scenery", bytes);
  // The cache path comes from the entry alone; the dereference assumes it exists for a scenery
  // entry.
  const fs::path at = *pack_cache_path(dir.path(), e);
  write_file(at, bytes);
  EXPECT_EQ(cached_pack_copy(dir.path(), e), at);
  write_file(at, pack_bytes(300, 3));
  // The same length with other bytes fails verification, and the cache helper deletes the file.
  EXPECT_FALSE(cached_pack_copy(dir.path(), e));
  EXPECT_FALSE(fs::exists(at)) << "a wrong file at the cache path is removed";
}

TEST(InstallPackFile, LinksTheSourceInPlaceAndNeverWritesThroughAPlantedLink) {
  ScratchDir dir;
  const std::string bytes = pack_bytes(5000, 4);
  write_file(dir.path() / "cache" / "src", bytes);
  write_file(dir.path() / "victim", "keep me");
  const fs::path dest = dir.path() / "data" / "models" / "a.hvpack";
  fs::create_directories(dest.parent_path());
  // Links at the next temporary names, as someone sharing the folder might plant them.
  const std::uint64_t next = peek_pack_temp_number();
  for (std::uint64_t n = next; n < next + 3; ++n)
    fs::create_symlink(dir.path() / "victim", dest.parent_path() / pack_temp_name("a.hvpack", ::getpid(), n));
  ASSERT_TRUE(install_pack_file(dir.path() / "cache" / "src", dest));
  EXPECT_EQ(read_file(dest), bytes);
  // Sharing an inode shows the data file is a hard link to the source; the source stays in place.
  EXPECT_EQ(inode_of(dest), inode_of(dir.path() / "cache" / "src"));
  EXPECT_TRUE(fs::exists(dir.path() / "cache" / "src"));
  EXPECT_EQ(read_file(dir.path() / "victim"), "keep me");
}

struct DownloadFixture {
  ScratchDir dir;
  std::string bytes = pack_bytes(100, 5);
  PackEntry e = entry_for("fighter.hvpack", "fighter", bytes);
  FakeSource source;
  std::uint64_t reported = 0;
  // Adds up every byte count the download reports, so tests can compare it with the accepted
  // chunks.
  PackProgressFn progress = [this](std::uint64_t n) { reported += n; };
  fs::path dest() const { return dir.path() / "models" / "fighter" / "fighter.hvpack"; }
};

TEST(DownloadPackFile, AVerifiedBodyIsRenamedIntoPlace) {
  DownloadFixture f;
  f.source.bodies["fighter.hvpack"] = f.bytes;
  ASSERT_TRUE(download_pack_file(f.dest(), f.e, f.source, f.progress, nullptr));
  EXPECT_EQ(read_file(f.dest()), f.bytes);
  // The whole body is reported and no temporary file is left beside the final one.
  EXPECT_EQ(f.reported, f.bytes.size());
  EXPECT_EQ(files_under(f.dir.path()), std::vector<std::string>{"models/fighter/fighter.hvpack"});
}

// A body that is short, long, or of the right length with other bytes never leaves a file behind,
// and a chunk that would pass the listed size is refused before any of it is written.
TEST(DownloadPackFile, AWrongBodyLeavesNoFile) {
  // Error 3011 covers a short, changed or empty body, and 3012 covers a body longer than listed,
  // refused at the chunk that would pass the size.
  struct Case {
    const char* what;
    std::function<std::string(std::string)> body;
    std::uint16_t number;
  } cases[] = {
      {"one byte short", [](std::string b) { return b.substr(1); }, 3011},
      {"one byte more", [](std::string b) { return b + "x"; }, 3012},
      {"one byte changed", [](std::string b) { b[40] ^= 0x10; return b; }, 3011},
      {"empty", [](std::string) { return std::string(); }, 3011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadFixture f;
    f.source.bodies["fighter.hvpack"] = c.body(f.bytes);
    const auto got = download_pack_file(f.dest(), f.e, f.source, f.progress, nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().row.number, c.number);
    EXPECT_EQ(got.error().detail, "");
    EXPECT_EQ(files_under(f.dir.path()), std::vector<std::string>{});
    // What was reported always equals the sum of the accepted chunks, which never exceeds the
    // listed size.
    const std::uint64_t taken = std::accumulate(f.source.accepted.begin(), f.source.accepted.end(), std::uint64_t{0});
    EXPECT_EQ(f.reported, taken);
    EXPECT_LE(taken, f.e.bytes);
  }
}

TEST(DownloadPackFile, ARaisedCancelFailsTheNextChunkAndLeavesNoFile) {
  DownloadFixture f;
  f.source.bodies["fighter.hvpack"] = f.bytes;
  std::atomic<bool> cancel{false};
  // The flag goes up before chunk index 3, so three chunks are accepted and the next one fails as
  // cancelled.
  f.source.before_chunk = [&](std::size_t k) {
    if (k == 3) cancel = true;
  };
  const auto got = download_pack_file(f.dest(), f.e, f.source, f.progress, &cancel);
  ASSERT_FALSE(got);
  EXPECT_EQ(pack_error_line(got.error()), "HV-3010: The download was interrupted. (cancelled)");
  EXPECT_EQ(f.source.accepted.size(), 3u);
  EXPECT_EQ(files_under(f.dir.path()), std::vector<std::string>{});
}

TEST(DownloadPackFile, ALinkFailureCreatesNoFile) {
  DownloadFixture f;
  f.source.link_error = pack_error(net::errors::pack_unknown, "HTTP 404 no_such_pack");
  const auto got = download_pack_file(f.dest(), f.e, f.source, f.progress, nullptr);
  ASSERT_FALSE(got);
  // The source's link error is passed back unchanged.
  EXPECT_EQ(got.error(), *f.source.link_error);
  EXPECT_EQ(files_under(f.dir.path()), std::vector<std::string>{});
}

TEST(FetchPackEntry, DownloadsIntoTheCacheOnceAndInstallsTheSameFile) {
  DownloadFixture f;
  f.source.bodies["fighter.hvpack"] = f.bytes;
  const fs::path data = f.dir.path() / "data", cache = f.dir.path() / "cache";
  const auto got = fetch_pack_entry(data, cache, f.e, f.source, f.progress, nullptr);
  ASSERT_TRUE(got) << pack_error_line(got.error());
  EXPECT_EQ(*got, data / "models/fighter/fighter.hvpack");
  // The first fetch downloads into the cache under the digest name and hard-links the data file to
  // it.
  EXPECT_EQ(inode_of(*got), inode_of(cache / f.e.sha256));
  // A wiped data folder comes back from the cache without asking the service.
  fs::remove_all(data);
  f.reported = 0;
  // The refetch uses the cache, so link_calls stays at 1 and the whole size is reported at once.
  ASSERT_TRUE(fetch_pack_entry(data, cache, f.e, f.source, f.progress, nullptr));
  EXPECT_EQ(f.source.link_calls, 1);
  EXPECT_EQ(f.reported, f.bytes.size()) << "a cached entry counts whole at once";
  EXPECT_EQ(read_file(*got), f.bytes);
  // Without a cache the download goes straight into place.
  ScratchDir other;
  // With no cache, this fetch asks the source again, which takes link_calls to 2.
  ASSERT_TRUE(fetch_pack_entry(other.path(), std::nullopt, f.e, f.source, f.progress, nullptr));
  EXPECT_EQ(files_under(other.path()), std::vector<std::string>{"models/fighter/fighter.hvpack"});
  // An entry with no place fails before anything is asked.
  PackEntry bad = f.e;
  bad.cls = "station";
  // A class with no folder gives 3013 before the source is asked, so link_calls stays at 2.
  const auto refused = fetch_pack_entry(data, cache, bad, f.source, f.progress, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().row.number, 3013);
  EXPECT_EQ(f.source.link_calls, 2);
}

TEST(PackEntryIsCached, GivesVerifiedInstalledFilesACacheCopyAndNeverDownloads) {
  ScratchDir dir;
  const fs::path data = dir.path() / "data", cache = dir.path() / "cache";
  const std::string good = pack_bytes(64, 6), wrong = pack_bytes(64, 7);
  const PackEntry a = entry_for("a.hvpack", "scenery", good);
  const PackEntry b = entry_for("b.hvpack", "scenery", good + "b");
  write_file(data / "models/scenery/a.hvpack", good);
  write_file(data / "models/scenery/b.hvpack", wrong + "b");  // right length, other bytes
  // The verified installed a gets its cache copy as a hard link.
  EXPECT_TRUE(pack_entry_is_cached(data, cache, a));
  EXPECT_EQ(inode_of(cache / a.sha256), inode_of(data / "models/scenery/a.hvpack"));
  // b has the right length but not the right bytes, so it is neither cached nor copied.
  EXPECT_FALSE(pack_entry_is_cached(data, cache, b));
  EXPECT_FALSE(fs::exists(cache / b.sha256));
  // A cache file of the right length is taken as it is (not hashed).
  write_file(cache / b.sha256, wrong + "b");
  // An existing cache file is judged by its length only, so the wrong bytes pass here.
  EXPECT_TRUE(pack_entry_is_cached(data, cache, b));
}

}  // namespace
}  // namespace packs_pack_files_test
}  // namespace hv::client

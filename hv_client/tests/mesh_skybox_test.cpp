/*
 * Tests reading, checking and writing packed skyboxes, and loading a skybox from a folder of six
 * PNG faces. Each test gets its own empty temp folder. Helpers build raw pack headers and small
 * PNG faces that the tests write to disk. The cases cover the pack length for each face size, one
 * error message per kind of broken input, the folder's preference for a pack over its faces, the
 * rules for faces, and a written pack read back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hv_client/mesh/sky_writer.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "hv_client/ui/picture.hpp"

namespace hv::client {
namespace mesh_skybox_test {
namespace {

namespace fs = std::filesystem;

class Skybox : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; remove_all first clears anything left
    // by a crashed run.
    root_ = fs::temp_directory_path() / ("hv_skybox_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A pack header for `size` and `mips` followed by `body` zero bytes.
  static std::vector<std::byte> pack(uint32_t size, uint32_t mips, uint64_t body, uint32_t version = 1) {
    // The header is 16 bytes of four uint32 fields, and any body after it is zeros.
    std::vector<std::byte> out(16 + body);
    const uint32_t h[4] = {0, version, size, mips};
    std::memcpy(out.data(), h, 16);
    // This overwrites the first header field, so the magic always leads whatever h held there.
    std::memcpy(out.data(), "HVSK", 4);
    return out;
  }

  static std::vector<std::byte> face(uint32_t side, ui::PngKind kind = ui::PngKind::Rgb, uint8_t depth = 8) {
    const size_t channels = kind == ui::PngKind::Rgb ? 3 : 1;
    // Every byte is 7, so an RGB face decodes to pixels of 7, 7, 7.
    std::vector<uint8_t> pixels(size_t{side} * side * channels * depth / 8, 7);
    const std::array<uint8_t, 3> palette[] = {{7, 7, 7}, {8, 8, 8}, {9, 9, 9}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
    return ui::encode_png({{side, side, depth, kind}, pixels, palette, {}});
  }

  void write_faces(const fs::path& folder, uint32_t side) {
    fs::create_directories(folder);
    for (const std::string_view f : kSkyFaceNames) write(folder / (std::string(f) + ".png"), face(side));
  }

  fs::path root_;
};

TEST_F(Skybox, PackLengthsFollowTheirFaceSize) {
  struct Case {
    uint32_t size, mips;
    uint64_t bytes;
  };
  // Each level holds one byte per pixel for six faces, and faces below 4 pixels round up to one
  // 4x4 block. For size 256 that is 393216 + 98304 + 24576 + 6144 + 1536 + 384 + 3 × 96 = 524448,
  // plus the 16-byte header gives 524464. For size 4 it is 16 + 3 × 96 = 304.
  for (const Case& c : {Case{4, 3, 304}, Case{256, 9, 524'464}, Case{1024, 11, 8'388'784}}) {
    const fs::path file = root_ / "sky.hvsky";
    write(file, pack(c.size, c.mips, c.bytes - 16));
    auto sky = read_skybox_pack(file);
    ASSERT_TRUE(sky) << sky.error();
    EXPECT_TRUE(sky->block_compressed);
    EXPECT_EQ(sky->face_size, c.size);
    ASSERT_EQ(sky->levels.size(), c.mips);
    uint64_t total = 16;
    for (const auto& level : sky->levels) total += level.size();
    EXPECT_EQ(total, c.bytes);
    if (c.size == 4) {
      for (const auto& level : sky->levels) EXPECT_EQ(level.size(), 96u);
    }
  }
  // The header alone is enough: the pack has no body, yet its full length comes back.
  EXPECT_EQ(sky_pack_length(pack(4096, 13, 0)).value(), 134'217'904u);
}

TEST_F(Skybox, BrokenPacksNameTheirFault) {
  struct Case {
    std::vector<std::byte> file;
    std::string message;
  };
  // Fifteen bytes are too few to hold the 16-byte header.
  std::vector<std::byte> fifteen = pack(4, 3, 0);
  fifteen.resize(15);
  // Each case breaks exactly one rule. A 1024 face needs 11 mips, and the version 2 case has a
  // body of the right length.
  const Case cases[] = {
      {pack(1024, 10, 8'388'784 - 16), "skybox mip count does not match its size"},
      {pack(1024, 11, 8'388'784 - 17), "skybox file is shorter than its header says"},
      {pack(1024, 11, 8'388'784 - 15), "skybox file is longer than its header says"},
      {pack(4100, 13, 0), "skybox face size must be a multiple of 4 up to 4096"},
      {pack(6, 3, 0), "skybox face size must be a multiple of 4 up to 4096"},
      {pack(0, 0, 0), "skybox face size must be a multiple of 4 up to 4096"},
      {pack(4, 3, 288, 2), "unknown skybox version"},
      {fifteen, "not a packed skybox"},
  };
  const fs::path file = root_ / "sky.hvsky";
  for (const Case& c : cases) {
    write(file, c.file);
    auto sky = read_skybox_pack(file);
    ASSERT_FALSE(sky);
    // Reading from a file adds the path before the message, while parsing the bytes gives the bare
    // message.
    EXPECT_EQ(sky.error(), file.string() + ": " + c.message);
    EXPECT_EQ(parse_skybox_pack(c.file).error(), c.message);
  }
  auto missing = read_skybox_pack(root_ / "none.hvsky");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (root_ / "none.hvsky").string() + ": No such file or directory");
}

TEST_F(Skybox, AFolderPrefersItsPackAndOtherwiseReadsTheFaces) {
  write_faces(root_ / "both", 8);
  write(root_ / "both" / "sky.hvsky", pack(4, 3, 288));
  auto both = load_skybox_images(root_ / "both");
  ASSERT_TRUE(both) << both.error();
  EXPECT_TRUE(both->block_compressed);

  write_faces(root_ / "faces", 8);
  // A directory with the pack's name is not taken as a pack, so the faces are read.
  fs::create_directories(root_ / "faces" / "sky.hvsky");
  auto faces = load_skybox_images(root_ / "faces");
  ASSERT_TRUE(faces) << faces.error();
  EXPECT_FALSE(faces->block_compressed);
  EXPECT_EQ(faces->face_size, 8u);
  ASSERT_EQ(faces->levels.size(), 1u);
  // Faces come back as one RGBA level: 6 × 8 × 8 × 4 bytes, with alpha set to 255.
  ASSERT_EQ(faces->levels[0].size(), 6u * 8 * 8 * 4);
  EXPECT_EQ(std::vector<uint8_t>(faces->levels[0].begin(), faces->levels[0].begin() + 4),
            (std::vector<uint8_t>{7, 7, 7, 255}));

  // A broken pack is not followed by the faces.
  write_faces(root_ / "bad_pack", 8);
  // The pack's length is wrong, and the load fails rather than falling back to the faces.
  write(root_ / "bad_pack" / "sky.hvsky", pack(4, 3, 0));
  EXPECT_FALSE(load_skybox_images(root_ / "bad_pack"));
}

TEST_F(Skybox, FacesFollowTheirRules) {
  struct Case {
    std::string_view face;
    std::vector<std::byte> png;
    std::string message;
  };
  // Each case puts one bad face in a folder of good 512 faces, and the error must name that face's
  // file.
  const Case cases[] = {
      {"nz", face(256), "every face must be 512 pixels"},
      {"py", face(512, ui::PngKind::Grey, 16), "faces must be 8-bit"},
      {"px", face(512, ui::PngKind::Palette, 8), "unsupported colour type Indexed"},
      {"ny", ui::encode_png({{512, 256, 8, ui::PngKind::Grey}, std::vector<uint8_t>(512 * 256), {}, {}}),
       "faces must be square"},
  };
  for (const Case& c : cases) {
    const fs::path folder = root_ / c.face;
    write_faces(folder, 512);
    const fs::path path = folder / (std::string(c.face) + ".png");
    write(path, c.png);
    auto sky = read_skybox_faces(folder);
    ASSERT_FALSE(sky);
    EXPECT_EQ(sky.error(), path.string() + ": " + c.message);
  }
  write_faces(root_ / "missing", 4);
  // A single missing face fails the whole folder.
  fs::remove(root_ / "missing" / "py.png");
  auto missing = read_skybox_faces(root_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (root_ / "missing" / "py.png").string() + ": No such file or directory");
}

TEST_F(Skybox, AWrittenPackReadsBackWithItsWholeChain) {
  std::array<RgbaImage, 6> faces;
  for (size_t f = 0; f < 6; ++f) {
    faces[f] = {16, 16, std::vector<uint8_t>(16 * 16 * 4, static_cast<uint8_t>(40 * f))};
  }
  const std::vector<std::byte> bytes = write_skybox_pack(faces);
  EXPECT_EQ(bytes.size(), sky_pack_length(bytes).value());
  auto sky = parse_skybox_pack(bytes);
  ASSERT_TRUE(sky) << sky.error();
  // Sixteen-pixel faces give levels 16, 8, 4, 2 and 1, and level 0 holds one byte per pixel: 6 ×
  // 16 × 16.
  EXPECT_EQ(sky->levels.size(), 5u);
  EXPECT_EQ(sky->levels[0].size(), 6u * 16 * 16);
  // Faces of unequal size make the writer return no bytes instead of an error.
  faces[3].width = 8;
  EXPECT_TRUE(write_skybox_pack(faces).empty());
}

}  // namespace
}  // namespace mesh_skybox_test
}  // namespace hv::client

// Colour-grade tables: the neutral table, lift/gamma/gain, lookup pictures and the map loader's
// fall-backs with their log lines.
#include "hv_client/platform/log.hpp"
#include "hv_client/render/grade_table.hpp"
#include "hv_rating/tests/temp_dir.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace hv::client {
namespace grade_table_test {
namespace {

using rating::testing::TempDir;

// Returns the four RGBA bytes of the entry at grade_lut_index(r, g, b); these tests use
// coordinates 0..31 per channel.
std::array<uint8_t, 4> entry(const std::vector<uint8_t>& lut, uint32_t r, uint32_t g, uint32_t b) {
  const size_t i = grade_lut_index(r, g, b);
  return {lut[i], lut[i + 1], lut[i + 2], lut[i + 3]};
}

// libpng write callback: each chunk of output is appended to the vector given as the io pointer in
// png_set_write_fn.
void append_png(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<std::byte>*>(png_get_io_ptr(png));
  const auto* p = reinterpret_cast<const std::byte*>(data);
  out->insert(out->end(), p, p + n);
}
// Output goes to memory, so there is nothing to flush.
void flush_png(png_structp) {}

// A PNG of any kind libpng writes; `pixels` holds the rows as they are stored (palette: indices).
std::vector<std::byte> encode_png(uint32_t w, uint32_t h, int colour_type, int bit_depth,
                                  const std::vector<uint8_t>& pixels) {
  std::vector<std::byte> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point; the structs are destroyed and an empty
  // vector is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append_png, flush_png);
  png_set_IHDR(png, info, w, h, bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Only palette images get this two-colour palette. The palette case below writes all indices as
  // 0.
  std::array<png_color, 2> palette{png_color{0, 0, 0}, png_color{255, 0, 0}};
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 2);
  png_write_info(png, info);
  // Bytes per row come from dividing the pixel count by the height, so pixels must hold exactly h
  // equal rows. For example, 1024x32 RGB at 16 bits is 1024*32*6 / 32 = 6144 bytes per row.
  const size_t row = pixels.size() / h;
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(pixels.data() + y * row));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// 1024 x 32 RGB, black but for one pure red pixel at (33, 2).
std::vector<std::byte> red_dot_lut(int colour_type = PNG_COLOR_TYPE_RGB) {
  const int channels = colour_type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
  std::vector<uint8_t> px(size_t{1024} * 32 * static_cast<size_t>(channels), 0);
  // Byte (2*1024+33)*channels is the red channel of pixel (33, 2). Since 33 = 32 + 1, it is
  // position 1 in the second 32-wide slice, and the tests find it at entry (1, 2, 1).
  px[(2 * 1024 + 33) * static_cast<size_t>(channels)] = 255;
  return encode_png(1024, 32, colour_type, 8, px);
}

TEST(GradeTable, NeutralTableMapsEachEntryToItsCoordinatesWithTheDefaultLook) {
  const auto t = identity_grade_lut();
  ASSERT_EQ(t.lut.size(), kGradeLutBytes);
  // The neutral table spreads 0..31 over 0..255 and rounds. Level 1 gives 255/31 = 8.2, so 8;
  // level 16 gives 131.6, so 132. Alpha is always 255.
  EXPECT_EQ(entry(t.lut, 0, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(entry(t.lut, 1, 0, 0), (std::array<uint8_t, 4>{8, 0, 0, 255}));
  EXPECT_EQ(entry(t.lut, 0, 16, 0), (std::array<uint8_t, 4>{0, 132, 0, 255}));
  EXPECT_EQ(entry(t.lut, 31, 31, 31), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(t.exposure, 0.0f);
  EXPECT_EQ(t.vignette, 0.12f);
  EXPECT_EQ(t.auto_exposure, sim::AutoExposureDef{});
  EXPECT_TRUE(t.auto_exposure.enabled);
}

TEST(GradeTable, LiftGammaGainComputesPerChannelAndCarriesTheSettings) {
  sim::GradeDef neutral;
  auto same = build_grade_table(neutral, {});
  ASSERT_TRUE(same) << same.error();
  // A default GradeDef must give exactly the neutral table.
  EXPECT_EQ(same->lut, identity_grade_lut().lut);

  sim::GradeDef half;
  half.gain = {0.5f, 0.5f, 0.5f};
  half.exposure = 0.5f;
  half.vignette = 0.3f;
  half.auto_exposure.enabled = false;
  auto t = build_grade_table(half, {});
  ASSERT_TRUE(t);
  // Gain 0.5 at white gives 255*0.5 = 127.5, which rounds to 128.
  EXPECT_EQ(entry(t->lut, 31, 31, 31), (std::array<uint8_t, 4>{128, 128, 128, 255}));
  EXPECT_EQ(t->exposure, 0.5f);
  EXPECT_EQ(t->vignette, 0.3f);
  EXPECT_FALSE(t->auto_exposure.enabled);

  // Lift raises black, gamma 2 brightens the middle, each on its own channel.
  sim::GradeDef mixed;
  mixed.lift = {0.2f, 0.0f, 0.0f};
  mixed.gamma = {1.0f, 2.0f, 1.0f};
  auto m = build_grade_table(mixed, {});
  ASSERT_TRUE(m);
  // A lift of 0.2 raises red at black to 0.2*255 = 51, while the other channels stay 0.
  EXPECT_EQ(entry(m->lut, 0, 0, 0), (std::array<uint8_t, 4>{51, 0, 0, 255}));
  // Level 8: t = 8/31, sqrt(t) = 0.508 -> 130.
  EXPECT_EQ(entry(m->lut, 0, 8, 0)[1], 130);
  // Blue keeps gamma 1: 8/31*255 = 65.8, which rounds to 66.
  EXPECT_EQ(entry(m->lut, 0, 8, 8)[2], 66);
}

TEST(GradeTable, LookupPicturesDecodeInTableOrderOrAreRefused) {
  for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA}) {
    auto lut = decode_grade_table_image(red_dot_lut(type));
    ASSERT_TRUE(lut) << lut.error();
    // For RGBA input the alpha read back is 255, even though the picture's alpha bytes are all 0.
    EXPECT_EQ(entry(*lut, 1, 2, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(entry(*lut, 1, 2, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  }
  struct Case {
    std::vector<std::byte> file;
    std::string error;
  };
  std::vector<Case> cases;
  // Only the start of each error is compared. The "lookup table: " cases accept any text the
  // decoder adds after that prefix.
  cases.push_back({encode_png(512, 512, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(512 * 512 * 3)),
                   "lookup table must be 1024 x 32 pixels (32 slices of 32 x 32), got 512 x 512"});
  cases.push_back({encode_png(1024, 32, PNG_COLOR_TYPE_PALETTE, 8, std::vector<uint8_t>(1024 * 32)),
                   "lookup table must be an 8-bit RGB or RGBA PNG"});
  cases.push_back({encode_png(1024, 32, PNG_COLOR_TYPE_RGB, 16, std::vector<uint8_t>(1024 * 32 * 6)),
                   "lookup table must be an 8-bit RGB or RGBA PNG"});
  cases.push_back({encode_png(1024, 32, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint8_t>(1024 * 32)),
                   "lookup table must be an 8-bit RGB or RGBA PNG"});
  // The file is refused by size alone; its bytes are all zero and are never decoded.
  cases.push_back({std::vector<std::byte>(kMaxGradeLutFileBytes + 1), "lookup table file is larger than 1 MB"});
  auto cut = red_dot_lut();
  cut.resize(cut.size() / 2);
  // A valid PNG cut to half its length.
  cases.push_back({cut, "lookup table: "});
  cases.push_back({std::vector<std::byte>(40, std::byte{7}), "lookup table: "});
  for (const auto& c : cases) {
    auto r = decode_grade_table_image(c.file);
    ASSERT_FALSE(r) << c.error;
    // Compares the error's prefix with the expected text.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
  }
}

void write_bytes(const std::filesystem::path& p, const std::vector<std::byte>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// A small valid map, with the given text inserted as its first member.
void write_map(const std::filesystem::path& root, const std::string& extra) {
  std::filesystem::create_directories(root / "maps");
  // The extra text goes right after the opening brace, so text that is not empty must end with a
  // comma.
  std::ofstream(root / "maps" / "duel.json") << "{" << extra << R"(
  "schema_version": 1, "name": "duel",
  "spawn_points": [{"position": [0.0, 0.0, 800.0], "facing_deg": 0.0, "team": 1},
                   {"position": [0.0, 0.0, -800.0], "facing_deg": 180.0, "team": 2}],
  "bounds": {"width_m": 2000.0, "depth_m": 2000.0, "height_m": 1000.0, "warning_m": 200.0, "countdown_s": 8.0},
  "objects": []
})";
}

TEST(GradeTable, LookupFoldersAreSearchedInOrderAndNamesStayInsideThem) {
  TempDir dir;
  const auto mods = dir.path() / "mods" / "luts";
  const auto data = dir.path() / "data" / "luts";
  // Folders are searched in list order, so mods comes before data.
  const std::vector<std::filesystem::path> folders{mods, data};
  write_bytes(data / "warm.png", red_dot_lut());
  sim::GradeDef g;
  g.lut = "warm";
  g.vignette = 0.4f;
  auto t = build_grade_table(g, folders);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(entry(t->lut, 1, 2, 1)[0], 255);
  EXPECT_EQ(t->vignette, 0.4f);
  // The mods folder's picture of the same name wins.
  std::vector<uint8_t> green(size_t{1024} * 32 * 3, 0);
  // Offset +1 sets the green byte of the same pixel (33, 2) that red_dot_lut makes red.
  green[(2 * 1024 + 33) * 3 + 1] = 255;
  write_bytes(mods / "warm.png", encode_png(1024, 32, PNG_COLOR_TYPE_RGB, 8, green));
  t = build_grade_table(g, folders);
  ASSERT_TRUE(t);
  EXPECT_EQ(entry(t->lut, 1, 2, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));

  // A file too large on disk is refused by its size, a broken one with its path.
  write_bytes(data / "big.png", std::vector<std::byte>(kMaxGradeLutFileBytes + 1));
  g.lut = "big";
  EXPECT_EQ(build_grade_table(g, folders).error(), (data / "big.png").string() + ": lookup table file is larger than 1 MB");
  // Every name gets the same "no such table" error. "../luts/warm" is refused even though, from
  // the mods folder, it would lead to the warm.png written above.
  for (const char* name : {"nope", "../luts/warm", "", ".hidden", "a/b"}) {
    g.lut = name;
    EXPECT_EQ(build_grade_table(g, folders).error(), fmt::format("grade: no lookup table named `{}`", name)) << name;
  }
}

TEST(GradeTable, MapLoaderFallsBackToTheNeutralTableAndLogsWhy) {
  TempDir dir;
  // The log is opened in the temporary folder so that client_log_tail reads only this test's
  // lines; it is closed again at the end.
  open_client_log(dir.path() / "config");
  const auto data = dir.path() / "data";
  // No such map: logged with the loader's text.
  auto t = load_map_grade_lut(data, std::nullopt, "duel");
  EXPECT_EQ(t.lut, identity_grade_lut().lut);
  EXPECT_NE(client_log_tail(4096).find("grade: map 'duel': "), std::string::npos);

  // A map without a grade: neutral, nothing logged.
  write_map(data, "");
  // Comparing the log's length before and after shows that loading a map with no grade writes
  // nothing.
  const auto before = client_log_tail(1 << 20).size();
  t = load_map_grade_lut(data, std::nullopt, "duel");
  EXPECT_EQ(t.lut, identity_grade_lut().lut);
  EXPECT_EQ(client_log_tail(1 << 20).size(), before);

  // A refused picture: the map name, the path and the decoder's text; the neutral table.
  write_map(data, R"("grade": {"lut": "warm", "vignette": 0.3},)");
  write_bytes(data / "luts" / "warm.png", encode_png(512, 512, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(512 * 512 * 3)));
  t = load_map_grade_lut(data, std::nullopt, "duel");
  EXPECT_EQ(t.lut, identity_grade_lut().lut);
  // When the picture is refused, the whole default look comes back, including vignette 0.12
  // instead of the map's 0.3.
  EXPECT_EQ(t.vignette, 0.12f);
  EXPECT_NE(client_log_tail(4096).find(fmt::format(
                "grade: map 'duel': {}: lookup table must be 1024 x 32 pixels (32 slices of 32 x 32), got 512 x 512",
                (data / "luts" / "warm.png").string())),
            std::string::npos);

  // The mods folder's table shadows the data folder's.
  const auto mods = dir.path() / "mods";
  write_bytes(mods / "luts" / "warm.png", red_dot_lut());
  // With the mods root given, mods/luts/warm.png is found before the refused picture in data/luts,
  // so the map's vignette of 0.3 is kept.
  t = load_map_grade_lut(data, mods, "duel");
  EXPECT_EQ(entry(t.lut, 1, 2, 1)[0], 255);
  EXPECT_EQ(t.vignette, 0.3f);
  // Closes the log opened above by passing nullopt.
  open_client_log(std::nullopt);
}

}  // namespace
}  // namespace grade_table_test
}  // namespace hv::client

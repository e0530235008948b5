// The backdrop pictures: the JPEG reader's kinds and refusals, the decode workers and the GPU cache
// (with a fake decoder whose timing the test holds, and once with the real one), and what the pass
// draws: the cover fit, the dim, the sRGB target and the loading card's inset.
#include "hv_client/tests/gpu_fixture.hpp"

#include "hv_client/render/backdrop.hpp"
#include "hv_client/render/ui_pass.hpp"
#include "hv_client/ui/jpeg.hpp"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <thread>

namespace hv::client::test {
namespace render_backdrop_test {
namespace {

using namespace hv::gpu;

// A JPEG of `components` channels (1 grey, 3 RGB, 4 CMYK) filled with `value` in every sample.
std::vector<uint8_t> encode_flat(uint32_t w, uint32_t h, int components, uint8_t value) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t{w} * static_cast<size_t>(components), value);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  return file;
}

// The offset of the frame header's precision byte (SOF0's first byte after its length).
size_t frame_header_at(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i + 4;
  }
  return 0;
}

TEST(BackdropJpeg, GreyAndColourDecodeOpaqueAndOtherKindsGiveNone) {
  const auto grey = ui::decode_jpeg_rgba(encode_flat(16, 8, 1, 90));
  ASSERT_TRUE(grey.has_value());
  EXPECT_EQ(grey->width, 16u);
  EXPECT_EQ(grey->height, 8u);
  ASSERT_EQ(grey->pixels.size(), 16u * 8u * 4u);
  for (size_t i = 0; i < grey->pixels.size(); i += 4) {
    ASSERT_NEAR(grey->pixels[i], 90, 1);
    ASSERT_EQ(grey->pixels[i + 1], grey->pixels[i]);
    ASSERT_EQ(grey->pixels[i + 2], grey->pixels[i]);
    ASSERT_EQ(grey->pixels[i + 3], 255);
  }

  ui::RgbaPicture orange{{}, 24, 16};
  for (size_t i = 0; i < 24u * 16u; ++i) orange.pixels.insert(orange.pixels.end(), {230, 120, 20, 7});
  const auto colour = ui::decode_jpeg_rgba(ui::encode_jpeg_rgb(orange, 95));
  ASSERT_TRUE(colour.has_value());
  EXPECT_EQ(colour->width, 24u);
  EXPECT_NEAR(colour->pixels[0], 230, 3);
  EXPECT_NEAR(colour->pixels[1], 120, 3);
  EXPECT_NEAR(colour->pixels[2], 20, 3);
  EXPECT_EQ(colour->pixels[3], 255);

  const std::vector<uint8_t> good = encode_flat(16, 8, 3, 200);
  std::vector<uint8_t> twelve_bit = good;
  twelve_bit[frame_header_at(good)] = 12;
  std::vector<uint8_t> sixteen_bit = encode_flat(16, 8, 1, 90);
  sixteen_bit[frame_header_at(sixteen_bit)] = 16;
  // Height and width are the two big-endian u16 after the precision.
  std::vector<uint8_t> too_wide = good;
  too_wide[frame_header_at(good) + 3] = 0x23;  // 9000 pixels
  too_wide[frame_header_at(good) + 4] = 0x28;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } refused[] = {
      {"CMYK", encode_flat(16, 8, 4, 100)},
      {"12-bit", twelve_bit},
      {"16-bit grey", sixteen_bit},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3))},
      {"wider than 8192", too_wide},
      {"empty", {}},
      {"not a JPEG", std::vector<uint8_t>(300, 0x41)},
  };
  for (const auto& r : refused) {
    ASSERT_NE(frame_header_at(good), 0u);
    EXPECT_FALSE(ui::decode_jpeg_rgba(r.bytes).has_value()) << r.what;
  }
}

TEST(BackdropJpeg, BuiltInPicturesAreFoundByTheirExactNameOnly) {
  EXPECT_FALSE(backdrop_picture_bytes("lobby.jpg").empty());
  for (const char* other : {"Lobby.jpg", "lobby", "lobby.jpg ", "map_duel.jpg", ""}) {
    EXPECT_TRUE(backdrop_picture_bytes(other).empty()) << other;
  }
}

// A decoder whose workers wait until the test lets them answer: one 2 x 2 picture per name, or
// (for names starting with "quiet") an end without a word.
struct FakeDecoder {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int started = 0;
  int answered = 0;

  BackdropWorker worker() {
    return [this](std::span<const uint8_t> bytes, Sender<BackdropDecode> tx) {
      std::unique_lock lock(mutex);
      ++started;
      changed.wait(lock, [&] { return open; });
      {
        // The sending end closes before the answer is counted, so a quiet end is seen at once.
        Sender<BackdropDecode> out = std::move(tx);
        if (bytes.size() > 1) out.send(ui::RgbaPicture{std::vector<uint8_t>(16, bytes[0]), 2, 2});
      }
      ++answered;
      changed.notify_all();
    };
  }
  void let_through() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  // Until `n` workers in all have answered (and so are about to end).
  void await_answers(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return answered >= n; });
  }
};

class BackdropCache : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = create_backdrop_pipeline(headless().device, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(made.has_value()) << made.error();
    state = std::make_unique<BackdropPictures>(std::move(*made));
    // Two bytes for a picture, one for a quiet worker; unknown names have none.
    state->bytes = [](std::string_view name) -> std::span<const uint8_t> {
      static const std::array<uint8_t, 2> picture = {120, 0};
      static const std::array<uint8_t, 1> quiet = {1};
      if (name.starts_with("quiet")) return quiet;
      if (name.size() == 5 && name.ends_with(".jpg")) return picture;
      return {};
    };
    state->worker = fake.worker();
    fake.let_through();
  }
  void ask(const std::string& name) { request_backdrop_picture(*state, headless().device, headless().queue, name); }
  // Asks and lets the decode finish, then asks again: the frame after it arrived.
  void load(const std::string& name) {
    const int before = fake.answered;
    ask(name);
    fake.await_answers(before + 1);
    ask(name);
  }
  std::vector<std::string> cached() const {
    std::vector<std::string> names;
    for (const BackdropEntry& e : state->cache) names.push_back(e.name);
    return names;
  }
  std::optional<std::string> current() const {
    return state->current ? std::optional(state->current->name) : std::nullopt;
  }

  FakeDecoder fake;
  std::unique_ptr<BackdropPictures> state;
};

TEST_F(BackdropCache, OneDecodeForAPictureAskedEveryFrameShownTheFrameAfterItArrives) {
  {
    std::lock_guard lock(fake.mutex);
    fake.open = false;
  }
  for (int frame = 0; frame < 5; ++frame) {
    ask("a.jpg");
    EXPECT_EQ(current(), std::nullopt) << frame;
  }
  EXPECT_EQ(state->pending.size(), 1u);
  fake.let_through();
  fake.await_answers(1);
  ask("a.jpg");
  EXPECT_EQ(current(), "a.jpg");
  EXPECT_EQ(state->current->width, 2u);
  EXPECT_TRUE(state->pending.empty());
  ask("a.jpg");
  EXPECT_EQ(fake.started, 1);
}

TEST_F(BackdropCache, TheLastThreeStayAndAHitBecomesTheMostRecent) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) load(name);
  EXPECT_EQ(cached(), (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg"}));
  EXPECT_EQ(fake.started, 4);
  // The first decodes anew.
  load("a.jpg");
  EXPECT_EQ(fake.started, 5);
  EXPECT_EQ(cached(), (std::vector<std::string>{"c.jpg", "d.jpg", "a.jpg"}));

  // A hit on the oldest makes it the newest: two new pictures evict the others, not it.
  ask("c.jpg");
  EXPECT_EQ(current(), "c.jpg");
  EXPECT_EQ(fake.started, 5);
  load("e.jpg");
  load("f.jpg");
  EXPECT_EQ(cached(), (std::vector<std::string>{"c.jpg", "e.jpg", "f.jpg"}));
  // The current picture outlives its eviction until the next request.
  ask("c.jpg");
  load("g.jpg");
  load("h.jpg");
  load("i.jpg");
  EXPECT_EQ(current(), "i.jpg");
  request_backdrop_picture(*state, headless().device, headless().queue, std::nullopt);
  EXPECT_EQ(current(), std::nullopt);
  EXPECT_EQ(state->requested, std::nullopt);
}

TEST_F(BackdropCache, UnknownNamesAndSilentWorkersFailForGood) {
  for (int i = 0; i < 3; ++i) ask("map_nowhere.jpg");
  EXPECT_EQ(fake.started, 0);
  EXPECT_EQ(current(), std::nullopt);
  EXPECT_EQ(state->failed, std::vector<std::string>{"map_nowhere.jpg"});

  ask("quiet.jpg");
  fake.await_answers(1);
  ask("a.jpg");  // any later request notices the worker's end
  EXPECT_EQ(state->failed, (std::vector<std::string>{"map_nowhere.jpg", "quiet.jpg"}));
  ask("quiet.jpg");  // never retried
  ASSERT_EQ(state->pending.size(), 1u);
  EXPECT_EQ(state->pending[0].name, "a.jpg");
  EXPECT_EQ(current(), std::nullopt);
}

TEST_F(BackdropCache, ShownNowIsCurrentInTheSameFrameAndWaitsForEveryDecode) {
  {
    std::lock_guard lock(fake.mutex);
    fake.open = false;
  }
  ask("a.jpg");
  // The workers are let through only after the wait has begun.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fake.let_through();
  });
  show_backdrop_picture_now(*state, headless().device, headless().queue, std::string("b.jpg"), 0.7f);
  opener.join();
  EXPECT_EQ(current(), "b.jpg");
  EXPECT_FLOAT_EQ(state->dim, 0.7f);
  EXPECT_TRUE(state->pending.empty());
  EXPECT_EQ(cached(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST(BackdropCacheReal, AnEmbeddedPictureDecodesOnItsWorkerAndUploads) {
  auto made = create_backdrop_pipeline(headless().device, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(made.has_value()) << made.error();
  BackdropPictures state = std::move(*made);
  request_backdrop_picture(state, headless().device, headless().queue, std::string("map_event_horizon.jpg"));
  EXPECT_EQ(state.pending.size(), 1u);
  wait_backdrop_pictures(state, headless().device, headless().queue);
  EXPECT_EQ(state.current->name, "map_event_horizon.jpg");
  EXPECT_EQ(state.current->width, 960u);
  EXPECT_EQ(state.current->height, 540u);
  EXPECT_TRUE(state.failed.empty());
}

// ---- drawing ----

const uint8_t* px(const ShotImage& img, uint32_t x, uint32_t y) { return &img.rgba[(size_t{y} * img.width + x) * 4]; }

// An interface renderer of the format whose backdrop holds `picture` as its current one.
struct DrawFixture {
  UiRenderer ui;
  TextureFormat format;

  DrawFixture(TextureFormat f, const ui::RgbaPicture& picture) : format(f) {
    auto made = new_ui_renderer(headless().device, headless().queue, f);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    ui = std::move(*made);
    ui.backdrop.requested = "test.jpg";
    upload_backdrop_picture(ui.backdrop, headless().device, headless().queue, "test.jpg", picture);
  }
  ShotImage draw(uint32_t w, uint32_t h) {
    auto& hd = headless();
    auto target = make_texture(format, w, h, TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
    auto enc = hd.device.create_command_encoder();
    auto done = draw_ui_pass(ui, hd.device, hd.queue, enc, *target.create_view(), w, h, {}, Color{0, 0, 1, 1});
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
    hd.queue.submit(enc.finish());
    return read_back_texture(hd.device, hd.queue, target, w, h);
  }
};

ui::RgbaPicture flat_picture(uint32_t w, uint32_t h, uint8_t v) {
  ui::RgbaPicture p{std::vector<uint8_t>(size_t{w} * h * 4, v), w, h};
  for (size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
  return p;
}

TEST(BackdropDraw, CoverFitCropsTheLongerSideEvenlyAndFillsTheShorter) {
  // 1376 x 768 on 1920 x 1080: s = 1.40625 fills the height, and 0.99225 of the width shows:
  // 5.33 texels are cut at each side. A 5-texel red band at the left is cut away; an 8-texel
  // one at the right shows; the top and bottom texel rows stay.
  ui::RgbaPicture p = flat_picture(1376, 768, 0);
  for (uint32_t y = 0; y < 768; ++y) {
    for (uint32_t x = 0; x < 1376; ++x) {
      uint8_t* d = &p.pixels[(size_t{y} * 1376 + x) * 4];
      if (x < 5 || x >= 1368) {
        d[0] = 255;
      } else if (y == 0) {
        d[2] = 255;
      } else {
        d[1] = 255;
      }
    }
  }
  DrawFixture f(TextureFormat::Rgba8Unorm, p);
  const ShotImage img = f.draw(1920, 1080);
  EXPECT_EQ(px(img, 0, 540)[0], 0);
  EXPECT_EQ(px(img, 0, 540)[1], 255);
  EXPECT_EQ(px(img, 1919, 540)[0], 255);
  EXPECT_GT(px(img, 960, 0)[2], 127);  // the top row: the picture's first
  EXPECT_EQ(px(img, 960, 1079)[1], 255);
  EXPECT_EQ(px(img, 960, 540)[3], 255);
}

TEST(BackdropDraw, TheDimIsHeldToZeroToOne) {
  DrawFixture f(TextureFormat::Rgba8Unorm, flat_picture(4, 4, 200));
  const struct {
    float dim;
    int value;
  } cases[] = {{0.0f, 200}, {0.5f, 100}, {1.5f, 0}, {-0.2f, 200}, {std::nanf(""), 200}};
  for (const auto& c : cases) {
    f.ui.backdrop.dim = c.dim;
    const ShotImage img = f.draw(8, 8);
    EXPECT_NEAR(px(img, 4, 4)[0], c.value, 1) << c.dim;
    EXPECT_EQ(px(img, 4, 4)[2], px(img, 4, 4)[0]) << c.dim;  // the blue clear is covered
  }
}

TEST(BackdropDraw, AnSrgbTargetGetsTheTexelDecodedSoItStoresTheSameValue) {
  // v^2.2 written and encoded again by the target reads back about v; without the decode an
  // sRGB target would store 188 for 128.
  DrawFixture f(TextureFormat::Rgba8UnormSrgb, flat_picture(4, 4, 128));
  const ShotImage img = f.draw(8, 8);
  EXPECT_NEAR(px(img, 4, 4)[0], 128, 3);
}

TEST(BackdropDraw, TheCardInsetDrawsInItsFrameOnlyWithACurrentPicture) {
  const BackdropInset full = loading_card_inset(1920, 1080);
  EXPECT_FLOAT_EQ(full.x, 760.0f);
  EXPECT_FLOAT_EQ(full.y, 250.0f);
  EXPECT_FLOAT_EQ(full.width, 1050.0f);
  EXPECT_FLOAT_EQ(full.height, 640.0f);
  EXPECT_EQ(full.dim, 0.0f);

  // Fully dimmed behind, undimmed in the frame (76, 25, 105 x 64 of 192 x 108).
  DrawFixture f(TextureFormat::Rgba8Unorm, flat_picture(4, 4, 255));
  f.ui.backdrop.dim = 1.0f;
  f.ui.backdrop.inset = loading_card_inset(192, 108);
  const ShotImage img = f.draw(192, 108);
  EXPECT_EQ(px(img, 76, 25)[0], 255);
  EXPECT_EQ(px(img, 180, 88)[0], 255);
  for (const auto& [x, y] : {std::pair{75u, 50u}, std::pair{181u, 50u}, std::pair{100u, 24u}, std::pair{100u, 89u}}) {
    EXPECT_EQ(px(img, x, y)[0], 0) << x << "," << y;
    EXPECT_EQ(px(img, x, y)[2], 0) << x << "," << y;
  }

  // No current picture: the clear stays, inset or not.
  f.ui.backdrop.current.reset();
  const ShotImage none = f.draw(192, 108);
  EXPECT_EQ(px(none, 100, 50)[2], 255);
  EXPECT_EQ(px(none, 10, 10)[2], 255);
}

}  // namespace
}  // namespace render_backdrop_test
}  // namespace hv::client::test

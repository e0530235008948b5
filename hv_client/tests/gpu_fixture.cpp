/*
 * Test helpers share one lazily created headless device and its queue. They build buffers, shader
 * modules and textures on it, and report failures as gtest expectations instead of stopping. A
 * texture level is read back by copying it into a mappable buffer with rows padded to 256 bytes,
 * waiting with a blocking poll, and then dropping the padding. read_floats and half_to_8bit turn
 * those bytes into floats or 8-bit images for comparison. headless() creates the device on first
 * use and aborts the process if that fails.
 */
#include "gpu_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hv::client::test {

HeadlessDevice& headless() {
  // The function-local static is built once, so every test in the process uses the same device and
  // queue. The process aborts rather than failing one test, because no later GPU test could run
  // without the device.
  static std::optional<HeadlessDevice> device = [] {
    auto d = create_headless_device();
    if (!d) {
      std::fprintf(stderr, "no headless GPU device: is Mesa's llvmpipe installed (scripts/setup)?\n");
      std::abort();
    }
    return d;
  }();
  return *device;
}

gpu::Buffer make_buffer(uint32_t usage, std::span<const std::byte> data) {
  auto& h = headless();
  // kCopyDst is always added to the caller's usage because write_buffer below copies the data in.
  // The buffer is exactly as large as the data.
  auto b = h.device.create_buffer({"test", data.size(), usage | gpu::BufferUsage::kCopyDst, false});
  EXPECT_TRUE(b.has_value());
  EXPECT_TRUE(h.queue.write_buffer(*b, 0, data).has_value());
  return *b;
}

gpu::ShaderModule make_shader(uint32_t stage, const std::string& code) {
  auto m = headless().device.create_shader_module({"test", stage, code});
  // If compilation fails, the compiler's text goes into the failure message and a default
  // ShaderModule is returned so the caller can carry on.
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  return m ? *m : gpu::ShaderModule();
}

gpu::Texture make_texture(gpu::TextureFormat format, uint32_t width, uint32_t height, uint32_t usage) {
  gpu::TextureDescriptor d;
  d.label = "test";
  d.size = {width, height, 1};
  d.format = format;
  d.usage = usage;
  auto t = headless().device.create_texture(d);
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
  return *t;
}

std::vector<std::byte> read_texels(const gpu::Texture& texture, uint32_t mip) {
  auto& h = headless();
  const auto& d = texture.descriptor();
  const uint32_t texel = gpu::format_info(d.format).block_bytes;
  // Each level halves the size but never goes below 1. A 64-wide texture at mip 3 is 8 wide; a
  // 5-wide one at mip 3 gives 0, which is clamped to 1.
  const uint32_t width = std::max(1u, d.size.width >> mip), height = std::max(1u, d.size.height >> mip);
  // Each row is rounded up to a multiple of 256 bytes. An Rgba8 row of width 65 is 260 bytes and
  // is padded to 512; width 1 is padded to 256.
  const uint32_t row = (width * texel + 255) / 256 * 256;
  auto buf = h.device.create_buffer(
      {"read", uint64_t{row} * height, gpu::BufferUsage::kMapRead | gpu::BufferUsage::kCopyDst, false});
  auto enc = h.device.create_command_encoder();
  enc.copy_texture_to_buffer({texture, mip, {}}, {*buf, {0, row, height}}, {width, height, 1});
  h.queue.submit(enc.finish());
  gpu::MapStatus status = gpu::MapStatus::Failed;
  // The callback only records the status, and it runs during the blocking poll below. If the map
  // never completes, status stays Failed and the next expectation fails.
  buf->map_async(gpu::MapMode::Read, 0, buf->size(), [&](gpu::MapStatus s) { status = s; });
  EXPECT_TRUE(h.device.poll(true));
  EXPECT_EQ(status, gpu::MapStatus::Success);
  auto bytes = buf->get_mapped_range(0, buf->size());
  std::vector<std::byte> out;
  // Only width*texel bytes are taken from each padded row, so the output is packed tightly, with
  // rows in copy order.
  for (uint32_t y = 0; y < height; ++y) {
    auto line = bytes.subspan(size_t{y} * row, size_t{width} * texel);
    out.insert(out.end(), line.begin(), line.end());
  }
  buf->unmap();
  return out;
}

namespace {
// Decodes IEEE binary16. Exponent 0 gives the subnormal m*2^-24, exponent 31 gives infinity or
// NaN, and anything else gives (m+1024)*2^(e-25). For example, 0x3C00 has e=15 and m=0, so
// 1024*2^-10 = 1.0.
float half_to_float(uint16_t h) {
  const int e = (h >> 10) & 0x1F;
  const int m = h & 0x3FF;
  const float sign = (h & 0x8000) ? -1.0f : 1.0f;
  if (e == 0) return sign * std::ldexp(static_cast<float>(m), -24);
  if (e == 31) return m ? NAN : sign * INFINITY;
  return sign * std::ldexp(static_cast<float>(m | 0x400), e - 25);
}
}  // namespace

std::vector<float> read_floats(const gpu::Texture& texture, uint32_t mip) {
  const auto bytes = read_texels(texture, mip);
  std::vector<float> out;
  switch (texture.descriptor().format) {
    case gpu::TextureFormat::Rgba16Float:
    case gpu::TextureFormat::R16Float:
      // Every two bytes are read as one half in host byte order. A trailing odd byte is ignored.
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint16_t h;
        std::memcpy(&h, bytes.data() + i, 2);
        out.push_back(half_to_float(h));
      }
      break;
    case gpu::TextureFormat::R32Float:
    case gpu::TextureFormat::Depth32Float:
      // Whole 4-byte floats are copied as they are; any trailing partial float is dropped.
      out.resize(bytes.size() / 4);
      std::memcpy(out.data(), bytes.data(), out.size() * 4);
      break;
    default:
      // All other formats treat each byte as one unorm channel: 255 becomes 1.0 and 128 becomes
      // about 0.502.
      for (auto b : bytes) out.push_back(static_cast<float>(std::to_integer<int>(b)) / 255.0f);
  }
  return out;
}

ShotImage half_to_8bit(std::span<const std::byte> texels, uint32_t width, uint32_t height) {
  ShotImage img;
  img.width = width;
  img.height = height;
  // width and height are taken as given and not checked against the number of texels.
  for (size_t i = 0; i + 1 < texels.size(); i += 2) {
    uint16_t h;
    std::memcpy(&h, texels.data() + i, 2);
    const float f = half_to_float(h);
    // NaN becomes 0 and other values are clamped to 0..1 before scaling. For example, 0.5 gives
    // 127.5, which lround makes 128, and 2.0 gives 255.
    const float c = std::isnan(f) ? 0.0f : std::fmin(std::fmax(f, 0.0f), 1.0f);
    img.rgba.push_back(static_cast<uint8_t>(std::lround(c * 255.0f)));
  }
  return img;
}

}  // namespace hv::client::test

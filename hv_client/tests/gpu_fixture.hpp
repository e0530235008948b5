// One headless device for all GPU tests of the program (making a context costs more than a test).
#pragma once

#include "hv_client/shot/shot.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace hv::client::test {

HeadlessDevice& headless();

template <class T>
std::span<const std::byte> as_bytes_of(const std::vector<T>& v) {
  return std::as_bytes(std::span<const T>(v));
}

gpu::Buffer make_buffer(uint32_t usage, std::span<const std::byte> data);
gpu::ShaderModule make_shader(uint32_t stage, const std::string& code);
gpu::Texture make_texture(gpu::TextureFormat format, uint32_t width, uint32_t height, uint32_t usage);
// Every texel of the first level of a texture, rows top first, without padding.
std::vector<std::byte> read_texels(const gpu::Texture& texture, uint32_t mip = 0);
// The channels of every texel of a level as floats: 8-bit formats divided by 255, halves widened.
std::vector<float> read_floats(const gpu::Texture& texture, uint32_t mip = 0);
// An Rgba16Float read-back as 8-bit, clamped to 0..1 and rounded.
ShotImage half_to_8bit(std::span<const std::byte> texels, uint32_t width, uint32_t height);

}  // namespace hv::client::test

// The client's in-memory JPEG reader, for the menu's backdrop pictures. It runs on a decode worker,
// so it must never take the process down: libjpeg's own error handler would end it, so ours jumps
// back out and the picture is simply none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hv_client/ui/picture.hpp"

namespace hv::ui {

// Larger pictures are refused from the header, before anything is allocated for their pixels.
inline constexpr uint32_t kMaxJpegSide = 8192;

// 8-bit greyscale or colour (RGB) JPEGs as RGBA8 rows, top first, alpha 255. Anything else (12- or
// 16-bit samples, CMYK, a damaged or cut-off file, a side above kMaxJpegSide) gives none.
std::optional<RgbaPicture> decode_jpeg_rgba(std::span<const uint8_t> bytes);

// Encodes RGBA8 rows (alpha dropped) as a baseline colour JPEG at `quality` (1..100, clamped), with
// libjpeg's default settings otherwise; empty when the picture's size does not match its pixels.
std::vector<uint8_t> encode_jpeg_rgb(const RgbaPicture& picture, int quality);

}  // namespace hv::ui

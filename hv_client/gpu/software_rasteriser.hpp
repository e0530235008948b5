// Whether a device is one of Mesa's software rasterisers, by the renderer's own name. They decode a
// block-compressed texel for every tap of every lookup, many times the cost of an 8-bit one, and
// filter anisotropically by walking a footprint that grows with the distance.
#pragma once

namespace hv::gpu {

class Device;
bool is_software_rasteriser(const Device& device);
// Whether block-compressed textures should stay compressed on this device: it samples them, and
// it is no software rasteriser. Otherwise they are decoded to 8-bit texels at upload.
bool keeps_block_textures(const Device& device);

}  // namespace hv::gpu

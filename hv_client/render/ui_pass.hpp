// The interface's draw pass: every UiQuad of a frame (fills, chamfered panels, rings and
// distance-field glyphs) in one instanced draw, then the frame's pictures, one draw each with its
// uniforms at a dynamic offset of one shared buffer. The renderer keeps three of these: the cockpit
// screen's (Rgba8Unorm), the world labels' and the interface's (both in the surface format); only
// the interface's receives pictures.
#pragma once

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/backdrop.hpp"
#include "hv_client/ui/context.hpp"
#include "hv_client/ui/quad.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::client {

inline constexpr uint32_t kMaxUiSprites = 256;
inline constexpr uint32_t kInitialUiQuadCapacity = 4096;
inline constexpr uint64_t kUiSpriteSlotBytes = 256;  // the dynamic-offset alignment
inline constexpr uint64_t kUiSpriteGlobalsBytes = 48;

// The built-in pictures, in table order, with the sizes the artwork is drawn at.
struct UiPictureSpec {
  std::string_view name;
  uint32_t width;
  uint32_t height;
};
std::span<const UiPictureSpec> ui_picture_table();
// The picture's PNG bytes as built into the client; empty for a name not in the table.
std::span<const uint8_t> ui_picture_png(std::string_view name);

struct UiSpriteDraw {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  size_t picture = 0;  // index into UiSpritePass::pictures
  ui::Colour tint{};
};

struct UiSpritePass {
  std::vector<std::pair<std::string, gpu::BindGroup>> pictures;
  std::vector<UiSpriteDraw> draws;
  gpu::RenderPipeline pipeline;
  gpu::Buffer globals;  // "ui sprite globals": one 256-byte slot per draw
  bool srgb = false;
  // The slots of a frame, written with one upload.
  std::vector<std::byte> staging;
};

struct UiRenderer {
  BackdropPictures backdrop;
  UiSpritePass sprites;
  gpu::RenderPipeline pipeline;  // "ui pipeline"
  // "ui clear pipeline": writes transparent black where it draws; made the first time a region is
  // drawn again on its own.
  std::optional<gpu::RenderPipeline> clear_pipeline;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;  // of the targets it draws into
  gpu::BindGroup group;          // "ui bind group"
  gpu::Buffer globals;           // "ui globals"
  gpu::Buffer quads;             // "ui quads"
  uint32_t quad_capacity = kInitialUiQuadCapacity;
  bool srgb = false;
};

// Only the built-in font atlas can stop it ("embedded font atlas is valid"); GPU failures are values.
std::expected<UiRenderer, std::string> new_ui_renderer(gpu::Device& device, gpu::Queue& queue,
                                                       gpu::TextureFormat format);
// A built-in picture that does not decode is left out of the list.
std::expected<UiSpritePass, std::string> new_ui_sprite_pipeline(gpu::Device& device, gpu::Queue& queue,
                                                                 gpu::TextureFormat format);

// This frame's pictures replace the last frame's; names that are not pictures are dropped.
void set_ui_sprite_draws(UiSpritePass& pass, std::span<const ui::UiSprite> sprites);

// Records the "ui pass" into `target`: cleared to `clear` when given, else loaded. The backdrop
// picture and its inset go first, then the quads, then the pictures.
std::expected<void, std::string> draw_ui_pass(UiRenderer& ui, gpu::Device& device, gpu::Queue& queue,
                                              gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                              uint32_t width, uint32_t height, std::span<const ui::UiQuad> quads,
                                              std::optional<gpu::Color> clear);
// A rectangle of a UI target in whole pixels, from its top left corner.
struct UiRegion {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const UiRegion&, const UiRegion&) = default;
};

// Where a `width` x `height` target that holds the picture of `before` (drawn on transparent
// black) must be drawn again to hold the picture of `after`: the rectangles of the quads that differ
// between the two lists, position by position (a quad past the end of the other list differs),
// each widened by a pixel, within the target. None when no quad differs; the whole target when a
// differing quad's corners are not finite numbers.
std::optional<UiRegion> changed_ui_region(std::span<const ui::UiQuad> before, std::span<const ui::UiQuad> after,
                                          uint32_t width, uint32_t height);

// Records a "ui pass" that draws `quads` into `region` of `target` alone, the rest loaded as it is:
// the region is cleared to transparent black, then every quad is drawn clipped to it. Inside the
// region the pixels are those `draw_ui_pass` with that clear gives; backdrop and pictures are not
// drawn, so it serves a target that has none.
std::expected<void, std::string> draw_ui_region(UiRenderer& ui, gpu::Device& device, gpu::Queue& queue,
                                                gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                                uint32_t width, uint32_t height, std::span<const ui::UiQuad> quads,
                                                UiRegion region);

// The first 256 draws; the rest are not drawn.
std::expected<void, std::string> draw_ui_sprites(UiSpritePass& pass, gpu::Queue& queue, gpu::RenderPass& render_pass,
                                                 uint32_t width, uint32_t height);

// The GLSL of the two pipelines, for the build's shader check.
std::string ui_vertex_source();
std::string ui_fragment_source();
std::string ui_clear_vertex_source();
std::string ui_clear_fragment_source();
std::string ui_sprite_vertex_source();
std::string ui_sprite_fragment_source();

}  // namespace hv::client

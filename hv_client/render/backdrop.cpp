/*
 * Shows embedded JPEG pictures behind the menus and in a loading-card inset. A request looks the
 * name up in a small cache kept most-recent-last. On a miss it starts a worker thread that decodes
 * the bytes and sends the result through a channel; later requests collect finished decodes,
 * upload them as textures and cache them. BackdropPictures holds all the shared state: the
 * pipeline, cache, pending jobs, failed names, the requested and current pictures, dim and inset.
 * create_backdrop_pipeline must run before anything else, and the draw calls use whatever picture
 * is current.
 */
#include "hv_client/render/backdrop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/ui/jpeg.hpp"

namespace hv::ui::backdrops {
std::span<const uint8_t> lobby_bytes();
std::span<const uint8_t> create_bytes();
std::span<const uint8_t> quick_fight_bytes();
std::span<const uint8_t> schematic_fighter_bytes();
std::span<const uint8_t> schematic_frigate_bytes();
std::span<const uint8_t> settings_anvil_bytes();
std::span<const uint8_t> settings_tessel_yards_bytes();
std::span<const uint8_t> find_stralis_bytes();
std::span<const uint8_t> arena_one_bytes();
std::span<const uint8_t> map_arena_bytes();
std::span<const uint8_t> map_spindle_bytes();
std::span<const uint8_t> map_event_horizon_bytes();
std::span<const uint8_t> map_the_seam_rift_bytes();
}  // namespace hv::ui::backdrops

namespace hv::client {
namespace {

using namespace hv::gpu;

// Pairs a picture's name and stated size with the function yielding its bytes, so the table stays
// constexpr and bytes are fetched only when asked for.
struct PictureEntry {
  BackdropPictureSpec spec;
  std::span<const uint8_t> (*bytes)();
};

// Drawing and upload use the decoded image's own size, not the sizes listed here.
constexpr std::array<PictureEntry, 13> kPictures = {{
    {{"lobby.jpg", 1376, 768}, ui::backdrops::lobby_bytes},
    {{"create.jpg", 1376, 768}, ui::backdrops::create_bytes},
    {{"quick_fight.jpg", 1376, 768}, ui::backdrops::quick_fight_bytes},
    {{"schematic_fighter.jpg", 1376, 768}, ui::backdrops::schematic_fighter_bytes},
    {{"schematic_frigate.jpg", 1376, 768}, ui::backdrops::schematic_frigate_bytes},
    {{"settings_anvil.jpg", 1376, 768}, ui::backdrops::settings_anvil_bytes},
    {{"settings_tessel_yards.jpg", 1376, 768}, ui::backdrops::settings_tessel_yards_bytes},
    {{"find_stralis.jpg", 1376, 768}, ui::backdrops::find_stralis_bytes},
    {{"arena_one.jpg", 1376, 768}, ui::backdrops::arena_one_bytes},
    {{"map_arena.jpg", 1600, 900}, ui::backdrops::map_arena_bytes},
    {{"map_spindle.jpg", 1920, 1080}, ui::backdrops::map_spindle_bytes},
    {{"map_event_horizon.jpg", 960, 540}, ui::backdrops::map_event_horizon_bytes},
    {{"map_the_seam_rift.jpg", 1600, 900}, ui::backdrops::map_the_seam_rift_bytes},
}};

// Eight floats, 32 bytes in std140: the two vec2s at 0 and 8, dim and srgb at 16 and 20, padding
// at 24; write_globals fills them in exactly this order.
constexpr std::string_view kGlobals = R"(
layout(std140, binding = 0) uniform Globals {
  vec2 screen;
  vec2 image;
  float dim;
  float srgb;
  vec2 pad;
} g;
)";

// One triangle over the whole target (or the inset's viewport); the picture is cover-fitted: the
// shorter side fills, the longer one is cropped evenly at both ends.
constexpr std::string_view kVertex = R"(
layout(location = 0) out vec2 v_uv;

void main() {
  const vec2 kCorners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 c = kCorners[gl_VertexID];
  gl_Position = vec4(c, 0.0, 1.0);
  float s = max(g.screen.x / g.image.x, g.screen.y / g.image.y);
  vec2 shown = g.screen / (g.image * s);
  vec2 uv = vec2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5);
  v_uv = (uv - 0.5) * shown + 0.5;
}
)";

// Dim scales colour toward black, so 0.3 leaves 70 %; the output alpha is always 1.
constexpr std::string_view kFragment = R"(
layout(binding = 1) uniform sampler2D picture;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 frag;

void main() {
  vec3 rgb = texture(picture, v_uv).rgb * (1.0 - g.dim);
  // The picture's values are already sRGB-encoded; an sRGB target would encode them again.
  if (g.srgb > 0.5) rgb = pow(max(rgb, vec3(0.0)), vec3(2.2));
  frag = vec4(rgb, 1.0);
}
)";

// NaN counts as undimmed, like a dim below 0.
float clamp_dim(float dim) { return std::isnan(dim) ? 0.0f : std::clamp(dim, 0.0f, 1.0f); }

std::expected<void, std::string> write_globals(Queue& queue, const Buffer& buffer, float w, float h,
                                               const BackdropEntry& picture, float dim, bool srgb) {
  const std::array<float, 8> g = {w, h, static_cast<float>(picture.width), static_cast<float>(picture.height),
                                  clamp_dim(dim), srgb ? 1.0f : 0.0f, 0.0f, 0.0f};
  return queue.write_buffer(buffer, 0, std::as_bytes(std::span(g)));
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Finished decodes go up; a worker that ended without a word leaves its name failed.
void collect_finished(BackdropPictures& state, Device& device, Queue& queue) {
  // i advances only past a job still running; otherwise the job at i is removed and the next one
  // slides into that index.
  for (size_t i = 0; i < state.pending.size();) {
    std::optional<BackdropDecode> got;
    const TryRecv r = state.pending[i].receiver.try_recv(got);
    if (r == TryRecv::empty) {
      ++i;
      continue;
    }
    BackdropJob job = std::move(state.pending[i]);
    state.pending.erase(state.pending.begin() + static_cast<std::ptrdiff_t>(i));
    // By now the worker has sent or dropped its sender, so the join only waits for the thread to
    // return.
    job.join();
    if (r == TryRecv::value) {
      upload_backdrop_picture(state, device, queue, job.name, *got);
    } else if (!contains(state.failed, job.name)) {
      state.failed.push_back(job.name);
    }
  }
}

}  // namespace

std::span<const BackdropPictureSpec> backdrop_picture_table() {
  // Built once on first call, even if several threads make that call together, and copied from
  // kPictures so callers see only the specs.
  static const std::array<BackdropPictureSpec, kPictures.size()> specs = [] {
    std::array<BackdropPictureSpec, kPictures.size()> s{};
    for (size_t i = 0; i < kPictures.size(); ++i) s[i] = kPictures[i].spec;
    return s;
  }();
  return specs;
}

// Exact-name linear search; an unknown name yields an empty span.
std::span<const uint8_t> backdrop_picture_bytes(std::string_view name) {
  for (const PictureEntry& p : kPictures) {
    if (p.spec.name == name) return p.bytes();
  }
  return {};
}

// Runs on the decode thread and sends exactly once, whether the decode succeeded or not.
void decode_backdrop_worker(std::span<const uint8_t> bytes, Sender<BackdropDecode> tx) {
  tx.send(ui::decode_jpeg_rgba(bytes));
}

std::string backdrop_vertex_source() {
  std::string body(kGlobals);
  body += kVertex;
  return compose_shader(body);
}

std::string backdrop_fragment_source() {
  std::string body(kGlobals);
  body += kFragment;
  return compose_shader(body);
}

// Scales a rectangle laid out on a 1920x1080 grid: at 1280x720 it is x 506.7, y 166.7, 700 wide
// and 426.7 tall, undimmed.
BackdropInset loading_card_inset(uint32_t width, uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  return {760.0f / 1920.0f * w, 250.0f / 1080.0f * h, 1050.0f / 1920.0f * w, 640.0f / 1080.0f * h, 0.0f};
}

// Builds what all pictures share. Binding 0 reaches both stages, as the vertex stage reads screen
// and image and the fragment stage dim and srgb. The full-screen and inset draws read separate
// buffers, so writing the inset's values leaves the full-screen draw's values as they were.
std::expected<BackdropPictures, std::string> create_backdrop_pipeline(Device& device, TextureFormat format) {
  BackdropPictures state;
  const std::array<BindGroupLayoutEntry, 3> entries = {{
      {0, ShaderStage::kVertex | ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
      {1, ShaderStage::kFragment, BindingType::Texture, false, 2u},
      {2, ShaderStage::kFragment, BindingType::Sampler, false, std::nullopt},
  }};
  auto layout = device.create_bind_group_layout(entries);
  if (!layout) return std::unexpected("ui backdrop layout: " + layout.error());
  state.layout = *layout;
  const std::array<BindGroupLayout, 1> groups = {*layout};
  const PipelineLayout pl = device.create_pipeline_layout(groups);

  auto vs = device.create_shader_module({"ui backdrop shader", ShaderStage::kVertex, backdrop_vertex_source()});
  if (!vs) return std::unexpected("ui backdrop shader: " + vs.error());
  auto fs = device.create_shader_module({"ui backdrop shader", ShaderStage::kFragment, backdrop_fragment_source()});
  if (!fs) return std::unexpected("ui backdrop shader: " + fs.error());
  RenderPipelineDescriptor d;
  d.label = "ui backdrop pipeline";
  d.layout = pl;
  d.vertex = *vs;
  d.fragment = *fs;
  d.topology = PrimitiveTopology::TriangleList;
  d.cull_mode = CullMode::None;
  d.sample_count = 1;
  // No blending: the picture's alpha is 1 and it covers whatever the target held.
  ColorTargetState target;
  target.format = format;
  target.write_mask = ColorWrite::kAll;
  d.targets = {target};
  auto pipeline = device.create_render_pipeline(d);
  if (!pipeline) return std::unexpected("ui backdrop pipeline: " + pipeline.error());
  state.pipeline = *pipeline;

  SamplerDescriptor s;
  s.mag_filter = s.min_filter = FilterMode::Linear;
  s.mipmap_filter = FilterMode::Nearest;
  s.lod_min_clamp = 0.0f;
  s.lod_max_clamp = 32.0f;
  state.sampler = device.create_sampler(s);

  for (auto [label, slot] : {std::pair{"ui backdrop globals", &state.globals},
                             std::pair{"ui backdrop inset globals", &state.inset_globals}}) {
    auto buffer = device.create_buffer({label, kBackdropGlobalsBytes, BufferUsage::kUniform | BufferUsage::kCopyDst, false});
    if (!buffer) return std::unexpected(fmt::format("{}: {}", label, buffer.error()));
    *slot = *buffer;
  }
  state.srgb = format_encodes_srgb(format);
  return state;
}

// A missing decode, a zero side, or a pixel count other than width * height * 4 (1376x768 needs
// 4,227,072 bytes) fails before any GPU object is made. The entry is cached even if another name
// is now requested, but becomes current only if its name still is.
void upload_backdrop_picture(BackdropPictures& state, Device& device, Queue& queue, const std::string& name,
                             const BackdropDecode& picture) {
  const auto fail = [&] {
    if (!contains(state.failed, name)) state.failed.push_back(name);
  };
  if (!picture || picture->width == 0 || picture->height == 0 ||
      picture->pixels.size() != size_t{picture->width} * picture->height * 4) {
    return fail();
  }
  TextureDescriptor td;
  td.label = "ui backdrop picture";
  td.size = {picture->width, picture->height, 1};
  td.format = TextureFormat::Rgba8Unorm;
  td.usage = TextureUsage::kTextureBinding | TextureUsage::kCopyDst;
  auto texture = device.create_texture(td);
  if (!texture) {
    log_line(fmt::format("backdrop {}: {}", name, texture.error()));
    return fail();
  }
  auto written = queue.write_texture({*texture, 0, {}}, std::as_bytes(std::span(picture->pixels)),
                                     {0, picture->width * 4, picture->height}, {picture->width, picture->height, 1});
  auto view = texture->create_view();
  if (!written || !view) {
    log_line(fmt::format("backdrop {}: {}", name, !written ? written.error() : view.error()));
    return fail();
  }
  BackdropEntry entry{name, {}, {}, picture->width, picture->height};
  // The two groups share texture and sampler and differ only in their globals buffer.
  for (auto [buffer, slot] : {std::pair{&state.inset_globals, &entry.inset_group},
                              std::pair{&state.globals, &entry.group}}) {
    std::array<BindGroupEntry, 3> e{};
    e[0].binding = 0;
    e[0].buffer = *buffer;
    e[0].size = kBackdropGlobalsBytes;
    e[1].binding = 1;
    e[1].texture_view = *view;
    e[2].binding = 2;
    e[2].sampler = state.sampler;
    auto group = device.create_bind_group(state.layout, e);
    if (!group) {
      log_line(fmt::format("backdrop {}: {}", name, group.error()));
      return fail();
    }
    *slot = *group;
  }
  // When full, the front entry, least recently used, is dropped before the new one is appended.
  if (state.cache.size() >= kBackdropCacheSize) state.cache.erase(state.cache.begin());
  state.cache.push_back(entry);
  if (state.requested == name) state.current = std::move(entry);
}

void request_backdrop_picture(BackdropPictures& state, Device& device, Queue& queue,
                              const std::optional<std::string>& name) {
  // Collecting first lets a decode finished since the last call be found in the cache below.
  collect_finished(state, device, queue);
  if (!name) {
    state.requested.reset();
    state.current.reset();
    return;
  }
  state.requested = *name;
  const auto hit = std::find_if(state.cache.begin(), state.cache.end(),
                                [&](const BackdropEntry& e) { return e.name == *name; });
  if (hit != state.cache.end()) {
    // A hit moves the entry to the back, marking it most recent, and shows it at once.
    std::rotate(hit, hit + 1, state.cache.end());
    state.current = state.cache.back();
    return;
  }
  // A miss shows nothing, not the previous picture, until the decode lands; failed names are not
  // retried and a name already decoding gets no second thread.
  state.current.reset();
  if (contains(state.failed, *name)) return;
  if (std::any_of(state.pending.begin(), state.pending.end(), [&](const BackdropJob& j) { return j.name == *name; })) {
    return;
  }
  const std::span<const uint8_t> bytes = state.bytes(*name);
  if (bytes.empty()) {
    state.failed.push_back(*name);
    return;
  }
  auto [tx, rx] = make_channel<BackdropDecode>();
  std::thread thread;
  try {
    thread = std::thread(state.worker, bytes, std::move(tx));
  } catch (const std::system_error& e) {
    // A picture is only decoration: without a thread for it the menu goes on without it.
    log_line(fmt::format("backdrop {}: no decode thread ({})", *name, e.what()));
    state.failed.push_back(*name);
    return;
  }
  state.pending.emplace_back(*name, std::move(rx), std::move(thread));
}

// Blocks until every pending decode ends and uploads each; an empty channel is passed as nullopt,
// which upload records as failed. The list is moved out and cleared, so pending is empty
// afterwards.
void wait_backdrop_pictures(BackdropPictures& state, Device& device, Queue& queue) {
  std::vector<BackdropJob> jobs = std::move(state.pending);
  state.pending.clear();
  for (BackdropJob& job : jobs) {
    // The worker ends right after its one send; once it has, the channel holds the answer or
    // nothing, and nothing counts as no picture.
    job.join();
    std::optional<BackdropDecode> got;
    if (job.receiver.try_recv(got) == TryRecv::value) {
      upload_backdrop_picture(state, device, queue, job.name, *got);
    } else {
      upload_backdrop_picture(state, device, queue, job.name, std::nullopt);
    }
  }
}

// The first request starts the decode if needed, the wait finishes it and every other pending
// decode, and the second request finds it cached and makes it current. A name that fails leaves
// nothing current.
void show_backdrop_picture_now(BackdropPictures& state, Device& device, Queue& queue,
                               const std::optional<std::string>& name, float dim) {
  request_backdrop_picture(state, device, queue, name);
  state.dim = dim;
  wait_backdrop_pictures(state, device, queue);
  request_backdrop_picture(state, device, queue, name);
}

std::expected<void, std::string> draw_menu_backdrop(BackdropPictures& state, Queue& queue, RenderPass& pass,
                                                    uint32_t width, uint32_t height) {
  if (!state.current) return {};
  // Written on every draw, since the target size or dim may have changed since the last one.
  auto w = write_globals(queue, state.globals, static_cast<float>(width), static_cast<float>(height), *state.current,
                         state.dim, state.srgb);
  if (!w) return std::unexpected("ui backdrop globals: " + w.error());
  pass.set_pipeline(state.pipeline);
  pass.set_bind_group(0, state.current->group);
  pass.draw(3, 1);
  return {};
}

std::expected<void, std::string> draw_backdrop_inset(BackdropPictures& state, Queue& queue, RenderPass& pass,
                                                     uint32_t width, uint32_t height) {
  if (!state.current || !state.inset) return {};
  const BackdropInset& r = *state.inset;
  // A rectangle that is empty, not finite, or reaches outside the target is not drawn: GL would
  // refuse or clamp such a viewport and stretch the picture.
  const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
  // The 0.5 allowance lets edges that round just past the target still draw: at width 1280, x
  // 506.7 plus 773.5 gives 1280.2 and passes.
  if (!finite || r.width < 1.0f || r.height < 1.0f || r.x < 0.0f || r.y < 0.0f ||
      r.x + r.width > static_cast<float>(width) + 0.5f || r.y + r.height > static_cast<float>(height) + 0.5f) {
    return {};
  }
  auto w = write_globals(queue, state.inset_globals, r.width, r.height, *state.current, r.dim, state.srgb);
  if (!w) return std::unexpected("ui backdrop inset globals: " + w.error());
  pass.set_viewport(r.x, r.y, r.width, r.height, 0.0f, 1.0f);
  pass.set_pipeline(state.pipeline);
  pass.set_bind_group(0, state.current->inset_group);
  pass.draw(3, 1);
  // Resetting to the whole target keeps later draws in the same pass from being confined to the
  // inset.
  pass.set_viewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f);
  return {};
}

}  // namespace hv::client

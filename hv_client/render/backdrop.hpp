// The menu's backdrop pictures: JPEGs built into the client, looked up by file name, decoded each on
// a short-lived worker thread (a decode takes long enough to drop frames) and uploaded by the main
// thread when it arrives. The last three uploaded pictures stay on the GPU. The interface pass draws
// the current picture over the whole target, cover-fitted and dimmed, then the same picture inside
// the loading card's frame, then its quads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/platform/channel.hpp"
#include "hv_client/ui/picture.hpp"

namespace hv::client {

inline constexpr std::size_t kBackdropCacheSize = 3;
inline constexpr uint64_t kBackdropGlobalsBytes = 32;

// The built-in pictures, in table order, with the sizes they are made at.
struct BackdropPictureSpec {
  std::string_view name;
  uint32_t width;
  uint32_t height;
};
std::span<const BackdropPictureSpec> backdrop_picture_table();
// The JPEG bytes of the picture of exactly this name (case counts); empty for any other name.
std::span<const uint8_t> backdrop_picture_bytes(std::string_view name);

// One uploaded picture. Bind groups are shared handles: the cache and `current` may hold the same.
struct BackdropEntry {
  std::string name;
  gpu::BindGroup group;        // "ui backdrop bind group"
  gpu::BindGroup inset_group;  // "ui backdrop inset bind group"
  uint32_t width = 0;
  uint32_t height = 0;
};

// A rectangle of the target in pixels, with its own dim.
struct BackdropInset {
  float x = 0, y = 0, width = 0, height = 0;
  float dim = 0;
};

using BackdropDecode = std::optional<ui::RgbaPicture>;
// What a decode worker runs: the picture's bytes in, at most one result out. The real one decodes
// with decode_jpeg_rgba and always sends; tests put fakes here.
using BackdropWorker = std::function<void(std::span<const uint8_t>, Sender<BackdropDecode>)>;
void decode_backdrop_worker(std::span<const uint8_t> bytes, Sender<BackdropDecode> tx);

// A decode under way. Its thread is joined when the result has been taken (it ends right after
// sending) or when the job is dropped, so no worker outlives the pictures it reads.
class BackdropJob {
 public:
  BackdropJob(std::string name, Receiver<BackdropDecode> rx, std::thread thread)
      : name(std::move(name)), receiver(std::move(rx)), thread_(std::move(thread)) {}
  BackdropJob(BackdropJob&&) noexcept = default;
  BackdropJob& operator=(BackdropJob&& other) noexcept {
    if (this != &other) {
      join();
      name = std::move(other.name);
      receiver = std::move(other.receiver);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~BackdropJob() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  std::string name;
  Receiver<BackdropDecode> receiver;

 private:
  std::thread thread_;
};

struct BackdropPictures {
  std::vector<BackdropEntry> cache;  // least recently used first, at most kBackdropCacheSize
  std::vector<BackdropJob> pending;
  std::vector<std::string> failed;  // never retried
  std::optional<BackdropEntry> current;
  std::optional<std::string> requested;
  gpu::RenderPipeline pipeline;  // "ui backdrop pipeline"
  gpu::BindGroupLayout layout;   // "ui backdrop layout"
  gpu::Sampler sampler;
  gpu::Buffer globals;        // "ui backdrop globals"
  gpu::Buffer inset_globals;  // "ui backdrop inset globals"
  bool srgb = false;
  float dim = 0.0f;
  std::optional<BackdropInset> inset;
  // Where the bytes and the decode come from; the built-in pictures and the JPEG decoder unless a
  // test says otherwise.
  std::function<std::span<const uint8_t>(std::string_view)> bytes = backdrop_picture_bytes;
  BackdropWorker worker = decode_backdrop_worker;
};

std::expected<BackdropPictures, std::string> create_backdrop_pipeline(gpu::Device& device,
                                                                      gpu::TextureFormat format);

// Never waits: takes finished decodes, then makes the named picture current when it is cached,
// starts its decode when it is new, and shows nothing meanwhile. None clears the picture.
void request_backdrop_picture(BackdropPictures& state, gpu::Device& device, gpu::Queue& queue,
                              const std::optional<std::string>& name);
// Asks for the picture, waits for every decode under way, and asks again: a picture that decodes
// is current when this returns. Stores `dim`.
void show_backdrop_picture_now(BackdropPictures& state, gpu::Device& device, gpu::Queue& queue,
                               const std::optional<std::string>& name, float dim);
// Waits for every decode under way and uploads the results.
void wait_backdrop_pictures(BackdropPictures& state, gpu::Device& device, gpu::Queue& queue);
// None, or an upload the GPU refuses, puts the name on the failed list.
void upload_backdrop_picture(BackdropPictures& state, gpu::Device& device, gpu::Queue& queue, const std::string& name,
                             const BackdropDecode& picture);

// Both draw nothing without a current picture; the inset also nothing without an inset.
std::expected<void, std::string> draw_menu_backdrop(BackdropPictures& state, gpu::Queue& queue,
                                                    gpu::RenderPass& pass, uint32_t width, uint32_t height);
std::expected<void, std::string> draw_backdrop_inset(BackdropPictures& state, gpu::Queue& queue,
                                                     gpu::RenderPass& pass, uint32_t width, uint32_t height);

// The loading card's picture frame on a `width` x `height` target (760, 250, 1050 x 640 of 1920 x
// 1080), undimmed.
BackdropInset loading_card_inset(uint32_t width, uint32_t height);

std::string backdrop_vertex_source();
std::string backdrop_fragment_source();

}  // namespace hv::client

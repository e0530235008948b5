// The last step of a frame: acquire the window's next image, draw the `Game`'s scene with the
// match camera, lay the interface over it (the menu's or the in-match overlays' quads, then the
// match's layers and the version label), take the bug-report picture when one was asked for, and
// present.
//
// The surface and renderer are reached through `FrameSurface`, so that the frame's rules (what is
// drawn when, what a failed acquire does) run in tests over a recording fake; the program's
// implementation draws with the GPU.
//
// In a measured run ("--telemetry") the presented frame is recorded in the frame statistics, with
// the driver's stamps, three of its own (image acquired, interface drawn, end) and the renderer's
// counts and GPU times.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/app/frame_driver.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::sim {
struct BlackHoleDef;
}

namespace hv::client {

struct App;
struct ButtonBinding;
struct Game;
struct Profile;
struct FrameCamera;
struct FrameDrawList;
struct ModelCatalog;
struct PassTime;
struct Renderer;
struct FrameWorkload;
struct ShipModelSets;

enum class AcquireFailure : std::uint8_t { outdated, lost, timeout, out_of_memory };

// The frame's backdrop picture: its name (only one the client has built in), its dim, and whether
// the loading card shows it, which draws it inside the card's frame too and makes it current at
// once rather than when its decode arrives.
struct FrameBackdrop {
  std::optional<std::string> picture;
  float dim = 0.3f;
  bool card = false;

  bool operator==(const FrameBackdrop&) const = default;
};
// The menu's picture while the menu shows (dimmed as its screen says); outside the menu, during a
// match hand-over, the next map's "map_{}.jpg" when the client has one; otherwise none.
FrameBackdrop frame_backdrop(const App& app);
// Hands the choice to the renderer: on the loading card a picture not yet current is waited for,
// and the card's frame (for a `width` x `height` target) is set; elsewhere no frame.
void apply_frame_backdrop(Renderer& r, const FrameBackdrop& backdrop, std::uint32_t width, std::uint32_t height);

class FrameSurface {
 public:
  virtual ~FrameSurface() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual std::expected<void, AcquireFailure> acquire() = 0;
  // Configures the surface again at its configured size.
  virtual void reconfigure() = 0;
  // The `Game`'s renderer inputs, its draw list and its camera, drawn into the acquired image.
  virtual void draw_scene(const Game& game) = 0;
  // The 3-D pass with nothing to draw under a neutral camera (identity matrices): what the
  // interface-kit demo draws over.
  virtual void draw_empty_scene() = 0;
  // The backdrop picture for this frame's interface pass, handed over every frame.
  virtual void set_backdrop(const FrameBackdrop& backdrop) = 0;
  // One pass of the interface over the scene: the backdrop, the quads, this frame's pictures.
  virtual void draw_interface(std::span<const ui::UiQuad> quads, std::span<const ui::UiSprite> sprites) = 0;
  // The drawn image as RGBA; none when the surface cannot be copied out or the copy failed.
  virtual std::optional<ShotImage> capture() = 0;
  virtual void present() = 0;
  // For the frame statistics: their clock (the steady clock), and the renderer's counts of the
  // frame just drawn and the GPU times its timer delivered (nothing, unless the surface draws).
  virtual FrameInstant now();
  virtual FrameWorkload frame_counts();
  virtual std::span<const PassTime> gpu_times();
};

// Called once per frame by the frame driver when the window exists. The interface-kit demo's
// frames are drawn by render_ui_demo_frame (ui_demo_frame.hpp).
void render_app_frame(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps);
void render_app_frame(App& app, FrameSurface& surface, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps);

// The layers that belong to the match, appended to the frame's interface quads for a `width` x
// `height` surface: with a session, the menu closed and photo mode off, the chat, the instructor
// panel while coaching, the pupil's call-outs and the scoreboard while its key is held and the
// pilot is seated; with the menu closed the photo-mode chip; the version label unless photo mode
// hides it with the menu closed.
void append_match_interface_layers(App& app, float width, float height, std::vector<ui::UiQuad>& quads);

// The bindings of the input profile's "gamepad" section (any case) while a gamepad is connected.
std::optional<std::span<const ButtonBinding>> connected_gamepad_buttons(const App& app, const Profile& profile);

// The speed streaks' strength as the renderer takes it: never below 0 (NaN gives 0).
float speed_effect_strength(float strength);

// The map's well as the renderer draws it at world time `clock_s`: the sky hole the skybox bends
// the sky round and the black hole's sheet and jets; both cleared without a well.
void set_black_hole_inputs(Renderer& r, const std::optional<sim::BlackHoleDef>& well, double clock_s);

// What the window's scene draw does before `render_frame`: the `Game`'s screen fade and speed
// streaks into the renderer, its draw list into `list`, the fighters and bombers as models (only
// when a set is loaded: otherwise the renderer's ship draws are left alone and the flat hulls stay),
// and the match camera for a `width` x `height` image, which it returns. While the menu's backdrop
// scene is on, its camera and list instead, with no fade, streaks, black hole or ship models.
FrameCamera prepare_game_scene(Renderer& r, const ModelCatalog& models, const ShipModelSets& ships, const Game& game,
                               FrameDrawList& list, std::uint32_t width, std::uint32_t height);

}  // namespace hv::client

// Marks and text the overlay places in the world around the eye: a marker mesh with a dark rim
// behind it, the angular size a ship's marker is drawn at, a world label with a soft black rim,
// and a status word fixed below the centre of view. Positions are relative to the eye, f64 until
// they are written into an instance or a label.
#pragma once

#include <string_view>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct SimWorld;
}

namespace hv::client {

struct CameraRig;

// The rim (1.18 times the size, 3 % farther from the eye, black, no glow), then the marker itself
// at full glow.
void hud_rimmed_marker(std::vector<MeshInstance>& out, uint64_t mesh, const sim::Vec3& position, double size,
                       const sim::Quat& orientation, const Vec4f& colour);

// The angle in degrees a ship's marker covers: 2 atan(1.25 r / d) for the class's hit radius r
// at distance d from the camera, held between `floor` and 0.6 x max(the active field of view, 20).
// A ship index beyond the world or a class the world's tables lack (a server may name one) is
// measured as the floor rather than stopping the game.
double ship_angular_size(const sim::SimWorld& world, const CameraRig& camera, std::size_t ship, double floor);

// Queues the text with four black shadows, diagonally 0.07 of the size off, before it; the
// shadows take 0.6 of `alpha`. `size` is the label height.
void world_text_outlined(const sim::Quat& orientation, float alpha, const sim::Vec3& position, double size,
                         std::string_view text, const Vec4f& colour);

struct HudStatusContext {
  sim::Quat orientation;
  double h = 1.0;  // the distance of the word ahead of the eye
  double k = 1.0;  // the view factor: the tangent of half the field of view
};

// Queues the word in green a quarter of the view's height below its centre, at a height that
// stays the same share of the view at any distance.
void hud_status_word(const HudStatusContext& context, std::string_view text);

}  // namespace hv::client

// The own ship's cockpit as draw records, made each frame by the match view: the flat shell and the
// planet display of a cockpit without a model, the pose of a moving part turned by the pilot's
// controls, and a named model (the ship's canopy). All placed with the camera's view rotation, so
// the cockpit sits at the eye and turns with the ship, not with the pilot's head.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/render/frame.hpp"

namespace hv::client {

struct CameraRig;
struct CockpitPart;
struct CockpitSet;

// The planet display of the cockpit `name` (as `cockpit_by_name` finds it), in cockpit view and
// when the cockpit has no model; tint and material zero.
std::optional<MeshInstance> planet_display_instance(const CameraRig& camera, const CockpitSet& set,
                                                    std::string_view name);
// The flat shell of the cockpit `name`, in cockpit view and when the cockpit has one.
std::optional<MeshInstance> cockpit_shell_instance(const CameraRig& camera, const CockpitSet& set,
                                                   std::string_view name);

// The part's pose in the cockpit frame: its turns applied in order, each in the frame of the ones
// before, about its pivot. `pitch_roll_yaw` run -1..1 and `throttle` 0..1; every input is held to
// full deflection and a NaN input does not turn the part.
Mat4f cockpit_moving_part_pose(const CockpitPart& part, const std::array<float, 3>& pitch_roll_yaw, float throttle);

// One draw of the model mapped to `name`, or none when no name is given or it maps to no model.
std::optional<ModelDraw> named_model_instance(const std::map<std::string, std::uint64_t, std::less<>>& models,
                                              std::optional<std::string_view> name, const Mat4f& transform,
                                              const Vec4f& colour);

}  // namespace hv::client

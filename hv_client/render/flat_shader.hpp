// "hv shader": the flat-shaded meshes' vertex and fragment stages, composed with the shared
// helpers; the fragment stage carries the shadow-lookup text in front of its own.
#pragma once

#include <string>
#include <string_view>

namespace hv::client {

std::string flat_vertex_shader();
// `shadows` false: for shadows off, without the shadow lookups (their factor is 1 then anyway).
// `scenery` false: without the code of baked scenery and energy walls (see `flat_range_has_scenery`).
std::string flat_fragment_shader(bool shadows = true, bool scenery = true);
// The first three fields of `Globals` (view_proj, light_dir, sky) as the lit shaders declare them.
std::string_view scene_globals_source();
// `hash2`, `land_noise`, `land_field` and `habitat_land`: the habitat ground, after the shared helpers.
std::string_view habitat_land_source();

}  // namespace hv::client

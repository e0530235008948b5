// The physically based surface shader ("hv pbr shader"): its vertex stage, its fragment stage with
// the two constants spliced in front (DEBUG_LIGHT, REVIEW_FILL), and the GLSL text of its shared
// helpers, which the GPU probe compiles on its own. The helpers' C++ twins are in pbr_shading.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::client {

// "const uint DEBUG_LIGHT = {}u;" and "const float REVIEW_FILL = {};", each on its own line.
std::string pbr_shader_header(uint32_t debug_light, float review_fill);
std::string pbr_vertex_shader();
std::string pbr_fragment_shader(std::string_view header);
// The constants of a variant (pbr_variant_key), put before the header.
std::string pbr_variant_defines(uint32_t key);
// hash21, value_noise, hash_i, rock_noise, crater_field, env_dfg, spec_occlusion, ggx, smith,
// env_analytic and sh_irradiance, with PI: no bindings, so any stage can take them.
std::string_view pbr_shading_helpers();

}  // namespace hv::client

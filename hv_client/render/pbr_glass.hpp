// The three kinds of glass of the physically based shader: clear panes of models, the lenses over
// the cockpit's instruments, and the canopy with the conditions the game puts on it (respawn fog,
// droplets, dust, a shield ripple, cracks, chaff flecks, exhaust shimmer). Glass is blended with a
// straight alpha, writes no depth and takes no fog.
//
// The module takes every input as a parameter and calls `env` and `env_diffuse`, which its user
// defines: the model shader with its sky, the probe with the analytic sky alone.
#pragma once

#include <string>
#include <string_view>

namespace hv::client {

// GLSL: GlassView glass_view(world, normal, front, light_dir); glass_pane_shade(view, base);
// lens_layer_alphas(uv, round, fres, lum) (well shadow, sheen, rim); instrument_glass_shade(view,
// uv, round); canopy_conditions(world, uv, pt, lit, glass[4], axes[2]) (colour x opacity, opacity);
// canopy_glass_shade(view, world, uv, pt, sun, glass[4], axes[2]). Needs hash21 and value_noise.
std::string_view pbr_glass_source();

// A compute shader holding the shading helpers, the analytic sky as `env`, the glass module and
// `body` (its bindings and main).
std::string pbr_glass_probe_shader(std::string_view body);

}  // namespace hv::client

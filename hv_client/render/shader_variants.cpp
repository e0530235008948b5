/*
 * Collects every named shader variant the client can build: the GPU layer's helper list comes
 * first, and each renderer module's shaders are appended after it as (name, stage, composed
 * source) entries. Families of variants come from small loops. The PBR fragment shader has one
 * variant per debug output and fill. The bloom fragment shader has one per entry point plus two
 * composite forms. Each depth-reading effect comes once single-sampled and once multisampled. The
 * returned vector's order is the order written here.
 */
#include "hv_client/render/shader_variants.hpp"

#include <string>

#include <fmt/format.h>

#include "hv_client/gpu/types.hpp"
#include "hv_client/render/backdrop.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/effects.hpp"
#include "hv_client/render/flat_shader.hpp"
#include "hv_client/render/fog.hpp"
#include "hv_client/render/hole.hpp"
#include "hv_client/render/pbr_glass.hpp"
#include "hv_client/render/pbr_shader.hpp"
#include "hv_client/render/shadow.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/render/ui_pass.hpp"

namespace hv::client {

std::vector<gpu::ShaderVariant> all_shader_variants() {
  // The helper variants seed the vector, so the renderer's own entries always follow them.
  std::vector<gpu::ShaderVariant> v = gpu::helper_shader_variants();
  v.push_back({"flat_vertex", gpu::ShaderStage::kVertex, flat_vertex_shader()});
  v.push_back({"flat_fragment", gpu::ShaderStage::kFragment, flat_fragment_shader()});
  // Together with the default-argument call above, these two explicit flag pairs make the three
  // flat fragment variants.
  v.push_back({"flat_fragment_plain", gpu::ShaderStage::kFragment, flat_fragment_shader(true, false)});
  v.push_back({"flat_fragment_plain_unshadowed", gpu::ShaderStage::kFragment, flat_fragment_shader(false, false)});
  // The depth-only caster shader of the shadow maps.
  v.push_back({"shadow_vertex", gpu::ShaderStage::kVertex, shadow_vertex_shader()});
  // The model shader: every debug output the header can ask for, with and without the review fill.
  v.push_back({"pbr_vertex", gpu::ShaderStage::kVertex, pbr_vertex_shader()});
  // Six debug values (0 to 5 inclusive) times two fills give twelve PBR fragment variants.
  for (uint32_t debug = 0; debug <= 5; ++debug) {
    for (const float fill : {0.0f, 1.5f}) {
      // The "_fill" suffix is chosen by fill > 0, so debug 3 gives "pbr_fragment_debug3" for 0.0
      // and "pbr_fragment_debug3_fill" for 1.5.
      v.push_back({fmt::format("pbr_fragment_debug{}{}", debug, fill > 0.0f ? "_fill" : ""), gpu::ShaderStage::kFragment,
                   pbr_fragment_shader(pbr_shader_header(debug, fill))});
    }
  }
  // The glass module on its own, as its probe compiles it: every kind shaded once.
  v.push_back({"pbr_glass_probe", gpu::ShaderStage::kCompute, pbr_glass_probe_shader(R"(
layout(local_size_x = 1) in;
layout(binding = 0, std430) buffer Out { vec4 o[]; };
void main() {
  GlassView s = glass_view(vec3(0.0, 0.0, -2.0), vec3(0.0, 0.0, 1.0), true, vec3(0.0, -1.0, 0.0));
  vec4 gl[4] = vec4[](vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0));
  vec4 axes[2] = vec4[](vec4(0.0, 0.0, -1.0, 0.0), vec4(0.0, 1.0, 0.0, 0.0));
  o[0] = glass_pane_shade(s, vec4(1.0, 1.0, 1.0, 0.0));
  o[1] = instrument_glass_shade(s, vec2(0.5), true);
  o[2] = canopy_glass_shade(s, vec3(0.0, 0.0, -2.0), vec2(0.5), 0.5, vec3(1.0), gl, axes);
}
)")});
  // The map's sky behind the scene.
  v.push_back({"skybox_vertex", gpu::ShaderStage::kVertex, skybox_vertex_source()});
  v.push_back({"skybox_fragment", gpu::ShaderStage::kFragment, skybox_fragment_source()});
  // The HDR composite's passes.
  v.push_back({"bloom_vertex", gpu::ShaderStage::kVertex, bloom_vertex_source()});
  // One fragment variant per entry point, named by prefixing it, e.g. "bloom_down".
  for (const char* entry : {"prefilter", "down", "up", "composite"}) {
    v.push_back({std::string("bloom_") + entry, gpu::ShaderStage::kFragment, bloom_fragment_source(entry)});
  }
  // The composite entry again with the second argument set, under its own name so it does not
  // clash with "bloom_composite".
  v.push_back({"bloom_composite_encode", gpu::ShaderStage::kFragment, bloom_fragment_source("composite", true)});
  // The three composite flags are OR-ed into one mask, giving a composite compiled without those
  // three parts.
  v.push_back({"bloom_composite_lean", gpu::ShaderStage::kFragment,
               bloom_fragment_source("composite", false, kCompositeNoBloom | kCompositeNoCa | kCompositeNoGrain)});
  v.push_back({"auto_exposure_vertex", gpu::ShaderStage::kVertex, auto_exposure_vertex_source()});
  v.push_back({"auto_exposure_fragment", gpu::ShaderStage::kFragment, auto_exposure_fragment_source()});
  // The screen effects over the scene; each depth reader in its single-sample and multisampled form.
  v.push_back({"fullscreen_vertex", gpu::ShaderStage::kVertex, fullscreen_vertex_source()});
  v.push_back({"soft_billboard_vertex", gpu::ShaderStage::kVertex, soft_billboard_vertex_source()});
  v.push_back({"flare_vertex", gpu::ShaderStage::kVertex, flare_vertex_source()});
  v.push_back({"flare_fragment", gpu::ShaderStage::kFragment, flare_fragment_source()});
  // Each turn adds seven variants: the single-sample pass with no suffix, then the multisampled
  // pass with "_msaa", fourteen in all.
  for (const bool msaa : {false, true}) {
    const std::string suffix = msaa ? "_msaa" : "";
    // One source function serves both AO variants; only its first flag differs between them.
    v.push_back({"ao_fragment" + suffix, gpu::ShaderStage::kFragment, ao_fragment_source(false, msaa)});
    v.push_back({"ao_apply_fragment" + suffix, gpu::ShaderStage::kFragment, ao_fragment_source(true, msaa)});
    v.push_back({"soft_billboard_fragment" + suffix, gpu::ShaderStage::kFragment, soft_billboard_fragment_source(msaa)});
    v.push_back({"flare_visibility" + suffix, gpu::ShaderStage::kCompute, flare_visibility_source(msaa)});
    // As with AO, the first flag of fog_fragment_source separates the march variant from the
    // composite variant.
    v.push_back({"fog_march" + suffix, gpu::ShaderStage::kFragment, fog_fragment_source(false, msaa)});
    v.push_back({"fog_composite" + suffix, gpu::ShaderStage::kFragment, fog_fragment_source(true, msaa)});
    v.push_back({"hole_fragment" + suffix, gpu::ShaderStage::kFragment, hole_fragment_source(msaa)});
  }
  // The interface's quads and pictures.
  v.push_back({"ui_vertex", gpu::ShaderStage::kVertex, ui_vertex_source()});
  v.push_back({"ui_clear_vertex", gpu::ShaderStage::kVertex, ui_clear_vertex_source()});
  v.push_back({"ui_clear_fragment", gpu::ShaderStage::kFragment, ui_clear_fragment_source()});
  v.push_back({"ui_fragment", gpu::ShaderStage::kFragment, ui_fragment_source()});
  v.push_back({"ui_sprite_vertex", gpu::ShaderStage::kVertex, ui_sprite_vertex_source()});
  v.push_back({"ui_sprite_fragment", gpu::ShaderStage::kFragment, ui_sprite_fragment_source()});
  v.push_back({"ui_backdrop_vertex", gpu::ShaderStage::kVertex, backdrop_vertex_source()});
  v.push_back({"ui_backdrop_fragment", gpu::ShaderStage::kFragment, backdrop_fragment_source()});
  return v;
}

}  // namespace hv::client

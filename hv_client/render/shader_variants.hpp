// Every shader variant the client can compose: the GPU layer's helpers and the renderer's own
// shaders. hv_shader_dump writes them out and the build checks each with glslangValidator, so a
// renderer module that adds a shader adds its variants here.
#pragma once

#include <vector>

#include "hv_client/gpu/shader_source.hpp"

namespace hv::client {

std::vector<gpu::ShaderVariant> all_shader_variants();

}  // namespace hv::client

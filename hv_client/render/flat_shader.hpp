// "hv shader": the flat-shaded meshes' vertex and fragment stages, composed with the shared
// helpers; the fragment stage carries the shadow-lookup text in front of its own.
#pragma once

#include <string>

namespace hv::client {

std::string flat_vertex_shader();
std::string flat_fragment_shader();

}  // namespace hv::client

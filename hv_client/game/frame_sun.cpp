// Apart from the frame builder: the mesh definitions' headers bring a matrix type of their own
// that the renderer's records must not meet.
#include <array>

#include "hv_client/mesh/procedural.hpp"

namespace hv::client {

std::array<float, 3> match_light_direction();  // declared in frame_build.hpp

std::array<float, 3> match_light_direction() {
  const Vec3f sun = backdrop_sun_direction();
  return {-sun[0], -sun[1], -sun[2]};
}

}  // namespace hv::client

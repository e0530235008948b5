#include "hv_sim/map_objects.hpp"

namespace hv::sim {

namespace {
// Places of the fields in an object's array form: kind, position, radius_m, variant,
// orientation_deg, tint, hollow.
constexpr size_t kVariantPlace = 3;
constexpr size_t kOrientationPlace = 4;
constexpr size_t kTintPlace = 5;
constexpr size_t kHollowPlace = 6;
}  // namespace

bool uses_model_fields(const MapObject& object) {
  return raw_member_set(object.json, "variant", kVariantPlace) ||
         raw_member_set(object.json, "orientation_deg", kOrientationPlace) ||
         raw_member_set(object.json, "tint", kTintPlace);
}

bool gives_hollow(const MapObject& object) { return raw_member_set(object.json, "hollow", kHollowPlace); }

}  // namespace hv::sim

// Deterministic surface noise for the crack world's moons and the rock mounds on them: a 64-bit
// hash reduced to a fraction, value noise on an integer lattice, a field of craters on 900 m cells,
// the surface shade that combines them, and the vertex of a noise-bumped sphere. No state and no
// tables: the same inputs give the same colours on every machine, so a map always yields the same
// mesh. Arithmetic is f64 unless a value is named f32; sums and products on keys wrap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::client::surface_noise {

// (k mixed) mod 10000 as a fraction in [0, 0.9999].
float hash_fraction(std::uint64_t k);

// Smoothstep-blended lattice noise in [0, 1); the salts pick the lattice.
float value_noise(double u, double v, std::uint64_t x_salt, std::uint64_t z_salt);

// The cell of the integer lattice holding `x`: its floor, saturated to 64 bits (NaN gives 0).
std::int64_t lattice_cell(double x);

// The crater of one 900 m cell, when the cell has one.
struct Crater {
  double centre_x = 0.0;
  double centre_z = 0.0;
  double radius = 0.0;
};
std::optional<Crater> crater_in_cell(std::int64_t cell_x, std::int64_t cell_z);

// How a crater at relative distance d (distance over radius) scales the brightness: darker inside,
// a bright rim peaking at d = 1.12, unchanged from d = 1.25 on.
float crater_shade(double d);

// The brightness multiplier of every crater near (x, z), the nine cells around it multiplied.
float crater_factor(double x, double z);

// `base` with the two noise octaves and the craters at (x, z).
Colour surface_crater_shade(const Colour& base, double x, double z);

// A sphere whose surface is pulled inwards by noise.
struct BumpySphere {
  std::array<double, 3> centre{};
  double radius = 0.0;
  double amplitude = 0.0;  // the largest inward pull, as a share of the radius
  Colour base{};
  double noise_x = 0.0;  // where on the noise lattice its bumps are taken
  double noise_z = 0.0;
};

// The vertex at (latitude, longitude) in radians; latitude 0 is the +y pole. The normal is the
// undisplaced direction and the tint weight is 0.
FlatVertex scenery_sphere_vertex(double latitude, double longitude, const BumpySphere& sphere);

}  // namespace hv::client::surface_noise

// Placing a ship so that it touches one, two or three chosen contacts: the closed forms, their
// refusals, the side choice of three contacts, and the refinement on a capsule shape.
#include "hv_sim/world/contact_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "hv_sim/tests/world/collision_support.hpp"

namespace hv::sim {
namespace world_contact_solver_test {
namespace {

using testing_support::capsule_fighter;
using testing_support::expect_vec_near;
using testing_support::resting_ship;
using testing_support::sphere_fighter;

// Reads only depth_m from evaluate_contact at position p with the ship's current orientation; the
// tests below expect it to be zero where the ship just touches a contact.
double depth(const ShipDef& def, const ShipState& ship, const Vec3& p, const Contact& c) {
  return evaluate_contact(def, ship.motion.orientation, p, c).depth_m;
}

// A sphere ship of radius 1 touching a contact of radius 3 must sit 3 + 1 = 4 m from the contact
// centre, on the ray from that centre through the start. Here start − centre = (0.5, 3, −1.5),
// with length √11.5 ≈ 3.39. EXPECT_EQ, not a tolerance, demands exactly this arithmetic.
TEST(ContactSolver, OneContactOnASphereShipIsTheClosedFormExactly) {
  const ShipDef def = sphere_fighter("dart", 1.0);
  const ShipState ship = resting_ship(def);
  const Contact contact{{0.5, -1.0, 2.0}, 3.0};
  const Vec3 start{1.0, 2.0, 0.5};
  const Vec3 delta = vsub(start, contact.centre);
  const Vec3 want = vadd(contact.centre, vscale(vdiv(delta, vlength(delta)), 4.0));
  EXPECT_EQ(solve_contact_position(def, ship, start, {}, std::span(&contact, 1), 1), want);
}

TEST(ContactSolver, NoClosedFormReturnsTheStartUnchanged) {
  const ShipDef def = sphere_fighter("dart", 1.0);
  const ShipState ship = resting_ship(def);
  const Vec3 start{0.25, 0.5, 0.75};
  struct Case {
    const char* what;
    std::vector<Contact> contacts;
    size_t count;
  };
  // With ship radius 1 each reach is contact radius + 1. Two apart: reaches 3 + 3 = 6 < 10 apart.
  // Nested: 7 − 3 = 4 > 1 apart, so the spheres never cross. The remaining cases are coincident,
  // collinear or disjoint centres, or a count of 0, of more than 3, or above the number of
  // contacts given.
  const Case cases[] = {
      {"two apart", {{{-5, 0, 0}, 2.0}, {{5, 0, 0}, 2.0}}, 2},
      {"two nested", {{{0, 0, 0}, 6.0}, {{1, 0, 0}, 2.0}}, 2},
      {"three, first two coincident", {{{1, 0, 0}, 2.0}, {{1, 0, 0}, 2.0}, {{0, 1, 0}, 2.0}}, 3},
      {"three in a line", {{{-1, 0, 0}, 2.0}, {{1, 0, 0}, 2.0}, {{3, 0, 0}, 2.0}}, 3},
      {"three with no common point", {{{-6, 0, 0}, 2.0}, {{6, 0, 0}, 2.0}, {{0, 8, 0}, 2.0}}, 3},
      {"no contacts chosen", {{{0, 0, 0}, 2.0}}, 0},
      {"more than three chosen", {{{-2, 0, 0}, 2.0}, {{2, 0, 0}, 2.0}, {{0, 2, 0}, 2.0}, {{0, -2, 0}, 2.0}}, 4},
      {"more chosen than given", {{{0, 0, 0}, 2.0}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The side reference {0, 0, 9} is the same for every case, so any result other than start
    // comes from the contacts and the count alone.
    EXPECT_EQ(solve_contact_position(def, ship, start, {0, 0, 9}, c.contacts, c.count), start);
  }
}

// m = (1,2,2)/3 has length 1, and u = (2,−1,0)/√5 is perpendicular to it. w = m × u completes the
// frame, so all three centres lie in the plane through the origin with normal m.
TEST(ContactSolver, ThreeContactsMirrorThroughTheirPlaneWithTheSideReference) {
  const ShipDef def = sphere_fighter("dart", 1.0);
  const ShipState ship = resting_ship(def);
  // Three centres on a tilted plane through the origin with unit normal m.
  const Vec3 m = vdiv(Vec3{1, 2, 2}, 3.0);
  const Vec3 u = vdiv(Vec3{2, -1, 0}, std::sqrt(5.0));
  const Vec3 w = vcross(m, u);
  const Contact contacts[] = {{vscale(u, 3.0), 2.5}, {vscale(w, 3.0), 2.0}, {vadd(vscale(u, -2.0), vscale(w, -2.0)), 2.2}};
  // The start sits 0.2 m above the plane, yet the side reference at ±10·m alone decides which of
  // the two mirror solutions is returned.
  const Vec3 start = vscale(m, 0.2);

  const Vec3 above = solve_contact_position(def, ship, start, vscale(m, 10.0), contacts, 3);
  const Vec3 below = solve_contact_position(def, ship, start, vscale(m, -10.0), contacts, 3);
  EXPECT_GT(vdot(above, m), 0.1);
  // The reflection of p through a plane through the origin with unit normal m is p − 2(p·m)m, so
  // the below answer must be the above answer mirrored.
  expect_vec_near(below, vsub(above, vscale(m, 2.0 * vdot(above, m))), 1e-9);
  for (const Contact& c : contacts) {
    EXPECT_NEAR(depth(def, ship, above, c), 0.0, 1e-9);
    EXPECT_NEAR(depth(def, ship, below, c), 0.0, 1e-9);
  }
}

TEST(ContactSolver, CapsuleShapeIsRefinedUntilItTouchesEveryChosenContact) {
  const ShipDef def = capsule_fighter();
  ShipState ship = resting_ship(def);
  // A 0.3 rad tilt about (1,1,0)/√2 keeps the capsule off the axes, so a sphere-only closed form
  // cannot already be exact.
  ship.motion.orientation = quat_from_axis_angle(vdiv(Vec3{1, 1, 0}, std::sqrt(2.0)), 0.3);
  const Contact contacts[] = {{{8, 0, 0}, 6.0}, {{-8, 0, 0}, 6.0}, {{0, 7, 2}, 5.0}};
  const Vec3 start{0.0, 0.1, 1.0};

  // Two contacts: the sphere-based crossing point does not touch the real shape; the answer does.
  const Contact pair[] = {contacts[0], contacts[1]};
  const Vec3 two = solve_contact_position(def, ship, start, {}, pair, 2);
  for (const Contact& c : pair) EXPECT_NEAR(depth(def, ship, two, c), 0.0, 1e-9);
  // Requiring a move of more than 1 m rules out an answer that stays at the start while happening
  // to lie near zero depth.
  EXPECT_GT(vlength(vsub(two, start)), 1.0);

  // Three contacts use side reference +Z, and each depth is again required to be zero to 1e-9.
  const Vec3 three = solve_contact_position(def, ship, start, {0, 0, 10}, contacts, 3);
  EXPECT_NE(three, start);
  for (const Contact& c : contacts) EXPECT_NEAR(depth(def, ship, three, c), 0.0, 1e-9);
}

// For a sphere ship the slope is the unit vector from the contact centre to the ship, whatever the
// contact radius. (3,0,4) is 5 from the origin, giving (0.6, 0, 0.8). (3,0,4) − (4,4,0) =
// (−1,−4,4), with length √33.
TEST(ContactSolver, GradientsAreTheSeparationsSlopes) {
  const ShipDef def = sphere_fighter("dart", 1.0);
  const ShipState ship = resting_ship(def);
  const Contact contacts[] = {{{0, 0, 0}, 2.0}, {{4, 4, 0}, 1.0}};
  Vec3 out[2];
  contact_gradients(def, ship, {3, 0, 4}, contacts, out);
  // A sphere's separation grows along the direction from the contact's centre.
  expect_vec_near(out[0], {0.6, 0.0, 0.8}, 1e-9);
  expect_vec_near(out[1], vdiv(Vec3{-1, -4, 4}, std::sqrt(33.0)), 1e-9);
}

}  // namespace
}  // namespace world_contact_solver_test
}  // namespace hv::sim

// What a client's snapshot may include: the rule the match server asks before it sends a client
// the ships, shots and clouds around it. A server either shows everything or only what lies within
// a radius of the client's ship.
#pragma once

#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::server {

class InterestFilter {
 public:
  virtual ~InterestFilter() = default;
  // Whether ship j is of interest to a client flying ship i.
  virtual bool interest_ship_ship(const hv::sim::SimWorld& world, hv::sim::ShipIndex i, hv::sim::ShipIndex j) const = 0;
  // Whether a point is of interest to a client flying ship i.
  virtual bool interest_ship_point(const hv::sim::SimWorld& world, hv::sim::ShipIndex i,
                                   const hv::sim::Vec3& point) const = 0;
  // True when the filter lets everything through, so no cut is needed.
  virtual bool interest_is_open() const = 0;
};

class AllInterest final : public InterestFilter {
 public:
  bool interest_ship_ship(const hv::sim::SimWorld&, hv::sim::ShipIndex, hv::sim::ShipIndex) const override {
    return true;
  }
  bool interest_ship_point(const hv::sim::SimWorld&, hv::sim::ShipIndex, const hv::sim::Vec3&) const override {
    return true;
  }
  bool interest_is_open() const override { return true; }
};

// Everything within `radius_m` of the viewer's ship, the edge included. A slot outside the ship
// list is never of interest.
class RadiusInterest final : public InterestFilter {
 public:
  explicit RadiusInterest(double radius_m) : radius_m_(radius_m) {}
  double radius_m() const { return radius_m_; }

  bool interest_ship_ship(const hv::sim::SimWorld& world, hv::sim::ShipIndex i, hv::sim::ShipIndex j) const override;
  bool interest_ship_point(const hv::sim::SimWorld& world, hv::sim::ShipIndex i,
                           const hv::sim::Vec3& point) const override;
  bool interest_is_open() const override { return false; }

 private:
  double radius_m_ = 0.0;
};

}  // namespace hv::server

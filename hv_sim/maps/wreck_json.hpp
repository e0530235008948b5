// The JSON codec of a wreck's collision solid, for a .cpp that reads or writes a `WreckSolid` on
// its own (a `WreckDef` needs nothing beyond its field table). The solid is internally tagged:
// one object whose `kind` names the shape and may stand anywhere among the shape's keys, or an
// array of the kind followed by the shape's values.
#pragma once

#include "hv_json/record.hpp"
#include "hv_sim/maps/wreck.hpp"

namespace hv::json {

template <>
struct Codec<hv::sim::WreckSolid> {
  static bool read(Parser& p, hv::sim::WreckSolid& out);
  static void write(Writer& w, const hv::sim::WreckSolid& v);
  static bool present(const hv::sim::WreckSolid&) { return true; }
};

}  // namespace hv::json

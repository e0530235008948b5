// A physically based model table that records what the cockpit set-up asks of it instead of
// uploading; a model's index is its position among the models added.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/hud/cockpit_model.hpp"

namespace hv::client::test {

// What the loads ask of the model table; a model's index is its position among the added models.
struct RecordingModels final : PbrModelList {
  struct Mesh {
    std::uint64_t model;
    ModelPrimitive mesh;
    std::uint32_t kind;
  };
  std::uint64_t next = 0;
  std::vector<std::string> calls;
  std::vector<std::vector<PartBox>> boxes;
  std::vector<Mesh> meshes;
  // Which boxes of a cockpit pack come back with a model of their own.
  std::vector<bool> box_has_model;

  std::uint64_t add_pack(const ShipPack&) override {
    calls.push_back("pack");
    return next++;
  }
  CockpitPackModels add_cockpit_pack(const ShipPack&, std::span<const PartBox> b) override {
    calls.push_back("cockpit pack");
    boxes.emplace_back(b.begin(), b.end());
    CockpitPackModels out{next++, {}};
    for (std::size_t k = 0; k < b.size(); ++k) {
      out.parts.push_back(k < box_has_model.size() && !box_has_model[k] ? std::nullopt
                                                                         : std::optional<std::uint64_t>(next++));
    }
    return out;
  }
  std::uint64_t add_gltf(const GlbModel&) override {
    calls.push_back("gltf");
    return next++;
  }
  void add_mesh(std::uint64_t model, const ModelPrimitive& mesh, std::uint32_t kind) override {
    calls.push_back("mesh " + std::to_string(kind));
    meshes.push_back({model, mesh, kind});
  }
};

}  // namespace hv::client::test

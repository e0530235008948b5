// A cockpit's 3-D model and its glass: the model file found in the data folder's `models` folder (a
// cockpit pack, else a binary glTF file), its moving parts split into models of their own, the
// instrument anchors a pack carries, the canopy dome that covers the directions in which the model
// has glass, and the round lenses over the dials and the scope. All built once per cockpit at
// start-up; every failure is one log line and no model, never a stop.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/mesh/part_box.hpp"
#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client {

struct GlbModel;

// Material kinds the physically based shader reads (bits of a material's flags).
inline constexpr std::uint32_t kCanopyGlassKind = 8;
inline constexpr std::uint32_t kInstrumentGlassKind = 256;
inline constexpr std::uint32_t kRoundPaneKind = 512;

// The models a cockpit pack became: the body and, per part box in order, that box's own model.
struct CockpitPackModels {
  std::uint64_t model = 0;
  std::vector<std::optional<std::uint64_t>> parts;
};

// The renderer's physically based model table as the cockpit set-up fills it; tests record the
// calls instead of drawing.
class PbrModelList {
 public:
  virtual ~PbrModelList() = default;
  virtual std::uint64_t add_pack(const ShipPack& pack) = 0;
  virtual CockpitPackModels add_cockpit_pack(const ShipPack& pack, std::span<const PartBox> boxes) = 0;
  virtual std::uint64_t add_gltf(const GlbModel& model) = 0;
  // One more blended primitive on `model`, in a plain material of `kind`.
  virtual void add_mesh(std::uint64_t model, const ModelPrimitive& mesh, std::uint32_t kind) = 0;
};

// The real table: the renderer's, with its block-compression support.
class RendererPbrModels final : public PbrModelList {
 public:
  explicit RendererPbrModels(Renderer& r) : r_(r) {}
  std::uint64_t add_pack(const ShipPack& pack) override;
  CockpitPackModels add_cockpit_pack(const ShipPack& pack, std::span<const PartBox> boxes) override;
  std::uint64_t add_gltf(const GlbModel& model) override;
  void add_mesh(std::uint64_t model, const ModelPrimitive& mesh, std::uint32_t kind) override;

 private:
  Renderer& r_;
};

using CockpitLog = std::function<void(std::string_view)>;

// Where the set-up finds model files and where it reports.
struct CockpitModelSource {
  std::filesystem::path models;  // the data folder's `models` folder
  PbrModelList& list;
  CockpitLog log;
  std::vector<std::string> canopies;  // the canopy names the ships ask for, sorted, each once
};

// The canopies the ship definitions of the data folder (with the mods folder laid over it) name,
// sorted, each once; none when the ships do not load.
std::vector<std::string> ship_canopy_names(const std::filesystem::path& data,
                                           const std::optional<std::filesystem::path>& mods);
// The run's models: the data folder's `models` folder into `list`, logged to the client log, with
// the canopies of the run's ships.
CockpitModelSource run_cockpit_model_source(PbrModelList& list);

struct CockpitModel {
  std::vector<CockpitPart> parts;
  std::uint64_t model = 0;
  std::optional<CockpitInstruments> instruments;  // from a pack's header
};

// The glass of a model as the dome sees it: every glass triangle and the view limits around it.
struct CanopyOutline {
  std::vector<std::array<Vec3f, 3>> triangles;
  float pitch_min_deg = -52.0f;
  float pitch_max_deg = 58.0f;
  float yaw_max_deg = 68.0f;
};

// The outline of the primitives whose material `is_glass` says is glass; a triangle with an index
// past its primitive's vertices is left out.
CanopyOutline canopy_outline(std::span<const ModelPrimitive> primitives,
                             const std::function<bool(std::uint64_t)>& is_glass);

// How high up the glass each of `steps` one-degree steps from `pitch_min_deg` lies at `yaw_deg`:
// none where the column meets no glass at all, else a height 0..1 for every step.
std::vector<std::optional<float>> canopy_glass_profile(const CanopyOutline& outline, float yaw_deg, std::size_t steps);

// The dome of radius 3 m over the outline's limits; each vertex's tangent w is 1 plus the height up
// the glass there (1 where the column has no glass).
ModelPrimitive canopy_glass(const CanopyOutline& outline);

// A disc of 48 rim vertices about `centre` in the plane of the two axes.
ModelPrimitive round_pane(const Vec3f& centre, const Vec3f& first_axis, const Vec3f& second_axis, float radius);
// `mesh` appended to `into` (made when empty), its indices moved past the vertices already there.
void append_mesh(std::optional<ModelPrimitive>& into, const ModelPrimitive& mesh);
// The lenses over the speed dial, the throttle dial and the scope, in that order, as one mesh.
ModelPrimitive instrument_panes(const CockpitInstruments& instruments);

// The model named `name`: `name`.hvpack in the models folder, else `name`.glb. The moving parts are
// the mesh definition's; only a pack splits them out.
std::optional<CockpitModel> load_cockpit_model(const CockpitModelSource& source, std::string_view name,
                                               std::span<const MovingPart> moving_parts);

}  // namespace hv::client

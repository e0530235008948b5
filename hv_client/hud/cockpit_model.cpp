/*
 * Loads a cockpit's 3-D model: a `.hvpack` pack first, else a `.glb` file beside it, logging each
 * failure and returning no model. Both paths add a canopy dome to the loaded model.
 * `canopy_outline` gathers the glass triangles and the angular limits around them.
 * `canopy_glass_profile` casts a ray from the eye for each one-degree step of a yaw column.
 * `canopy_glass` lays a yaw-by-pitch grid over the limits and writes each column's glass height
 * into the tangent's w. `round_pane` and `append_mesh` build the lens discs that
 * `instrument_panes` joins into one mesh.
 */
#include "hv_client/hud/cockpit_model.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numbers>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/vec3f.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/text_file.hpp"

namespace hv::client {
namespace {

// Degrees per radian.
constexpr float kDegrees = 57.29578f;
constexpr float kDomeRadiusM = 3.0f;
// Glass nearer the eye than this says nothing about where the pilot looks through it.
constexpr float kOutlineNearM = 0.05f;
// The dome reaches this far past the outermost glass, so its faded rim never shows.
constexpr float kOutlineMarginDeg = 4.0f;
// The lens sits 11 mm out along its normal from the instrument anchor rather than in the anchor's
// plane.
constexpr float kPaneLiftM = 0.011f;
constexpr std::uint32_t kPaneRim = 48;

bool finite3(const Vec3f& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The eye looks down -z: (0,0) gives (0,0,-1), yaw 90 gives +x and pitch 90 gives +y.
Vec3f dome_direction(float yaw_deg, float pitch_deg) {
  const float yaw = yaw_deg / kDegrees, pitch = pitch_deg / kDegrees;
  return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

// Moller-Trumbore from the eye along `d`.
bool eye_ray_hits(const Vec3f& d, const std::array<Vec3f, 3>& tri) {
  // The ray starts at the origin, the eye, so the usual origin-minus-vertex term is simply
  // −tri[0].
  const Vec3f e1 = v3::sub(tri[1], tri[0]);
  const Vec3f e2 = v3::sub(tri[2], tri[0]);
  const Vec3f p = v3::cross(d, e2);
  const float det = v3::dot(e1, p);
  // The negated test also rejects a NaN determinant, not only rays parallel to the triangle.
  if (!(std::fabs(det) >= 1e-9f)) return false;
  const float inv = 1.0f / det;
  const Vec3f s = v3::scale(tri[0], -1.0f);
  const float u = v3::dot(s, p) * inv;
  if (!(u >= 0.0f)) return false;
  const Vec3f q = v3::cross(s, e1);
  const float v = v3::dot(d, q) * inv;
  if (!(v >= 0.0f) || !(u + v <= 1.0f)) return false;
  // Only hits in front of the eye (t > 0) count; the triangle behind the pilot does not.
  return v3::dot(e2, q) * inv > 0.0f;
}

// The limits as the dome may use them: finite, in range and in order, else the glassless view.
CanopyOutline sane_limits(const CanopyOutline& in) {
  CanopyOutline out;
  // Non-finite values or a pitch range upside down fall back to the struct's default limits
  // (−52..58 pitch, 68 yaw). Clamping each end separately keeps the order.
  const bool usable = std::isfinite(in.pitch_min_deg) && std::isfinite(in.pitch_max_deg) &&
                      std::isfinite(in.yaw_max_deg) && in.pitch_min_deg <= in.pitch_max_deg;
  if (!usable) return out;
  out.pitch_min_deg = std::clamp(in.pitch_min_deg, -75.0f, 75.0f);
  out.pitch_max_deg = std::clamp(in.pitch_max_deg, -75.0f, 75.0f);
  out.yaw_max_deg = std::clamp(in.yaw_max_deg, 0.0f, 175.0f);
  return out;
}

// Rounds up and floors at 0: 2.1 gives 3 and −1 gives 0.
std::size_t ceil_count(float v) { return static_cast<std::size_t>(std::max(std::ceil(v), 0.0f)); }

Vec3f pane_axis_first(const Vec3f& n) {
  // Crossing with a near-parallel helper would give a zero axis, so near-vertical normals use −z
  // instead of +y.
  const Vec3f h = std::fabs(n[1]) > 0.9f ? Vec3f{0.0f, 0.0f, -1.0f} : Vec3f{0.0f, 1.0f, 0.0f};
  return v3::safe_normalise(v3::cross(h, n));
}

void add_pane(std::optional<ModelPrimitive>& into, const Vec3f& centre, const Vec3f& normal, float radius) {
  const Vec3f n = v3::safe_normalise(normal);
  const Vec3f u = pane_axis_first(n);
  const Vec3f w = v3::safe_normalise(v3::cross(n, u));
  append_mesh(into, round_pane(v3::add(centre, v3::scale(n, kPaneLiftM)), u, w, radius));
}

bool is_not_found(const std::string& error) {
  // Matches only when the read error's text is exactly the platform's message for a missing file.
  return error == std::error_code(ENOENT, std::generic_category()).message();
}

std::vector<CockpitPart> kept_parts(std::span<const MovingPart> moving, const CockpitPackModels& models) {
  std::vector<CockpitPart> out;
  // `models.parts[k]` belongs to `moving[k]`, because the boxes were passed in that order. Parts
  // whose box gave no model are dropped, and any extras past the shorter list are ignored.
  for (std::size_t k = 0; k < moving.size() && k < models.parts.size(); ++k) {
    if (!models.parts[k]) continue;
    const MovingPart& m = moving[k];
    out.push_back({m.name, m.motions, m.pivot, m.box_min, m.box_max, *models.parts[k]});
  }
  return out;
}

std::optional<CockpitModel> load_pack_model(const CockpitModelSource& source, const std::filesystem::path& path,
                                            ShipPack pack, std::span<const MovingPart> moving) {
  CockpitModel out;
  if (pack.instruments) {
    // A pack whose instrument header fails to read still loads; only the anchors from the pack are
    // lost.
    auto read = read_cockpit_instruments(path.string(), *pack.instruments);
    if (read) {
      out.instruments = std::move(*read);
    } else {
      source.log(fmt::format("cockpit model {}: {}; drawing on the data file's anchors", path.string(), read.error()));
    }
  }
  std::vector<PartBox> boxes;
  boxes.reserve(moving.size());
  for (const MovingPart& m : moving) boxes.push_back({m.box_min, m.box_max});
  const CockpitPackModels models = source.list.add_cockpit_pack(pack, boxes);
  // A material index past the table counts as not glass instead of reading out of range.
  const CanopyOutline outline = canopy_outline(pack.primitives, [&](std::uint64_t m) {
    return m < pack.materials.size() && pack.materials[m].glass;
  });
  // The dome joins the body model as one more blended primitive.
  source.list.add_mesh(models.model, canopy_glass(outline), kCanopyGlassKind);
  out.model = models.model;
  out.parts = kept_parts(moving, models);
  return out;
}

std::optional<CockpitModel> load_glb_model(const CockpitModelSource& source, const std::filesystem::path& pack_path,
                                           const std::filesystem::path& path) {
  auto bytes = read_whole_file(path, kGlbCockpitLimits.max_file_bytes, "the file is larger than 96 MiB");
  if (!bytes) {
    // A missing `.glb` file is logged as not installed, naming the pack path, while other read
    // errors name the `.glb` path.
    if (is_not_found(bytes.error())) {
      source.log(fmt::format("cockpit model {} is not installed yet (it comes with the game file download); drawing "
                             "the built-in cockpit until it is",
                             pack_path.string()));
    } else {
      source.log(fmt::format("cockpit model {}: {}", path.string(), bytes.error()));
    }
    return std::nullopt;
  }
  auto model = read_glb_model(std::as_bytes(std::span(*bytes)), kGlbCockpitLimits);
  if (!model) {
    source.log(fmt::format("cockpit model {}: {}", path.string(), model.error()));
    return std::nullopt;
  }
  CockpitModel out;
  out.model = source.list.add_gltf(*model);
  const CanopyOutline outline = canopy_outline(model->primitives, [&](std::uint64_t m) {
    return m < model->materials.size() && model->materials[m].glass;
  });
  source.list.add_mesh(out.model, canopy_glass(outline), kCanopyGlassKind);
  return out;
}

}  // namespace

CanopyOutline canopy_outline(std::span<const ModelPrimitive> primitives,
                             const std::function<bool(std::uint64_t)>& is_glass) {
  CanopyOutline out;
  float pitch_lo = 0.0f, pitch_hi = 0.0f, yaw_hi = 0.0f;
  bool any = false;
  for (const ModelPrimitive& p : primitives) {
    if (!is_glass(p.material)) continue;
    const std::size_t n = p.vertices.size();
    // `i + 2 < size` drops a trailing partial triple of indices.
    for (std::size_t i = 0; i + 2 < p.indices.size(); i += 3) {
      const std::uint32_t a = p.indices[i], b = p.indices[i + 1], c = p.indices[i + 2];
      if (a >= n || b >= n || c >= n) continue;
      out.triangles.push_back({p.vertices[a].position, p.vertices[b].position, p.vertices[c].position});
    }
    for (const PbrVertex& v : p.vertices) {
      const Vec3f& q = v.position;
      if (!finite3(q)) continue;
      const float dist = std::sqrt(v3::dot(q, q));
      if (!(dist >= kOutlineNearM) || !std::isfinite(dist)) continue;
      const float yaw = std::fabs(std::atan2(q[0], -q[2])) * kDegrees;
      const float pitch = std::asin(std::clamp(q[1] / dist, -1.0f, 1.0f)) * kDegrees;
      pitch_lo = any ? std::min(pitch_lo, pitch) : pitch;
      pitch_hi = any ? std::max(pitch_hi, pitch) : pitch;
      yaw_hi = any ? std::max(yaw_hi, yaw) : yaw;
      any = true;
    }
  }
  if (!any) {
    // No usable glass vertex leaves no triangles either, so the dome falls back to the default
    // limits with no glass heights.
    out.triangles.clear();
    return out;
  }
  out.pitch_min_deg = std::max(pitch_lo - kOutlineMarginDeg, -75.0f);
  out.pitch_max_deg = std::min(pitch_hi + kOutlineMarginDeg, 75.0f);
  out.yaw_max_deg = std::min(yaw_hi + kOutlineMarginDeg, 175.0f);
  return out;
}

std::vector<std::optional<float>> canopy_glass_profile(const CanopyOutline& outline, float yaw_deg,
                                                       std::size_t steps) {
  std::vector<std::optional<float>> out(steps);
  std::optional<std::size_t> first, last;
  for (std::size_t k = 0; k < steps; ++k) {
    // Step k looks at pitch `pitch_min_deg + k` degrees.
    const Vec3f d = dome_direction(yaw_deg, outline.pitch_min_deg + static_cast<float>(k));
    const bool hit = std::ranges::any_of(outline.triangles, [&](const auto& tri) { return eye_ray_hits(d, tri); });
    if (!hit) continue;
    if (!first) first = k;
    last = k;
  }
  if (!first) return out;
  // If the first hit is at step 10 and the last at 40, the span is 31, so s = 30 and fade = 14. Up
  // 7 gives 0.165, up 14 gives 0.33 and up 30 gives 1.0. Steps below the first hit clamp to 0 and
  // steps above the last clamp to 1.
  const float span = static_cast<float>(*last - *first + 1);
  const float s = span >= 2.0f ? span - 1.0f : 1.0f;
  // The first third of the height comes over a short fade, the rest over the remaining span.
  const float fade = std::min(s / 2.0f, 14.0f);
  for (std::size_t k = 0; k < steps; ++k) {
    const float up = static_cast<float>(k) - static_cast<float>(*first);
    const float h = up <= fade ? up / fade * 0.33f : (up - fade) / (s - fade) * 0.67f + 0.33f;
    out[k] = std::clamp(h, 0.0f, 1.0f);
  }
  return out;
}

ModelPrimitive canopy_glass(const CanopyOutline& in) {
  const CanopyOutline limits = sane_limits(in);
  const float pitch_min = limits.pitch_min_deg, pitch_max = limits.pitch_max_deg, yaw_max = limits.yaw_max_deg;
  // Columns fall about every 1.5° across the full −yaw..+yaw width, at least 24. Rows fall about
  // every 5°, at least 22. The defaults give 46 columns, 22 rows and 112 profile steps.
  const std::size_t cols = std::max<std::size_t>(ceil_count(yaw_max * 2.0f / 3.0f), 24);
  const std::size_t rows = std::max<std::size_t>(ceil_count((pitch_max - pitch_min) / 5.0f), 22);
  const std::size_t steps = ceil_count(pitch_max - pitch_min) + 2;
  // `sane_limits` drops the triangles, so they are copied back for tracing inside the clamped
  // limits.
  CanopyOutline traced = limits;
  traced.triangles = in.triangles;

  std::vector<float> yaws(cols + 1);
  std::vector<std::vector<std::optional<float>>> profiles(cols + 1);
  for (std::size_t c = 0; c <= cols; ++c) {
    // Column 0 sits at −yaw_max and column `cols` at +yaw_max.
    yaws[c] = (2.0f * static_cast<float>(c) / static_cast<float>(cols) - 1.0f) * yaw_max;
    profiles[c] = canopy_glass_profile(traced, yaws[c], steps);
  }

  ModelPrimitive out;
  out.vertices.reserve((rows + 1) * (cols + 1));
  for (std::size_t r = 0; r <= rows; ++r) {
    const float pitch = pitch_min + static_cast<float>(r) / static_cast<float>(rows) * (pitch_max - pitch_min);
    // The vertex reads the profile step nearest its pitch in whole degrees from `pitch_min`.
    const long step = std::max(std::lround(pitch - pitch_min), 0L);
    for (std::size_t c = 0; c <= cols; ++c) {
      const Vec3f d = dome_direction(yaws[c], pitch);
      const float yaw = yaws[c] / kDegrees;
      float w = 1.0f;
      const auto& profile = profiles[c];
      // w is 1 plus the glass height, and stays 1 where the column met no glass or the step is
      // past the profile.
      if (static_cast<std::size_t>(step) < profile.size() && profile[static_cast<std::size_t>(step)]) {
        w = 1.0f + *profile[static_cast<std::size_t>(step)];
      }
      PbrVertex v;
      v.position = v3::scale(d, kDomeRadiusM);
      // Normals point inward, toward the eye at the centre.
      v.normal = v3::scale(d, -1.0f);
      v.tangent = {std::cos(yaw), 0.0f, std::sin(yaw), w};
      v.uv = {static_cast<float>(c) / static_cast<float>(cols), (pitch + 6.0f) / 64.0f};
      out.vertices.push_back(v);
    }
  }
  // Vertices form rows of `cols + 1`; each cell is split into two triangles along its b to b+g+1
  // diagonal.
  const auto g = static_cast<std::uint32_t>(cols + 1);
  out.indices.reserve(rows * cols * 6);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      const std::uint32_t b = g * r + c;
      for (const std::uint32_t i : {b, b + 1, b + g + 1, b, b + g + 1, b + g}) out.indices.push_back(i);
    }
  }
  return out;
}

// Makes a fan with a centre vertex at index 0 and rim vertices 1..48 around it. The UVs map the
// disc onto the unit square, centred at (0.5, 0.5).
ModelPrimitive round_pane(const Vec3f& centre, const Vec3f& first_axis, const Vec3f& second_axis, float radius) {
  ModelPrimitive out;
  const Vec3f normal = v3::safe_normalise(v3::cross(first_axis, second_axis));
  const std::array<float, 4> tangent{first_axis[0], first_axis[1], first_axis[2], 1.0f};
  out.vertices.reserve(kPaneRim + 1);
  out.vertices.push_back({centre, normal, tangent, {0.5f, 0.5f}});
  for (std::uint32_t j = 0; j < kPaneRim; ++j) {
    const float a = static_cast<float>(j) / static_cast<float>(kPaneRim) * 2.0f * std::numbers::pi_v<float>;
    const float ca = std::cos(a), sa = std::sin(a);
    const Vec3f at = v3::add(centre, v3::add(v3::scale(first_axis, radius * ca), v3::scale(second_axis, radius * sa)));
    out.vertices.push_back({at, normal, tangent, {0.5f + 0.5f * ca, 0.5f - 0.5f * sa}});
  }
  out.indices.reserve(kPaneRim * 3);
  // Wedges run rim j to j+1 for j = 1..47.
  for (std::uint32_t j = 1; j < kPaneRim; ++j) {
    for (const std::uint32_t i : {0u, j, j + 1}) out.indices.push_back(i);
  }
  // The last wedge joins rim vertex 48 back to rim vertex 1.
  for (const std::uint32_t i : {0u, kPaneRim, 1u}) out.indices.push_back(i);
  return out;
}

void append_mesh(std::optional<ModelPrimitive>& into, const ModelPrimitive& mesh) {
  if (!into) {
    into = mesh;
    return;
  }
  // If `into` already has 49 vertices, the mesh's index 0 becomes 49.
  const auto base = static_cast<std::uint32_t>(into->vertices.size());
  into->vertices.insert(into->vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
  for (const std::uint32_t i : mesh.indices) into->indices.push_back(base + i);
}

ModelPrimitive instrument_panes(const CockpitInstruments& in) {
  std::optional<ModelPrimitive> out;
  for (const Vec3f& centre : {in.speed_dial, in.throttle_dial}) {
    // Without a shared dial normal, each lens faces back toward the eye at the origin.
    const Vec3f normal = in.dials_normal ? *in.dials_normal : v3::safe_normalise(v3::scale(centre, -1.0f));
    add_pane(out, centre, normal, in.dial_radius);
  }
  // Elements 4..6 of the scope frame are taken as the scope lens's normal; without a frame the
  // lens faces +y.
  const Vec3f scope_normal = in.scope_frame ? Vec3f{(*in.scope_frame)[4], (*in.scope_frame)[5], (*in.scope_frame)[6]}
                                            : Vec3f{0.0f, 1.0f, 0.0f};
  add_pane(out, in.scope_centre, scope_normal, in.scope_radius);
  if (!out) fatal("two dials and a scope");
  return std::move(*out);
}

std::optional<CockpitModel> load_cockpit_model(const CockpitModelSource& source, std::string_view name,
                                               std::span<const MovingPart> moving_parts) {
  // The pack is tried first, and any pack that loads wins over a `.glb` of the same name.
  const std::filesystem::path pack_path = source.models / (std::string(name) + ".hvpack");
  auto pack = read_ship_pack_file(pack_path);
  if (pack) return load_pack_model(source, pack_path, std::move(*pack), moving_parts);
  // The pack reader's own failures (a file too large to be a pack among them) name a pack that is
  // there but broken: that is reported, never passed over for a glTF file beside it.
  if (pack.error().starts_with("ship pack: ")) {
    source.log(fmt::format("cockpit model {}: {}", pack_path.string(), pack.error()));
    return std::nullopt;
  }
  // Any other pack failure, such as no pack file, falls through to the `.glb` file.
  return load_glb_model(source, pack_path, source.models / (std::string(name) + ".glb"));
}

}  // namespace hv::client

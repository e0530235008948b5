// How wreckage and thrown-out bodies are drawn: the glow a burning piece carries and the model draw
// of a piece that has one, the embers the pieces drop, and the flat-shaded draws of chunks,
// fragments, ejected canopies and seats. Every recipe only reads, and places what it hands out
// relative to the eye.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct SimWorld;
}

namespace hv::client {

struct CapitalPiece;
struct DebrisGlow;
struct DebrisPiece;
struct EffectBody;
struct ModelCatalog;

// Model name to the models of its pieces, in the order of its wreck shape.
using PieceModelTable = std::map<std::string, std::vector<CapitalPiece>, std::less<>>;

// A burning piece's glow: bright at first, down to a floor of 0.14 by about 2 s, held until 3.2 s,
// then fading out by 5.5 s. Nothing for a chunk or a model missing from `table`.
std::optional<Billboard> debris_piece_glow_billboard(const PieceModelTable& table, const sim::Vec3& eye,
                                                     const DebrisPiece& piece);

// The piece's own model, shrinking to 0.6 of its size over its last 1.2 s and to nothing over the
// last 0.5 s. Nothing for a chunk, a model missing from `table` or an index past its pieces.
std::optional<ModelDraw> debris_piece_model_draw(const PieceModelTable& table, const sim::Vec3& eye,
                                                 const DebrisPiece& piece);

// One billboard per ember, in order.
void debris_glow_billboards(std::span<const DebrisGlow> glows, const sim::Vec3& eye, std::vector<Billboard>& out);

// The glows of the pieces that are free and younger than 5.5 s, in piece order.
void debris_engine_glow_billboards(std::span<const DebrisPiece> pieces, const PieceModelTable& table,
                                   const sim::Vec3& eye, std::vector<Billboard>& out);

// The model draws of the pieces that have a model, in piece order.
void debris_model_draws(std::span<const DebrisPiece> pieces, const PieceModelTable& table, const sim::Vec3& eye,
                        std::vector<ModelDraw>& out);

// Flat draws of every piece not drawn as a model: chunks glowing as they cool, fragments white hot
// and dissolving with an ember edge toward the end of their life.
void debris_flat_instances(std::span<const DebrisPiece> pieces, const ModelCatalog& catalog, const sim::Vec3& eye,
                           std::vector<MeshInstance>& out);

// The ejected bodies, each moved on by `ahead_s` past the last step and tinted by its owner's side.
void effect_body_flat_instances(std::span<const EffectBody> bodies, double ahead_s, const sim::Vec3& eye,
                                const ModelCatalog& catalog, const sim::SimWorld& world,
                                std::vector<MeshInstance>& out);

}  // namespace hv::client

// Draws the interface's pictures: the game's mark (400 x 330, in its own colours), the 13 menu
// icons (256 x 256, white shapes on transparent ground: the menus tint them, so only their alpha
// matters there) and the window icon (256 x 256, in colour).
//
//   make_ui_pictures <folder>
//
// writes <folder>/<name>.png for each; the committed set in data/ui/pictures is this tool's output.
// Every shape is a point-in-shape test sampled 4 x 4 times per pixel, so the edges are smooth and
// the same program gives the same bytes everywhere.
#include "hv_client/shot/shot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using hv::client::ShotImage;

// A point in pixels, with x to the right and y down.
struct P {
  double x = 0, y = 0;
};

constexpr double kPi = std::numbers::pi;

// ---- shapes: each says whether a point (pixels, y down) is inside ----

using Shape = std::function<bool(P)>;

Shape circle(P c, double r) {
  // The test is inclusive, so points exactly r away count as inside.
  return [=](P p) { return std::hypot(p.x - c.x, p.y - c.y) <= r; };
}

Shape ring(P c, double r_outer, double r_inner) {
  return [=](P p) {
    const double d = std::hypot(p.x - c.x, p.y - c.y);
    // Both edges are inclusive, giving an annulus r_outer − r_inner wide; an inner radius above
    // the outer one matches nothing.
    return d <= r_outer && d >= r_inner;
  };
}

Shape ellipse_ring(P c, double rx, double ry, double width) {
  return [=](P p) {
    // The point must lie inside the ellipse grown by half the width and outside the one shrunk by
    // half of it. For rx 48, ry 104 and width 14, the semi-axes are 55 × 111 and 41 × 97.
    const double outer = std::pow((p.x - c.x) / (rx + width / 2), 2) + std::pow((p.y - c.y) / (ry + width / 2), 2);
    // The shrunk semi-axes are floored at 0.01 so that a width wider than twice a radius never
    // divides by zero.
    const double inner = std::pow((p.x - c.x) / std::max(rx - width / 2, 0.01), 2) +
                         std::pow((p.y - c.y) / std::max(ry - width / 2, 0.01), 2);
    return outer <= 1.0 && inner >= 1.0;
  };
}

// An axis-aligned box with rounded corners of radius r.
Shape box(double x0, double y0, double x1, double y1, double r = 0) {
  return [=](P p) {
    // The point is clamped into the box shrunk by r on every side. Being within r of that clamped
    // point rounds the corners, and points in the middle are at distance 0. With box(4, 4, 252,
    // 252, 40), corner (4, 4) clamps to (44, 44), about 56.6 away, so it is left out.
    const double cx = std::clamp(p.x, x0 + r, x1 - r);
    const double cy = std::clamp(p.y, y0 + r, y1 - r);
    return std::hypot(p.x - cx, p.y - cy) <= r && p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
  };
}

// A stroke from a to b, `width` wide, with round ends.
Shape segment(P a, P b, double width) {
  return [=](P p) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // t is the projection of p onto a→b, clamped to 0..1, so the distance is measured to the
    // nearest point of the stroke; the clamping is what makes the ends round.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) <= width / 2;
  };
}

// Even-odd fill of a closed outline.
Shape polygon(std::vector<P> pts) {
  return [pts = std::move(pts)](P p) {
    bool in = false;
    // j trails i, so each pass tests the edge from pts[j] to pts[i], and the first pass takes the
    // closing edge from the last point to the first. An edge flips the parity when it straddles
    // p.y and crosses to the right of p.
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const P a = pts[i], b = pts[j];
      // The division only happens once the straddle test has passed, so b.y − a.y is never zero
      // there.
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
}

Shape any_of(std::vector<Shape> parts) {
  return [parts = std::move(parts)](P p) {
    // Union of the parts; testing stops at the first part that contains the point.
    return std::any_of(parts.begin(), parts.end(), [&](const Shape& s) { return s(p); });
  };
}

Shape minus(Shape a, Shape b) {
  // Difference of two shapes: a point is inside when it is in a and not in b. Nested minus calls
  // carve step by step.
  return [=](P p) { return a(p) && !b(p); };
}

// ---- painting ----

struct Layer {
  Shape shape;
  // Called only for samples inside the shape, so it may vary with the point, as the gradients do.
  std::function<std::array<double, 4>(P)> colour;  // straight (not premultiplied) RGBA 0..1
};

std::function<std::array<double, 4>(P)> flat(double r, double g, double b, double a = 1) {
  return [=](P) { return std::array<double, 4>{r, g, b, a}; };
}

// Layers painted in order, each over the ones before, averaged over 4 x 4 samples a pixel.
ShotImage paint(uint32_t w, uint32_t h, const std::vector<Layer>& layers) {
  ShotImage img;
  img.width = w;
  img.height = h;
  img.rgba.resize(size_t{w} * h * 4);
  constexpr int kGrid = 4;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      std::array<double, 4> sum{};  // premultiplied
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          // The 16 samples sit at the centres of a 4 × 4 grid inside the pixel, for example x +
          // 0.125, x + 0.375 and so on.
          const P p{x + (sx + 0.5) / kGrid, y + (sy + 0.5) / kGrid};
          std::array<double, 4> c{};
          for (const Layer& l : layers) {
            if (!l.shape(p)) continue;
            const auto s = l.colour(p);
            // Each layer goes over the ones below it with premultiplied "over" compositing,
            // starting from transparent, so later layers in the list cover earlier ones.
            for (int k = 0; k < 3; ++k) c[k] = s[k] * s[3] + c[k] * (1 - s[3]);
            c[3] = s[3] + c[3] * (1 - s[3]);
          }
          for (int k = 0; k < 4; ++k) sum[k] += c[k];
        }
      }
      uint8_t* out = &img.rgba[(size_t{y} * w + x) * 4];
      // Coverage is the mean alpha. When 8 of 16 samples hit an opaque layer, a = 0.5, which is
      // stored as 128.
      const double a = sum[3] / (kGrid * kGrid);
      for (int k = 0; k < 3; ++k) {
        // Dividing the premultiplied sums by the summed alpha gives back straight colour, so a
        // half-covered white edge still stores 255 white. A pixel with no coverage stores black.
        const double straight = sum[3] > 0 ? sum[k] / sum[3] : 0.0;
        out[k] = static_cast<uint8_t>(std::lround(std::clamp(straight, 0.0, 1.0) * 255));
      }
      out[3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255));
    }
  }
  return img;
}

// A single opaque white layer, so the stored alpha is the shape's coverage and the colour stays
// white.
ShotImage icon(Shape s) { return paint(256, 256, {{std::move(s), flat(1, 1, 1)}}); }

// The angle is in radians; because y points down, growing angles turn clockwise on screen.
P polar(P c, double r, double angle) { return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)}; }

// ---- the pictures ----

ShotImage mark() {
  // A delta wing climbing out of a setting sun, in the interface's cyan and amber.
  const P sun{200, 150};
  auto sky = [](P p) {
    // A vertical gradient over the picture's 330-pixel height.
    const double t = std::clamp(p.y / 330.0, 0.0, 1.0);
    return std::array<double, 4>{0.05 + 0.1 * t, 0.55 + 0.3 * (1 - t), 0.85, 1.0};
  };
  auto amber = [sun](P p) {
    // t runs from 0 at the top of the sun disc (y 40) to 1 at its bottom (y 260), so green and
    // blue fall from top to bottom.
    const double t = std::clamp((p.y - (sun.y - 110)) / 220.0, 0.0, 1.0);
    return std::array<double, 4>{1.0, 0.78 - 0.35 * t, 0.25 - 0.15 * t, 1.0};
  };
  std::vector<Layer> layers;
  layers.push_back({ring(sun, 150, 138), flat(0.35, 0.85, 1.0, 0.9)});
  // The sun's centre is at y 150, so the three cut-out bands (168–180, 196–206, 222–230) only
  // cross its lower half.
  layers.push_back({minus(circle(sun, 110), any_of({box(0, 168, 400, 180), box(0, 196, 400, 206),
                                                     box(0, 222, 400, 230)})),
                    amber});
  // The dark wing, its sky-coloured inside and the dark centre piece must stay in this order,
  // because each one paints over the one before it.
  const Shape wing = polygon({{200, 20}, {330, 270}, {262, 250}, {200, 296}, {138, 250}, {70, 270}});
  layers.push_back({wing, flat(0.04, 0.06, 0.1, 1.0)});
  const Shape inner = polygon({{200, 52}, {300, 248}, {258, 236}, {200, 276}, {142, 236}, {100, 248}});
  layers.push_back({inner, sky});
  layers.push_back({polygon({{200, 110}, {226, 214}, {200, 236}, {174, 214}}), flat(0.04, 0.06, 0.1, 1.0)});
  layers.push_back({segment({200, 300}, {200, 322}, 8), flat(0.35, 0.85, 1.0, 1.0)});
  return paint(400, 330, layers);
}

ShotImage window_icon() {
  // The mark's wing and setting sun on a dark rounded tile, drawn for 256 x 256 so that the small
  // sizes a desktop shows still read.
  const P sun{128, 112};
  auto amber = [sun](P p) {
    // t runs across the disc's own height, from y 36 to 188.
    const double t = std::clamp((p.y - (sun.y - 76)) / 152.0, 0.0, 1.0);
    return std::array<double, 4>{1.0, 0.78 - 0.35 * t, 0.25 - 0.15 * t, 1.0};
  };
  std::vector<Layer> layers;
  // The tile goes first so everything else lies on it; its corners are rounded with radius 40.
  layers.push_back({box(4, 4, 252, 252, 40), flat(0.04, 0.06, 0.1, 1.0)});
  layers.push_back({ring(sun, 100, 90), flat(0.35, 0.85, 1.0, 0.9)});
  layers.push_back({circle(sun, 76), amber});
  const Shape wing = polygon({{128, 30}, {222, 214}, {172, 198}, {128, 232}, {84, 198}, {34, 214}});
  layers.push_back({wing, flat(0.02, 0.03, 0.05, 1.0)});
  const Shape inner = polygon({{128, 58}, {202, 200}, {170, 190}, {128, 218}, {86, 190}, {54, 200}});
  layers.push_back({inner, flat(0.35, 0.85, 1.0, 1.0)});
  layers.push_back({polygon({{128, 100}, {146, 172}, {128, 188}, {110, 172}}), flat(0.02, 0.03, 0.05, 1.0)});
  return paint(256, 256, layers);
}

ShotImage quick_fight() {
  return icon(polygon({{150, 20}, {64, 142}, {122, 142}, {92, 236}, {196, 100}, {136, 100}, {172, 20}}));
}

ShotImage server() {
  std::vector<Shape> parts;
  // The three units start at y 40, 102 and 164; each is 50 tall, so 12 pixels separate them. Each
  // has a dot and a slot cut out.
  for (int i = 0; i < 3; ++i) {
    const double y = 40 + i * 62;
    parts.push_back(minus(box(40, y, 216, y + 50, 10),
                          any_of({circle({72, y + 25}, 8), box(104, y + 20, 196, y + 30)})));
  }
  // A post and a rounded base under the stack.
  parts.push_back(box(122, 226, 134, 240));
  parts.push_back(box(60, 236, 196, 246, 4));
  return icon(any_of(parts));
}

ShotImage create() {
  return icon(any_of({ring({128, 128}, 112, 94), box(118, 64, 138, 192, 4), box(64, 118, 192, 138, 4)}));
}

ShotImage hangar() {
  const Shape outline = polygon({{128, 30}, {232, 100}, {232, 226}, {24, 226}, {24, 100}});
  const Shape hollow = polygon({{128, 54}, {212, 110}, {212, 206}, {44, 206}, {44, 110}});
  const Shape door = box(84, 128, 172, 226);
  Shape slats = any_of({box(84, 128, 172, 140), box(84, 152, 172, 164), box(84, 176, 172, 188)});
  // The outline minus its hollow leaves a frame about 20 pixels thick. The door area is cut from
  // it, and the slats, which lie inside the door area, are then added back as solid bars.
  return icon(any_of({minus(minus(outline, hollow), door), slats}));
}

ShotImage settings() {
  const P c{128, 128};
  std::vector<Shape> teeth;
  for (int i = 0; i < 8; ++i) {
    // Eight teeth at 45° steps, each a 34-wide stroke from radius 70 to 104. The disc and teeth
    // are united first, so the radius-36 hole cuts through both.
    const double a = i * kPi / 4;
    teeth.push_back(segment(polar(c, 70, a), polar(c, 104, a), 34));
  }
  return icon(minus(any_of({circle(c, 84), any_of(teeth)}), circle(c, 36)));
}

ShotImage quit() {
  const P c{128, 138};
  // The triangle from the ring's centre up past the top edge removes the top of the ring; the
  // stroke then fills that gap.
  const Shape gap = polygon({{128, 138}, {60, 0}, {196, 0}});
  return icon(any_of({minus(ring(c, 96, 76), gap), segment({128, 24}, {128, 130}, 22)}));
}

ShotImage ping() {
  std::vector<Shape> bars;
  for (int i = 0; i < 4; ++i) {
    const double x = 36 + i * 50;
    // Bar i has its top at 206 − 42(i + 1), that is 164, 122, 80 and 38, while all bottoms are at
    // 220. The left edges are 36, 86, 136 and 186, each bar 34 wide.
    bars.push_back(box(x, 206 - (i + 1) * 42, x + 34, 220, 6));
  }
  return icon(any_of(bars));
}

ShotImage roundel() {
  return icon(any_of({ring({128, 128}, 116, 96), ring({128, 128}, 76, 56), circle({128, 128}, 30)}));
}

ShotImage weapons() {
  const P c{128, 128};
  return icon(any_of({ring(c, 84, 68), circle(c, 12), box(120, 16, 136, 84), box(120, 172, 136, 240),
                      box(16, 120, 84, 136), box(172, 120, 240, 136)}));
}

ShotImage heart() {
  return icon(any_of({circle({84, 96}, 56), circle({172, 96}, 56), polygon({{33, 120}, {223, 120}, {128, 226}}),
                      polygon({{128, 80}, {200, 130}, {128, 226}, {56, 130}})}));
}

ShotImage chat() {
  const Shape bubble = box(24, 40, 232, 184, 28);
  const Shape tail = polygon({{64, 170}, {116, 170}, {52, 232}});
  Shape dots = any_of({circle({80, 112}, 14), circle({128, 112}, 14), circle({176, 112}, 14)});
  // The dots are cut from the bubble and tail together, so they show as holes.
  return icon(minus(any_of({bubble, tail}), dots));
}

ShotImage globe() {
  const P c{128, 128};
  // Subtracting (whole picture minus disc) keeps only the part inside the radius-104 disc. This
  // trims the horizontal bar and both wide ellipses to the globe.
  return icon(any_of({ring(c, 112, 96), ellipse_ring(c, 48, 104, 14), box(120, 20, 136, 236),
                      minus(box(20, 120, 236, 136), minus(box(0, 0, 256, 256), circle(c, 104))),
                      minus(ellipse_ring({128, 40}, 150, 62, 14), minus(box(0, 0, 256, 256), circle(c, 104))),
                      minus(ellipse_ring({128, 216}, 150, 62, 14), minus(box(0, 0, 256, 256), circle(c, 104)))}));
}

ShotImage download() {
  return icon(any_of({box(116, 24, 140, 150, 4), polygon({{64, 120}, {192, 120}, {128, 188}}),
                      box(28, 168, 48, 230, 4), box(208, 168, 228, 230, 4), box(28, 210, 228, 230, 4)}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_ui_pictures <folder>\n");
    return 1;
  }
  const std::string folder = argv[1];
  // Each name becomes the file name and is paired with the function that draws it.
  const std::vector<std::pair<const char*, ShotImage (*)()>> pictures = {
      {"hv_mark", mark},       {"icon_quick_fight", quick_fight}, {"icon_server", server},
      {"icon_create", create}, {"icon_hangar", hangar},           {"icon_settings", settings},
      {"icon_quit", quit},     {"icon_ping", ping},               {"icon_roundel", roundel},
      {"icon_weapons", weapons}, {"icon_heart", heart},           {"icon_chat", chat},
      {"icon_globe", globe},   {"icon_download", download},
      {"window_icon", window_icon},
  };
  // The loop stops at the first save that fails, and files already written stay.
  for (const auto& [name, draw] : pictures) {
    const std::string path = fmt::format("{}/{}.png", folder, name);
    if (auto saved = hv::client::save_png(path, draw()); !saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 1;
    }
  }
  return 0;
}

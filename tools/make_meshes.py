#!/usr/bin/env python3
"""Writes the game's own mesh definitions, data/meshes/*.json.

Every ship hull is one of two templates (a small craft or a big ship) laid out in units of the
ship's length and scaled to it, so the hulls of a family share their lines; the props, effects, the
HUD's unit meshes, the two cockpits and the two skies are written out as they are. Run it after
changing a shape here and commit both:

  make_meshes.py --output data/meshes

Each file is written to a temporary sibling and renamed over its name. The unit shapes the match
view assumes (data/mesh_shapes.json) are kept by hand, apart from this script, so that a test can
hold the two against each other.
"""

import argparse
import os
import sys


def r(v):
    """A number rounded to a millimetre of its unit, written without a needless fraction."""
    v = round(float(v), 4)
    if v == int(v):
        return int(v)
    return v


def vec(*xs):
    return [r(x) for x in xs]


def scaled(points, length):
    return [vec(*(c * length for c in p)) for p in points]


# ---- small craft: fighters and their kin, nose along -z ----

def small_craft(mesh_id, mesh_class, length, body, wing, fin, palette, seed):
    """body: width factor of the hull; wing: half span as a fraction of the length; fin: fin height."""
    L = length
    w = body
    hull = [
        [-0.5, 0.01 * w, 0.01, 0.0],
        [-0.36, 0.055 * w, 0.045, 0.004],
        [-0.16, 0.085 * w, 0.07, 0.01],
        [0.14, 0.095 * w, 0.072, 0.006],
        [0.38, 0.08 * w, 0.06, 0.0],
        [0.5, 0.066 * w, 0.05, 0.0],
    ]
    sections = [vec(z * L, hw * L, hh * L, ch * L) for z, hw, hh, ch in hull]
    root = 0.08 * w
    parts = [
        {"op": "loft", "sections": sections, "top": "hull", "bottom": "belly", "top_tint": 0.7, "jitter": 0.06,
         "centre_x": 0, "sides": 10, "seed": seed},
        {"op": "dome", "radii": vec(0.042 * w * L, 0.045 * L, 0.11 * L), "at": vec(0, 0.05 * L, -0.2 * L),
         "longitudes": 10, "latitudes": 4, "color": "glass"},
        {"op": "mirror_x", "parts": [
            {"op": "plate", "corners": scaled([[root, 0, -0.06], [wing, -0.015, 0.13], [wing, -0.015, 0.26],
                                               [root, 0, 0.3]], L),
             "thickness": r(0.012 * L), "color": "trim", "tint": 0.5},
            {"op": "tri_plate", "corners": scaled([[0.045 * w, 0.05, 0.24], [0.06 * w, fin, 0.43],
                                                   [0.05 * w, 0.05, 0.46]], L),
             "thickness": r(0.02 * L), "color": "trim", "tint": 0.5},
            {"op": "prism", "from": vec(0.05 * w * L, 0, 0.34 * L), "to": vec(0.05 * w * L, 0, 0.5 * L),
             "radius_from": r(0.03 * L), "radius_to": r(0.036 * L), "sides": 8,
             "color": {"base": "belly", "shade": 0.8}},
            {"op": "box", "half": vec(0.024 * L, 0.024 * L, 0.003 * L), "at": vec(0.05 * w * L, 0, 0.497 * L),
             "color": "glow", "unlit": True},
        ]},
    ]
    return {
        "schema_version": 1,
        "id": mesh_id,
        "class": mesh_class,
        "engines": [vec(-0.05 * w * L, 0, 0.5 * L), vec(0.05 * w * L, 0, 0.5 * L)],
        "palette": palette,
        "parts": parts,
    }


# ---- big ships: corvettes to capital ships ----

def big_ship(mesh_id, mesh_class, length, beam, palette, seed, deck=False):
    L = length
    b = beam
    hull = [
        [-0.5, 0.02 * b, 0.02, 0.0],
        [-0.42, 0.08 * b, 0.05, 0.0],
        [-0.2, 0.12 * b, 0.08, 0.0],
        [0.3, 0.13 * b, 0.09, 0.0],
        [0.5, 0.1 * b, 0.07, 0.0],
    ]
    sections = [vec(z * L, hw * L, hh * L, ch * L) for z, hw, hh, ch in hull]
    parts = [
        {"op": "loft", "sections": sections, "top": "hull", "bottom": "belly", "top_tint": 0.7, "jitter": 0.08,
         "centre_x": 0, "sides": 12, "seed": seed},
        {"op": "box", "half": vec(0.03 * L, 0.035 * L, 0.06 * L), "at": vec(0, 0.12 * L, 0.16 * L),
         "color": "trim", "tint": 0.4},
        {"op": "box", "half": vec(0.018 * L, 0.012 * L, 0.02 * L), "at": vec(0, 0.165 * L, 0.13 * L),
         "color": "glass"},
        {"op": "mirror_x", "parts": [
            {"op": "box", "half": vec(0.025 * b * L, 0.03 * L, 0.18 * L), "at": vec(0.14 * b * L, -0.01 * L, 0.12 * L),
             "color": {"base": "hull", "shade": 0.85, "jitter": {"seed": seed, "amount": 0.05}}, "tint": 0.6},
            {"op": "prism", "from": vec(0.06 * b * L, 0, 0.4 * L), "to": vec(0.06 * b * L, 0, 0.5 * L),
             "radius_from": r(0.035 * L), "radius_to": r(0.04 * L), "sides": 10, "color": "belly"},
            {"op": "box", "half": vec(0.03 * L, 0.03 * L, 0.002 * L), "at": vec(0.06 * b * L, 0, 0.498 * L),
             "color": "glow", "unlit": True},
            {"op": "beam", "from": vec(0.05 * b * L, 0.08 * L, -0.3 * L), "to": vec(0.11 * b * L, 0.07 * L, 0.2 * L),
             "half_width": r(0.006 * L), "color": "trim"},
        ]},
    ]
    if deck:
        parts.append({"op": "plate", "corners": scaled([[-0.15 * b, 0.1, -0.46], [-0.15 * b, 0.1, 0.34],
                                                         [0.15 * b, 0.1, 0.34], [0.15 * b, 0.1, -0.46]], L),
                      "thickness": r(0.01 * L), "color": "trim", "tint": 0.3})
    return {
        "schema_version": 1,
        "id": mesh_id,
        "class": mesh_class,
        "engines": [vec(-0.06 * b * L, 0, 0.5 * L), vec(0.06 * b * L, 0, 0.5 * L)],
        "palette": palette,
        "parts": parts,
    }


def palette(hull, belly, trim, glass, glow):
    return {"hull": list(hull), "belly": list(belly), "trim": list(trim), "glass": list(glass), "glow": list(glow)}


GREY = palette([0.62, 0.64, 0.68], [0.34, 0.35, 0.38], [0.46, 0.48, 0.52], [0.08, 0.12, 0.16], [1, 0.62, 0.3])
DARK = palette([0.42, 0.44, 0.47], [0.24, 0.25, 0.27], [0.55, 0.5, 0.42], [0.06, 0.09, 0.12], [0.5, 0.75, 1])
WARM = palette([0.66, 0.6, 0.52], [0.36, 0.33, 0.3], [0.5, 0.44, 0.36], [0.1, 0.12, 0.14], [1, 0.55, 0.25])


def ships():
    return [
        small_craft("interceptor", "light", 11.0, 0.85, 0.3, 0.17, GREY, 11),
        small_craft("fighter", "fighter", 13.0, 1.0, 0.365, 0.2, GREY, 13),
        small_craft("scout", "light", 10.0, 0.8, 0.28, 0.15, WARM, 17),
        small_craft("bomber", "heavy", 16.5, 1.45, 0.34, 0.18, DARK, 19),
        small_craft("support", "support", 16.0, 1.6, 0.3, 0.22, WARM, 23),
        big_ship("corvette", "corvette", 58.0, 1.0, GREY, 29),
        big_ship("frigate", "frigate", 140.0, 1.1, DARK, 31),
        big_ship("carrier", "capital", 640.0, 1.3, GREY, 37, deck=True),
        big_ship("dreadnought", "capital", 800.0, 1.2, DARK, 41),
    ]


# ---- props and effects ----

def sphere_sections(radius, count):
    """Sections of a loft that reads as a ball of `radius` around the origin."""
    import math
    out = []
    for k in range(count + 1):
        a = math.pi * k / count
        z = -math.cos(a) * radius
        h = math.sin(a) * radius
        out.append(vec(z, h, h, 0))
    return out


def props():
    white = [1, 1, 1]
    quad_xy = [[-0.5, -0.5, 0], [0.5, -0.5, 0], [0.5, 0.5, 0], [-0.5, 0.5, 0]]
    return [
        {"schema_version": 1, "id": "cube", "class": "prop",
         "parts": [{"op": "box", "half": [0.5, 0.5, 0.5], "at": [0, 0, 0], "color": white, "tint": 1}]},
        {"schema_version": 1, "id": "rock", "class": "prop",
         "palette": {"stone": [0.36, 0.33, 0.3]},
         "parts": [{"op": "loft", "sections": [[-0.5, 0.06, 0.05, 0.02], [-0.36, 0.36, 0.3, 0.03],
                                               [-0.14, 0.5, 0.44, -0.04], [0.12, 0.46, 0.5, 0.0],
                                               [0.34, 0.34, 0.36, 0.05], [0.5, 0.08, 0.06, 0.02]],
                    "top": "stone", "bottom": {"base": "stone", "shade": 0.7}, "top_tint": 0, "jitter": 0.25,
                    "centre_x": 0, "sides": 9, "seed": 5}]},
        {"schema_version": 1, "id": "rock_far", "class": "prop",
         "parts": [{"op": "loft", "sections": [[-0.5, 0.1, 0.08, 0.0], [-0.15, 0.5, 0.45, -0.03],
                                               [0.2, 0.45, 0.5, 0.02], [0.5, 0.1, 0.08, 0.0]],
                    "top": [0.36, 0.33, 0.3], "bottom": [0.25, 0.23, 0.21], "top_tint": 0, "jitter": 0.2,
                    "centre_x": 0, "sides": 8, "seed": 5}]},
        {"schema_version": 1, "id": "bolt", "class": "effect",
         "parts": [{"op": "loft", "sections": [[-0.5, 0.08, 0.08, 0], [-0.35, 0.5, 0.5, 0], [0.3, 0.5, 0.5, 0],
                                               [0.5, 0.1, 0.1, 0]],
                    "top": white, "bottom": white, "top_tint": 1, "jitter": 0, "centre_x": 0, "sides": 8, "seed": 0,
                    "unlit": True}]},
        {"schema_version": 1, "id": "mote", "class": "effect",
         "parts": [{"op": "loft", "sections": [[-0.5, 0, 0, 0], [0, 0.5, 0.5, 0], [0.5, 0, 0, 0]],
                    "top": white, "bottom": white, "top_tint": 1, "jitter": 0, "centre_x": 0, "sides": 4, "seed": 0,
                    "unlit": True}]},
        {"schema_version": 1, "id": "bubble", "class": "effect",
         "parts": [{"op": "loft", "sections": sphere_sections(1.0, 10), "top": white, "bottom": white,
                    "top_tint": 1, "jitter": 0, "centre_x": 0, "sides": 16, "seed": 0, "unlit": True,
                    "opacity": 0.35}]},
        {"schema_version": 1, "id": "glow", "class": "effect",
         "parts": [{"op": "loft", "sections": sphere_sections(0.5, 6), "top": white, "bottom": white,
                    "top_tint": 1, "jitter": 0, "centre_x": 0, "sides": 12, "seed": 0, "unlit": True,
                    "opacity": 0.6}]},
        {"schema_version": 1, "id": "decal_quad", "class": "effect",
         "parts": [{"op": "quad", "points": [[-0.5, 0, -0.5], [-0.5, 0, 0.5], [0.5, 0, 0.5], [0.5, 0, -0.5]],
                    "color": white, "tint": 1}]},
        {"schema_version": 1, "id": "energy_wall", "class": "effect",
         "parts": [{"op": "quad", "points": quad_xy, "color": white, "tint": 1, "unlit": True, "opacity": 0.6},
                   {"op": "quad", "points": list(reversed(quad_xy)), "color": white, "tint": 1, "unlit": True,
                    "opacity": 0.6}]},
    ]


# ---- the HUD's unit meshes ----
#
# Overlay marks lie in the x-y plane facing the eye (+z), one unit across, and are unlit so they show
# their tint as it is; instrument pieces lie in the x-z plane facing up (+y), lit with the cockpit.
# Every vertex is white with a tint weight of 1: the drawing instance's tint is the colour. Soft
# edges are rings of falling opacity.

WHITE = [1, 1, 1]


def flat_quad(x0, y0, x1, y1, **extra):
    """An axis-aligned rectangle in the x-y plane."""
    return dict({"op": "quad", "points": [vec(x0, y0, 0), vec(x1, y0, 0), vec(x1, y1, 0), vec(x0, y1, 0)],
                 "color": WHITE, "tint": 1, "unlit": True}, **extra)


def square_frame(inner, outer, **extra):
    """The four sides of the band between two centred squares, half sizes `inner` and `outer`."""
    return [flat_quad(-outer, -outer, outer, -inner, **extra), flat_quad(-outer, inner, outer, outer, **extra),
            flat_quad(-outer, -inner, -inner, inner, **extra), flat_quad(inner, -inner, outer, inner, **extra)]


def rect(xa, xb, ya, yb):
    """flat_quad between two x and two y values given in any order."""
    return flat_quad(min(xa, xb), min(ya, yb), max(xa, xb), max(ya, yb))


def corner(sx, sy):
    """One corner of a bracket round the unit square, arms 0.22 long and 0.06 wide."""
    return [rect(sx * 0.28, sx * 0.5, sy * 0.44, sy * 0.5), rect(sx * 0.44, sx * 0.5, sy * 0.28, sy * 0.44)]


def arc_points(radius, start_deg, end_deg, steps, plane):
    import math
    out = []
    for k in range(steps + 1):
        a = math.radians(start_deg + (end_deg - start_deg) * k / steps)
        if plane == "xy":
            out.append(vec(radius * math.cos(a), radius * math.sin(a), 0))
        else:  # x-z, counter-clockwise seen from above
            out.append(vec(radius * math.cos(a), 0, -radius * math.sin(a)))
    return out


def band(inner, outer, start_deg, end_deg, steps, plane, **extra):
    """The band between two arcs around the origin, as quads; a full turn is a ring."""
    a = arc_points(inner, start_deg, end_deg, steps, plane)
    b = arc_points(outer, start_deg, end_deg, steps, plane)
    base = {"color": WHITE, "tint": 1}
    if plane == "xy":
        base["unlit"] = True
    return [dict(base, op="quad", points=[a[k], b[k], b[k + 1], a[k + 1]], **extra) for k in range(steps)]


def disc(radius, steps, plane, **extra):
    p = arc_points(radius, 0, 360, steps, plane)
    base = {"color": WHITE, "tint": 1}
    if plane == "xy":
        base["unlit"] = True
    return [dict(base, op="tri", points=[[0, 0, 0], p[k], p[k + 1]], **extra) for k in range(steps)]


def glow(plane):
    """A soft round glow of unit diameter: a bright core fading out in two rings."""
    parts = disc(0.2, 24, plane, opacity=0.8)
    parts += band(0.2, 0.35, 0, 360, 24, plane, opacity=0.45)
    parts += band(0.35, 0.5, 0, 360, 24, plane, opacity=0.15)
    if plane != "xy":
        for part in parts:
            part["unlit"] = True
    return parts


def effect(mesh_id, parts):
    return {"schema_version": 1, "id": mesh_id, "class": "effect", "parts": parts}


def hud_meshes():
    rim_top = arc_points(1, 0, 360, 48, "xz")
    rim_bottom = [[x, -0.08, z] for x, _, z in rim_top]
    plate_rim = [{"op": "quad", "points": [rim_top[k], rim_bottom[k], rim_bottom[k + 1], rim_top[k + 1]],
                  "color": WHITE, "tint": 1} for k in range(48)]
    dashes = [flat_quad(-0.5 + 0.22 * k, -0.2, -0.5 + 0.22 * k + 0.12, 0.2, color=[0.35, 0.35, 0.35], tint=0.6)
              for k in range(5)]
    return [
        # A stroke: scaled along x to its length and along y to its width.
        effect("hud_quad", [flat_quad(-0.5, -0.5, 0.5, 0.5)]),
        # The dark outline behind a stroke and the panels behind HUD text.
        effect("hud_quad_soft", [flat_quad(-0.3, -0.3, 0.3, 0.3, opacity=0.9)] + square_frame(0.3, 0.4, opacity=0.55)
               + square_frame(0.4, 0.5, opacity=0.2)),
        # A text backdrop whose ends fade out.
        effect("hud_band", [flat_quad(-0.4, -0.5, 0.4, 0.5, opacity=0.85), flat_quad(-0.5, -0.5, -0.4, 0.5, opacity=0.4),
                            flat_quad(0.4, -0.5, 0.5, 0.5, opacity=0.4)]),
        # A dial's rim and the scope's range rings: radius 1.
        effect("hud_ring", band(0.955, 1, 0, 360, 64, "xz")),
        # A dial's face plate, a lamp, a bolt head: a disc of radius 1 with its face at y = 0.
        effect("hud_plate", disc(1, 48, "xz") + plate_rim),
        # Four corners of a unit square.
        effect("bracket", [q for sx in (-1, 1) for sy in (-1, 1) for q in corner(sx, sy)]),
        # The boresight cross: four arms around an open centre and a dot.
        effect("crosshair", [flat_quad(0.14, -0.035, 0.5, 0.035), flat_quad(-0.5, -0.035, -0.14, 0.035),
                             flat_quad(-0.035, 0.14, 0.035, 0.5), flat_quad(-0.035, -0.5, 0.035, -0.14),
                             flat_quad(-0.04, -0.04, 0.04, 0.04)]),
        # The gun lead pip: a square frame round a dot (a diamond when turned 45 degrees).
        effect("hud_pip", square_frame(0.34, 0.5) + [flat_quad(-0.08, -0.08, 0.08, 0.08)]),
        # An arrowhead pointing along +x.
        effect("hud_arrow", [{"op": "tri", "points": [[0.5, 0, 0], [-0.5, 0.45, 0], [-0.2, 0, 0]], "color": WHITE,
                              "tint": 1, "unlit": True},
                             {"op": "tri", "points": [[0.5, 0, 0], [-0.2, 0, 0], [-0.5, -0.45, 0]], "color": WHITE,
                              "tint": 1, "unlit": True}]),
        # A quarter of a gauge arc from +x to +y, radius 1, and its rim and end caps.
        effect("hud_arc", band(0.9, 1, 0, 90, 16, "xy")),
        effect("hud_arc_edge", band(0.985, 1, 0, 90, 16, "xy") + [flat_quad(0.88, 0, 1, 0.02),
                                                                   flat_quad(0, 0.88, 0.02, 1)]),
        effect("hud_glow", glow("xy")),
        effect("hud_glow_disc", glow("xz")),
        # A landing gate's side: a bright bar in a soft glow, and the dim dashed one.
        effect("hud_gate", [flat_quad(-0.5, -0.2, 0.5, 0.2), flat_quad(-0.5, 0.2, 0.5, 0.5, opacity=0.35),
                            flat_quad(-0.5, -0.5, 0.5, -0.2, opacity=0.35)]),
        effect("hud_gate_dim", dashes),
    ]

# ---- the cockpits ----
#
# Cockpit space: the pilot's eye at the origin, +x right, +y up, -z forward, in metres. A cockpit's
# own triangles are its flat shell (panel, hood, consoles, sills and the canopy frame); the frame's
# polylines also shade the glass of its planet display. The instruments sit on the panel, inside an
# 80 degree view at 16:9, so a pilot sees every one without turning the head.
#
# The shell is unlit, its cabin light baked into the shades of its faces (brightest on top): the
# sun's light and shadows would cost a shadow pass over geometry at the eye and shadow lookups over
# a third of the screen, every frame, for a cabin that a cockpit model lights with its own lamps.

FACE_SHADES = {"top": 1.0, "toward_eye": 0.8, "sides": 0.65, "away": 0.5, "bottom": 0.4}


def unit(*v):
    import math
    n = math.sqrt(sum(c * c for c in v))
    return [c / n for c in v]


def panel_point(top, bottom, y):
    """The point at height y on the slope from `top` (y, z) down to `bottom` (y, z)."""
    t = (y - top[0]) / (bottom[0] - top[0])
    return top[1] + t * (bottom[1] - top[1])


def panel_frame(top, bottom, y):
    """The plane of a sloped instrument panel at height y: its origin, its normal toward the eye, up."""
    normal = unit(0, bottom[1] - top[1], top[0] - bottom[0])
    return {"origin": vec(0, y, panel_point(top, bottom, y)), "normal": vec(*normal), "up": [0, 1, 0]}


def shaded_quad(points, colour, shade):
    return {"op": "quad", "points": [vec(*p) for p in points], "color": {"base": colour, "shade": shade},
            "unlit": True}


def shaded_box(half, at, colour):
    """An axis-aligned box as six unlit faces, each in its shade of the cabin light."""
    (x0, x1), (y0, y1), (z0, z1) = ((c - h, c + h) for c, h in zip(at, half))
    faces = [
        ("top", [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)]),
        ("bottom", [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)]),
        ("toward_eye", [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]),
        ("away", [(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0)]),
        ("sides", [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)]),
        ("sides", [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)]),
    ]
    return [shaded_quad(points, colour, FACE_SHADES[face]) for face, points in faces]


def sloped_panel(half_width, top, bottom, colour):
    """The panel's face, turned toward the eye, and a lip along its top edge."""
    (ty, tz), (by, bz) = top, bottom
    face = [(-half_width, ty, tz), (-half_width, by, bz), (half_width, by, bz), (half_width, ty, tz)]
    return [shaded_quad(face, colour, FACE_SHADES["toward_eye"])] + shaded_box(
        [half_width, 0.008, 0.01], [0, ty + 0.004, tz], "trim")


def slab(half_width, top_y, thickness, z_front, z_back, colour):
    """A flat board (a hood, a roof) with its top face at `top_y`."""
    return shaded_box([half_width, thickness / 2, (z_back - z_front) / 2],
                      [0, top_y - thickness / 2, (z_front + z_back) / 2], colour)


def nose(sections, seed):
    """The ship's nose ahead of the panel, below the line of sight."""
    return {"op": "loft", "sections": sections, "top": "nose", "bottom": "nose_under", "top_tint": 0, "jitter": 0.03,
            "centre_x": 0, "sides": 12, "seed": seed, "unlit": True}


def sides(console, sill, wall):
    """Both sides of the tub: a console (half sizes, centre), the canopy sill above it (half sizes,
    centre) and the wall below the sill (x, bottom, front and back)."""
    x, bottom, front, back = wall
    return {"op": "mirror_x", "parts": shaded_box(*console, "console") + shaded_box(*sill, "frame") + [
        shaded_quad([(x, -0.2, front), (x, -0.2, back), (x, bottom, back), (x, bottom, front)], "console",
                    FACE_SHADES["sides"])]}


def cockpit(mesh_id, palette_, parts, lines, instruments, model=None, moving_parts=None):
    frame = {"op": "frame", "lines": [[vec(*p) for p in line] for line in lines], "half_width": 0.016,
             "joint": 0.022, "color": "frame", "unlit": True}
    doc = {"schema_version": 1, "id": mesh_id, "class": "cockpit", "palette": palette_}
    if model is not None:
        doc["model"] = model
    doc["instruments"] = instruments
    if moving_parts is not None:
        doc["moving_parts"] = moving_parts
    doc["parts"] = parts + [frame]
    return doc


# Linear colours, shown as they are: a dim cabin under a bright nose.
COCKPIT_COLOURS = {"panel": [0.026, 0.029, 0.035], "console": [0.042, 0.045, 0.052], "frame": [0.06, 0.063, 0.07],
                   "trim": [0.11, 0.1, 0.085], "nose": [0.2, 0.21, 0.23], "nose_under": [0.08, 0.085, 0.09]}


# The light cockpit's pack adds its throttle lever and stick, in a dark grip with an amber knob, to
# the cabin's colours; the shell leaves them to the HUD's own.
LIGHT_COCKPIT_COLOURS = dict(COCKPIT_COLOURS, grip=[0.055, 0.05, 0.045], knob=[0.55, 0.22, 0.06])

# Full stick deflection leans the stick this far (as the HUD's built-in stick), degrees; a full
# throttle swing leans the lever half a radian either way.
STICK_LEAN_DEG = 20.05
THROTTLE_LEAN_DEG = 28.65


def light_cockpit():
    """The fighters' bubble canopy: a low panel, side consoles and a windscreen bow."""
    top, bottom = (-0.19, -0.67), (-0.55, -0.51)
    parts = sloped_panel(0.56, top, bottom, "panel") + slab(0.6, -0.17, 0.025, -0.8, -0.64, "console") + [
        nose([[-4.2, 0.08, 0.06, -0.7], [-3.0, 0.38, 0.25, -0.62], [-1.8, 0.55, 0.3, -0.55], [-0.8, 0.62, 0.34, -0.52]],
             7),
        sides(([0.12, 0.07, 0.38], [0.46, -0.47, -0.15]), ([0.04, 0.03, 0.6], [0.6, -0.2, -0.2]), (0.64, -0.6, -0.8, 0.4)),
    ] + shaded_box([0.25, 0.3, 0.05], [0, -0.1, 0.38], "console")
    lines = [
        [(-0.6, -0.18, -0.78), (-0.52, 0.12, -0.72), (-0.34, 0.36, -0.62), (0, 0.46, -0.56), (0.34, 0.36, -0.62),
         (0.52, 0.12, -0.72), (0.6, -0.18, -0.78)],
        [(-0.62, -0.2, 0.3), (-0.5, 0.28, 0.32), (-0.26, 0.5, 0.34), (0, 0.56, 0.35), (0.26, 0.5, 0.34),
         (0.5, 0.28, 0.32), (0.62, -0.2, 0.3)],
        [(-0.6, -0.18, -0.78), (-0.62, -0.2, 0.3)],
        [(0.6, -0.18, -0.78), (0.62, -0.2, 0.3)],
    ]
    surface = lambda y: r(panel_point(top, bottom, y))
    instruments = {
        "dials": {"radius": 0.05, "speed": [-0.18, -0.31, r(surface(-0.31) + 0.017)],
                  "throttle": [0.18, -0.31, r(surface(-0.31) + 0.017)]},
        "scope": {"centre": [0, -0.37, r(surface(-0.37) + 0.03)], "radius": 0.075, "normal": [0, 0.5, 0.87]},
        "bars": {
            # The fills stand 12 mm off the panel: the power strip's captions sit at that height and
            # its glass, sized to the cockpit model, rises 11.5 mm.
            "length": 0.2, "track_y": 0.004, "fill_y": 0.012, "plane": panel_frame(top, bottom, -0.25),
            # Clear of the throttle lever over its whole travel and of the speed dial.
            "shield": [-0.45, 0], "hull": [-0.45, 0.045], "guns": [-0.45, 0.09],
            "boost": [0.25, 0], "energy": [0.25, 0.045],
            # The strip under the energy bar, the target screen beside it, its role chips below.
            "power": {"at": [0.31, 0.127], "scale": 0.9},
            "target": {"at": [0.41, 0.117], "chips": [0.41, 0.175], "rows": 2, "scale": 0.8},
        },
        "throttle_lever": [-0.42, -0.39, -0.49],
        "weapon_lamp": [0.12, -0.215, r(surface(-0.215) + 0.002)],
        "score_lamps": [-0.12, -0.215, r(surface(-0.215) + 0.002)],
        "hud_clear": {"min": [-0.56, -0.44, -0.68], "max": [0.56, -0.19, -0.54]},
    }
    lever, stick = [-0.42, -0.39, -0.49], [0, -1.0, -0.23]
    moving_parts = [
        {"name": "throttle", "pivot": lever, "box": [vec(-0.46, -0.392, -0.53), vec(-0.38, -0.2, -0.45)],
         "motions": [{"axis": [1, 0, 0], "degrees": THROTTLE_LEAN_DEG, "input": "throttle"}]},
        {"name": "stick", "pivot": stick, "box": [vec(-0.06, -1.005, -0.29), vec(0.06, -0.55, -0.17)],
         "motions": [{"axis": [1, 0, 0], "degrees": STICK_LEAN_DEG, "input": "pitch"},
                     {"axis": [0, 0, 1], "degrees": -STICK_LEAN_DEG, "input": "roll"}]},
    ]
    return cockpit("cockpit", LIGHT_COCKPIT_COLOURS, parts, lines, instruments, model="cockpit",
                   moving_parts=moving_parts)


def heavy_cockpit():
    """The bomber's cabin: a wide panel under a framed three-pane windscreen and a roof."""
    top, bottom = (-0.24, -0.8), (-0.58, -0.66)
    parts = sloped_panel(0.75, top, bottom, "panel") + slab(0.8, -0.22, 0.025, -0.95, -0.77, "console") + [
        nose([[-5.0, 0.12, 0.08, -0.9], [-3.6, 0.6, 0.3, -0.8], [-2.2, 0.82, 0.36, -0.7], [-0.95, 0.88, 0.4, -0.62]],
             9),
        sides(([0.16, 0.08, 0.42], [0.62, -0.51, -0.2]), ([0.04, 0.03, 0.65], [0.82, -0.2, -0.25]),
              (0.86, -0.7, -0.9, 0.4)),
    ] + slab(0.8, 0.5, 0.04, -0.75, 0.4, "console") + shaded_box([0.3, 0.35, 0.05], [0, -0.05, 0.42], "console")
    lines = [
        [(-0.8, -0.2, -0.92), (-0.76, 0.44, -0.76), (0.76, 0.44, -0.76), (0.8, -0.2, -0.92)],
        [(-0.28, -0.22, -0.96), (-0.26, 0.44, -0.77)],
        [(0.28, -0.22, -0.96), (0.26, 0.44, -0.77)],
        [(-0.8, -0.2, -0.92), (-0.84, -0.2, 0.3)],
        [(0.8, -0.2, -0.92), (0.84, -0.2, 0.3)],
        [(-0.76, 0.44, -0.76), (-0.8, 0.48, 0.3)],
        [(0.76, 0.44, -0.76), (0.8, 0.48, 0.3)],
        [(-0.84, -0.2, -0.2), (-0.8, 0.47, -0.2)],
        [(0.84, -0.2, -0.2), (0.8, 0.47, -0.2)],
    ]
    surface = lambda y: r(panel_point(top, bottom, y))
    instruments = {
        "dials": {"radius": 0.06, "speed": [-0.24, -0.36, r(surface(-0.36) + 0.02)],
                  "throttle": [0.24, -0.36, r(surface(-0.36) + 0.02)],
                  "normal": panel_frame(top, bottom, -0.36)["normal"]},
        "scope": {"centre": [0, -0.42, r(surface(-0.42) + 0.035)], "radius": 0.09, "normal": [0, 0.45, 0.89],
                  "up": [0, 1, 0]},
        "bars": {
            "length": 0.24, "track_y": 0.003, "fill_y": 0.005, "thickness": 0.03, "shield_well": 0.02,
            "plane": panel_frame(top, bottom, -0.28),
            # Clear of the throttle lever over its whole travel.
            "shield": [-0.62, 0], "hull": [-0.62, 0.04], "guns": [-0.62, 0.08], "boost": [-0.62, 0.12],
            "energy": [-0.62, 0.16],
            # On the panel under the bars, right of where the left console hides the panel's corner.
            "power": {"at": [-0.43, 0.26], "length": 0.12, "scale": 0.7, "plane": panel_frame(top, bottom, -0.28)},
            # Four rows, the target's name on a line over them and its power pips under them, all
            # between the glare shield's edge and the right console: hence the smaller scale.
            "target": {"at": [0.46, 0.106], "rows": 4, "pips": [0.46, 0.19], "scale": 0.6},
        },
        # On the left console, outboard of the bars.
        "throttle_lever": [-0.6, -0.43, -0.62],
        "weapon_lamp": [0.16, -0.255, r(surface(-0.255) + 0.003)],
        "score_lamps": [-0.16, -0.255, r(surface(-0.255) + 0.003)],
    }
    return cockpit("cockpit_heavy", COCKPIT_COLOURS, parts, lines, instruments)


def fighter_canopy():
    """What the fighters' canopy adds around the light cockpit: a spine over the bubble and two
    mirrors under the windscreen bow. No instruments: it is drawn with a cockpit, never as one."""
    spine = {"op": "frame", "lines": [[vec(0, 0.47, -0.55), vec(0, 0.55, -0.1), vec(0, 0.57, 0.34)]],
             "half_width": 0.012, "joint": 0.016, "color": "frame", "unlit": True}
    mirrors = []
    for side in (-1, 1):
        mirrors += shaded_box([0.05, 0.018, 0.004], [side * 0.3, 0.3, -0.6], "trim")
        mirrors += shaded_box([0.008, 0.02, 0.004], [side * 0.3, 0.335, -0.6], "frame")
    return {"schema_version": 1, "id": "canopy", "class": "cockpit", "palette": COCKPIT_COLOURS, "model": "canopy",
            "parts": mirrors + [spine]}


def cockpits():
    return [light_cockpit(), heavy_cockpit(), fighter_canopy()]

# ---- the two skies ----

def sky(mesh_id, sun, dome, stars, planet, sun_colour, seed, sun_size=(0.12, 0.025)):
    part = {"op": "backdrop", "stars": dict(stars, seed=seed),
            "sun": {"halo": {"radius": sun_size[0], "depth": 0.99, "colour": sun_colour},
                    "core": {"radius": sun_size[1], "depth": 0.985, "colour": [1, 0.97, 0.9]}, "segments": 32}}
    if dome is not None:
        part = {"op": "backdrop", "dome": dome, **{k: v for k, v in part.items() if k != "op"}}
    if planet is not None:
        part["planet"] = planet
    return {"schema_version": 1, "id": mesh_id, "class": "backdrop", "sun_direction": sun, "parts": [part]}


def skies():
    # The dome's flat faces lie inside its unit sphere (down to 0.9957 for 24 x 48 cells), so stars
    # on the sphere itself would fail the depth test behind them; the sun and planet sit nearer still.
    stars = {"count": 3000, "radius": 0.994, "size_min": 0.0015, "size_range": 0.003, "bright_min": 0.4,
             "bright_range": 1.2, "colour": [0.85, 0.88, 1], "warm_shift": [0.3, 0.1, -0.2]}
    deep = {"latitudes": 24, "longitudes": 48, "void": [0.004, 0.005, 0.012], "ink": [0.035, 0.04, 0.07],
            "horizon_power": 2.5,
            "washes": [{"colour": [0.1, 0.04, 0.12], "toward": [-0.6, 0.2, 0.5], "from": 0.3, "to": 1, "strength": 0.8},
                       {"colour": [0.03, 0.06, 0.1], "toward": [0.2, -0.5, 0.8], "from": 0.5, "to": 1,
                        "strength": 0.6}],
            "sun_glow": {"colour": [1, 0.75, 0.45], "from": 0.85, "to": 1, "strength": 1.5}, "tone": [0.92, 0.16]}
    planet = {"direction": [-0.5, -0.15, -0.85], "radius": 0.12, "depth": 0.97, "latitudes": 16, "longitudes": 32,
              "day": [0.55, 0.48, 0.4], "night": [0.02, 0.025, 0.04], "bands": 5, "band_offset": 0.3,
              "stripe": [0.85, 0.3]}
    return [
        sky("backdrop", [0.45, 0.35, -0.82], deep, stars, planet, [1, 0.8, 0.55], 7),
        # Over a map's skybox, which draws its own stars, bodies and sun: no dome to hide it, no stars
        # and a sun of no size, so the centre piece leaves the sky to the skybox.
        sky("backdrop_overlay", [0.45, 0.35, -0.82], None, dict(stars, count=0), None, [1, 0.7, 0.45], 11,
            sun_size=(0, 0)),
    ]


# ---- writing ----

def dumps(value, indent=0):
    """JSON with two-space indentation, lists of numbers and short lists kept on one line."""
    pad = "  " * indent
    if isinstance(value, dict):
        if not value:
            return "{}"
        items = [f'{pad}  "{k}": {dumps(v, indent + 1)}' for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        flat = all(not isinstance(x, (dict, list)) for x in value)
        if flat or all(isinstance(x, list) and all(not isinstance(y, (dict, list)) for y in x) for x in value):
            one_line = "[" + ", ".join(dumps(x, indent + 1) for x in value) + "]"
            if len(one_line) + len(pad) < 110:
                return one_line
        items = [pad + "  " + dumps(x, indent + 1) for x in value]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, str):
        return '"' + value + '"'
    if isinstance(value, float):
        return repr(value)
    return str(value)


def write(folder, doc):
    path = os.path.join(folder, doc["id"] + ".json")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(dumps(doc) + "\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, help="the meshes folder to write into")
    args = parser.parse_args()
    if not os.path.isdir(args.output):
        print(f"make_meshes: {args.output} is not a folder", file=sys.stderr)
        sys.exit(1)
    for doc in ships() + props() + hud_meshes() + cockpits() + skies():
        write(args.output, doc)


if __name__ == "__main__":
    main()

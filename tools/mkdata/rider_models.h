// The rider's models: the skinned body in its riding gear, the first-person body, the
// number panel on the back, the helmet, and their distance levels. Also the swept-section
// builder that they and the track-object models are made with.
#pragma once

#include <array>
#include <vector>

#include "mesh.h"
#include "mkdata.h"

namespace ks::mkdata {

// One cross-section of a sweep: a closed outline of (a, b) points around the centre c in
// the plane spanned by the unit axes a and b.
struct SweepRing {
  V3 c, a, b;
  std::vector<std::array<double, 2>> outline;
};

// How a sweep's ends are closed: not at all, with a flat fan from the outline's centroid
// (convex outlines), or with a flat band joining the two halves of a crescent outline.
enum class SweepCaps { none, fan, band };

// A surface through the rings (all with the same point count). u runs around the outline
// (or across it when `wrap` is false), v along the rings by the distance between their
// centres. Normals face away from each outline's middle (its centroid when wrapped, else
// the ring centre). `loop` joins the last ring back to the first; the caps are mapped into
// `cap_uv` (or `uv`).
Mesh sweep(const std::vector<SweepRing>& rings, const UvRect& uv, bool wrap = true,
           bool loop = false, SweepCaps caps = SweepCaps::none, const UvRect* cap_uv = nullptr);

// Outlines: an ellipse of `sides` points; an arc of the ellipse from t0 to t1 (radians from
// the a axis towards b) thickened outwards by `thickness` into a closed crescent; a
// superellipse |a/ra|^n + |b/rb|^n = 1.
std::vector<std::array<double, 2>> ellipse_outline(double ra, double rb, int sides);
std::vector<std::array<double, 2>> arc_outline(double ra, double rb, double t0, double t1,
                                               double thickness, int sides);
std::vector<std::array<double, 2>> superellipse_outline(double ra, double rb, double n,
                                                        int sides, double t0 = 0,
                                                        double t1 = 6.283185307179586);

// A quad a-b-c-d, counter-clockwise seen from outside, mapped with a at the rectangle's
// bottom left and c at its top right.
void add_quad(Mesh& m, V3 a, V3 b, V3 c, V3 d, const UvRect& uv);

// Stages "rider_body.jm", "rider_body_1st.jm", "rider_plate.jm", "rider_head.jm" and the
// "_lod5" and "_lod7" levels of the body and the helmet.
bool write_rider_models(const Output& out);

}  // namespace ks::mkdata

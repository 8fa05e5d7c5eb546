// The bikes' part models.
//
//   families      which families there are and how each one looks (brand, engine, size)
//   geometry      the physics rest positions the art is fitted to
//   helpers       sections, oriented boxes, material groups
//   frame         chassis, engine, exhaust, bodywork, seat, pegs (drawn with the frame body)
//   forks         upper (clamps, bars, front fender) and lower (sliders, axle, disc)
//   swingarm      arms, chain, rear disc and sprocket
//   wheels        tyre with knobs, rim, spokes, hub
//   plates        side panels and the front plate
//   writing       the files and their distance levels
//
// Every part is first built in the bike's rest coordinates (the catalog's frame of
// reference) and then moved to its body's origin, so that the pieces meet where the
// physics puts them.
#include "bike_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mesh.h"
#include "model/jm_model.h"
#include "physics/bike_catalog.h"

namespace ks::mkdata {

namespace {

constexpr double kPi = 3.141592653589793;

// ---- families -----------------------------------------------------------------------------

enum class Brand { honda, kawasaki, suzuki, yamaha, ktm, husqvarna };

struct Style {
  Brand brand = Brand::honda;
  bool four_stroke = false;
  bool mini = false;
  double engine = 1;  // cylinder and cases, 1 for a 250
  double body = 1;    // tank, shrouds, radiators, seat width
  double tube = 1;    // frame and fork tube thickness
  bool steel_frame = false;   // round chromoly tubes instead of aluminium spars
  bool reverse_head = false;  // exhaust out of the back of the head
};

bool starts(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

Style style_of(const std::string& family, const std::string& bike_class) {
  Style s;
  if (starts(family, "rs50")) {
    const char b = family.size() > 4 ? family[4] : 'c';
    s.brand = b == 'k' ? Brand::kawasaki : b == 'r' ? Brand::suzuki : b == 'y' ? Brand::yamaha : Brand::honda;
  } else if (starts(family, "cr")) {
    s.brand = Brand::honda;
  } else if (starts(family, "kx")) {
    s.brand = Brand::kawasaki;
  } else if (starts(family, "rm")) {
    s.brand = Brand::suzuki;
  } else if (starts(family, "yz")) {
    s.brand = Brand::yamaha;
  } else if (starts(family, "fc")) {
    s.brand = Brand::husqvarna;
  } else {
    s.brand = Brand::ktm;
  }
  s.steel_frame = s.brand == Brand::ktm || s.brand == Brand::husqvarna;
  s.four_stroke = bike_class == "250f" || bike_class == "450f" ||
                  family.find("sxf") != std::string::npos;
  if (bike_class == "50") {
    // The physics gives a mini the full-size geometry; only the parts between the fixed
    // points can look small.
    s.mini = true;
    s.engine = 0.6;
    s.body = 0.72;
    s.tube = 0.7;
  } else if (family.find("125") != std::string::npos) {
    s.engine = 0.86;
  } else if (family.find("450") != std::string::npos) {
    s.engine = 1.12;
  } else if (family.find("350") != std::string::npos) {
    s.engine = 1.06;
  } else if (s.four_stroke) {
    s.engine = 0.96;
  }
  s.reverse_head = s.brand == Brand::yamaha && s.four_stroke;
  return s;
}

// ---- geometry -----------------------------------------------------------------------------

V3 v3(const BikeVec3& v) { return {v.x, v.y, v.z}; }

struct Geo {
  V3 frame, fork_upper, fork_lower, swingarm, pivot, front_axle, rear_axle, rider;
  double front_radius = 1, rear_radius = 1;  // tyre outer radius
  V3 axis, fwd;          // steering axis (up) and its forward perpendicular
  double fork_off = 0;   // fork legs ahead of the steering axis
  double axle_s = 0;     // front axle along the axis from the fork upper body, at rest
  double leg_x = 0.4;    // fork legs at +-leg_x
  std::array<V3, 2> grip, peg;  // left, right
  // A point on the steering axis `s` feet above the fork upper body, `off` ahead of it.
  V3 at(double s, double off = 0) const { return fork_upper + axis * s + fwd * off; }
};

Geo geometry_of(const BikeModelInfo& m) {
  Geo g;
  g.frame = v3(m.frame_pos);
  g.fork_upper = v3(m.fork_upper_pos);
  g.fork_lower = v3(m.fork_lower_pos);
  g.swingarm = v3(m.swingarm_pos);
  g.pivot = v3(m.swingarm_pivot);
  g.front_axle = v3(m.front_wheel.pos);
  g.rear_axle = v3(m.rear_wheel.pos);
  g.rider = v3(m.rider_pos);
  g.front_radius = m.front_wheel.torus_radius + m.front_wheel.section_radius;
  g.rear_radius = m.rear_wheel.torus_radius + m.rear_wheel.section_radius;
  g.axis = normalised(g.fork_upper - g.fork_lower);
  g.fwd = normalised(V3{0, g.axis.z, -g.axis.y});
  g.fork_off = dot(g.front_axle - g.fork_upper, g.fwd);
  g.axle_s = dot(g.front_axle - g.fork_upper, g.axis);
  g.leg_x = m.fork_leg_spacing * 0.5;
  for (int i = 0; i < 2; ++i) {
    g.grip[i] = g.fork_upper + v3(m.limbs.grip[i]);
    g.peg[i] = g.frame + v3(m.limbs.foot_rest[i]);
  }
  return g;
}

// ---- helpers ------------------------------------------------------------------------------

struct Detail {
  int round;        // around lofts, discs and covers
  int tube;         // around frame tubes and pipes
  bool fine;        // levers, fins, coils, calipers and the like
  bool coarse;      // far away: only what makes the silhouette
  int tyre_around;  // segments around a tyre
  int knob_rows;    // rows of knobs around a tyre (0: the texture alone)
  int spokes;       // per wheel
};
// The base model and the levels at 32 and 128 feet.
constexpr Detail kDetails[] = {
    {16, 8, true, false, 48, 36, 36},
    {8, 5, false, false, 20, 0, 12},
    {5, 3, false, true, 10, 0, 0},
};
constexpr int kLevelExponents[] = {0, 5, 7};

// Shininess and specular colour per material: painted plastic, bare or plated metal, and
// rubber, foam and fabric.
struct Parts {
  Mesh paint, metal, rubber;
  void translate_all(V3 by) {
    translate(paint, by);
    translate(metal, by);
    translate(rubber, by);
  }
  std::vector<JmWritePart> write_parts() const {
    std::vector<JmWritePart> out;
    if (!paint.triangles.empty()) out.push_back(to_part(paint, 40, 1, {0.55f, 0.55f, 0.55f}));
    if (!metal.triangles.empty()) out.push_back(to_part(metal, 80, 1, {0.8f, 0.8f, 0.8f}));
    if (!rubber.triangles.empty()) out.push_back(to_part(rubber, 6, 1, {0.08f, 0.08f, 0.08f}));
    return out;
  }
  size_t triangles() const {
    return paint.triangle_count() + metal.triangle_count() + rubber.triangle_count();
  }
};

// Maps a mesh built around the origin into the frame (o; ex, ey, ez) (orthonormal).
void place(Mesh& m, V3 o, V3 ex, V3 ey, V3 ez) {
  for (V3& p : m.positions) p = o + ex * p.x + ey * p.y + ez * p.z;
  for (V3& n : m.normals) n = normalised(ex * n.x + ey * n.y + ez * n.z);
}

// A box in the steering frame: size across x, along the axis, and backwards from it.
Mesh axis_box(const Geo& g, V3 centre, V3 size, const UvRect& uv) {
  Mesh m = box({0, 0, 0}, size, uv);
  place(m, centre, {1, 0, 0}, g.axis, g.fwd * -1.0);
  return m;
}

// A box turned about x by `pitch` (positive lifts the front) around its centre.
Mesh pitched_box(V3 centre, V3 size, double pitch, const UvRect& uv) {
  Mesh m = box({0, 0, 0}, size, uv);
  rotate_x(m, -pitch);
  translate(m, centre);
  return m;
}

// A superellipse ring in the plane (ax, ay) around c: half sizes a and b, exponent e
// (1 round, smaller boxier), n points.
std::vector<V3> ring(V3 c, V3 ax, V3 ay, double a, double b, double e, int n) {
  std::vector<V3> r;
  for (int k = 0; k < n; ++k) {
    const double t = 2 * kPi * k / n;
    const double cs = std::cos(t), sn = std::sin(t);
    const double x = a * (cs < 0 ? -1 : 1) * std::pow(std::fabs(cs), e);
    const double y = b * (sn < 0 ? -1 : 1) * std::pow(std::fabs(sn), e);
    r.push_back(c + ax * x + ay * y);
  }
  return r;
}

// A tube of superellipse section along a path: half width (mostly across x) and half
// height per point.
Mesh section_tube(const std::vector<V3>& path, const std::vector<double>& hw,
                  const std::vector<double>& hh, double e, int n, const UvRect& uv, bool caps) {
  std::vector<std::vector<V3>> rings;
  for (size_t i = 0; i < path.size(); ++i) {
    const V3 a = path[i > 0 ? i - 1 : i], b = path[i + 1 < path.size() ? i + 1 : i];
    const V3 t = normalised(b - a);
    V3 ref = std::fabs(t.x) < 0.9 ? V3{1, 0, 0} : V3{0, 0, 1};
    const V3 w = normalised(ref - t * dot(ref, t));
    const V3 h = normalised(cross(t, w));
    rings.push_back(ring(path[i], w, h, hw[i], hh[i], e, n));
  }
  return loft(rings, uv, caps);
}

// Loft along z with rings of the given centre height, half width and half height.
struct ZRing {
  double z, y, hw, hh;
};
Mesh z_loft(const std::vector<ZRing>& rs, double e, int n, const UvRect& uv) {
  std::vector<std::vector<V3>> rings;
  for (const ZRing& r : rs) rings.push_back(ring({0, r.y, r.z}, {1, 0, 0}, {0, 1, 0}, r.hw, r.hh, e, n));
  return loft(rings, uv, true);
}

Mesh disc_x(V3 centre, double radius, double width, int sides, const UvRect& uv) {
  return cylinder_x(centre, radius, width, sides, uv, uv);
}

// Every other inner point of a path (and of its per-point values) for the far levels.
template <typename T>
std::vector<T> thin(const std::vector<T>& v, bool coarse) {
  if (!coarse || v.size() < 4) return v;
  std::vector<T> out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i == 0 || i + 1 == v.size() || i % 2 == 0) out.push_back(v[i]);
  }
  return out;
}

std::vector<double> times(std::vector<double> v, double f) {
  for (double& x : v) x *= f;
  return v;
}

// A coil spring around the line a-b.
Mesh coil(V3 a, V3 b, double radius, double wire, int turns, int per_turn, int sides,
          const UvRect& uv) {
  const V3 t = normalised(b - a);
  const V3 u = normalised(cross(t, V3{1, 0, 0}));
  const V3 w = cross(t, u);
  std::vector<V3> path;
  const int steps = turns * per_turn;
  for (int i = 0; i <= steps; ++i) {
    const double f = static_cast<double>(i) / steps;
    const double ang = 2 * kPi * turns * f;
    path.push_back(a + (b - a) * f + (u * std::cos(ang) + w * std::sin(ang)) * radius);
  }
  return tube(path, wire, sides, uv, false);
}

// A flat panel: outline (z, y) in bike coordinates, `thickness` across x, moved out to
// `x` and turned about its own middle by `yaw` (positive turns the front towards +x).
Mesh panel(const std::vector<std::array<double, 2>>& outline, double thickness, double x, double yaw,
           const UvRect& face, const UvRect& edge) {
  double z0 = 1e9, z1 = -1e9;
  for (const auto& q : outline) z0 = std::min(z0, q[0]), z1 = std::max(z1, q[0]);
  const double zc = 0.5 * (z0 + z1);
  Mesh m = extrude_x(outline, thickness, face, edge);
  translate(m, {0, 0, -zc});
  rotate_y(m, -yaw);
  translate(m, {x, 0, zc});
  return m;
}

// Swaps a mesh's texture axes inside `uv` (u along a tube instead of around it).
void swap_uv(Mesh& m, const UvRect& uv) {
  for (auto& t : m.uvs) {
    const float su = (t[0] - uv.u0) / (uv.u1 - uv.u0), sv = (t[1] - uv.v0) / (uv.v1 - uv.v0);
    t = {uv.u(sv), uv.v(su)};
  }
}

// ---- plates -------------------------------------------------------------------------------

// The plastic plates are part of the frame and the fork upper (painted with the plate
// background); the plate models are the numbers on them: the number-plate texture, clear
// but for its digits, over the whole of each outer face, just off the plastic.
constexpr double kPlateThickness = 0.035, kDecalGap = 0.008;
constexpr UvRect kNumberFace{0, 0, 1, 1};

// The outline (z, y) of a side plate around its middle, and where that middle is.
std::vector<std::array<double, 2>> side_plate_outline(const Style& st) {
  std::vector<std::array<double, 2>> outline = {{-0.68, 0.42}, {0.72, 0.55}, {0.6, 0.08}, {-0.45, -0.35}};
  if (st.brand == Brand::ktm || st.brand == Brand::husqvarna) {
    outline = {{-0.7, 0.42}, {0.74, 0.52}, {0.5, 0.0}, {-0.3, -0.38}};
  }
  if (st.brand == Brand::honda || st.brand == Brand::kawasaki) outline.insert(outline.begin() + 3, {0.1, -0.2});
  return outline;
}
constexpr V3 kSidePlateMiddle{0.52, 2.98, 5.03};
constexpr double kSidePlateYaw = 0.05;

std::vector<std::array<double, 2>> front_plate_outline(const Style& st) {
  if (st.brand == Brand::ktm || st.brand == Brand::husqvarna) {
    return {{-0.5, 0.5}, {0.5, 0.5}, {0.44, 0.0}, {0.16, -0.5}, {-0.16, -0.5}, {-0.44, 0.0}};
  }
  return {{-0.53, 0.46}, {0.53, 0.46}, {0.47, -0.08}, {0.3, -0.46}, {-0.3, -0.46}, {-0.47, -0.08}};
}
constexpr double kFrontPlateS = 0.5, kFrontPlateOff = 0.46;

// Keeps the triangles facing along `dir` (the outer face of a panel), dropping the rest
// and the vertices only they used.
void keep_facing(Mesh& m, V3 dir) {
  Mesh out;
  std::vector<int64_t> remap(m.positions.size(), -1);
  for (const auto& t : m.triangles) {
    const V3 n = cross(m.positions[t[1]] - m.positions[t[0]], m.positions[t[2]] - m.positions[t[0]]);
    if (dot(normalised(n), dir) < 0.9) continue;
    uint32_t ids[3];
    for (int k = 0; k < 3; ++k) {
      if (remap[t[k]] < 0) {
        remap[t[k]] = out.add_vertex(m.positions[t[k]], m.normals[t[k]], m.uvs[t[k]][0], m.uvs[t[k]][1]);
      }
      ids[k] = static_cast<uint32_t>(remap[t[k]]);
    }
    out.add_triangle(ids[0], ids[1], ids[2]);
  }
  m = std::move(out);
}

// One side plate (side -1 left, 1 right): the plastic, or the number layer on its outside.
Mesh side_plate(const Style& st, double side, bool number) {
  const auto outline = side_plate_outline(st);
  Mesh m = number ? extrude_x(outline, 0.002, kNumberFace, kNumberFace)
                  : extrude_x(outline, kPlateThickness, bike_uv::plate, bike_uv::plate);
  // Each face of an extrusion reads correctly from its own side: keep the outer one.
  if (number) keep_facing(m, {side, 0, 0});
  const double x = kSidePlateMiddle.x + (number ? kPlateThickness * 0.5 + kDecalGap : 0);
  rotate_y(m, -side * kSidePlateYaw);
  translate(m, {side * x, kSidePlateMiddle.y, kSidePlateMiddle.z});
  return m;
}

// The front plate, facing forward and leaning with the fork.
Mesh front_plate(const Geo& g, const Style& st, bool number) {
  Mesh m = number ? extrude_x(front_plate_outline(st), 0.002, kNumberFace, kNumberFace)
                  : extrude_x(front_plate_outline(st), kPlateThickness, bike_uv::plate, bike_uv::plate);
  if (number) keep_facing(m, {1, 0, 0});
  rotate_y(m, kPi / 2);  // +x turns to -z, and the face still reads left to right
  rotate_x(m, std::atan2(g.axis.z, g.axis.y));
  translate(m, g.at(kFrontPlateS, kFrontPlateOff + (number ? kPlateThickness * 0.5 + kDecalGap : 0)));
  return m;
}

// ---- frame --------------------------------------------------------------------------------

void add_chassis(const Geo& g, const Style& st, const Detail& d, Parts& p) {
  const double tk = st.tube;
  // Head tube on the steering axis.
  p.metal.append(tube({g.at(0.2), g.at(0.9)}, 0.125 * std::max(tk, 0.85), d.tube + 2, bike_uv::frame, true));
  const V3 head_top = g.at(0.72), head_bottom = g.at(0.3);
  Mesh right;
  if (!st.steel_frame) {
    // Aluminium twin spar: tall flat beams from the head round the engine to the pivot.
    const std::vector<V3> spar = {head_top + V3{0.07, -0.02, 0.06}, {0.27, 3.33, 2.95}, {0.35, 3.1, 3.42},
                                  {0.37, 2.66, 3.86},               {0.35, 2.12, 4.08}, {g.pivot.x + 0.33, g.pivot.y, g.pivot.z},
                                  {0.31, 1.24, 3.96}};
    right.append(section_tube(thin(spar, d.coarse), thin(times({0.045, 0.055, 0.06, 0.06, 0.06, 0.07, 0.055}, tk), d.coarse),
                              thin(times({0.15, 0.17, 0.16, 0.14, 0.12, 0.15, 0.1}, tk), d.coarse), 0.45,
                              d.coarse ? 4 : d.round, bike_uv::frame, !d.coarse));
  } else {
    // Chromoly: round spars running straighter and lower.
    const std::vector<V3> spar = {head_top + V3{0.06, -0.03, 0.06}, {0.24, 3.28, 3.0}, {0.33, 2.98, 3.6},
                                  {0.35, 2.42, 4.0},                {g.pivot.x + 0.33, g.pivot.y, g.pivot.z},
                                  {0.31, 1.24, 3.96}};
    right.append(tube(thin(spar, d.coarse), 0.07 * tk, d.tube, bike_uv::frame, !d.coarse));
    // The second, lower top tube that makes the triangle under the tank.
    if (!d.coarse) {
      right.append(tube({head_bottom + V3{0.05, 0.02, 0.05}, {0.22, 2.95, 2.95}, {0.33, 2.7, 3.5}}, 0.045 * tk,
                        d.tube, bike_uv::frame, false));
    }
  }
  // Cradle rails from the split of the down tube, under the engine, up to the pivot.
  const std::vector<V3> cradle = {{0.02, 2.42, 2.59}, {0.15, 2.2, 2.65},  {0.2, 1.7, 2.76},
                                  {0.2, 1.26, 2.96},  {0.22, 1.16, 3.45}, {0.26, 1.2, 3.84},
                                  {0.31, 1.24, 3.96}};
  right.append(tube(thin(cradle, d.coarse), 0.055 * tk, d.tube, bike_uv::frame, false));
  // Subframe: the seat rail and the stay below it.
  right.append(tube({{0.3, 3.12, 3.92}, {0.26, 3.26, 4.6}, {0.21, 3.32, 5.75}}, 0.04 * tk, d.tube,
                    bike_uv::frame, false));
  if (!d.coarse) {
    right.append(tube({{0.34, 2.2, 4.1}, {0.28, 2.75, 4.85}, {0.22, 3.28, 5.5}}, 0.038 * tk, d.tube,
                      bike_uv::frame, false));
  }
  // Foot peg and its bracket.
  const V3 peg = g.peg[1];
  right.append(box(peg + V3{-0.02, 0, 0}, {0.36, 0.07, 0.2}, bike_uv::bars));
  if (!d.coarse) right.append(box({0.36, peg.y + 0.05, peg.z - 0.06}, {0.14, 0.2, 0.24}, bike_uv::frame));
  add_mirror_x(right);
  p.metal.append(right);
  // Down tube from the head to the split.
  p.metal.append(section_tube({head_bottom + V3{0, -0.04, 0.03}, {0, 2.8, 2.48}, {0, 2.42, 2.58}},
                              times({0.065, 0.07, 0.08}, tk), times({0.08, 0.08, 0.07}, tk), 0.8,
                              d.tube, bike_uv::frame, false));
  // Cross tube at the back of the seat rails.
  if (!d.coarse) p.metal.append(tube({{-0.21, 3.32, 5.75}, {0.21, 3.32, 5.75}}, 0.035 * tk, d.tube, bike_uv::frame, false));
}

void add_engine(const Geo& g, const Style& st, const Detail& d, Parts& p) {
  const double e = st.engine;
  const V3 c{0, 1.65 + (1 - e) * 0.15, 3.4};  // crankcase middle; a small engine sits higher
  std::vector<std::array<double, 2>> cases = {{-0.55, 0.05}, {-0.45, -0.28}, {-0.2, -0.42}, {0.25, -0.42},
                                              {0.52, -0.25}, {0.57, 0.1},   {0.45, 0.37},  {0.1, 0.45},
                                              {-0.35, 0.4}};
  for (auto& q : cases) q = {q[0] * e, q[1] * e};
  Mesh case_mesh = panel(cases, 0.5 * e, 0, 0, bike_uv::engine, bike_uv::engine);
  translate(case_mesh, {0, c.y, c.z});
  p.metal.append(case_mesh);
  // Clutch cover on the right, ignition cover on the left.
  if (!d.coarse) {
    p.metal.append(ellipsoid(c + V3{0.25 * e, -0.03 * e, -0.05 * e}, {0.07 * e, 0.29 * e, 0.33 * e}, d.round,
                             d.round / 2, bike_uv::engine));
    p.metal.append(ellipsoid(c + V3{-0.25 * e, 0.02 * e, -0.33 * e}, {0.06 * e, 0.2 * e, 0.2 * e}, d.round,
                             d.round / 2, bike_uv::engine));
  }
  // Countershaft sprocket on the left, by the pivot.
  const V3 counter{-0.31, g.pivot.y + 0.02, g.pivot.z - 0.26};
  if (!d.coarse) p.metal.append(disc_x(counter, 0.14, 0.03, d.round, bike_uv::chain));
  // Cylinder leaning forward.
  const double lean = 0.22;
  const V3 up = normalised(V3{0, 1, -lean});
  const V3 base = c + V3{0, 0.38 * e, -0.12 * e};
  auto cyl_box = [&](double along, V3 size, const UvRect& uv) {
    Mesh m = box({0, 0, 0}, size * e, uv);
    place(m, base + up * (along * e), {1, 0, 0}, up, cross({1, 0, 0}, up));
    return m;
  };
  V3 port;     // where the exhaust leaves the cylinder
  V3 port_dir; // and which way
  if (!st.four_stroke) {
    p.metal.append(cyl_box(0.27, {0.34, 0.54, 0.4}, bike_uv::engine));
    const int fins = d.fine ? 6 : d.coarse ? 0 : 2;
    for (int k = 0; k < fins; ++k) {
      const double along = 0.1 + 0.36 * k / std::max(fins - 1, 1);
      p.metal.append(cyl_box(along, {0.5, 0.03, 0.48}, bike_uv::engine));
    }
    p.metal.append(cyl_box(0.6, {0.44, 0.13, 0.44}, bike_uv::engine));
    if (d.fine) p.metal.append(cyl_box(0.7, {0.05, 0.1, 0.05}, bike_uv::black));
    port = base + up * (0.3 * e) + V3{0, 0, -0.2 * e};
    port_dir = {0, -0.2, -1};
  } else {
    p.metal.append(cyl_box(0.22, {0.4, 0.46, 0.46}, bike_uv::engine));
    p.metal.append(cyl_box(0.56, {0.52, 0.24, 0.54}, bike_uv::engine));
    if (!d.coarse) {
      p.metal.append(ellipsoid(base + up * (0.7 * e), {0.25 * e, 0.08 * e, 0.27 * e}, d.round, d.round / 2,
                               bike_uv::engine));
    }
    if (st.reverse_head) {
      port = base + up * (0.55 * e) + V3{0, 0.02, 0.26 * e};
      port_dir = {0, 0.6, 1};
    } else {
      port = base + up * (0.55 * e) + V3{0, 0, -0.27 * e};
      port_dir = {0, -0.1, -1};
    }
  }
  // Carburettor or throttle body and the boot to the airbox.
  if (d.coarse) {
    // Far away the intake is hidden anyway.
  } else if (!st.reverse_head) {
    p.rubber.append(box(base + up * (0.3 * e) + V3{0, 0, 0.3 * e}, {0.2, 0.2, 0.26}, bike_uv::black));
    p.rubber.append(tube({base + up * (0.3 * e) + V3{0, 0, 0.4 * e}, {0, 2.75, 4.2}, {0, 2.9, 4.55}}, 0.09,
                         d.tube, bike_uv::black, false));
  } else {
    // Intake at the front: the airbox snorkel runs over the cylinder.
    p.rubber.append(tube({base + up * (0.62 * e) + V3{0, 0.05, -0.2 * e}, {0, 3.05, 2.75}}, 0.1, d.tube,
                         bike_uv::black, false));
  }
  // Exhaust.
  port_dir = normalised(port_dir);
  const double k = std::min(e, 1.0);
  if (!st.four_stroke) {
    // Expansion chamber: forward and down, round to the right, its belly along the right
    // side, up to the silencer under the side panel.
    const std::vector<V3> pipe = {port,
                                  port + port_dir * 0.14,
                                  {0.1, 1.95, 2.56},
                                  {0.28, 1.66, 2.62},
                                  {0.43, 1.44, 2.98},
                                  {0.49, 1.46, 3.4},
                                  {0.51, 1.72, 3.88},
                                  {0.5, 2.12, 4.34},
                                  {0.5, 2.42, 4.64}};
    p.metal.append(tube(thin(pipe, d.coarse), thin(times({0.08, 0.09, 0.12, 0.16, 0.19, 0.2, 0.17, 0.11, 0.075}, k), d.coarse),
                        d.round, bike_uv::metal, false));
    const std::vector<V3> silencer = {{0.5, 2.42, 4.64}, {0.51, 2.52, 4.95}, {0.52, 2.72, 5.55}, {0.53, 2.88, 6.1},
                                      {0.53, 2.91, 6.22}};
    p.paint.append(tube(thin(silencer, d.coarse), thin(times({0.075, 0.115, 0.12, 0.115, 0.08}, k), d.coarse), d.round,
                        bike_uv::silencer, true));
  } else {
    std::vector<V3> header;
    if (st.reverse_head) {
      header = {port, port + port_dir * 0.12, {0.22, 2.9, 3.5}, {0.42, 2.82, 3.88}, {0.52, 2.66, 4.3}, {0.55, 2.56, 4.62}};
    } else {
      header = {port,           port + port_dir * 0.13, {0.2, 2.3, 2.52}, {0.4, 2.08, 2.76},
                {0.48, 1.98, 3.2}, {0.5, 2.04, 3.75},     {0.53, 2.34, 4.3}, {0.55, 2.56, 4.62}};
    }
    p.metal.append(tube(header, 0.065 * k, d.coarse ? 3 : d.round / 2 + 2, bike_uv::metal, false));
    // A big silencer high on the right.
    const std::vector<V3> silencer = {{0.55, 2.56, 4.62}, {0.57, 2.72, 4.95}, {0.58, 2.98, 5.5}, {0.58, 3.18, 6.05},
                                      {0.58, 3.28, 6.38}};
    const std::vector<double> hw = times({0.075, 0.15, 0.17, 0.165, 0.12}, k);
    std::vector<double> hh = hw;
    double ex = 1;
    if (st.brand == Brand::yamaha || st.brand == Brand::suzuki) hh = times(hw, 1.2);  // oval
    if (st.brand == Brand::ktm || st.brand == Brand::husqvarna) ex = 0.7;             // squarer
    p.paint.append(section_tube(thin(silencer, d.coarse), thin(times(hw, 0.92), d.coarse), thin(hh, d.coarse), ex, d.round,
                                bike_uv::silencer, true));
  }
  // Shock absorber under the seat, its spring and reservoir.
  const V3 top{0, 3.06, 4.3}, bottom{0, 1.5, 4.62};
  if (!d.coarse) {
    p.metal.append(tube({top, top + (bottom - top) * 0.45}, 0.085, d.tube, bike_uv::metal, true));
    p.metal.append(tube({top + (bottom - top) * 0.4, bottom}, 0.04, d.tube, bike_uv::fork_tube, true));
  }
  if (d.fine) {
    p.paint.append(coil(top + (bottom - top) * 0.08, top + (bottom - top) * 0.72, 0.15, 0.026, 7, 8, 4,
                        bike_uv::accent));
    p.metal.append(tube({top + V3{0.16, -0.05, 0.05}, top + V3{0.16, -0.45, 0.14}}, 0.06, d.tube,
                        bike_uv::metal, true));
  } else {
    p.paint.append(tube({top + (bottom - top) * 0.08, top + (bottom - top) * 0.72}, 0.16, d.tube,
                        bike_uv::accent, false));
  }
  // Airbox behind the side panels.
  p.rubber.append(box({0, 3.0, 4.95}, {0.64, 0.55, 0.72}, bike_uv::black));
  // Brake pedal on the right, gear lever on the left.
  if (d.fine) {
    p.metal.append(tube({{0.37, 1.54, 4.05}, {0.43, 1.44, 3.76}, {0.48, 1.43, 3.5}}, 0.035, d.tube,
                        bike_uv::bars, true));
    p.metal.append(tube({{-0.36, 1.74, 3.78}, {-0.45, 1.64, 3.55}, {-0.5, 1.62, 3.42}}, 0.03, d.tube,
                        bike_uv::bars, true));
    p.metal.append(tube({{-0.62, 1.62, 3.42}, {-0.42, 1.62, 3.42}}, 0.03, d.tube, bike_uv::black, true));
    if (!st.four_stroke) {
      p.metal.append(tube({{0.33, 1.86, 3.72}, {0.42, 2.2, 3.94}}, 0.03, d.tube, bike_uv::bars, true));
    }
  }
}

void add_bodywork(const Style& st, const Detail& d, Parts& p) {
  const double b = st.body;
  // Tank between the head and the seat.
  std::vector<ZRing> tank = {{2.56, 3.4, 0.15, 0.1},  {2.72, 3.42, 0.32, 0.17}, {3.0, 3.4, 0.42, 0.21},
                             {3.32, 3.38, 0.42, 0.2}, {3.62, 3.35, 0.34, 0.16}, {3.82, 3.33, 0.2, 0.1}};
  for (ZRing& r : tank) {
    r.hw *= b;
    r.hh *= b;
    r.y -= (1 - b) * 0.2;
  }
  p.paint.append(z_loft(thin(tank, d.coarse), 0.7, d.round, bike_uv::plastic));
  // Radiators each side of the down tube, leaning back with it.
  Mesh rad = pitched_box({0.34 + 0.08 * b, 2.64, 2.76}, {0.11, 0.82 * b, 0.56 * b}, 0.28, bike_uv::radiator);
  add_mirror_x(rad);
  p.metal.append(rad);
  // Shrouds over the radiators, flaring forward: a separate panel each side so that the
  // graphic reads the right way on both.
  double tip_z = 2.2, tip_y = 3.3, top_y = 3.54;
  if (st.brand == Brand::ktm || st.brand == Brand::husqvarna) tip_z -= 0.08, tip_y += 0.05;
  if (st.brand == Brand::kawasaki) top_y += 0.05, tip_y += 0.04;
  if (st.brand == Brand::suzuki) tip_z += 0.04;
  std::vector<std::array<double, 2>> shroud = {{tip_z, tip_y},  {3.35, top_y}, {3.58, 3.38}, {3.32, 2.78},
                                               {2.88, 2.12}, {2.5, 2.28},   {2.26, 2.92}};
  const double sz = 2.9, sy = 2.85;
  for (auto& q : shroud) q = {sz + (q[0] - sz) * b, sy + (q[1] - sy) * b};
  for (int side = 0; side < 2; ++side) {
    const double s = side == 0 ? -1 : 1;
    p.paint.append(panel(shroud, 0.04, s * (0.44 + 0.12 * b), s * 0.12, bike_uv::graphic, bike_uv::plastic));
  }
  // Seat: long and flat from the tank to the fender.
  std::vector<ZRing> seat = {{3.15, 3.53, 0.14, 0.07}, {3.42, 3.49, 0.22, 0.1},  {3.8, 3.41, 0.27, 0.12},
                             {4.3, 3.36, 0.3, 0.12},   {5.0, 3.4, 0.3, 0.12},   {5.6, 3.45, 0.27, 0.11},
                             {5.95, 3.48, 0.18, 0.075}};
  for (ZRing& r : seat) r.hw *= 0.6 + 0.4 * b;
  p.rubber.append(z_loft(thin(seat, d.coarse), 0.45, d.coarse ? 4 : d.round, bike_uv::seat));
  // Rear fender sweeping up behind the seat.
  p.paint.append(side_plate(st, -1, false));
  p.paint.append(side_plate(st, 1, false));
  p.paint.append(shell_x(thin<std::array<double, 2>>({{5.35, 3.3}, {5.9, 3.38}, {6.45, 3.53}, {6.95, 3.7}, {7.22, 3.8}}, d.coarse),
                         thin<double>({0.7, 0.7, 0.62, 0.5, 0.36}, d.coarse), 0.035, 0.08, bike_uv::side_graphic,
                         d.coarse ? 2 : d.fine ? 8 : 4));
}

Parts build_frame(const Geo& g, const Style& st, const Detail& d) {
  Parts p;
  add_chassis(g, st, d, p);
  add_engine(g, st, d, p);
  add_bodywork(st, d, p);
  p.translate_all(g.frame * -1.0);
  return p;
}

// ---- forks --------------------------------------------------------------------------------

// Along-axis positions (from the fork upper body) of the fork's pieces.
constexpr double kTopClamp = 0.86, kBottomClamp = 0.16, kOuterBottom = -0.76;

Parts build_fork_upper(const Geo& g, const Style& st, const Detail& d) {
  Parts p;
  const double tk = std::max(st.tube, 0.8);
  for (int side = 0; side < 2; ++side) {
    const V3 x{side == 0 ? -g.leg_x : g.leg_x, 0, 0};
    p.metal.append(tube({g.at(kTopClamp + 0.12, g.fork_off) + x, g.at(kOuterBottom + 0.1, g.fork_off) + x},
                        0.105 * tk, d.round, bike_uv::fork_tube, true));
    if (!d.coarse) {
      p.metal.append(tube({g.at(kOuterBottom + 0.12, g.fork_off) + x, g.at(kOuterBottom, g.fork_off) + x},
                          0.118 * tk, d.round, bike_uv::black, true));
    }
  }
  // Triple clamps.
  const double span = 2 * g.leg_x + 0.3;
  p.metal.append(axis_box(g, g.at(kTopClamp, g.fork_off * 0.5), {span, 0.1, 0.4}, bike_uv::bars));
  p.metal.append(axis_box(g, g.at(kBottomClamp, g.fork_off * 0.5), {span, 0.18, 0.42}, bike_uv::bars));
  // Bar clamps and the bar: up from the clamp, then out and back to the grips.
  const V3 l = g.grip[0], r = g.grip[1];
  const V3 mid = g.at(kTopClamp + 0.14, 0.0);
  for (int side = 0; side < 2 && !d.coarse; ++side) {
    const double s = side == 0 ? -1 : 1;
    p.metal.append(axis_box(g, g.at(kTopClamp + 0.08, 0.0) + V3{s * 0.22, 0, 0}, {0.1, 0.14, 0.14}, bike_uv::bars));
  }
  auto bar_point = [&](double s, double t) {
    const V3 grip = s < 0 ? l : r;
    return V3{s * t * std::fabs(grip.x), mid.y + (grip.y - mid.y) * std::pow(t, 0.6),
              mid.z + (grip.z - mid.z) * std::pow(t, 1.4)};
  };
  std::vector<V3> bar;
  const double ts[] = {1.22, 1.0, 0.75, 0.5, 0.25, 0.0};
  for (double t : ts) bar.push_back(bar_point(-1, t));
  for (int i = static_cast<int>(std::size(ts)) - 2; i >= 0; --i) bar.push_back(bar_point(1, ts[i]));
  p.metal.append(tube(thin(bar, d.coarse), 0.045, d.tube, bike_uv::bars, !d.coarse));
  // Bar pad over the crossbar.
  if (!d.coarse) {
    p.paint.append(tube({mid + V3{-0.34, 0.1, 0.02}, mid + V3{0.34, 0.1, 0.02}}, 0.075, d.tube, bike_uv::accent, true));
  }
  // Grips.
  for (const V3& gp : {l, r}) {
    const double s = gp.x < 0 ? -1 : 1;
    p.rubber.append(tube({gp + V3{-s * 0.23, 0, 0}, gp + V3{s * 0.22, 0, 0}}, 0.068, d.tube, bike_uv::black, true));
    if (d.fine) {
      // Lever perch and blade reaching out in front of the grip.
      p.metal.append(box(gp + V3{-s * 0.3, 0.02, -0.02}, {0.1, 0.1, 0.12}, bike_uv::bars));
      p.metal.append(tube({gp + V3{-s * 0.3, 0.03, -0.08}, gp + V3{-s * 0.12, 0.02, -0.24},
                           gp + V3{s * 0.2, -0.02, -0.26}},
                          0.022, 4, bike_uv::bars, true));
    }
  }
  if (d.fine) {
    p.metal.append(box(r + V3{-0.42, 0.08, -0.04}, {0.14, 0.09, 0.1}, bike_uv::black));  // brake reservoir
    p.metal.append(box(r + V3{-0.28, 0, 0}, {0.08, 0.12, 0.12}, bike_uv::black));         // throttle housing
  }
  // Front fender high under the bottom clamp.
  double beak = st.brand == Brand::ktm || st.brand == Brand::husqvarna ? -0.12 : 0;
  const V3 fm = g.at(kBottomClamp - 0.12, g.fork_off * 0.5);
  std::vector<std::array<double, 2>> line = {{fm.z - 1.95 + beak, fm.y - 0.26}, {fm.z - 1.45, fm.y - 0.08},
                                             {fm.z - 0.85, fm.y - 0.0},         {fm.z - 0.25, fm.y - 0.02},
                                             {fm.z + 0.2, fm.y - 0.12},         {fm.z + 0.48, fm.y - 0.32}};
  p.paint.append(shell_x(thin(line, d.coarse), thin<double>({0.34, 0.48, 0.54, 0.54, 0.5, 0.42}, d.coarse), 0.035, 0.08,
                         bike_uv::plastic, d.coarse ? 2 : d.fine ? 8 : 4));
  p.paint.append(front_plate(g, st, false));
  p.translate_all(g.fork_upper * -1.0);
  return p;
}

Parts build_fork_lower(const Geo& g, const Style& st, const Detail& d) {
  Parts p;
  const double tk = std::max(st.tube, 0.8);
  const double lug_top = g.axle_s + 0.18;
  for (int side = 0; side < 2; ++side) {
    const V3 x{side == 0 ? -g.leg_x : g.leg_x, 0, 0};
    // Stanchion: long enough to stay inside the outer tube over the whole travel.
    p.metal.append(tube({g.at(kOuterBottom + 0.5, g.fork_off) + x, g.at(lug_top, g.fork_off) + x}, 0.082 * tk,
                        d.round, bike_uv::fork_tube, true));
    // Axle lug round the axle.
    p.metal.append(axis_box(g, g.front_axle + x, {0.16, 0.26, 0.3}, bike_uv::bars));
    if (d.coarse) continue;
    p.metal.append(tube({g.at(lug_top + 0.05, g.fork_off) + x, g.at(g.axle_s - 0.05, g.fork_off) + x}, 0.1 * tk,
                        d.tube, bike_uv::bars, true));
    // Guard in front of the stanchion.
    p.paint.append(tube({g.at(lug_top + 0.02, g.fork_off + 0.04) + x, g.at(-1.18, g.fork_off + 0.04) + x},
                        0.098 * tk, d.tube, bike_uv::plastic, true));
  }
  if (!d.coarse) p.metal.append(disc_x(g.front_axle, 0.05, 2 * g.leg_x + 0.22, d.tube, bike_uv::bars));
  // Front disc on the left, inside the lug, and its caliper behind the leg.
  const double disc_x_pos = -(g.leg_x - 0.1);
  p.metal.append(disc_x(g.front_axle + V3{disc_x_pos, 0, 0}, 0.45, 0.025, d.coarse ? 6 : d.round * 2, bike_uv::disc));
  if (d.fine) {
    p.metal.append(axis_box(g, g.front_axle + V3{disc_x_pos - 0.02, 0, 0} + g.axis * 0.2 + g.fwd * -0.33,
                            {0.13, 0.32, 0.2}, bike_uv::black));
  }
  p.translate_all(g.fork_lower * -1.0);
  return p;
}

// ---- swingarm -----------------------------------------------------------------------------

Parts build_swingarm(const Geo& g, const Detail& d) {
  Parts p;
  const V3 axle = g.rear_axle, piv = g.pivot;
  Mesh arm;
  // Tapered arm from the pivot boss to past the axle.
  const std::vector<V3> path = {piv + V3{0.36, 0.02, 0.12}, piv + (axle - piv) * 0.45 + V3{0.38, 0.02, 0},
                                axle + V3{0.38, 0, 0.16}};
  arm.append(section_tube(path, {0.055, 0.05, 0.045}, {0.17, 0.13, 0.085}, 0.5, d.coarse ? 4 : d.round, bike_uv::swingarm,
                          !d.coarse));
  arm.append(box(axle + V3{0.38, 0, 0}, {0.13, 0.2, 0.24}, bike_uv::swingarm));
  add_mirror_x(arm);
  p.metal.append(arm);
  p.metal.append(disc_x(piv, 0.12, 0.8, d.tube, bike_uv::swingarm));
  p.metal.append(box(piv + V3{0, -0.04, 0.32}, {0.74, 0.22, 0.14}, bike_uv::swingarm));
  const double cx = -0.31;
  const int disc_sides = d.coarse ? 6 : d.round * 2;
  p.metal.append(disc_x(axle + V3{cx, 0, 0}, 0.42, 0.03, disc_sides, bike_uv::bars));
  p.metal.append(disc_x(axle + V3{0.31, 0, 0}, 0.38, 0.022, disc_sides, bike_uv::disc));
  if (d.coarse) {
    p.translate_all(g.swingarm * -1.0);
    return p;
  }
  p.metal.append(disc_x(axle, 0.05, 0.92, d.tube, bike_uv::bars));
  // Linkage under the arm, where the shock ends.
  p.metal.append(box(piv + V3{0, -0.3, 0.55}, {0.2, 0.2, 0.36}, bike_uv::frame));
  // Chain slider on the left arm and the chain run from the countershaft to the sprocket.
  p.rubber.append(box(piv + V3{-0.38, 0.19, 0.42}, {0.09, 0.07, 0.7}, bike_uv::black));
  const V3 counter{cx, piv.y + 0.02, piv.z - 0.26};
  const double rc = 0.15, rr = 0.43;
  const V3 along = normalised(axle - counter);
  const V3 normal = normalised(cross({1, 0, 0}, along));  // up from the chain line
  const double sn = (rr - rc) / length(axle - counter);
  const V3 n_top = normalised(normal * std::sqrt(1 - sn * sn) - along * sn);
  const V3 n_bot = normalised(normal * -std::sqrt(1 - sn * sn) - along * sn);
  const V3 a0 = counter + n_top * rc, a1 = axle + V3{cx, 0, 0} + n_top * rr;
  const V3 b0 = counter + n_bot * rc, b1 = axle + V3{cx, 0, 0} + n_bot * rr;
  for (const auto& [from, to] : {std::pair{a0, a1}, std::pair{b0, b1}}) {
    Mesh run = section_tube({from, to}, {0.03, 0.03}, {0.035, 0.035}, 0.5, 4, bike_uv::chain, false);
    swap_uv(run, bike_uv::chain);  // the links run along the texture's u
    p.metal.append(run);
  }
  // The rear caliper below the arm.
  if (d.fine) {
    p.metal.append(box(axle + V3{0.32, -0.26, -0.26}, {0.1, 0.24, 0.26}, bike_uv::black));
    p.rubber.append(box(axle + V3{-0.33, -0.5, -0.6}, {0.06, 0.18, 0.36}, bike_uv::black));  // chain guide
  }
  p.translate_all(g.swingarm * -1.0);
  return p;
}

// ---- wheels -------------------------------------------------------------------------------

// A surface of revolution about x from (radius, x) profile points.
Mesh lathe_x(std::vector<std::array<double, 2>> profile, int sides, const UvRect& uv) {
  Mesh m = lathe_y(profile, sides, uv);
  rotate_z(m, -kPi / 2);  // the lathe's y becomes x
  return m;
}

struct WheelSize {
  double outer;      // tyre radius over the knobs
  double half_width; // tread half width
  double rim;        // rim radius
  double flange_x;   // hub flanges at +-flange_x
};

Parts build_wheel(const WheelSize& w, const Detail& d) {
  Parts p;
  const double knob_h = d.knob_rows > 0 ? 0.06 : 0.0;
  const double crown = w.outer - knob_h;
  const double hw = w.half_width;
  const double drop = 0.1 * hw / 0.2;
  auto tread_r = [&](double x) { return crown - drop * (x / hw) * (x / hw); };
  const int around = d.tyre_around;
  // Tread from one shoulder to the other, then each sidewall down to the rim.
  std::vector<std::array<double, 2>> tread;
  const int across = d.fine ? 8 : 3;
  for (int i = 0; i <= across; ++i) {
    const double x = hw - 2 * hw * i / across;
    tread.push_back({tread_r(x), x});
  }
  p.rubber.append(lathe_x(tread, around, wheel_uv::tread));
  const double bead = w.rim + 0.03;
  const double bulge = (w.outer - w.rim) * 0.45 + w.rim;
  for (int side = 0; side < 2; ++side) {
    const double s = side == 0 ? 1 : -1;
    std::vector<std::array<double, 2>> wall = {{bead, s * hw * 0.62}, {bulge, s * hw * 1.02}, {crown - drop, s * hw}};
    if (!d.fine) wall = {{bead, s * hw * 0.62}, {crown - drop, s * hw}};
    if (side == 1) std::reverse(wall.begin(), wall.end());
    p.rubber.append(lathe_x(wall, around, wheel_uv::sidewall));
  }
  // Knobs: rows alternating a centre pair with a centre knob and two shoulder knobs.
  for (int row = 0; row < d.knob_rows; ++row) {
    const double ang = 2 * kPi * row / d.knob_rows;
    const bool even = row % 2 == 0;
    const std::vector<double> xs = even ? std::vector<double>{-0.45, 0.45} : std::vector<double>{-0.9, 0.0, 0.9};
    for (double f : xs) {
      const double x = f * hw;
      const double r0 = tread_r(x);
      const double len = std::min(0.11, 2 * kPi * crown / d.knob_rows * 0.55);
      const float u0 = static_cast<float>(row) / static_cast<float>(d.knob_rows);
      const float u1 = u0 + 0.5f / static_cast<float>(d.knob_rows);
      const float v0 = static_cast<float>(0.5 + 0.5 * (x - 0.07) / hw);
      const UvRect uv{wheel_uv::tread.u(u0), wheel_uv::tread.v(std::max(v0, 0.0f)), wheel_uv::tread.u(u1),
                      wheel_uv::tread.v(std::min(v0 + 0.14f / static_cast<float>(2 * hw), 1.0f))};
      Mesh knob = box({0, 0, 0}, {0.13, knob_h + 0.02, len}, uv);
      // Shoulder knobs lean with the tyre's surface.
      rotate_z(knob, std::atan(2 * drop * x / (hw * hw)));
      translate(knob, {x, r0 + (knob_h + 0.02) * 0.5 - 0.02, 0});
      rotate_x(knob, ang);
      p.rubber.append(knob);
    }
  }
  // Rim: inner well and both side faces.
  const double rim_in = w.rim - 0.08, rh = hw * 0.62;
  p.metal.append(lathe_x({{rim_in, -rh}, {rim_in, rh}}, around, wheel_uv::rim));
  p.metal.append(lathe_x({{rim_in, rh}, {bead + 0.01, rh}}, around, wheel_uv::rim));
  p.metal.append(lathe_x({{bead + 0.01, -rh}, {rim_in, -rh}}, around, wheel_uv::rim));
  // Hub and flanges.
  const int hub_sides = std::max(d.round, 6);
  p.metal.append(cylinder_x({0, 0, 0}, 0.13, 2 * (w.flange_x + 0.1), hub_sides, wheel_uv::hub, wheel_uv::hub));
  if (d.spokes > 0) {
    for (int side = 0; side < 2; ++side) {
      p.metal.append(cylinder_x({side == 0 ? -w.flange_x : w.flange_x, 0, 0}, 0.22, 0.035, hub_sides, wheel_uv::hub,
                                wheel_uv::hub));
    }
  }
  // Spokes, laced tangentially from the flanges to the rim.
  for (int i = 0; i < d.spokes; ++i) {
    const double a = 2 * kPi * i / d.spokes;
    const bool left = i % 2 == 0;
    const double lean = (i / 2) % 2 == 0 ? 0.55 : -0.55;
    const double fx = left ? -w.flange_x : w.flange_x;
    const V3 hub{fx, 0.2 * std::cos(a), 0.2 * std::sin(a)};
    const double b = a + lean;
    const V3 rim{left ? -0.04 : 0.04, rim_in * std::cos(b), rim_in * std::sin(b)};
    p.metal.append(tube({hub, rim}, 0.014, 3, wheel_uv::spoke, false));
  }
  return p;
}

Parts build_side_plates(const Geo& g, const Style& st) {
  Parts p;
  p.paint.append(side_plate(st, -1, true));
  p.paint.append(side_plate(st, 1, true));
  p.translate_all(g.frame * -1.0);
  return p;
}

Parts build_front_plate(const Geo& g, const Style& st) {
  Parts p;
  p.paint.append(front_plate(g, st, true));
  p.translate_all(g.fork_upper * -1.0);
  return p;
}

// ---- writing ------------------------------------------------------------------------------

bool stage_model(const Output& out, const std::string& name, const Parts& p) {
  return stage_file(out, name, jm_text(p.write_parts(), 0));
}

}  // namespace

std::vector<std::string> bike_families() {
  std::vector<std::string> out;
  for (const BikeModelInfo& m : bike_catalog()) {
    std::string f(m.name.data());
    if (const size_t paren = f.find('('); paren != std::string::npos) f.resize(paren);
    bool seen = false;
    for (const std::string& o : out) seen = seen || o == f;
    if (!seen) out.push_back(f);
  }
  return out;
}

bool write_bike_models(const Output& out) {
  bool ok = true;
  for (const std::string& family : bike_families()) {
    const BikeModelInfo* row = nullptr;
    for (const BikeModelInfo& m : bike_catalog()) {
      if (std::strncmp(m.name.data(), family.c_str(), family.size()) == 0 &&
          (m.name[family.size()] == '\0' || m.name[family.size()] == '(')) {
        row = &m;
        break;
      }
    }
    if (row == nullptr) continue;
    const Geo g = geometry_of(*row);
    const Style st = style_of(family, row->bike_class.data());
    const double rim_front = st.mini ? 0.62 : 0.8, rim_rear = st.mini ? 0.56 : 0.7;
    const WheelSize front{g.front_radius, st.mini ? 0.21 : 0.19, rim_front, 0.22};
    const WheelSize rear{g.rear_radius, st.mini ? 0.25 : 0.24, rim_rear, 0.2};
    for (size_t level = 0; level < std::size(kDetails); ++level) {
      const Detail& d = kDetails[level];
      const std::string suffix = level == 0 ? ".jm" : "_lod" + std::to_string(kLevelExponents[level]) + ".jm";
      ok = stage_model(out, family + "_frame" + suffix, build_frame(g, st, d)) && ok;
      ok = stage_model(out, family + "_fork_upper" + suffix, build_fork_upper(g, st, d)) && ok;
      ok = stage_model(out, family + "_fork_lower" + suffix, build_fork_lower(g, st, d)) && ok;
      ok = stage_model(out, family + "_swingarm" + suffix, build_swingarm(g, d)) && ok;
      ok = stage_model(out, family + "_front_wheel" + suffix, build_wheel(front, d)) && ok;
      ok = stage_model(out, family + "_rear_wheel" + suffix, build_wheel(rear, d)) && ok;
    }
    ok = stage_model(out, family + "_side_plates.jm", build_side_plates(g, st)) && ok;
    ok = stage_model(out, family + "_front_plate.jm", build_front_plate(g, st)) && ok;
  }
  return ok;
}

}  // namespace ks::mkdata

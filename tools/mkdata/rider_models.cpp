// The rider's models.
//
//   sweeps     the swept-section builder and its outlines
//   skinning   bone weights by body region, blended across the joints
//   body       jersey, chest protector, neck brace, pants, knee braces, boots, gloves
//   plate      the number panel on the back
//   helmet     shell, chin bar, peak, goggles
//   output     the files and their distance levels
//
// Every body model is in the T-pose space of the nine-bone skeleton: arms straight out along
// x at the shoulders' height, legs straight down, facing -z, left at -x.
#include "rider_models.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "physics/rider_pose.h"

namespace ks::mkdata {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiHalf = 1.5707963267948966;
}  // namespace

// ---- sweeps -------------------------------------------------------------------------------

std::vector<std::array<double, 2>> ellipse_outline(double ra, double rb, int sides) {
  std::vector<std::array<double, 2>> out;
  for (int k = 0; k < sides; ++k) {
    const double t = kTwoPi * k / sides;
    out.push_back({ra * std::cos(t), rb * std::sin(t)});
  }
  return out;
}

std::vector<std::array<double, 2>> arc_outline(double ra, double rb, double t0, double t1,
                                               double thickness, int sides) {
  std::vector<std::array<double, 2>> out;
  const int n = std::max(sides, 2);
  for (int k = 0; k <= n; ++k) {
    const double t = t0 + (t1 - t0) * k / n;
    out.push_back({(ra + thickness) * std::cos(t), (rb + thickness) * std::sin(t)});
  }
  for (int k = n; k >= 0; --k) {
    const double t = t0 + (t1 - t0) * k / n;
    out.push_back({ra * std::cos(t), rb * std::sin(t)});
  }
  return out;
}

std::vector<std::array<double, 2>> superellipse_outline(double ra, double rb, double n,
                                                        int sides, double t0, double t1) {
  std::vector<std::array<double, 2>> out;
  const bool full = std::fabs(t1 - t0 - kTwoPi) < 1e-9;
  const int count = full ? sides : sides + 1;
  auto f = [&](double c) { return (c < 0 ? -1.0 : 1.0) * std::pow(std::fabs(c), 2.0 / n); };
  for (int k = 0; k < count; ++k) {
    const double t = t0 + (t1 - t0) * k / sides;
    out.push_back({ra * f(std::cos(t)), rb * f(std::sin(t))});
  }
  return out;
}

namespace {

// The end of a crescent: quads between its outer half and the inner half running back.
void add_band(Mesh& m, const std::vector<V3>& ring, V3 n, const UvRect& uv) {
  const size_t half = ring.size() / 2;
  if (half < 2) return;
  n = normalised(n);
  for (size_t j = 0; j + 1 < half; ++j) {
    const V3 a = ring[j], b = ring[j + 1], c = ring[ring.size() - 2 - j], d = ring[ring.size() - 1 - j];
    const float u0 = uv.u(static_cast<float>(j) / static_cast<float>(half - 1));
    const float u1 = uv.u(static_cast<float>(j + 1) / static_cast<float>(half - 1));
    const uint32_t ia = m.add_vertex(a, n, u0, uv.v0), ib = m.add_vertex(b, n, u1, uv.v0);
    const uint32_t ic = m.add_vertex(c, n, u1, uv.v1), id = m.add_vertex(d, n, u0, uv.v1);
    if (dot(cross(b - a, c - a), n) >= 0) {
      m.add_triangle(ia, ib, ic);
      m.add_triangle(ia, ic, id);
    } else {
      m.add_triangle(ia, ic, ib);
      m.add_triangle(ia, id, ic);
    }
  }
}

}  // namespace

Mesh sweep(const std::vector<SweepRing>& rings, const UvRect& uv, bool wrap, bool loop,
           SweepCaps caps, const UvRect* cap_uv) {
  Mesh m;
  const size_t n = rings.size();
  if (n < 2) return m;
  const size_t k = rings[0].outline.size();
  for (const SweepRing& r : rings)
    if (r.outline.size() != k) return m;
  if (k < 2) return m;

  // Grid points, with the first ring repeated at the end of a loop.
  const size_t rows = loop ? n + 1 : n;
  std::vector<std::vector<V3>> g(rows);
  std::vector<V3> middle(rows);
  for (size_t i = 0; i < rows; ++i) {
    const SweepRing& r = rings[i % n];
    V3 sum{};
    for (const auto& [pa, pb] : r.outline) {
      g[i].push_back(r.c + r.a * pa + r.b * pb);
      sum = sum + g[i].back();
    }
    middle[i] = wrap ? sum * (1.0 / static_cast<double>(k)) : r.c;
  }
  // v by the distance along the ring centres.
  std::vector<double> along(rows, 0.0);
  for (size_t i = 1; i < rows; ++i)
    along[i] = along[i - 1] + length(rings[i % n].c - rings[i - 1].c);
  const double total = std::max(along.back(), 1e-9);

  const size_t cols = wrap ? k + 1 : k;
  auto point = [&](size_t i, size_t j) -> const V3& { return g[i][j % k]; };
  auto row_before = [&](size_t i) { return i > 0 ? i - 1 : (loop ? rows - 2 : 0); };
  auto row_after = [&](size_t i) { return i + 1 < rows ? i + 1 : (loop ? 1 : rows - 1); };
  const auto base = static_cast<uint32_t>(m.positions.size());
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = 0; j < cols; ++j) {
      const size_t jb = wrap ? (j + k - 1) % k : (j > 0 ? j - 1 : 0);
      const size_t ja = wrap ? (j + 1) % k : std::min(j + 1, k - 1);
      const V3 d_along = point(row_after(i), j) - point(row_before(i), j);
      const V3 d_around = point(i, ja) - point(i, jb);
      V3 nrm = cross(d_along, d_around);
      V3 out = point(i, j) - middle[i];
      if (dot(out, out) < 1e-18) {
        // A ring shrunk to a point: it faces away from its neighbour.
        out = rings[i % n].c - rings[(i == 0 ? 1 : i - 1) % n].c;
      }
      if (dot(nrm, nrm) < 1e-18) nrm = out;
      if (dot(nrm, out) < 0) nrm = nrm * -1.0;
      m.add_vertex(point(i, j), nrm, uv.u(static_cast<float>(j) / static_cast<float>(cols - 1)),
                   uv.v(static_cast<float>(along[i] / total)));
    }
  }
  auto corner = [&](size_t i, size_t j) { return base + static_cast<uint32_t>(i * cols + j); };
  auto face = [&](uint32_t a, uint32_t b, uint32_t c) {
    const V3 f = cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
    const V3 s = m.normals[a] + m.normals[b] + m.normals[c];
    if (dot(f, s) >= 0) {
      m.add_triangle(a, b, c);
    } else {
      m.add_triangle(a, c, b);
    }
  };
  for (size_t i = 0; i + 1 < rows; ++i) {
    for (size_t j = 0; j + 1 < cols; ++j) {
      face(corner(i, j), corner(i, j + 1), corner(i + 1, j + 1));
      face(corner(i, j), corner(i + 1, j + 1), corner(i + 1, j));
    }
  }
  if (caps != SweepCaps::none && !loop) {
    const UvRect& cu = cap_uv != nullptr ? *cap_uv : uv;
    if (caps == SweepCaps::fan) {
      add_cap(m, g.front(), normalised(rings[0].c - rings[1].c), cu);
      add_cap(m, g.back(), normalised(rings[n - 1].c - rings[n - 2].c), cu);
    } else {
      add_band(m, g.front(), rings[0].c - rings[1].c, cu);
      add_band(m, g.back(), rings[n - 1].c - rings[n - 2].c, cu);
    }
  }
  return m;
}

void add_quad(Mesh& m, V3 a, V3 b, V3 c, V3 d, const UvRect& uv) {
  const V3 n = normalised(cross(b - a, c - a) + cross(c - a, d - a));
  const uint32_t ia = m.add_vertex(a, n, uv.u0, uv.v1);
  const uint32_t ib = m.add_vertex(b, n, uv.u1, uv.v1);
  const uint32_t ic = m.add_vertex(c, n, uv.u1, uv.v0);
  const uint32_t id = m.add_vertex(d, n, uv.u0, uv.v0);
  m.add_triangle(ia, ib, ic);
  m.add_triangle(ia, ic, id);
}

namespace {

// ---- keyed sweeps -------------------------------------------------------------------------

// A section along an axis: at distance s from the origin, radii ra and rb across the a and
// b axes, its centre moved by (da, db) in that plane.
struct Key {
  double s, ra, rb, da = 0, db = 0;
};

// Keys with `sub` - 1 more in between each pair (finer bending at the joints).
std::vector<Key> subdivide(const std::vector<Key>& keys, int sub) {
  if (sub <= 1 || keys.size() < 2) return keys;
  std::vector<Key> out;
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const Key& p = keys[i];
    const Key& q = keys[i + 1];
    for (int k = 0; k < sub; ++k) {
      const double t = static_cast<double>(k) / sub;
      out.push_back({p.s + (q.s - p.s) * t, p.ra + (q.ra - p.ra) * t, p.rb + (q.rb - p.rb) * t,
                     p.da + (q.da - p.da) * t, p.db + (q.db - p.db) * t});
    }
  }
  out.push_back(keys.back());
  return out;
}

// The key values at s (linear between keys, held at the ends).
Key key_at(const std::vector<Key>& keys, double s) {
  if (s <= keys.front().s) return keys.front();
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const Key& p = keys[i];
    const Key& q = keys[i + 1];
    if (s <= q.s) {
      const double t = (s - p.s) / std::max(q.s - p.s, 1e-12);
      return {s, p.ra + (q.ra - p.ra) * t, p.rb + (q.rb - p.rb) * t, p.da + (q.da - p.da) * t,
              p.db + (q.db - p.db) * t};
    }
  }
  return keys.back();
}

struct Axis {
  V3 origin, dir, a, b;
};

// Rings of ellipses (t0 == t1) or of crescents over the arc t0..t1 along the axis.
// `power` squares the ellipses off into superellipses.
std::vector<SweepRing> rings_of(const Axis& ax, const std::vector<Key>& keys, int sides,
                                double grow = 0, double t0 = 0, double t1 = 0,
                                double thickness = 0, double power = 2) {
  std::vector<SweepRing> out;
  for (const Key& k : keys) {
    SweepRing r;
    r.c = ax.origin + ax.dir * k.s + ax.a * k.da + ax.b * k.db;
    r.a = ax.a;
    r.b = ax.b;
    r.outline = t1 > t0 ? arc_outline(k.ra + grow, k.rb + grow, t0, t1, thickness, sides)
                        : superellipse_outline(k.ra + grow, k.rb + grow, power, sides);
    out.push_back(std::move(r));
  }
  return out;
}

// `caps` = false for ends hidden inside other gear.
Mesh solid(const Axis& ax, const std::vector<Key>& keys, int sides, const UvRect& uv,
           int sub = 1, bool caps = true) {
  return sweep(rings_of(ax, subdivide(keys, sub), sides), uv, true, false,
               caps ? SweepCaps::fan : SweepCaps::none);
}

Mesh crescent(const Axis& ax, const std::vector<Key>& keys, int sides, const UvRect& uv,
              double grow, double t0, double t1, double thickness, bool caps = true) {
  return sweep(rings_of(ax, keys, sides, grow, t0, t1, thickness), uv, true, false,
               caps ? SweepCaps::band : SweepCaps::none);
}

// ---- skinning -----------------------------------------------------------------------------

// The game poses the body on its nine bones (RiderBone numbers the weights).
constexpr int kBoneCount = kRiderBoneCount;

// Rest pivots of the skeleton (model space).
constexpr double kShoulderX = 0.556, kElbowX = 1.456, kArmY = 0.875, kBoneZ = 0.01;
constexpr double kHipY = -0.88, kKneeY = -2.208, kFootY = -3.909;
// The legs' centre lines, a little outside the hip pivots (x = -+0.269) so the baggy pant
// legs clear each other.
constexpr double kLegX = 0.30;

double ramp(double x, double lo, double hi) {
  const double t = std::clamp((x - lo) / (hi - lo), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Which run of bones a piece of gear hangs on.
enum class Chain { torso, left_arm, right_arm, left_leg, right_leg };

// Two bones at most, blended across a joint: the shoulders over about a third of a foot,
// the elbows and knees over a quarter, the hips over a third.
std::vector<float> weights_at(V3 p, Chain chain) {
  std::vector<double> w(kBoneCount, 0.0);
  switch (chain) {
    case Chain::torso: {
      // The shoulders of the jersey and the protector's cups follow the upper arms a little.
      const double up = ramp(std::fabs(p.x), 0.42, 0.72) * ramp(p.y, 0.40, 0.72);
      w[kTorsoBone] = 1 - up;
      w[p.x < 0 ? kLeftUpperArmBone : kRightUpperArmBone] = up;
      break;
    }
    case Chain::left_arm:
    case Chain::right_arm: {
      const bool left = chain == Chain::left_arm;
      const double t = left ? -p.x : p.x;
      const double upper = ramp(t, kShoulderX - 0.15, kShoulderX + 0.15);
      const double fore = ramp(t, kElbowX - 0.12, kElbowX + 0.12);
      w[kTorsoBone] = 1 - upper;
      w[left ? kLeftUpperArmBone : kRightUpperArmBone] = upper - fore;
      w[left ? kLeftForearmBone : kRightForearmBone] = fore;
      break;
    }
    case Chain::left_leg:
    case Chain::right_leg: {
      const bool left = chain == Chain::left_leg;
      const double thigh = ramp(-p.y, -kHipY - 0.16, -kHipY + 0.16);
      const double shin = ramp(-p.y, -kKneeY - 0.12, -kKneeY + 0.12);
      w[kTorsoBone] = 1 - thigh;
      w[left ? kLeftThighBone : kRightThighBone] = thigh - shin;
      w[left ? kLeftShinBone : kRightShinBone] = shin;
      break;
    }
  }
  std::vector<float> out(kBoneCount, 0.0f);
  // Exact sums: the largest weight takes the rounding.
  size_t big = 0;
  float sum = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    out[i] = w[i] > 1e-6 ? static_cast<float>(w[i]) : 0.0f;
    if (out[i] > out[big]) big = i;
  }
  for (size_t i = 0; i < out.size(); ++i)
    if (i != big) sum += out[i];
  out[big] = 1.0f - sum;
  return out;
}

void skin(Mesh& m, Chain chain) {
  m.weights.clear();
  for (const V3& p : m.positions) m.weights.push_back(weights_at(p, chain));
}

Chain arm_of(int side) { return side < 0 ? Chain::left_arm : Chain::right_arm; }
Chain leg_of(int side) { return side < 0 ? Chain::left_leg : Chain::right_leg; }

// ---- body ---------------------------------------------------------------------------------

struct Detail {
  int trunk;    // sides around the torso and pants
  int limb;     // sides around arms and legs
  int arc;      // steps across a protector plate
  int small;    // sides around the collar, the neck and such
  bool extras;  // buckles, hinges, thumbs
};

const Axis kUp{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};

// Torso: y, half width, half depth, depth offset of the centre (the front is -z).
const std::vector<Key>& torso_keys() {
  static const std::vector<Key> k = {
      {-1.00, 0.50, 0.33, 0, 0.02}, {-0.70, 0.49, 0.32, 0, 0.02}, {-0.40, 0.50, 0.32, 0, 0.0},
      {-0.10, 0.54, 0.34, 0, -0.02}, {0.20, 0.57, 0.36, 0, -0.03}, {0.48, 0.59, 0.36, 0, -0.02},
      {0.70, 0.60, 0.34, 0, 0.0},    {0.86, 0.57, 0.30, 0, 0.01},  {0.98, 0.46, 0.25, 0, 0.02},
      {1.06, 0.28, 0.20, 0, 0.03},   {1.10, 0.20, 0.16, 0, 0.03}};
  return k;
}

Axis arm_axis(int side) { return {{0, kArmY, kBoneZ}, {double(side), 0, 0}, {0, 1, 0}, {0, 0, 1}}; }
Axis leg_axis(int side) { return {{side * kLegX, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}}; }

// Arc angles of the outlines (a = x or y, b = z): the front is -z.
constexpr double kFront = -kPiHalf, kBack = kPiHalf;

// A loose sleeve from inside the shoulder to the glove's cuff.
const std::vector<Key>& sleeve_keys() {
  static const std::vector<Key> k = {
      {0.30, 0.23, 0.23},   {0.42, 0.235, 0.235}, {0.50, 0.235, 0.235}, {0.56, 0.23, 0.23},
      {0.62, 0.228, 0.228}, {0.70, 0.22, 0.22},   {0.95, 0.20, 0.20},   {1.20, 0.185, 0.185},
      {1.32, 0.178, 0.18},  {1.40, 0.173, 0.177}, {1.46, 0.17, 0.175},  {1.52, 0.167, 0.172},
      {1.60, 0.164, 0.168}, {1.75, 0.16, 0.16},   {2.00, 0.15, 0.145},  {2.25, 0.135, 0.13},
      {2.40, 0.125, 0.12}};
  return k;
}

Mesh jersey(const Detail& d) {
  Mesh m = solid(kUp, torso_keys(), d.trunk, rider_uv::jersey, 1, false);
  skin(m, Chain::torso);
  for (int side : {-1, 1}) {
    Mesh s = solid(arm_axis(side), sleeve_keys(), d.limb, rider_uv::sleeve, 1, false);
    skin(s, arm_of(side));
    m.append(s);
    // A band of the accent colour round the upper arm.
    Mesh band = solid(arm_axis(side), {{0.85, 0.215, 0.215}, {1.0, 0.205, 0.205}}, d.limb,
                      rider_uv::jersey_accent, 1, false);
    skin(band, arm_of(side));
    m.append(band);
  }
  // The jersey's high collar round the neck, up into the helmet.
  Mesh neck = solid(kUp, {{0.85, 0.18, 0.17, 0, 0.02}, {1.15, 0.165, 0.16, 0, 0.04},
                          {1.35, 0.15, 0.15, 0, 0.06}},
                    d.small + 4, rider_uv::neck, 1, false);
  skin(neck, Chain::torso);
  m.append(neck);
  return m;
}

Mesh chest_protector(const Detail& d) {
  std::vector<Key> front, back;
  for (const Key& k : torso_keys()) {
    if (k.s >= -0.05 && k.s <= 0.86) front.push_back(k);
    if (k.s >= 0.0 && k.s <= 0.90) back.push_back(k);
  }
  // Front and back plates over the jersey, then cups over the shoulders.
  Mesh m = crescent(kUp, front, d.arc, rider_uv::chest, 0.035, kFront - 1.05, kFront + 1.05,
                    0.05);
  m.append(crescent(kUp, back, d.arc, rider_uv::chest, 0.035, kBack - 1.0, kBack + 1.0, 0.05));
  for (int side : {-1, 1}) {
    m.append(crescent(arm_axis(side),
                      {{0.30, 0.26, 0.27}, {0.48, 0.27, 0.28}, {0.66, 0.25, 0.26},
                       {0.80, 0.20, 0.22}},
                      d.arc * 3 / 4, rider_uv::chest, 0.0, -1.3, 1.3, 0.04));
  }
  skin(m, Chain::torso);
  return m;
}

Mesh neck_brace(const Detail& d) {
  // A collar ring round the neck resting on the shoulders, higher at the back.
  std::vector<SweepRing> rings;
  const int around = d.trunk * 4 / 5;
  for (int i = 0; i < around; ++i) {
    const double t = kTwoPi * i / around;
    const double s = std::sin(t);  // +1 at the back
    const V3 radial = normalised(V3{std::cos(t) / 0.34, 0, s / 0.30});
    SweepRing r;
    r.c = {0.34 * std::cos(t), 1.02 + 0.05 * s, 0.02 + 0.30 * s};
    r.a = radial;
    r.b = {0, 1, 0};
    r.outline = ellipse_outline(0.09, 0.055 + 0.015 * s, d.small);
    rings.push_back(std::move(r));
  }
  Mesh m = sweep(rings, rider_uv::neck, true, true);
  skin(m, Chain::torso);
  return m;
}

Mesh pants(const Detail& d) {
  Mesh m = solid(kUp,
                 {{-0.50, 0.52, 0.35, 0, 0.02},
                  {-0.75, 0.55, 0.37, 0, 0.03},
                  {-1.00, 0.54, 0.38, 0, 0.04},
                  {-1.20, 0.48, 0.35, 0, 0.05},
                  {-1.34, 0.36, 0.27, 0, 0.05},
                  {-1.42, 0.20, 0.15, 0, 0.05}},
                 d.trunk, rider_uv::pants);
  Mesh belt = solid(kUp, {{-0.50, 0.53, 0.36, 0, 0.02}, {-0.60, 0.54, 0.365, 0, 0.025}}, d.trunk,
                    rider_uv::pants_accent, 1, false);
  m.append(belt);
  skin(m, Chain::torso);
  for (int side : {-1, 1}) {
    Mesh leg = solid(leg_axis(side),
                     {{0.55, 0.28, 0.29},
                      {0.70, 0.29, 0.30},
                      {0.80, 0.29, 0.30},
                      {0.88, 0.29, 0.30},
                      {0.96, 0.285, 0.295},
                      {1.05, 0.28, 0.29},
                      {1.45, 0.26, 0.27},
                      {1.75, 0.245, 0.25},
                      {2.00, 0.23, 0.235},
                      {2.09, 0.226, 0.231},
                      {2.15, 0.225, 0.23},
                      {2.21, 0.225, 0.23},
                      {2.27, 0.222, 0.227},
                      {2.34, 0.218, 0.223},
                      {2.45, 0.21, 0.215},
                      {2.62, 0.20, 0.205},
                      {2.75, 0.19, 0.195}},
                     d.limb, rider_uv::pants, 1, false);
    skin(leg, leg_of(side));
    m.append(leg);
  }
  return m;
}

Mesh knee_braces(const Detail& d) {
  Mesh m;
  for (int side : {-1, 1}) {
    const Axis ax = leg_axis(side);
    Mesh b = crescent(ax,
                      {{1.75, 0.245, 0.25},
                       {2.00, 0.23, 0.24},
                       {2.21, 0.235, 0.255},
                       {2.45, 0.21, 0.22},
                       {2.70, 0.20, 0.205}},
                      d.arc, rider_uv::knee, 0.03, kFront - 1.15, kFront + 1.15, 0.05);
    // Frame bars down both sides of the knee.
    for (double t : {0.0, kTwoPi / 2}) {
      b.append(crescent(ax, {{1.55, 0.265, 0.27}, {2.21, 0.25, 0.26}, {2.90, 0.215, 0.215}},
                        2, rider_uv::knee, 0.02, t - 0.22, t + 0.22, 0.04));
      if (d.extras) {
        const double x = side * kLegX + (t == 0.0 ? 1 : -1) * 0.30;
        b.append(cylinder_x({x, kKneeY, kBoneZ}, 0.085, 0.06, 8, rider_uv::knee,
                            rider_uv::knee));
      }
    }
    skin(b, leg_of(side));
    m.append(b);
  }
  return m;
}

Mesh boots(const Detail& d) {
  Mesh m;
  for (int side : {-1, 1}) {
    const Axis ax = leg_axis(side);
    // The shaft up to below the knee, flared at the top.
    Mesh b = solid(ax,
                   {{2.40, 0.235, 0.25, 0, 0.0},
                    {2.50, 0.225, 0.24, 0, 0.0},
                    {2.75, 0.21, 0.23, 0, 0.0},
                    {3.05, 0.20, 0.22, 0, 0.01},
                    {3.35, 0.19, 0.215, 0, 0.02},
                    {3.55, 0.185, 0.22, 0, 0.04},
                    {3.72, 0.18, 0.24, 0, 0.06},
                    {3.85, 0.175, 0.24, 0, 0.06}},
                   d.limb, rider_uv::boots);
    // The plastic shin plate down the front.
    b.append(crescent(ax, {{2.45, 0.235, 0.25}, {2.9, 0.205, 0.225}, {3.45, 0.19, 0.215, 0, 0.02}},
                      d.arc / 2 + 1, rider_uv::boots, 0.01, kFront - 0.7, kFront + 0.7, 0.035));
    // The foot, heel to toe along -z.
    const Axis foot{{side * kLegX, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
    b.append(solid(foot,
                   {{-0.30, 0.15, 0.16, 0, -3.74},
                    {-0.18, 0.18, 0.19, 0, -3.76},
                    {0.00, 0.185, 0.17, 0, -3.79},
                    {0.20, 0.175, 0.13, 0, -3.83},
                    {0.38, 0.155, 0.095, 0, -3.86},
                    {0.52, 0.12, 0.07, 0, -3.875},
                    {0.60, 0.06, 0.045, 0, -3.88}},
                   std::max(d.limb - 2, 4), rider_uv::boots));
    // The sole under the ball of the foot on the peg, and the heel block.
    b.append(box({side * kLegX, kFootY - 0.025, -0.14}, {0.40, 0.06, 0.94}, rider_uv::boots));
    b.append(box({side * kLegX, kFootY - 0.01, 0.22}, {0.34, 0.09, 0.2}, rider_uv::boots));
    if (d.extras) {
      // Buckles on the outside, their straps round the front.
      const double t0 = side > 0 ? -kPiHalf - 0.2 : kPiHalf - 0.2;
      for (double y : {-2.70, -3.02, -3.34}) {
        const Key k = key_at({{2.40, 0.235, 0.25}, {2.75, 0.21, 0.23}, {3.05, 0.20, 0.22},
                              {3.35, 0.19, 0.215}, {3.55, 0.185, 0.22}},
                             -y);
        b.append(crescent(ax, {{-y - 0.035, k.ra, k.rb}, {-y + 0.035, k.ra, k.rb}}, 6,
                          rider_uv::boots, 0.004, t0, t0 + kPiHalf * 2 + 0.4, 0.02, false));
        b.append(box({side * (kLegX + k.ra + 0.03), y, 0.02}, {0.05, 0.09, 0.16}, rider_uv::boots));
      }
    }
    skin(b, leg_of(side));
    m.append(b);
  }
  return m;
}

Mesh gloves(const Detail& d) {
  Mesh m;
  for (int side : {-1, 1}) {
    const Axis ax = arm_axis(side);
    const int sides = std::max(d.limb - 2, 4);
    Mesh g = solid(ax, {{2.26, 0.16, 0.155}, {2.34, 0.165, 0.16}, {2.44, 0.15, 0.145}}, sides,
                   rider_uv::gloves);
    // The fist round the grip.
    g.append(solid(ax,
                   {{2.42, 0.12, 0.10},
                    {2.52, 0.135, 0.11},
                    {2.62, 0.145, 0.115},
                    {2.72, 0.13, 0.105},
                    {2.79, 0.09, 0.075},
                    {2.82, 0.04, 0.035}},
                   sides, rider_uv::gloves));
    if (d.extras) {
      g.append(tube({{side * 2.47, kArmY + 0.02, -0.08}, {side * 2.58, kArmY + 0.06, -0.13},
                     {side * 2.66, kArmY + 0.07, -0.13}},
                    0.04, d.small, rider_uv::gloves, true));
    }
    skin(g, arm_of(side));
    m.append(g);
  }
  return m;
}

// The body in two parts: fabric, and the hard plastic of protector, braces and boots.
struct Body {
  Mesh fabric, hard;
};

Body rider_body(const Detail& d, bool first_person) {
  Body b;
  if (!first_person) {
    b.fabric.append(jersey(d));
    b.hard.append(chest_protector(d));
    b.hard.append(neck_brace(d));
  } else {
    // Only the sleeves of the jersey, closed at the shoulder: the camera sits inside the
    // torso and the head.
    for (int side : {-1, 1}) {
      Mesh s = solid(arm_axis(side), sleeve_keys(), d.limb, rider_uv::sleeve, 1, true);
      skin(s, arm_of(side));
      b.fabric.append(s);
    }
  }
  b.fabric.append(gloves(d));
  b.fabric.append(pants(d));
  b.hard.append(knee_braces(d));
  b.hard.append(boots(d));
  return b;
}

// ---- plate --------------------------------------------------------------------------------

// The number panel over the back protector: the whole 0..1 square, reading from behind.
Mesh back_plate() {
  constexpr double kHalf = 0.3, kTop = 0.78, kBottom = 0.18, kOut = 0.10, kIn = 0.08;
  constexpr int kCols = 10, kRows = 6;
  auto surface = [&](double x, double y, double off) {
    const Key k = key_at(torso_keys(), y);
    const double q = std::clamp(x / (k.ra + 0.085), -1.0, 1.0);
    return V3{x, y, k.db + (k.rb + 0.085) * std::sqrt(1 - q * q) + off - 0.085};
  };
  Mesh m;
  std::vector<std::vector<V3>> outer(kRows + 1), inner(kRows + 1);
  for (int r = 0; r <= kRows; ++r) {
    const double y = kTop + (kBottom - kTop) * r / kRows;
    for (int c = 0; c <= kCols; ++c) {
      const double x = -kHalf + 2 * kHalf * c / kCols;
      outer[r].push_back(surface(x, y, kOut));
      inner[r].push_back(surface(x, y, kIn));
    }
  }
  // The face: u with +x (the viewer's right from behind), v down.
  const auto base = static_cast<uint32_t>(m.positions.size());
  for (int r = 0; r <= kRows; ++r) {
    for (int c = 0; c <= kCols; ++c) {
      const V3 p = outer[r][c];
      const V3 dx = outer[r][std::min(c + 1, kCols)] - outer[r][std::max(c - 1, 0)];
      const V3 dy = outer[std::max(r - 1, 0)][c] - outer[std::min(r + 1, kRows)][c];
      m.add_vertex(p, cross(dx, dy), static_cast<float>(c) / kCols, static_cast<float>(r) / kRows);
    }
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const auto i = base + static_cast<uint32_t>(r * (kCols + 1) + c);
      const auto below = i + static_cast<uint32_t>(kCols + 1);
      m.add_triangle(i, below, below + 1);
      m.add_triangle(i, below + 1, i + 1);
    }
  }
  // The underside and the rim take the plate's border colour.
  const UvRect rim{0.005f, 0.005f, 0.02f, 0.02f};
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      add_quad(m, inner[r][c + 1], inner[r + 1][c + 1], inner[r + 1][c], inner[r][c], rim);
    }
  }
  for (int c = 0; c < kCols; ++c) {
    add_quad(m, outer[0][c], outer[0][c + 1], inner[0][c + 1], inner[0][c], rim);
    add_quad(m, outer[kRows][c + 1], outer[kRows][c], inner[kRows][c], inner[kRows][c + 1], rim);
  }
  for (int r = 0; r < kRows; ++r) {
    add_quad(m, outer[r + 1][0], outer[r][0], inner[r][0], inner[r + 1][0], rim);
    add_quad(m, outer[r][kCols], outer[r + 1][kCols], inner[r + 1][kCols], inner[r][kCols], rim);
  }
  skin(m, Chain::torso);
  return m;
}

// ---- helmet -------------------------------------------------------------------------------

// The shell from the rim up: height, half width, half length, centre's offset along z.
const std::vector<Key>& shell_keys() {
  static const std::vector<Key> k = {
      {0.10, 0.31, 0.39, 0, 0.07},  {0.18, 0.375, 0.46, 0, 0.05}, {0.30, 0.42, 0.515, 0, 0.03},
      {0.44, 0.445, 0.545, 0, 0.02}, {0.58, 0.45, 0.555, 0, 0.02}, {0.72, 0.44, 0.545, 0, 0.03},
      {0.85, 0.415, 0.51, 0, 0.04}, {0.96, 0.37, 0.455, 0, 0.05},  {1.04, 0.30, 0.375, 0, 0.06},
      {1.10, 0.20, 0.25, 0, 0.07},   {1.13, 0.08, 0.10, 0, 0.07}};
  return k;
}

// A band round the shell at height y from angle p0 to p1 (0 = straight ahead, growing
// towards +x), `off` outside the shell, with a section `depth` x `height`.
std::vector<SweepRing> shell_band(double y, double p0, double p1, double off, double depth,
                                  double height, int steps, int sides) {
  const Key k = key_at(shell_keys(), y);
  std::vector<SweepRing> out;
  for (int i = 0; i <= steps; ++i) {
    const double p = p0 + (p1 - p0) * i / steps;
    const double rx = k.ra + off, rz = k.rb + off;
    SweepRing r;
    r.c = {rx * std::sin(p), y, k.db - rz * std::cos(p)};
    r.a = normalised(V3{std::sin(p) / rx, 0, -std::cos(p) / rz});
    r.b = {0, 1, 0};
    r.outline = superellipse_outline(depth, height, 4, sides);
    out.push_back(std::move(r));
  }
  return out;
}

struct HelmetParts {
  Mesh shell, trim, lens;
};

struct HelmetDetail {
  int sides;  // around the shell
  int sub;    // rings between the shell's keys
  int arc;    // steps across the peak
  int band;   // steps along the goggles and their strap
  int band_sides;
};

HelmetParts helmet(const HelmetDetail& d) {
  const int sides = d.sides, sub = d.sub;
  HelmetParts h;
  const UvRect* cap = &head_uv::strap;  // the dark lining under the rim
  h.shell = sweep(rings_of(kUp, subdivide(shell_keys(), sub), sides), head_uv::shell, true,
                  false, SweepCaps::fan, cap);
  // The chin bar: squarish, running forward and to a point below the eye port.
  const Axis forward{{0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
  h.shell.append(sweep(rings_of(forward,
                                subdivide({{0.30, 0.40, 0.20, 0, 0.32},
                                           {0.45, 0.35, 0.19, 0, 0.31},
                                           {0.56, 0.27, 0.16, 0, 0.29},
                                           {0.66, 0.18, 0.12, 0, 0.265},
                                           {0.75, 0.09, 0.075, 0, 0.245},
                                           {0.80, 0.025, 0.035, 0, 0.235}},
                                          sub),
                                sides * 3 / 4, 0, 0, 0, 0, 2.8),
                       head_uv::chin, true, false, SweepCaps::fan));
  // The peak over the eye port, curved across and tipped up a little.
  h.shell.append(crescent(forward,
                          {{0.36, 0.43, 0.18, 0, 0.76},
                           {0.52, 0.42, 0.16, 0, 0.785},
                           {0.70, 0.39, 0.13, 0, 0.82},
                           {0.90, 0.34, 0.09, 0, 0.87}},
                          d.arc, head_uv::peak, 0, 0.45, kTwoPi / 2 - 0.45, 0.03));
  // Goggles: the frame in the eye port, the strap round the back of the shell.
  h.trim = sweep(shell_band(0.63, -1.15, 1.15, 0.03, 0.035, 0.115, d.band, d.band_sides + 4),
                 head_uv::strap, true, false, SweepCaps::fan);
  h.trim.append(sweep(shell_band(0.63, 1.05, kTwoPi - 1.05, 0.012, 0.012, 0.07, d.band, 4),
                      head_uv::strap, true, false));
  h.lens = sweep(shell_band(0.635, -0.95, 0.95, 0.058, 0.012, 0.085, d.band, d.band_sides),
                 head_uv::lens, true, false, SweepCaps::fan);
  return h;
}

// ---- output -------------------------------------------------------------------------------

// Fabric is dull; the protector, braces and boots are plastic.
std::string body_text(const Body& b) {
  return jm_text({to_part(b.fabric, 10, 1, {0.12f, 0.12f, 0.12f}),
                  to_part(b.hard, 40, 1, {0.45f, 0.45f, 0.45f})},
                 kBoneCount);
}

std::string helmet_text(const HelmetParts& h) {
  return jm_text({to_part(h.shell, 60, 1, {0.7f, 0.7f, 0.7f}), to_part(h.trim, 12, 1, {0.2f, 0.2f, 0.2f}),
                  to_part(h.lens, 90, 1, {1, 1, 1})},
                 0);
}

}  // namespace

bool write_rider_models(const Output& out) {
  const Detail full{16, 12, 8, 6, true};
  const Detail mid{10, 6, 4, 4, false};
  const Detail far{7, 4, 2, 4, false};
  const HelmetDetail head{22, 2, 8, 10, 8};
  const HelmetDetail head_mid{12, 1, 4, 6, 4};
  const HelmetDetail head_far{8, 1, 2, 4, 4};
  bool ok = true;
  ok = stage_file(out, "rider_body.jm", body_text(rider_body(full, false))) && ok;
  ok = stage_file(out, "rider_body_lod5.jm", body_text(rider_body(mid, false))) && ok;
  ok = stage_file(out, "rider_body_lod7.jm", body_text(rider_body(far, false))) && ok;
  ok = stage_file(out, "rider_body_1st.jm", body_text(rider_body(full, true))) && ok;
  ok = stage_file(out, "rider_plate.jm",
                  jm_text({to_part(back_plate(), 24, 1, {0.3f, 0.3f, 0.3f})}, kBoneCount)) && ok;
  ok = stage_file(out, "rider_head.jm", helmet_text(helmet(head))) && ok;
  ok = stage_file(out, "rider_head_lod5.jm", helmet_text(helmet(head_mid))) && ok;
  ok = stage_file(out, "rider_head_lod7.jm", helmet_text(helmet(head_far))) && ok;
  return ok;
}

}  // namespace ks::mkdata

// Mesh building for the generated models.
//
//   vectors       V3 arithmetic
//   mesh          vertices, triangles, bone weights
//   transforms    translate, scale, rotate, mirror
//   surfaces      the shared grid and solid helpers, fans and caps
//   primitives    box, tube, cylinder, torus, ellipsoid, lathe, extrusion, shell, loft
//   output        to_part
#include "mesh.h"

#include <algorithm>
#include <cmath>

namespace ks::mkdata {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

// ---- vectors ------------------------------------------------------------------------------

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V3 a) { return std::sqrt(dot(a, a)); }
V3 normalised(V3 a) {
  const double l = length(a);
  return l > 1e-12 ? a * (1.0 / l) : V3{0, 1, 0};
}

// ---- mesh ---------------------------------------------------------------------------------

uint32_t Mesh::add_vertex(V3 p, V3 n, float u, float v) {
  positions.push_back(p);
  normals.push_back(normalised(n));
  uvs.push_back({u, v});
  if (!weights.empty()) weights.emplace_back(weights.front().size(), 0.0f);
  return static_cast<uint32_t>(positions.size() - 1);
}

void Mesh::add_triangle(uint32_t a, uint32_t b, uint32_t c) {
  const size_t n = positions.size();
  if (a >= n || b >= n || c >= n || a == b || b == c || a == c) return;
  // Slivers would be deleted by the loader (and shade badly): drop them here.
  const V3 area = cross(positions[b] - positions[a], positions[c] - positions[a]);
  if (dot(area, area) < 1e-10) return;
  triangles.push_back({a, b, c});
}

void Mesh::append(const Mesh& other) {
  const auto base = static_cast<uint32_t>(positions.size());
  const size_t bones = !weights.empty()         ? weights.front().size()
                       : !other.weights.empty() ? other.weights.front().size()
                                                : 0;
  if (bones > 0 && weights.empty()) weights.assign(positions.size(), std::vector<float>(bones, 0.0f));
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  normals.insert(normals.end(), other.normals.begin(), other.normals.end());
  uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
  if (bones > 0) {
    if (other.weights.empty()) {
      weights.resize(positions.size(), std::vector<float>(bones, 0.0f));
    } else {
      weights.insert(weights.end(), other.weights.begin(), other.weights.end());
    }
  }
  for (const auto& t : other.triangles) triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
}

void Mesh::weight_all(int bone, int bone_count) {
  std::vector<float> w(static_cast<size_t>(std::max(bone_count, 0)), 0.0f);
  if (bone >= 0 && bone < bone_count) w[static_cast<size_t>(bone)] = 1.0f;
  weights.assign(positions.size(), w);
}

// ---- transforms ---------------------------------------------------------------------------

namespace {

void flip_winding(Mesh& m) {
  for (auto& t : m.triangles) std::swap(t[1], t[2]);
}

void flip_all(Mesh& m) {
  flip_winding(m);
  for (auto& n : m.normals) n = n * -1.0;
}

// Six times the enclosed volume (positive when the faces point out of a closed surface).
double signed_volume6(const Mesh& m) {
  double v = 0;
  for (const auto& t : m.triangles) {
    v += dot(m.positions[t[0]], cross(m.positions[t[1]], m.positions[t[2]]));
  }
  return v;
}

// Closed solids built from several surfaces come out inside-out for one handedness of
// their input; turning them the right way here keeps the builders simple.
void orient_closed(Mesh& m) {
  if (signed_volume6(m) < 0) flip_all(m);
}

// Winds every triangle to agree with its vertex normals.
void match_winding(Mesh& m) {
  for (auto& t : m.triangles) {
    const V3 f = cross(m.positions[t[1]] - m.positions[t[0]], m.positions[t[2]] - m.positions[t[0]]);
    if (dot(f, m.normals[t[0]] + m.normals[t[1]] + m.normals[t[2]]) < 0) std::swap(t[1], t[2]);
  }
}

template <typename F>
void map_positions(Mesh& m, F f) {
  for (auto& p : m.positions) p = f(p);
}

template <typename F>
void map_normals(Mesh& m, F f) {
  for (auto& n : m.normals) n = normalised(f(n));
}

}  // namespace

void translate(Mesh& m, V3 by) {
  map_positions(m, [&](V3 p) { return p + by; });
}

void scale(Mesh& m, V3 by) {
  map_positions(m, [&](V3 p) { return V3{p.x * by.x, p.y * by.y, p.z * by.z}; });
  // Normals transform by the inverse transpose.
  map_normals(m, [&](V3 n) {
    return V3{by.x != 0 ? n.x / by.x : 0, by.y != 0 ? n.y / by.y : 0, by.z != 0 ? n.z / by.z : 0};
  });
  if (by.x * by.y * by.z < 0) flip_winding(m);
}

void rotate_x(Mesh& m, double a) {
  const double c = std::cos(a), s = std::sin(a);
  auto f = [&](V3 p) { return V3{p.x, c * p.y - s * p.z, s * p.y + c * p.z}; };
  map_positions(m, f);
  map_normals(m, f);
}

void rotate_y(Mesh& m, double a) {
  const double c = std::cos(a), s = std::sin(a);
  auto f = [&](V3 p) { return V3{c * p.x + s * p.z, p.y, -s * p.x + c * p.z}; };
  map_positions(m, f);
  map_normals(m, f);
}

void rotate_z(Mesh& m, double a) {
  const double c = std::cos(a), s = std::sin(a);
  auto f = [&](V3 p) { return V3{c * p.x - s * p.y, s * p.x + c * p.y, p.z}; };
  map_positions(m, f);
  map_normals(m, f);
}

void flip_faces(Mesh& m) { flip_all(m); }

void add_mirror_x(Mesh& m) {
  Mesh copy = m;
  scale(copy, {-1, 1, 1});
  m.append(copy);
}

// ---- surfaces -----------------------------------------------------------------------------

namespace {

// A rows x cols grid of points as one surface: smooth normals from its own faces, uv from
// the grid position. `wrap` closes the rows into rings (a seam column is duplicated for uv).
// Faces wind so that the normal is (d/d col) x (d/d row).
void add_grid(Mesh& m, const std::vector<std::vector<V3>>& g, const UvRect& uv, bool wrap_cols) {
  const size_t rows = g.size();
  if (rows < 2) return;
  const size_t cols = g[0].size();
  if (cols < 2) return;
  const size_t ucols = wrap_cols ? cols + 1 : cols;
  auto at = [&](size_t r, size_t c) -> const V3& { return g[r][c % cols]; };
  // Face normals accumulated per grid point (area-weighted).
  std::vector<V3> acc(rows * cols, V3{});
  const size_t cspan = wrap_cols ? cols : cols - 1;
  for (size_t r = 0; r + 1 < rows; ++r) {
    for (size_t c = 0; c < cspan; ++c) {
      const V3 p00 = at(r, c), p01 = at(r, c + 1), p10 = at(r + 1, c), p11 = at(r + 1, c + 1);
      const V3 n = cross(p01 - p00, p10 - p00) + cross(p10 - p11, p01 - p11);
      for (auto [rr, cc] : {std::pair{r, c}, {r, c + 1}, {r + 1, c}, {r + 1, c + 1}}) {
        V3& a = acc[rr * cols + cc % cols];
        a = a + n;
      }
    }
  }
  const auto base = static_cast<uint32_t>(m.positions.size());
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < ucols; ++c) {
      V3 n = acc[r * cols + c % cols];
      if (dot(n, n) < 1e-24) {
        // A collapsed row (a pole): borrow the neighbouring row's normal.
        const size_t rn = r == 0 ? 1 : r - 1;
        n = acc[rn * cols + c % cols];
      }
      m.add_vertex(at(r, c), n, uv.u(static_cast<float>(c) / static_cast<float>(ucols - 1)),
                   uv.v(static_cast<float>(r) / static_cast<float>(rows - 1)));
    }
  }
  for (size_t r = 0; r + 1 < rows; ++r) {
    for (size_t c = 0; c + 1 < ucols; ++c) {
      const auto i00 = base + static_cast<uint32_t>(r * ucols + c);
      const auto i01 = i00 + 1;
      const auto i10 = i00 + static_cast<uint32_t>(ucols);
      const auto i11 = i10 + 1;
      m.add_triangle(i00, i01, i11);
      m.add_triangle(i00, i11, i10);
    }
  }
}

// Ear clipping of a simple polygon given counter-clockwise in (a, b); indices into pts.
std::vector<std::array<size_t, 3>> triangulate(const std::vector<std::array<double, 2>>& pts) {
  std::vector<std::array<size_t, 3>> out;
  std::vector<size_t> idx(pts.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  auto cross2 = [&](size_t a, size_t b, size_t c) {
    return (pts[b][0] - pts[a][0]) * (pts[c][1] - pts[a][1]) -
           (pts[b][1] - pts[a][1]) * (pts[c][0] - pts[a][0]);
  };
  auto inside = [&](size_t p, size_t a, size_t b, size_t c) {
    return cross2(a, b, p) >= 0 && cross2(b, c, p) >= 0 && cross2(c, a, p) >= 0;
  };
  size_t guard = 0;
  while (idx.size() > 3 && guard++ < 10000) {
    bool clipped = false;
    for (size_t i = 0; i < idx.size(); ++i) {
      const size_t a = idx[(i + idx.size() - 1) % idx.size()], b = idx[i], c = idx[(i + 1) % idx.size()];
      if (cross2(a, b, c) <= 1e-12) continue;
      bool ear = true;
      for (size_t j : idx) {
        if (j == a || j == b || j == c) continue;
        if (inside(j, a, b, c)) {
          ear = false;
          break;
        }
      }
      if (!ear) continue;
      out.push_back({a, b, c});
      idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    if (!clipped) break;  // not simple: give up on the rest rather than emit garbage
  }
  if (idx.size() == 3) out.push_back({idx[0], idx[1], idx[2]});
  return out;
}

// Frames along a polyline by parallel transport, so tubes do not twist.
std::vector<std::array<V3, 2>> path_frames(const std::vector<V3>& path) {
  std::vector<std::array<V3, 2>> f(path.size());
  std::vector<V3> t(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const V3 a = path[i > 0 ? i - 1 : i], b = path[i + 1 < path.size() ? i + 1 : i];
    t[i] = normalised(b - a);
  }
  V3 ref = std::fabs(t[0].y) < 0.9 ? V3{0, 1, 0} : V3{1, 0, 0};
  V3 n1 = normalised(cross(ref, t[0]));
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) {
      // Project the previous normal onto the new cross-section plane.
      n1 = normalised(n1 - t[i] * dot(n1, t[i]));
    }
    f[i] = {n1, cross(t[i], n1)};
  }
  return f;
}

}  // namespace

void add_fan(Mesh& m, V3 centre, const std::vector<V3>& ring, V3 n,
             const std::function<std::array<float, 2>(V3)>& uv_of) {
  const auto [cu, cv] = uv_of(centre);
  const uint32_t mid = m.add_vertex(centre, n, cu, cv);
  std::vector<uint32_t> ids;
  for (const V3& p : ring) {
    const auto [u, v] = uv_of(p);
    ids.push_back(m.add_vertex(p, n, u, v));
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    const uint32_t a0 = ids[i], a1 = ids[(i + 1) % ids.size()];
    const V3 f = cross(m.positions[a0] - centre, m.positions[a1] - centre);
    if (dot(f, n) >= 0) {
      m.add_triangle(mid, a0, a1);
    } else {
      m.add_triangle(mid, a1, a0);
    }
  }
}

void add_cap(Mesh& m, const std::vector<V3>& ring, V3 n, const UvRect& uv) {
  if (ring.size() < 3) return;
  V3 c{};
  for (const V3& p : ring) c = c + p;
  c = c * (1.0 / static_cast<double>(ring.size()));
  // In-plane axes for the uv disc.
  V3 a = normalised(ring[0] - c);
  V3 b = cross(normalised(n), a);
  double r = 1e-9;
  for (const V3& p : ring) r = std::max(r, length(p - c));
  add_fan(m, c, ring, n, [&](V3 p) {
    const V3 d = p - c;
    return std::array<float, 2>{uv.u(static_cast<float>(0.5 + 0.5 * dot(d, a) / r)),
                                uv.v(static_cast<float>(0.5 - 0.5 * dot(d, b) / r))};
  });
}

// ---- primitives ---------------------------------------------------------------------------

Mesh box(V3 c, V3 s, const UvRect& uv) {
  Mesh m;
  const V3 h = s * 0.5;
  // Each face: normal, and two in-face axes (u to the right seen from outside, v up).
  const std::array<std::array<V3, 3>, 6> faces = {{
      {V3{1, 0, 0}, V3{0, 0, -1}, V3{0, 1, 0}},
      {V3{-1, 0, 0}, V3{0, 0, 1}, V3{0, 1, 0}},
      {V3{0, 1, 0}, V3{1, 0, 0}, V3{0, 0, -1}},
      {V3{0, -1, 0}, V3{1, 0, 0}, V3{0, 0, 1}},
      {V3{0, 0, 1}, V3{1, 0, 0}, V3{0, 1, 0}},
      {V3{0, 0, -1}, V3{-1, 0, 0}, V3{0, 1, 0}},
  }};
  auto mul = [](V3 a, V3 b) { return V3{a.x * b.x, a.y * b.y, a.z * b.z}; };
  for (const auto& f : faces) {
    const V3 n = f[0], a = f[1], b = f[2];
    uint32_t id[4];
    const double su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
      const V3 p = c + mul(n + a * su[k] + b * sv[k], h);
      id[k] = m.add_vertex(p, n, uv.u(static_cast<float>(0.5 + 0.5 * su[k])),
                           uv.v(static_cast<float>(0.5 - 0.5 * sv[k])));
    }
    m.add_triangle(id[0], id[1], id[2]);
    m.add_triangle(id[0], id[2], id[3]);
  }
  return m;
}

Mesh tube(const std::vector<V3>& path, double radius, int sides, const UvRect& uv, bool caps) {
  return tube(path, std::vector<double>(path.size(), radius), sides, uv, caps);
}

Mesh tube(const std::vector<V3>& path, const std::vector<double>& radii, int sides, const UvRect& uv,
          bool caps) {
  Mesh m;
  if (path.size() < 2 || radii.size() != path.size() || sides < 3) return m;
  const auto frames = path_frames(path);
  std::vector<std::vector<V3>> rings;
  for (size_t i = 0; i < path.size(); ++i) {
    std::vector<V3> ring;
    for (int k = 0; k < sides; ++k) {
      // Angle runs so that (d/d angle) x (d/d path) points outwards.
      const double a = -kTwoPi * k / sides;
      ring.push_back(path[i] + (frames[i][0] * std::cos(a) + frames[i][1] * std::sin(a)) * radii[i]);
    }
    rings.push_back(std::move(ring));
  }
  return loft(rings, uv, caps);
}

Mesh loft(const std::vector<std::vector<V3>>& rings, const UvRect& uv, bool caps) {
  Mesh m;
  if (rings.size() < 2) return m;
  add_grid(m, rings, uv, true);
  // Which way the surface faces depends on the rings' turning sense: make it face out
  // from the axis through the ring centres.
  V3 c0{}, c1{};
  for (const V3& p : rings.front()) c0 = c0 + p;
  for (const V3& p : rings.back()) c1 = c1 + p;
  c0 = c0 * (1.0 / static_cast<double>(rings.front().size()));
  c1 = c1 * (1.0 / static_cast<double>(rings.back().size()));
  double out = 0;
  for (size_t i = 0; i < m.positions.size(); ++i) {
    const size_t r = i / (rings[0].size() + 1);
    V3 centre{};
    for (const V3& p : rings[r]) centre = centre + p;
    centre = centre * (1.0 / static_cast<double>(rings[r].size()));
    out += dot(m.normals[i], m.positions[i] - centre);
  }
  if (out < 0) flip_all(m);
  if (caps) {
    const V3 axis = normalised(c1 - c0);
    add_cap(m, rings.front(), axis * -1.0, uv);
    add_cap(m, rings.back(), axis, uv);
  }
  return m;
}

Mesh cylinder_x(V3 centre, double radius, double width, int sides, const UvRect& side_uv,
                const UvRect& cap_uv) {
  const V3 a = centre - V3{width * 0.5, 0, 0}, b = centre + V3{width * 0.5, 0, 0};
  std::vector<std::vector<V3>> rings(2);
  for (int k = 0; k < sides; ++k) {
    const double t = kTwoPi * k / sides;
    const V3 d{0, std::cos(t) * radius, std::sin(t) * radius};
    rings[0].push_back(a + d);
    rings[1].push_back(b + d);
  }
  Mesh m;
  add_grid(m, rings, side_uv, true);
  V3 probe = m.normals.empty() ? V3{} : m.normals[0];
  if (dot(probe, m.positions[0] - a) < 0) flip_all(m);
  add_cap(m, rings[0], {-1, 0, 0}, cap_uv);
  add_cap(m, rings[1], {1, 0, 0}, cap_uv);
  return m;
}

Mesh torus_x(V3 centre, double ring, double section, int around, int across, const UvRect& uv) {
  std::vector<std::vector<V3>> g;
  for (int i = 0; i <= around; ++i) {
    const double t = kTwoPi * i / around;
    const V3 radial{0, std::cos(t), std::sin(t)};
    std::vector<V3> row;
    for (int k = 0; k < across; ++k) {
      const double s = kTwoPi * k / across;
      row.push_back(centre + radial * (ring + section * std::cos(s)) + V3{section * std::sin(s), 0, 0});
    }
    g.push_back(std::move(row));
  }
  Mesh m;
  add_grid(m, g, uv, true);
  // The row at `around` repeats the first: u around the tyre is the grid's v here, so
  // swap the uv axes to keep "u around, v across".
  for (size_t i = 0; i < m.uvs.size(); ++i) {
    const float su = (m.uvs[i][0] - uv.u0) / (uv.u1 - uv.u0);
    const float sv = (m.uvs[i][1] - uv.v0) / (uv.v1 - uv.v0);
    m.uvs[i] = {uv.u(sv), uv.v(su)};
  }
  // Exact normals: outwards from the tube's centre line.
  for (size_t i = 0; i < m.positions.size(); ++i) {
    const V3 d = m.positions[i] - centre;
    const V3 radial = normalised(V3{0, d.y, d.z});
    m.normals[i] = normalised(d - radial * ring);
  }
  match_winding(m);
  return m;
}

Mesh ellipsoid(V3 c, V3 r, int slices, int stacks, const UvRect& uv) {
  std::vector<std::vector<V3>> g;
  for (int i = 0; i <= stacks; ++i) {
    const double phi = kTwoPi * 0.5 * i / stacks;  // 0 at the top
    std::vector<V3> row;
    for (int k = 0; k < slices; ++k) {
      const double t = kTwoPi * k / slices;
      row.push_back(c + V3{r.x * std::sin(phi) * std::cos(t), r.y * std::cos(phi),
                           r.z * std::sin(phi) * std::sin(t)});
    }
    g.push_back(std::move(row));
  }
  Mesh m;
  add_grid(m, g, uv, true);
  // Exact normals of the ellipsoid rather than the grid's.
  for (size_t i = 0; i < m.positions.size(); ++i) {
    const V3 d = m.positions[i] - c;
    m.normals[i] = normalised(V3{d.x / (r.x * r.x), d.y / (r.y * r.y), d.z / (r.z * r.z)});
  }
  match_winding(m);
  return m;
}

Mesh lathe_y(const std::vector<std::array<double, 2>>& profile, int sides, const UvRect& uv) {
  std::vector<std::vector<V3>> g;
  for (const auto& [rad, y] : profile) {
    std::vector<V3> row;
    for (int k = 0; k < sides; ++k) {
      const double t = kTwoPi * k / sides;
      row.push_back(V3{rad * std::cos(t), y, rad * std::sin(t)});
    }
    g.push_back(std::move(row));
  }
  // The grid faces (d/d angle) x (d/d profile): to the left of the profile's direction.
  Mesh m;
  add_grid(m, g, uv, true);
  return m;
}

Mesh extrude_x(const std::vector<std::array<double, 2>>& outline_zy, double thickness,
               const UvRect& face_uv, const UvRect& edge_uv) {
  Mesh m;
  if (outline_zy.size() < 3) return m;
  std::vector<std::array<double, 2>> pts = outline_zy;
  // Counter-clockwise seen from +x is clockwise in (z, y): make (-z, y) counter-clockwise.
  double area = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    area += (-a[0]) * b[1] - (-b[0]) * a[1];
  }
  if (area < 0) std::reverse(pts.begin(), pts.end());
  std::vector<std::array<double, 2>> screen;  // (-z, y), counter-clockwise
  double z0 = 1e30, z1 = -1e30, y0 = 1e30, y1 = -1e30;
  for (const auto& p : pts) {
    screen.push_back({-p[0], p[1]});
    z0 = std::min(z0, p[0]), z1 = std::max(z1, p[0]);
    y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  }
  const double wz = std::max(z1 - z0, 1e-9), hy = std::max(y1 - y0, 1e-9);
  const auto tris = triangulate(screen);
  const double hx = thickness * 0.5;
  for (int side = 0; side < 2; ++side) {
    const double x = side == 0 ? hx : -hx;
    const V3 n{side == 0 ? 1.0 : -1.0, 0, 0};
    const auto base = static_cast<uint32_t>(m.positions.size());
    for (const auto& p : pts) {
      // Reads left to right from outside on both faces.
      const double s = side == 0 ? (z1 - p[0]) / wz : (p[0] - z0) / wz;
      m.add_vertex({x, p[1], p[0]}, n, face_uv.u(static_cast<float>(s)),
                   face_uv.v(static_cast<float>((y1 - p[1]) / hy)));
    }
    for (const auto& t : tris) {
      const auto a = base + static_cast<uint32_t>(t[0]), b = base + static_cast<uint32_t>(t[1]),
                 c = base + static_cast<uint32_t>(t[2]);
      if (side == 0) {
        m.add_triangle(a, b, c);
      } else {
        m.add_triangle(a, c, b);
      }
    }
  }
  // Edge band: one flat quad per outline edge.
  double perim = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    perim += std::hypot(b[0] - a[0], b[1] - a[1]);
  }
  double run = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
    if (len < 1e-9) continue;
    const V3 pa{hx, a[1], a[0]}, pb{hx, b[1], b[0]};
    const V3 qa{-hx, a[1], a[0]}, qb{-hx, b[1], b[0]};
    // Outward normal of the edge: the outline runs counter-clockwise seen from +x.
    V3 n = normalised(cross(pb - pa, V3{1, 0, 0}));
    const float u0 = edge_uv.u(static_cast<float>(run / perim));
    const float u1 = edge_uv.u(static_cast<float>((run + len) / perim));
    run += len;
    const uint32_t i0 = m.add_vertex(pa, n, u0, edge_uv.v0), i1 = m.add_vertex(pb, n, u1, edge_uv.v0);
    const uint32_t i2 = m.add_vertex(qb, n, u1, edge_uv.v1), i3 = m.add_vertex(qa, n, u0, edge_uv.v1);
    const V3 f = cross(pb - pa, qa - pa);
    if (dot(f, n) >= 0) {
      m.add_triangle(i0, i1, i3);
      m.add_triangle(i1, i2, i3);
    } else {
      m.add_triangle(i0, i3, i1);
      m.add_triangle(i1, i3, i2);
    }
  }
  return m;
}

Mesh shell_x(const std::vector<std::array<double, 2>>& centre_zy, const std::vector<double>& widths,
             double thickness, double bulge, const UvRect& uv, int across) {
  Mesh m;
  const size_t n = centre_zy.size();
  if (n < 2 || widths.size() != n) return m;
  const int kAcross = std::max(across, 1);
  std::vector<std::vector<V3>> top(n), bottom(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& a = centre_zy[i > 0 ? i - 1 : i];
    const auto& b = centre_zy[i + 1 < n ? i + 1 : i];
    const V3 t = normalised(V3{0, b[1] - a[1], b[0] - a[0]});
    const V3 up{0, t.z, -t.y};  // up when running from front to back
    const V3 c{0, centre_zy[i][1], centre_zy[i][0]};
    for (int k = 0; k <= kAcross; ++k) {
      const double s = -1.0 + 2.0 * k / kAcross;
      const double w = std::max(widths[i], 1e-4) * 0.5;
      const V3 p = c + V3{s * w, 0, 0} + up * (bulge * (1 - s * s));
      top[i].push_back(p);
      bottom[i].push_back(p - up * thickness);
    }
  }
  add_grid(m, top, uv, false);
  // The underside runs the other way round so that it faces the other way.
  std::vector<std::vector<V3>> under(bottom.rbegin(), bottom.rend());
  add_grid(m, under, uv, false);
  // Side walls and end caps as thin strips.
  std::vector<std::vector<V3>> left(n), right(n);
  for (size_t i = 0; i < n; ++i) {
    left[i] = {bottom[i].front(), top[i].front()};
    right[i] = {top[i].back(), bottom[i].back()};
  }
  add_grid(m, left, uv, false);
  add_grid(m, right, uv, false);
  std::vector<std::vector<V3>> front = {bottom[0], top[0]};
  std::vector<std::vector<V3>> back = {top[n - 1], bottom[n - 1]};
  add_grid(m, front, uv, false);
  add_grid(m, back, uv, false);
  orient_closed(m);
  return m;
}

// ---- output -------------------------------------------------------------------------------

JmWritePart to_part(const Mesh& m, float shininess, float factor, std::array<float, 3> colour) {
  JmWritePart p;
  p.shininess = shininess;
  p.factor = factor;
  p.colour = colour;
  p.positions.reserve(m.positions.size());
  // Rounded (0.1 mm in position, a texel fraction in uv) so that the text stays short.
  auto q = [](double x, double step) { return static_cast<float>(std::round(x / step) * step); };
  for (size_t i = 0; i < m.positions.size(); ++i) {
    const V3 pos = m.positions[i], n = normalised(m.normals[i]);
    p.positions.push_back({q(pos.x, 1e-4), q(pos.y, 1e-4), q(pos.z, 1e-4)});
    p.normals.push_back({q(n.x, 1e-4), q(n.y, 1e-4), q(n.z, 1e-4)});
    // The loader keeps 1 - v and textures go up top row first, so the file holds 1 - v.
    p.uvs.push_back({q(m.uvs[i][0], 1e-5), q(1.0 - m.uvs[i][1], 1e-5)});
  }
  if (m.weights.size() == m.positions.size()) p.bone_weights = m.weights;
  p.triangles = m.triangles;
  return p;
}

}  // namespace ks::mkdata

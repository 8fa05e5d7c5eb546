// Models of the track objects: a straw bale, a plastic tuff block and a starting-gate piece,
// each filling the spheres of its collision shape.
#include "object_models.h"

#include <cmath>
#include <string>

#include "art_layout.h"
#include "mesh.h"
#include "rider_models.h"

namespace ks::mkdata {

namespace {

constexpr double kPi = 3.141592653589793;

// Rings of a rounded section along x: (x, scale of the section) pairs; the section's outline
// comes from `outline`, centred at (x, cy, 0) with a = y and b = z.
std::vector<SweepRing> along_x(const std::vector<std::array<double, 2>>& stations, double cy,
                               const std::vector<std::array<double, 2>>& outline) {
  std::vector<SweepRing> out;
  for (const auto& [x, s] : stations) {
    SweepRing r;
    r.c = {x, cy, 0};
    r.a = {0, 1, 0};
    r.b = {0, 0, 1};
    for (const auto& [pa, pb] : outline) r.outline.push_back({pa * s, pb * s});
    out.push_back(std::move(r));
  }
  return out;
}

// Swaps a mesh's uv axes within `uv` (u along the sweep, v around it).
void swap_uv(Mesh& m, const UvRect& uv) {
  for (auto& t : m.uvs) {
    const float su = (t[0] - uv.u0) / (uv.u1 - uv.u0);
    const float sv = (t[1] - uv.v0) / (uv.v1 - uv.v0);
    t = {uv.u(sv), uv.v(su)};
  }
}

// ---- hay bale: 4 x 2 x 2 ft -----------------------------------------------------------------

// Levels of detail of the scenery: the full model, one for 32 ft and one for 128 ft away.
struct ObjectDetail {
  const char* suffix;
  int level;  // 0 full, 1 middle, 2 far
};
constexpr ObjectDetail kObjectDetails[] = {{".jm", 0}, {"_lod5.jm", 1}, {"_lod7.jm", 2}};

Mesh haybale(int level) {
  // Rounded ends: the section shrinks over the last inches.
  const std::vector<std::array<double, 2>> stations =
      level == 0 ? std::vector<std::array<double, 2>>{{-2.0, 0.90}, {-1.975, 0.965},
                                                      {-1.93, 0.993}, {-1.85, 1.0}, {0.0, 1.0},
                                                      {1.85, 1.0}, {1.93, 0.993},
                                                      {1.975, 0.965}, {2.0, 0.90}}
                 : std::vector<std::array<double, 2>>{{-2.0, 0.92}, {-1.9, 1.0}, {1.9, 1.0},
                                                      {2.0, 0.92}};
  const auto outline = superellipse_outline(1.0, 1.0, 4.5, level == 0 ? 28 : level == 1 ? 12 : 8);
  Mesh m = sweep(along_x(stations, 1.0, outline), haybale_uv::side, true, false, SweepCaps::fan,
                 &haybale_uv::end);
  if (level > 0) return m;
  // Two strings of twine round the length, over the cut ends.
  for (double z : {-0.5, 0.5}) {
    std::vector<SweepRing> loop;
    constexpr int kSteps = 36;
    for (int i = 0; i < kSteps; ++i) {
      const double t = 2 * kPi * i / kSteps;
      const double c = std::cos(t), s = std::sin(t);
      auto f = [](double v, double n) { return (v < 0 ? -1.0 : 1.0) * std::pow(std::fabs(v), 2.0 / n); };
      SweepRing r;
      r.c = {2.004 * f(c, 7), 1.0 + 1.0 * f(s, 7), z};
      // Outward in the x-y plane: the superellipse's gradient.
      const double gx = std::pow(std::fabs(r.c.x / 2.004), 6) / 2.004 * (c < 0 ? -1 : 1);
      const double gy = std::pow(std::fabs(r.c.y - 1.0), 6) * (s < 0 ? -1 : 1);
      r.a = normalised(V3{gx, gy, 0});
      r.b = {0, 0, 1};
      r.outline = superellipse_outline(0.008, 0.03, 4, 4);
      loop.push_back(std::move(r));
    }
    m.append(sweep(loop, haybale_uv::twine, true, true));
  }
  return m;
}

// ---- tuff block: 6.25 x 2.5 x 2.5 ft --------------------------------------------------------

Mesh tuffblock(int level) {
  const std::vector<std::array<double, 2>> stations =
      level == 0 ? std::vector<std::array<double, 2>>{{-3.125, 0.92}, {-3.09, 0.972},
                                                      {-3.03, 0.996}, {-2.95, 1.0}, {0.0, 1.0},
                                                      {2.95, 1.0}, {3.03, 0.996},
                                                      {3.09, 0.972}, {3.125, 0.92}}
                 : std::vector<std::array<double, 2>>{{-3.125, 0.94}, {-3.0, 1.0}, {0.0, 1.0},
                                                      {3.0, 1.0}, {3.125, 0.94}};
  const int per_strip = level == 0 ? 12 : level == 1 ? 4 : 2;
  std::vector<std::array<double, 2>> backwards(stations.rbegin(), stations.rend());
  Mesh m;
  // Four strips round the section (angles from +y towards +z), each with its own picture:
  // the long faces read left to right from outside, the top and bottom share theirs.
  struct Strip {
    double t0, t1;
    bool reversed;
    const UvRect* uv;
  };
  const Strip strips[] = {{-kPi / 4, kPi / 4, false, &tuffblock_uv::top},
                          {kPi / 4, 3 * kPi / 4, false, &tuffblock_uv::face},
                          {3 * kPi / 4, 5 * kPi / 4, false, &tuffblock_uv::top},
                          {7 * kPi / 4, 5 * kPi / 4, true, &tuffblock_uv::face}};
  for (const Strip& s : strips) {
    const auto outline = superellipse_outline(1.25, 1.25, 10, per_strip, s.t0, s.t1);
    Mesh strip = sweep(along_x(s.reversed ? backwards : stations, 1.25, outline), *s.uv, false);
    swap_uv(strip, *s.uv);
    m.append(strip);
  }
  // The ends.
  for (const auto& [x, sc] : {stations.front(), stations.back()}) {
    const auto ring =
        along_x({{x, sc}}, 1.25, superellipse_outline(1.25, 1.25, 10, 4 * per_strip));
    std::vector<V3> pts;
    for (const auto& [pa, pb] : ring[0].outline) pts.push_back(ring[0].c + V3{0, pa, pb});
    // A flat fan over the end, facing out along x.
    const UvRect& uv = tuffblock_uv::end;
    const bool left_end = x < 0;  // a named copy: lambdas may not capture a binding
    add_fan(m, ring[0].c, pts, {left_end ? -1.0 : 1.0, 0, 0}, [&](V3 p) {
      // Read from outside: u grows to the viewer's right.
      const double u = 0.5 + 0.5 * (left_end ? p.z : -p.z) / 1.25;
      const double v = 0.5 - 0.5 * (p.y - 1.25) / 1.25;
      return std::array<float, 2>{uv.u(static_cast<float>(u)), uv.v(static_cast<float>(v))};
    });
  }
  return m;
}

// ---- starting gate --------------------------------------------------------------------------
//
// The piece as it lies when the gate is down: a steel plate 3 ft wide flat on the ground,
// its hinge bar along the x axis. The game turns the piece about that axis to raise it: the
// half towards the waiting bike (+z) rises, leaning over the front wheel so the rider faces
// its underside, and the other half, the ground pad, sinks out of sight.

// A box whose faces are mapped whole into `uv`.
void add_block(Mesh& m, V3 lo, V3 hi, const UvRect& uv, bool top = true, bool bottom = true) {
  const double x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  if (top) add_quad(m, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, uv);
  if (bottom) add_quad(m, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, uv);
  add_quad(m, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, uv);  // +z
  add_quad(m, {x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, uv);  // -z
  add_quad(m, {x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, uv);  // +x
  add_quad(m, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, uv);  // -x
}

Mesh startgate() {
  Mesh m;
  constexpr double kHalfWidth = 1.42, kNear = 0.1, kFar = 1.94, kLow = 0.04, kHigh = 0.1;
  // The plate: its number on both faces, upright to whoever faces it while the gate is up.
  add_block(m, {-kHalfWidth, kLow, kNear}, {kHalfWidth, kHigh, kFar}, startgate_uv::steel, false,
            false);
  add_quad(m, {kHalfWidth, kHigh, kNear}, {-kHalfWidth, kHigh, kNear}, {-kHalfWidth, kHigh, kFar},
           {kHalfWidth, kHigh, kFar}, startgate_uv::plate);  // from the track ahead
  add_quad(m, {-kHalfWidth, kLow, kNear}, {kHalfWidth, kLow, kNear}, {kHalfWidth, kLow, kFar},
           {-kHalfWidth, kLow, kFar}, startgate_uv::plate);  // from the bike
  // Its frame: a rail along the top edge and down both sides.
  m.append(tube({{-1.46, 0.07, 1.96}, {1.46, 0.07, 1.96}}, 0.065, 10, startgate_uv::frame, true));
  for (double x : {-1.46, 1.46})
    m.append(tube({{x, 0.07, 0.08}, {x, 0.07, 1.96}}, 0.055, 10, startgate_uv::frame, true));
  // The hinge bar on the turning axis, with its knuckles.
  m.append(cylinder_x({0, 0, 0}, 0.09, 3.0, 14, startgate_uv::steel, startgate_uv::steel));
  for (double x : {-1.0, 0.0, 1.0})
    m.append(cylinder_x({x, 0, 0}, 0.12, 0.22, 14, startgate_uv::steel, startgate_uv::steel));
  // The ground pad on the other side of the hinge.
  add_block(m, {-kHalfWidth, 0, -2.0}, {kHalfWidth, kLow, -kNear}, startgate_uv::steel, false);
  add_quad(m, {-kHalfWidth, kLow, -kNear}, {kHalfWidth, kLow, -kNear}, {kHalfWidth, kLow, -2.0},
           {-kHalfWidth, kLow, -2.0}, startgate_uv::pad);
  return m;
}

}  // namespace

bool write_object_models(const Output& out) {
  bool ok = true;
  // Tracks line their laps with hundreds of these: the far levels keep them cheap.
  for (const ObjectDetail& d : kObjectDetails) {
    const std::string suffix = d.suffix;
    ok = stage_file(out, "haybale" + suffix,
                    jm_text({to_part(haybale(d.level), 4, 1, {0.08f, 0.08f, 0.06f})}, 0)) && ok;
    ok = stage_file(out, "tuffblock" + suffix,
                    jm_text({to_part(tuffblock(d.level), 30, 1, {0.35f, 0.35f, 0.35f})}, 0)) &&
         ok;
  }
  ok = stage_file(out, "startgate.jm",
                  jm_text({to_part(startgate(), 48, 1, {0.6f, 0.6f, 0.6f})}, 0)) && ok;
  return ok;
}

}  // namespace ks::mkdata

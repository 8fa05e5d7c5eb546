// Height field: set-up and clearing, the three point queries under the chessboard split,
// sample edits, and the decal bucket grid.
#include "track/heightfield.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "track/terrain_io.h"
#include "seams/seams.h"

namespace ks {

// The renderer's release runs only when render_state is set and the seam provides it. Assigning a
// default field then also resets edit_locked and height_changes.
void clear_height_field(HeightField& hf) {
  if (hf.render_state != nullptr && drawing_seam().release_terrain) drawing_seam().release_terrain(hf);
  hf.render_state = nullptr;
  hf = HeightField{};
}

bool init_height_field(HeightField& hf, int exponent, float spacing, float height) {
  // Clearing first means any failure below leaves an empty field.
  clear_height_field(hf);
  if (exponent < 0 || exponent > kMaxTerrainExponent || !std::isfinite(spacing) ||
      !(spacing > 0) || !std::isfinite(height)) {
    return false;
  }
  // Example: exponent 2 gives r = 9 samples per side and 16 tiles (4 x 4), each tile covering 2 x
  // 2 cells.
  const int r = (1 << (exponent + 1)) + 1;
  const size_t samples = static_cast<size_t>(r) * static_cast<size_t>(r);
  const size_t tiles = size_t{1} << (2 * exponent);
  // If any allocation throws, the partly filled buffers are dropped and the field stays empty.
  try {
    hf.heights.assign(samples, height);
    hf.loaded_heights = hf.heights;
    hf.tile_map.assign(tiles, 0);
    hf.shading.assign(samples * 3, 0);
    hf.shadows.assign(samples, 0);
  } catch (const std::bad_alloc&) {
    hf = HeightField{};
    return false;
  }
  hf.exponent = exponent;
  hf.size = r;
  hf.spacing = spacing;
  hf.tile_size = 2 * spacing;
  // Example: spacing 1 and exponent 2 give an extent of 8.
  hf.extent = spacing * static_cast<float>(r - 1);
  hf.min_height = height;
  hf.max_height = height;
  hf.material_count = 1;
  hf.materials[0] = default_tile_info();
  return true;
}

namespace {

// The triangle under a point: right-angle corner c, its neighbour a along x and b along z,
// with the signed leg directions and the point's distances from c along both legs (in
// cells, 0..1).
struct Triangle {
  int ci, cj;
  int ai, aj;
  int bi, bj;
  double sx, sz;  // +1 or -1: x_a - x_c and z_b - z_c in units of the spacing
  double u, v;
};

// The lower bound is -1 and the upper bound is size, so indices can fall just outside the field.
// height_sample then clamps them, and points outside the field read the edge samples.
inline double clamp_cell(double f, double hi) {
  // NaN and far-away points land on the clamped edge just the same.
  if (!(f >= -1.0)) return -1.0;
  if (f > hi) return hi;
  return f;
}

inline Triangle triangle_at(const HeightField& hf, double x, double z) {
  const double s = static_cast<double>(hf.spacing);
  const double hi = static_cast<double>(hf.size);
  const double fx = clamp_cell(x / s, hi);
  const double fz = clamp_cell(z / s, hi);
  const double flx = std::floor(fx);
  const double flz = std::floor(fz);
  const int i = static_cast<int>(flx);
  const int j = static_cast<int>(flz);
  const double px = fx - flx;
  const double pz = fz - flz;
  Triangle t{};
  // In the even case, the condition (1 - px) + pz <= 1 means pz <= px, which is the triangle with
  // its right angle at (i+1, j). Example: px = 0.75 and pz = 0.25 give u = 0.25 and v = 0.25.
  // Points on the diagonal take the first branch, and both triangles agree there.
  if (((i + j) & 1) == 0) {
    // diagonal (i, j)-(i+1, j+1)
    if ((1.0 - px) + pz <= 1.0) {
      t = {i + 1, j, i, j, i + 1, j + 1, -1.0, 1.0, 1.0 - px, pz};
    } else {
      t = {i, j + 1, i + 1, j + 1, i, j, 1.0, -1.0, px, 1.0 - pz};
    }
  } else {
    // diagonal (i, j+1)-(i+1, j)
    if (px + pz <= 1.0) {
      t = {i, j, i + 1, j, i, j + 1, 1.0, 1.0, px, pz};
    } else {
      t = {i + 1, j + 1, i, j + 1, i + 1, j, -1.0, -1.0, 1.0 - px, 1.0 - pz};
    }
  }
  return t;
}

}  // namespace

float ground_height_at(const HeightField& hf, double x, double z) {
  if (hf.size <= 0) return 0.0f;
  const Triangle t = triangle_at(hf, x, z);
  const auto hc = static_cast<double>(height_sample(hf, t.ci, t.cj));
  const auto ha = static_cast<double>(height_sample(hf, t.ai, t.aj));
  const auto hb = static_cast<double>(height_sample(hf, t.bi, t.bj));
  // The height is interpolated linearly from the corner along both legs, with u and v as the
  // fractions.
  return static_cast<float>(hc + (ha - hc) * t.u + (hb - hc) * t.v);
}

std::array<float, 3> ground_face_normal_at(const HeightField& hf, double x, double z) {
  if (hf.size <= 0) return {0.0f, 1.0f, 0.0f};
  const Triangle t = triangle_at(hf, x, z);
  const float s = hf.spacing;
  const float hc = height_sample(hf, t.ci, t.cj);
  const float ha = height_sample(hf, t.ai, t.aj);
  const float hb = height_sample(hf, t.bi, t.bj);
  const float dx = static_cast<float>(t.sx) * s;
  const float dz = static_cast<float>(t.sz) * s;
  // This is the cross product of the legs (dx, ha - hc, 0) and (0, hb - hc, dz). Its y component,
  // -dx * dz, has magnitude spacing squared, and its sign depends on the leg directions, hence the
  // flip below.
  std::array<float, 3> n{(ha - hc) * dz, -dz * dx, (hb - hc) * dx};
  if (n[1] < 0) {
    n[0] = -n[0];
    n[1] = -n[1];
    n[2] = -n[2];
  }
  return n;
}

uint8_t ground_material_at(const HeightField& hf, double x, double z) {
  if (hf.tile_map.empty()) return 0;
  // Each tile spans two sample spacings. Example: with spacing 1, x = 5.3 gives column floor(2.65)
  // = 2.
  const int tiles = 1 << hf.exponent;
  const double inv = 1.0 / (2.0 * static_cast<double>(hf.spacing));
  const double hi = static_cast<double>(tiles - 1);
  double cx = std::floor(x * inv);
  double cz = std::floor(z * inv);
  // Negative and NaN coordinates fall to tile 0.
  if (!(cx >= 0.0)) cx = 0.0;
  if (!(cz >= 0.0)) cz = 0.0;
  if (cx > hi) cx = hi;
  if (cz > hi) cz = hi;
  return hf.tile_map[static_cast<size_t>(cz) * static_cast<size_t>(tiles) +
                     static_cast<size_t>(cx)];
}

void set_height_sample(HeightField& hf, int column, int row, float value) {
  if (hf.edit_locked || column < 0 || row < 0 || column >= hf.size || row >= hf.size ||
      !std::isfinite(value)) {
    return;
  }
  // min and max only widen here; lowering the highest sample leaves max_height unchanged until
  // update_height_range runs.
  if (value > hf.max_height) hf.max_height = value;
  if (value < hf.min_height) hf.min_height = value;
  hf.heights[static_cast<size_t>(row) * static_cast<size_t>(hf.size) +
             static_cast<size_t>(column)] = value;
  ++hf.height_changes;
  if (const DrawingSeam& drawing = drawing_seam(); drawing.height_changed)
    drawing.height_changed(hf, column, row);
}

// Non-finite samples are skipped, so a field with none finite keeps its old range.
void update_height_range(HeightField& hf) {
  bool any = false;
  float lo = 0, hi = 0;
  for (const float h : hf.heights) {
    if (!std::isfinite(h)) continue;
    if (!any) {
      lo = hi = h;
      any = true;
    } else {
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  }
  if (any) {
    hf.min_height = lo;
    hf.max_height = hi;
  }
}

// Each decal goes into every bucket that its bounding circle overlaps, clamped to the grid.
// Example: extent 64 gives 8 ft cells; a decal at x = 20 with size 4 and aspect 1 has r of about
// 2.83 and spans x 17.2 to 22.8, which is column 2 only.
void build_decal_buckets(HeightField& hf) {
  // Clearing first keeps a rebuild from listing any decal twice.
  for (auto& b : hf.decal_buckets) b.clear();
  if (hf.size <= 0 || !(hf.extent > 0)) return;
  const double cell = static_cast<double>(hf.extent) / kDecalBucketsPerSide;
  auto bucket_of = [&](double v) {
    double c = std::floor(v / cell);
    if (!(c >= 0.0)) c = 0.0;
    if (c > kDecalBucketsPerSide - 1) c = kDecalBucketsPerSide - 1;
    return static_cast<int>(c);
  };
  for (size_t k = 0; k < hf.decals.size(); ++k) {
    const Decal& d = hf.decals[k];
    // Half the diagonal of the decal's rectangle bounds it at any angle.
    const double hx = 0.5 * static_cast<double>(d.size) * static_cast<double>(d.aspect);
    const double hz = 0.5 * static_cast<double>(d.size);
    const double r = std::sqrt(hx * hx + hz * hz);
    const auto dx = static_cast<double>(d.x), dz = static_cast<double>(d.z);
    const int x0 = bucket_of(dx - r), x1 = bucket_of(dx + r);
    const int z0 = bucket_of(dz - r), z1 = bucket_of(dz + r);
    for (int bz = z0; bz <= z1; ++bz) {
      for (int bx = x0; bx <= x1; ++bx) {
        hf.decal_buckets[static_cast<size_t>(bz * kDecalBucketsPerSide + bx)].push_back(
            static_cast<int>(k));
      }
    }
  }
}

// A sample within 10 ft has weight 1, and the weight falls linearly to 0 at 10 ft plus one
// spacing. Example: with spacing 2, a sample 11 ft away gets (12 - 11) / 2 = 0.5.
double smoothed_ground_height(const HeightField& hf, double x, double z) {
  constexpr double kRadius = 10;  // ft
  if (hf.size <= 0 || hf.heights.empty()) return 0;
  const double e = hf.spacing;
  const int last = hf.size - 1;
  auto index = [&](double v) { return std::clamp(static_cast<int>(v), 0, last); };
  const int i0 = index(std::floor((x - kRadius) / e));
  const int i1 = index(std::ceil((x + kRadius) / e));
  const int j0 = index(std::floor((z - kRadius) / e));
  const int j1 = index(std::ceil((z + kRadius) / e));
  double sum = 0, weights = 0;
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      const double d = std::hypot(i * e - x, j * e - z);
      double w = 0;
      if (d < kRadius) w = 1;
      else if (d < kRadius + e) w = (kRadius + e - d) / e;
      if (w <= 0) continue;
      sum += w * hf.heights[static_cast<size_t>(j) * static_cast<size_t>(hf.size) +
                            static_cast<size_t>(i)];
      weights += w;
    }
  }
  // No weight at all means no sample lay near the point, for example one far outside the field.
  // The clamped corner sample (i0, j0) is returned instead.
  if (weights > 0) return sum / weights;
  return hf.heights[static_cast<size_t>(j0) * static_cast<size_t>(hf.size) +
                    static_cast<size_t>(i0)];
}

}  // namespace ks

// Terrain lighting on the CPU.
//
//   1. sizes
//   2. triangle normals
//   3. texels: points, normals, shadows, the two kinds
//   4. the map: set-up, baked shading, updates, saving
//   5. change reach and marking
//   6. pieces
#include "gfx/terrain_shading.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "fs/messages.h"
#include "image/image_io.h"
#include "track/heightfield.h"
#include "track/lighting.h"

namespace ks {

// ---- 1. sizes -------------------------------------------------------------------------

int terrain_levels(const HeightField& hf) {
  // The field needs at least 3 samples per side and size * size heights. Anything smaller gives
  // -1, and every size helper below then returns 0.
  if (hf.size < 3 || hf.heights.size() < static_cast<size_t>(hf.size) * hf.size) return -1;
  return hf.exponent + 1;
}

// With C = 2^L, T = 2C + 1. For L = 3, 2 << 3 = 16, so the map is 17 texels per side.
int shading_texels(int levels) { return levels < 0 ? 0 : (2 << levels) + 1; }

int shading_piece_count(int levels) {
  if (levels < 0) return 0;
  // L = 10 gives 2048 / 128 = 16 and (16 + 2) / 3 = 6 pieces per side. L = 6 gives (1 + 2) / 3 =
  // 1. Fields with L of 5 or less compute 0 and are raised to one piece.
  return std::max(1, ((2 << levels) / 128 + 2) / 3);
}

int shading_piece_size(int levels) {
  if (levels < 0) return 0;
  // For L = 3, need = 64 + 17 = 81, so size doubles to 128. For L = 10, need = 2113, which stops
  // at the 512 cap; the map is then covered by several overlapping pieces.
  const int need = kPieceMargin + shading_texels(levels);
  int size = 1;
  while (size < need && size < kMaxPieceSize) size *= 2;
  return size;
}

// A coarse texture covers min(64, C) cells. L = 8 (C = 256) gives 4 coarse textures per side, and
// L = 4 (C = 16) gives one.
int coarse_cells(int levels) { return levels < 0 ? 0 : std::min(kCoarseCells, 1 << levels); }

int coarse_per_side(int levels) { return levels < 0 ? 0 : (1 << levels) / coarse_cells(levels); }

int blocks_per_side(int levels, int level) {
  if (levels < 0 || level < 0 || level >= kTextureLevels) return 0;
  const int cells = 1 << levels;
  // A level's block spans 2 << level cells. For L = 3 (8 cells), level 2 has one block of 8 cells,
  // and level 3 (16 cells) has none.
  return block_cells(level) > cells ? 0 : cells / block_cells(level);
}

namespace {

// The index is row-major by z and widened to size_t before the multiply, so the product is not
// computed in int.
inline size_t at(int x, int z, int side) {
  return static_cast<size_t>(z) * static_cast<size_t>(side) + static_cast<size_t>(x);
}

// ---- 2. triangle normals --------------------------------------------------------------
// Cell (i, j) holds triangles 2k and 2k + 1 (k = j * C + i). With i + j even the diagonal
// runs (0,0)-(1,1): triangle 0 = (0,0) (1,0) (1,1), triangle 1 = (0,0) (1,1) (0,1). With
// i + j odd it runs (0,1)-(1,0): triangle 0 = (0,0) (1,0) (0,1), triangle 1 = (1,0) (1,1)
// (0,1). Corners are (dx, dz) offsets within the cell.

bool triangle_has(bool even, int t, int dx, int dz) {
  // The tables are indexed [triangle][corner] and follow the corner lists in the section comment
  // above.
  const int corner = dz * 2 + dx;  // 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1)
  static constexpr bool kEven[2][4] = {{true, true, false, true}, {true, false, true, true}};
  static constexpr bool kOdd[2][4] = {{true, true, true, false}, {false, true, true, true}};
  return even ? kEven[t][corner] : kOdd[t][corner];
}

// The slopes are read along the triangle's own x-directed and z-directed edges. For the even
// triangle 0, the x edge is (0,0)-(1,0) and the z edge is (1,0)-(1,1). Dividing by the spacing
// gives rise per unit length. The result is cached and the triangle's stale bit cleared.
void compute_slopes(TerrainShading& ts, const HeightField& hf, int i, int j, int t) {
  const double h00 = height_sample(hf, i, j), h10 = height_sample(hf, i + 1, j);
  const double h01 = height_sample(hf, i, j + 1), h11 = height_sample(hf, i + 1, j + 1);
  const bool even = ((i + j) & 1) == 0;
  double gx = 0, gz = 0;
  if (even) {
    gx = t == 0 ? h10 - h00 : h11 - h01;
    gz = t == 0 ? h11 - h10 : h01 - h00;
  } else {
    gx = t == 0 ? h10 - h00 : h11 - h01;
    gz = t == 0 ? h01 - h00 : h11 - h10;
  }
  const double s = hf.spacing;
  // Triangle k = 2 * cell + t, and slopes holds two floats per triangle (x, then z).
  const size_t k = at(i, j, ts.cells) * 2 + static_cast<size_t>(t);
  ts.slopes[k * 2] = static_cast<float>(gx / s);
  ts.slopes[k * 2 + 1] = static_cast<float>(gz / s);
  ts.stale_triangles[k] = false;
}

// Adds the unit normal of triangle t of cell (i, j) to n.
void add_triangle_normal(TerrainShading& ts, const HeightField& hf, int i, int j, int t,
                         std::array<double, 3>& n) {
  const size_t k = at(i, j, ts.cells) * 2 + static_cast<size_t>(t);
  // Slopes are recomputed lazily, only for triangles that mark_shading_changed flagged.
  if (ts.stale_triangles[k]) compute_slopes(ts, hf, i, j, t);
  const double gx = ts.slopes[k * 2], gz = ts.slopes[k * 2 + 1];
  // The plane y = gx x + gz z has normal (-gx, 1, -gz), and inv is one over its length. Flat
  // ground (gx = gz = 0) adds exactly (0, 1, 0).
  const double inv = 1.0 / std::sqrt(gx * gx + 1.0 + gz * gz);
  n[0] -= gx * inv;
  n[1] += inv;
  n[2] -= gz * inv;
}

// ---- 3. texels ------------------------------------------------------------------------

// Adds the triangles of cell (i, j) that have every corner in `corners` (count 1 or 2).
void add_cell(TerrainShading& ts, const HeightField& hf, int i, int j, const int (*corners)[2],
              int count, std::array<double, 3>& n) {
  // Cells outside the field are skipped, so texels on the border sum only the triangles that
  // exist.
  if (i < 0 || j < 0 || i >= ts.cells || j >= ts.cells) return;
  const bool even = ((i + j) & 1) == 0;
  for (int t = 0; t < 2; ++t) {
    // A triangle counts only when it holds every listed corner: the single vertex, or both ends of
    // an edge or diagonal.
    bool all = true;
    for (int c = 0; c < count; ++c)
      all = all && triangle_has(even, t, corners[c][0], corners[c][1]);
    if (all) add_triangle_normal(ts, hf, i, j, t, n);
  }
}

inline double shadow_at(const HeightField& hf, int i, int j) {
  const size_t k = at(i, j, hf.size);
  // Indices beyond a short or empty shadow map read as 0, that is, unshadowed.
  return k < hf.shadows.size() ? hf.shadows[k] : 0.0;
}

struct TexelPoint {
  std::array<double, 3> normal{0, 1, 0};  // unit
  double shadow = 0;                      // 0..255
};

TexelPoint texel_point(TerrainShading& ts, const HeightField& hf, int tx, int tz) {
  // Texel (tx, tz) lies in cell (tx / 2, tz / 2). The two parities pick a vertex, an x-edge
  // midpoint, a z-edge midpoint or the cell centre.
  const int i = tx >> 1, j = tz >> 1;
  const bool odd_x = (tx & 1) != 0, odd_z = (tz & 1) != 0;
  std::array<double, 3> n{0, 0, 0};
  TexelPoint p;
  if (!odd_x && !odd_z) {
    // Each of the four cells around vertex (i, j) has that vertex at a different corner; the cell
    // down-left in x and z has it at (1, 1).
    static constexpr int kCorner[4][1][2] = {{{1, 1}}, {{0, 1}}, {{1, 0}}, {{0, 0}}};
    add_cell(ts, hf, i - 1, j - 1, kCorner[0], 1, n);
    add_cell(ts, hf, i, j - 1, kCorner[1], 1, n);
    add_cell(ts, hf, i - 1, j, kCorner[2], 1, n);
    add_cell(ts, hf, i, j, kCorner[3], 1, n);
    p.shadow = shadow_at(hf, i, j);
  } else if (odd_x && !odd_z) {
    // The midpoint between (i, j) and (i + 1, j) is on the low-z edge of cell (i, j) and the
    // high-z edge of cell (i, j - 1).
    static constexpr int kBottom[2][2] = {{0, 0}, {1, 0}}, kTop[2][2] = {{0, 1}, {1, 1}};
    add_cell(ts, hf, i, j, kBottom, 2, n);
    add_cell(ts, hf, i, j - 1, kTop, 2, n);
    p.shadow = (shadow_at(hf, i, j) + shadow_at(hf, i + 1, j)) * 0.5;
  } else if (!odd_x && odd_z) {
    // The midpoint between (i, j) and (i, j + 1) is on the low-x edge of cell (i, j) and the
    // high-x edge of cell (i - 1, j).
    static constexpr int kLeft[2][2] = {{0, 0}, {0, 1}}, kRight[2][2] = {{1, 0}, {1, 1}};
    add_cell(ts, hf, i, j, kLeft, 2, n);
    add_cell(ts, hf, i - 1, j, kRight, 2, n);
    p.shadow = (shadow_at(hf, i, j) + shadow_at(hf, i, j + 1)) * 0.5;
  } else {
    // Both triangles of a cell contain both ends of its diagonal, so both are summed. The
    // diagonal's ends depend on the cell's parity, as in triangle_has.
    static constexpr int kDiagEven[2][2] = {{0, 0}, {1, 1}}, kDiagOdd[2][2] = {{0, 1}, {1, 0}};
    const bool even = ((i + j) & 1) == 0;
    add_cell(ts, hf, i, j, even ? kDiagEven : kDiagOdd, 2, n);
    p.shadow = even ? (shadow_at(hf, i, j) + shadow_at(hf, i + 1, j + 1)) * 0.5
                    : (shadow_at(hf, i, j + 1) + shadow_at(hf, i + 1, j)) * 0.5;
  }
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The upward default stays when nothing was summed.
  if (len > 0) p.normal = {n[0] / len, n[1] / len, n[2] / len};
  return p;
}

inline uint8_t to_byte(double v) {
  // Rounds half up, so 127.5 becomes 128. Negative values and NaN fail the test and give 0, and
  // anything above 255 gives 255.
  v = std::floor(v + 0.5);
  if (!(v >= 0)) return 0;  // NaN too
  return v > 255 ? 255 : static_cast<uint8_t>(v);
}

std::array<uint8_t, 3> colour_of(const TerrainShading& ts, const TexelPoint& p) {
  const auto& n = p.normal;
  double l = ts.sun[0] * n[0] + ts.sun[1] * n[1] + ts.sun[2] * n[2];
  // The Lambert term is clamped to 0..1 and scaled down by the shadow: 255 removes all sunlight,
  // leaving ambient only.
  l = std::clamp(l, 0.0, 1.0) * (1.0 - p.shadow / 255.0);
  std::array<uint8_t, 3> c{};
  // The 127.5 factor stores half scale, so a sum of 1.0 gives 128 and sums up to 2.0 still fit a
  // byte. For example, an overhead sun on flat unshadowed ground with sun colour 1 and ambient 0
  // gives 128.
  for (int k = 0; k < 3; ++k) c[k] = to_byte(127.5 * (ts.sun_colour[k] * l + ts.ambient[k]));
  return c;
}

std::array<uint8_t, 3> normal_of(const TexelPoint& p) {
  auto signed_byte = [](double v) {
    // Maps -1..1 onto 1..255 with 0 at 128.
    return static_cast<uint8_t>(128 + std::clamp(std::lround(v * 127.0), -127L, 127L));
  };
  // Green holds the light left after shadow instead of n.y. Flat unshadowed ground encodes as
  // (128, 255, 128).
  return {signed_byte(p.normal[0]), to_byte(255.0 - p.shadow), signed_byte(p.normal[2])};
}

inline void clear_dirty(TerrainShading& ts, size_t k) {
  // This keeps dirty_count equal to the number of set bits, which update_shading relies on for its
  // early exit.
  if (ts.dirty[k]) {
    ts.dirty[k] = false;
    --ts.dirty_count;
  }
}

// Baked vertex colours (N x N x 3) into the map, the texels between them as the means of
// the vertices that define their points.
void take_vertex_shading(TerrainShading& ts, const uint8_t* rgb, int n) {
  const int t = ts.texels;
  auto v = [&](int i, int j, int c) -> int {
    // Vertex indices are clamped to the last row and column of the n x n source.
    return rgb[at(std::min(i, n - 1), std::min(j, n - 1), n) * 3 + static_cast<size_t>(c)];
  };
  for (int tz = 0; tz < t; ++tz) {
    for (int tx = 0; tx < t; ++tx) {
      const int i = tx >> 1, j = tz >> 1;
      uint8_t* out = &ts.map[at(tx, tz, t) * 3];
      for (int c = 0; c < 3; ++c) {
        int value = 0;
        if ((tx & 1) == 0 && (tz & 1) == 0) {
          value = v(i, j, c);
        } else if ((tz & 1) == 0) {
          // The +1 rounds half up, so 100 and 101 give 101.
          value = (v(i, j, c) + v(i + 1, j, c) + 1) / 2;
        } else if ((tx & 1) == 0) {
          value = (v(i, j, c) + v(i, j + 1, c) + 1) / 2;
        } else if (((i + j) & 1) == 0) {
          // The cell centre takes the mean of its diagonal's ends, chosen by parity just as
          // texel_point does.
          value = (v(i, j, c) + v(i + 1, j + 1, c) + 1) / 2;
        } else {
          value = (v(i, j + 1, c) + v(i + 1, j, c) + 1) / 2;
        }
        out[c] = static_cast<uint8_t>(value);
      }
    }
  }
}

GridRect clamp_rect(const GridRect& r, int side) {
  // A rect wholly outside 0..side - 1 comes out empty. For example, x0 = side + 2 stays while x1
  // drops to side - 1.
  return {std::max(r.x0, 0), std::max(r.z0, 0), std::min(r.x1, side - 1), std::min(r.z1, side - 1)};
}

}  // namespace

// ---- 4. the map -----------------------------------------------------------------------

bool has_baked_shading(const HeightField& hf) {
  const size_t n = static_cast<size_t>(hf.size) * static_cast<size_t>(hf.size) * 3;
  if (hf.size <= 0 || hf.shading.size() != n) return false;
  // An all-zero buffer counts as no baked shading.
  return std::any_of(hf.shading.begin(), hf.shading.end(), [](uint8_t b) { return b != 0; });
}

bool init_terrain_shading(TerrainShading& ts, const HeightField& hf, const Lighting& light,
                          ShadingKind kind, bool use_baked) {
  // ts is cleared at once and filled only by the final move, so any early false leaves it empty.
  ts = TerrainShading{};
  const int levels = terrain_levels(hf);
  if (levels < 0) return false;
  TerrainShading s;
  s.levels = levels;
  s.cells = 1 << levels;
  s.texels = shading_texels(levels);
  s.kind = kind;
  const auto& v = light.sun_vector;
  const double len = std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
  // A zero or non-finite sun vector keeps the default overhead sun.
  if (len > 0 && std::isfinite(len)) s.sun = {v[0] / len, v[1] / len, v[2] / len};
  for (int k = 0; k < 3; ++k) {
    s.sun_colour[k] = light.sun_color[k];
    s.ambient[k] = light.ambient[k];
  }
  const size_t texels = static_cast<size_t>(s.texels) * static_cast<size_t>(s.texels);
  const size_t triangles = static_cast<size_t>(s.cells) * static_cast<size_t>(s.cells) * 2;
  s.pieces = shading_piece_count(levels);
  s.piece_size = shading_piece_size(levels);
  // Any failed allocation returns false before ts is assigned.
  try {
    s.map.assign(texels * 3, 0);
    s.dirty.assign(texels, true);
    s.slopes.assign(triangles * 2, 0.0f);
    s.stale_triangles.assign(triangles, true);
    s.dirty_pieces.assign(static_cast<size_t>(s.pieces) * static_cast<size_t>(s.pieces), false);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Every texel starts dirty, and the count matches the bits.
  s.dirty_count = texels;
  ts = std::move(s);
  // Baked values are only used for the colour kind. Otherwise the whole map is computed now over
  // the full rect.
  if (use_baked && kind == ShadingKind::kColour && has_baked_shading(hf)) {
    take_vertex_shading(ts, hf.shading.data(), hf.size);
    ts.dirty.assign(texels, false);
    ts.dirty_count = 0;
  } else {
    update_shading(ts, hf, {0, 0, ts.texels - 1, ts.texels - 1});
  }
  return true;
}

bool load_shading_image(TerrainShading& ts, const PixelImage& img) {
  if (ts.kind != ShadingKind::kColour || ts.texels <= 0) return false;
  const int n = ts.cells + 1;
  // The image must be either the texel grid (T x T) or the vertex grid (N x N = (C + 1) x (C +
  // 1)).
  const bool whole = img.width == ts.texels && img.height == ts.texels;
  const bool vertices = img.width == n && img.height == n;
  if (img.depth != 3 || (!whole && !vertices)) {
    post_messagef("Bad shading dimensions (%dx%d)", img.width, img.height);
    return false;
  }
  const size_t bytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3;
  // A pixel buffer shorter than width * height * 3 is refused without a message.
  if (img.pixels.size() < bytes) return false;
  if (whole) {
    std::copy(img.pixels.begin(), img.pixels.begin() + static_cast<std::ptrdiff_t>(bytes),
              ts.map.begin());
  } else {
    take_vertex_shading(ts, img.pixels.data(), n);
  }
  // After loading, no texel is recomputed until mark_shading_changed flags it again.
  ts.dirty.assign(ts.dirty.size(), false);
  ts.dirty_count = 0;
  return true;
}

void shade_texel(TerrainShading& ts, const HeightField& hf, int tx, int tz) {
  // Coordinates outside the map are ignored.
  if (tx < 0 || tz < 0 || tx >= ts.texels || tz >= ts.texels) return;
  const TexelPoint p = texel_point(ts, hf, tx, tz);
  const auto c = ts.kind == ShadingKind::kColour ? colour_of(ts, p) : normal_of(p);
  const size_t k = at(tx, tz, ts.texels);
  std::copy(c.begin(), c.end(), ts.map.begin() + static_cast<std::ptrdiff_t>(k * 3));
  clear_dirty(ts, k);
}

std::array<uint8_t, 3> lit_texel_colour(TerrainShading& ts, const HeightField& hf, int tx, int tz) {
  // Coordinates are clamped, so callers may ask for texels just past the edge.
  tx = std::clamp(tx, 0, ts.texels - 1);
  tz = std::clamp(tz, 0, ts.texels - 1);
  const size_t k = at(tx, tz, ts.texels) * 3;
  if (ts.kind == ShadingKind::kColour) {
    // In colour kind the map is the cache, refreshed first if dirty.
    if (ts.dirty[k / 3]) shade_texel(ts, hf, tx, tz);
    return {ts.map[k], ts.map[k + 1], ts.map[k + 2]};
  }
  // In normal kind the map holds encoded normals, so the colour is computed afresh on each call
  // and never cached.
  return colour_of(ts, texel_point(ts, hf, tx, tz));
}

void update_shading(TerrainShading& ts, const HeightField& hf, const GridRect& rect) {
  // Nothing is dirty anywhere, so the scan is skipped.
  if (ts.dirty_count == 0) return;
  const GridRect r = clamp_rect(rect, ts.texels);
  for (int tz = r.z0; tz <= r.z1; ++tz) {
    for (int tx = r.x0; tx <= r.x1; ++tx) {
      if (ts.dirty[at(tx, tz, ts.texels)]) shade_texel(ts, hf, tx, tz);
    }
  }
}

void store_vertex_shading(TerrainShading& ts, HeightField& hf) {
  const int n = ts.cells + 1;
  // This runs only when the field's vertex grid matches the map. Vertex (i, j) is texel (2i, 2j).
  if (ts.texels <= 0 || hf.size != n) return;
  hf.shading.resize(static_cast<size_t>(n) * static_cast<size_t>(n) * 3);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const auto c = lit_texel_colour(ts, hf, 2 * i, 2 * j);
      std::copy(c.begin(), c.end(),
                hf.shading.begin() + static_cast<std::ptrdiff_t>(at(i, j, n) * 3));
    }
  }
}

// ---- 5. change reach and marking -------------------------------------------------------

namespace {

// floor(a / b) for b > 0.
inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

GridRect sample_square(int levels, int column0, int column1, int row0, int row1) {
  // Swapped bounds are put in order, then clamped to samples 0..C, that is, N = C + 1 per side.
  const int last = 1 << levels;
  return clamp_rect({std::min(column0, column1), std::min(row0, row1), std::max(column0, column1),
                     std::max(row0, row1)},
                    last + 1);
}

}  // namespace

GridRect shading_reach(int levels, int column0, int column1, int row0, int row1) {
  if (levels < 0) return {};
  const GridRect s = sample_square(levels, column0, column1, row0, row1);
  if (s.empty()) return {};
  // Changing a sample changes the triangles of the cells around it, and so the normals of the
  // vertices one sample out, which are 2 texels away. For L = 3 (T = 17), sample column 4 reaches
  // texels 6..10.
  return clamp_rect({2 * s.x0 - 2, 2 * s.z0 - 2, 2 * s.x1 + 2, 2 * s.z1 + 2},
                    shading_texels(levels));
}

GridRect pieces_covering(int levels, const GridRect& texels) {
  if (texels.empty() || levels < 0) return {};
  const int size = shading_piece_size(levels), count = shading_piece_count(levels);
  // Piece k holds texels [384k - 64, 384k - 64 + size - 1].
  auto first = [&](int t) {
    // This gives the smallest k whose span 384k - 64 .. 384k - 64 + size - 1 reaches t. With size
    // 512 and t = 500, piece 0 ends at 447, so first is 1.
    return std::max(0, -floor_div(size - 1 - kPieceMargin - t, kPieceSpacing));
  };
  auto last = [&](int t) {
    // This gives the largest k starting at or before t. With t = 400, piece 1 starts at 320, so
    // last is 1. Piece 0 also holds t = 400 (first is 0), which shows the overlap.
    return std::min(count - 1, floor_div(t + kPieceMargin, kPieceSpacing));
  };
  return {first(texels.x0), first(texels.z0), last(texels.x1), last(texels.z1)};
}

GridRect blocks_covering(int levels, int cells, const GridRect& texels) {
  if (texels.empty() || levels < 0 || cells <= 0 || cells > (1 << levels)) return {};
  // Each block reads span + 1 texels, so a texel on a boundary belongs to two blocks.
  const int per_side = (1 << levels) / cells, span = 2 * cells;
  // Block k reads texels [span k, span (k + 1)].
  auto first = [&](int t) { return std::max(0, floor_div(t + span - 1, span) - 1); };
  auto last = [&](int t) { return std::min(per_side - 1, floor_div(t, span)); };
  return {first(texels.x0), first(texels.z0), last(texels.x1), last(texels.z1)};
}

GroundChangeReach ground_change_reach(int levels, int column0, int column1, int row0, int row1) {
  GroundChangeReach r;
  r.texels = shading_reach(levels, column0, column1, row0, row1);
  if (r.texels.empty()) return r;
  r.pieces = pieces_covering(levels, r.texels);
  r.coarse = blocks_covering(levels, coarse_cells(levels), r.texels);
  // Levels whose blocks exceed the field keep empty rects.
  for (int n = 0; n < kTextureLevels; ++n) {
    if (blocks_per_side(levels, n) > 0)
      r.blocks[n] = blocks_covering(levels, block_cells(n), r.texels);
  }
  return r;
}

GridRect mark_shading_changed(TerrainShading& ts, int column0, int column1, int row0, int row1) {
  if (ts.texels <= 0) return {};
  const GridRect s = sample_square(ts.levels, column0, column1, row0, row1);
  if (s.empty()) return {};
  // A sample belongs to cells x - 1 and x. The clamp keeps the last sample (x = C) and the first
  // (x = 0) within cells 0..C - 1.
  const GridRect cells = clamp_rect({s.x0 - 1, s.z0 - 1, s.x1, s.z1}, ts.cells);
  for (int j = cells.z0; j <= cells.z1; ++j) {
    for (int i = cells.x0; i <= cells.x1; ++i) {
      const size_t k = at(i, j, ts.cells) * 2;
      ts.stale_triangles[k] = true;
      ts.stale_triangles[k + 1] = true;
    }
  }
  const GridRect texels = shading_reach(ts.levels, column0, column1, row0, row1);
  for (int tz = texels.z0; tz <= texels.z1; ++tz) {
    for (int tx = texels.x0; tx <= texels.x1; ++tx) {
      const size_t k = at(tx, tz, ts.texels);
      // Only newly dirtied texels are counted, so marking the same square twice does not inflate
      // dirty_count.
      if (!ts.dirty[k]) {
        ts.dirty[k] = true;
        ++ts.dirty_count;
      }
    }
  }
  return texels;
}

void mark_pieces(TerrainShading& ts, const GridRect& pieces) {
  // Rects reaching past the piece grid are clamped.
  const GridRect r = clamp_rect(pieces, ts.pieces);
  for (int z = r.z0; z <= r.z1; ++z)
    for (int x = r.x0; x <= r.x1; ++x) ts.dirty_pieces[at(x, z, ts.pieces)] = true;
}

// ---- 6. pieces ------------------------------------------------------------------------

int dirty_piece_count(const TerrainShading& ts) {
  return static_cast<int>(std::count(ts.dirty_pieces.begin(), ts.dirty_pieces.end(), true));
}

int next_dirty_piece(const TerrainShading& ts, int start) {
  const int count = static_cast<int>(ts.dirty_pieces.size());
  if (count == 0) return -1;
  // The start is wrapped into 0..count - 1, negatives too. With count 36, start -1 becomes 35. The
  // index is row-major, pz * pieces + px.
  start = ((start % count) + count) % count;
  for (int k = 0; k < count; ++k) {
    const int p = (start + k) % count;
    if (ts.dirty_pieces[static_cast<size_t>(p)]) return p;
  }
  return -1;
}

bool fill_shading_piece(TerrainShading& ts, const HeightField& hf, int px, int pz, uint8_t* rgb) {
  // rgb must hold piece_size * piece_size * 3 bytes.
  if (rgb == nullptr || px < 0 || pz < 0 || px >= ts.pieces || pz >= ts.pieces) return false;
  const int size = ts.piece_size, t = ts.texels;
  // Piece 0's origin is -64. update_shading clamps its rect to the map.
  const int ox = shading_piece_origin(px), oz = shading_piece_origin(pz);
  update_shading(ts, hf, {ox, oz, ox + size - 1, oz + size - 1});
  for (int y = 0; y < size; ++y) {
    const int tz = std::clamp(oz + y, 0, t - 1);
    uint8_t* out = rgb + static_cast<size_t>(y) * static_cast<size_t>(size) * 3;
    for (int x = 0; x < size; ++x) {
      // Clamping repeats the edge texels for positions in the negative margin or past the map's
      // end.
      const int tx = std::clamp(ox + x, 0, t - 1);
      const uint8_t* in = &ts.map[at(tx, tz, t) * 3];
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out += 3;
    }
  }
  // Only this piece's bit is cleared. Overlapping neighbours that share changed texels stay dirty.
  ts.dirty_pieces[at(px, pz, ts.pieces)] = false;
  return true;
}

PieceSpot piece_for_block(int levels, int x, int z) {
  PieceSpot s;
  const int count = shading_piece_count(levels);
  if (count <= 0) return s;
  auto pick = [&](int t) {
    // Computes floor((t + 64) / 384), the last piece starting at or before texel t, clamped to the
    // piece grid.
    return std::clamp(floor_div(t + kPieceMargin, kPieceSpacing), 0, count - 1);
  };
  // The last piece that starts at or before the block's first texel: with blocks of at most
  // 128 texels at multiples of their size, the block then ends inside it.
  s.px = pick(2 * x);
  s.pz = pick(2 * z);
  // For block x = 192, the first texel is 384, so the pick is floor(448 / 384) = 1. The origin is
  // then 320 and the offset 64, and a 128-texel block ends at texel 512, inside the piece.
  s.offset_x = 2 * x - shading_piece_origin(s.px);
  s.offset_z = 2 * z - shading_piece_origin(s.pz);
  return s;
}

}  // namespace ks

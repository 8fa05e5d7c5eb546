// The software composer of ground textures.
//
//   1. image levels
//   2. tiles
//   3. decals
//   4. shading
#include "gfx/terrain_compose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gfx/terrain_shading.h"
#include "image/image_files.h"
#include "track/heightfield.h"

namespace ks {

namespace {

// ---- 1. image levels ------------------------------------------------------------------

struct Level {
  // A view into a PixelImage's pixels; it is valid only while that image lives.
  const uint8_t* pixels = nullptr;
  int width = 0, height = 0, depth = 0;
};

// The image needs depth 3 or 4 and at least enough bytes for level 0.
bool usable(const PixelImage* img) {
  return img != nullptr && img->width > 0 && img->height > 0 &&
         (img->depth == 3 || img->depth == 4) &&
         img->pixels.size() >= static_cast<size_t>(img->width) * static_cast<size_t>(img->height) *
                                   static_cast<size_t>(img->depth);
}

// Only the width is compared. For width 256 and 40 pixels, it halves to 128 (level 1) and then 64
// (level 2), and stops because 32 < 40.
int pick_level(const PixelImage& img, double pixels) {
  // Levels past level 0 count only when the chain is there.
  if (img.pixels.size() < mip_chain_bytes(img.width, img.height, img.depth)) return 0;
  int level = 0;
  for (int w = img.width; w > 1 && w / 2 >= pixels; w /= 2) ++level;
  return level;
}

// mip_level_offset gives the byte offset of the level and fills in its width and height.
Level level_of(const PixelImage& img, int level) {
  Level l;
  const size_t offset =
      mip_level_offset(img.width, img.height, img.depth, level, &l.width, &l.height);
  l.pixels = img.pixels.data() + offset;
  l.depth = img.depth;
  return l;
}

}  // namespace

// An unusable image or a den of 0 or less gives level 0.
int mip_level_for(const PixelImage& img, int64_t num, int64_t den) {
  if (!usable(&img) || den <= 0) return 0;
  return pick_level(img, static_cast<double>(num) / static_cast<double>(den));
}

namespace {

// The index is computed in size_t so that large row products cannot overflow int.
inline size_t idx(int x, int z, int side) {
  return static_cast<size_t>(z) * static_cast<size_t>(side) + static_cast<size_t>(x);
}

// ---- 2. tiles -------------------------------------------------------------------------

void paint_tiles(const HeightField& hf, const ComposeSources& sources, int x, int z, int cells,
                 int res, uint8_t* rgb) {
  // Each tile covers 2 x 2 cells, hence the halving of both the side and the cell indices. cell_u
  // and frac_u serve both rows and columns, because the block is square. For cells 4 and res 8: u
  // = 0 gives g = 4, so cell 0 at a quarter of the image width; u = 1 gives cell 0 at three
  // quarters; u = 2 gives cell 1 at a quarter.
  const int tiles = (hf.size - 1) / 2;
  const int two_r = 2 * res;
  std::vector<int> cell_u(static_cast<size_t>(res)), frac_u(static_cast<size_t>(res));
  for (int u = 0; u < res; ++u) {
    const int g = (2 * u + 1) * cells;  // centre at g / 2R cells from the block's corner
    cell_u[static_cast<size_t>(u)] = g / two_r;
    frac_u[static_cast<size_t>(u)] = g % two_r;
  }
  // Levels are cached per material for this call. looked_up is kept apart because a failed lookup
  // leaves pixels null and must not be retried.
  std::array<Level, kMaxMaterials> levels{};
  std::array<bool, kMaxMaterials> looked_up{};
  const double per_cell = static_cast<double>(res) / cells;
  for (int v = 0; v < res; ++v) {
    const int cj = z + cell_u[static_cast<size_t>(v)];
    const int fv = frac_u[static_cast<size_t>(v)];
    uint8_t* out = rgb + idx(0, v, res) * 3;
    for (int u = 0; u < res; ++u, out += 3) {
      const int ci = x + cell_u[static_cast<size_t>(u)];
      const size_t t = idx(ci / 2, cj / 2, tiles);
      // A tile index past the map falls back to material 0.
      const int m = t < hf.tile_map.size() ? hf.tile_map[t] : 0;
      Level& l = levels[static_cast<size_t>(m)];
      if (!looked_up[static_cast<size_t>(m)]) {
        looked_up[static_cast<size_t>(m)] = true;
        const PixelImage* img = sources.tile ? sources.tile(m) : nullptr;
        if (usable(img)) l = level_of(*img, pick_level(*img, per_cell));
      }
      if (l.pixels == nullptr) {
        out[0] = out[1] = out[2] = 128;
        continue;
      }
      // frac / 2R is the position within the cell, in 0..1. int64 keeps the product from
      // overflowing.
      const int px = static_cast<int>(int64_t{frac_u[static_cast<size_t>(u)]} * l.width / two_r);
      const int py = static_cast<int>(int64_t{fv} * l.height / two_r);
      const uint8_t* in = l.pixels + idx(px, py, l.width) * static_cast<size_t>(l.depth);
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
}

// ---- 3. decals ------------------------------------------------------------------------

std::vector<int> decals_of_block(const HeightField& hf, int x, int z, int cells) {
  // Returns the indices in ascending order, once each. An extent that is not positive, or is NaN,
  // gives an empty list.
  std::vector<int> list;
  if (!(hf.extent > 0)) return list;
  const double bucket = static_cast<double>(hf.extent) / kDecalBucketsPerSide;
  const double s = hf.spacing;
  auto bucket_of = [&](double v) {
    return static_cast<int>(std::clamp(std::floor(v / bucket), 0.0, kDecalBucketsPerSide - 1.0));
  };
  // The block's span in feet is mapped to bucket indices clamped to the grid, so blocks at the
  // edges still find the edge buckets.
  const int b0 = bucket_of(x * s), b1 = bucket_of((x + cells) * s);
  const int c0 = bucket_of(z * s), c1 = bucket_of((z + cells) * s);
  for (int bz = c0; bz <= c1; ++bz) {
    for (int bx = b0; bx <= b1; ++bx) {
      const auto& b = hf.decal_buckets[idx(bx, bz, kDecalBucketsPerSide)];
      list.insert(list.end(), b.begin(), b.end());
    }
  }
  // A decal can sit in several of these buckets, so the list is sorted and duplicates are dropped.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

void paint_decal(const HeightField& hf, const Decal& d, const PixelImage& img, int x, int z,
                 int cells, int res, uint8_t* rgb) {
  const double hx = 0.5 * static_cast<double>(d.size) * static_cast<double>(d.aspect);
  const double hz = 0.5 * static_cast<double>(d.size);
  // Skips decals whose size is zero, negative, NaN or infinite.
  if (!(hx > 0) || !(hz > 0) || !std::isfinite(hx) || !std::isfinite(hz)) return;
  const double s = hf.spacing;
  const double texel = s * cells / res;  // feet per texel
  // Picks the level whose width is the smallest that is not below the decal's width in texels.
  const Level l = level_of(img, pick_level(img, 2 * hx / texel));
  const double cos_a = d.cos_angle, sin_a = d.sin_angle;
  const double dx0 = static_cast<double>(d.x), dz0 = static_cast<double>(d.z);
  // Texels whose centres lie within the decal's bounding circle.
  const double r = std::sqrt(hx * hx + hz * hz);
  auto span = [&](double centre, int corner, int& lo, int& hi) {
    // The centre of texel u lies at corner * s + (u + 0.5) * texel. Solving for the texels whose
    // centres lie within r of `centre` gives this range, clamped to 0..res-1. It is empty when lo
    // > hi.
    const double a = (centre - r - corner * s) / texel - 0.5;
    const double b = (centre + r - corner * s) / texel - 0.5;
    lo = static_cast<int>(std::max(0.0, std::ceil(a)));
    hi = static_cast<int>(std::min(res - 1.0, std::floor(b)));
  };
  int u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  if (!std::isfinite(dx0) || !std::isfinite(dz0)) return;
  span(dx0, x, u0, u1);
  span(dz0, z, v0, v1);
  const double half_texel_cells = static_cast<double>(cells) / (2.0 * res);
  for (int v = v0; v <= v1; ++v) {
    const double wz = s * (z + (2 * v + 1) * half_texel_cells) - dz0;
    for (int u = u0; u <= u1; ++u) {
      const double wx = s * (x + (2 * u + 1) * half_texel_cells) - dx0;
      // The offset is turned into the decal's frame and scaled so that its rectangle maps to 0..1
      // on both axes.
      const double lu = (wx * cos_a - wz * sin_a) / (2 * hx) + 0.5;
      const double lv = (wx * sin_a + wz * cos_a) / (2 * hz) + 0.5;
      // Written negated so that NaN coordinates are skipped as well.
      if (!(lu >= 0 && lu < 1 && lv >= 0 && lv < 1)) continue;
      // min keeps a value that rounds up to 1 inside the image.
      const int ix = std::min(l.width - 1, static_cast<int>(lu * l.width));
      const int iy = std::min(l.height - 1, static_cast<int>(lv * l.height));
      const uint8_t* in = l.pixels + idx(ix, iy, l.width) * static_cast<size_t>(l.depth);
      const int a = l.depth == 4 ? in[3] : 255;
      uint8_t* out = rgb + idx(u, v, res) * 3;
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>((in[c] * a + out[c] * (255 - a) + 127) / 255);
    }
  }
}

// ---- 4. shading -----------------------------------------------------------------------

void multiply_shading(const HeightField& hf, TerrainShading& ts, int x, int z, int cells, int res,
                      uint8_t* rgb) {
  // The shading grid is twice the cell resolution, so a block of B cells spans 2B + 1 shading
  // texels.
  const int side = 2 * cells + 1;
  const GridRect rect{2 * x, 2 * z, 2 * x + 2 * cells, 2 * z + 2 * cells};
  std::vector<uint8_t> window(static_cast<size_t>(side) * static_cast<size_t>(side) * 3);
  // In colour kind, the dirty texels of the rect are shaded first and the map's rows are copied.
  // In the other kind, the lit colour of each texel is computed here.
  if (ts.kind == ShadingKind::kColour) {
    update_shading(ts, hf, rect);
    for (int j = 0; j < side; ++j) {
      const uint8_t* in = &ts.map[idx(rect.x0, rect.z0 + j, ts.texels) * 3];
      std::copy(in, in + side * 3,
                window.begin() + static_cast<std::ptrdiff_t>(idx(0, j, side) * 3));
    }
  } else {
    for (int j = 0; j < side; ++j) {
      for (int i = 0; i < side; ++i) {
        const auto c = lit_texel_colour(ts, hf, rect.x0 + i, rect.z0 + j);
        std::copy(c.begin(), c.end(),
                  window.begin() + static_cast<std::ptrdiff_t>(idx(i, j, side) * 3));
      }
    }
  }
  // Texel u reads the window at (2u + 1) B / R: index q / R, weight (q mod R) / R.
  struct Tap {
    int a, b;
    int64_t wa, wb;
  };
  std::vector<Tap> taps(static_cast<size_t>(res));
  for (int u = 0; u < res; ++u) {
    // For cells 4 and res 8, u = 0 gives q = 4, so i = 0 and f = 4: halfway between window texels
    // 0 and 1. b is clamped to the last texel; that only happens when f is 0, and then b's weight
    // is 0.
    const int q = (2 * u + 1) * cells;
    const int i = q / res, f = q % res;
    taps[static_cast<size_t>(u)] = {i, std::min(i + 1, side - 1), res - f, f};
  }
  // The four weights sum to R², so a flat window of value S gives shade S * R². int64 holds 4 *
  // 255 * 255 * 4096².
  const int64_t r2 = int64_t{res} * res;
  const int64_t den = 510 * r2;
  for (int v = 0; v < res; ++v) {
    const Tap& tv = taps[static_cast<size_t>(v)];
    const uint8_t* row_a = &window[idx(0, tv.a, side) * 3];
    const uint8_t* row_b = &window[idx(0, tv.b, side) * 3];
    uint8_t* out = rgb + idx(0, v, res) * 3;
    for (int u = 0; u < res; ++u, out += 3) {
      const Tap& tu = taps[static_cast<size_t>(u)];
      const int64_t w00 = tu.wa * tv.wa, w10 = tu.wb * tv.wa, w01 = tu.wa * tv.wb,
                    w11 = tu.wb * tv.wb;
      const size_t a = static_cast<size_t>(tu.a) * 3, b = static_cast<size_t>(tu.b) * 3;
      for (int c = 0; c < 3; ++c) {
        const int64_t shade =
            row_a[a + c] * w00 + row_a[b + c] * w10 + row_b[a + c] * w01 + row_b[b + c] * w11;
        // round(c * (shade / R^2) * 2 / 255)
        const int64_t value = (4 * out[c] * shade + 255 * r2) / den;
        out[c] = static_cast<uint8_t>(std::min<int64_t>(value, 255));
      }
    }
  }
}

}  // namespace

bool compose_block(const HeightField& hf, TerrainShading& ts, const ComposeSources& sources, int x,
                   int z, int cells, int res, uint8_t* rgb) {
  const int levels = terrain_levels(hf);
  // The shading must match the field's level count and texel count, and its map must hold exactly
  // texels² RGB triples.
  if (rgb == nullptr || levels < 0 || ts.levels != levels || ts.texels != shading_texels(levels) ||
      ts.map.size() != static_cast<size_t>(ts.texels) * static_cast<size_t>(ts.texels) * 3) {
    return false;
  }
  // The field is 2^levels cells per side, and the block must lie wholly within it.
  const int field = 1 << levels;
  if (cells <= 0 || res <= 0 || res > 4096 || x < 0 || z < 0 || cells > field ||
      x > field - cells || z > field - cells) {
    return false;
  }
  // The order matters: decals cover the tiles, and the shading then darkens or brightens both.
  paint_tiles(hf, sources, x, z, cells, res, rgb);
  if (sources.decals && sources.decal) {
    for (int k : decals_of_block(hf, x, z, cells)) {
      // Any bucket index outside hf.decals is skipped.
      if (k < 0 || static_cast<size_t>(k) >= hf.decals.size()) continue;
      const PixelImage* img = sources.decal(k);
      if (usable(img))
        paint_decal(hf, hf.decals[static_cast<size_t>(k)], *img, x, z, cells, res, rgb);
    }
  }
  multiply_shading(hf, ts, x, z, cells, res, rgb);
  return true;
}

}  // namespace ks

// The software composer against a plain reference: tiles per cell, decals over them, the
// shading multiplied in and doubled.
#include "gfx/terrain_compose.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "gfx/terrain_shading.h"
#include "image/image_io.h"
#include "track/heightfield.h"
#include "track/lighting.h"

namespace ks {
namespace {

using Rgb = std::array<int, 3>;

// Tile m's colour at (a, b) of a 4 x 4 grid; level 0 is 8 x 8 with each colour on 2 x 2
// pixels, so mip level 1 holds this grid exactly.
Rgb tile_colour(int m, int a, int b) { return {40 * a + 7 * m, 50 * b + 3, 200 - 60 * m}; }

PixelImage tile_image(int m) {
  PixelImage img;
  img.width = img.height = 8;
  img.depth = 4;
  img.pixels.assign(mip_chain_bytes(8, 8, 4), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const Rgb c = tile_colour(m, x / 2, y / 2);
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * 8 + x) * 4];
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(c[k]);
      p[3] = 255;
    }
  build_mip_chain(img.pixels.data(), 8, 8, 4, MipAlphaMode::kAverage);
  return img;
}

// An 8 x 4 decal image, every pixel different, alpha from clear to opaque.
PixelImage decal_image(int seed) {
  PixelImage img;
  img.width = 8;
  img.height = 4;
  img.depth = 4;
  img.pixels.assign(mip_chain_bytes(8, 4, 4), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * 8 + x) * 4];
      p[0] = static_cast<uint8_t>(30 * x + seed);
      p[1] = static_cast<uint8_t>(60 * y + seed);
      p[2] = static_cast<uint8_t>(255 - 20 * x - 10 * y);
      p[3] = static_cast<uint8_t>(x == 0 ? 0 : (x == 7 ? 255 : 37 * x));
    }
  build_mip_chain(img.pixels.data(), 8, 4, 4, MipAlphaMode::kAverage);
  return img;
}

// 8 x 8 cells of 1 ft; tiles (2 x 2 cells) take materials (tx + tz) % 3, and material 2
// has no image. A random shading map.
struct Scene {
  HeightField hf;
  TerrainShading ts;
  std::vector<PixelImage> tiles{tile_image(0), tile_image(1)};
  std::vector<PixelImage> decal_images{decal_image(5), decal_image(90)};
  ComposeSources sources;

  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  Scene() {
    EXPECT_TRUE(init_height_field(hf, 2, 1.0f));
    for (int tz = 0; tz < 4; ++tz)
      for (int tx = 0; tx < 4; ++tx)
        hf.tile_map[static_cast<size_t>(tz) * 4 + tx] = static_cast<uint8_t>((tx + tz) % 3);
    EXPECT_TRUE(init_terrain_shading(ts, hf, Lighting{}, ShadingKind::kColour, false));
    PixelImage shading;
    shading.width = shading.height = 17;
    shading.depth = 3;
    std::mt19937 rng(7);
    for (int k = 0; k < 17 * 17 * 3; ++k)
      shading.pixels.push_back(static_cast<uint8_t>(rng() % 256));
    EXPECT_TRUE(load_shading_image(ts, shading));
    sources.tile = [this](int m) -> const PixelImage* {
      return m < static_cast<int>(tiles.size()) ? &tiles[static_cast<size_t>(m)] : nullptr;
    };
    sources.decal = [this](int k) -> const PixelImage* {
      return k < static_cast<int>(decal_images.size()) ? &decal_images[static_cast<size_t>(k)]
                                                       : nullptr;
    };
  }

  void add_decal(float x, float z, float angle) {
    Decal d;
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size = 1;
    d.aspect = 2;
    d.sin_angle = std::sin(angle);
    d.cos_angle = std::cos(angle);
    hf.decals.push_back(d);
    build_decal_buckets(hf);
  }

  int material(int cell_x, int cell_z) const { return (cell_x / 2 + cell_z / 2) % 3; }

  double shade(double sx, double sz, int c) const {
    auto s = [&](int x, int z) {
      return static_cast<double>(ts.map[(static_cast<size_t>(z) * 17 + x) * 3 + c]);
    };
    const int x0 = static_cast<int>(std::floor(sx)), z0 = static_cast<int>(std::floor(sz));
    const double fx = sx - x0, fz = sz - z0;
    const int x1 = std::min(x0 + 1, 16), z1 = std::min(z0 + 1, 16);
    return (s(x0, z0) * (1 - fx) + s(x1, z0) * fx) * (1 - fz) +
           (s(x0, z1) * (1 - fx) + s(x1, z1) * fx) * fz;
  }
};

int blend(int src, int alpha, int dst) { return (src * alpha + dst * (255 - alpha) + 127) / 255; }

int lit(int colour, double shade) {
  return std::min(255, static_cast<int>(std::floor(colour * shade * 2 / 255 + 0.5)));
}

// Block of cells 4..7 x 0..3 at 16 texels: 4 texels per cell, nearest from tile level 1.
// Decal A (axis-aligned, 2 ft x 1 ft) over texels u 4..11, v 4..7; decal B (turned a
// quarter, so its image runs along x by rows and along -z by columns) over u 4..7, v 4..11,
// drawn after A.
std::vector<Rgb> reference_block(const Scene& s, bool decals) {
  std::vector<Rgb> want;
  const PixelImage& a = s.decal_images[0];
  const PixelImage& b = s.decal_images[1];
  for (int v = 0; v < 16; ++v) {
    for (int u = 0; u < 16; ++u) {
      const int cx = 4 + u / 4, cz = v / 4;
      const int m = s.material(cx, cz);
      Rgb c = m == 2 ? Rgb{128, 128, 128} : tile_colour(m, u % 4, v % 4);
      auto over = [&](const PixelImage& img, int ix, int iy) {
        const uint8_t* p = &img.pixels[(static_cast<size_t>(iy) * 8 + ix) * 4];
        for (int k = 0; k < 3; ++k) c[k] = blend(p[k], p[3], c[k]);
      };
      if (decals && u >= 4 && u < 12 && v >= 4 && v < 8) over(a, u - 4, v - 4);
      if (decals && u >= 4 && u < 8 && v >= 4 && v < 12) over(b, 11 - v, u - 4);
      for (int k = 0; k < 3; ++k) {
        c[k] = lit(c[k], s.shade(8 + (2 * u + 1) / 4.0, (2 * v + 1) / 4.0, k));
      }
      want.push_back(c);
    }
  }
  return want;
}

std::vector<Rgb> as_rgb(const std::vector<uint8_t>& bytes) {
  std::vector<Rgb> out;
  for (size_t k = 0; k + 2 < bytes.size(); k += 3)
    out.push_back({bytes[k], bytes[k + 1], bytes[k + 2]});
  return out;
}

void expect_same(const std::vector<Rgb>& got, const std::vector<Rgb>& want, int res) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k], want[k]) << "texel " << k % static_cast<size_t>(res) << ","
                               << k / static_cast<size_t>(res);
  }
}

TEST(TerrainCompose, BlockMatchesTilesDecalsAndShading) {
  Scene s;
  s.add_decal(6.0f, 1.5f, 0.0f);
  s.add_decal(5.5f, 2.0f, std::numbers::pi_v<float> / 2);
  s.add_decal(1.0f, 7.0f, 0.3f);  // far from the block
  std::vector<uint8_t> rgb(16 * 16 * 3);
  ASSERT_TRUE(compose_block(s.hf, s.ts, s.sources, 4, 0, 4, 16, rgb.data()));
  expect_same(as_rgb(rgb), reference_block(s, true), 16);

  s.sources.decals = false;  // hide-decals
  ASSERT_TRUE(compose_block(s.hf, s.ts, s.sources, 4, 0, 4, 16, rgb.data()));
  expect_same(as_rgb(rgb), reference_block(s, false), 16);
}

// The whole field at 4 texels: a texel covers 2 x 2 cells and shows, at its centre, the
// 1 x 1 level of the tile there; the centres fall on shading texels 4u + 2.
TEST(TerrainCompose, CoarseBlockTakesTheSmallestTileLevel) {
  Scene s;
  std::vector<uint8_t> rgb(4 * 4 * 3);
  ASSERT_TRUE(compose_block(s.hf, s.ts, s.sources, 0, 0, 8, 4, rgb.data()));
  std::vector<Rgb> want;
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) {
      const int m = s.material(2 * u + 1, 2 * v + 1);
      Rgb c{128, 128, 128};
      if (m != 2) {
        const auto& px = s.tiles[static_cast<size_t>(m)].pixels;
        c = {px[px.size() - 4], px[px.size() - 3], px[px.size() - 2]};
      }
      for (int k = 0; k < 3; ++k) c[k] = lit(c[k], s.shade(4 * u + 2, 4 * v + 2, k));
      want.push_back(c);
    }
  expect_same(as_rgb(rgb), want, 4);
}

// Shading that went stale with a dig is relit before the block uses it, and a normal-kind
// map composes the same lit colours.
TEST(TerrainCompose, DirtyShadingIsRelitFirst) {
  Scene s;
  Lighting light;
  light.sun_vector = {0.3f, 0.9f, -0.2f};
  light.ambient = {0.2f, 0.3f, 0.4f};
  std::mt19937 rng(11);
  for (float& h : s.hf.heights) h = static_cast<float>(rng() % 5) * 0.5f;
  ASSERT_TRUE(init_terrain_shading(s.ts, s.hf, light, ShadingKind::kColour, false));
  for (int j = 2; j <= 4; ++j)
    for (int i = 5; i <= 6; ++i) s.hf.heights[static_cast<size_t>(j) * 9 + i] += 3.0f;
  mark_shading_changed(s.ts, 5, 6, 2, 4);

  std::vector<uint8_t> got(32 * 32 * 3), want(32 * 32 * 3), normal(32 * 32 * 3);
  ASSERT_TRUE(compose_block(s.hf, s.ts, s.sources, 4, 0, 4, 32, got.data()));
  TerrainShading fresh, normals;
  ASSERT_TRUE(init_terrain_shading(fresh, s.hf, light, ShadingKind::kColour, false));
  ASSERT_TRUE(compose_block(s.hf, fresh, s.sources, 4, 0, 4, 32, want.data()));
  EXPECT_EQ(got, want);
  ASSERT_TRUE(init_terrain_shading(normals, s.hf, light, ShadingKind::kNormal, false));
  ASSERT_TRUE(compose_block(s.hf, normals, s.sources, 4, 0, 4, 32, normal.data()));
  EXPECT_EQ(normal, want);
}

TEST(TerrainCompose, BlocksOutsideTheFieldAreRefused) {
  Scene s;
  std::vector<uint8_t> rgb(16 * 16 * 3, 77);
  EXPECT_FALSE(compose_block(s.hf, s.ts, s.sources, 6, 0, 4, 16, rgb.data()));
  EXPECT_FALSE(compose_block(s.hf, s.ts, s.sources, 0, -4, 4, 16, rgb.data()));
  EXPECT_FALSE(compose_block(s.hf, s.ts, s.sources, 0, 0, 0, 16, rgb.data()));
  EXPECT_FALSE(compose_block(s.hf, s.ts, s.sources, 0, 0, 4, 0, rgb.data()));
  TerrainShading other;
  EXPECT_FALSE(compose_block(s.hf, other, s.sources, 0, 0, 4, 16, rgb.data()));
  EXPECT_EQ(rgb, std::vector<uint8_t>(16 * 16 * 3, 77));
}

TEST(TerrainCompose, TileLevelFitsTheTexelsPerCell) {
  const PixelImage img = tile_image(0);  // 8, 4, 2, 1 wide
  struct Case {
    int64_t num, den;
    int level;
  };
  const Case cases[] = {{16, 1, 0}, {8, 1, 0}, {5, 1, 0}, {4, 1, 1}, {3, 1, 1},
                        {2, 1, 2},  {1, 1, 3}, {1, 2, 3}, {1, 64, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(mip_level_for(img, c.num, c.den), c.level) << c.num << "/" << c.den;
}

}  // namespace
}  // namespace ks

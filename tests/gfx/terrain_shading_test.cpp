// Terrain shading on the CPU: the texel formula, baked and file shading, the sizes of
// pieces and coarse textures, and what a dig of the ground reaches.
#include "gfx/terrain_shading.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fs/messages.h"
#include "image/image_io.h"
#include "track/heightfield.h"
#include "track/lighting.h"

namespace ks {
namespace {

using Rgb = std::array<uint8_t, 3>;

Rgb texel(const TerrainShading& ts, int tx, int tz) {
  const size_t k = (static_cast<size_t>(tz) * static_cast<size_t>(ts.texels) + tx) * 3;
  return {ts.map[k], ts.map[k + 1], ts.map[k + 2]};
}

Lighting test_light() {
  Lighting l;
  l.sun_vector = {-0.6f, 0.8f, 0.0f};
  l.sun_color = {1.0f, 0.5f, 0.25f};
  l.ambient = {0.1f, 0.15f, 0.05f};
  return l;
}

// 2 x 2 cells: flat where x <= 1, a 45-degree rise from x = 1 to x = 2, and vertex (0, 0)
// in full shadow.
HeightField step_field() {
  HeightField hf;
  EXPECT_TRUE(init_height_field(hf, 0, 1.0f));
  for (int j = 0; j < 3; ++j) hf.heights[static_cast<size_t>(j) * 3 + 2] = 1.0f;
  hf.shadows[0] = 255;
  return hf;
}

// Sun (-0.6, 0.8, 0): flat ground lights 0.8, the rise 0.98995, and a texel whose point
// touches both (normal tilted 22.5 degrees) 0.96871.
TEST(TerrainShading, ColourTexelsOfAStepWithAShadow) {
  const HeightField hf = step_field();
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, test_light(), ShadingKind::kColour, false));
  ASSERT_EQ(ts.texels, 5);
  EXPECT_EQ(ts.dirty_count, 0u);
  const Rgb flat{115, 70, 32}, mixed{136, 81, 37}, rise{139, 82, 38};
  const Rgb half_shadow{64, 45, 19}, full_shadow{13, 19, 6};
  struct Case {
    int tx, tz;
    Rgb want;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, full_shadow},                                            // the shadowed vertex
      {1, 0, half_shadow}, {0, 1, half_shadow}, {1, 1, half_shadow},  // its edges, diagonal
      {0, 2, flat},  {1, 2, flat},  {1, 3, flat},  {0, 4, flat},
      {2, 0, mixed}, {2, 1, mixed}, {2, 2, mixed}, {2, 3, mixed}, {2, 4, mixed},
      {3, 0, rise},  {3, 1, rise},  {4, 0, rise},  {4, 3, rise},  {4, 4, rise},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(texel(ts, c.tx, c.tz), c.want) << c.tx << "," << c.tz;
  }
}

TEST(TerrainShading, NormalTexelsCarryTheNormalAndTheLightFactor) {
  const HeightField hf = step_field();
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, test_light(), ShadingKind::kNormal, true));
  EXPECT_EQ(texel(ts, 0, 0), (Rgb{128, 0, 128}));
  EXPECT_EQ(texel(ts, 1, 0), (Rgb{128, 128, 128}));  // half shadow: 255 - 127.5
  EXPECT_EQ(texel(ts, 0, 2), (Rgb{128, 255, 128}));
  EXPECT_EQ(texel(ts, 2, 2), (Rgb{79, 255, 128}));  // x = -0.38268
  EXPECT_EQ(texel(ts, 4, 4), (Rgb{38, 255, 128}));  // x = -0.70711
  // The lit colour stays available for the software composer and for saving.
  EXPECT_EQ(lit_texel_colour(ts, hf, 4, 4), (Rgb{139, 82, 38}));
}

TEST(TerrainShading, BrightLightClampsAt255AndDarkAtTheAmbient) {
  HeightField hf;
  ASSERT_TRUE(init_height_field(hf, 0, 2.0f));
  Lighting l;
  l.sun_vector = {0, 1, 0};
  l.sun_color = {2, 1, 0};
  l.ambient = {1, 0, 0.5f};
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, l, ShadingKind::kColour, false));
  EXPECT_EQ(texel(ts, 2, 2), (Rgb{255, 128, 64}));  // 382.5, 127.5, 63.75
  // A sun below the horizon gives no light, never negative light.
  l.sun_vector = {0, -1, 0};
  ASSERT_TRUE(init_terrain_shading(ts, hf, l, ShadingKind::kColour, false));
  EXPECT_EQ(texel(ts, 2, 2), (Rgb{128, 0, 64}));
}

// Baked per-vertex shading fills the vertex texels; those between are the means of the
// vertices their points lie between (a cell centre: the ends of the cell's diagonal).
TEST(TerrainShading, BakedVertexShadingFillsTheTexelsBetween) {
  HeightField hf;
  ASSERT_TRUE(init_height_field(hf, 0, 1.0f));
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c)
        hf.shading[(static_cast<size_t>(j) * 3 + i) * 3 + c] =
            static_cast<uint8_t>(10 * i + 40 * j + c);
  ASSERT_TRUE(has_baked_shading(hf));
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, test_light(), ShadingKind::kColour, true));
  EXPECT_EQ(ts.dirty_count, 0u);
  struct Case {
    int tx, tz;
    Rgb want;
  };
  const Case cases[] = {
      {0, 0, {0, 1, 2}},    {2, 2, {50, 51, 52}}, {4, 4, {100, 101, 102}},
      {1, 0, {5, 6, 7}},    {0, 1, {20, 21, 22}},  // edges: (0 + 10 + 1) / 2, (0 + 40 + 1) / 2
      {1, 1, {25, 26, 27}},                        // cell (0, 0): diagonal (0,0)-(1,1)
      {3, 1, {35, 36, 37}},                        // cell (1, 0): diagonal (1,1)-(2,0)
      {3, 4, {95, 96, 97}},
  };
  for (const Case& c : cases) EXPECT_EQ(texel(ts, c.tx, c.tz), c.want) << c.tx << "," << c.tz;

  // A fresh field's all-zero shading is no baked shading: it is computed instead.
  HeightField flat;
  ASSERT_TRUE(init_height_field(flat, 0, 1.0f));
  EXPECT_FALSE(has_baked_shading(flat));
  ASSERT_TRUE(init_terrain_shading(ts, flat, test_light(), ShadingKind::kColour, true));
  EXPECT_EQ(texel(ts, 3, 3), (Rgb{115, 70, 32}));
}

PixelImage rgb_image(int w, int h, uint8_t base) {
  PixelImage img;
  img.width = w;
  img.height = h;
  img.depth = 3;
  img.pixels.resize(static_cast<size_t>(w) * h * 3);
  for (size_t k = 0; k < img.pixels.size(); ++k) img.pixels[k] = static_cast<uint8_t>(base + k);
  return img;
}

TEST(TerrainShading, ShadingImageMustHaveTheMapsOrTheVertexGridsSize) {
  HeightField hf;
  ASSERT_TRUE(init_height_field(hf, 1, 1.0f));  // 4 cells: 9 texels, 5 vertices
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, test_light(), ShadingKind::kColour, false));
  const std::vector<uint8_t> before = ts.map;

  clear_messages();
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{4, 4}, {9, 8}, {5, 9}, {17, 17}}) {
    EXPECT_FALSE(load_shading_image(ts, rgb_image(w, h, 0)));
    const std::string want =
        "Bad shading dimensions (" + std::to_string(w) + "x" + std::to_string(h) + ")";
    ASSERT_NE(message_line(0), nullptr);
    EXPECT_EQ(std::string(message_line(0)), want);
  }
  EXPECT_EQ(ts.map, before);

  ASSERT_TRUE(load_shading_image(ts, rgb_image(9, 9, 7)));
  EXPECT_EQ(texel(ts, 0, 0), (Rgb{7, 8, 9}));
  EXPECT_EQ(texel(ts, 8, 8), (Rgb{static_cast<uint8_t>(7 + 240), static_cast<uint8_t>(7 + 241),
                                  static_cast<uint8_t>(7 + 242)}));

  ASSERT_TRUE(load_shading_image(ts, rgb_image(5, 5, 0)));  // per vertex
  EXPECT_EQ(texel(ts, 2, 0), (Rgb{3, 4, 5}));               // vertex (1, 0)
  EXPECT_EQ(texel(ts, 1, 0), (Rgb{2, 3, 4}));               // (0 + 3 + 1) / 2
  EXPECT_EQ(texel(ts, 8, 8), (Rgb{72, 73, 74}));            // vertex (4, 4)
}

TEST(TerrainShading, PiecesAndCoarseTexturesPerFieldSize) {
  struct Case {
    int levels, pieces, piece_size, coarse;
  };
  const Case cases[] = {
      {1, 1, 128, 1}, {4, 1, 128, 1},   {6, 1, 256, 1},    {7, 1, 512, 2},    {8, 2, 512, 4},
      {9, 3, 512, 8}, {10, 6, 512, 16}, {11, 11, 512, 32}, {12, 22, 512, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shading_piece_count(c.levels), c.pieces) << c.levels;
    EXPECT_EQ(shading_piece_size(c.levels), c.piece_size) << c.levels;
    EXPECT_EQ(coarse_per_side(c.levels), c.coarse) << c.levels;
  }
  EXPECT_EQ(blocks_per_side(10, 0), 512);
  EXPECT_EQ(blocks_per_side(10, 5), 16);
  EXPECT_EQ(blocks_per_side(4, 4), 0);  // 32-cell blocks on a 16-cell field
}

// Every texel lies in a piece, and every block and coarse texture reads its shading from
// inside one piece.
TEST(TerrainShading, PiecesHoldEveryTexelAndEveryBlock) {
  for (int levels = 1; levels <= 12; ++levels) {
    const int t = shading_texels(levels), size = shading_piece_size(levels);
    const int count = shading_piece_count(levels);
    for (int x = 0; x < t; ++x) {
      const GridRect p = pieces_covering(levels, {x, 0, x, 0});
      ASSERT_FALSE(p.empty()) << levels << " " << x;
      for (int k = p.x0; k <= p.x1; ++k) {
        ASSERT_GE(x, shading_piece_origin(k));
        ASSERT_LT(x, shading_piece_origin(k) + size);
      }
    }
    std::vector<int> sizes{coarse_cells(levels)};
    for (int n = 0; n < kTextureLevels; ++n)
      if (blocks_per_side(levels, n) > 0) sizes.push_back(block_cells(n));
    for (int cells : sizes) {
      for (int x = 0; x < (1 << levels); x += cells) {
        const PieceSpot s = piece_for_block(levels, x, 0);
        ASSERT_LT(s.px, count);
        ASSERT_EQ(shading_piece_origin(s.px) + s.offset_x, 2 * x);
        ASSERT_GE(s.offset_x, 0) << levels << " " << cells << " " << x;
        ASSERT_LT(s.offset_x + 2 * cells, size) << levels << " " << cells << " " << x;
      }
    }
  }
  const PieceSpot s = piece_for_block(10, 200, 0);
  EXPECT_EQ(s.px, 1);
  EXPECT_EQ(s.offset_x, 80);
  EXPECT_EQ(s.pz, 0);
  EXPECT_EQ(s.offset_z, 64);
}

// A dig of samples 355..360 x 511..513 on a 1024-cell field.
TEST(TerrainShading, ADigReachesTheTexelsPiecesCoarseTexturesAndBlocksAroundIt) {
  const GroundChangeReach r = ground_change_reach(10, 355, 360, 511, 513);
  EXPECT_EQ(r.texels, (GridRect{708, 1020, 722, 1028}));
  EXPECT_EQ(r.pieces, (GridRect{1, 2, 2, 2}));  // x: pieces 1 [320, 831] and 2 [704, 1215]
  EXPECT_EQ(r.coarse, (GridRect{5, 7, 5, 8}));  // z: 1024 is the edge of coarse rows 7 and 8
  const GridRect blocks[kTextureLevels] = {
      {176, 254, 180, 257}, {88, 127, 90, 128}, {44, 63, 45, 64},
      {22, 31, 22, 32},     {11, 15, 11, 16},   {5, 7, 5, 8},
  };
  for (int n = 0; n < kTextureLevels; ++n) EXPECT_EQ(r.blocks[n], blocks[n]) << n;

  // At the field's edges the reach is cut off; outside the field nothing is reached.
  EXPECT_EQ(shading_reach(10, 0, 0, 1024, 1024), (GridRect{0, 2046, 2, 2048}));
  EXPECT_TRUE(shading_reach(10, -9, -2, 5, 6).empty());
  EXPECT_TRUE(ground_change_reach(10, 5, 6, 1030, 1040).pieces.empty());
}

HeightField bumpy_field(int exponent, uint32_t seed) {
  HeightField hf;
  EXPECT_TRUE(init_height_field(hf, exponent, 1.5f));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> h(-2.0f, 2.0f);
  for (float& v : hf.heights) v = h(rng);
  for (uint8_t& s : hf.shadows) s = static_cast<uint8_t>(rng() & 0xff);
  return hf;
}

// Marking a dig makes exactly the reached texels dirty, and relighting them gives the same
// map as lighting the dug field from scratch.
TEST(TerrainShading, MarkingADigRelightsLikeAFreshMap) {
  HeightField hf = bumpy_field(5, 1);
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, test_light(), ShadingKind::kColour, false));
  std::mt19937 rng(2);
  for (int j = 30; j <= 31; ++j)
    for (int i = 20; i <= 22; ++i)
      hf.heights[static_cast<size_t>(j) * hf.size + i] -= 1.0f + static_cast<float>(rng() % 7);

  const GridRect marked = mark_shading_changed(ts, 20, 22, 30, 31);
  EXPECT_EQ(marked, (GridRect{38, 58, 46, 64}));
  EXPECT_EQ(ts.dirty_count, 9u * 7u);
  for (int tz = 0; tz < ts.texels; ++tz)
    for (int tx = 0; tx < ts.texels; ++tx)
      ASSERT_EQ(ts.dirty[static_cast<size_t>(tz) * ts.texels + tx], marked.contains(tx, tz));

  update_shading(ts, hf, {0, 0, ts.texels - 1, ts.texels - 1});
  EXPECT_EQ(ts.dirty_count, 0u);
  TerrainShading fresh;
  ASSERT_TRUE(init_terrain_shading(fresh, hf, test_light(), ShadingKind::kColour, false));
  EXPECT_EQ(ts.map, fresh.map);
}

TEST(TerrainShading, DirtyPiecesAreScannedCyclically) {
  HeightField hf;
  ASSERT_TRUE(init_height_field(hf, 8, 1.0f));  // L = 9: 3 x 3 pieces
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, test_light(), ShadingKind::kColour, false));
  EXPECT_EQ(dirty_piece_count(ts), 0);
  EXPECT_EQ(next_dirty_piece(ts, 0), -1);
  mark_pieces(ts, pieces_covering(9, {700, 0, 720, 10}));  // pieces 1 and 2 of row 0
  mark_pieces(ts, {0, 2, 0, 2});
  EXPECT_EQ(dirty_piece_count(ts), 3);
  EXPECT_EQ(next_dirty_piece(ts, 0), 1);
  EXPECT_EQ(next_dirty_piece(ts, 2), 2);
  EXPECT_EQ(next_dirty_piece(ts, 3), 6);
  EXPECT_EQ(next_dirty_piece(ts, 7), 1);
}

TEST(TerrainShading, APieceCopiesItsTexelsAndRepeatsTheMapsEdge) {
  const HeightField hf = bumpy_field(3, 3);  // 16 cells: 33 texels, one 128-texel piece
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, test_light(), ShadingKind::kColour, false));
  ASSERT_EQ(ts.piece_size, 128);
  mark_pieces(ts, {0, 0, 0, 0});
  std::vector<uint8_t> rgb(128 * 128 * 3);
  ASSERT_TRUE(fill_shading_piece(ts, hf, 0, 0, rgb.data()));
  EXPECT_EQ(dirty_piece_count(ts), 0);
  auto at = [&](int x, int y) {
    const size_t k = (static_cast<size_t>(y) * 128 + x) * 3;
    return Rgb{rgb[k], rgb[k + 1], rgb[k + 2]};
  };
  EXPECT_EQ(at(64, 64), texel(ts, 0, 0));
  EXPECT_EQ(at(0, 0), texel(ts, 0, 0));
  EXPECT_EQ(at(64 + 17, 64 + 5), texel(ts, 17, 5));
  EXPECT_EQ(at(64 + 32, 10), texel(ts, 32, 0));
  EXPECT_EQ(at(127, 127), texel(ts, 32, 32));
  EXPECT_FALSE(fill_shading_piece(ts, hf, 1, 0, rgb.data()));
}

TEST(TerrainShading, SavingTakesTheVertexTexels) {
  HeightField hf = bumpy_field(2, 4);
  TerrainShading ts;
  ASSERT_TRUE(init_terrain_shading(ts, hf, test_light(), ShadingKind::kColour, false));
  store_vertex_shading(ts, hf);
  for (int j = 0; j < hf.size; ++j)
    for (int i = 0; i < hf.size; ++i) {
      const size_t k = (static_cast<size_t>(j) * hf.size + i) * 3;
      ASSERT_EQ((Rgb{hf.shading[k], hf.shading[k + 1], hf.shading[k + 2]}),
                texel(ts, 2 * i, 2 * j));
    }
  // In normal kind the map holds normals; saving still writes the lit colours.
  TerrainShading normals;
  ASSERT_TRUE(init_terrain_shading(normals, hf, test_light(), ShadingKind::kNormal, false));
  const std::vector<uint8_t> colours = hf.shading;
  store_vertex_shading(normals, hf);
  EXPECT_EQ(hf.shading, colours);
}

}  // namespace
}  // namespace ks

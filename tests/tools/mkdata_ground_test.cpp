// The ground tile textures and roost sprites, generated in process and read back the way the
// game reads them: every texture a shipped track's materials name is there at a power-of-two
// size, the tiles join their neighbours without a seam and without blotches that would
// repeat as a grid, each looks like its ground, normal maps point up in the axes the
// terrain composition reads, and roost sprites are soft light clumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "ground_textures.h"
#include "image/image_files.h"
#include "mkdata.h"
#include "support/test_support.h"

namespace ks {
namespace {

const char* const kTiles[] = {"loam", "hardpack", "sand", "mud", "grass", "dunegrass"};

// The build's own tree, made by this same program (a fresh run per test would cost
// minutes in the sanitizer build).
class MkdataGround : public test::DataTreeTest {};

// Level 0 of an image read through the file system.
struct Picture {
  int w = 0, h = 0, depth = 0;
  std::vector<uint8_t> px;
  float at(int x, int y, int c) const {
    return px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
                  static_cast<size_t>(depth) +
              static_cast<size_t>(c)];
  }
  float lum(int x, int y) const {
    return 0.299f * at(x, y, 0) + 0.587f * at(x, y, 1) + 0.114f * at(x, y, 2);
  }
};

::testing::AssertionResult load(const std::string& name, Picture& p) {
  PngImage png;
  if (!read_png(name.c_str(), png))
    return ::testing::AssertionFailure() << name << " can't be read: " << image_last_error();
  p.w = png.image.width;
  p.h = png.image.height;
  p.depth = png.image.depth;
  p.px.assign(png.image.pixels.begin(),
              png.image.pixels.begin() + static_cast<std::ptrdiff_t>(p.w * p.h * p.depth));
  if (!is_power_of_two(p.w) || p.w != p.h)
    return ::testing::AssertionFailure() << name << " is " << p.w << " x " << p.h;
  return ::testing::AssertionSuccess();
}

std::string tile_name(const std::string& tile, const char* suffix = "") {
  return "@" + tile + suffix + ".png";
}

TEST_F(MkdataGround, EveryTextureTheShippedMaterialsNameIsThere) {
  std::set<std::string> names, roost;
  for (const mkdata::TrackLayout& t : mkdata::build_layouts())
    for (const TileInfo& m : mkdata::track_materials(t).materials) {
      names.insert(m.texture_name);
      for (int k = 0; k < m.roost_count; ++k)
        roost.insert(m.roost[static_cast<size_t>(k)].texture_name);
    }
  ASSERT_FALSE(names.empty());
  for (const std::string& n : names) {
    Picture colour, normal;
    ASSERT_TRUE(load(n, colour));
    EXPECT_EQ(colour.depth, 3) << n;
    EXPECT_GE(colour.w, 256) << n;
    ASSERT_TRUE(load(n.substr(0, n.size() - 4) + "_norm.png", normal));
    EXPECT_EQ(normal.w, colour.w) << n;
  }
  ASSERT_FALSE(roost.empty());
  for (const std::string& n : roost) {
    Picture p;
    ASSERT_TRUE(load(n, p));
    EXPECT_EQ(p.depth, 4) << n << " needs alpha";
  }
}

TEST_F(MkdataGround, EveryListedFileIsStaged) {
  for (const std::string& n : mkdata::ground_texture_files()) {
    Picture p;
    EXPECT_TRUE(load("@" + n, p));
  }
}

// Mean absolute difference between neighbouring columns (or rows): a seam shows as a jump
// across the wrap that no pair of neighbouring lines inside the tile has.
void expect_seamless(const std::string& name) {
  Picture p;
  ASSERT_TRUE(load(name, p));
  for (bool rows : {false, true}) {
    std::vector<double> line(static_cast<size_t>(p.w));
    for (int b = 0; b < p.w; ++b) {
      const int b1 = (b + 1) % p.w;
      double d = 0;
      for (int a = 0; a < p.w; ++a)
        for (int c = 0; c < 3; ++c)
          d += std::fabs(rows ? p.at(a, b, c) - p.at(a, b1, c) : p.at(b, a, c) - p.at(b1, a, c));
      line[static_cast<size_t>(b)] = d / p.w;
    }
    const double wrap = line.back();
    line.pop_back();
    const double inside = *std::max_element(line.begin(), line.end());
    EXPECT_LE(wrap, inside) << name << (rows ? " top and bottom" : " left and right")
                            << " don't meet: " << wrap << " across the edge, at most " << inside
                            << " inside";
  }
}

TEST_F(MkdataGround, TilesJoinWithoutASeam) {
  for (const char* t : kTiles) {
    SCOPED_TRACE(t);
    expect_seamless(tile_name(t));
    expect_seamless(tile_name(t, "_norm"));
  }
  expect_seamless(tile_name("sand", "_spec"));
  expect_seamless(tile_name("mud", "_spec"));
}

// Laid side by side every few feet, a tile whose quarters differ in brightness shows a grid.
TEST_F(MkdataGround, TilesHaveNoBlotchThatRepeatsAsAGrid) {
  for (const char* t : kTiles) {
    Picture p;
    ASSERT_TRUE(load(tile_name(t), p));
    const int block = p.w / 4;
    std::vector<double> means;
    double all = 0;
    for (int by = 0; by < 4; ++by)
      for (int bx = 0; bx < 4; ++bx) {
        double s = 0;
        for (int y = by * block; y < (by + 1) * block; ++y)
          for (int x = bx * block; x < (bx + 1) * block; ++x) s += p.lum(x, y);
        means.push_back(s / (block * block));
        all += means.back() / 16;
      }
    for (double m : means) EXPECT_NEAR(m / all, 1.0, 0.08) << t;
  }
}

struct Look {
  const char* tile;
  float lum_lo, lum_hi;  // average brightness, 0..255
  bool green;            // green above red
  float detail_lo;       // standard deviation of brightness
};

TEST_F(MkdataGround, EachTileLooksLikeItsGround) {
  const Look looks[] = {
      {"loam", 60, 105, false, 8},       // dark brown
      {"hardpack", 115, 160, false, 8},  // lighter tan
      {"sand", 160, 205, false, 6},      // pale
      {"mud", 35, 75, false, 5},         // darkest
      {"grass", 80, 130, true, 10},      // green turf
      {"dunegrass", 130, 185, false, 10},
  };
  for (const Look& l : looks) {
    Picture p;
    ASSERT_TRUE(load(tile_name(l.tile), p));
    double r = 0, g = 0, b = 0, lum = 0, lum2 = 0;
    const double n = p.w * p.h;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        r += p.at(x, y, 0) / n;
        g += p.at(x, y, 1) / n;
        b += p.at(x, y, 2) / n;
        lum += p.lum(x, y) / n;
        lum2 += p.lum(x, y) * p.lum(x, y) / n;
      }
    const double spread = std::sqrt(std::max(0.0, lum2 - lum * lum));
    EXPECT_GE(lum, l.lum_lo) << l.tile;
    EXPECT_LE(lum, l.lum_hi) << l.tile;
    EXPECT_GE(spread, l.detail_lo) << l.tile << " is flat";
    EXPECT_LE(spread, 45) << l.tile << " is noisy";
    EXPECT_EQ(g > r, l.green) << l.tile << ": " << r << " " << g << " " << b;
    EXPECT_GT(g, b) << l.tile << " isn't earth-coloured";
  }
}

TEST_F(MkdataGround, NormalMapsAreUnitWithUpInBlue) {
  for (const char* t : kTiles) {
    Picture p;
    ASSERT_TRUE(load(tile_name(t, "_norm"), p));
    double tilt = 0;
    int off = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const double nx = p.at(x, y, 0) / 127.5 - 1, nz = p.at(x, y, 1) / 127.5 - 1;
        const double up = p.at(x, y, 2) / 127.5 - 1;
        const double len = std::sqrt(nx * nx + nz * nz + up * up);
        if (std::fabs(len - 1) > 0.03 || up < 0.3) ++off;
        tilt += std::sqrt(nx * nx + nz * nz);
      }
    EXPECT_EQ(off, 0) << t;
    tilt /= p.w * p.h;
    EXPECT_GT(tilt, 0.03) << t << " has no relief";
    EXPECT_LT(tilt, 0.6) << t << " is all slopes";
  }
}

// The composition reads a texel as world (-(R*2-1), B*2-1, G*2-1), picture columns along +x
// and rows along +z: ground rising towards +x must tilt its normal towards -x.
TEST(GroundNormalMap, FollowsTheTerrainCompositionAxes) {
  constexpr int n = 16;
  for (bool along_rows : {false, true}) {
    // Heights rise towards +x (or +z) at texel (0, 0).
    std::vector<float> h(n * n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        h[static_cast<size_t>(y * n + x)] =
            static_cast<float>(3 * std::sin(2 * 3.14159265 * (along_rows ? y : x) / n));
    const std::vector<uint8_t> px = mkdata::ground_normal_map(h, n, 1);
    ASSERT_EQ(px.size(), static_cast<size_t>(n * n * 3));
    const double wx = -(px[0] / 127.5 - 1), wz = px[1] / 127.5 - 1, up = px[2] / 127.5 - 1;
    EXPECT_GT(up, 0.5);
    EXPECT_LT(along_rows ? wz : wx, -0.2) << "the normal must lean away from the rise";
    EXPECT_NEAR(along_rows ? wx : wz, 0, 0.01);
  }
  const std::vector<uint8_t> flat = mkdata::ground_normal_map(std::vector<float>(n * n, 2), n, 1);
  EXPECT_EQ(flat[0], 128);
  EXPECT_EQ(flat[1], 128);
  EXPECT_EQ(flat[2], 255);
}

TEST_F(MkdataGround, RoostSpritesAreSoftLightClumps) {
  for (const char* s :
       {"roost_loam", "roost_hardpack", "roost_sand", "roost_mud", "roost_grass", "dust"}) {
    Picture p;
    ASSERT_TRUE(load(tile_name(s), p));
    ASSERT_EQ(p.depth, 4) << s;
    int solid = 0, soft = 0, border = 0;
    double grey = 0, weight = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const float a = p.at(x, y, 3);
        if (x == 0 || y == 0 || x == p.w - 1 || y == p.h - 1) border += a > 0;
        if (a > 200) ++solid;
        if (a > 10 && a < 200) ++soft;
        grey += p.lum(x, y) * a;
        weight += a;
      }
    EXPECT_EQ(border, 0) << s << " touches its border";
    EXPECT_GT(soft, 60) << s << " has hard edges only";
    EXPECT_GT(solid + soft, p.w * p.h / 12) << s << " is nearly empty";
    EXPECT_LT(solid + soft, p.w * p.h * 3 / 4) << s << " fills its square";
    // The roost colour multiplies the sprite, so it must be light.
    EXPECT_GT(grey / weight, 150) << s;
  }
}

TEST(GroundTextures, AreTheSameOnEveryRun) {
  test::TempDir a, b;
  ASSERT_TRUE(mkdata::write_ground_textures(mkdata::Output{a.path()}));
  ASSERT_TRUE(mkdata::write_ground_textures(mkdata::Output{b.path()}));
  for (const std::string& n : mkdata::ground_texture_files()) {
    const std::string first = test::read_file(a / n);
    EXPECT_FALSE(first.empty()) << n;
    EXPECT_TRUE(first == test::read_file(b / n)) << n;
  }
}

}  // namespace
}  // namespace ks

// Loading and saving a track folder's terrain files, and the failure table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fs/vfs.h"
#include "image/image_io.h"
#include "support/test_support.h"
#include "terrain_test_util.h"
#include "track/heightfield.h"
#include "track/terrain_io.h"
#include "track/tileinfo.h"
#include "seams/seams.h"
#include "tic/race.h"

namespace ks {
namespace {

using test::fill_rolling;
using test::posted_messages;
using test::was_posted;
using test::write_file;

// This builds a netpbm header followed by raw bytes, without checking them, so tests can pair a
// header with a body of the wrong size.
std::string pnm(const char* magic, int w, int h, const std::string& body) {
  return std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         body;
}

// The smallest complete folder: exponent 1 (5 x 5 samples, 2 x 2 tiles), inline heights.
class TerrainFolder : public ::testing::Test {
 protected:
  // SetUp restores the same complete folder each time. It is also re-run per case in the failure
  // table, so optional files are dropped first.
  void SetUp() override {
    reset_simulation();
    for (const char* f : {"shading.ppm", "shadows.pgm", "texturelist", "decals", "terrain.png"}) {
      drop(f);
    }
    // The header holds exponent 1, spacing 2, minimum -1 and maximum 3. Then come 25 little-endian
    // 16-bit samples, each with its low byte first. The largest value, 24 * 2000 = 48000, fits in
    // 16 bits.
    std::string heights = "1 2.0 -1.0 3.0:";
    for (int k = 0; k < 25; ++k) {
      const int v = k * 2000;
      heights += static_cast<char>(v & 0xff);
      heights += static_cast<char>(v >> 8);
    }
    put("terrain.hf", heights);
    std::string shade;
    // 75 bytes are 5 x 5 RGB pixels, and byte k is k * 3, so shading[10] reads 30.
    for (int k = 0; k < 75; ++k) shade += static_cast<char>(k * 3);
    put("shadingx2.ppm", pnm("P6", 5, 5, shade));
    // Each texture line is committed as a material by the following addtile, giving two materials.
    put("tileinfo", "texture @dirt.png\naddtile\ntexture @grass.png\naddtile\n");
    // There are four bytes for the 2 x 2 tiles. Values 7 and 255 exceed the last material and are
    // clamped to 1.
    put("tilemap", std::string("\x00\x01\x07\xff", 4));
  }
  void TearDown() override { reset_simulation(); }

  void put(const std::string& name, const std::string& bytes) { write_file(dir / name, bytes); }
  // std::remove's result is ignored, so dropping an absent file is harmless.
  void drop(const std::string& name) { std::remove((dir / name).c_str()); }
  // This uses load_terrain's default method argument. The seam test passes 2 explicitly.
  bool load() { return load_terrain(hf, dir.path().c_str()); }

  test::TempDir dir;
  HeightField hf;
};

TEST_F(TerrainFolder, LoadsEveryPart) {
  ASSERT_TRUE(load()) << ::testing::PrintToString(posted_messages());
  EXPECT_EQ(hf.exponent, 1);
  EXPECT_EQ(hf.size, 5);
  // The extent is 4 cells * 2.0 = 8, and a tile is 2 cells * 2.0 = 4.
  EXPECT_FLOAT_EQ(hf.extent, 8.0f);
  EXPECT_FLOAT_EQ(hf.tile_size, 4.0f);
  EXPECT_FLOAT_EQ(hf.heights[0], -1.0f);
  EXPECT_NEAR(hf.heights[7], -0.1454948f, 1e-6);  // 14000 of 65535 steps from -1 to 3
  EXPECT_EQ(hf.loaded_heights, hf.heights);
  EXPECT_EQ(hf.shading[10], 30);  // shadingx2 is taken as stored
  // Without shadows.pgm, one zero byte per sample is used.
  EXPECT_EQ(hf.shadows, std::vector<uint8_t>(25, 0));
  EXPECT_EQ(hf.material_count, 2);
  EXPECT_EQ(hf.materials[1].code, 0x010100);
  EXPECT_EQ(hf.tile_map, (std::vector<uint8_t>{0, 1, 1, 1}));  // clamped to the last material
  // The point (5, 5) lies in tile row 1, column 1 (index 3), which holds material 1.
  EXPECT_EQ(ground_material_at(hf, 5.0, 5.0), 1);
  EXPECT_FALSE(hf.edit_locked);
  EXPECT_TRUE(hf.decals.empty());
}

TEST_F(TerrainFolder, OlderVariantsShadowsAndDecals) {
  // Without shadingx2.ppm and tileinfo, the loader falls back to shading.ppm and texturelist.
  drop("shadingx2.ppm");
  drop("tileinfo");
  put("shading.ppm", pnm("P6", 5, 5, std::string(75, '\xc9')));
  put("shadows.pgm", pnm("P5", 5, 5, std::string(25, '\x05')));
  put("texturelist", "0.5 1 2 dirt.png\n");
  write_file(dir / "here.png", "x");
  // Decal positions are bracketed x then z, with optional spaces. The @nope.png entry has no
  // texture, and the truncated last entry yields no decal, so two remain.
  put("decals", "[ 1 2 ] 0.5 3 2 " + dir.path() + "/here.png\n[4 4] 0 1 1 @nope.png\n"
                "[1 1] 0 1 1 " + dir.path() + "/here.png\n[ broken");
  ASSERT_TRUE(load()) << ::testing::PrintToString(posted_messages());
  // Integer halving of 0xc9 (201) gives 100.
  EXPECT_EQ(hf.shading, std::vector<uint8_t>(75, 100));  // halved
  EXPECT_EQ(hf.shadows, std::vector<uint8_t>(25, 250));  // inverted
  EXPECT_EQ(hf.material_count, 1);
  EXPECT_EQ(hf.materials[0].texture_name, "@dirt.png");
  EXPECT_EQ(hf.tile_map, (std::vector<uint8_t>{0, 0, 0, 0}));
  ASSERT_EQ(hf.decals.size(), 2u);  // the decal without a texture is skipped
  EXPECT_FLOAT_EQ(hf.decals[0].z, 2.0f);
  EXPECT_FLOAT_EQ(hf.decals[0].sin_angle, std::sin(0.5f));
}

TEST_F(TerrainFolder, DecalsWithOnlyMissingTexturesLoadNone) {
  put("decals", "[1 1] 0 1 1 @a.png\n[2 2] 0 1 1 @b.png\n");
  int asked = 0;
  // Returning 0 for every texture is taken as "not found". Materials and decals both ask, so at
  // least four calls are expected.
  drawing_seam().load_texture = [&](const char*) {
    ++asked;
    return 0u;
  };
  ASSERT_TRUE(load());
  EXPECT_TRUE(hf.decals.empty());
  EXPECT_GE(asked, 2 + 2);  // two materials, two decals
}

TEST_F(TerrainFolder, SeamSeesTheStagesAndCanRefuse) {
  std::vector<std::string> labels;
  game_seam().terrain_stage = [&](const char* label, bool entering) {
    if (entering) labels.emplace_back(label);
  };
  // The method passed to load_terrain reaches this hook after the materials are read. Returning
  // true accepts the field.
  drawing_seam().setup_terrain = [&](HeightField& h, int method) {
    EXPECT_EQ(method, 2);
    EXPECT_EQ(h.material_count, 2);
    return true;
  };
  ASSERT_TRUE(load_terrain(hf, dir.path().c_str(), 2));
  EXPECT_EQ(labels, (std::vector<std::string>{"Loading terrain", "Loading heights",
                                              "Loading shading", "Loading shadows",
                                              "Loading tileinfo", "Loading tilemap",
                                              "Loading decals"}));
  // A refusal from the hook fails the load and empties the field.
  drawing_seam().setup_terrain = [](HeightField&, int) { return false; };
  EXPECT_FALSE(load());
  EXPECT_EQ(hf.size, 0);
}

TEST_F(TerrainFolder, FailuresSayWhyAndLeaveTheFieldEmpty) {
  const std::string full = dir.path();
  // 30 bytes cannot hold the 50 that 25 samples need.
  std::string short_heights = "1 2.0 0 1:";
  short_heights += std::string(30, '\x01');
  struct Case {
    const char* file;       // replaced (nullptr content: removed)
    const char* content;
    std::vector<std::string> messages;  // each must have been posted
  };
  const std::string hdr_exp = "12 1 0 1:";
  const std::string huge = "2000000 1 0 1:";
  // 1e999 overflows to infinity when read as a float.
  const std::string nan_spacing = "1 1e999 0 1:";
  // Each case breaks exactly one file of the complete folder. A nullptr content deletes it
  // instead.
  const Case cases[] = {
      {"terrain.hf", nullptr, {"Can't open '" + full + "/terrain.hf'"}},
      {"terrain.hf", "1 2.0 junk", {"Bad height field parameters", "Error reading heights"}},
      {"terrain.hf", nan_spacing.c_str(), {"Bad height field parameters", "Error reading heights"}},
      {"terrain.hf", "1 -2 0 1:", {"Bad height field parameters", "Error reading heights"}},
      {"terrain.hf", "3 1e38 0 1:", {"Bad height field parameters", "Error reading heights"}},
      {"terrain.hf", short_heights.c_str(), {"Error reading heights"}},
      {"terrain.hf", hdr_exp.c_str(),
       {"Height field exponent 12 is outside 0..11", "Error reading heights"}},
      {"terrain.hf", huge.c_str(),
       {"Height field exponent 2000000 is outside 0..11", "Error reading heights"}},
      {"terrain.hf", "-1 1 0 1:", {"Height field exponent -1 is outside 0..11"}},
      {"shadingx2.ppm", nullptr, {"Can't open '" + full + "/shading.ppm'"}},
      {"shadingx2.ppm", "P6\n5 5\n255\nshort", {"Error reading shading"}},
      {"shadingx2.ppm", "P4\n5 5\n255\n", {"Error reading shading"}},
      {"shadingx2.ppm", "P6\n4 5\n255\n" "012345678901234567890123456789012345678901234567890123456789",
       {"Bad shading dimensions (4x5)"}},
      {"shadows.pgm", "P5\n5 5\n255\n", {"Error reading shadows"}},
      {"shadows.pgm", "P5\n1 1\n255\nx", {}},  // "Bad shadow dimensions" goes to the log only
      {"tileinfo", nullptr, {"Can't open '" + full + "/texturelist'"}},
      {"tilemap", nullptr, {"Can't open '" + full + "/tilemap'"}},
  };
  for (const Case& c : cases) {
    // Re-running SetUp rebuilds the folder and resets the simulation, so messages from earlier
    // cases are cleared.
    SetUp();
    if (c.content == nullptr) {
      drop(c.file);
    } else {
      put(c.file, c.content);
    }
    // The lock is set before each failing load to show that a failure clears it.
    hf.edit_locked = true;
    EXPECT_FALSE(load()) << c.file << ": " << (c.content ? c.content : "(removed)");
    for (const std::string& m : c.messages) {
      EXPECT_TRUE(was_posted(m)) << m << " not in " << ::testing::PrintToString(posted_messages());
    }
    EXPECT_EQ(hf.size, 0);
    EXPECT_TRUE(hf.heights.empty());
    EXPECT_FALSE(hf.edit_locked);
  }
}

TEST_F(TerrainFolder, AShortTileMapWarnsAndKeepsTheFirstMaterial) {
  // Only the first of four tile bytes is present. The rest keep material 0.
  put("tilemap", std::string("\x01", 1));
  ASSERT_TRUE(load());
  EXPECT_TRUE(was_posted("Short tilemap '" + dir.path() + "/tilemap' (1 of 4 bytes)"));
  EXPECT_EQ(hf.tile_map, (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST_F(TerrainFolder, EmptyTileinfoFallsBackToTheDefaultMaterial) {
  // No addtile ever commits a material, so the single default material is used, with friction 1.
  put("tileinfo", "name never committed\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(hf.material_count, 1);
  EXPECT_FLOAT_EQ(hf.materials[0].friction[0].value, 1.0f);
  EXPECT_EQ(hf.tile_map, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(TerrainFolder, HeightsFromThePngClampToItsSize) {
  // A header without the ':' marker takes heights from terrain.png, mapping 0 to the minimum 10
  // and 65535 to the maximum 20.
  put("terrain.hf", "1 1 10 20\n");
  const uint16_t px[6] = {0, 65535, 32768, 100, 200, 300};  // 3 x 2
  ASSERT_TRUE(write_png_gray16((dir / "terrain.png").c_str(), px, 3, 2));
  ASSERT_TRUE(load());
  auto h = [&](int i, int j) { return hf.heights[static_cast<size_t>(j * 5 + i)]; };
  EXPECT_FLOAT_EQ(h(0, 0), 10.0f);
  EXPECT_FLOAT_EQ(h(1, 0), 20.0f);
  // Samples past the 3 x 2 image repeat its last column and row.
  EXPECT_FLOAT_EQ(h(4, 0), h(2, 0));
  EXPECT_FLOAT_EQ(h(4, 4), h(2, 1));
  EXPECT_FLOAT_EQ(h(0, 3), h(0, 1));

  drop("terrain.png");  // no image: flat at min_height
  ASSERT_TRUE(load());
  EXPECT_EQ(hf.heights, std::vector<float>(25, 10.0f));
}

TEST(SaveTerrain, ReloadReproducesTheField) {
  test::TempDir dir;
  HeightField hf;
  // Exponent 5 with spacing 1.25 gives 65 x 65 samples.
  ASSERT_TRUE(init_height_field(hf, 5, 1.25f));
  fill_rolling(hf);
  hf.heights[100] = 57.5f;  // an edit above the old range
  for (size_t k = 0; k < hf.shading.size(); ++k) hf.shading[k] = static_cast<uint8_t>(k * 7);
  for (size_t k = 0; k < hf.tile_map.size(); ++k) hf.tile_map[k] = static_cast<uint8_t>(k % 3);
  hf.materials[1] = default_tile_info();
  hf.materials[2] = default_tile_info();
  hf.material_count = 3;
  Decal d;
  d.x = 3.5f;
  d.z = 4.25f;
  d.angle = 0.75f;
  d.size = 2;
  d.aspect = 1.5f;
  d.texture_name = dir.path() + "/decal.png";
  hf.decals.push_back(d);
  write_file(dir / "decal.png", "x");
  const std::string folder = dir.path();
  ASSERT_TRUE(save_terrain(hf, folder.c_str()));
  // Saving widens max_height to cover the edited sample before the heights are quantised.
  EXPECT_FLOAT_EQ(hf.max_height, 57.5f);
  EXPECT_EQ(test::read_file(dir / "terrain.hf").back(), '\n');
  // The test writes tileinfo with all three materials so that tile values 0..2 are not clamped on
  // reload.
  ASSERT_TRUE(write_tileinfo_file((dir / "tileinfo").c_str(), hf.materials.data(), 3));

  HeightField back;
  clear_messages();
  ASSERT_TRUE(load_terrain(back, folder.c_str())) << ::testing::PrintToString(posted_messages());
  // Heights are stored as 16-bit steps between min and max, so each may move by up to one step.
  const float step = (hf.max_height - hf.min_height) / 65535.0f;
  ASSERT_EQ(back.heights.size(), hf.heights.size());
  for (size_t k = 0; k < hf.heights.size(); ++k) {
    ASSERT_NEAR(back.heights[k], hf.heights[k], step) << k;
  }
  EXPECT_EQ(back.shading, hf.shading);
  EXPECT_EQ(back.tile_map, hf.tile_map);
  ASSERT_EQ(back.decals.size(), 1u);
  EXPECT_FLOAT_EQ(back.decals[0].aspect, 1.5f);
  // shading.ppm holds the doubled, clamped bytes.
  {
    std::remove((dir / "shadingx2.ppm").c_str());
    VfsFile* f = vfs_open((dir / "shading.ppm").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    PixelImage img;
    ASSERT_TRUE(read_ppm(f, img));
    vfs_close(f);
    for (size_t k = 0; k < hf.shading.size(); ++k) {
      // Each byte is doubled and capped at 255: for example 40 becomes 80, and 200 becomes 255.
      ASSERT_EQ(img.pixels[k], std::min(255, hf.shading[k] * 2)) << k;
    }
  }
}

TEST(SaveTerrain, FlatGroundAndUnwritableFolders) {
  test::TempDir dir;
  HeightField hf;
  ASSERT_TRUE(init_height_field(hf, 1, 1.0f, 4.0f));
  // Flat ground (min equal to max) reloads as 4 everywhere.
  ASSERT_TRUE(save_terrain(hf, dir.path().c_str()));
  ASSERT_TRUE(write_tileinfo_file((dir / "tileinfo").c_str(), hf.materials.data(), 1));
  HeightField back;
  ASSERT_TRUE(load_terrain(back, dir.path().c_str()));
  EXPECT_EQ(back.heights, std::vector<float>(25, 4.0f));

  write_file(dir / "plain", "not a folder");
  clear_messages();
  // A plain file in place of the folder makes saving fail, and the message names only terrain.hf.
  EXPECT_FALSE(save_terrain(hf, (dir / "plain").c_str()));
  EXPECT_TRUE(was_posted("Can't open 'terrain.hf'"));
  HeightField empty;
  // A field that was never initialised is not saved.
  EXPECT_FALSE(save_terrain(empty, dir.path().c_str()));
}

}  // namespace
}  // namespace ks

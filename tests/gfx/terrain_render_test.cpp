// The terrain renderer in GL: method choice and its fallbacks, the paced refresh of level
// blocks and coarse textures, following a dig, reshading pieces, and the drawn ground.
#include "gfx/terrain_render.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "gfx/terrain_shading.h"
#include "gfx/textures.h"
#include "gl_fixture.h"
#include "seams/seams.h"
#include "support/test_support.h"
#include "track/heightfield.h"
#include "track/lighting.h"

namespace ks {
namespace {

using Rgb = std::array<int, 3>;
// kBrown and kGreen are the two flat tile colours; drawn pixels and read-back texels are compared
// with them, so lighting that alters flat ground shows up as a mismatch.
constexpr Rgb kBrown = {150, 100, 50};
constexpr Rgb kGreen = {60, 140, 60};

// Builds a binary P6 image of w x h pixels, all of colour c, one byte per channel, so the channel
// values must lie in 0..255; 8 x 8 gives the header plus 192 bytes.
std::string flat_ppm(int w, int h, Rgb c) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int i = 0; i < w * h; ++i)
    for (int v : c) s += static_cast<char>(v);
  return s;
}

// Each test gets a temporary directory holding two 8 x 8 tile images, search roots pointed at it,
// discovered GL capabilities, and default renderer settings whose lighting is the fixture's
// light_.
class TerrainRenderTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // The tile images are written under data/ before the roots are set, so the material names
    // given in make_field can be found there.
    test::write_file(tmp_ / "data/brown.ppm", flat_ppm(8, 8, kBrown));
    test::write_file(tmp_ / "data/green.ppm", flat_ppm(8, 8, kGreen));
    test::use_roots(tmp_ / "home", tmp_ / "data");
    locate_game_data();
    // Runs after GlTest::SetUp has made the context; later tests read the result through
    // gl_capabilities().
    discover_gl_capabilities();
    // Sun overhead, no ambient: flat ground is lit at exactly half scale.
    light_.sun_vector = {0, 1, 0};
    light_.sun_color = {1, 1, 1};
    light_.ambient = {0, 0, 0};
    // terrain_render_settings() returns shared state, so it is reset whole here; because
    // s.lighting points at light_, a test that edits light_ before setup needs no further wiring.
    TerrainRenderSettings& s = terrain_render_settings();
    s = TerrainRenderSettings{};
    s.lighting = &light_;
    s.ground_texture_size = 64;
  }
  void TearDown() override {
    // Render state is released before the shared settings are reset and textures purged, so the
    // next test starts with none left over.
    release_terrain_rendering(hf_);
    terrain_render_settings() = TerrainRenderSettings{};
    purge_textures(true);
  }

  // A flat field of 2^(exponent+1) cells of 1 ft, brown, with the tile at the origin green.
  void make_field(int exponent) {
    // Exponent e gives 2^(e+1) cells per side: make_field(5) is 64 cells, make_field(3) is 16
    // cells.
    ASSERT_TRUE(init_height_field(hf_, exponent, 1.0f));
    hf_.material_count = 2;
    hf_.materials[0].texture_name = "@brown.ppm";
    hf_.materials[1].texture_name = "@green.ppm";
    // Tile 0 takes material 1 (green); the tests expect every other tile to draw brown.
    hf_.tile_map[0] = 1;
  }

  // Camera 50 ft above (x, z), looking straight down, with cull cleared.
  static MeshCamera overhead(double x, double z) {
    MeshCamera c;
    c.x = x;
    c.y = 50;
    c.z = z;
    c.dir[0] = 0;
    c.dir[1] = -1;
    c.dir[2] = 0;
    c.cull = false;
    return c;
  }

  // Counts up-to-date blocks over the 4 x 4 positions from the level's window origin, or returns
  // -1 if the level has no window; on levels with smaller windows the extra positions count as not
  // up to date (level 5 reports 1).
  int up_to_date_blocks(int level) {
    int ox = 0, oz = 0, n = 0;
    if (!terrain_level_window(hf_, level, ox, oz)) return -1;
    for (int bz = oz; bz < oz + 4; ++bz)
      for (int bx = ox; bx < ox + 4; ++bx) n += terrain_level_block(hf_, level, bx, bz).up_to_date;
    return n;
  }

  // Level blocks and coarse textures carrying a change stamp.
  int stamped_textures() {
    // Starts at 1 if coarse texture (0, 0) has a positive stamp; a stamp of -1 means it was never
    // built and 0 means built and current.
    int n = terrain_coarse_stamp(hf_, 0, 0) > 0;
    for (int level = 0; level < kTextureLevels; ++level) {
      int ox = 0, oz = 0;
      if (!terrain_level_window(hf_, level, ox, oz)) continue;
      for (int bz = oz; bz < oz + 4; ++bz)
        for (int bx = ox; bx < ox + 4; ++bx) n += terrain_level_block(hf_, level, bx, bz).stamp > 0;
    }
    return n;
  }

  // The whole field seen from straight above, one frame: x to the right, z downwards.
  std::vector<unsigned char> screenshot(const MeshCamera& cam) {
    // The 90-degree turn about x sends world z to screen -y and height into depth, so with the box
    // x 0..side and y -side..0, z = 0 is the top row; heights must stay within the depth range of
    // 100.
    const float side = hf_.extent;
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, side, -side, 0, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 1, 0, 0);
    draw_terrain(hf_, cam);
    glFinish();
    return read_pixels();
  }

  // Frames until every block of the windows is drawn.
  void settle(const MeshCamera& cam, int frames = 20) {
    // Twenty frames suffice because each level fills one block per frame and a window holds at
    // most 16 blocks.
    for (int i = 0; i < frames; ++i) {
      update_ground_textures(hf_, cam);
      screenshot(cam);
    }
  }

  static Rgb pixel(const std::vector<unsigned char>& img, int x, int y) {
    // Packed RGB, 3 bytes per pixel, with row y counted from the bottom as read_pixels returns it.
    const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
    return {img[i], img[i + 1], img[i + 2]};
  }
  // True only if every channel differs by at most tolerance.
  static bool near(Rgb a, Rgb b, int tolerance) {
    for (int k = 0; k < 3; ++k)
      if (std::abs(a[k] - b[k]) > tolerance) return false;
    return true;
  }

  test::TempDir tmp_;
  HeightField hf_;
  Lighting light_;
};

// Each choice must log exactly one "Terrain texture rendering with" line, naming the method
// actually used, and report that method's texture resolution.
TEST_F(TerrainRenderTest, MethodChoiceLogsAndFallsBack) {
  // The fallback rows need FBOs present, so that only the no_framebuffer_objects setting takes
  // them away.
  ASSERT_TRUE(gl_capabilities().framebuffer_object) << "the test driver must offer FBOs";
  struct Case {
    int choice;
    bool no_fbo;
    const char* line;
    TerrainMethod method;
    int resolution;
  };
  const Case cases[] = {
      {kTerrainSoftware, false, "Terrain texture rendering with TexSubImage",
       TerrainMethod::kSoftware, 256},
      {kTerrainHardwareCopy, false, "Terrain texture rendering with CopyTexSubImage",
       TerrainMethod::kCopy, 256},
      {kTerrainShadersCopy, false, "Terrain texture rendering with CopyTexSubImage",
       TerrainMethod::kCopy, 256},
      {kTerrainHardwareDirect, false, "Terrain texture rendering with framebuffer objects",
       TerrainMethod::kDirect, 512},
      {kTerrainHardwareDirect, true, "Terrain texture rendering with TexSubImage",
       TerrainMethod::kSoftware, 256},
      {kTerrainShadersDirect, true, "Terrain texture rendering with TexSubImage",
       TerrainMethod::kSoftware, 256},
  };
  make_field(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::LogCapture log;
    // 512 is requested every time: only the direct method keeps it, while copy and software report
    // 256.
    terrain_render_settings().ground_texture_size = 512;
    terrain_render_settings().no_framebuffer_objects = c.no_fbo;
    ASSERT_TRUE(setup_terrain_rendering(hf_, c.choice));
    EXPECT_EQ(log.count(c.line), 1);
    EXPECT_EQ(log.count("Terrain texture rendering with"), 1);
    EXPECT_EQ(terrain_method(hf_), c.method);
    EXPECT_EQ(terrain_texture_resolution(hf_), c.resolution);
    release_terrain_rendering(hf_);
    // Release clears render_state, so the next case can set up again on the same field.
    EXPECT_EQ(hf_.render_state, nullptr);
  }
}

TEST_F(TerrainRenderTest, BlocksFillOnePerLevelPerFrame) {
  make_field(5);  // 64 cells: level blocks of 2..64 cells, one coarse texture
  terrain_render_settings().ground_texture_reduction = 0;
  ASSERT_TRUE(setup_terrain_rendering(hf_, kTerrainSoftware));
  // Before the first update the coarse texture is unbuilt.
  EXPECT_EQ(terrain_coarse_stamp(hf_, 0, 0), -1);
  const MeshCamera cam = overhead(32.5, 32.5);
  // Windows hold 16 blocks on levels 0..3, 2 x 2 on level 4, one block on level 5.
  struct Expect {
    int frames;
    std::array<int, kTextureLevels> up;
  };
  // After n frames levels 0..3 each hold n fresh blocks; level 4 stops at its 2 x 2 window and
  // level 5 at its single block, so at frame 15 level 4 already shows 4.
  const Expect table[] = {{1, {1, 1, 1, 1, 1, 1}},
                          {3, {3, 3, 3, 3, 3, 1}},
                          {4, {4, 4, 4, 4, 4, 1}},
                          {15, {15, 15, 15, 15, 4, 1}},
                          {16, {16, 16, 16, 16, 4, 1}}};
  // done carries over between rows, so the frames add up to 16 updates in all.
  int done = 0;
  for (const Expect& e : table) {
    for (; done < e.frames; ++done) {
      update_ground_textures(hf_, cam);
      if (done == 0) {
        // The coarse texture and one block of every level: 64^2 + 2^2 + 4^2 + ... + 64^2.
        EXPECT_EQ(terrain_stats(hf_).textures_changed, 9556);
        EXPECT_EQ(terrain_coarse_stamp(hf_, 0, 0), 0);
      }
    }
    for (int level = 0; level < kTextureLevels; ++level)
      EXPECT_EQ(up_to_date_blocks(level), e.up[level])
          << "frame " << e.frames << " level " << level;
  }
  // With every window full, one more update changes nothing.
  update_ground_textures(hf_, cam);
  EXPECT_EQ(terrain_stats(hf_).textures_changed, 0);
}

TEST_F(TerrainRenderTest, WindowsMoveWithToroidalReuse) {
  make_field(5);
  terrain_render_settings().ground_texture_reduction = 0;
  ASSERT_TRUE(setup_terrain_rendering(hf_, kTerrainSoftware));
  const MeshCamera here = overhead(32.5, 32.5);
  for (int i = 0; i < 16; ++i) update_ground_textures(hf_, here);
  int ox = 0, oz = 0;
  ASSERT_TRUE(terrain_level_window(hf_, 0, ox, oz));
  // Level-0 blocks are 2 cells, so x = 32.5 lies in block 16 and the 4-wide window runs 14..17;
  // moving to 34.5 puts the camera in block 17 and the window at 15..18.
  EXPECT_EQ(ox, 14);
  EXPECT_EQ(oz, 14);
  // Column 15 stays in the window after the move; column 14 leaves, and its texture object is
  // expected to serve the new column 18.
  const unsigned kept = terrain_level_block(hf_, 0, 15, 16).texture;
  const unsigned reused = terrain_level_block(hf_, 0, 14, 16).texture;

  // One level-0 block to +x: that level's window slides by one column.
  update_ground_textures(hf_, overhead(34.5, 32.5));
  ASSERT_TRUE(terrain_level_window(hf_, 0, ox, oz));
  EXPECT_EQ(ox, 15);
  // The 12 survivors are 3 kept columns of 4 rows.
  EXPECT_EQ(up_to_date_blocks(0), 13);  // 12 survivors + the first new one
  EXPECT_EQ(terrain_level_block(hf_, 0, 15, 16).texture, kept);
  EXPECT_TRUE(terrain_level_block(hf_, 0, 15, 16).up_to_date);
  EXPECT_EQ(terrain_level_block(hf_, 0, 18, 16).texture, reused);
  EXPECT_FALSE(terrain_level_block(hf_, 0, 14, 16).exists);
  // Level-2 blocks are 8 cells, and both 32.5 and 34.5 fall in block 4.
  EXPECT_EQ(up_to_date_blocks(2), 16);  // level 2's window did not move

  // A jump to the far corner leaves no level-0 or level-1 block of the old windows.
  update_ground_textures(hf_, overhead(2.5, 60.5));
  // After the jump only the block filled this frame is current on levels 0 and 1.
  EXPECT_EQ(up_to_date_blocks(0), 1);
  EXPECT_EQ(up_to_date_blocks(1), 1);
}

TEST_F(TerrainRenderTest, DigIsRedrawnOneTexturePerFrame) {
  make_field(5);
  terrain_render_settings().ground_texture_reduction = 0;
  ASSERT_TRUE(setup_terrain_rendering(hf_, kTerrainSoftware));
  const MeshCamera cam = overhead(32.5, 32.5);
  for (int i = 0; i < 16; ++i) {
    update_ground_textures(hf_, cam);
    draw_terrain(hf_, cam);
  }
  // After 16 frames with drawing nothing is stamped and the age is 0, so the counts that follow
  // come from the dig alone.
  ASSERT_EQ(stamped_textures(), 0);
  EXPECT_EQ(terrain_stats(hf_).texture_age, 0);

  // Heights are row-major with hf_.size samples per row, so this is sample (33, 33).
  hf_.heights[static_cast<size_t>(33) * hf_.size + 33] = -1.0f;
  mark_ground_changed(hf_, 33, 33, 33, 33);
  const int stamped = stamped_textures();
  // The coarse texture and at least the enclosing block of every level.
  EXPECT_GE(stamped, 7);
  EXPECT_EQ(terrain_stats(hf_).reshades_pending, 0);  // Software keeps no pieces
  // Each frame draws first and then updates; the age after the draw equals the frames since the
  // dig, and one stamped texture is redrawn per update until none remain and the age returns to 0.
  for (int i = 1; i <= stamped; ++i) {
    draw_terrain(hf_, cam);
    EXPECT_EQ(terrain_stats(hf_).texture_age, i);
    update_ground_textures(hf_, cam);
    EXPECT_EQ(stamped_textures(), stamped - i);
    EXPECT_EQ(terrain_stats(hf_).textures_changed > 0, true);
  }
  EXPECT_EQ(terrain_stats(hf_).texture_age, 0);
}

TEST_F(TerrainRenderTest, ReshadePeriodPacesPieces) {
  make_field(5);
  struct Case {
    int delay;
    int frames;  // frames until the dirty piece is re-lit
  };
  // The table fixes the pacing: delay 0 re-lights after 1 frame, delay 2 after 3, delay 3 after 7.
  for (const Case c : {Case{0, 1}, Case{2, 3}, Case{3, 7}}) {
    SCOPED_TRACE(c.delay);
    terrain_render_settings().reshade_delay = c.delay;
    // The copy method keeps shading pieces, unlike software (see the zero pending count in the dig
    // test), so a mark queues one reshade.
    ASSERT_TRUE(setup_terrain_rendering(hf_, kTerrainHardwareCopy));
    const MeshCamera cam = overhead(32.5, 32.5);
    for (int i = 0; i < 16; ++i) update_ground_textures(hf_, cam);
    mark_ground_changed(hf_, 10, 12, 10, 12);
    EXPECT_EQ(terrain_stats(hf_).reshades_pending, 1);
    EXPECT_EQ(stamped_textures(), 0);  // stamped only when the piece is re-lit
    // frames - 1 updates leave the piece pending; the next one re-lights it, and only then do
    // textures get stamped.
    for (int i = 1; i < c.frames; ++i) terrain_frame_update(hf_);
    EXPECT_EQ(terrain_stats(hf_).reshades_pending, 1);
    terrain_frame_update(hf_);
    EXPECT_EQ(terrain_stats(hf_).reshades_pending, 0);
    EXPECT_GT(stamped_textures(), 0);
    release_terrain_rendering(hf_);
  }
}

TEST_F(TerrainRenderTest, DrawnGroundHasTheTileColours) {
  // 16 px per ft, so the green 2 x 2 ft tile covers 32 x 32 px.
  make_field(3);  // 16 x 16 ft over 256 x 256 pixels
  for (bool arrays : {true, false}) {
    SCOPED_TRACE(arrays ? "vertex arrays" : "immediate mode");
    terrain_render_settings().vertex_arrays = arrays;
    ASSERT_TRUE(setup_terrain_rendering(hf_, kTerrainSoftware));
    const MeshCamera cam = overhead(8.5, 8.5);
    // Before any update the checkerboard shows, not the ground.
    const auto before = screenshot(cam);
    // With no update yet, no block has been drawn from the ground.
    EXPECT_FALSE(near(pixel(before, 128, 128), kBrown, 12));
    settle(cam);
    const auto img = screenshot(cam);
    int brown = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) brown += near(pixel(img, x, y), kBrown, 4);
    // All but the green tile (2 x 2 ft = 32 x 32 pixels) at the top left.
    EXPECT_GE(brown, kWidth * kHeight - 32 * 32 - 2 * kWidth);
    EXPECT_TRUE(near(pixel(img, 128, 128), kBrown, 4));
    // Rows run bottom to top and z = 0 is drawn at the top, so kHeight - 12 lies inside the green
    // tile.
    EXPECT_TRUE(near(pixel(img, 12, kHeight - 12), kGreen, 4));
    release_terrain_rendering(hf_);
  }
}

TEST_F(TerrainRenderTest, MethodsAgreeOnTheScreenshot) {
  make_field(3);
  // Ridges across x under a low sun, on a chequer of the two tiles: light, colour and
  // tile edges all vary over the picture.
  light_.sun_vector = {0.6f, 0.8f, 0};
  light_.ambient = {0.2f, 0.2f, 0.2f};
  for (int j = 0; j < hf_.size; ++j)
    for (int i = 0; i < hf_.size; ++i)
      hf_.heights[static_cast<size_t>(j) * hf_.size + i] = static_cast<float>(i % 4);
  update_height_range(hf_);
  // An 8 x 8 tile map over 16 cells gives 2-cell tiles; (tx + tz) % 2 alternates the two
  // materials.
  for (int tz = 0; tz < 8; ++tz)
    for (int tx = 0; tx < 8; ++tx)
      hf_.tile_map[static_cast<size_t>(tz) * 8 + tx] = static_cast<uint8_t>((tx + tz) % 2);
  // A turned decal, red on its -x half and white on the other, over the middle.
  std::string mark = "P6\n8 8\n255\n";
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) mark += x < 4 ? std::string("\xff\x00\x00", 3) : "\xff\xff\xff";
  test::write_file(tmp_ / "data/mark.ppm", mark);
  Decal d;
  d.texture_name = "@mark.ppm";
  d.x = 8;
  d.z = 8;
  d.size = 6;
  d.aspect = 1.5f;
  d.angle = 0.5f;
  // The sine and cosine are stored beside the angle and taken from it here so the three agree.
  d.sin_angle = std::sin(d.angle);
  d.cos_angle = std::cos(d.angle);
  hf_.decals.push_back(d);
  // Buckets are rebuilt after the push so the new decal is included.
  build_decal_buckets(hf_);
  const MeshCamera cam = overhead(8.5, 8.5);
  std::vector<std::vector<unsigned char>> shots;
  for (int choice : {kTerrainSoftware, kTerrainHardwareCopy, kTerrainHardwareDirect}) {
    ASSERT_TRUE(setup_terrain_rendering(hf_, choice));
    settle(cam);
    shots.push_back(screenshot(cam));
    release_terrain_rendering(hf_);
  }
  // The software shot is the reference; each other method must match at least 95% of pixels within
  // 6 per channel.
  for (size_t m = 1; m < shots.size(); ++m) {
    SCOPED_TRACE(m);
    int close = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        close += near(pixel(shots[0], x, y), pixel(shots[m], x, y), 6);
    EXPECT_GE(close, kWidth * kHeight * 95 / 100);
  }
}

TEST_F(TerrainRenderTest, EveryMethodLeavesNoGlError) {
  make_field(3);
  const MeshCamera cam = overhead(8.5, 8.5);
  for (int choice : {kTerrainSoftware, kTerrainHardwareCopy, kTerrainHardwareDirect}) {
    SCOPED_TRACE(choice);
    // Drains queued GL errors so that errors left by earlier calls are not blamed on this method.
    while (glGetError() != GL_NO_ERROR) {
    }
    ASSERT_TRUE(setup_terrain_rendering(hf_, choice));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    update_ground_textures(hf_, cam);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    screenshot(cam);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    release_terrain_rendering(hf_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// Level 0 of a texture, RGB.
std::vector<unsigned char> texture_texels(unsigned tex, int& side) {
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &side);
  std::vector<unsigned char> rgb(static_cast<size_t>(side) * side * 3);
  // Alignment 1 keeps rows unpadded, so the buffer of side * side * 3 bytes is exact for any side.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

int texels_near(const std::vector<unsigned char>& rgb, Rgb c, int tolerance) {
  int n = 0;
  // i + 2 < size stops on the last whole texel.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    bool ok = true;
    for (int k = 0; k < 3; ++k) ok = ok && std::abs(rgb[i + k] - c[k]) <= tolerance;
    n += ok;
  }
  return n;
}

// Shaders are on only for the Shaders choices with dynamic lighting and, for direct, FBOs; direct
// without FBOs falls back to software, and "Creating terrain normals" is logged exactly when they
// are on.
TEST_F(TerrainRenderTest, TerrainShadersNeedAShadersChoiceProgramsAndDynamicLight) {
  ASSERT_TRUE(build_shader_programs()) << "the programs did not build; see the log";
  make_field(2);
  struct Case {
    int choice;
    bool dynamic;
    bool no_fbo;
    bool shaders;
  };
  const Case cases[] = {
      {kTerrainShadersCopy, true, false, true},   {kTerrainShadersDirect, true, false, true},
      {kTerrainShadersCopy, false, false, false}, {kTerrainHardwareCopy, true, false, false},
      {kTerrainShadersDirect, true, true, false},  // falls back to Software
      {kTerrainSoftware, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.choice << " " << c.dynamic << " " << c.no_fbo);
    test::LogCapture log;
    light_.dynamic_lighting = c.dynamic;
    terrain_render_settings().no_framebuffer_objects = c.no_fbo;
    ASSERT_TRUE(setup_terrain_rendering(hf_, c.choice));
    EXPECT_EQ(terrain_shaders_on(hf_), c.shaders);
    EXPECT_EQ(log.count("Creating terrain normals"), c.shaders ? 1 : 0);
    release_terrain_rendering(hf_);
  }
  free_shader_programs();
}

TEST_F(TerrainRenderTest, ShaderBlocksHoldColourNormalsAndSpecular) {
  ASSERT_TRUE(build_shader_programs()) << "the programs did not build; see the log";
  light_.dynamic_lighting = true;
  make_field(3);
  for (int choice : {kTerrainShadersCopy, kTerrainShadersDirect}) {
    SCOPED_TRACE(choice);
    ASSERT_TRUE(setup_terrain_rendering(hf_, choice));
    ASSERT_TRUE(terrain_shaders_on(hf_));
    const MeshCamera cam = overhead(8.5, 8.5);
    settle(cam);
    // A level-1 block (4 x 4 cells) away from the green tile, on flat unshadowed ground:
    // the tile colour unlit, the normal straight up at full light, no specular.
    const TerrainBlockView b = terrain_level_block(hf_, 1, 2, 2);
    ASSERT_TRUE(b.up_to_date);
    int side = 0;
    const auto colour = texture_texels(b.texture, side);
    EXPECT_EQ(side, 64);
    EXPECT_EQ(texels_near(colour, kBrown, 2), side * side);
    const auto normal = texture_texels(b.normal_texture, side);
    EXPECT_EQ(texels_near(normal, {128, 255, 128}, 2), side * side);
    const auto specular = texture_texels(b.specular_texture, side);
    EXPECT_EQ(texels_near(specular, {0, 255, 255}, 0), side * side);

    // Drawn with the terrain program under a light: lit brown ground everywhere.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    known_light();
    const auto img = screenshot(cam);
    int brownish = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth - 32; ++x) {
        const Rgb p = pixel(img, x + 32, y);
        brownish += p[0] > p[1] && p[1] > p[2] && p[0] > 40;
      }
    EXPECT_GE(brownish, (kWidth - 32) * kHeight * 9 / 10);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    release_terrain_rendering(hf_);
  }
  free_shader_programs();
}

TEST_F(TerrainRenderTest, PlaceholderViewShowsTheFieldInItsSquare) {
  make_field(3);
  HeightField bare;
  // A field with no render state cannot be drawn from above.
  EXPECT_FALSE(draw_terrain_from_above(bare, kWidth, kHeight, 0, 0, kWidth));
  ASSERT_TRUE(setup_terrain_rendering(hf_, kTerrainSoftware));
  glClearColor(0, 0, 1, 1);
  // Twenty frames give the blocks time to fill, as with settle.
  for (int frame = 0; frame < 20; ++frame) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_TRUE(draw_terrain_from_above(hf_, kWidth, kHeight, 64, 64, 128));
  }
  glFinish();
  const auto img = read_pixels();  // rows bottom to top
  EXPECT_TRUE(near(pixel(img, 128, 128), kBrown, 4));
  // In a 256-pixel image, kHeight - 64 - 4 lies 4 px inside the top edge of the square, where z =
  // 0 is drawn.
  EXPECT_TRUE(near(pixel(img, 64 + 4, kHeight - 64 - 4), kGreen, 4));  // the tile at 0, 0
  // The pixel at x = 32 is left of the square, and the pixel at y = 224 lies above its top at 64 +
  // 128 = 192.
  EXPECT_TRUE(near(pixel(img, 32, 128), {0, 0, 255}, 0));  // outside the square
  EXPECT_TRUE(near(pixel(img, 128, 224), {0, 0, 255}, 0));
}

TEST_F(TerrainRenderTest, SeamMembersReachTheRenderer) {
  DrawingSeam seam;
  install_terrain_rendering(seam);
  make_field(3);
  terrain_render_settings().render_texture = kTerrainHardwareCopy;
  ASSERT_TRUE(seam.setup_terrain && seam.height_changed && seam.mark_ground_changed &&
              seam.flush_terrain && seam.release_terrain);
  // With choice 0 the render_texture setting picks hardware copy, giving the copy method.
  ASSERT_TRUE(seam.setup_terrain(hf_, 0));  // 0: the setting decides
  EXPECT_EQ(terrain_method(hf_), TerrainMethod::kCopy);
  // The copy method keeps pieces, so one height change queues one reshade.
  seam.height_changed(hf_, 4, 4);
  EXPECT_EQ(terrain_stats(hf_).reshades_pending, 1);
  seam.flush_terrain(hf_);
  seam.release_terrain(hf_);
  EXPECT_EQ(hf_.render_state, nullptr);
}

}  // namespace
}  // namespace ks

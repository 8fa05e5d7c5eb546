// The scene on the shipped rabbithill: the ground drawn by every terrain method from
// above and from a rider's height agrees where the methods compose the same textures, and
// the frame has sky above and ground below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "gfx/gl_caps.h"
#include "gfx/gl_fixture.h"
#include "gfx/graphics_setup.h"
#include "gfx/hud.h"
#include "gfx/scene.h"
#include "gfx/terrain_render.h"
#include "image/image_io.h"
#include "seams/seams.h"
#include "support/test_support.h"
#include "track/cameras.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {
namespace {

class SceneTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(test::has_data("rabbithill.saf"));
    test::use_roots(home_.path(), test::data_dir());
    build_index();
    reset_seams();
    GraphicsSetup g;
    g.ground_texture_size = 128;
    shaders_ = start_graphics(g);
  }
  void TearDown() override {
    free_track();
    release_scene();
    stop_graphics();
    reset_seams();
    free_roots_and_index();
  }

  // Loads rabbithill with the method and draws enough frames for every texture level
  // around the view to be composed.
  void load_with(int method) {
    free_track();
    terrain_render_settings().render_texture = method;
    ASSERT_TRUE(load_track("rabbithill"));
    ASSERT_NE(current_track()->terrain, nullptr);
  }

  // A rider's view: 6 ft above the ground at the first checkpoint, looking towards the
  // second and a little down.
  View rider_view() const {
    const Track& t = *current_track();
    const HeightField& hf = *t.terrain;
    EXPECT_GE(t.gates.checkpoints.size(), 2u);
    const auto& from = t.gates.checkpoints[0].position;
    const auto& to = t.gates.checkpoints[1].position;
    Camera c;
    c.position = {from[0], static_cast<float>(smoothed_ground_height(hf, from[0], from[2]) + 6),
                  from[2]};
    c.yaw = static_cast<float>(std::atan2(to[0] - from[0], to[2] - from[2]));
    c.pitch = -0.12f;
    c.fov = 90;
    return aimed_view(c);
  }

  std::vector<unsigned char> draw_from_rider_height() {
    const View v = rider_view();
    for (int i = 0; i < 60; ++i) render_scene(v, kWidth, kHeight, -1);
    glFinish();
    return read_pixels();
  }

  std::vector<unsigned char> draw_from_above() {
    HeightField& hf = *current_track()->terrain;
    for (int i = 0; i < 60; ++i) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      draw_terrain_from_above(hf, kWidth, kHeight, 0, 0, kWidth);
    }
    glFinish();
    return read_pixels();
  }

  // Keeps a picture for a person to look at when KS_SCENE_SHOTS names a folder.
  static void keep(const std::vector<unsigned char>& rgb, const std::string& name) {
    const char* dir = std::getenv("KS_SCENE_SHOTS");
    if (dir == nullptr) return;
    write_png_rgb((std::string(dir) + "/" + name + ".png").c_str(), rgb.data(), kWidth, kHeight);
  }

  struct Difference {
    double mean = 0;      // per channel, 0..255
    double far_share = 0; // pixels off by more than 48 in some channel
  };
  static Difference compare(const std::vector<unsigned char>& a,
                            const std::vector<unsigned char>& b) {
    Difference d;
    double sum = 0;
    int far = 0;
    for (size_t p = 0; p + 2 < a.size(); p += 3) {
      int worst = 0;
      for (size_t k = 0; k < 3; ++k) {
        const int e = std::abs(a[p + k] - b[p + k]);
        sum += e;
        worst = std::max(worst, e);
      }
      if (worst > 48) ++far;
    }
    d.mean = sum / static_cast<double>(a.size());
    d.far_share = far / static_cast<double>(a.size() / 3);
    return d;
  }

  test::TempDir home_;
  bool shaders_ = false;
};

TEST_F(SceneTest, EveryMethodDrawsRabbithillAlike) {
  ASSERT_TRUE(gl_capabilities().framebuffer_object) << "the test driver must offer FBOs";
  ASSERT_TRUE(shaders_) << "the test driver must run the shader programs";
  const char* names[] = {"software", "hardware-copy", "hardware-direct", "shaders-copy",
                         "shaders-direct"};
  std::vector<std::vector<unsigned char>> above, rider;
  for (int m = kTerrainSoftware; m <= kTerrainShadersDirect; ++m) {
    SCOPED_TRACE(names[m]);
    load_with(m);
    above.push_back(draw_from_above());
    rider.push_back(draw_from_rider_height());
    keep(above.back(), std::string("above-") + names[m]);
    keep(rider.back(), std::string("rider-") + names[m]);
  }
  // The software and hardware methods compose the same textures: the CPU and GL filters
  // differ a little. The shader methods light per pixel, and agree with each other.
  struct Pair {
    int a, b;
  };
  for (const Pair p : {Pair{0, 1}, Pair{0, 2}, Pair{1, 2}, Pair{3, 4}}) {
    SCOPED_TRACE(testing::Message() << names[p.a] << " against " << names[p.b]);
    const Difference up = compare(above[p.a], above[p.b]);
    EXPECT_LT(up.mean, 6);
    EXPECT_LT(up.far_share, 0.02);
    const Difference low = compare(rider[p.a], rider[p.b]);
    EXPECT_LT(low.mean, 6);
    EXPECT_LT(low.far_share, 0.02);
  }
}

TEST_F(SceneTest, SkyAboveGroundBelow) {
  load_with(kTerrainSoftware);
  const std::vector<unsigned char> rgb = draw_from_rider_height();
  keep(rgb, "sky-ground");
  auto mean_row = [&](int y_from_top) {
    const int y = kHeight - 1 - y_from_top;
    double r = 0, g = 0, b = 0;
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
      r += rgb[i];
      g += rgb[i + 1];
      b += rgb[i + 2];
    }
    return std::array<double, 3>{r / kWidth, g / kWidth, b / kWidth};
  };
  const auto top = mean_row(4), bottom = mean_row(kHeight - 4);
  // The sky is blue over red; the ground is earth, red at least as strong as blue.
  EXPECT_GT(top[2], top[0] + 10) << "sky " << top[0] << "," << top[1] << "," << top[2];
  EXPECT_GE(bottom[0] + 5, bottom[2]) << "ground " << bottom[0] << "," << bottom[1] << ","
                                      << bottom[2];
  EXPECT_GT(current_track()->terrain != nullptr ? terrain_stats(*current_track()->terrain).triangles : 0,
            1000);
}

TEST_F(SceneTest, TitleScreenShowsThePictureAndTheStage) {
  draw_title_screen(kWidth, kHeight, "Loading bikes");
  glFinish();
  const std::vector<unsigned char> rgb = read_pixels();
  keep(rgb, "title");
  auto at = [&](int x, int y_from_top) {
    const size_t i = (static_cast<size_t>(kHeight - 1 - y_from_top) * kWidth + x) * 3;
    return rgb[i] + rgb[i + 1] + rgb[i + 2];
  };
  // The picture fills the middle; the stage is bright text on the dark band below it.
  int lit = 0;
  for (int y = 3 * kHeight / 8; y < 5 * kHeight / 8; ++y)
    for (int x = 0; x < kWidth; ++x) lit += at(x, y) > 3 * 60;
  EXPECT_GT(lit, kWidth * kHeight / 16);
  int text = 0;
  for (int y = kHeight - 40; y < kHeight - 8; ++y)
    for (int x = kWidth / 4; x < 3 * kWidth / 4; ++x) text += at(x, y) > 3 * 120;
  EXPECT_GT(text, 10) << "no stage text under the picture";
}

// Looking at the sun from above the field.
View sun_view(const Lighting& l) {
  const HeightField& hf = *current_track()->terrain;
  Camera c;
  const float x = 0.5f * hf.extent, z = 0.5f * hf.extent;
  c.position = {x, static_cast<float>(smoothed_ground_height(hf, x, z) + 40), z};
  const auto& s = l.sun_vector;
  c.yaw = static_cast<float>(std::atan2(s[0], s[2]));
  c.pitch = static_cast<float>(std::atan2(s[1], std::hypot(s[0], s[2])));
  c.fov = 90;
  return aimed_view(c);
}

TEST_F(SceneTest, LensFlaresShowOnlyWhereTheSunIsSeen) {
  load_with(kTerrainSoftware);
  Track& t = *current_track();
  ASSERT_FALSE(t.lighting.flares.empty()) << "the track's lighting names no flare";
  const View v = sun_view(t.lighting);
  auto draw = [&](bool flares) {
    scene_settings().lens_flare = flares;
    render_scene(v, kWidth, kHeight, -1);
    glFinish();
    return read_pixels();
  };
  const std::vector<unsigned char> plain = draw(false);
  const std::vector<unsigned char> flared = draw(true);
  keep(flared, "flare");
  EXPECT_GT(compare(plain, flared).mean, 0.5) << "no flare over the sun";

  // A billboard that is not near white, in front of the sun, hides the flare.
  Billboard screen;
  const Vec3d ahead = add({v.eye[0], v.eye[1], v.eye[2]},
                          scale({-v.orientation[6], -v.orientation[7], -v.orientation[8]}, 6));
  screen.position = {static_cast<float>(ahead[0]), static_cast<float>(ahead[1] - 3),
                     static_cast<float>(ahead[2])};
  screen.size = 6;
  screen.aspect = 2;
  screen.texture_name = "@bush.png";
  screen.r = 40;
  screen.g = 40;
  screen.b = 40;
  t.billboards.push_back(screen);
  const std::vector<unsigned char> hidden_plain = draw(false);
  const std::vector<unsigned char> hidden = draw(true);
  t.billboards.pop_back();
  keep(hidden, "flare-hidden");
  EXPECT_LT(compare(hidden_plain, hidden).mean, 0.05) << "a flare through the billboard";
  scene_settings().lens_flare = true;
}

TEST_F(SceneTest, MissingTexturesAndModelsAreLoggedAndTheFrameGoesOn) {
  load_with(kTerrainSoftware);
  Track& t = *current_track();
  TrackObject o = t.objects.front();
  o.model = "@no_such_model.jm";
  t.objects.push_back(o);
  t.lighting.sky[kSkyUp] = "@no_such_sky.png";
  test::LogCapture log;
  const std::vector<unsigned char> rgb = draw_from_rider_height();
  EXPECT_TRUE(log.has("The scene has no texture \"@no_such_sky.png\""));
  EXPECT_EQ(log.count("The scene has no model \"@no_such_model.jm\""), 1);
  // The rest of the frame is there: ground at the bottom.
  EXPECT_GT(rgb[0] + rgb[1] + rgb[2], 30);
}

TEST(GhostFade, InvisibleNearOpaqueFromTheFadeDistance) {
  struct Case {
    double distance, fade, alpha;
  };
  for (const Case& c : {Case{4, 10, 0}, Case{5, 10, 0}, Case{7.5, 10, 0.5}, Case{10, 10, 1},
                        Case{30, 10, 1}, Case{1, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.distance << " of " << c.fade);
    EXPECT_DOUBLE_EQ(ghost_fade(c.distance, c.fade), c.alpha);
  }
}

}  // namespace
}  // namespace ks

// A bike's appearance and its drawing: texture choices and their fallbacks, the maps beside
// a texture, the plate in the bike texture's colours, and a stand-in bike (flat-coloured
// boxes) drawn with its rider, in the first-person modes and after a crash.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "fs/vfs.h"
#include "gfx/bike_appearance.h"
#include "gfx/bike_draw.h"
#include "gfx/preview_studio.h"
#include "gfx/gl_caps.h"
#include "gfx/models.h"
#include "gfx/shader_programs.h"
#include "gfx/textures.h"
#include "gl_fixture.h"
#include "image/image_files.h"
#include "model/jm_model.h"
#include "physics/bike.h"
#include "physics/bike_catalog.h"
#include "physics/bike_state.h"
#include "physics/world.h"
#include "platform/vant.h"
#include "seams/seams.h"
#include "support/test_support.h"
#include "track/heightfield.h"

namespace ks {
namespace {

// ---- pieces without GL ------------------------------------------------------------------

TEST(TextureMapName, ReplacesThePngSuffixOnly) {
  struct Case {
    const char* texture;
    const char* suffix;
    const char* want;
  };
  const Case cases[] = {
      {"@kx450f.png", "_norm", "@kx450f_norm.png"},
      {"@gear/rider_body-red.png", "_spec", "@gear/rider_body-red_spec.png"},
      {"@sky.ppm", "_norm", ""},
      {"@kx450f.PNG", "_norm", ""},
      {".png", "_norm", ""},
      {"", "_norm", ""},
  };
  // Streaming the texture name after each check makes a failing case report which name it came
  // from; an empty want means no map name, so only a lowercase ".png" ending with something before
  // it gets the suffix, as in "@kx450f.png" with "_norm" giving "@kx450f_norm.png".
  for (const Case& c : cases) EXPECT_EQ(texture_map_name(c.texture, c.suffix), c.want) << c.texture;
}

// The names fake_load can find; the set is ordered, so the handles follow sort order rather than
// insertion order.
std::set<std::string> g_files;
std::vector<std::string> g_loads;
// Records every name asked for, then returns 0 for an unknown name and otherwise the name's
// 1-based position in g_files, so "@default.png" gives 1 and "@mine.png" gives 2.
unsigned fake_load(const char* name) {
  g_loads.push_back(name);
  if (g_files.count(name) == 0) return 0;
  return static_cast<unsigned>(std::distance(g_files.begin(), g_files.find(name)) + 1);
}

TEST(ChooseTexture, ThePlayersChoiceElseTheRowsDefault) {
  g_files = {"@default.png", "@mine.png"};  // 1 and 2
  struct Case {
    const char* choice;
    const char* fallback;
    unsigned want;
    std::vector<std::string> loads;
    const char* used;
  };
  // The choice is loaded first and the fallback only when the choice is empty, null or gives 0; an
  // empty fallback is never loaded, and a choice equal to the fallback is loaded once. used ends
  // as the fallback whenever the choice gives nothing, even when the fallback gives nothing too.
  const Case cases[] = {
      {"@mine.png", "@default.png", 2, {"@mine.png"}, "@mine.png"},
      {"", "@default.png", 1, {"@default.png"}, "@default.png"},
      {nullptr, "@default.png", 1, {"@default.png"}, "@default.png"},
      {"@gone.png", "@default.png", 1, {"@gone.png", "@default.png"}, "@default.png"},
      {"@default.png", "@default.png", 1, {"@default.png"}, "@default.png"},
      {"@gone.png", "@missing.png", 0, {"@gone.png", "@missing.png"}, "@missing.png"},
      {"@gone.png", "", 0, {"@gone.png"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice != nullptr ? c.choice : "(null)");
    // Cleared per case, so each case's expected load list counts only its own calls.
    g_loads.clear();
    // The "unset" sentinel shows that choose_texture writes used in every case, the empty-fallback
    // one included.
    std::string used = "unset";
    EXPECT_EQ(choose_texture(c.choice, c.fallback, fake_load, &used), c.want);
    EXPECT_EQ(g_loads, c.loads);
    EXPECT_EQ(used, c.used);
  }
}

// ---- a stand-in bike --------------------------------------------------------------------

// A box of the model's axes, all of it on one bone when bone_count > 0.
JmWritePart box(std::array<float, 3> c, std::array<float, 3> size, int bone_count = 0,
                int bone = 0) {
  // Six faces of four vertices each, so 24 vertices and 12 triangles per box, with normals,
  // texture coordinates and, when skinned, per-vertex bone weights.
  JmWritePart p;
  const std::array<std::array<float, 3>, 6> normals = {
      {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
  for (const auto& n : normals) {
    // Two axes across the face, ordered so the corners run counter-clockwise from outside.
    const size_t k = n[0] != 0 ? 0 : n[1] != 0 ? 1 : 2;
    const float s = n[k];
    // The two remaining axes in cyclic order: for the z face (k = 2), a is x and b is y.
    const size_t a = (k + 1) % 3, b = (k + 2) % 3;
    const auto base = static_cast<uint32_t>(p.positions.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& q : corners) {
      std::array<float, 3> v{};
      // The face lies half the box's size along its normal, on the side the normal's sign picks.
      v[k] = c[k] + s * size[k] / 2;
      v[a] = c[a] + q[0] * size[a] / 2;
      // Multiplying by the normal's sign mirrors the b axis on the negative faces, which keeps
      // their corner order counter-clockwise when seen from outside.
      v[b] = c[b] + q[1] * s * size[b] / 2;
      p.positions.push_back(v);
      p.normals.push_back(n);
      // Corners at -1..1 map to 0..1, so every face spans the whole texture.
      p.uvs.push_back({(q[0] + 1) / 2, (q[1] + 1) / 2});
      // Each vertex gets bone_count weights with 1 on the given bone, so bone must be below
      // bone_count.
      if (bone_count > 0) {
        std::vector<float> w(static_cast<size_t>(bone_count), 0.0f);
        w[static_cast<size_t>(bone)] = 1;
        p.bone_weights.push_back(w);
      }
    }
    // Indices are offset by base because they point into the part's whole vertex list, not just
    // this face's four.
    p.triangles.push_back({base, base + 1, base + 2});
    p.triangles.push_back({base, base + 2, base + 3});
  }
  return p;
}

// w * h RGB triples with no row padding: an 8 by 8 picture is 192 bytes.
std::vector<uint8_t> flat(int w, int h, std::array<uint8_t, 3> c) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), c.begin(), c.end());
  return px;
}

// Each colour passes exactly one branch of draw's classifier: the yellow's green 230 beats 3/4 of
// its red (172), while the orange's 130 falls below 3/4 of 250 (187), so it lands in the last
// branch.
constexpr std::array<uint8_t, 3> kBikeGreen = {20, 200, 20}, kWheelBlue = {20, 20, 220},
                                 kGearRed = {220, 20, 20}, kHelmetYellow = {230, 230, 20},
                                 kAltOrange = {250, 130, 0};

class BikeDrawTest : public GlTest {
 protected:
  // The textures and models are purged before the files are written, and the files are written
  // before build_index runs; the seams are reset before the appearance is installed into them, and
  // the physics world comes last.
  void SetUp() override {
    GlTest::SetUp();
    discover_gl_capabilities();
    purge_textures(true);
    purge_models(true);
    texture_settings() = TextureSettings{};
    texture_settings().model_reduction = 0;
    write_stand_in();
    test::use_roots(tmp_ / "home", tmp_ / "data");
    build_index();
    reset_seams();
    install_bike_appearance(drawing_seam());
    ASSERT_TRUE(create_physics_world());
  }
  void TearDown() override {
    destroy_bike(bike_);
    destroy_physics_world();
    reset_seams();
    purge_models(true);
    purge_textures(true);
    test::use_roots("", "");
  }

  void put_model(const std::string& name, const std::vector<JmWritePart>& parts, int bones) {
    test::write_file(tmp_ / ("data/" + name), jm_text(parts, bones));
  }
  void put_png(const std::string& name, std::array<uint8_t, 3> c,
               const std::vector<std::string>& texts = {}) {
    std::filesystem::create_directories(tmp_ / "data");
    // An ASSERT in this void helper returns only from the helper, so a failed write does not stop
    // the calling test.
    ASSERT_TRUE(write_png((tmp_ / ("data/" + name)).c_str(), flat(8, 8, c).data(), 8, 8, 3, texts));
  }

  // The kx450f family as flat boxes in its bodies' coordinates; the rider in the T-pose.
  void write_stand_in() {
    // Chrome (environment-mapped) blocks on the tank and on the fork sliders.
    JmWritePart tank = box({0, 1.1f, -0.5f}, {1.0f, 0.7f, 1.6f});
    tank.shininess = -1;
    // Of the frame's two boxes only the tank is marked reflective; the fork sliders are the other
    // reflective block.
    put_model("kx450f_frame.jm", {box({0, 0.2f, 0}, {0.8f, 1.0f, 3.0f}), tank}, 0);
    put_model("kx450f_fork_upper.jm", {box({0, 0, 0}, {1.6f, 0.3f, 0.3f})}, 0);
    JmWritePart sliders = box({0, 0.3f, 0}, {0.7f, 0.5f, 0.4f});
    sliders.shininess = -1;
    put_model("kx450f_fork_lower.jm", {box({0, 0, 0}, {0.5f, 1.0f, 0.3f}), sliders}, 0);
    put_model("kx450f_swingarm.jm", {box({0, 0, 0}, {0.4f, 0.3f, 1.8f})}, 0);
    put_model("kx450f_front_wheel.jm", {box({0, 0, 0}, {0.3f, 2.2f, 2.2f})}, 0);
    put_model("kx450f_rear_wheel.jm", {box({0, 0, 0}, {0.35f, 2.1f, 2.1f})}, 0);
    put_model("kx450f_side_plates.jm", {box({0, 0.3f, 1.2f}, {0.9f, 0.5f, 0.7f})}, 0);
    put_model("kx450f_front_plate.jm", {box({0, 0, -0.3f}, {0.6f, 0.6f, 0.05f})}, 0);
    // Nine bones, the torso box on bone 8; each side below adds two arm boxes stretched along x at
    // shoulder height and two leg boxes, the left side (x < 0) on bones 2, 0, 6 and 4, the right
    // on 3, 1, 7 and 5.
    std::vector<JmWritePart> body = {box({0, 0, 0.01f}, {1.1f, 1.75f, 0.6f}, 9, 8)};
    std::vector<JmWritePart> legs;
    for (int side = 0; side < 2; ++side) {
      const float sx = side == 0 ? -1.0f : 1.0f;
      body.push_back(box({sx * 1.006f, 0.875f, 0.01f}, {0.9f, 0.3f, 0.3f}, 9, 2 + side));
      body.push_back(box({sx * 2.031f, 0.875f, 0.01f}, {1.15f, 0.25f, 0.25f}, 9, side));
      legs.push_back(box({sx * 0.269f, -1.544f, 0.01f}, {0.42f, 1.328f, 0.45f}, 9, 6 + side));
      legs.push_back(box({sx * 0.269f, -3.05f, 0.01f}, {0.36f, 1.7f, 0.4f}, 9, 4 + side));
    }
    body.insert(body.end(), legs.begin(), legs.end());
    put_model("rider_body.jm", body, 9);
    // The first-person body holds the leg boxes only, which FirstPersonModes relies on when it
    // expects fewer red pixels.
    put_model("rider_body_1st.jm", legs, 9);
    put_model("rider_plate.jm", {box({0, 0.3f, 0.33f}, {0.7f, 0.6f, 0.05f}, 9, 8)}, 9);
    put_model("rider_head.jm", {box({0, 0.5f, 0}, {0.85f, 1.0f, 1.0f})}, 0);
    // The text stored in the PNG gives the plate colours; the background's 1.5 is out of range and
    // ends up clamped to 255.
    put_png("kx450f.png", kBikeGreen,
            {"[numberbackground:0.2,0.4,1.5][numberforeground:1,1,0]"});
    put_png("kx450f-alt1.png", kAltOrange);
    put_png("wheels.png", kWheelBlue);
    put_png("rider_body.png", kGearRed);
    put_png("rider_head.png", kHelmetYellow);
  }

  // Valid only after create_bike has returned a bike whose appearance is set.
  BikeAppearance& look() { return *static_cast<BikeAppearance*>(bike_->appearance); }
  // The bike alone, so that no rider hides what a test counts.
  void no_rider() {
    // Nulling the rider's three model slots leaves only the bike's models to be drawn.
    for (AppearanceModel m : {kRiderBodyLook, kRiderHeadLook, kRiderPlateLook})
      look().models[static_cast<size_t>(m)] = nullptr;
  }

  // The bike seen from its right, the whole of it in the frame.
  struct Counts {
    int green = 0, blue = 0, red = 0, yellow = 0, orange = 0;
  };
  // The eye sits 30 units out along +x and looks back along -x at the bike; without reflections
  // the environment is cleared before drawing, and the pixels come back as RGB rows bottom to top.
  std::vector<unsigned char> frame(int mode, bool reflections) {
    EXPECT_TRUE(begin_studio_frame(kWidth, kHeight));
    StudioCamera cam;
    cam.eye = {30, 4, 3.6f};
    cam.target = {0, 3.2f, 3.6f};
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    begin_studio_panel(0, 0, kWidth, kHeight, grey, cam);
    if (!reflections) set_bike_environment(0, nullptr);
    draw_bike(*bike_, nullptr, cam.eye.data(), mode);
    std::vector<unsigned char> rgb = read_pixels();
    end_studio_frame();
    return rgb;
  }
  Counts draw(int mode) {
    Counts n;
    const std::vector<unsigned char> rgb = frame(mode, true);
    // The first branch that matches wins, so the order matters; the grey background (equal
    // channels) matches none and is not counted.
    for (size_t i = 0; i < rgb.size(); i += 3) {
      const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
      if (g > 2 * r && g > 2 * b) ++n.green;
      else if (b > 2 * r && b > 2 * g) ++n.blue;
      else if (r > 2 * g && r > 2 * b) ++n.red;
      else if (r > 2 * b && g > 2 * b && g > r * 3 / 4) ++n.yellow;
      else if (r > 2 * b && g > 2 * b) ++n.orange;
    }
    return n;
  }
  // What the reflective pass adds, per pixel and channel.
  std::vector<int> reflection(int mode) {
    const std::vector<unsigned char> with = frame(mode, true), without = frame(mode, false);
    std::vector<int> d(with.size());
    // Kept as int because a channel can also come out darker with the reflective pass, giving a
    // negative difference.
    for (size_t i = 0; i < d.size(); ++i) d[i] = with[i] - without[i];
    return d;
  }

  test::TempDir tmp_;
  // Created by each test and destroyed in TearDown before the physics world.
  BikeState* bike_ = nullptr;
};

TEST_F(BikeDrawTest, AppearanceHoldsTheRowsModelsAndThePlateInTheTexturesColours) {
  bike_ = create_bike("kx450f(2018)", 0, "12");
  ASSERT_NE(bike_, nullptr);
  ASSERT_NE(bike_->appearance, nullptr);
  // Every model slot of the appearance is filled from the row's models.
  for (size_t i = 0; i < kAppearanceModelCount; ++i) EXPECT_NE(look().models[i], nullptr) << i;
  EXPECT_EQ(look().bike.colour, load_texture("@kx450f.png"));
  EXPECT_EQ(look().wheels.colour, load_texture("@wheels.png"));
  EXPECT_EQ(look().rider.colour, load_texture("@rider_body.png"));
  EXPECT_EQ(look().head.colour, load_texture("@rider_head.png"));
  ASSERT_NE(look().number_plate, 0u);

  // No font in this tree: the plate is its background colour inside the clear edge, from
  // the bike texture's text, clamped.
  glBindTexture(GL_TEXTURE_2D, look().number_plate);
  GLint w = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  ASSERT_EQ(w, 128);
  std::vector<uint8_t> px(128 * 128 * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // RGBA bytes in rows of 128: (row * 128 + column) * 4 picks the pixel 20 in from each edge.
  const uint8_t* inside = &px[(20 * 128 + 20) * 4];
  EXPECT_EQ(inside[0], 51);  // 0.2 * 255
  EXPECT_EQ(inside[1], 102);
  // 1.5 clamps to 1.0, so 255.
  EXPECT_EQ(inside[2], 255);
}

TEST_F(BikeDrawTest, ChosenTexturesAreUsedAndMissingOnesFallBack) {
  // The bike takes the existing alt1 texture, while the two missing names and the empty one each
  // fall back to their row's default, as the four checks below show.
  bike_ = create_bike("kx450f(2018)", 0, "12", "@kx450f-alt1.png", "@no_helmet.png", "",
                      "@no_wheels.png");
  ASSERT_NE(bike_, nullptr);
  EXPECT_EQ(look().bike.colour, load_texture("@kx450f-alt1.png"));
  EXPECT_EQ(look().head.colour, load_texture("@rider_head.png"));
  EXPECT_EQ(look().wheels.colour, load_texture("@wheels.png"));
  EXPECT_EQ(look().rider.colour, load_texture("@rider_body.png"));
  const Counts n = draw(kThirdPerson);
  EXPECT_GT(n.orange, 500);
  // No green at all means the default bike texture is never drawn once a choice has loaded.
  EXPECT_EQ(n.green, 0);
}

TEST_F(BikeDrawTest, HelmetSitsOnTheNeckOfTheRestingRider) {
  bike_ = create_bike("kx450f(2018)", 0, "12");
  ASSERT_NE(bike_, nullptr);
  // A default HeightField serves as the flat ground for the rider's bones.
  const HeightField flat_ground;
  const std::array<SkinBone, 9> bones = rider_skin_bones(*bike_, flat_ground);
  // Torso pivot between the hips, y along hip-to-shoulder of the rider body, 2.03 ft up it.
  const std::array<float, 3> neck = helmet_position(bones);
  EXPECT_NEAR(neck[0], 0, 1e-4);
  EXPECT_NEAR(neck[1], 5.2606, 1e-3);
  EXPECT_NEAR(neck[2], 3.2582, 1e-3);
  // The rest torso bone keeps the rider body's x axis.
  EXPECT_NEAR(bones[8].rotation[0], 1, 1e-6);
  EXPECT_NEAR(bones[8].centre[1], -0.88f, 1e-6);
}

TEST_F(BikeDrawTest, FirstPersonModesDropTheHeadBodyAndRearUntilACrash) {
  bike_ = create_bike("kx450f(2018)", 0, "12");
  ASSERT_NE(bike_, nullptr);
  const Counts full = draw(kThirdPerson);
  EXPECT_GT(full.green, 700);
  EXPECT_GT(full.blue, 1000);
  EXPECT_GT(full.red, 500);
  EXPECT_GT(full.yellow, 200);

  const Counts hidden = draw(kFirstPersonHidden);
  EXPECT_EQ(hidden.red, 0);
  EXPECT_EQ(hidden.yellow, 0);
  // One wheel of two: the rear is left out.
  EXPECT_GT(hidden.blue, full.blue / 4);
  EXPECT_LT(hidden.blue, full.blue * 3 / 4);

  const Counts body = draw(kFirstPersonBody);
  EXPECT_EQ(body.yellow, 0);
  EXPECT_GT(body.red, 100);  // the first-person model: legs only
  EXPECT_LT(body.red, full.red * 3 / 4);

  bike_->crash.counter = 10;
  // With the crash counter set, the first-person view shows nearly all the blue (within 5%) again,
  // while the rider's red stays hidden.
  const Counts crashed = draw(kFirstPersonHidden);
  EXPECT_EQ(crashed.red, 0);
  EXPECT_NEAR(crashed.blue, full.blue, full.blue / 20);
}

TEST_F(BikeDrawTest, ShadersAndFixedPipelineShowTheSameParts) {
  if (!gl_capabilities().fragment_shader || !gl_capabilities().vertex_shader)
    GTEST_FAIL() << "the test driver has no shader extensions";
  ASSERT_TRUE(build_shader_programs());
  bike_ = create_bike("kx450f(2018)", 0, "12");
  ASSERT_NE(bike_, nullptr);
  const Counts gpu = draw(kThirdPerson);
  // Shaders are decided at start-up: the models are loaded again without them.
  destroy_bike(bike_);
  purge_models(true);
  free_shader_programs();
  bike_ = create_bike("kx450f(2018)", 0, "12");
  ASSERT_NE(bike_, nullptr);
  const Counts cpu = draw(kThirdPerson);
  // Skinned on the GPU or the CPU, the rider covers the same pixels within a few percent.
  EXPECT_NEAR(gpu.red, cpu.red, cpu.red / 20 + 10);
  EXPECT_NEAR(gpu.yellow, cpu.yellow, cpu.yellow / 20 + 10);
  EXPECT_NEAR(gpu.green, cpu.green, cpu.green / 20 + 10);
}

// What the reflective pass added: pixels touched and the sum over channels.
struct Added {
  int pixels = 0;
  long sum = 0;
};
Added added(const std::vector<int>& d) {
  Added a;
  for (size_t i = 0; i < d.size(); i += 3) {
    const int v = d[i] + d[i + 1] + d[i + 2];
    // A pixel counts as touched when its channel sum changes at all.
    a.pixels += v != 0 ? 1 : 0;
    a.sum += v;
  }
  return a;
}

TEST_F(BikeDrawTest, ReflectionsAgreeWithAndWithoutShaders) {
  if (!gl_capabilities().fragment_shader || !gl_capabilities().vertex_shader)
    GTEST_FAIL() << "the test driver has no shader extensions";
  auto turned_bike = [&] {
    bike_ = create_bike("kx450f(2018)", 0, "12");
    ASSERT_NE(bike_, nullptr);
    no_rider();
    // Turned and leaned, so that the body's rotation matters.
    orient_bike(*bike_, {0.2, 1, 0.1}, 0.9);
  };
  ASSERT_TRUE(build_shader_programs());
  turned_bike();
  const std::vector<int> gpu = reflection(kThirdPerson);
  destroy_bike(bike_);
  purge_models(true);
  free_shader_programs();
  turned_bike();
  const std::vector<int> cpu = reflection(kThirdPerson);

  const Added g = added(gpu), c = added(cpu);
  EXPECT_GT(c.pixels, 300);  // the chrome shows
  // Touched pixels must agree within 5% and the summed change within 10%.
  EXPECT_NEAR(g.pixels, c.pixels, c.pixels / 20);
  EXPECT_NEAR(static_cast<double>(g.sum), static_cast<double>(c.sum),
              0.1 * static_cast<double>(c.sum));
  int far_apart = 0;
  for (size_t i = 0; i < gpu.size(); i += 3)
    far_apart += std::abs(gpu[i] + gpu[i + 1] + gpu[i + 2] - cpu[i] - cpu[i + 1] - cpu[i + 2]) > 90;
  EXPECT_LT(far_apart, c.pixels / 10);
}

TEST_F(BikeDrawTest, FirstPersonReflectsTheFrameButNotTheForkUntilACrash) {
  bike_ = create_bike("kx450f(2018)", 0, "12");
  ASSERT_NE(bike_, nullptr);
  no_rider();
  const Added third = added(reflection(kThirdPerson));
  const Added seat = added(reflection(kFirstPersonHidden));
  EXPECT_GT(seat.pixels, 300);  // the tank
  // At least 50 fewer reflective pixels from the seat than in the third-person view, the fork
  // sliders being left out.
  EXPECT_LT(seat.pixels, third.pixels - 50);  // no sliders
  bike_->crash.counter = 10;
  const Added crashed = added(reflection(kFirstPersonHidden));
  // The crash brings at least 50 reflective pixels back.
  EXPECT_GT(crashed.pixels, seat.pixels + 50);
}

}  // namespace
}  // namespace ks

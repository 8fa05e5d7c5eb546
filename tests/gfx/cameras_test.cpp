// The scene's camera numbers: projection extents, the chase camera's three speed cases and
// the orbit, the track cameras' aim, keyframed paths and their key files.
#include <gtest/gtest.h>

#include <cmath>
#include <ode/ode.h>

#include "fs/vfs.h"
#include "gfx/cameras.h"
#include "physics/bike_state.h"
#include "support/test_support.h"
#include "track/cameras.h"
#include "track/heightfield.h"

namespace ks {
namespace {

TEST(ProjectionTest, WideFramesKeepTheVerticalExtent) {
  struct Case {
    int width, height;
    double fov, horizontal, vertical;
  };
  const Case cases[] = {
      {800, 600, 90, 1.0, 0.75},           // 4:3
      {1280, 720, 90, 4.0 / 3.0, 0.75},    // 16:9 sees more to the sides
      {600, 800, 90, 1.0, 4.0 / 3.0},      // taller than 4:3 keeps the horizontal extent
      {1024, 768, 60, 0.57735, 0.43301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fov " << c.fov);
    const Extents e = projection_extents(c.width, c.height, c.fov);
    EXPECT_NEAR(e.horizontal, c.horizontal, 1e-4);
    EXPECT_NEAR(e.vertical, c.vertical, 1e-4);
  }
}

class ChaseTest : public testing::Test {
 protected:
  void SetUp() override {
    world_ = dWorldCreate();
    body_ = dBodyCreate(world_);
    bike_.bodies[kFrameBody] = body_;
    hf_.size = 33;
    hf_.spacing = 4;
    hf_.heights.assign(33 * 33, 0.0f);
  }
  void TearDown() override { dWorldDestroy(world_); }

  // A bike at (x, 10, z) facing -z, moving with (vx, 0, vz).
  void place(double vx, double vz) {
    dBodySetPosition(body_, 64, 10, 64);
    dMatrix3 r;
    dRSetIdentity(r);
    dBodySetRotation(body_, r);
    dBodySetLinearVel(body_, vx, 0, vz);
  }

  dWorldID world_ = nullptr;
  dBodyID body_ = nullptr;
  BikeState bike_;
  HeightField hf_;
};

TEST_F(ChaseTest, EyeFollowsHeadingSlowAndMotionFast) {
  ChaseSettings s;
  s.centre = {0, 2, 0};
  s.distance = 10;
  s.height = 5;
  struct Case {
    const char* what;
    double vx, vz;
    double eye_x, eye_z;
  };
  const Case cases[] = {
      // At 10 ft/s and below: straight behind the frame's forward axis (+z behind -z).
      {"slow, sideways motion", 8, 0, 64, 74},
      // At 30 ft/s and above: behind the motion.
      {"fast to +x", 40, 0, 54, 64},
      // At 20 ft/s: halfway from the unit forward axis to the velocity, (10, 0, -0.5)
      // behind, so mostly behind the motion.
      {"blend", 20, 0, 64 - 10 * 10 / std::hypot(10, 0.5), 64 + 10 * 0.5 / std::hypot(10, 0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place(c.vx, c.vz);
    const View v = chase_view(bike_, &hf_, s);
    EXPECT_NEAR(v.eye[0], c.eye_x, 1e-6);
    EXPECT_NEAR(v.eye[2], c.eye_z, 1e-6);
    EXPECT_NEAR(v.eye[1], 17, 1e-6);  // centre 12 + height 5, well above ground + 5
    // Looks at the chase centre with no roll: back axis from the centre to the eye, right
    // axis horizontal, all unit and orthogonal.
    const Vec3d back{v.orientation[6], v.orientation[7], v.orientation[8]};
    const Vec3d right{v.orientation[0], v.orientation[1], v.orientation[2]};
    const Vec3d up{v.orientation[3], v.orientation[4], v.orientation[5]};
    const Vec3d to_eye = sub({v.eye[0], v.eye[1], v.eye[2]}, {64, 12, 64});
    EXPECT_NEAR(dot(back, to_eye), length(to_eye), 1e-9);
    EXPECT_NEAR(right[1], 0, 1e-12);
    EXPECT_NEAR(dot(right, up), 0, 1e-9);
    EXPECT_NEAR(length(up), 1, 1e-9);
    EXPECT_GT(up[1], 0);
  }
}

TEST_F(ChaseTest, RigidStaysBehindAndGroundLiftsTheEye) {
  ChaseSettings s;
  s.centre = {0, 2, 0};
  s.rigid = true;
  place(40, 0);
  hf_.heights.assign(33 * 33, 20.0f);
  const View v = chase_view(bike_, &hf_, s);
  EXPECT_NEAR(v.eye[0], 64, 1e-9);
  EXPECT_NEAR(v.eye[2], 74, 1e-9);
  EXPECT_NEAR(v.eye[1], 25, 1e-9);  // ground 20 + 5 beats centre 12 + 5
}

TEST_F(ChaseTest, OrbitCirclesAtItsAngle) {
  ChaseSettings s;
  s.centre = {0, 0, 0};
  s.controls_active = false;
  s.orbit_angle = kPi / 2;
  s.orbit_distance = 8;
  s.orbit_height = 3;
  place(40, 0);
  const View v = chase_view(bike_, &hf_, s);
  EXPECT_NEAR(v.eye[0], 72, 1e-9);
  EXPECT_NEAR(v.eye[2], 64, 1e-9);
  EXPECT_NEAR(v.eye[1], 13, 1e-9);
}

TEST(AimedViewTest, YawAndPitchPointTheView) {
  Camera c;
  c.position = {1, 2, 3};
  c.yaw = static_cast<float>(kPi / 2);  // towards +x
  c.pitch = 0;
  View v = aimed_view(c);
  EXPECT_NEAR(v.orientation[6], -1, 1e-6);  // back = -x
  EXPECT_NEAR(v.orientation[4], 1, 1e-6);   // up = +y
  EXPECT_NEAR(v.orientation[2], 1, 1e-6);   // right = +z when looking along +x
  c.pitch = static_cast<float>(-kPi / 4);
  v = aimed_view(c);
  EXPECT_NEAR(v.orientation[7], std::sqrt(0.5), 1e-6);  // looking down: back tips up
}

TEST(CameraPathTest, HermiteBetweenKeysAndEndsHeld) {
  CameraPath p;
  const float ids[4] = {0, 0, 0, 1};
  auto key = [&](float x, int tic) {
    CameraKey k;
    k.position = {x, 0, 0};
    std::copy(ids, ids + 4, k.rotation.begin());
    k.tic = tic;
    return k;
  };
  add_camera_key(p, key(10, 100));
  add_camera_key(p, key(0, 0));  // sorted in
  add_camera_key(p, key(30, 200));
  ASSERT_EQ(p.keys.front().tic, 0);
  View v;
  ASSERT_TRUE(camera_path_at(p, -5, v));
  EXPECT_NEAR(v.eye[0], 0, 1e-9);
  ASSERT_TRUE(camera_path_at(p, 500, v));
  EXPECT_NEAR(v.eye[0], 30, 1e-9);
  // Between keys 0 and 1: zero tangent at the first key (no neighbour before it), and at
  // key 1 half the neighbours' difference (30 - 0) / 2 = 15 over equal segments.
  // s = 0.5: h00 = 0.5, h10 = 0.125, h01 = 0.5, h11 = -0.125 -> 5 - 1.875 = 3.125.
  ASSERT_TRUE(camera_path_at(p, 50, v));
  EXPECT_NEAR(v.eye[0], 3.125, 1e-6);
  ASSERT_TRUE(camera_path_at(p, 100, v));
  EXPECT_NEAR(v.eye[0], 10, 1e-6);
  EXPECT_FALSE(camera_path_at(CameraPath{}, 0, v));
}

TEST(CameraPathTest, RotationsTakeTheShortWay) {
  // The same rotation written with both signs interpolates to itself.
  CameraPath p;
  CameraKey a, b;
  const double h = std::sqrt(0.5);
  a.rotation = {0, static_cast<float>(h), 0, static_cast<float>(h)};
  b.rotation = {0, static_cast<float>(-h), 0, static_cast<float>(-h)};
  a.tic = 0;
  b.tic = 10;
  add_camera_key(p, a);
  add_camera_key(p, b);
  View v;
  ASSERT_TRUE(camera_path_at(p, 5, v));
  const std::array<double, 9> m = quaternion_to_orientation(a.rotation);
  for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(v.orientation[k], m[k], 1e-5) << k;
}

TEST(CameraPathTest, QuaternionRoundTrip) {
  Camera c;
  c.yaw = 0.7f;
  c.pitch = -0.3f;
  const View v = aimed_view(c);
  const std::array<double, 9> back = quaternion_to_orientation(orientation_to_quaternion(v.orientation));
  for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(back[k], v.orientation[k], 1e-5) << k;
}

class KeyFileTest : public testing::Test {
 protected:
  void SetUp() override { test::use_roots(home_.path(), data_.path()); }
  test::TempDir home_, data_;
};

TEST_F(KeyFileTest, RoundTripAndABadLineFails) {
  CameraPath p;
  CameraKey k;
  k.position = {1.5f, 2.25f, -3.125f};
  k.rotation = {0, 0.6f, 0, 0.8f};
  k.extra = 0.5f;
  k.tic = 640;
  add_camera_key(p, k);
  k.tic = 1280;
  k.position[0] = 7;
  add_camera_key(p, k);
  ASSERT_TRUE(save_camera_keys(p, "  flyover "));
  const std::string text = test::read_file(home_ / "keycam/flyover");
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "1.5000 2.2500 -3.1250 0.0000 0.6000 0.0000 0.8000 0.50 640\n");
  CameraPath q;
  ASSERT_TRUE(load_camera_keys(q, "flyover"));
  ASSERT_EQ(q.keys.size(), 2u);
  EXPECT_EQ(q.keys[1].tic, 1280);
  EXPECT_FLOAT_EQ(q.keys[1].position[0], 7);
  EXPECT_FLOAT_EQ(q.keys[0].rotation[3], 0.8f);

  test::write_file(home_ / "keycam/short", "1 2 3 0 0 0 1 0.5 10\n1 2 3 0 0 0 1 0.5\n");
  CameraPath r = q;
  EXPECT_FALSE(load_camera_keys(r, "short"));
  EXPECT_EQ(r.keys.size(), 2u);  // left as it was
  EXPECT_FALSE(load_camera_keys(r, "missing"));
}

TEST(SmoothedGroundTest, AveragesWithinTheRadius) {
  HeightField hf;
  hf.size = 9;
  hf.spacing = 4;
  hf.heights.assign(81, 0.0f);
  for (int j = 0; j < 9; ++j)
    for (int i = 5; i < 9; ++i) hf.heights[static_cast<size_t>(j * 9 + i)] = 8;
  EXPECT_NEAR(smoothed_ground_height(hf, 4, 16), 0, 1e-9);   // all samples within 10+4 ft are low
  EXPECT_NEAR(smoothed_ground_height(hf, 30, 16), 8, 1e-9);
  const double mid = smoothed_ground_height(hf, 18, 16);
  EXPECT_GT(mid, 2);
  EXPECT_LT(mid, 6);
}

}  // namespace
}  // namespace ks

// The rider springs, the balance assists and the bike step, riding on flat hardpack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "base/math.h"
#include "physics/bike.h"
#include "physics/bike_catalog.h"
#include "physics/bike_setup.h"
#include "physics/bike_state.h"
#include "physics/bike_step.h"
#include "physics/drivetrain.h"
#include "physics/rider.h"
#include "physics/wheel_contact.h"
#include "physics/terrain_contact.h"
#include "physics/world.h"
#include "track/collision_shape.h"
#include "track/heightfield.h"
#include "seams/seams.h"
#include "tic/race.h"

namespace ks {
namespace {

constexpr double kMph = 5280.0 / 3600.0;  // ft/s per mph

// Flat ground at y = 0 (1026 ft a side by default), one hardpack-like material.
HeightField flat_field(int exponent = 8, float spacing = 2.0f) {
  HeightField hf;
  EXPECT_TRUE(init_height_field(hf, exponent, spacing, 0.0f));
  TileInfo& m = hf.materials[0];
  m.friction = {};
  m.friction[0] = {1.0f, 1};
  m.friction_count = 1;
  return hf;
}

class RiderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_physics_world());
    reset_simulation();
  }
  void TearDown() override {
    destroy_bike(bike);
    destroy_physics_world();
    reset_simulation();
  }

  // A fresh bike of the model (replacing any earlier one, clock back at tic 0) at stability
  // 100 with automatic shifting and dab, placed at the far +z end of the field facing -z.
  void make(const char* model, bool arcade = false,
            void (*tweak)(BikeSetup&) = nullptr) {
    destroy_bike(bike);
    now = 0;
    bike = create_bike(model, 0, "1");
    ASSERT_NE(bike, nullptr);
    BikeSetup s;
    reset_bike_setup(s);
    apply_stability_preset(s, 100);
    s.arcade.index = arcade ? 1 : 0;
    if (tweak != nullptr) tweak(s);
    setup_to_tuning(s, bike_model(bike->model), bike->tuning);
    if (tweak == nullptr) {
      ASSERT_NE(bike->tuning.flags[0] & kFlagAutoShift, 0);
      ASSERT_NE(bike->tuning.flags[0] & kFlagAutoDab, 0);
    }
    const double extent = (hf.size - 1) * static_cast<double>(hf.spacing);
    ASSERT_TRUE(place_bike(*bike, hf, {extent / 2, extent - 64, 0}, bike_ground_contacts));
  }

  void tic() {
    bike_ground_contacts(*bike, hf);
    world_step();
    bike_step(*bike, hf, now++);
    for (dBodyID b : bike->bodies) {
      const dReal* p = dBodyGetPosition(b);
      const dReal* v = dBodyGetLinearVel(b);
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::isfinite(p[i]) && std::isfinite(v[i])) << "tic " << now;
      }
    }
  }

  const dReal* frame_pos() const { return dBodyGetPosition(bike->bodies[kFrameBody]); }
  double speed() const {
    const dReal* v = dBodyGetLinearVel(bike->bodies[kFrameBody]);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  double up_y() const {
    dVector3 u;
    dBodyVectorToWorld(bike->bodies[kFrameBody], 0, 1, 0, u);
    return u[1];
  }
  // Heading of the frame's forward (-z) axis about +y.
  double heading() const {
    dVector3 fwd;
    dBodyVectorToWorld(bike->bodies[kFrameBody], 0, 0, -1, fwd);
    return std::atan2(-fwd[0], -fwd[2]);
  }

  HeightField hf = flat_field();
  BikeState* bike = nullptr;
  int now = 0;
};

// Every riding test runs with the balance controller (false) and with arcade physics.
class RiderModeTest : public RiderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RiderModeTest, StandsUprightAtRestForTenSeconds) {
  make("cr125", GetParam());
  const double start_y = frame_pos()[1];
  const dBodyID rider = bike->bodies[kRiderBody];
  for (int t = 0; t < 1280; ++t) {
    tic();
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(bike->crash.count, 0);
  EXPECT_GT(up_y(), std::cos(5 * kPi / 180));
  EXPECT_NEAR(frame_pos()[1], start_y, 0.5);
  EXPECT_LT(speed(), 0.1);
  // The springs hold the rider on the bike, near its riding position.
  const BikeModelInfo& m = bike_model(bike->model);
  dVector3 rest;
  dBodyGetRelPointPos(bike->bodies[kFrameBody], m.rider_pos.x - m.frame_pos.x,
                      m.rider_pos.y - m.frame_pos.y, m.rider_pos.z - m.frame_pos.z, rest);
  const dReal* p = dBodyGetPosition(rider);
  EXPECT_LT(std::hypot(p[0] - rest[0], p[1] - rest[1], p[2] - rest[2]), 1.0);
  // Standing still with the throttle shut the assist brakes the bike for the tic only.
  EXPECT_EQ(bike->controls.front_brake, 0);
  EXPECT_EQ(bike->controls.sit_dab, 0);
}

TEST_P(RiderModeTest, FullThrottleAcceleratesAndShiftsUp) {
  make("cr125", GetParam());
  for (int t = 0; t < 64; ++t) tic();  // settle
  set_control(*bike, Control::clutch, 1);
  set_control(*bike, Control::throttle, 1);
  int highest_gear = bike->drivetrain.gear;
  double t30 = -1, t60 = -1, top = 0;
  for (int t = 0; t < 128 * 20; ++t) {
    tic();
    if (HasFatalFailure()) return;
    highest_gear = std::max(highest_gear, bike->drivetrain.gear);
    top = std::max(top, speed());
    if (t30 < 0 && speed() >= 30 * kMph) t30 = (t + 1) * kTicSeconds;
    if (t60 < 0 && speed() >= 60 * kMph) t60 = (t + 1) * kTicSeconds;
    if (frame_pos()[2] < 40) break;  // near the end of the field
  }
  std::printf("cr125%s: 0-30 mph %.2f s, 0-60 mph %.2f s, top %.1f mph, gear %d\n",
              GetParam() ? " (arcade)" : "", t30, t60,
              top / kMph, highest_gear + 1);
  EXPECT_EQ(bike->crash.count, 0);
  EXPECT_GT(t30, 0);
  EXPECT_LT(t30, 8);
  EXPECT_GE(highest_gear, 2);
  EXPECT_GT(up_y(), 0.9);
}

TEST_P(RiderModeTest, SteerInputTurnsWithoutFalling) {
  make("cr125", GetParam());
  set_control(*bike, Control::clutch, 1);
  set_control(*bike, Control::throttle, 0.6);
  while (speed() < 25 && now < 128 * 10) {
    tic();
    if (HasFatalFailure()) return;
  }
  ASSERT_GE(speed(), 25);
  const double h0 = heading();
  set_control(*bike, Control::throttle, 0.3);
  set_control(*bike, Control::steer, 0.5);
  double turned = 0, last = h0;
  for (int t = 0; t < 128 * 3; ++t) {
    tic();
    if (HasFatalFailure()) return;
    double d = heading() - last;
    if (d > kPi) d -= 2 * kPi;
    if (d < -kPi) d += 2 * kPi;
    turned += d;
    last = heading();
    ASSERT_GT(up_y(), 0.3) << "fell at tic " << t;
  }
  EXPECT_EQ(bike->crash.count, 0);
  EXPECT_GT(std::abs(turned), 30 * kPi / 180);
}

INSTANTIATE_TEST_SUITE_P(BalanceAndArcade, RiderModeTest, ::testing::Bool());

TEST_F(RiderTest, StraightRideAtThirtyMphStaysUpForAMinute) {
  hf = flat_field(9, 4.0f);  // 4100 ft a side
  make("cr125");
  set_control(*bike, Control::clutch, 1);
  set_control(*bike, Control::throttle, 0.6);
  while (speed() < 44 && now < 128 * 10) {
    tic();
    if (HasFatalFailure()) return;
  }
  ASSERT_GE(speed(), 44);
  const double h0 = heading();
  double worst10 = 0, worst = 0, lowest_up = 1;
  for (int t = 0; t < 128 * 60; ++t) {
    set_control(*bike, Control::throttle, std::clamp(0.4 + (44 - speed()) * 0.1, 0.0, 1.0));
    tic();
    if (HasFatalFailure()) return;
    worst = std::max(worst, std::abs(std::remainder(heading() - h0, 2 * kPi)));
    if (t < 128 * 10) worst10 = worst;
    lowest_up = std::min(lowest_up, up_y());
  }
  std::printf("straight at %.1f mph: worst heading error %.1f deg in 10 s, %.1f deg in 60 s\n",
              speed() / kMph, worst10 * 180 / kPi, worst * 180 / kPi);
  // Inside the roll-rate controller's dead band the bike must right itself: a steering
  // damper that also held the bike's yaw left it settled in a 3 degree lean, turning
  // 18 degrees every 10 s.
  EXPECT_EQ(bike->crash.count, 0);
  EXPECT_GT(lowest_up, 0.99);
  EXPECT_LT(worst, 4 * kPi / 180);
}

// Without the roll-rate controller (stability 80 and below: direct steering only) a bike
// rolling straight at 30 mph with the bars let go stays up by itself.
TEST_F(RiderTest, StraightRideHoldsItselfUpAtEveryStability) {
  hf = flat_field(9, 4.0f);
  for (int stability : {0, 40, 80}) {
    destroy_bike(bike);
    now = 0;
    bike = create_bike("cr125", 0, "1");
    ASSERT_NE(bike, nullptr);
    BikeSetup s;
    reset_bike_setup(s);
    apply_stability_preset(s, stability);
    s.arcade.index = 0;
    setup_to_tuning(s, bike_model(bike->model), bike->tuning);
    const double extent = (hf.size - 1) * static_cast<double>(hf.spacing);
    ASSERT_TRUE(place_bike(*bike, hf, {extent / 2, extent - 64, 0}, bike_ground_contacts));
    set_control(*bike, Control::clutch, 1);
    set_control(*bike, Control::throttle, 0.6);
    while (speed() < 44 && now < 128 * 10) tic();
    ASSERT_GE(speed(), 44) << stability;
    const double h0 = heading();
    double lowest_up = 1;
    for (int t = 0; t < 128 * 20; ++t) {
      set_control(*bike, Control::throttle, std::clamp(0.4 + (44 - speed()) * 0.1, 0.0, 1.0));
      tic();
      if (HasFatalFailure()) return;
      lowest_up = std::min(lowest_up, up_y());
    }
    EXPECT_EQ(bike->crash.count, 0) << stability;
    EXPECT_GT(lowest_up, 0.98) << stability;
    EXPECT_LT(std::abs(std::remainder(heading() - h0, 2 * kPi)), 45 * kPi / 180) << stability;
  }
}

TEST_F(RiderTest, TurnTightensAsTheSteerInputGrows) {
  double last = 1e9;
  for (double steer : {0.2, 0.4, 0.7}) {
    make("cr125");
    set_control(*bike, Control::clutch, 1);
    set_control(*bike, Control::throttle, 0.6);
    while (speed() < 25 && now < 128 * 10) tic();
    set_control(*bike, Control::throttle, 0.3);
    set_control(*bike, Control::steer, steer);
    for (int t = 0; t < 256; ++t) tic();  // settle into the turn
    const double h0 = heading();
    double v = 0;
    for (int t = 0; t < 128; ++t) {
      tic();
      v += speed() / 128;
    }
    const double rate = std::abs(std::remainder(heading() - h0, 2 * kPi));  // over 1 s
    const double radius = v / rate;
    std::printf("steer %.1f: radius %.1f ft at %.1f ft/s\n", steer, radius, v);
    EXPECT_EQ(bike->crash.count, 0) << steer;
    EXPECT_LT(radius, last) << steer;
    last = radius;
  }
}

// One sphere of a body shape at the body's centre.
CollisionShape ball(const char* name, float radius) {
  CollisionShape s;
  s.name = name;
  s.spheres.push_back(CollisionSphere{{0, 0, 0}, {}, radius, 0.8f, 2500, 250});
  s.bound = radius;
  return s;
}

TEST_F(RiderTest, ViolentRiderStopCrashesAndTheRiderRemounts) {
  make("cr125");
  for (int t = 0; t < 128; ++t) tic();
  ASSERT_EQ(bike->crash.count, 0);
  const dBodyID rider = bike->bodies[kRiderBody];
  // As if the rider had been stopped from 100 ft/s within the last four tics.
  for (auto& v : bike->rider_velocity_history) v = {0, 0, -100};
  tic();
  EXPECT_EQ(bike->crash.count, 1);
  EXPECT_GT(bike->crash.counter, 500);
  EXPECT_EQ(dJointGetBody(bike->joints[kRiderJoint], 0), nullptr);
  EXPECT_EQ(bike->controls.throttle, 0);
  // While the rider still slides, the counter waits.
  const int counter = bike->crash.counter;
  for (int t = 0; t < 64; ++t) {
    dBodySetLinearVel(rider, 0, 0, 10);
    tic();
  }
  EXPECT_EQ(bike->crash.counter, counter);
  // The counter runs down once the rider lies still, the recovery pulls him back and he
  // gets on again.
  for (int t = 0; t < 128 * 30 && bike->crash.counter > 0; ++t) {
    tic();
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(bike->crash.counter, 0);
  EXPECT_EQ(dJointGetBody(bike->joints[kRiderJoint], 0), rider);
  for (int t = 0; t < 256; ++t) tic();
  EXPECT_EQ(bike->crash.count, 1);  // rides on without crashing again
}

TEST_F(RiderTest, DroppedUpsideDownCrashesAndRecovers) {
  bike = create_bike("cr125", 0, "1");
  ASSERT_NE(bike, nullptr);
  for (auto& s : bike->shapes) s.reset();
  bike->shapes[kRiderBody] = ball("rider", 0.6f);
  bike->shapes[kFrameBody] = ball("frame", 0.5f);
  bike->shapes[kForkUpperBody] = ball("fork", 0.4f);
  reset_bike(*bike);
  orient_bike(*bike, {0, 0, 1}, kPi);
  const dReal* p = dBodyGetPosition(bike->bodies[kRiderBody]);
  translate_bike(*bike, {512 - p[0], 3 - p[1], 960 - p[2]});
  int crashed_at = -1;
  for (int t = 0; t < 128 * 40; ++t) {
    tic();
    if (HasFatalFailure()) return;
    if (crashed_at < 0 && bike->crash.count > 0) crashed_at = t;
    if (crashed_at >= 0 && bike->crash.counter == 0) break;
  }
  EXPECT_GE(crashed_at, 0);
  EXPECT_EQ(bike->crash.counter, 0);
  EXPECT_EQ(dJointGetBody(bike->joints[kRiderJoint], 0), bike->bodies[kRiderBody]);
  EXPECT_GT(dBodyGetPosition(bike->bodies[kFrameBody])[1], 0);  // never through the ground
}

struct AccelRun {
  double t30 = -1, t60 = -1, top = 0;
  int gear = 0;
};

TEST_F(RiderTest, AccelerationOrderOfTheClasses) {
  hf = flat_field(9, 4.0f);  // 4100 ft of straight
  const char* models[] = {"rs50cr", "cr125", "crf250(2017)", "yz450f(2018)"};
  AccelRun runs[4];
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_GE(find_bike_model_exact(models[k]), 0) << models[k];
    make(models[k]);
    for (int t = 0; t < 64; ++t) tic();
    set_control(*bike, Control::clutch, 1);
    set_control(*bike, Control::throttle, 1);
    AccelRun& r = runs[k];
    double two_seconds_ago = 0;
    for (int t = 0; t < 128 * 60 && frame_pos()[2] > 100; ++t) {
      tic();
      if (HasFatalFailure()) return;
      const double v = speed();
      r.gear = std::max(r.gear, bike->drivetrain.gear);
      r.top = std::max(r.top, v);
      if (r.t30 < 0 && v >= 30 * kMph) r.t30 = (t + 1) * kTicSeconds;
      if (r.t60 < 0 && v >= 60 * kMph) r.t60 = (t + 1) * kTicSeconds;
      if (t % 256 == 0) {
        if (t > 0 && v - two_seconds_ago < 0.25) break;  // at top speed
        two_seconds_ago = v;
      }
    }
    // What the gearing allows: the upshift rpm in top gear on the rear tyre.
    const BikeModelInfo& m = bike_model(bike->model);
    const double geared = m.upshift_rpm / kRadPerSecToRpm /
                          total_ratio(m, top_gear(m), bike->tuning.final_drive_ratio) *
                          (m.rear_wheel.torus_radius + m.rear_wheel.section_radius);
    std::printf("%-13s 0-30 mph %5.2f s  0-60 mph %5.2f s  top %5.1f mph  highest gear %d"
                "  (gearing: %5.1f mph at the upshift rpm in top)\n",
                models[k], r.t30, r.t60, r.top / kMph, r.gear + 1, geared / kMph);
    EXPECT_EQ(bike->crash.count, 0) << models[k];
    EXPECT_GE(r.gear, 2) << models[k];
    EXPECT_GT(r.t30, 0) << models[k];
  }
  // Each class beats the one below it to 30 mph.
  for (size_t k = 1; k < 4; ++k) EXPECT_LT(runs[k].t30, runs[k - 1].t30) << models[k];
}

TEST_F(RiderTest, FullBrakingFromFortyMphStopsStraightWithoutAFlip) {
  make("cr125");
  set_control(*bike, Control::clutch, 1);
  set_control(*bike, Control::throttle, 1);
  while (speed() < 40 * kMph && now < 128 * 20) tic();
  ASSERT_GE(speed(), 40 * kMph);
  const double h0 = heading();
  const double z0 = frame_pos()[2], x0 = frame_pos()[0];
  set_control(*bike, Control::throttle, 0);
  set_control(*bike, Control::front_brake, 1);
  set_control(*bike, Control::rear_brake, 1);
  double lowest_up = 1;
  for (int t = 0; t < 128 * 10 && speed() > 0.5; ++t) {
    tic();
    if (HasFatalFailure()) return;
    lowest_up = std::min(lowest_up, up_y());
  }
  const double dist = std::hypot(frame_pos()[2] - z0, frame_pos()[0] - x0);
  std::printf("cr125 braking from 40 mph: %.1f ft\n", dist);
  EXPECT_LT(speed(), 0.5);
  EXPECT_EQ(bike->crash.count, 0);
  EXPECT_GT(lowest_up, 0.95);  // no flip, no fall
  EXPECT_LT(std::abs(std::remainder(heading() - h0, 2 * kPi)), 5 * kPi / 180);
  EXPECT_GT(dist, 30);
  EXPECT_LT(dist, 200);
}

TEST_F(RiderTest, ClosedThrottleSlowsFasterThanCoasting) {
  double lost[2] = {};
  for (int engaged = 0; engaged < 2; ++engaged) {
    make("cr125");
    set_control(*bike, Control::clutch, 1);
    set_control(*bike, Control::throttle, 1);
    while (speed() < 40 * kMph && now < 128 * 20) tic();
    const double v0 = speed();
    set_control(*bike, Control::throttle, 0);
    set_control(*bike, Control::clutch, engaged);
    for (int t = 0; t < 128; ++t) tic();
    lost[engaged] = v0 - speed();
    EXPECT_EQ(bike->crash.count, 0);
  }
  std::printf("speed lost in 1 s from 40 mph: coasting %.2f ft/s, engine braking %.2f ft/s\n",
              lost[0], lost[1]);
  EXPECT_GT(lost[0], 0);
  EXPECT_GT(lost[1], lost[0] + 1);
}

// Front tyre compression averaged over the first two seconds of a first-gear launch.
TEST_F(RiderTest, RearwardLeanUnloadsTheFrontOnALaunch) {
  double depth[2] = {};
  const double leans[2] = {-1, 1};
  for (int k = 0; k < 2; ++k) {
    make("cr125", false, [](BikeSetup& s) {
      s.stop_wheelies.index = 0;  // "No"
      s.auto_shift.index = 0;
    });
    ASSERT_EQ(bike->tuning.flags[0] & kFlagStopWheelies, 0);
    for (int t = 0; t < 64; ++t) tic();
    set_control(*bike, Control::clutch, 1);
    set_control(*bike, Control::throttle, 1);
    set_control(*bike, Control::lean, leans[k]);
    for (int t = 0; t < 256; ++t) {
      tic();
      if (HasFatalFailure()) return;
      depth[k] += bike->front_contact.depth / 256.0;
    }
    EXPECT_EQ(bike->drivetrain.gear, 0);
    EXPECT_EQ(bike->crash.count, 0);
  }
  std::printf("front tyre depth on a launch: lean -1 %.4f ft, lean +1 %.4f ft\n", depth[0],
              depth[1]);
  EXPECT_LT(depth[1], depth[0]);
}

// A first-gear clutch launch with the rider leaning back. The front can only leave the
// ground when the rear tyre pushes harder than the weight times its lever over the rear
// contact divided by the height of the centre of gravity: about 1.06 times the weight for
// a cr125 and its rider, whose mass is mostly in the frame box. Ground that grips 1.25
// lets it up; the flat test ground (grip 1) can't, whatever the torque. The wheelie stop
// cuts the engine as soon as the front is up.
TEST_F(RiderTest, ClutchLaunchWheeliesOnGrippyGroundUnlessStopped) {
  struct Case {
    bool grippy;
    bool stop_wheelies;
    bool wheelies;
  };
  const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    hf = flat_field();
    if (c.grippy) hf.materials[0].friction[0] = {1.25f, 1};
    if (c.stop_wheelies) {
      make("cr125", false, [](BikeSetup& s) { s.auto_shift.index = 0; });
      ASSERT_NE(bike->tuning.flags[0] & kFlagStopWheelies, 0);
    } else {
      make("cr125", false, [](BikeSetup& s) {
        s.stop_wheelies.index = 0;  // "No"
        s.auto_shift.index = 0;
      });
      ASSERT_EQ(bike->tuning.flags[0] & kFlagStopWheelies, 0);
    }
    for (int t = 0; t < 64; ++t) tic();
    // Rev against the open clutch, then let it out.
    set_control(*bike, Control::clutch, 0);
    set_control(*bike, Control::throttle, 1);
    set_control(*bike, Control::lean, 1);
    for (int t = 0; t < 64; ++t) tic();
    set_control(*bike, Control::clutch, 1);
    double pitch = 0;
    int up = 0, longest = 0;
    for (int t = 0; t < 256; ++t) {
      tic();
      if (HasFatalFailure()) return;
      dVector3 fwd;
      dBodyVectorToWorld(bike->bodies[kFrameBody], 0, 0, -1, fwd);
      pitch = std::max(pitch, std::asin(std::clamp(static_cast<double>(fwd[1]), -1.0, 1.0)));
      up = bike->front_contact.depth <= 0 && bike->rear_contact.depth > 0 ? up + 1 : 0;
      longest = std::max(longest, up);
    }
    std::printf("clutch launch (%s, stop wheelies %s): pitch %.1f deg, front up %.2f s\n",
                c.grippy ? "grip 1.25" : "grip 1", c.stop_wheelies ? "on" : "off", pitch * 180 / kPi,
                longest * kTicSeconds);
    EXPECT_EQ(bike->drivetrain.gear, 0);
    EXPECT_EQ(bike->crash.count, 0);
    if (c.wheelies) {
      EXPECT_GT(pitch, 14 * kPi / 180) << c.grippy << c.stop_wheelies;
      EXPECT_GT(longest, 48) << c.grippy << c.stop_wheelies;
    } else {
      EXPECT_LT(pitch, 12 * kPi / 180) << c.grippy << c.stop_wheelies;
      EXPECT_LT(longest, 32) << c.grippy << c.stop_wheelies;
    }
  }
}

// Dropped nose first from 20 ft while moving forward: the bike goes over its front wheel,
// the rider is thrown, nothing sinks into the ground, and the rider gets back on. (Nose
// down by 57 degrees instead, the fork and the assists ride the landing out.)
TEST_F(RiderTest, NoseFirstLandingFromAHeightCrashesAndRecovers) {
  make("cr125");
  bike->shapes[kRiderBody] = ball("rider", 0.6f);
  bike->shapes[kFrameBody] = ball("frame", 0.5f);
  bike->shapes[kForkUpperBody] = ball("fork", 0.4f);
  const dReal* p = dBodyGetPosition(bike->bodies[kFrameBody]);
  const std::array<double, 3> at = {p[0], p[1], p[2]};
  translate_bike(*bike, {-at[0], -at[1], -at[2]});
  orient_bike(*bike, {1, 0, 0}, 1.4);  // nose down by 80 degrees
  translate_bike(*bike, {at[0], at[1] + 20, at[2]});
  for (dBodyID b : bike->bodies) dBodySetLinearVel(b, 0, 0, -15);
  int crashed_at = -1;
  double lowest = 1e9;
  for (int t = 0; t < 128 * 40; ++t) {
    tic();
    if (HasFatalFailure()) return;
    for (dBodyID b : bike->bodies)
      if (b != bike->bodies[kRiderBody]) lowest = std::min(lowest, dBodyGetPosition(b)[1]);
    if (crashed_at < 0 && bike->crash.count > 0) crashed_at = t;
    if (crashed_at >= 0 && bike->crash.counter == 0) break;
  }
  EXPECT_GE(crashed_at, 0);
  EXPECT_LT(crashed_at, 128 * 3);  // on the landing
  EXPECT_EQ(bike->crash.counter, 0);
  EXPECT_EQ(dJointGetBody(bike->joints[kRiderJoint], 0), bike->bodies[kRiderBody]);
  EXPECT_GT(lowest, 0);
}

TEST_F(RiderTest, FallenBikeTurnsTowardsItsRealignTarget) {
  for (bool with_target : {true, false}) {
    // The target lies 100 ft to the bike's right (+x); it starts facing -z.
    reset_seams();
    if (with_target) {
      tic_seam().realign_target = [](const BikeState& b, Vec3d& target) {
        const dReal* p = dBodyGetPosition(b.bodies[kFrameBody]);
        target = {p[0] + 100, p[1], p[2]};
        return true;
      };
    }
    make("cr125");
    bike->shapes[kRiderBody] = ball("rider", 0.6f);
    bike->shapes[kFrameBody] = ball("frame", 0.5f);
    for (int t = 0; t < 32; ++t) tic();
    // Lay it over by half a radian about its own forward axis.
    const dReal* p = dBodyGetPosition(bike->bodies[kFrameBody]);
    const std::array<double, 3> at = {p[0], p[1], p[2]};
    translate_bike(*bike, {-at[0], -at[1], -at[2]});
    orient_bike(*bike, {0, 0, 1}, 0.5);
    translate_bike(*bike, {at[0], at[1] + 0.2, at[2]});
    double facing = 0;
    for (int t = 0; t < 256; ++t) {
      tic();
      if (HasFatalFailure()) return;
      dVector3 fwd;
      dBodyVectorToWorld(bike->bodies[kFrameBody], 0, 0, -1, fwd);
      facing = std::max(facing, fwd[0] / std::hypot(fwd[0], fwd[2]));
    }
    if (with_target) {
      EXPECT_GT(facing, 0.9);  // turned to face it
    } else {
      EXPECT_LT(facing, 0.1);  // nothing to turn to
    }
  }
}

TEST_F(RiderTest, BackingUpMovesAStoppedBikeBackwardsOnly) {
  make("cr125");
  for (int t = 0; t < 64; ++t) tic();
  const double z0 = frame_pos()[2];
  set_control(*bike, Control::back_up, 1);
  for (int t = 0; t < 256; ++t) tic();
  EXPECT_GT(frame_pos()[2] - z0, 1.0);  // +z is backwards
  EXPECT_EQ(bike->crash.count, 0);
  EXPECT_EQ(bike->controls.sit_dab, 0);  // the forced sit lasts one tic

  // Rolling faster than 5 ft/s the same input does nothing.
  double after[2] = {};
  for (int k = 0; k < 2; ++k) {
    make("cr125");
    set_control(*bike, Control::clutch, 1);
    set_control(*bike, Control::throttle, 0.6);
    while (speed() < 20 && now < 128 * 10) tic();
    set_control(*bike, Control::throttle, 0);
    set_control(*bike, Control::back_up, k);
    for (int t = 0; t < 64; ++t) tic();
    after[k] = speed();
  }
  EXPECT_GT(after[0], 5);
  EXPECT_NEAR(after[1], after[0], 1e-9);
}

// Random but smooth controls for a minute, in both modes: crashes are allowed, a value
// that isn't finite or a body flying off is not.
TEST_P(RiderModeTest, RandomSmoothControlsNeverBlowUp) {
  make("cr125", GetParam());
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);  // [0, 1)
  };
  const Control which[] = {Control::throttle, Control::clutch,  Control::front_brake,
                           Control::rear_brake, Control::steer, Control::lean,
                           Control::sit_dab};
  double value[7] = {}, target[7] = {};
  int ran = 0;
  const double extent = (hf.size - 1) * static_cast<double>(hf.spacing);
  for (int t = 0; t < 128 * 60; ++t) {
    if (t % 64 == 0) {
      for (size_t k = 0; k < 7; ++k) target[k] = next();
      target[4] = 2 * target[4] - 1;  // steer and lean both ways
      target[5] = 2 * target[5] - 1;
      target[1] = 1;                  // mostly engaged; the auto clutch does the rest
      target[2] *= 0.3;
      target[3] *= 0.3;
      set_control(*bike, Control::shift, t % 512 == 0 ? 1 : 0);
    }
    for (size_t k = 0; k < 7; ++k) {
      value[k] += (target[k] - value[k]) / 64;
      set_control(*bike, which[k], value[k]);
    }
    tic();
    if (HasFatalFailure()) return;
    for (dBodyID b : bike->bodies) {
      const dReal* v = dBodyGetLinearVel(b);
      ASSERT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 200) << "tic " << t;
      const dReal* p = dBodyGetPosition(b);
      ASSERT_GT(p[1], -1.0) << "through the ground at tic " << t;
    }
    ran = t;
    const dReal* p = frame_pos();
    if (p[0] < 16 || p[0] > extent - 16 || p[2] < 16 || p[2] > extent - 16) {
      break;  // near the edge of the field
    }
  }
  std::printf("random controls: %.1f s, %d crashes\n", ran * kTicSeconds, bike->crash.count);
  EXPECT_GT(ran, 128 * 10);
}

TEST(RiderControls, SettersClampAndCrashZeroes) {
  ASSERT_TRUE(create_physics_world());
  BikeState* b = create_bike("cr125", 0, "1");
  ASSERT_NE(b, nullptr);
  struct Case {
    Control c;
    double in;
    float BikeControls::*field;
    float expect;
  };
  const Case cases[] = {
      {Control::throttle, 2, &BikeControls::throttle, 1},
      {Control::throttle, -1, &BikeControls::throttle, 0},
      {Control::clutch, 0.5, &BikeControls::clutch, 0.5f},
      {Control::steer, -3, &BikeControls::steer, -1},
      {Control::lean, 0.25, &BikeControls::lean, 0.25f},
      {Control::sit_dab, std::nan(""), &BikeControls::sit_dab, 0},
      {Control::front_brake, 7, &BikeControls::front_brake, 1},
  };
  for (const Case& k : cases) {
    set_control(*b, k.c, k.in);
    EXPECT_EQ(b->controls.*k.field, k.expect) << static_cast<int>(k.c);
  }
  b->crash.counter = 600;
  for (Control c : {Control::throttle, Control::sit_dab, Control::back_up, Control::lean}) {
    set_control(*b, c, 1);
  }
  set_control(*b, Control::clutch, 1);
  EXPECT_EQ(b->controls.throttle, 0);
  EXPECT_EQ(b->controls.lean, 0);
  EXPECT_EQ(b->controls.back_up, 0);
  EXPECT_EQ(b->controls.clutch, 1);
  destroy_bike(b);
  destroy_physics_world();
}

TEST(RiderCrash, ToleranceDropsOnlyRightAfterALongJump) {
  const int land = 1000;
  EXPECT_DOUBLE_EQ(rider_crash_tolerance(land - 90, land, land), 1.0);       // 0.7 s of air
  EXPECT_DOUBLE_EQ(rider_crash_tolerance(land - 90, land, land + 32), 1.5);  // 0.25 s later
  EXPECT_DOUBLE_EQ(rider_crash_tolerance(land - 32, land, land), 1.5);       // a hop
  EXPECT_DOUBLE_EQ(rider_crash_tolerance(land + 5, land, land + 6), 1.5);    // in the air
}

}  // namespace
}  // namespace ks

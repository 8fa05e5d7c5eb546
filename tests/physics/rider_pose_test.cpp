// Rider pose: the two-bone reach, the feet on the pegs, dabbed and in a crash, and the
// skeleton holding its limb lengths while it reaches the grips and feet.
#include <gtest/gtest.h>

#include <cmath>

#include "base/math.h"
#include "physics/bike.h"
#include "physics/bike_catalog.h"
#include "physics/rider_pose.h"
#include "physics/terrain_contact.h"
#include "physics/world.h"
#include "track/heightfield.h"

namespace ks {
namespace {


// Length of a − b, the square root of the difference dotted with itself.
double dist(const Vec3d& a, const Vec3d& b) { return std::sqrt(dot(sub(a, b), sub(a, b))); }
// Returns p + d·k. With p at the origin it only scales d, which is how pole_side takes a
// projection.
Vec3d along(const Vec3d& p, const Vec3d& d, double k) {
  return {p[0] + d[0] * k, p[1] + d[1] * k, p[2] + d[2] * k};
}
// Expects a nonzero v, since the length l is used as a divisor. Each IkCase below keeps its target
// apart from its root.
Vec3d unit(const Vec3d& v) {
  const double l = std::sqrt(dot(v, v));
  return {v[0] / l, v[1] / l, v[2] / l};
}

// Compares component by component with one tolerance, tagging any failure with `what` and the axis
// index.
void expect_near(const Vec3d& got, const Vec3d& want, double tol, const char* what) {
  for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " axis " << c;
}

// ---- two-bone reach -------------------------------------------------------------------

struct IkCase {
  const char* name;
  // The tests below hold `a` as the bone from root to joint and `b` as the bone from joint to
  // target, with the joint bent towards `pole`.
  Vec3d root, target;
  double a, b;
  Vec3d pole;
};

const IkCase kIkCases[] = {
    {"arm, elbow down", {0, 0, 0}, {1.5, 0, 0}, 0.9, 1.15, {0.5, -3, 0}},
    {"leg, knee forward", {0, 4, 0}, {0, 1.6, 0.3}, 1.328, 1.701, {0, 4, -2}},
    {"pole far off the middle", {1, 2, 3}, {2, 1, 2.5}, 1.0, 1.0, {10, 10, -4}},
    {"just inside the reach", {0, 0, 0}, {0, 0, 0.95 * 2.0 - 1e-6}, 1.2, 0.8, {0, 1, 0}},
    {"near the root", {0, 0, 0}, {0.5, 0, 0}, 1.0, 1.2, {0, 0, 1}},
};

// Component of the pole direction square to the limb's line.
Vec3d pole_side(const IkCase& c) {
  // Subtracting p's projection onto the root-to-target direction leaves only the sideways part.
  // For the arm case, u = (1,0,0) and p = (0.5,−3,0) give (0,−3,0), so the elbow must have
  // negative y.
  const Vec3d u = unit(sub(c.target, c.root));
  const Vec3d p = sub(c.pole, c.root);
  return sub(p, along({0, 0, 0}, u, dot(u, p)));
}

// A positive dot with pole_side puts the joint on the pole's side of the root-to-target line, not
// merely somewhere at the right distances.
TEST(TwoBoneIk, ReachableTargetIsReachedWithBothLengthsBentTowardsThePole) {
  for (const IkCase& c : kIkCases) {
    const Vec3d j = two_bone_ik(c.root, c.target, c.a, c.b, c.pole);
    EXPECT_NEAR(dist(j, c.root), c.a, 1e-9) << c.name;
    EXPECT_NEAR(dist(j, c.target), c.b, 1e-9) << c.name;
    EXPECT_GT(dot(sub(j, c.root), pole_side(c)), 0) << c.name;
  }
}

TEST(TwoBoneIk, UnreachableTargetKeepsTheJointAtTheLimitedReach) {
  for (const IkCase& c : kIkCases) {
    const Vec3d u = unit(sub(c.target, c.root));
    const double reach = 0.95 * (c.a + c.b);
    // Factor 1.0 lands exactly on the limit, and 1.02 lies just past it.
    for (double factor : {1.0, 1.02, 3.0, 100.0}) {
      const Vec3d far = along(c.root, u, reach * factor);
      const Vec3d j = two_bone_ik(c.root, far, c.a, c.b, c.pole);
      const Vec3d end = along(c.root, u, reach);
      EXPECT_NEAR(dist(j, c.root), c.a, 1e-9) << c.name << " x" << factor;
      EXPECT_NEAR(dist(j, end), c.b, 1e-9) << c.name << " x" << factor;
      // Still bent towards the pole: never snapped straight.
      EXPECT_GT(dot(sub(j, c.root), pole_side(c)), 1e-3) << c.name << " x" << factor;
    }
  }
}

// Cases where the triangle has no proper solution, or the pole gives no side. The joint must still
// be finite and lie at distance `a` from the root.
TEST(TwoBoneIk, DegenerateInputsGiveAFiniteJointOnTheUpperSegment) {
  struct Case {
    const char* name;
    Vec3d target, pole;
    double a, b;
  };
  // Here 0.1 is less than 1.5 − 0.5 = 1.0, so no bend lets both bones meet the target.
  const Case cases[] = {
      {"target at the root", {0, 0, 0}, {0, 0, 1}, 1.0, 1.0},
      {"target at the root, unequal bones", {0, 0, 0}, {0, 0, 1}, 1.0, 2.0},
      {"closer than the bones' difference", {0.1, 0, 0}, {0, 1, 0}, 0.5, 1.5},
      {"pole on the line", {1.5, 0, 0}, {3, 0, 0}, 1.0, 1.0},
      {"pole at the root", {1.5, 0, 0}, {0, 0, 0}, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    const Vec3d j = two_bone_ik({0, 0, 0}, c.target, c.a, c.b, c.pole);
    // Checks all three coordinates of the joint.
    for (double v : j) EXPECT_TRUE(std::isfinite(v)) << c.name;
    EXPECT_NEAR(dist(j, {0, 0, 0}), c.a, 1e-9) << c.name;
  }
  // A pole on the line still leaves a properly bent reachable limb.
  const Vec3d j = two_bone_ik({0, 0, 0}, {1.5, 0, 0}, 1.0, 1.0, {3, 0, 0});
  // With bones of 1 and 1, a target at 1.5 is within the 1.9 reach. So even with no usable pole
  // side, the lower bone must still end on the target.
  EXPECT_NEAR(dist(j, {1.5, 0, 0}), 1.0, 1e-9);
}

// ---- feet and skeleton on a bike --------------------------------------------------------

constexpr float kGround = 0.5f;

// Fixture that creates the physics world, a flat field, and one cr125 moved to (30, 0, 30) for
// every test.
class RiderPoseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_physics_world());
    // The field's height is kGround, which the dab tests read back as a foot height of kGround +
    // 0.125.
    ASSERT_TRUE(init_height_field(hf, 5, 2.0f, kGround));
    bike = create_bike("cr125", 0, "7");
    ASSERT_NE(bike, nullptr);
    translate_bike(*bike, {30, 0, 30});
  }
  // The bike is destroyed before the world it was created in, and the field is cleared last.
  void TearDown() override {
    destroy_bike(bike);
    destroy_physics_world();
    clear_height_field(hf);
  }
  const RiderLimbs& limbs() const { return bike_model(bike->model).limbs; }
  // Turns a point in body-local coordinates, shifted by `extra`, into world coordinates using the
  // body's current pose. The float fields are widened before `extra` is added.
  Vec3d point(int body, const BikeVec3& p, Vec3d extra = {0, 0, 0}) const {
    dVector3 out;
    dBodyGetRelPointPos(bike->bodies[static_cast<size_t>(body)],
                        static_cast<double>(p.x) + extra[0], static_cast<double>(p.y) + extra[1],
                        static_cast<double>(p.z) + extra[2], out);
    return {out[0], out[1], out[2]};
  }
  // World position of foot rest k on the frame. `extra` shifts it in frame coordinates, which the
  // crash test uses for the swing.
  Vec3d peg(size_t k, Vec3d extra = {0, 0, 0}) const {
    return point(kFrameBody, limbs().foot_rest[k], extra);
  }
  // World position of hip k, taken from the rider body, not the frame.
  Vec3d hip(size_t k) const { return point(kRiderBody, limbs().hip[k]); }
  // Turns the whole bike about its forward axis so the frame rolls by `roll`.
  void roll_to(double roll) {
    // body_roll_angle's sign convention may differ from orient_bike's. When the first try misses,
    // the opposite angle is tried, and the ASSERT catches a miss either way.
    orient_bike(*bike, {0, 0, 1}, roll);
    if (std::fabs(body_roll_angle(bike->bodies[kFrameBody]) - roll) > 1e-6) {
      orient_bike(*bike, {0, 0, 1}, -roll);
    }
    ASSERT_NEAR(body_roll_angle(bike->bodies[kFrameBody]), roll, 1e-6);
  }

  HeightField hf;
  // Owned by the fixture: it is created in SetUp and destroyed in TearDown.
  BikeState* bike = nullptr;
};

// With dab_pose left at zero, the feet sit exactly on the pegs with no weight, whatever way the
// bike is turned.
TEST_F(RiderPoseTest, RidingFeetStayOnThePegs) {
  orient_bike(*bike, unit({0.3, 1, 0.2}), 0.7);
  const RiderFeet feet = rider_feet(*bike, hf);
  for (size_t k = 0; k < 2; ++k) {
    expect_near(feet.position[k], peg(k), 1e-9, "peg");
    EXPECT_EQ(feet.weight[k], 0.0);
  }
}

// Upright dab: each foot goes half the hip spacing outside its own hip, level with the hip in z.
// For hips at x = ±0.5 (dx = 1), the feet land at x = ±1.0.
TEST_F(RiderPoseTest, UprightStandstillDabPutsBothFeetHalfAHipOutside) {
  bike->controls.dab_pose = 1;
  const RiderFeet feet = rider_feet(*bike, hf);
  const Vec3d hl = hip(0), hr = hip(1);
  const double dx = hr[0] - hl[0];
  expect_near(feet.position[0], {hl[0] - 0.5 * dx, kGround + 0.125, hl[2]}, 1e-6, "left");
  expect_near(feet.position[1], {hr[0] + 0.5 * dx, kGround + 0.125, hr[2]}, 1e-6, "right");
  EXPECT_EQ(feet.weight[0], 1.0);
  EXPECT_EQ(feet.weight[1], 1.0);

  // Half the pose level: half way from the peg, with that weight.
  bike->controls.dab_pose = 0.5f;
  // Half the dab level must give a straight blend from peg to full dab, and the weight must follow
  // the level.
  const RiderFeet half = rider_feet(*bike, hf);
  for (size_t k = 0; k < 2; ++k) {
    const Vec3d mid = along(peg(k), sub(feet.position[k], peg(k)), 0.5);
    expect_near(half.position[k], mid, 1e-6, "half");
    EXPECT_EQ(half.weight[k], 0.5);
  }
}

// The forward values rise linearly with speed up to 15 ft/s and hold there. At 7.5 ft/s the value
// 0.2387 is midway between −0.1592 and 0.6366, and 30 ft/s repeats the 15 ft/s value.
TEST_F(RiderPoseTest, LeaningDabPutsOnlyTheLowFootDownSetForwardWithSpeed) {
  // A lean of 0.2 rad is 0.2546 of the way to the most lean (pi / 4): the low foot goes
  // 0.3727 of the hip width out beyond its own hip, and from 0.159 ft back when standing
  // to 0.637 ft forward from 15 ft/s on.
  struct Case {
    double roll;
    double speed;    // forward, ft/s
    size_t down;     // the foot that goes down
    double forward;  // ft ahead of the hip, along the frame's forward (-z)
  };
  const Case cases[] = {
      {0.2, 0, 0, -0.159154943}, {-0.2, 0, 1, -0.159154943}, {0.2, 15, 0, 0.636619772},
      {-0.2, 30, 1, 0.636619772}, {0.2, 7.5, 0, 0.238732415},
  };
  // This fits the upright half width shrunk by the lean fraction: 0.5 × (1 − 0.2546) ≈ 0.3727.
  const double outside = 0.372676046;  // of the hip width, beyond the low hip
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "roll " << c.roll << " speed " << c.speed);
    // Each case restarts from a reset bike at the fixture's spot, so roll and velocity from the
    // previous case don't carry over.
    reset_bike(*bike);
    translate_bike(*bike, {30, 0, 30});
    roll_to(c.roll);
    for (int b = 0; b < kBikeBodyCount; ++b) {
      // Every body gets the same −z velocity, and −z is forward, so the frame's forward speed is
      // c.speed.
      dBodySetLinearVel(bike->bodies[static_cast<size_t>(b)], 0, 0, -c.speed);
    }
    bike->controls.dab_pose = 1;
    const RiderFeet feet = rider_feet(*bike, hf);
    const size_t up = 1 - c.down;
    expect_near(feet.position[up], peg(up), 1e-9, "raised foot");
    EXPECT_EQ(feet.weight[up], 0.0);
    EXPECT_EQ(feet.weight[c.down], 1.0);

    const Vec3d hl = hip(0), hr = hip(1);
    const Vec3d d = sub(hr, hl);
    const Vec3d& h = c.down == 0 ? hl : hr;
    // A negative t on the left moves the foot from the left hip away from the right hip. The
    // forward distance is subtracted from z because forward is −z.
    const double t = c.down == 0 ? -outside : outside;
    const Vec3d want{h[0] + d[0] * t, kGround + 0.125, h[2] + d[2] * t - c.forward};
    expect_near(feet.position[c.down], want, 1e-6, "dabbed foot");
  }
}

// During a crash both feet always carry full weight, and they are pulled from a swung peg towards
// the points stored in rider_feet.
TEST_F(RiderPoseTest, CrashedFeetBlendTowardsTheStoredCrashPoints) {
  const std::array<Vec3d, 2> stored{Vec3d{20, 3, 25}, Vec3d{40, 1, 33}};
  for (size_t k = 0; k < 2; ++k)
    for (size_t c = 0; c < 3; ++c) bike->rider_feet[k].position[c] = static_cast<float>(stored[k][c]);
  struct Case {
    int counter;
    double pull;        // towards the stored point
    Vec3d left_swing;   // the left rest's swing in frame coordinates (the right mirrors x)
  };
  // Fit of the numbers: at 128 and above, the foot is fully at the stored point. From 128 down to
  // 64, the pull drops as (counter − 64)/64 (96 gives 0.5), with a floor of 1/128. Below 64 the
  // swing scales by counter/64, so 16 gives 1.75/4 = 0.4375 and (2/3)/4 = 1/6.
  const Case cases[] = {
      {600, 1.0, {-0.5, 1.75, 1.0}},
      {128, 1.0, {-0.5, 1.75, 1.0}},
      {96, 0.5, {-0.25, 1.75, 1.0}},
      {64, 1.0 / 128, {0, 1.75, 2.0 / 3}},
      {16, 1.0 / 128, {0, 0.4375, 1.0 / 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << c.counter);
    bike->crash.counter = c.counter;
    for (float level : {0.0f, 1.0f}) {
      bike->controls.dab_pose = level;
      const RiderFeet feet = rider_feet(*bike, hf);
      for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(feet.weight[k], 1.0);
        // Dabbing takes precedence under a counter of 128, so only the weight is checked there.
        if (level != 0 && c.counter < 128) continue;  // dabbed first; only the weight is fixed
        const Vec3d swing{k == 0 ? c.left_swing[0] : -c.left_swing[0], c.left_swing[1],
                          c.left_swing[2]};
        const Vec3d from = peg(k, swing);
        expect_near(feet.position[k], along(from, sub(stored[k], from), c.pull), 1e-5, "foot");
      }
    }
  }
}

TEST_F(RiderPoseTest, SkeletonHoldsLimbLengthsAndReachesGripsAndFeet) {
  struct Case {
    const char* name;
    Vec3d axis;
    double angle;
    Vec3d rider_shift;  // moves the rider body alone
    float dab;
    double throttle;
  };
  const Case cases[] = {
      {"rest", {0, 1, 0}, 0, {0, 0, 0}, 0, 0},
      {"turned and tilted", unit({0.2, 1, -0.4}), 1.1, {0, 0, 0}, 0, 1},
      {"rider forward and down", {0, 1, 0}, 0, {0, -0.3, -0.4}, 0, 0.5},
      {"dabbing upright", {0, 1, 0}, 0.3, {0, 0, 0}, 1, 0},
      {"dabbing leaned", {0, 0, 1}, 0.3, {0, 0, 0}, 1, 0},
  };
  const RiderLimbs& l = limbs();
  // Matches the two-bone clamp at 0.95 of the summed bone lengths, so "in reach" here means the IK
  // places the end exactly.
  const double arm_reach = 0.95 * static_cast<double>(l.upper_arm + l.forearm);
  const double leg_reach = 0.95 * static_cast<double>(l.thigh + l.shin);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_bike(*bike);
    translate_bike(*bike, {30, 0, 30});
    orient_bike(*bike, c.axis, c.angle);
    // Moving only the rider body shifts shoulders and hips relative to the grips and pegs, which
    // the limbs then have to span.
    const dReal* rp = dBodyGetPosition(bike->bodies[kRiderBody]);
    dBodySetPosition(bike->bodies[kRiderBody], rp[0] + c.rider_shift[0],
                     rp[1] + c.rider_shift[1], rp[2] + c.rider_shift[2]);
    bike->controls.dab_pose = c.dab;
    bike->controls.throttle = static_cast<float>(c.throttle);

    const RiderSkeleton sk = rider_skeleton(*bike, hf);
    const RiderFeet feet = rider_feet(*bike, hf);
    for (const PosedBone& bone : sk.bones) {
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(dot(bone.columns[i], bone.columns[i]), 1.0, 1e-9);
        EXPECT_NEAR(dot(bone.columns[i], bone.columns[(i + 1) % 3]), 0.0, 1e-9);
      }
      expect_near(cross(bone.columns[1], bone.columns[2]), bone.columns[0], 1e-9, "c0 = c1 x c2");
    }

    for (size_t k = 0; k < 2; ++k) {
      const Vec3d shoulder = point(kRiderBody, l.shoulder[k]);
      const Vec3d grip = point(kForkUpperBody, l.grip[k]);
      const Vec3d h = hip(k);
      // Arms must always be in reach, which is why the elbow checks below need no exception.
      ASSERT_LT(dist(shoulder, grip), arm_reach);
      const bool foot_in_reach = dist(h, feet.position[k]) < leg_reach;
      // Only riding feet are required to be in reach. A dabbed foot may lie beyond the leg's
      // limit.
      if (c.dab == 0) {
        ASSERT_TRUE(foot_in_reach);
      }

      // k = 1 picks the right bone, which relies on each right bone directly following its left
      // one.
      const PosedBone& fore = sk.bones[kLeftForearmBone + k];
      const PosedBone& upper = sk.bones[kLeftUpperArmBone + k];
      const PosedBone& shin = sk.bones[kLeftShinBone + k];
      const PosedBone& thigh = sk.bones[kLeftThighBone + k];
      expect_near(upper.pivot, shoulder, 1e-9, "shoulder pivot");
      expect_near(thigh.pivot, h, 1e-9, "hip pivot");
      EXPECT_NEAR(dist(fore.pivot, shoulder), static_cast<double>(l.upper_arm), 1e-4);
      EXPECT_NEAR(dist(fore.pivot, grip), static_cast<double>(l.forearm), 1e-4);
      EXPECT_NEAR(dist(shin.pivot, h), static_cast<double>(l.thigh), 1e-4);
      if (foot_in_reach) {
        EXPECT_NEAR(dist(shin.pivot, feet.position[k]), static_cast<double>(l.shin), 1e-4);
      } else {
        // A foot dabbed beyond reach: the knee stays bent and the shin is drawn longer.
        EXPECT_GT(dist(shin.pivot, feet.position[k]), static_cast<double>(l.shin));
      }
      // Each limb bone's x (arms) or y (legs) runs along the bone as the rest pose has it.
      const double side = k == 0 ? -1 : 1;
      expect_near(along(fore.pivot, fore.columns[0], side * static_cast<double>(l.forearm)),
                  grip, 1e-4, "grip");
      expect_near(along(upper.pivot, upper.columns[0], side * static_cast<double>(l.upper_arm)),
                  fore.pivot, 1e-4, "elbow");
      // The thigh's y column points from the knee up to the hip, so stepping −thigh along it from
      // the hip reaches the knee.
      expect_near(along(thigh.pivot, thigh.columns[1], -static_cast<double>(l.thigh)),
                  shin.pivot, 1e-4, "knee");
      const Vec3d to_foot = unit(sub(feet.position[k], shin.pivot));
      // The shin's y column points from the foot to the knee.
      expect_near(shin.columns[1], {-to_foot[0], -to_foot[1], -to_foot[2]}, 1e-9, "shin axis");
    }
    // Torso pivot between the hips, y up the spine.
    const PosedBone& torso = sk.bones[kTorsoBone];
    // The torso pivot sits at x = 0 in the rider body, at the height and depth of hip[0].
    expect_near(torso.pivot, point(kRiderBody, {0, l.hip[0].y, l.hip[0].z}), 1e-9, "torso");
  }
}

TEST_F(RiderPoseTest, ElbowsPointBackAndKneesForwardAtRest) {
  const RiderSkeleton sk = rider_skeleton(*bike, hf);
  const RiderLimbs& l = limbs();
  for (size_t k = 0; k < 2; ++k) {
    const Vec3d shoulder = point(kRiderBody, l.shoulder[k]);
    const Vec3d grip = point(kForkUpperBody, l.grip[k]);
    const Vec3d elbow = sk.bones[kLeftForearmBone + k].pivot;
    const Vec3d knee = sk.bones[kLeftShinBone + k].pivot;
    const Vec3d h = hip(k);
    const Vec3d foot = peg(k);
    // Forward is -z: the elbow lies behind the shoulder-grip line, the knee ahead of the
    // hip-foot line, each at the same height.
    const double te = (elbow[1] - shoulder[1]) / (grip[1] - shoulder[1]);
    EXPECT_GT(elbow[2], shoulder[2] + te * (grip[2] - shoulder[2]));
    const double tk = (knee[1] - h[1]) / (foot[1] - h[1]);
    EXPECT_LT(knee[2], h[2] + tk * (foot[2] - h[2]));
  }
  // Full throttle drops the right elbow.
  const double before = sk.bones[kRightForearmBone].pivot[1];
  bike->controls.throttle = 1;
  // The throttle is set after the first skeleton was taken, so `before` holds the closed-throttle
  // elbow height.
  EXPECT_LT(rider_skeleton(*bike, hf).bones[kRightForearmBone].pivot[1], before);
}

// A default BikeState has no bodies. Even with dab 1, rider_feet gives zero weight and the torso's
// first column starts with 1.
TEST_F(RiderPoseTest, MissingBodiesGiveARestPoseWithoutTouchingODE) {
  BikeState bare;
  bare.controls.dab_pose = 1;
  const RiderFeet feet = rider_feet(bare, hf);
  EXPECT_EQ(feet.weight[0], 0.0);
  const RiderSkeleton sk = rider_skeleton(bare, hf);
  EXPECT_EQ(sk.bones[kTorsoBone].columns[0][0], 1.0);
}

}  // namespace
}  // namespace ks

// Bike-to-bike and object contacts: sphere and torus geometry, the contact softness and
// penalty forces, the bounding-sphere rejection, bikes meeting, the joint-for-force trade,
// the collision timers and the object crash rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/math.h"
#include "physics/bike.h"
#include "physics/bike_contact.h"
#include "physics/bike_state.h"
#include "physics/terrain_contact.h"
#include "physics/world.h"
#include "track/collision_shape.h"
#include "track/heightfield.h"
#include "track/objects.h"

namespace ks {
namespace {


// Checks each of the three components against its own tolerance and tags a failure with the
// component index, so a mismatch shows which axis is off.
void expect_vec(const Vec3d& got, const Vec3d& want, double tol) {
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

CollisionSphere sphere(Vec3d c, float r, float friction = 0.8f, float k = 2500,
                       float damping = 250) {
  CollisionSphere s;
  s.centre = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
  // Copying the centre lets tests that never place a sphere still find it at its local centre.
  s.world_centre = s.centre;
  s.radius = r;
  s.friction = friction;
  s.stiffness = k;
  s.damping = damping;
  return s;
}

CollisionShape one_sphere_shape(float r, Vec3d c = {0, 0, 0}) {
  CollisionShape s;
  s.name = "test";
  s.spheres.push_back(sphere(c, r));
  // The bound is the centre's distance from the shape origin plus the radius, so it just encloses
  // the one sphere: a centre at (1, 0, 0) with radius 1 gives a bound of 2.
  s.bound = static_cast<float>(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2])) + r;
  return s;
}

// ---- geometry ---------------------------------------------------------------------------

struct OverlapCase {
  const char* name;
  Vec3d c1;
  double r1;
  Vec3d c2;
  double r2;
  // A pair can overlap without a contact, as in the row whose centres lie 0.01 apart; depth,
  // normal and point are only checked when has_contact is set.
  bool overlaps, has_contact;
  double depth;
  Vec3d normal, point;
};

// Expected points lie midway between the two surface points along the normal. In "along x" the
// surfaces meet the axis at 1 and 0.5, giving 0.75 and a depth of 2 − 1.5 = 0.5. "just touching"
// shows that a distance equal to the radius sum does not count as an overlap.
const OverlapCase kOverlapCases[] = {
    {"apart", {0, 0, 0}, 1, {3, 0, 0}, 1, false, false, 0, {}, {}},
    {"just touching", {0, 0, 0}, 1, {2, 0, 0}, 1, false, false, 0, {}, {}},
    {"along x", {0, 0, 0}, 1, {1.5, 0, 0}, 1, true, true, 0.5, {1, 0, 0}, {0.75, 0, 0}},
    {"unequal radii", {1, 2, 3}, 2, {1, 2, 3.5}, 0.5, true, true, 2, {0, 0, 1}, {1, 2, 4}},
    {"diagonal", {0, 0, 0}, 1, {0, -0.6, 0.8}, 0.5, true, true, 0.5, {0, -0.6, 0.8},
     {0, -0.45, 0.6}},
    {"centres coincide", {4, 4, 4}, 1, {4, 4, 4.01}, 1, true, false, 0, {}, {}},
    {"not finite", {NAN, 0, 0}, 1, {0, 0, 0}, 1, false, false, 0, {}, {}},
};

TEST(SphereOverlap, GeometryTable) {
  for (const OverlapCase& c : kOverlapCases) {
    SCOPED_TRACE(c.name);
    const SphereOverlap o = sphere_overlap(c.c1, c.r1, c.c2, c.r2);
    EXPECT_EQ(o.overlaps, c.overlaps);
    EXPECT_EQ(o.has_contact, c.has_contact);
    // Rows without a contact carry empty vectors, so depth, normal and point are skipped for them.
    if (!c.has_contact) continue;
    EXPECT_NEAR(o.depth, c.depth, 1e-12);
    expect_vec(o.normal, c.normal, 1e-12);
    expect_vec(o.point, c.point, 1e-12);
  }
}

TEST(SphereSoftness, SofterSpringCappedAtTheMostSpringForce) {
  // cfm = 1 / (h k + c) and erp = h k / (h k + c) for a step h of 1/128 s and damper 300:
  // h k is 39.0625, 19.53125 and 9.765625 for the three springs.
  struct Case {
    double depth, spring, cfm, erp;
  };
  // a is stiffer, grippier and more damped than b. Every row expects b's friction and damper and
  // never more than b's stiffness, so the softer value of each pair wins.
  const CollisionSphere a = sphere({}, 1, 0.9f, 25000, 2500);
  const CollisionSphere b = sphere({}, 1, 0.4f, 5000, 300);
  // With a 5000 spring, cfm = 1 / (39.0625 + 300) = 0.0029493 and erp = 39.0625 / 339.0625 =
  // 0.11521. Spring times depth never passes 2500: 5000 × 0.5, 2500 × 1 and 1250 × 2 all reach it,
  // and a depth of 0.1 keeps the 5000 cap.
  const Case cases[] = {
      {0.1, 5000, 0.0029493087557603687, 0.1152073732718894},
      {0.5, 5000, 0.0029493087557603687, 0.1152073732718894},
      {1.0, 2500, 0.0031295843520782398, 0.061124694376528114},
      {2.0, 1250, 0.003228247162673392, 0.031525851197982346},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const SphereSoftness s = sphere_softness(a, b, c.depth);
    EXPECT_DOUBLE_EQ(s.spring, c.spring);
    EXPECT_DOUBLE_EQ(s.damper, 300);
    // Friction is stored as a float, so mu is compared at float precision.
    EXPECT_FLOAT_EQ(static_cast<float>(s.mu), 0.4f);
    EXPECT_NEAR(s.cfm, c.cfm, 1e-15);
    EXPECT_NEAR(s.erp, c.erp, 1e-15);
  }
  // Neither spring nor damper: nothing to push with, and no division by zero.
  const SphereSoftness none = sphere_softness(sphere({}, 1, 1, 0, 0), b, 0.5);
  EXPECT_EQ(none.cfm, 0);
  EXPECT_EQ(none.erp, 0);
}

// The arguments are depth, stiffness, damping and closing speed: 0.1 × 2500 + 250 × 3 = 1000 and
// 250 + 250 × 1 = 500. A speed of 10 would give 2750, and −10 would give −2250; both are expected
// clamped to ±1000. A NaN speed yields no force.
TEST(PenaltyForce, SpringPlusDamperWithinTheLimit) {
  EXPECT_DOUBLE_EQ(penalty_force(0.1, 2500, 250, 3), 1000);
  EXPECT_DOUBLE_EQ(penalty_force(0.1, 2500, 250, 1), 500);
  EXPECT_DOUBLE_EQ(penalty_force(0.1, 2500, 250, 10), 1000);
  EXPECT_DOUBLE_EQ(penalty_force(0.1, 2500, 250, -10), -1000);
  EXPECT_DOUBLE_EQ(penalty_force(0.1, 2500, 250, NAN), 0);
}

// target and proxy are offsets from the wheel centre, and axle is a unit axis direction.
struct TorusCase {
  const char* name;
  Vec3d axle, target, proxy;
};

// Makes (kHalf, kHalf, 0) a unit axle.
const double kHalf = std::sqrt(0.5);
// The proxy is the point on the radius-2 circle about the axle that lies nearest the target. For
// "beside the wheel", dropping the axle part of (3, 4, 0) leaves (0, 4, 0), which scaled to radius
// 2 gives (0, 2, 0). A target on the axle has no unique nearest point, so each such row fixes the
// direction the function must choose.
const TorusCase kTorusCases[] = {
    {"in the wheel plane", {1, 0, 0}, {0, 0, -5}, {0, 0, -2}},
    {"beside the wheel", {1, 0, 0}, {3, 4, 0}, {0, 2, 0}},
    {"on the axle, x axle", {1, 0, 0}, {4, 0, 0}, {0, 2, 0}},
    {"on the axle, z axle", {0, 0, 1}, {0, 0, -1}, {2, 0, 0}},
    {"at the centre, tilted axle", {kHalf, kHalf, 0}, {0, 0, 0}, {2 * kHalf, -2 * kHalf, 0}},
};

TEST(TorusProxy, NearestPointOfTheCentreCircle) {
  const Vec3d centre{10, 1, -3};
  for (const TorusCase& c : kTorusCases) {
    SCOPED_TRACE(c.name);
    const Vec3d target{centre[0] + c.target[0], centre[1] + c.target[1],
                       centre[2] + c.target[2]};
    const Vec3d p = torus_proxy_centre(centre, c.axle, 2.0, target);
    expect_vec(p, {centre[0] + c.proxy[0], centre[1] + c.proxy[1], centre[2] + c.proxy[2]},
               1e-12);
  }
  // A zero radius shrinks the circle to the centre, returned exactly.
  expect_vec(torus_proxy_centre(centre, {1, 0, 0}, 0.0, {0, 0, 0}), centre, 0);
}

// a's sphere sits at x = 1 with a bound of 2, and b's is at 2.5 with a bound of 1. The bounds pass
// (3 > 2.5) and the spheres overlap (1.5 < 2); the call also writes each sphere's world centre.
TEST(ShapeShape, BoundingSpheresRejectBeforeAnySphereIsTested) {
  CollisionShape a = one_sphere_shape(1, {1, 0, 0});
  CollisionShape b = one_sphere_shape(1);
  ShapePose pa, pb;
  pb.position = {2.5, 0, 0};  // a's sphere at x = 1 reaches b's at 2.5
  EXPECT_TRUE(shape_shape_contacts(a, nullptr, pa, b, nullptr, pb, kContactJoint));
  EXPECT_FLOAT_EQ(a.spheres[0].world_centre[0], 1.0f);
  EXPECT_FLOAT_EQ(b.spheres[0].world_centre[0], 2.5f);

  // The same spheres under bounds that don't reach: rejected, nothing placed.
  a.bound = 1.2f;
  b.bound = 1.2f;
  // Zeroing the world centre lets the next check show that the rejection came before any sphere
  // was placed.
  a.spheres[0].world_centre = {};
  EXPECT_FALSE(shape_shape_contacts(a, nullptr, pa, b, nullptr, pb, kContactJoint));
  EXPECT_FLOAT_EQ(a.spheres[0].world_centre[0], 0.0f);

  // Turned half a turn about y, a's sphere moves to x = -1 and misses.
  a.bound = 2;
  // A row-major matrix with diagonal (−1, 1, −1) maps local (1, 0, 0) to (−1, 0, 0), which is 3.5
  // from b's sphere.
  pa.rotation = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  EXPECT_FALSE(shape_shape_contacts(a, nullptr, pa, b, nullptr, pb, kContactJoint));
  EXPECT_FLOAT_EQ(a.spheres[0].world_centre[0], -1.0f);
}

// ---- sphere pairs in the world ------------------------------------------------------------

class BikeContactWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_physics_world());
    // Zero gravity leaves contacts as the only source of motion in these tests.
    dWorldSetGravity(g_physics.world, 0, 0, 0);
  }
  void TearDown() override {
    // Bikes are destroyed before the world that owns their bodies.
    for (BikeState* b : bikes) destroy_bike(b);
    bikes.clear();
    destroy_physics_world();
    // Undoes set_knockout_ticks so no later test inherits it.
    reset_knockout_ticks();
  }
  BikeState& add_bike() {
    // The bike index is the count so far, so bikes are numbered 0, 1, 2 in creation order. The
    // vector holds pointers, so the returned reference stays valid as more bikes are added.
    BikeState* b = create_bike("cr125", static_cast<int>(bikes.size()), "1");
    EXPECT_NE(b, nullptr);
    bikes.push_back(b);
    return *b;
  }
  dBodyID add_body(Vec3d at, Vec3d v) {
    dBodyID b = dBodyCreate(g_physics.world);
    dBodySetPosition(b, at[0], at[1], at[2]);
    dBodySetLinearVel(b, v[0], v[1], v[2]);
    return b;
  }
  std::vector<BikeState*> bikes;
};

// The spheres are 1.9 apart with radius 1 each: 0.1 deep, touching at x = 0.95, normal +x from s1
// to s2, and b1 moving into b2 at 3 ft/s.
TEST_F(BikeContactWorld, SpherePairModes) {
  dBodyID b1 = add_body({0, 0, 0}, {3, 0, 0});
  dBodyID b2 = add_body({1.9, 0, 0}, {0, 0, 0});
  const CollisionSphere s1 = sphere({0, 0, 0}, 1);
  const CollisionSphere s2 = sphere({1.9, 0, 0}, 1);

  WheelContact rec;
  // Touch mode only fills the record and adds no joint.
  EXPECT_TRUE(sphere_sphere_contact(s1, b1, s2, b2, kContactTouch, &rec));
  EXPECT_EQ(dBodyGetNumJoints(b1), 0);
  EXPECT_NEAR(rec.depth, 0.1, 1e-6);
  EXPECT_NEAR(rec.point[0], 0.95, 1e-6);
  EXPECT_NEAR(rec.point_velocity[0], 3, 1e-6);
  EXPECT_FLOAT_EQ(rec.normal[0], 1);

  EXPECT_TRUE(sphere_sphere_contact(s1, b1, s2, b2, kContactJoint, nullptr));
  ASSERT_EQ(dBodyGetNumJoints(b1), 1);
  dJointID j = dBodyGetJoint(b1, 0);
  // The joint takes the second body as body 0 and the first as body 1.
  EXPECT_EQ(dJointGetBody(j, 0), b2);
  EXPECT_EQ(dJointGetBody(j, 1), b1);
  // Emptying the contact group removes the joint, so later joint counts start from zero again.
  dJointGroupEmpty(g_physics.contact_group);

  // Closing at 3 ft/s, 0.1 ft deep: 250 + 750 = 1000 lb, pushing the bodies apart.
  EXPECT_TRUE(sphere_sphere_contact(s1, b1, s2, b2, kContactForce, nullptr));
  // Force mode applies forces straight to the bodies and adds no joint.
  EXPECT_EQ(dBodyGetNumJoints(b1), 0);
  EXPECT_NEAR(dBodyGetForce(b1)[0], -1000, 1e-9);
  EXPECT_NEAR(dBodyGetForce(b2)[0], 1000, 1e-9);

  // A disabled body takes no force; the static world takes none either.
  dBodySetForce(b1, 0, 0, 0);
  dBodySetForce(b2, 0, 0, 0);
  dBodyDisable(b2);
  EXPECT_TRUE(sphere_sphere_contact(s1, b1, s2, b2, kContactForce, nullptr));
  EXPECT_EQ(dBodyGetForce(b2)[0], 0);
  EXPECT_LT(dBodyGetForce(b1)[0], 0);
  EXPECT_TRUE(sphere_sphere_contact(s1, b1, s2, nullptr, kContactJoint, nullptr));
  ASSERT_EQ(dBodyGetNumJoints(b1), 1);
  // A null body puts the static world in the joint's first slot.
  EXPECT_EQ(dJointGetBody(dBodyGetJoint(b1, 0), 0), nullptr);  // the static world
  EXPECT_EQ(dJointGetBody(dBodyGetJoint(b1, 0), 1), b1);
  dJointGroupEmpty(g_physics.contact_group);

  // Two static spheres only report the overlap.
  EXPECT_TRUE(sphere_sphere_contact(s1, nullptr, s2, nullptr, kContactJoint, &rec));
}

TEST_F(BikeContactWorld, TyreTouchOfAShapeCountsWhenTheWheelMetNoGround) {
  WheelContact w;
  // The tread reaches 1 + 0.3 = 1.3 ft from the wheel centre. The post's 0.5 ft sphere sits 1.7 ft
  // ahead, so it is 1.8 − 1.7 = 0.1 deep, touching midway between −1.3 and −1.2 at z = −1.25.
  w.body = add_body({0, 2, 0}, {0, 0, -10});
  w.torus_radius = 1;
  w.section_radius = 0.3f;
  CollisionShape post = one_sphere_shape(0.5f);
  ShapePose at;
  at.position = {0, 2, -1.7};  // 0.1 ft into the tread ahead of the wheel
  EXPECT_TRUE(wheel_shape_contacts(post, nullptr, at, w, kContactJoint));
  EXPECT_NEAR(w.depth, 0.1, 1e-5);
  EXPECT_NEAR(w.normal[2], -1, 1e-6);
  EXPECT_NEAR(w.point[2], -1.25, 1e-5);
  EXPECT_NEAR(w.point_velocity[2], -10, 1e-5);
  EXPECT_EQ(dBodyGetNumJoints(w.body), 1);
  dJointGroupEmpty(g_physics.contact_group);

  // On the ground already: the ground's contact stays.
  w.depth = 0.02f;
  w.normal = {0, 1, 0};
  EXPECT_TRUE(wheel_shape_contacts(post, nullptr, at, w, kContactTouch));
  EXPECT_FLOAT_EQ(w.depth, 0.02f);
  EXPECT_FLOAT_EQ(w.normal[1], 1);

  // Beyond the tyre's reach: nothing.
  at.position = {0, 2, -1.81};
  w.depth = 0;
  EXPECT_FALSE(wheel_shape_contacts(post, nullptr, at, w, kContactJoint));
  EXPECT_EQ(w.depth, 0);
}

}  // namespace
}  // namespace ks
// ---- bikes ------------------------------------------------------------------------------

namespace ks {
namespace {

// Bikes are built without shape files here; each test gives the parts it needs a sphere
// at the body's origin.
void strip_shapes(BikeState& b) {
  // Clearing every shape means only the parts a test gives a sphere can collide.
  for (auto& s : b.shapes) s.reset();
}
void give_sphere(BikeState& b, int body, float r) {
  b.shapes[static_cast<size_t>(body)] = one_sphere_shape(r);
}
Vec3d body_at(const BikeState& b, int body) {
  const dReal* p = dBodyGetPosition(b.bodies[static_cast<size_t>(body)]);
  return {p[0], p[1], p[2]};
}
// Moves the whole bike so that one body lands on a point.
void move_body_to(BikeState& b, int body, const Vec3d& to) {
  const Vec3d at = body_at(b, body);
  // Moving the whole bike by one offset keeps every body and joint in place relative to the
  // others.
  translate_bike(b, {to[0] - at[0], to[1] - at[1], to[2] - at[2]});
}
void set_velocity(BikeState& b, Vec3d v) {
  for (dBodyID body : b.bodies) {
    dBodySetLinearVel(body, v[0], v[1], v[2]);
    // Zeroing spin makes the whole bike move as one rigid body at v.
    dBodySetAngularVel(body, 0, 0, 0);
  }
}
// Holds the rider body on the frame (its springs are not part of these tests).
void pin_rider(BikeState& b) {
  // The fixed joint lives outside the contact group, so emptying that group leaves the pin in
  // place.
  dJointID pin = dJointCreateFixed(g_physics.world, nullptr);
  dJointAttach(pin, b.bodies[kRiderBody], b.bodies[kFrameBody]);
  dJointSetFixed(pin);
}
bool all_finite(const BikeState& b) {
  for (dBodyID body : b.bodies) {
    // Position, linear velocity and angular velocity are all checked, so a blow-up in any of them
    // fails the step.
    for (const dReal* v : {dBodyGetPosition(body), dBodyGetLinearVel(body),
                           dBodyGetAngularVel(body)}) {
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(v[k])) return false;
      }
    }
  }
  return true;
}
void give_full_shapes(BikeState& b) {
  strip_shapes(b);
  // Each wheel gets a sphere of the tyre's outer radius, torus plus section.
  const float tyre = b.front_contact.torus_radius + b.front_contact.section_radius;
  give_sphere(b, kFrontWheelBody, tyre);
  give_sphere(b, kRearWheelBody, tyre);
  give_sphere(b, kFrameBody, 1.0f);
  give_sphere(b, kForkLowerBody, 0.4f);
  give_sphere(b, kSwingarmBody, 0.5f);
  give_sphere(b, kRiderBody, 1.0f);
}

TEST_F(BikeContactWorld, TwoBikesMeetingHeadOnAt20MphSeparateWithoutPassingThrough) {
  BikeState& a = add_bike();
  BikeState& b = add_bike();
  give_full_shapes(a);
  give_full_shapes(b);
  pin_rider(a);
  pin_rider(b);
  // a faces -z; b is turned to face it, front wheels half a foot apart.
  orient_bike(b, {0, 1, 0}, kPi);
  const double tyre = static_cast<double>(a.front_contact.torus_radius +
                                          a.front_contact.section_radius);
  const Vec3d fa = body_at(a, kFrontWheelBody);
  // Front-wheel centres are 2 × tyre + 0.5 apart, leaving a 0.5 ft gap between treads.
  move_body_to(b, kFrontWheelBody, {fa[0], fa[1], fa[2] - 2 * tyre - 0.5});
  // 20 mph is 29.333 ft/s. Closing at 58.67 ft/s, about 0.46 ft per 1/128 s tic, the 0.5 ft gap is
  // gone within two tics, which the first ≤ 2 check allows.
  const double speed = 29.333;  // 20 mph each
  set_velocity(a, {0, 0, -speed});
  set_velocity(b, {0, 0, speed});

  int first = -1, last = -1;
  for (int t = 0; t < 256; ++t) {
    // The result is a bitmask of the parts in contact, and zero means none.
    const int r = bike_bike_contacts(a, b, false, t);
    if (r != 0) {
      last = t;
      if (first < 0) {
        first = t;
        EXPECT_NE(r & kPartFrontWheel, 0);
        EXPECT_EQ(a.crash.collision_timer, kHeadOnTimer);
        EXPECT_EQ(b.crash.collision_timer, kHeadOnTimer);
      }
      EXPECT_EQ(a.crash.last_bike_contact_tic, t);
    }
    world_step();
    ASSERT_TRUE(all_finite(a)) << "tic " << t;
    ASSERT_TRUE(all_finite(b)) << "tic " << t;
  }
  ASSERT_GE(first, 0);
  EXPECT_LE(first, 2);
  // They met, never passed through each other, and move apart.
  EXPECT_GT(body_at(a, kFrontWheelBody)[2], body_at(b, kFrontWheelBody)[2] + tyre);
  EXPECT_GT(body_at(a, kFrameBody)[2], body_at(b, kFrameBody)[2] + 2);
  const double closing = dBodyGetLinearVel(b.bodies[kFrameBody])[2] -
                         dBodyGetLinearVel(a.bodies[kFrameBody])[2];
  EXPECT_LT(closing, 0);
  // Every body ending slower than its starting speed shows the contact took energy out rather than
  // adding it.
  for (const BikeState* k : {&a, &b}) {
    for (dBodyID body : k->bodies) {
      const dReal* v = dBodyGetLinearVel(body);
      EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), speed);
    }
  }
  EXPECT_LT(last, 128);  // pushed apart, not stuck together
}

TEST_F(BikeContactWorld, ASecondBikeContactInOneTicUsesForcesNotJoints) {
  BikeState& a = add_bike();
  BikeState& b = add_bike();
  BikeState& c = add_bike();
  for (BikeState* k : {&a, &b, &c}) {
    // Only frames collide: three unit spheres 1.5 ft apart along x, so each neighbouring pair is
    // 0.5 deep.
    strip_shapes(*k);
    give_sphere(*k, kFrameBody, 1.0f);
  }
  translate_bike(b, {1.5, 0, 0});
  translate_bike(c, {3.0, 0, 0});
  auto frame_joints = [](const BikeState& k) { return dBodyGetNumJoints(k.bodies[kFrameBody]); };
  // Joint counts are compared against this baseline of the bike's own joints.
  const int fixed = frame_joints(a);

  EXPECT_EQ(bike_bike_contacts(a, b, false, 9), kPartFrame);
  EXPECT_EQ(frame_joints(a), fixed + 1);
  EXPECT_EQ(frame_joints(b), fixed + 1);
  EXPECT_EQ(b.crash.last_bike_contact_tic, 9);

  // c meets b, which has already met a in this tic: 0.5 ft deep, still, 1000 lb apart.
  EXPECT_EQ(bike_bike_contacts(c, b, false, 9), kPartFrame);
  EXPECT_EQ(frame_joints(c), fixed);
  EXPECT_EQ(frame_joints(b), fixed + 1);
  EXPECT_NEAR(dBodyGetForce(c.bodies[kFrameBody])[0], 1000, 1e-9);
  EXPECT_NEAR(dBodyGetForce(b.bodies[kFrameBody])[0], -1000, 1e-9);
  EXPECT_EQ(c.crash.last_bike_contact_tic, 9);

  // A new tic starts with joints again.
  dJointGroupEmpty(g_physics.contact_group);
  // The tic number, not b's earlier contact, decides the mode: tic 10 starts with joints again.
  EXPECT_EQ(bike_bike_contacts(c, b, false, 10), kPartFrame);
  EXPECT_EQ(frame_joints(c), fixed + 1);

  // Apart, nothing happens and the last contact tic stays.
  dJointGroupEmpty(g_physics.contact_group);
  translate_bike(c, {10, 0, 0});
  EXPECT_EQ(bike_bike_contacts(c, b, false, 11), 0);
  EXPECT_EQ(c.crash.last_bike_contact_tic, 10);
}

TEST_F(BikeContactWorld, RemoteFrontEndOnlyTouchesTheLocalRear) {
  BikeState& a = add_bike();
  BikeState& b = add_bike();
  strip_shapes(a);
  strip_shapes(b);
  give_sphere(a, kFrameBody, 0.3f);
  give_sphere(b, kForkLowerBody, 0.3f);
  const Vec3d at = body_at(a, kFrameBody);
  move_body_to(b, kForkLowerBody, {at[0] + 5, at[1], at[2]});
  const Vec3d fork = body_at(b, kForkLowerBody);
  move_body_to(b, kForkLowerBody, {at[0] + 0.2, fork[1], at[2]});
  const int joints = dBodyGetNumJoints(a.bodies[kFrameBody]);
  // b's fork lower and front tyre both reach a's frame.
  EXPECT_EQ(bike_bike_contacts(a, b, true, 3), kPartFrontEnd);
  EXPECT_EQ(dBodyGetNumJoints(a.bodies[kFrameBody]), joints);
  EXPECT_EQ(bike_bike_contacts(a, b, false, 4), kPartFrontEnd);
  EXPECT_EQ(dBodyGetNumJoints(a.bodies[kFrameBody]), joints + 2);
}

struct TimerCase {
  const char* name;
  // b_part of −1 means b faces a and its front tyre meets a's part instead of a sphere of b's own.
  int a_part, b_part;  // -1 for b: b's front tyre meets a's part
  double va, vb;
  int b_crash_counter;
  float a_timer, b_timer;  // before
  float a_want, b_want;
};

// Head-on contact gives each moving bike 128, except a slow bike, and a larger existing timer is
// kept. A rammer gets 192 only when fast, while the bike it hits gets −640 unless it is standing,
// crashed, still holding a positive timer, or already holding a deeper negative one. Side-by-side
// frames change nothing.
const TimerCase kTimerCases[] = {
    {"head-on, both moving", kFrontWheelBody, -1, 20, 20, 0, 0, 0, 128, 128},
    {"head-on, b slow", kFrontWheelBody, -1, 20, 8, 0, 0, 0, 128, 0},
    {"head-on keeps a longer timer", kFrontWheelBody, -1, 20, 20, 0, 300, -5, 300, 128},
    {"a runs into b", kFrontWheelBody, kFrameBody, 20, 8, 0, 0, 0, 192, -640},
    {"a runs into b slowly", kFrontWheelBody, kFrameBody, 8, 8, 0, 0, 0, 0, -640},
    {"a rams a standing bike", kFrontWheelBody, kFrameBody, 20, 3, 0, 0, 0, 0, 0},
    {"a runs into a crashed bike", kFrontWheelBody, kFrameBody, 20, 8, 100, 0, 0, 0, 0},
    {"b still assisted keeps its timer", kFrontWheelBody, kFrameBody, 20, 8, 0, 0, 50, 192, 50},
    {"b keeps a longer protection", kFrontWheelBody, kFrameBody, 20, 8, 0, 0, -700, 192, -700},
    {"b runs into a", kFrameBody, kForkLowerBody, 8, 20, 0, 0, 0, -640, 192},
    {"side by side", kFrameBody, kFrameBody, 20, 20, 0, 0, 0, 0, 0},
};

TEST_F(BikeContactWorld, CollisionTimersMarkTheRammerAndProtectTheRammed) {
  BikeState& a = add_bike();
  BikeState& b = add_bike();
  const double tyre_r = static_cast<double>(b.front_contact.torus_radius);
  for (const TimerCase& c : kTimerCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset bike so no timer, pose or velocity carries over from the
    // previous row.
    reset_bike(a);
    reset_bike(b);
    strip_shapes(a);
    strip_shapes(b);
    give_sphere(a, c.a_part, 0.2f);
    const Vec3d at = body_at(a, c.a_part);
    if (c.b_part < 0) {
      // b's tyre tread 0.1 ft into a's sphere, b ahead of a.
      orient_bike(b, {0, 1, 0}, kPi);
      move_body_to(b, kFrontWheelBody, {at[0], at[1], at[2] - tyre_r - 0.43});
    } else {
      give_sphere(b, c.b_part, 0.2f);
      // b's part sits 0.1 ft off a's, both of radius 0.2, so they are 0.3 deep.
      move_body_to(b, c.b_part, {at[0] + 0.1, at[1], at[2]});
    }
    set_velocity(a, {0, 0, -c.va});
    // a runs along −z while b moves along +x, so each row sets who is moving into whom.
    set_velocity(b, {c.vb, 0, 0});
    b.crash.counter = c.b_crash_counter;
    a.crash.collision_timer = c.a_timer;
    b.crash.collision_timer = c.b_timer;
    // Any contact is expected to clear both bikes' followed lines.
    a.followed_lines = {3, 4, 5, 6};
    b.followed_lines = {7, 8, 9, 10};
    EXPECT_NE(bike_bike_contacts(a, b, false, 1), 0);
    EXPECT_EQ(a.crash.collision_timer, c.a_want);
    EXPECT_EQ(b.crash.collision_timer, c.b_want);
    EXPECT_EQ(a.crash.last_bike_contact_tic, 1);
    EXPECT_EQ(b.crash.last_bike_contact_tic, 1);
    EXPECT_EQ(a.followed_lines, (std::array<int, 4>{}));
    EXPECT_EQ(b.followed_lines, (std::array<int, 4>{}));
    // Clears this case's joints so the next case counts from a clean group.
    dJointGroupEmpty(g_physics.contact_group);
  }
}

// ---- objects ------------------------------------------------------------------------------

struct ObjectScene {
  HeightField hf;
  std::vector<TrackObject> objects;
  ObjectGrid grid;
  float width = 0;
};

// A flat field 64 ft wide with the bike lifted clear of it at its middle, a hay bale just
// ahead of the rider's body, a shapeless object beside it and a far bale.
ObjectScene bale_scene(BikeState& b) {
  ObjectScene s;
  EXPECT_TRUE(init_height_field(s.hf, 5, 2.0f));
  // The scene's width is the height field's own extent, which the object grid is built with.
  s.width = s.hf.extent;
  strip_shapes(b);
  give_sphere(b, kRiderBody, 1.0f);
  move_body_to(b, kRiderBody, {32, 10, 32});
  TrackObject bare;
  bare.position = {32, 10, 30};
  TrackObject bale;
  bale.shape = one_sphere_shape(1.5f);
  // The rider's unit sphere at z = 32 and the 1.5 ft bale at z = 30 are 2 ft apart against a 2.5
  // ft radius sum.
  bale.position = {32, 10, 30};  // 0.5 ft into the rider's body
  TrackObject far = bale;
  far.position = {5, 10, 5};
  // The order puts the bale at index 2 and the far bale at 1, which the tests below index
  // directly.
  s.objects = {bare, far, bale};
  build_object_grid(s.grid, s.objects, s.width);
  return s;
}

TEST_F(BikeContactWorld, RiderHittingAHayBaleFastCrashesAndSlowlyDoesNot) {
  BikeState& b = add_bike();
  // The crash counter below is expected to be 512 plus this 40.
  set_knockout_ticks(0, 40);
  struct Case {
    double speed;
    float timer;
    bool crashes;
  };
  // At timer 0 the crash threshold lies between 20 and 21 ft/s. A negative timer stops a crash at
  // 21, while a positive timer of 5 still crashes at 30.
  for (const Case& c : {Case{19, 0, false}, Case{20, 0, false}, Case{21, 0, true},
                        Case{21, -10, false}, Case{30, 5, true}}) {
    SCOPED_TRACE(c.speed);
    reset_bike(b);
    ObjectScene s = bale_scene(b);
    set_velocity(b, {0, 0, -c.speed});
    b.crash.collision_timer = c.timer;
    const bool expect_crash = c.crashes;
    EXPECT_TRUE(bike_object_contacts(b, s.hf, s.objects, s.grid, s.width, 77));
    EXPECT_EQ(s.objects[2].touch_tic, 77);
    // The far bale is never tested, so its touch tic stays at −1.
    EXPECT_EQ(s.objects[1].touch_tic, -1);
    EXPECT_EQ(b.crash.count, expect_crash ? 1 : 0);
    EXPECT_EQ(b.crash.counter, expect_crash ? 512 + 40 : 0);
    dJointID rider_joint = b.joints[kRiderJoint];
    // A crash leaves the rider joint's first body null.
    EXPECT_EQ(dJointGetBody(rider_joint, 0) == nullptr, expect_crash);
    if (expect_crash) {
      EXPECT_NEAR(b.rider_feet[0].velocity[2], -c.speed, 1e-3);
      // Already down: hitting it again is no new crash.
      dJointGroupEmpty(g_physics.contact_group);
      EXPECT_TRUE(bike_object_contacts(b, s.hf, s.objects, s.grid, s.width, 78));
      EXPECT_EQ(b.crash.count, 1);
    }
    dJointGroupEmpty(g_physics.contact_group);
  }
}

TEST_F(BikeContactWorld, AnObjectListedInSeveralNearbyCellsIsTestedOnce) {
  BikeState& b = add_bike();
  ObjectScene s = bale_scene(b);
  TrackObject& bale = s.objects[2];
  // The bale at z = 26.5 is 5.5 ft from the rider, against a 6 ft radius sum.
  bale.shape = one_sphere_shape(5.0f);  // wide enough to be listed in four cells
  bale.position = {32, 10, 26.5};       // still 0.5 ft into the rider's body
  build_object_grid(s.grid, s.objects, s.width);
  int listed = 0;
  for (const auto& cell : s.grid.cells) {
    listed += static_cast<int>(std::count(cell.begin(), cell.end(), 2));
  }
  // Counts the listings of object 2 over all cells, so the test only means something once the bale
  // appears in more than one.
  ASSERT_GT(listed, 1);
  const int joints = dBodyGetNumJoints(b.bodies[kRiderBody]);
  EXPECT_TRUE(bike_object_contacts(b, s.hf, s.objects, s.grid, s.width, 3));
  // Exactly one new joint shows the bale was tested once despite being listed in several cells.
  EXPECT_EQ(dBodyGetNumJoints(b.bodies[kRiderBody]), joints + 1);
}

TEST_F(BikeContactWorld, ObjectsFacingTheViewerCollideUnturned) {
  BikeState& b = add_bike();
  ObjectScene s = bale_scene(b);
  // The bale's sphere sits 2 ft off its origin; a half turn about y would swing it away.
  TrackObject& bale = s.objects[2];
  // Unturned, the sphere sits at z = 30, 0.5 ft into the rider. Turned half about y, it moves to z
  // = 26, 6 ft away, and misses.
  bale.shape = one_sphere_shape(1.5f, {0, 0, 2});
  bale.position = {32, 10, 28};
  bale.orientation = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  build_object_grid(s.grid, s.objects, s.width);
  EXPECT_FALSE(bike_object_contacts(b, s.hf, s.objects, s.grid, s.width, 5));
  // With a facing distance set, the same object is expected to collide with its orientation
  // ignored.
  bale.facing_distance = 16;
  EXPECT_TRUE(bike_object_contacts(b, s.hf, s.objects, s.grid, s.width, 6));
  EXPECT_EQ(bale.touch_tic, 6);
}

// ---- which bike pairs are tested --------------------------------------------------------

BikeReach reach_at(double x, double y, double z, double r) { return {{x, y, z}, r, true}; }
// A default reach is unknown, and the reference below pairs it with every bike.
const BikeReach kUnknown{};

// What the contact pass did before the sweep: every pair, i then j.
std::vector<std::pair<int, int>> all_pairs_meeting(const std::vector<BikeReach>& r) {
  // A reference for meeting_pairs: pairs come out in i-then-j order, and a distance equal to the
  // radius sum is no meeting. A NaN distance fails the comparison, so it only pairs with unknown
  // reaches.
  std::vector<std::pair<int, int>> out;
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = i + 1; j < r.size(); ++j)
      if (length(sub(r[j].centre, r[i].centre)) < r[i].radius + r[j].radius || !r[i].known ||
          !r[j].known)
        out.emplace_back(static_cast<int>(i), static_cast<int>(j));
  return out;
}

using Pairs = std::vector<std::pair<int, int>>;

TEST(MeetingPairs, LayoutTable) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    const char* name;
    std::vector<BikeReach> reaches;
    Pairs want;
  };
  // "a chain" links 9–7.5 (1.5 < 2), 7.5–6 and 6–0 (6 < 6.5), but not 9–6 (3 > 2). "infinite
  // reach" pairs the infinite radius with both far bikes, but not with the infinite centre, since
  // inf < inf is false. Near 1e6, 1.9999999 still counts as apart less than 2.
  const Case cases[] = {
      {"no bikes", {}, {}},
      {"one bike", {reach_at(0, 0, 0, 2)}, {}},
      {"apart along x", {reach_at(0, 0, 0, 1), reach_at(5, 0, 0, 1)}, {}},
      {"overlapping", {reach_at(0, 0, 0, 1), reach_at(1.5, 0, 0, 1)}, {{0, 1}}},
      {"touching at the limit", {reach_at(0, 0, 0, 1), reach_at(3, 0, 0, 2)}, {}},
      // 0.3 - 0.1 rounds to just under 0.1 + 0.1
      {"inside the limit by rounding", {reach_at(0.1, 0, 0, 0.1), reach_at(0.3, 0, 0, 0.1)},
       {{0, 1}}},
      {"coincident", {reach_at(2, 1, 2, 1), reach_at(2, 1, 2, 1)}, {{0, 1}}},
      {"coincident without reach", {reach_at(2, 1, 2, 0), reach_at(2, 1, 2, 0)}, {}},
      {"level along x, apart along z",
       {reach_at(0, 0, 0, 1), reach_at(0.5, 0, 5, 1), reach_at(0, 0, 10, 1)}, {}},
      {"level along z, apart along x",
       {reach_at(0, 0, 0, 1), reach_at(10, 0, 0, 1), reach_at(0.5, 0, 5, 1)}, {}},
      {"apart in height", {reach_at(0, 0, 0, 1), reach_at(0, 3, 0, 1)}, {}},
      {"a pack listed against the sweep",
       {reach_at(3, 0, 0, 2), reach_at(2, 0, 0, 2), reach_at(1, 0, 0, 2), reach_at(0, 0, 0, 2)},
       {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {"a chain", {reach_at(9, 0, 0, 1), reach_at(7.5, 0, 0, 1), reach_at(6, 0, 0, 1),
                   reach_at(0, 0, 0, 5.5)},
       {{0, 1}, {1, 2}, {2, 3}}},
      {"unknown reach meets every bike",
       {reach_at(0, 0, 0, 1), kUnknown, reach_at(100, 0, 0, 1), kUnknown},
       {{0, 1}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {"not finite meets no known reach",
       {reach_at(nan, 0, 0, 1), reach_at(0, 0, 0, 1), kUnknown, reach_at(0, 0, 0, nan)},
       {{0, 2}, {1, 2}, {2, 3}}},
      {"infinite reach",
       {reach_at(0, 0, 0, inf), reach_at(1e6, 0, 0, 1), reach_at(-1e6, 0, 5, 1),
        reach_at(inf, 0, 0, 1)},
       {{0, 1}, {0, 2}}},
      {"far from the origin",
       {reach_at(1e6, 0, 0, 1), reach_at(1e6 + 1.9999999, 0, 0, 1), reach_at(1e6 + 4, 0, 0, 1)},
       {{0, 1}}},
  };
  // got is reused across cases, so each call to meeting_pairs must replace its contents rather
  // than add to them.
  Pairs got;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meeting_pairs(c.reaches, got);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got, all_pairs_meeting(c.reaches));
  }
}

TEST(MeetingPairs, CrowdedFieldKeepsExactlyThePairsOfTheFullLoop) {
  // Positions on a half-foot grid and radii in quarter feet put many pairs exactly at the
  // limit.
  uint32_t seed = 12345;
  // A fixed seed makes every run draw the same fields.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int field = 0; field < 20; ++field) {
    std::vector<BikeReach> r;
    for (int i = 0; i < 160; ++i) {
      // About one bike in 40 has an unknown reach.
      if (next(40) == 0) {
        r.push_back(kUnknown);
        continue;
      }
      // x spans 60 ft for the first ten fields and 6 ft after that, z alternates between 30 and
      // 300 ft, y spans up to 1.5 ft, and radii run from 1 to 3.75 ft.
      r.push_back(reach_at(0.5 * next(field < 10 ? 120 : 12), 0.5 * next(4),
                           0.5 * next(field % 2 == 0 ? 60 : 600), 0.25 * (4 + next(12))));
    }
    Pairs got;
    meeting_pairs(r, got);
    const Pairs want = all_pairs_meeting(r);
    EXPECT_EQ(got, want) << "field " << field;
    // A non-empty reference makes sure each field really tests some pairs.
    EXPECT_FALSE(want.empty());
  }
}

TEST_F(BikeContactWorld, ReachHoldsEveryPartSoBikesItKeepsApartNeverTouch) {
  BikeState& a = add_bike();
  BikeState& b = add_bike();
  give_full_shapes(a);
  give_full_shapes(b);
  const BikeReach ra = bike_reach(a);
  ASSERT_TRUE(ra.known);
  // The reach is centred exactly on the frame body.
  expect_vec(ra.centre, body_at(a, kFrameBody), 0);
  // Slide b in towards a along x, from well apart to reaches overlapping: the reaches
  // found beforehand give what the bikes find themselves, and no part touches before the
  // reaches meet.
  for (double gap = 8; gap > -0.5; gap -= 0.125) {
    SCOPED_TRACE(gap);
    move_body_to(b, kFrameBody, add(ra.centre, {2 * ra.radius + gap, 0, 0}));
    const BikeReach rb = bike_reach(b);
    const int plain = bike_bike_contacts(a, b, false, 1);
    dJointGroupEmpty(g_physics.contact_group);
    // Using tic 2 makes this call start a new tic with joints, as the plain call did at tic 1, so
    // both results compare like for like.
    const int given = bike_bike_contacts(a, ra, b, rb, false, 2);
    dJointGroupEmpty(g_physics.contact_group);
    EXPECT_EQ(given, plain);
    // Whenever the reaches don't meet, the bikes must also find no contact themselves.
    if (!reaches_meet(ra, rb)) {
      EXPECT_EQ(plain, 0);
    }
  }
  move_body_to(b, kFrameBody, add(ra.centre, {1.5, 0, 0}));
  // At 1.5 ft apart the frames overlap, so the given-reach call must report contact.
  EXPECT_NE(bike_bike_contacts(a, bike_reach(a), b, bike_reach(b), false, 3), 0);
}

TEST_F(BikeContactWorld, TheWorldStepKeepsItsWorkingMemoryFromTicToTic) {
  // Two bikes running head-on into each other, as above.
  BikeState& a = add_bike();
  BikeState& b = add_bike();
  for (BikeState* k : {&a, &b}) {
    give_full_shapes(*k);
    pin_rider(*k);
  }
  orient_bike(b, {0, 1, 0}, kPi);
  const double tyre = static_cast<double>(a.front_contact.torus_radius +
                                          a.front_contact.section_radius);
  const Vec3d fa = body_at(a, kFrontWheelBody);
  move_body_to(b, kFrontWheelBody, {fa[0], fa[1], fa[2] - 2 * tyre - 0.5});
  set_velocity(a, {0, 0, -29.333});
  set_velocity(b, {0, 0, 29.333});
  const std::vector<BikeState*> pack = {&a, &b};
  // One tic runs the contacts of each pair once, i before j, and then one world step.
  auto tic = [&](int t) {
    for (size_t i = 0; i < pack.size(); ++i)
      for (size_t j = i + 1; j < pack.size(); ++j) bike_bike_contacts(*pack[i], *pack[j], false, t);
    world_step();
  };
  const StepMemoryCounts before = step_memory_counts();
  // The first tic is expected to allocate the step's working memory.
  tic(0);
  const StepMemoryCounts first = step_memory_counts();
  EXPECT_GT(first.allocations, before.allocations);
  int touching = 0;
  for (int t = 1; t < 128; ++t) {
    tic(t);
    // Counts the tics in which the bikes touched, so the memory check covers steps that had
    // contacts.
    touching += pack[0]->crash.last_bike_contact_tic == t ? 1 : 0;
  }
  EXPECT_GT(touching, 0);
  const StepMemoryCounts later = step_memory_counts();
  // Allocation and free counts unchanged over 127 more tics show the step reused its memory
  // instead of allocating each tic.
  EXPECT_EQ(later.allocations, first.allocations);
  EXPECT_EQ(later.frees, first.frees);
}

}  // namespace
}  // namespace ks

// Roost: emission counts by frequency, the end of a material's list, the slip threshold,
// the spread about the axle, splash directions, the replayed wheel's own ground query,
// motion, landing on the triangulated ground, the full pool, and the fade.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/random.h"
#include "physics/bike_state.h"
#include "physics/roost.h"
#include "physics/world.h"
#include "track/heightfield.h"
#include "track/objects.h"
#include "track/tileinfo.h"

namespace ks {
namespace {

using Vec3f = std::array<float, 3>;

constexpr double kWheelRadius = 1.0;  // centre to the bottom of the tyre

// A normal roost type that throws at any slip, as many as the frequency allows.
RoostType loose_type() {
  RoostType t;
  t.kind = kRoostNormal;
  t.count = 20;
  t.slip_threshold = 0;
  return t;
}

class Roost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_physics_world());
    hf = std::make_unique<HeightField>();
    ASSERT_TRUE(init_height_field(*hf, 5, 1.0f, 0.0f));  // 64 ft of flat ground at 0
    set_types({loose_type()});
    sprites.assign(kRoostSprites + 2, Billboard{});
    reset_roost(roost, &sprites);
    seed_game_random(1234);
    bike.front_contact.body = dBodyCreate(g_physics.world);
    bike.rear_contact.body = dBodyCreate(g_physics.world);
    for (WheelContact* w : {&bike.front_contact, &bike.rear_contact}) {
      w->torus_radius = 0.75f;
      w->section_radius = 0.3f;  // 0.05 ft into the ground at centre height 1
    }
    // Both wheels lifted clear unless a test puts them down.
    place(bike.front_contact, {20, 5, 20}, {0, 0, 0}, {0, 0, 0}, false);
    place(bike.rear_contact, {30, 5, 30}, {0, 0, 0}, {0, 0, 0}, false);
  }
  void TearDown() override { destroy_physics_world(); }

  void set_types(const std::vector<RoostType>& types) {
    TileInfo& m = hf->materials[0];
    m.roost_count = static_cast<int>(types.size());
    for (size_t k = 0; k < types.size(); ++k) m.roost[k] = types[k];
  }
  // The wheel body at `centre` (axle along world x) with its velocities, and its contact
  // record as the contact generation would store it: the point under the centre on the
  // flat ground, or no contact.
  static void place(WheelContact& w, const Vec3d& centre, const Vec3d& velocity,
                    const Vec3d& spin, bool touching) {
    dBodySetPosition(w.body, centre[0], centre[1], centre[2]);
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetRotation(w.body, identity);
    dBodySetLinearVel(w.body, velocity[0], velocity[1], velocity[2]);
    dBodySetAngularVel(w.body, spin[0], spin[1], spin[2]);
    w.point = {static_cast<float>(centre[0]), 0.0f, static_cast<float>(centre[2])};
    w.normal = {0, 1, 0};
    dVector3 pv;
    dBodyGetPointVel(w.body, centre[0], 0, centre[2], pv);
    w.point_velocity = {static_cast<float>(pv[0]), static_cast<float>(pv[1]),
                        static_cast<float>(pv[2])};
    w.depth = touching ? 0.05f : 0.0f;
  }
  // The front wheel on the ground at (10, 10), rolling along +z at `speed` with `spin`
  // about its axle (rolling without slip is speed / radius).
  void front_down(double speed, double spin) {
    place(bike.front_contact, {10, kWheelRadius, 10}, {0, 0, speed}, {spin, 0, 0}, true);
  }
  RoostScene scene(int frequency, int tic = 0) {
    return RoostScene{hf.get(), &sprites, tic, frequency};
  }
  // The angle about the axle between the wheel's contact point and where particle k was
  // thrown from (the first particle of an emission starts at its point).
  double thrown_angle(int k, const WheelContact& w) const {
    const RoostParticle& p = roost.particles[static_cast<size_t>(k)];
    const dReal* c = dBodyGetPosition(w.body);
    const double y = p.position[1] - c[1], z = p.position[2] - c[2];
    return std::fabs(std::atan2(z, -y));
  }

  std::unique_ptr<HeightField> hf;
  std::vector<Billboard> sprites;
  RoostState roost;
  BikeState bike;
};

// ---- emission ---------------------------------------------------------------------------

TEST_F(Roost, FrequencyBoundsTheParticlesOfAWheelPerTic) {
  struct Case {
    int frequency;
    int low, high;   // particles of one emission
    int high_times;  // emissions of 1000 that gave `high`
  };
  // 150: one, or two with probability one half. 1000: ten, never an eleventh.
  const Case cases[] = {{0, 0, 0, 1000}, {150, 1, 2, 483}, {1000, 10, 10, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    seed_game_random(99);
    front_down(20, 0);  // skidding: slips at 20 ft/s
    int high = 0;
    for (int i = 0; i < 1000; ++i) {
      reset_roost(roost, &sprites);
      const int n = emit_roost(roost, scene(c.frequency), bike, true);
      ASSERT_GE(n, c.low);
      ASSERT_LE(n, c.high);
      ASSERT_EQ(roost_in_flight(roost), n);
      high += n == c.high;
    }
    EXPECT_EQ(high, c.high_times);
  }
}

TEST_F(Roost, BothWheelsThrowFrontFirst) {
  front_down(20, 0);
  place(bike.rear_contact, {10, kWheelRadius, 5}, {0, 0, 20}, {0, 0, 0}, true);
  ASSERT_EQ(emit_roost(roost, scene(300), bike, true), 6);
  // Pool order: the front's three first.
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(roost.particles[size_t(k)].position[2], k < 3 ? 10 : 5, 0.5) << k;
}

TEST_F(Roost, AMaterialWhoseFirstTypeIsNoneThrowsNothing) {
  RoostType none = loose_type();
  none.kind = 0;
  RoostType splash = loose_type();
  splash.kind = kRoostSplash;
  struct Case {
    const char* name;
    std::vector<RoostType> types;
    int thrown;
  };
  const std::vector<Case> cases = {
      {"no types", {}, 0},
      {"none, then normal and splash", {none, loose_type(), splash}, 0},
      {"normal, then none, then splash", {loose_type(), none, splash}, 10},
      {"normal and splash", {loose_type(), splash}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_types(c.types);
    front_down(20, 0);
    reset_roost(roost, &sprites);
    EXPECT_EQ(emit_roost(roost, scene(1000), bike, true), c.thrown);
  }
}

TEST_F(Roost, ANormalTypeThrowsNothingBelowItsSlipThreshold) {
  RoostType t = loose_type();
  t.slip_threshold = 4;
  set_types({t});
  struct Case {
    double slip;  // contact-point speed, ft/s
    int thrown;
  };
  // A locked wheel slides at its own speed.
  const Case cases[] = {{0, 0}, {3.9, 0}, {3.999, 0}, {4.001, 10}, {12, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slip);
    front_down(c.slip, 0);
    reset_roost(roost, &sprites);
    EXPECT_EQ(emit_roost(roost, scene(1000), bike, true), c.thrown);
  }
}

TEST_F(Roost, NothingWithoutContactOrBelowOneParticle) {
  front_down(20, 0);
  bike.front_contact.depth = 0;
  EXPECT_EQ(emit_roost(roost, scene(1000), bike, true), 0);
  front_down(20, 0);
  RoostType t = loose_type();
  t.count = 0.0f;  // never one
  set_types({t});
  EXPECT_EQ(emit_roost(roost, scene(1000), bike, true), 0);
  EXPECT_EQ(roost_in_flight(roost), 0);
}

// ---- spread -----------------------------------------------------------------------------

TEST_F(Roost, SkiddingForwardSpreadsByAFewDegreesWhateverTheSpin) {
  struct Case {
    const char* name;
    double spin;  // rolling at 20 ft/s is 20 rad/s about +x
  };
  const Case cases[] = {{"locked", 0}, {"spinning backwards", -300}, {"half rolling", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double widest = 0;
    for (int i = 0; i < 400; ++i) {
      front_down(20, c.spin);
      reset_roost(roost, &sprites);
      ASSERT_EQ(emit_roost(roost, scene(100), bike, true), 1);
      widest = std::max(widest, thrown_angle(0, bike.front_contact));
    }
    EXPECT_LE(widest, 0.049087387 + 1e-5);
    EXPECT_GT(widest, 0.045);
  }
}

TEST_F(Roost, TheFrontWheelsSpreadStopsAtAnEighthOfPi) {
  // Spinning forward far faster than it rolls, with a wide slow-spin angle.
  RoostType t = loose_type();
  t.slow_angle = 1.5f;
  t.fast_angle = 1.0f;
  t.slow_speed = 0;
  t.fast_speed = 1000;
  set_types({t});
  double front = 0, rear = 0;
  for (int i = 0; i < 400; ++i) {
    front_down(5, 60);
    place(bike.rear_contact, {10, kWheelRadius, 5}, {0, 0, 5}, {60, 0, 0}, true);
    reset_roost(roost, &sprites);
    ASSERT_EQ(emit_roost(roost, scene(100), bike, true), 2);
    front = std::max(front, thrown_angle(0, bike.front_contact));
    rear = std::max(rear, thrown_angle(1, bike.rear_contact));
  }
  EXPECT_LE(front, 0.3926991 + 1e-5);
  EXPECT_GT(front, 0.37);
  // The rear keeps the material's angle: 1.5 less a little for the spin.
  EXPECT_GT(rear, 1.4);
  EXPECT_LE(rear, 1.5);
}

// ---- splash -----------------------------------------------------------------------------

TEST_F(Roost, SplashSpraysToBothSidesOfTheTravel) {
  RoostType t = loose_type();
  t.kind = kRoostSplash;
  t.count = 2;
  t.randomize = 0;
  set_types({t});
  // Moving (3, 0, 4) over flat ground: along the ground L = 5, the side s = (0.8, 0, -0.6).
  place(bike.front_contact, {10, kWheelRadius, 10}, {3, 0, 4}, {0, 0, 0}, true);
  // d0 = (N + s) L / sqrt 2, d1 = (N - s) L / sqrt 2.
  const Vec3f d0{2.8284271f, 3.5355339f, -2.1213203f};
  const Vec3f d1{-2.8284271f, 3.5355339f, 2.1213203f};
  struct Case {
    int tic;
    Vec3f first, second;  // directions of particles j = 0 and j = 1
  };
  const Case cases[] = {{6, d0, d1}, {7, d1, d0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tic);
    reset_roost(roost, &sprites);
    ASSERT_EQ(emit_roost(roost, scene(1000, c.tic), bike, true), 2);
    for (int j = 0; j < 2; ++j) {
      const RoostParticle& p = roost.particles[size_t(j)];
      const Vec3f& d = j == 0 ? c.first : c.second;
      // Along d, as far as one random fraction of its length.
      const float k = p.velocity[1] / d[1];
      EXPECT_GT(k, 0.0f);
      EXPECT_LT(k, 1.0f);
      for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(p.velocity[a], d[a] * k, 1e-5) << a;
      // The second starts half a tic along its direction.
      const float along = static_cast<float>(j) / 256.0f;
      const Vec3f start{10 + d[0] * along, d[1] * along, 10 + d[2] * along};
      for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(p.position[a], start[a], 1e-5) << a;
    }
  }
}

TEST_F(Roost, ASplashOfAStandingWheelStaysPut) {
  RoostType t = loose_type();
  t.kind = kRoostSplash;
  t.randomize = 0;
  set_types({t});
  place(bike.front_contact, {10, kWheelRadius, 10}, {0, 0, 0}, {0, 0, 0}, true);
  ASSERT_EQ(emit_roost(roost, scene(1000), bike, true), 10);
  for (int k = 0; k < 10; ++k) {
    const RoostParticle& p = roost.particles[size_t(k)];
    EXPECT_EQ(p.velocity, (Vec3f{0, 0, 0}));
    EXPECT_EQ(p.position, (Vec3f{10, 0, 10}));
  }
}

// ---- a replayed wheel -------------------------------------------------------------------

TEST_F(Roost, AReplayedWheelAsksTheGroundAndKeepsTheAnswer) {
  front_down(20, 0);
  bike.front_contact.depth = 0;  // nothing stored
  bike.front_contact.point = {0, 0, 0};
  EXPECT_EQ(emit_roost(roost, scene(1000), bike, true), 0);
  EXPECT_EQ(emit_roost(roost, scene(1000), bike, false), 10);
  const WheelContact& w = bike.front_contact;
  EXPECT_NEAR(w.depth, 0.05f, 1e-5);
  EXPECT_NEAR(w.point[0], 10, 1e-4);
  EXPECT_NEAR(w.point[2], 10, 1e-4);
  EXPECT_NEAR(w.normal[1], 1, 1e-6);
  EXPECT_NEAR(w.point_velocity[2], 20, 1e-4);
  // Lifted: the query stores no contact.
  place(bike.front_contact, {10, 3, 10}, {0, 0, 20}, {0, 0, 0}, true);
  EXPECT_EQ(emit_roost(roost, scene(1000), bike, false), 0);
  EXPECT_EQ(bike.front_contact.depth, 0);
}

// ---- the pool and its sprites -----------------------------------------------------------

TEST_F(Roost, AddingShowsTheParticleInItsSprite) {
  RoostType t = loose_type();
  t.size = 0.5f;
  t.texture = 17;
  t.r = 10, t.g = 20, t.b = 30, t.a = 40;
  ASSERT_TRUE(add_particle(roost, &sprites, {1, 2, 3}, {0, 0, 0}, t));
  ASSERT_TRUE(add_particle(roost, &sprites, {4, 5, 6}, {0, 0, 0}, t));
  const Billboard& s = sprites[1];
  EXPECT_EQ(s.position, (Vec3f{4, 5, 6}));
  EXPECT_EQ(s.size, 0.5f);
  EXPECT_EQ(s.texture, 17u);
  EXPECT_EQ((std::array<int, 4>{s.r, s.g, s.b, s.a}), (std::array<int, 4>{10, 20, 30, 40}));
  EXPECT_EQ(roost.active_head, 1);  // newest first
  EXPECT_EQ(roost.particles[1].next, 0);
  // Without a sprite list the particle still flies.
  EXPECT_TRUE(add_particle(roost, nullptr, {7, 8, 9}, {0, 0, 0}, t));
  EXPECT_EQ(sprites[2].texture, 0u);
  EXPECT_EQ(roost_in_flight(roost), 3);

  reset_roost(roost, &sprites);
  EXPECT_EQ(roost_in_flight(roost), 0);
  EXPECT_EQ(sprites[1].texture, 0u);
  EXPECT_EQ(roost.free_head, 0);
  for (int k = 0; k < kRoostParticles; ++k)
    ASSERT_EQ(roost.particles[size_t(k)].next, k + 1 < kRoostParticles ? k + 1 : kNoParticle);
}

TEST_F(Roost, TwoThousandInFlightThenOneMoreAfterOneLands) {
  RoostType t = loose_type();
  t.texture = 3;
  ASSERT_TRUE(add_particle(roost, &sprites, {5, -1, 5}, {0, -1, 0}, t));  // lands at once
  for (int k = 1; k < kRoostParticles; ++k)
    ASSERT_TRUE(add_particle(roost, &sprites, {5, 100, 5}, {0, 0, 0}, t));
  EXPECT_EQ(roost_in_flight(roost), kRoostParticles);
  EXPECT_FALSE(add_particle(roost, &sprites, {1, 1, 1}, {0, 0, 0}, t));
  front_down(20, 0);
  EXPECT_EQ(emit_roost(roost, scene(1000), bike, true), 0);
  EXPECT_EQ(sprites[kRoostSprites].position, (Vec3f{0, 0, 0}));  // past the pool: untouched

  update_roost(roost, scene(1000));
  EXPECT_EQ(roost_in_flight(roost), kRoostParticles - 1);
  EXPECT_EQ(sprites[0].texture, 0u);
  EXPECT_EQ(sprites[1].texture, 3u);
  ASSERT_TRUE(add_particle(roost, &sprites, {1, 1, 1}, {0, 0, 0}, t));
  EXPECT_EQ(roost.active_head, 0);  // the landed one's slot
  EXPECT_FALSE(add_particle(roost, &sprites, {1, 1, 1}, {0, 0, 0}, t));
}

// ---- motion and landing -----------------------------------------------------------------

TEST_F(Roost, OneTicOfMotion) {
  struct Case {
    float drag;
    Vec3f velocity, position_after, velocity_after;
  };
  // The position moves with the old velocity; drag, then 32 ft/s^2 of gravity for 1/128 s.
  const Case cases[] = {
      {0.5f, {128, 0, 0}, {11, 50, 10}, {127.5f, -0.25f, 0}},
      {0.0f, {0, 64, -256}, {10, 50.5f, 8}, {0, 63.75f, -256}},
      {12.8f, {-64, 0, 32}, {9.5f, 50, 10.25f}, {-57.6f, -0.25f, 28.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    reset_roost(roost, &sprites);
    RoostType t = loose_type();
    t.drag = c.drag;
    ASSERT_TRUE(add_particle(roost, &sprites, {10, 50, 10}, c.velocity, t));
    update_roost(roost, scene(1000));
    const RoostParticle& p = roost.particles[0];
    for (size_t a = 0; a < 3; ++a) {
      EXPECT_NEAR(p.position[a], c.position_after[a], 1e-5) << a;
      EXPECT_NEAR(p.velocity[a], c.velocity_after[a], 1e-4) << a;
    }
    EXPECT_EQ(sprites[0].position, p.position);
  }
}

TEST_F(Roost, ParticlesLandOnTheTriangulatedGroundNeverWhileRising) {
  // One raised sample: the cell at (0, 0) is split along (0, 0)-(1, 1), so its diagonal stays
  // at 0 while the triangle holding (1, 0) rises to 4 there.
  hf->heights[1] = 4;
  struct Case {
    const char* name;
    Vec3f position, velocity;
    bool landed;
  };
  const Case cases[] = {
      {"on the diagonal, above 0", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, false},
      {"in the raised triangle, below 2", {0.75f, 1.9f, 0.25f}, {0, 0, 0}, true},
      {"in the raised triangle, above 2", {0.75f, 2.1f, 0.25f}, {0, 0, 0}, false},
      {"rising under the ground", {20, -3, 20}, {0, 0.3f, 0}, false},
      {"falling under the ground", {20, -3, 20}, {0, 0.2f, 0}, true},
      {"thrown off the edge, below the edge height", {-30, -0.5f, 80}, {0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_roost(roost, &sprites);
    RoostType t = loose_type();
    t.drag = 0;
    t.texture = 5;
    ASSERT_TRUE(add_particle(roost, &sprites, c.position, c.velocity, t));
    update_roost(roost, scene(1000));
    EXPECT_EQ(roost_in_flight(roost), c.landed ? 0 : 1);
    EXPECT_EQ(sprites[0].texture, c.landed ? 0u : 5u);
  }
}

TEST_F(Roost, AParticleThrownUpFromBelowRisesOutAndLandsOnTheWayDown) {
  RoostType t = loose_type();
  t.drag = 0;
  ASSERT_TRUE(add_particle(roost, &sprites, {20, -1, 20}, {0, 16, 0}, t));
  int tics = 0;
  while (roost_in_flight(roost) == 1 && tics < 1000) {
    update_roost(roost, scene(1000));
    ++tics;
    const RoostParticle& p = roost.particles[0];
    if (roost_in_flight(roost) == 0) {
      EXPECT_LT(p.velocity[1], 0);
      EXPECT_LT(p.position[1], 0);
    } else if (p.position[1] < 0) {
      EXPECT_GE(p.velocity[1], 0) << "tic " << tics;  // only rising particles stay below
    }
  }
  // Up 4 ft in half a second, through the ground to 3 ft above it, then down those 3 ft.
  EXPECT_EQ(tics, 121);
}

TEST_F(Roost, TheDefaultFadeClearsAlphaInOneSecondWhileTheParticleFlies) {
  const RoostType t;  // the defaults: alpha 255, fade_a -2, grow 4 from 0.25
  ASSERT_EQ(t.fade_a, -2);
  ASSERT_TRUE(add_particle(roost, &sprites, {32, 1000, 32}, {0, 0, 0}, t));
  for (int tic = 1; tic <= 128; ++tic) {
    update_roost(roost, scene(1000));
    if (tic == 127) {
      EXPECT_EQ(sprites[0].a, 1);
    }
  }
  EXPECT_EQ(sprites[0].a, 0);
  EXPECT_EQ((std::array<int, 3>{sprites[0].r, sprites[0].g, sprites[0].b}),
            (std::array<int, 3>{255, 255, 255}));
  EXPECT_NEAR(sprites[0].size, 4.25f, 1e-4);
  EXPECT_EQ(roost_in_flight(roost), 1);
  update_roost(roost, scene(1000));
  EXPECT_EQ(sprites[0].a, 0);  // clamped, not wrapped
}

}  // namespace
}  // namespace ks

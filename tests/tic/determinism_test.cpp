// A fixed robot race on the generated "rabbithill", hashed a few seconds past the gate drop:
// every body of every bike and the eroded terrain. The same race twice in one process must
// hash the same (the reset leaves nothing of the last race behind), and the hash is the
// stored one, so any change to what a race does shows here. The physics' worker threads must
// not change a race either: one run on one thread and on two ends alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/hash.h"
#include "fs/vfs.h"
#include "physics/bike.h"
#include "physics/world.h"
#include "race/race_state.h"
#include "settings/sim_options.h"
#include "support/test_support.h"
#include "tic/tic_fixture.h"
#include "tic/race.h"
#include "track/track.h"

namespace ks {
namespace {

constexpr const char* kTrack = "rabbithill";
constexpr int kErosionRate = 1024;  // --erode 1

// Robots on the gate, the tic the reset draws from (as kessra-sim's --seed), how long past
// the gate drop the race runs, and the worker threads of the physics (0: as it is).
struct RobotRace {
  int robots = 8;
  int seed = 4242;
  int tics_past_gate = 4 * kTicsPerSecond;
  int threads = 0;
};

// The body hash covers, for every slot with a bike and every body in body order, position,
// quaternion, linear and angular velocity as raw doubles; the terrain hash covers the
// heights as raw floats.
//
// These change only on purpose: a change to what a race does, in a commit that says why.
constexpr const char* kBodiesHash = "a80e2f9f476ad061adbe43d3d6cb468e1f0ca7d7";
constexpr const char* kTerrainHash = "25f3eea3519f65caa06fcd77bfee65fe1acc5d81";

struct RaceHash {
  std::string bodies;
  std::string terrain;
  int bikes = 0;
  bool eroded = false;
  std::vector<RunningEntry> order;
  std::vector<std::vector<int>> crossings;  // by slot
  int crossings_total = 0;
};

void hash_doubles(Ripemd160& h, const dReal* v, int n) {
  for (int i = 0; i < n; ++i) {
    const double d = v[i];
    h.update(&d, sizeof d);
  }
}

class Determinism : public test::TicFixture {
 protected:

  // Resets the race as kessra-sim --track rabbithill --robots 8 --erode 1 --seed 4242 does,
  // and runs it to kTicsPastGate after the gate drops.
  static void run_race(RaceHash& out, const RobotRace& r = RobotRace{}) {
    if (r.threads > 0) {
      reset_simulation();  // the last race's bikes go before the world they live in
      destroy_physics_world();
      sim_options().threads = r.threads;
      ASSERT_TRUE(create_physics_world());
      ASSERT_EQ(g_physics.threads, r.threads) << "the world has no pool of " << r.threads
                                              << " threads";
    }
    RaceState& race = race_state();
    sim_options().erosion_rate = kErosionRate;
    race.current_tic = r.seed;
    race.force_reload = true;  // a same-track reset keeps the last race's ruts otherwise
    Lineup lineup{};
    lineup.fill(kLineupEmpty);
    for (int s = 0; s < r.robots; ++s) lineup[static_cast<size_t>(s)] = kLineupRobot;
    RaceResetRequest request;
    request.lineup = &lineup;
    request.laps = 3;
    request.track = kTrack;
    ASSERT_TRUE(reset_race(request)) << "the race on " << kTrack << " could not be reset";
    ASSERT_NE(current_track(), nullptr);
    ASSERT_NE(current_track()->terrain, nullptr);
    const int end = race.start_tic + r.tics_past_gate;
    while (race.current_tic < end) step_one_tic();

    Ripemd160 bodies;
    out.crossings.assign(kMaxBikes, {});
    for (int slot = 0; slot < kMaxBikes; ++slot) {
      const BikeState* b = slot_bike(race, slot);
      if (b == nullptr) continue;
      ++out.bikes;
      for (dBodyID body : b->bodies) {
        hash_doubles(bodies, dBodyGetPosition(body), 3);
        hash_doubles(bodies, dBodyGetQuaternion(body), 4);
        hash_doubles(bodies, dBodyGetLinearVel(body), 3);
        hash_doubles(bodies, dBodyGetAngularVel(body), 3);
      }
      const std::vector<int>& c = race.slots[static_cast<size_t>(slot)].timing.crossings;
      out.crossings[static_cast<size_t>(slot)] = c;
      out.crossings_total += static_cast<int>(c.size());
    }
    out.bodies = to_hex(bodies.finish());
    const HeightField& hf = *current_track()->terrain;
    out.terrain = to_hex(ripemd160(hf.heights.data(), hf.heights.size() * sizeof(float)));
    out.eroded = hf.heights != hf.loaded_heights;
    out.order = race.running_order;
  }
};

TEST_F(Determinism, TheSameRaceTwiceHashesTheSame) {
  RaceHash first, second;
  ASSERT_NO_FATAL_FAILURE(run_race(first));
  ASSERT_NO_FATAL_FAILURE(run_race(second));
  EXPECT_EQ(first.bikes, RobotRace{}.robots);
  EXPECT_EQ(second.bodies, first.bodies);
  EXPECT_EQ(second.terrain, first.terrain);
}

TEST_F(Determinism, TheRaceHashesToTheStoredValue) {
  // Without the shipped lines the robots stay at the gate: another race.
  KS_NEED_SHIPPED_LINES(test::data_dir() + "/" + kTrack + "/lines_novice");
  RaceHash h;
  ASSERT_NO_FATAL_FAILURE(run_race(h));
  EXPECT_EQ(h.bikes, RobotRace{}.robots);
  EXPECT_TRUE(h.eroded) << "the robots dug no ruts: the terrain hash proves nothing";
  EXPECT_EQ(h.bodies, kBodiesHash);
  EXPECT_EQ(h.terrain, kTerrainHash);
}

TEST_F(Determinism, OneAndTwoThreadsRaceAlike) {
  KS_NEED_SHIPPED_LINES(test::data_dir() + "/" + kTrack + "/lines_novice");
  RobotRace race{20, 977, 20 * kTicsPerSecond, 1};
  RaceHash one, two;
  ASSERT_NO_FATAL_FAILURE(run_race(one, race));
  race.threads = 2;
  ASSERT_NO_FATAL_FAILURE(run_race(two, race));

  // A race in which nothing happened would prove nothing.
  EXPECT_EQ(one.bikes, race.robots);
  EXPECT_TRUE(one.eroded) << "the robots dug no ruts";
  EXPECT_GE(one.crossings_total, race.robots) << "the robots hardly left the gate";

  EXPECT_EQ(two.bodies, one.bodies);
  EXPECT_EQ(two.terrain, one.terrain);
  ASSERT_EQ(two.order.size(), one.order.size());
  for (size_t i = 0; i < one.order.size(); ++i) {
    EXPECT_EQ(two.order[i].slot, one.order[i].slot) << "place " << i + 1;
    EXPECT_EQ(two.order[i].gate_count, one.order[i].gate_count) << "place " << i + 1;
    EXPECT_EQ(two.order[i].last_tic, one.order[i].last_tic) << "place " << i + 1;
  }
  EXPECT_EQ(two.crossings, one.crossings);
  sim_options().threads = SimOptions{}.threads;
}

TEST(PhysicsThreadsPool, OneThreadMakesNoPool) {
  sim_options().threads = 1;
  ASSERT_TRUE(create_physics_world());
  EXPECT_EQ(g_physics.threads, 1);
  EXPECT_EQ(g_physics.pool, nullptr);
  destroy_physics_world();
  sim_options() = SimOptions{};
}

TEST(PhysicsThreadsPool, ParallelForRunsEveryIndexOnce) {
  // A thread count beyond the limit takes the limit.
  for (int threads : {1, 2, kMaxPhysicsThreads + 5}) {
    sim_options().threads = threads;
    ASSERT_TRUE(create_physics_world());
    EXPECT_EQ(g_physics.threads, std::min(threads, kMaxPhysicsThreads));
    for (int count : {0, 1, 2, 3, 161}) {
      std::vector<int> runs(static_cast<size_t>(count), 0);
      parallel_for(count, [&](int i) { ++runs[static_cast<size_t>(i)]; });
      EXPECT_EQ(runs, std::vector<int>(static_cast<size_t>(count), 1))
          << count << " items on " << threads << " threads";
    }
    destroy_physics_world();
  }
  sim_options() = SimOptions{};
}

}  // namespace
}  // namespace ks

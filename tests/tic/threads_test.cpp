// The physics' worker threads must not change a race: the same robot race, with erosion,
// run on one thread and on two, ends with every body, the terrain and the timing alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/hash.h"
#include "physics/bike.h"
#include "physics/world.h"
#include "race/race_state.h"
#include "settings/sim_options.h"
#include "support/test_support.h"
#include "tic/race.h"
#include "tic/tic_fixture.h"
#include "track/track.h"

namespace ks {
namespace {

constexpr const char* kTrack = "rabbithill";
constexpr int kRobots = 20;
constexpr int kSeed = 977;
constexpr int kErosionRate = 1024;
constexpr int kTicsPastGate = 20 * kTicsPerSecond;

struct RaceEnd {
  std::string bodies, terrain;
  std::vector<RunningEntry> order;
  std::vector<std::vector<int>> crossings;  // by slot
  int bikes = 0;
  int crossings_total = 0;
  bool eroded = false;
};

void hash_doubles(Ripemd160& h, const dReal* v, int n) {
  for (int i = 0; i < n; ++i) {
    const double d = v[i];
    h.update(&d, sizeof d);
  }
}

class PhysicsThreads : public test::TicFixture {
 protected:
  // The race on a world with `threads` worker threads.
  static void run_race(int threads, RaceEnd& out) {
    // Both runs must start from the same clean simulation, because the fixture's SetUp has already
    // made a world that this call replaces.
    reset_simulation();  // the last race's bikes go before the world they live in
    sim_options().threads = threads;
    ASSERT_TRUE(create_physics_world());
    ASSERT_EQ(g_physics.threads, threads) << "the world has no pool of " << threads << " threads";
    sim_options().erosion_rate = kErosionRate;
    RaceState& race = race_state();
    // Both runs begin the reset from the same tic value, so anything the reset takes from
    // current_tic is alike in the two races.
    race.current_tic = kSeed;
    race.force_reload = true;  // a same-track reset keeps the last race's ruts otherwise
    // Every slot starts empty and only the first kRobots slots get robots, so with 20 robots slots
    // 0 to 19 race and all later slots stay empty.
    Lineup lineup{};
    lineup.fill(kLineupEmpty);
    for (int s = 0; s < kRobots; ++s) lineup[static_cast<size_t>(s)] = kLineupRobot;
    RaceResetRequest request;
    request.lineup = &lineup;
    request.laps = 3;
    request.track = kTrack;
    ASSERT_TRUE(reset_race(request)) << "the race on " << kTrack << " could not be reset";
    ASSERT_NE(current_track(), nullptr);
    ASSERT_NE(current_track()->terrain, nullptr);
    // This is read after reset_race, which sets start_tic, so both races step the same number of
    // tics past it.
    const int end = race.start_tic + kTicsPastGate;
    while (race.current_tic < end) step_one_tic();

    Ripemd160 bodies;
    // All kMaxBikes entries exist in both runs, so an empty slot compares as an empty list and
    // cannot shift any other slot's crossings.
    out.crossings.assign(kMaxBikes, {});
    for (int slot = 0; slot < kMaxBikes; ++slot) {
      const BikeState* b = slot_bike(race, slot);
      if (b == nullptr) continue;
      ++out.bikes;
      // Each body adds 13 values in slot and body order (position 3, quaternion 4, linear 3,
      // angular 3), so a difference in any value or in the order changes the digest.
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
    // The terrain counts as eroded once any height differs from the heights it was loaded with.
    out.eroded = hf.heights != hf.loaded_heights;
    out.order = race.running_order;
  }
};

TEST_F(PhysicsThreads, OneAndTwoThreadsRaceAlike) {
  KS_NEED_SHIPPED_LINES(test::data_dir() + "/" + kTrack + "/lines_novice");
  RaceEnd one, two;
  // run_race's ASSERTs only return from run_race, so this wrapper is what stops the test when one
  // of them fails.
  ASSERT_NO_FATAL_FAILURE(run_race(1, one));
  ASSERT_NO_FATAL_FAILURE(run_race(2, two));

  // A race in which nothing happened would prove nothing.
  EXPECT_EQ(one.bikes, kRobots);
  EXPECT_TRUE(one.eroded) << "the robots dug no ruts";
  EXPECT_GE(one.crossings_total, kRobots) << "the robots hardly left the gate";

  EXPECT_EQ(two.bodies, one.bodies);
  EXPECT_EQ(two.terrain, one.terrain);
  // The sizes are checked fatally first so that indexing two.order inside the loop stays in range.
  ASSERT_EQ(two.order.size(), one.order.size());
  for (size_t i = 0; i < one.order.size(); ++i) {
    EXPECT_EQ(two.order[i].slot, one.order[i].slot) << "place " << i + 1;
    EXPECT_EQ(two.order[i].gate_count, one.order[i].gate_count) << "place " << i + 1;
    EXPECT_EQ(two.order[i].last_tic, one.order[i].last_tic) << "place " << i + 1;
  }
  EXPECT_EQ(two.crossings, one.crossings);
}

TEST(PhysicsThreadsPool, OneThreadMakesNoPool) {
  sim_options().threads = 1;
  ASSERT_TRUE(create_physics_world());
  EXPECT_EQ(g_physics.threads, 1);
  EXPECT_EQ(g_physics.pool, nullptr);
  destroy_physics_world();
  // The default options come back so that later tests do not inherit the thread count.
  sim_options() = SimOptions{};
}

TEST(PhysicsThreadsPool, ParallelForRunsEveryIndexOnce) {
  // A thread count beyond the limit takes the limit.
  for (int threads : {1, 2, kMaxPhysicsThreads + 5}) {
    sim_options().threads = threads;
    ASSERT_TRUE(create_physics_world());
    EXPECT_EQ(g_physics.threads, std::min(threads, kMaxPhysicsThreads));
    // The counts include zero, which must run nothing, and 3 and 161, which do not split evenly
    // over 2 threads.
    for (int count : {0, 1, 2, 3, 161}) {
      std::vector<int> runs(static_cast<size_t>(count), 0);
      // Each index touches only its own element, so a repeated index shows as 2 and a skipped one
      // as 0.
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

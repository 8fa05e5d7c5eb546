// A fixed robot race on the generated "rabbithill", hashed a few seconds past the gate drop:
// every body of every bike and the eroded terrain. The same race twice in one process must
// hash the same (the reset leaves nothing of the last race behind), and the hash is the
// stored one, so any change to what a race does shows here.
#include <gtest/gtest.h>

#include <string>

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
constexpr int kRobots = 8;
constexpr int kSeed = 4242;         // the tic the reset draws from, as kessra-sim's --seed
constexpr int kErosionRate = 1024;  // --erode 1
constexpr int kTicsPastGate = 4 * kTicsPerSecond;

// The body hash covers, for every slot with a bike and every body in body order, position,
// quaternion, linear and angular velocity as raw doubles; the terrain hash covers the
// heights as raw floats.
//
// These change only on purpose: a change to what a race does, in a commit that says why.
constexpr const char* kBodiesHash = "8f60f788f79499f195cf45823bcdb09ad399d9c0";
constexpr const char* kTerrainHash = "cb3589236f57971aa8ecab37d4ef6490d6cefad9";

struct RaceHash {
  std::string bodies;
  std::string terrain;
  int bikes = 0;
  bool eroded = false;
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
  static void run_race(RaceHash& out) {
    RaceState& race = race_state();
    sim_options().erosion_rate = kErosionRate;
    race.current_tic = kSeed;
    race.force_reload = true;  // a same-track reset keeps the last race's ruts otherwise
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
    const int end = race.start_tic + kTicsPastGate;
    while (race.current_tic < end) step_one_tic();

    Ripemd160 bodies;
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
    }
    out.bodies = to_hex(bodies.finish());
    const HeightField& hf = *current_track()->terrain;
    out.terrain = to_hex(ripemd160(hf.heights.data(), hf.heights.size() * sizeof(float)));
    out.eroded = hf.heights != hf.loaded_heights;
  }
};

TEST_F(Determinism, TheSameRaceTwiceHashesTheSame) {
  RaceHash first, second;
  ASSERT_NO_FATAL_FAILURE(run_race(first));
  ASSERT_NO_FATAL_FAILURE(run_race(second));
  EXPECT_EQ(first.bikes, kRobots);
  EXPECT_EQ(second.bodies, first.bodies);
  EXPECT_EQ(second.terrain, first.terrain);
}

TEST_F(Determinism, TheRaceHashesToTheStoredValue) {
  // Without the shipped lines the robots stay at the gate: another race.
  KS_NEED_SHIPPED_LINES(test::data_dir() + "/" + kTrack + "/lines_novice");
  RaceHash h;
  ASSERT_NO_FATAL_FAILURE(run_race(h));
  EXPECT_EQ(h.bikes, kRobots);
  EXPECT_TRUE(h.eroded) << "the robots dug no ruts: the terrain hash proves nothing";
  EXPECT_EQ(h.bodies, kBodiesHash);
  EXPECT_EQ(h.terrain, kTerrainHash);
}

}  // namespace
}  // namespace ks

// The gate step: crossings, skipped and retaken gates, lap lines, laps and the finish.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <climits>
#include <cmath>

#include "physics/bike.h"
#include "physics/world.h"
#include "race/timing.h"
#include "race_fixture.h"

namespace ks {
namespace {

using test::kF;
using test::kN;
using test::lap_line;

// Each test gets the fixture's six checkpoints in a row: crossing indexes 0 to 5 make the first
// lap, each later lap adds five more, and the lap lines fall at crossings 5, 10, 15 and so on.
class GateStep : public test::RaceFixture {};

TEST_F(GateStep, SkippedGateIsRetakenWithinThreeGates) {
  add_bike(0);
  lap_race(3);
  EXPECT_EQ(pass(0, 0, 2000), 0);
  EXPECT_EQ(pass(0, 1, 2100), 1);
  EXPECT_EQ(pass(0, 3, 2200), 3);
  const BikeTiming& t = race().slots[0].timing;
  // Gate 2 was skipped, so its slot holds -1 while gate_count still counts past it, to 4.
  EXPECT_EQ(t.crossings, (std::vector<int>{2000, 2100, -1, 2200}));
  EXPECT_EQ(t.gate_count, 4);
  // He turns back for gate 2.
  EXPECT_EQ(pass(0, 2, 2300), 2);
  // Taking the skipped gate fills in its tic and sets gate_count back to one past it, 3, though
  // the tic at index 3 stays stored.
  EXPECT_EQ(t.crossings, (std::vector<int>{2000, 2100, 2300, 2200}));
  EXPECT_EQ(t.gate_count, 3);
}

TEST_F(GateStep, GatesAlreadyTakenAreNotTakenAgain) {
  add_bike(0);
  lap_race(3);
  pass(0, 0, 2000);
  pass(0, 1, 2100);
  pass(0, 2, 2200);
  // Gate 2 is the one just taken; gate 1 is behind with nothing skipped.
  EXPECT_EQ(pass(0, 2, 2300), -1);
  // Gate 1 lies behind the last gate taken and no gate before it is missing, so the pass returns
  // -1 and nothing is stored.
  EXPECT_EQ(pass(0, 1, 2400), -1);
  EXPECT_EQ(race().slots[0].timing.gate_count, 3);
  EXPECT_EQ(race().slots[0].timing.crossings, (std::vector<int>{2000, 2100, 2200}));
}

TEST_F(GateStep, LapLineCannotBeSkipped) {
  add_bike(0);
  lap_race(3);
  // Crossings 0 to 4, at 2000 to 2400, leave gate_count at 5, with the lap line (crossing 5) not
  // yet taken.
  for (int k = 0; k <= 4; ++k) pass(0, k, 2000 + k * 100);
  // The first gate of lap 2 (checkpoint 1) before the lap line: nothing.
  EXPECT_EQ(pass(0, kF, 3000), -1);
  EXPECT_EQ(pass(0, kF + 1, 3100), -1);
  EXPECT_EQ(race().slots[0].timing.gate_count, 5);
  EXPECT_EQ(laps_completed(race(), 0), 0);
  // Only the lap line itself, crossing 5, is accepted, and it completes lap 1.
  EXPECT_EQ(pass(0, kF - 1, 3200), kF - 1);
  EXPECT_EQ(laps_completed(race(), 0), 1);
  // Ordinary gates can still be skipped: gate 6 skipped, 7 taken.
  EXPECT_EQ(pass(0, kF + 1, 3300), kF + 1);
  // Crossing 6 was refused before the lap line, so it stays missing (-1) once gate 7 is taken.
  EXPECT_EQ(crossing_tic(race(), 0, kF), -1);
}

TEST_F(GateStep, NothingHappensWithoutValidGates) {
  add_bike(0);
  add_bike(1);
  lap_race(3);
  TimingGates none = test::line_of_gates();
  none.valid = false;
  race().current_tic = 2000;
  // Gates marked invalid are refused, whatever position is given.
  EXPECT_EQ(gate_step_at(race(), none, 0, 1, 0), -1);
  track_state().loaded = false;
  // With no track loaded, gate_step returns -1.
  EXPECT_EQ(gate_step(race(), 0), -1);
  // The running order is still built in slot order, with no laps and no end of race.
  compute_running_order(race());
  ASSERT_EQ(race().running_order.size(), 2u);
  EXPECT_EQ(race().running_order[0].slot, 0);
  EXPECT_EQ(laps_completed(race(), 0), 0);
  EXPECT_FALSE(race().results_final);
}

TEST_F(GateStep, EmptySlotHasNoCrossings) {
  lap_race(3);
  // Slot 4 holds no bike, and slots kMaxBikes and -1 are refused as well.
  EXPECT_EQ(pass(4, 0, 2000), -1);
  EXPECT_EQ(pass(kMaxBikes, 0, 2000), -1);
  EXPECT_EQ(pass(-1, 0, 2000), -1);
}

TEST_F(GateStep, LeaderFinishesAfterThreeLapsAndLappedRiderOnHisNextLapLine) {
  add_bike(0, "1");
  add_bike(1, "2");
  lap_race(3);
  std::vector<std::tuple<int, int, int>> ev;
  // Bike 0 rides crossings 0 to 15 (three laps), 320 tics apart from 2000 to 6800. Bike 1 rides
  // crossings 0 to 5 (one lap), 480 tics apart from 2100 to 4500.
  ride(ev, 0, 0, lap_line(3), 2000, 2000 + 16 * 300);
  ride(ev, 1, 0, lap_line(1), 2100, 2100 + 6 * 400);
  script(ev);
  // The leader finishes on his third lap line at 6800. Bike 1, a lap down, is still out, so the
  // results are not final.
  EXPECT_TRUE(race().slots[0].timing.finished);
  EXPECT_EQ(laps_completed(race(), 0), 3);
  EXPECT_FALSE(race().slots[1].timing.finished);
  EXPECT_EQ(race().running_order[0].slot, 0);
  EXPECT_FALSE(race().results_final);
  // Not finished at the gates before his next lap line.
  for (int k = lap_line(1) + 1; k < lap_line(2); ++k) pass(1, k, 9000 + k);
  EXPECT_FALSE(race().slots[1].timing.finished);
  // Crossing 10 is his second lap line and the first one after the leader finished, so it ends his
  // race with two laps.
  pass(1, lap_line(2), 9500);
  EXPECT_TRUE(race().slots[1].timing.finished);
  EXPECT_EQ(laps_completed(race(), 1), 2);
  // Everyone is home: the results are final and the finished stop crossing.
  EXPECT_TRUE(race().results_final);
  EXPECT_EQ(pass(1, lap_line(2) + 1, 9600), -1);
}

TEST_F(GateStep, LeaderIsNotFinishedBeforeTheLastLap) {
  add_bike(0);
  lap_race(3);
  // Crossings 0 to 10 complete two laps, and lap_race(3) needs three.
  for (int k = 0; k <= lap_line(2); ++k) pass(0, k, 2000 + 100 * k);
  EXPECT_EQ(laps_completed(race(), 0), 2);
  EXPECT_FALSE(race().slots[0].timing.finished);
  EXPECT_FALSE(has_finished(race(), 0));
}

TEST_F(GateStep, TimeTrialNeverFinishes) {
  add_bike(0);
  lap_race(1);
  race().time_trial = true;
  // The bike rides three laps against lap_race(1)'s one, yet time_trial stops him from finishing
  // and keeps the results from becoming final.
  for (int k = 0; k <= lap_line(3); ++k) pass(0, k, 2000 + 100 * k);
  EXPECT_EQ(laps_completed(race(), 0), 3);
  EXPECT_FALSE(race().slots[0].timing.finished);
  EXPECT_FALSE(race().results_final);
}

TEST_F(GateStep, CrossingHookSeesTheStoredCrossing) {
  // These are static so the captureless lambda can write them. They are reset on each run because
  // statics keep their values.
  static int seen_slot, seen_k, seen_tic;
  seen_slot = seen_k = seen_tic = -5;
  tic_seam().crossing = [](RaceState& r, int slot, int k) {
    seen_slot = slot;
    seen_k = k;
    // Reading the tic back inside the hook shows that the crossing is stored before the hook runs.
    seen_tic = crossing_tic(r, slot, k);
  };
  add_bike(2);
  lap_race(3);
  pass(2, 0, 2345);
  EXPECT_EQ(seen_slot, 2);
  EXPECT_EQ(seen_k, 0);
  EXPECT_EQ(seen_tic, 2345);
}

// Each parameter row gives the lap times in tics (128 per second) and the lap number best_lap
// should return, with 0 meaning none.
struct LapCase {
  const char* name;
  std::vector<int> lap_tics;  // lap 1, 2, ...
  int best;
};

class BestLap : public test::RaceFixture, public ::testing::WithParamInterface<LapCase> {};

TEST_P(BestLap, LapOneNeverCountsAndTheEarlierLapWinsTies) {
  add_bike(0);
  lap_race(10);
  // Lap 1 starts at start_tic and spans kF gates, each later lap spans kN. The gates are spaced so
  // the last gate of lap j falls at the running sum of lap_tics.
  int tic = race().start_tic;
  int k = 0;
  const LapCase& c = GetParam();
  for (size_t j = 0; j < c.lap_tics.size(); ++j) {
    const int gates = j == 0 ? kF : kN;
    // Gate g of a lap of L tics lands at tic + L*(g+1)/gates. With L = 500 and 6 gates, the first
    // is at +83 and the last at +500.
    for (int g = 0; g < gates; ++g, ++k) pass(0, k, tic + c.lap_tics[j] * (g + 1) / gates);
    tic += c.lap_tics[j];
  }
  EXPECT_EQ(best_lap(race(), 0), c.best);
  for (size_t j = 0; j < c.lap_tics.size(); ++j)
    EXPECT_DOUBLE_EQ(lap_time(race(), 0, int(j) + 1), c.lap_tics[j] / 128.0);
  // An index of -1 asks for the latest lap.
  EXPECT_DOUBLE_EQ(lap_time(race(), 0, -1), c.lap_tics.back() / 128.0);
}

// "one_lap" expects 0 because lap 1 never counts. "fast_first_lap" ignores its 500-tic lap 1 and
// picks lap 3. "tie" keeps the earlier of two 2000-tic laps.
INSTANTIATE_TEST_SUITE_P(Laps, BestLap,
                         ::testing::Values(LapCase{"one_lap", {1000}, 0},
                                           LapCase{"fast_first_lap", {500, 3000, 2000}, 3},
                                           LapCase{"tie", {4000, 2000, 2000}, 2},
                                           LapCase{"second", {4000, 1900, 2000}, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(GateStep, LapTimeIsZeroWhenACrossingIsMissing) {
  add_bike(0);
  lap_race(3);
  // With no crossings, lap 1 and the latest lap both read 0.
  EXPECT_EQ(lap_time(race(), 0, 1), 0);
  EXPECT_EQ(lap_time(race(), 0, -1), 0);
  // Setting gate_count to 11 is enough to make two laps completed. The crossing tics behind those
  // laps are missing, though, so the lap time and best lap read 0.
  set_gate_count(race(), 0, lap_line(2) + 1);
  EXPECT_EQ(laps_completed(race(), 0), 2);
  EXPECT_EQ(lap_time(race(), 0, 2), 0);
  EXPECT_EQ(best_lap(race(), 0), 0);
}

TEST_F(GateStep, HugeGateCountFromADemoStaysBounded) {
  add_bike(0);
  lap_race(3);
  // INT_MAX is clamped to at most 1<<20 gates, and a negative count is clamped to 0.
  set_gate_count(race(), 0, INT_MAX);
  EXPECT_LE(race().slots[0].timing.gate_count, 1 << 20);
  set_gate_count(race(), 0, -5);
  EXPECT_EQ(race().slots[0].timing.gate_count, 0);
  set_gate_count(race(), 0, INT_MAX);
  // Passing gates after a huge count must not grow crossings past the same bound.
  for (int k = 0; k < 6; ++k) pass(0, k, 2000 + k);
  EXPECT_LE(race().slots[0].timing.crossings.size(), size_t(1) << 20);
  EXPECT_LE(race().slots[0].timing.gate_count, 1 << 20);
}

TEST_F(GateStep, HasFinishedForCrossingsMadeElsewhere) {
  add_bike(0);
  add_bike(1, "2", "cr125", SlotKind::replayed);
  lap_race(1);
  // Bike 0 alone finishes lap 1, at crossing 5 and tic 2500.
  for (int k = 0; k <= lap_line(1); ++k) pass(0, k, 2000 + 100 * k);
  ASSERT_TRUE(race().slots[0].timing.finished);
  // A replayed rider's crossings as its demo gives them.
  BikeTiming& t = race().slots[1].timing;
  // All five crossings come before the lap line, which is crossing index 5.
  t.crossings = {2050, 2150, 2250, 2350, 2450};
  t.gate_count = 5;
  EXPECT_FALSE(has_finished(race(), 1));
  t.crossings.push_back(2450);  // his lap line, before the leader's
  t.gate_count = 6;
  // A lap line crossed at 2450, before the leader finished at 2500, does not finish him.
  EXPECT_FALSE(has_finished(race(), 1));
  t.crossings.back() = 2600;
  // At 2600, after the leader's finish, has_finished answers true and also sets the finished flag.
  EXPECT_TRUE(has_finished(race(), 1));
  EXPECT_TRUE(t.finished);
}

// This test runs on a real physics world instead of the fixture, so it builds and tears down the
// world, bike and track itself.
TEST(GateStepBody, UsesTheFrontWheelPosition) {
  ASSERT_TRUE(create_physics_world());
  BikeState* bike = create_bike("cr125", 0, "1");
  ASSERT_NE(bike, nullptr);
  auto race = std::make_unique<RaceState>();
  race->slots[0].bike = bike;
  race->laps = race->race_laps = 3;
  // dBodyGetPosition gives x, y and z. Only x and z are used, since the gate lies flat with y at
  // 0.
  const dReal* front = dBodyGetPosition(bike->bodies[kFrontWheelBody]);
  const dReal* rear = dBodyGetPosition(bike->bodies[kRearWheelBody]);
  // A small gate just behind the front wheel, facing the way the bike points (from the
  // rear wheel to the front), too small to reach the rear wheel.
  TimingGates g = test::line_of_gates();
  double dx = front[0] - rear[0], dz = front[2] - rear[2];
  const double len = std::sqrt(dx * dx + dz * dz);
  // The wheels must be more than 1 apart for the radius-1 gate to miss the rear wheel.
  ASSERT_GT(len, 1.0);
  dx /= len;
  dz /= len;
  // The gate sits 0.25 behind the front wheel along the unit vector from rear to front, so the
  // front wheel is just past its line.
  g.checkpoints[0].position = {float(front[0] - 0.25 * dx), 0, float(front[2] - 0.25 * dz)};
  g.checkpoints[0].direction = {float(dx), 0, float(dz)};
  g.checkpoints[0].radius = 1;
  track_state().track.gates = g;
  track_state().loaded = true;
  // Seams are reset before timing so that no hook set by an earlier test runs on this crossing.
  reset_seams();
  reset_timing(*race);
  race->current_tic = 77;
  // gate_step reads the front wheel's position and records crossing 0 at current_tic 77.
  EXPECT_EQ(gate_step(*race, 0), 0);
  EXPECT_EQ(crossing_tic(*race, 0, 0), 77);
  // The slot is cleared before the bike is destroyed so the race never points at a freed bike, and
  // the world is destroyed last.
  race->slots[0].bike = nullptr;
  destroy_bike(bike);
  destroy_physics_world();
  track_state().track.gates = {};
  track_state().loaded = false;
}

}  // namespace
}  // namespace ks

// Racing lines: indices, costs, connections, chains and plans, pruning, offers and
// eviction, the "ct03" files, and the per-tic trail, crash and crossing steps.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "autopilot/racing_lines.h"
#include "game/detail_settings.h"
#include "fs/vfs.h"
#include "physics/bike.h"
#include "physics/world.h"
#include "platform/vant.h"
#include "race/race_state.h"
#include "support/test_support.h"
#include "settings/sim_options.h"
#include "tic/race.h"
#include "track/gates.h"

namespace ks {
namespace {

// Builds valid timing gates with four checkpoints and the given first-lap and normal-lap
// sequences, counting for each sequence the entries below kMarkedGate as its unmarked gates; {0,
// 1, 2} for both laps gives counts of 3, which plain_store turns into six records.
TimingGates make_gates(std::vector<int> first, std::vector<int> normal) {
  TimingGates g;
  g.checkpoints.resize(4);
  g.first_lap = std::move(first);
  g.normal_lap = std::move(normal);
  // Any entry at or above kMarkedGate is marked and left out, so {0, 1 + kMarkedGate, 1, 2} counts
  // 3.
  for (int v : g.first_lap) g.first_lap_unmarked += v < kMarkedGate ? 1 : 0;
  for (int v : g.normal_lap) g.normal_lap_unmarked += v < kMarkedGate ? 1 : 0;
  g.valid = true;
  return g;
}

// Three unmarked gates per lap: six records.
LineStore plain_store() {
  LineStore s;
  create_line_records(s, make_gates({0, 1, 2}, {0, 1, 2}));
  return s;
}

// Builds an untested line whose first time is half its second: the default 1000 gives time_a 500
// and time_b 1000. Slot costs below are derived from time_b, for example 1250 for 1000.
RacingLine line_of(std::vector<LinePoint> pts, int b = 1000) {
  RacingLine l;
  l.points = std::move(pts);
  l.time_a = b / 2;
  l.time_b = b;
  return l;
}

// Adds test statistics to a line_of line; costs divide the sums by the test count, so sum_a 5000
// over 5 tests reads as 1000 a test.
RacingLine tested_line(std::vector<LinePoint> pts, int tested, int64_t sum_a, int64_t sum_b,
                       int fails = 0) {
  RacingLine l = line_of(std::move(pts));
  l.tested = tested;
  l.sum_a = sum_a;
  l.sum_b = sum_b;
  l.fails = fails;
  return l;
}

// Gives n evenly spaced points from (x0, z0) to (x1, z1) at height 0 with lean 0 and the given
// speed; straight(0, 0, 0, -90, 10) gives z = 0, -10, ..., -90.
std::vector<LinePoint> straight(float x0, float z0, float x1, float z1, int n,
                                float speed = 30) {
  std::vector<LinePoint> p;
  for (int i = 0; i < n; ++i) {
    // With one point t stays 0, so n = 1 yields just the start and never divides by zero.
    const float t = n > 1 ? float(i) / float(n - 1) : 0.0f;
    p.push_back({x0 + (x1 - x0) * t, 0, z0 + (z1 - z0) * t, speed, 0});
  }
  return p;
}

// An arc of the circle about the origin from angle a0 to a1 (degrees), a point every 10.
std::vector<LinePoint> arc(float radius, int a0, int a1, float speed = 30) {
  std::vector<LinePoint> p;
  // Both ends are included when a1 - a0 is a multiple of 10, so arc(100, 0, 120) has 13 points and
  // arc(100, 120, 120) only one.
  for (int a = a0; a <= a1; a += 10) {
    const double r = a * std::numbers::pi / 180;
    p.push_back({float(radius * std::cos(r)), 0, float(radius * std::sin(r)), speed, 0});
  }
  return p;
}

// Takes a fresh id from the store's counter and writes the line straight into the chosen slot,
// overwriting whatever was there; the returned id is what plans and followed_lines are compared
// against.
int put(LineStore& s, int record, int slot, RacingLine l) {
  l.id = s.next_id++;
  s.records[size_t(record)].lines[size_t(slot)] = std::move(l);
  return s.records[size_t(record)].lines[size_t(slot)].id;
}

// ---- realigning a fallen rider ------------------------------------------------------------

TEST(RacingLineRealign, FourPointsOnAlongTheFastestLineOfTheStretch) {
  // Record 0 holds two lines and record 1 one; every expected target lies on x = 0, so the line at
  // x = 50, with time_b 4000, is never the one returned, even for a rider standing at x = 1.
  LineStore s = plain_store();
  // Record 0: a slow line off to the side and the fastest one along x = 0, z 0 to -90;
  // record 1 carries on from z = -100.
  put(s, 0, 0, line_of(straight(50, 0, 50, -90, 10), 4000));
  put(s, 0, 1, line_of(straight(0, 0, 0, -90, 10), 1000));
  put(s, 1, 3, line_of(straight(0, -100, 0, -190, 10), 1000));
  struct Case {
    double z;        // where the rider is, on x = 1
    double want_z;   // the target he turns to
  } cases[] = {
      {-20, -60},    // point 2 of the stretch's line: point 6
      {-80, -120},   // point 8: past its end, point 2 of the next stretch's line
      {-91, -140},   // at its last point: the next stretch's own nearest point (0) + 4
  };
  // Each target is a point of the line itself rather than an offset from the rider, which is why x
  // must come back exactly 0 while the rider stands at x = 1.
  for (const Case& c : cases) {
    std::array<double, 3> out{};
    ASSERT_TRUE(line_realign_target(s, 0, {1, 0, c.z}, out)) << c.z;
    EXPECT_FLOAT_EQ(float(out[0]), 0) << c.z;
    EXPECT_FLOAT_EQ(float(out[2]), float(c.want_z)) << c.z;
  }
  std::array<double, 3> out{};
  LineStore none;
  // An empty store and a stretch whose record holds no lines both make line_realign_target report
  // false, so a caller must check the result before reading out.
  EXPECT_FALSE(line_realign_target(none, 0, {0, 0, 0}, out));
  EXPECT_FALSE(line_realign_target(s, 2, {0, 0, 0}, out));  // a stretch without lines
}

// ---- indices ---------------------------------------------------------------------------

TEST(RacingLineIndex, MarkedGatesAreNotCountedAndLaterLapsShareRecords) {
  // Four entries per sequence, one of them marked: Fu = Nu = 3.
  const TimingGates g = make_gates({0, 1 + kMarkedGate, 1, 2}, {0, 1, 2 + kMarkedGate, 3});
  // Marked gates don't advance the line index, so gate counts 1 and 2 both give index 1 because
  // the first lap's second entry is marked. After the four first-lap entries the normal lap
  // repeats: count 8 is 4 + 4 and gives index 6, and every index from 3 on maps to record 3 +
  // (index - 3) % 3, so 6, 9 and 12 all land on record 3.
  LineStore s;
  create_line_records(s, g);
  ASSERT_EQ(s.records.size(), 6u);
  struct Case {
    int gate_count, index, record;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 2, 2}, {4, 3, 3},  {5, 4, 4},
                        {6, 5, 5}, {7, 5, 5}, {8, 6, 3}, {9, 7, 4}, {12, 9, 3}, {16, 12, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(store_line_index(s, c.gate_count), c.index) << c.gate_count;
    EXPECT_EQ(line_index(g, c.gate_count), c.index) << c.gate_count;
    EXPECT_EQ(line_record(s, c.index), c.record) << c.gate_count;
  }
  // crossing_unmarked asks whether the gate with this 0-based count is unmarked: count 1 hits the
  // marked first-lap entry, count 2 the unmarked one after it, and counts 6 and 10 both fall on
  // the normal lap's third entry (4 + 2, and 4 + 6 taken modulo 4), which is marked.
  EXPECT_FALSE(crossing_unmarked(s, 1));
  EXPECT_TRUE(crossing_unmarked(s, 2));
  EXPECT_FALSE(crossing_unmarked(s, 6));
  EXPECT_FALSE(crossing_unmarked(s, 10));
  EXPECT_EQ(line_record(s, -1), -1);
}

// Gates flagged invalid create no records at all, and lookups on the resulting store answer -1 or
// nullptr.
TEST(RacingLineIndex, InvalidGatesGiveNoStore) {
  TimingGates g = make_gates({0, 1, 2}, {0, 1, 2});
  g.valid = false;
  LineStore s;
  create_line_records(s, g);
  EXPECT_TRUE(s.records.empty());
  EXPECT_EQ(line_record(s, 0), -1);
  EXPECT_EQ(find_line(s, 0, 1), nullptr);
}

// ---- costs -------------------------------------------------------------------------------

TEST(RacingLineCost, SelectionTypes) {
  // The cases pass sum_b = 0, so types 0 to 2 price a line from its sum_a average plus the failure
  // penalty of 640 scaled by failures over tests plus failures: {0, 5, 5, 5000} is 5000 / 5 = 1000
  // plus 640 x 5 / 10 = 320, giving 1320. Type 0 needs five tests and type 2 one before a line has
  // a time, type 3 is priced by the bit counts noted beside its cases, and type 4 gives
  // kLineUntimed here.
  struct Case {
    int type, tested, fails;
    int64_t sum_a;
    int cost;
  };
  const Case cases[] = {
      {0, 4, 0, 4000, kLineUntimed},  // too few tests
      {0, 5, 0, 5000, 1000},
      {0, 5, 5, 5000, 1320},          // half failed: half the penalty
      {1, 7, 1, 7000, 1091},          // 1000 + 640 x (1/8 x 8/7)
      {1, 5, 40, 5000, 1640},         // the stronger penalty saturates from 7/8
      {2, 0, 0, 0, kLineUntimed},
      {2, 1, 0, 900, 900},
      {2, 3, 1, 2700, 1540},          // 4 x 1/4 = the whole penalty
      {3, 0, 0, 0, 0},
      {3, 1, 0, 900, 5000},           // v = 1: one bit
      {3, 3, 1, 0, 7000},             // v = 7: three bits
      {3, 2, 4, 0, 9000},             // v = 18: five bits
      {3, 1, 5, 0, 100000},           // mostly failures
      {4, 9, 0, 9000, kLineUntimed},
  };
  for (const Case& c : cases) {
    RacingLine l = tested_line(straight(0, 0, 10, 0, 3), c.tested, c.sum_a, 0, c.fails);
    EXPECT_EQ(line_cost(l, c.type), c.cost) << c.type << " " << c.tested << " " << c.fails;
  }
}

// An empty slot costs 1250000; an untested line costs time_b x 5/4, so 1000 gives 1250, and a
// failure adds its share of the 640 penalty. Once tested, the sum_b average replaces time_b
// without the extra quarter: 3000 / 3 = 1000, plus 640 x 1 / (3 + 1) = 160.
TEST(RacingLineCost, SlotCostOfEmptyUntestedAndTestedSlots) {
  EXPECT_EQ(slot_cost(RacingLine{}), 1250000);
  RacingLine l = line_of(straight(0, 0, 10, 0, 3), 1000);
  EXPECT_EQ(slot_cost(l), 1250);
  l.fails = 1;
  EXPECT_EQ(slot_cost(l), 1890);  // the whole failure penalty of 640
  l = tested_line(straight(0, 0, 10, 0, 3), 3, 0, 3000, 1);
  EXPECT_EQ(slot_cost(l), 1160);  // 1000 a test, a quarter of the penalty
}

// ---- geometry ----------------------------------------------------------------------------

TEST(RacingLineGeometry, CircleThroughThreePoints) {
  // Points on the circle of radius 7 around (10, -5) at height 3; circle_through works in the x-z
  // plane, so the height never enters the result.
  auto on = [](double a) {
    return LinePoint{float(10 + 7 * std::cos(a)), 3, float(-5 + 7 * std::sin(a)), 0, 0};
  };
  const Circle c = circle_through(on(0.1), on(0.9), on(2.0));
  EXPECT_NEAR(c.cx, 10, 1e-4);
  EXPECT_NEAR(c.cz, -5, 1e-4);
  EXPECT_NEAR(c.r, 7, 1e-4);
}

// Collinear points have no finite circle, so the result is a circle of radius about 1e6 whose
// centre lies off to the side at the z of the last step's midpoint (-5 to -10 gives -7.5); three
// equal points must still give finite values.
TEST(RacingLineGeometry, PointsInALineGiveAFarCentreBesideTheLastStep) {
  const Circle c = circle_through({0, 0, 0, 0, 0}, {0, 0, -5, 0, 0}, {0, 0, -10, 0, 0});
  EXPECT_NEAR(std::fabs(c.cx), 1e6, 1);
  EXPECT_NEAR(c.cz, -7.5, 1e-6);
  EXPECT_NEAR(c.r, 1e6, 1);
  const Circle same = circle_through({1, 0, 1, 0, 0}, {1, 0, 1, 0, 0}, {1, 0, 1, 0, 0});
  EXPECT_TRUE(std::isfinite(same.cx) && std::isfinite(same.cz) && std::isfinite(same.r));
}

// The reference line runs along the radius-100 circle from 0 to 120 degrees at speed 30; a
// following line connects when it continues that curve within a small radial offset (2 units
// passes, 10 fails), doesn't turn away, and starts at a speed not too far below 30 (16 passes, 14
// fails).
TEST(RacingLineGeometry, ALineConnectsWhereTheCurveOfTheOtherLeads) {
  const RacingLine from = line_of(arc(100, 0, 120));
  struct Case {
    const char* what;
    RacingLine to;
    bool connects;
  };
  const Case cases[] = {
      {"same circle", line_of(arc(100, 120, 240)), true},
      {"2 units wider", line_of(arc(102, 120, 240)), true},
      {"10 units wider", line_of(arc(110, 120, 240)), false},
      {"turning away", line_of({arc(100, 120, 120)[0], {-100, 0, 60, 30, 0}}), false},
      {"much slower", line_of(arc(100, 120, 240, 14)), false},
      {"slower within 15", line_of(arc(100, 120, 240, 16)), true},
      {"one point", line_of(arc(100, 120, 120)), false},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_connect(from, c.to), c.connects) << c.what;
  // A two-point line offers no curve to extend, so it leads into nothing, just as a one-point line
  // receives nothing.
  EXPECT_FALSE(lines_connect(line_of(arc(100, 110, 120)), line_of(arc(100, 120, 240))))
      << "two points can't lead into a line";
}

// The reference has segments between x = 0, 5, 10, 15 and 20 on z = 0. Only a crossing inside a
// segment counts: one through the vertex at x = 10, one beyond the end, a parallel line and a
// single-point line with no segment all give false.
TEST(RacingLineGeometry, CrossingLines) {
  const RacingLine a = line_of(straight(0, 0, 20, 0, 5));
  EXPECT_TRUE(lines_cross(a, line_of(straight(12, -5, 12, 5, 2))));
  EXPECT_FALSE(lines_cross(a, line_of(straight(10, -5, 10, 5, 2)))) << "through a point";
  EXPECT_FALSE(lines_cross(a, line_of(straight(30, -5, 30, 5, 2))));
  EXPECT_FALSE(lines_cross(a, line_of(straight(0, 1, 20, 1, 5))));
  EXPECT_FALSE(lines_cross(a, line_of(straight(10, -5, 10, 5, 1))));
}

// ---- chains and plans --------------------------------------------------------------------

// A round track: each lap is three arcs of 120 degrees. Lane A (radius 100) has proven
// lines of 1000 tics; lane B (radius 110) has lines tested once at 900 tics. The two lanes
// never connect. Lines sit in different slots per record.
struct RoundTrack {
  // Slots alternate so chains must be traced by slot and id, never by a shared slot number: even
  // records hold lane A in slot 0 and lane B in slot 3, odd records hold them in slots 7 and 1.
  LineStore s = plain_store();
  // lane_a and lane_b hold the ids put returned for each record; slot_a and slot_b hold the slot
  // each lane uses there.
  std::array<int, 6> lane_a{}, lane_b{};
  std::array<int, 6> slot_a{}, slot_b{};
  RoundTrack() {
    for (int r = 0; r < 6; ++r) {
      const int a0 = (r % 3) * 120;
      slot_a[size_t(r)] = r % 2 == 0 ? 0 : 7;
      slot_b[size_t(r)] = r % 2 == 0 ? 3 : 1;
      lane_a[size_t(r)] =
          put(s, r, slot_a[size_t(r)], tested_line(arc(100, a0, a0 + 120), 5, 5000, 10000));
      lane_b[size_t(r)] =
          put(s, r, slot_b[size_t(r)], tested_line(arc(110, a0, a0 + 120), 1, 900, 1800));
    }
  }
};

// m[i][j] is the cheapest chain over the requested stretches that starts in slot i of the first
// stretch's record and reaches slot j of the record after the last one; three stretches from index
// 3 cover the normal lap and return to record 3, so lane A costs 3 x 1000 = 3000.
TEST(RacingLineChains, ClosedLapCostsPerSelectionType) {
  RoundTrack t;
  ChainCosts m;
  std::vector<ChainBack> back;
  line_chain_costs(t.s, 3, 3, 0, m, &back);
  const size_t a = size_t(t.slot_a[3]), b = size_t(t.slot_b[3]);
  EXPECT_EQ(m[a][a], 3000);
  EXPECT_EQ(m[b][b], 3 * int64_t(kLineUntimed));  // untested under type 0
  EXPECT_EQ(m[a][b], kNoChain);
  EXPECT_EQ(m[5][5], kNoChain);
  // back holds one table per stretch: back[k][i][j] is the slot used in stretch k's record on the
  // way from start slot i to slot j of the following record. From slot 7 in record 3 the chain
  // goes through slot 0 in record 4 and slot 7 in record 5 before returning to slot 7; pairs
  // without a chain hold kNoBack.
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0][a][size_t(t.slot_a[4])], a);
  EXPECT_EQ(back[2][a][a], t.slot_a[5]);
  EXPECT_EQ(back[1][a][size_t(t.slot_a[5])], t.slot_a[4]);
  EXPECT_EQ(back[2][a][b], kNoBack);

  // Type 2 accepts lane B's single test, so its loop gets a real cost, 3 x 900 = 2700, while lane
  // A stays at 3000.
  line_chain_costs(t.s, 3, 3, 2, m, nullptr);
  EXPECT_EQ(m[b][b], 2700);
  EXPECT_EQ(m[a][a], 3000);

  // Line index 6 is the second lap's first stretch: the same records.
  ChainCosts wrapped;
  // Index 6 is the second lap's first stretch and maps onto the same three records, so the whole
  // matrix must match.
  line_chain_costs(t.s, 6, 3, 2, wrapped, nullptr);
  EXPECT_EQ(wrapped, m);

  // Eight records from the first lap on run into the normal lap.
  line_chain_costs(t.s, 0, 8, 0, m, nullptr);
  EXPECT_EQ(m[size_t(t.slot_a[0])][size_t(t.slot_a[8 % 3 + 3])], 8000);
}

// Without records every entry stays kNoChain, yet back still gets one table per requested stretch;
// asking for zero stretches leaves back empty.
TEST(RacingLineChains, NoStoreOrNoRecordsGivesNoChain) {
  LineStore none;
  ChainCosts m;
  std::vector<ChainBack> back;
  line_chain_costs(none, 0, 8, 0, m, &back);
  EXPECT_EQ(m[0][0], kNoChain);
  EXPECT_EQ(back.size(), 8u);
  line_chain_costs(plain_store(), 0, 0, 0, m, &back);
  EXPECT_TRUE(back.empty());
}

// analyze_lines stores, per selection type and record, the id of the line to follow: types 0 and 1
// keep to lane A, and type 2 takes lane B because its 900 a stretch undercuts lane A's 1000.
TEST(RacingLinePlans, EachTypeFollowsItsCheapestLane) {
  RoundTrack t;
  analyze_lines(t.s);
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(t.s.plan[0][size_t(r)], t.lane_a[size_t(r)]) << r;
    EXPECT_EQ(t.s.plan[1][size_t(r)], t.lane_a[size_t(r)]) << r;
    EXPECT_EQ(t.s.plan[2][size_t(r)], t.lane_b[size_t(r)]) << r;
  }
}

// Emptying record 4 breaks every closed chain through the normal lap, so all three of its records
// get plan 0 under type 0; the first lap only has to reach record 3, which still has lines, so it
// keeps lane A.
TEST(RacingLinePlans, ABrokenNormalLapLeavesItWithoutPlanButTheFirstLapStillArrives) {
  RoundTrack t;
  t.s.records[4] = LineRecord{};
  analyze_lines(t.s);
  for (int r = 3; r < 6; ++r) EXPECT_EQ(t.s.plan[0][size_t(r)], 0) << r;
  for (int r = 0; r < 3; ++r) EXPECT_EQ(t.s.plan[0][size_t(r)], t.lane_a[size_t(r)]) << r;
}

// With no records the plans are empty vectors; with records but no lines each plan holds one 0 per
// record.
TEST(RacingLinePlans, AnEmptyStoreHasNoPlans) {
  LineStore s;
  analyze_lines(s);
  for (const auto& p : s.plan) EXPECT_TRUE(p.empty());
  LineStore e = plain_store();
  analyze_lines(e);
  for (const auto& p : e.plan) EXPECT_EQ(p, std::vector<int>(6, 0));
}

// ---- eviction and pruning ---------------------------------------------------------------

TEST(RacingLineEviction, AUniqueStartLivesLonger) {
  LineRecord rec;
  rec.lines[0] = line_of(straight(0, 0, 10, 0, 3), 800);   // 1000, start shared
  rec.lines[1] = line_of(straight(50, 0, 60, 0, 3), 960);  // 1200 x 3/4 = 900
  rec.lines[2] = line_of(straight(1, 0, 10, 5, 3), 640);   // 800, start shared
  // Filled slots get a nonzero id and empty ones keep 0.
  for (auto& l : rec.lines) l.id = l.points.empty() ? 0 : 1;
  EXPECT_EQ(eviction_choice(rec), 0);
}

TEST(RacingLineEviction, ProvenLinesAreEligibleOnlyInACrowdedRecord) {
  LineRecord rec;
  for (int i = 0; i < 22; ++i) {
    rec.lines[size_t(i)] = tested_line(straight(0, 3.0f * float(i), 10, 3.0f * float(i), 3), 2, 0, 2000 + 8 * i);
  }
  EXPECT_EQ(eviction_choice(rec), -1);
  rec.lines[22] = tested_line(straight(0, 66, 10, 66, 3), 2, 0, 1000, 2);  // fails >= tested
  EXPECT_EQ(eviction_choice(rec), 22);
  rec.lines[22] = tested_line(straight(0, 66, 10, 66, 3), 2, 0, 1000);  // 23 proven
  EXPECT_EQ(eviction_choice(rec), 21);
  EXPECT_EQ(eviction_choice(LineRecord{}), -1);
}

TEST(RacingLinePruning, RemovesTheMostCrossedLineAndTheEvictionChoice) {
  LineStore s = plain_store();
  LineRecord& rec = s.records[0];
  for (int i = 0; i < 44; ++i) {
    const float z = 3.0f * float(i);
    rec.lines[size_t(i)] = tested_line(straight(0, z, 100, z, 6), 5, 5000, 10000 + 10 * i);
  }
  rec.lines[44] = tested_line(straight(50, -10, 60, 200, 2), 5, 5000, 5000);  // crosses all
  EXPECT_EQ(prune_record(rec), 2);
  EXPECT_EQ(line_count(rec), 43);
  EXPECT_TRUE(rec.lines[44].points.empty());
  EXPECT_TRUE(rec.lines[43].points.empty()) << "the costliest line goes too";
}

// Lines x and y cross each other and nothing else, so each has one crossing; in either slot order
// x, the tested one, is removed and y stays, so the tie is never settled by slot position.
TEST(RacingLinePruning, OnATieTheFasterLineGoesAndATestedOneBeatsAnUntestedOne) {
  for (bool tested_first : {false, true}) {
    LineRecord rec;
    for (int i = 0; i < 43; ++i) {
      const float z = 3.0f * float(i);
      rec.lines[size_t(i)] = tested_line(straight(0, z, 100, z, 6), 5, 5000, 10000);
    }
    // An X far from the rest: one crossing each.
    RacingLine x = tested_line(straight(1000, 1000, 1010, 1010, 2), 5, 5000, 9000);
    RacingLine y = line_of(straight(1000, 1010, 1010, 1000, 2), 500);
    const size_t xs = tested_first ? 43 : 44, ys = tested_first ? 44 : 43;
    rec.lines[xs] = x;
    rec.lines[ys] = y;
    prune_record(rec);
    EXPECT_TRUE(rec.lines[xs].points.empty()) << tested_first;
    EXPECT_FALSE(rec.lines[ys].points.empty()) << tested_first;
  }
}

// Records 1 and 4 each get 45 untested parallel lines; analyze_lines takes only the eviction
// choice from first-lap record 1, since nothing crosses, and leaves all 45 in normal-lap record 4.
TEST(RacingLinePruning, OnlyCrowdedFirstLapRecordsArePruned) {
  LineStore s = plain_store();
  for (int r : {1, 4}) {
    for (int i = 0; i < 45; ++i) {
      const float z = 3.0f * float(i);
      s.records[size_t(r)].lines[size_t(i)] = line_of(straight(0, z, 100, z, 6), 1000 + i);
    }
  }
  analyze_lines(s);
  EXPECT_EQ(line_count(s.records[1]), 44) << "no crossing: only the eviction choice goes";
  EXPECT_EQ(line_count(s.records[4]), 45);
  LineRecord small;
  // prune_record removes nothing from a record of 43 lines.
  for (int i = 0; i < 43; ++i) small.lines[size_t(i)] = line_of(straight(0, 0, 10, 10, 3));
  EXPECT_EQ(prune_record(small), 0);
}

// ---- offering lines ---------------------------------------------------------------------

TEST(RacingLineOffer, TheSameLineTwiceIsStoredOnce) {
  // Shifting every x by 0.03 moves each point 0.0009 in squared distance, under 1/256, and a speed
  // change of 0.05 is tolerated as well, so the second offer counts as the same line.
  LineStore s = plain_store();
  const std::vector<LinePoint> pts = straight(0, 0, 100, 0, 8);
  EXPECT_EQ(offer_line(s, 2, pts, 300, 600, false), OfferResult::stored);
  std::vector<LinePoint> near = pts;
  for (auto& p : near) {
    p.x += 0.03f;
    p.speed += 0.05f;
  }
  EXPECT_EQ(offer_line(s, 2, near, 300, 600, false), OfferResult::duplicate);
  std::vector<LinePoint> apart = pts;
  apart[4].z += 0.1f;  // squared distance 0.01 > 1/256
  EXPECT_EQ(offer_line(s, 2, apart, 300, 600, false), OfferResult::stored);
  EXPECT_EQ(line_count(s.records[2]), 2);
  // A newly stored line keeps the offered times, starts untested with best_b at kLineUntimed, and
  // gets its own id.
  const RacingLine& first = s.records[2].lines[0];
  EXPECT_EQ(first.time_a, 300);
  EXPECT_EQ(first.time_b, 600);
  EXPECT_EQ(first.tested, 0);
  EXPECT_EQ(first.best_b, kLineUntimed);
  EXPECT_NE(first.id, s.records[2].lines[1].id);
}

TEST(RacingLineOffer, CancelledEmptyAndOnePointTrailsAreNotStored) {
  // A trail flagged cancelled, an empty trail, a single point and a record index past the six
  // records are each refused as canceled, and none of them changes the store.
  LineStore s = plain_store();
  EXPECT_EQ(offer_line(s, 0, straight(0, 0, 10, 0, 5), 10, 20, true), OfferResult::canceled);
  EXPECT_EQ(offer_line(s, 0, {}, 10, 20, false), OfferResult::canceled);
  EXPECT_EQ(offer_line(s, 0, straight(0, 0, 0, 0, 1), 10, 20, false), OfferResult::canceled);
  EXPECT_EQ(offer_line(s, 9, straight(0, 0, 10, 0, 5), 10, 20, false), OfferResult::canceled);
  EXPECT_EQ(line_count(s.records[0]), 0);
}

TEST(RacingLineOffer, AFullRecordGivesUpASlotCostingAtLeastAQuarterMore) {
  // Every slot holds a proven line averaging 500 except slot 17, which averages cost; the new
  // trail's time_b 1000 puts its own slot cost at 1250, so slot 17 is given up only when it costs
  // at least that much: at 1250 it is replaced, at 1249 the offer is too_slow.
  for (int64_t cost : {1250, 1249}) {
    LineStore s = plain_store();
    LineRecord& rec = s.records[1];
    for (int i = 0; i < kLinesPerRecord; ++i) {
      // All start at the same place, so no start is unique; all are proven.
      put(s, 1, i, tested_line(straight(0, 0, 10, float(i), 3), 4, 2000, 4 * 500));
    }
    rec.lines[17].sum_b = 4 * cost;
    const int old = rec.lines[17].id;
    const OfferResult r = offer_line(s, 1, straight(0, 0, 10, -50, 3), 500, 1000, false);
    // The replaced slot takes the new trail's data: a fresh id, no tests, sum_b 0 and time_b 1000.
    if (cost == 1250) {
      EXPECT_EQ(r, OfferResult::stored);
      EXPECT_NE(rec.lines[17].id, old);
      EXPECT_EQ(rec.lines[17].tested, 0);
      EXPECT_EQ(rec.lines[17].sum_b, 0);
      EXPECT_EQ(rec.lines[17].time_b, 1000);
    } else {
      EXPECT_EQ(r, OfferResult::too_slow);
      EXPECT_EQ(rec.lines[17].id, old);
    }
  }
}

// ---- files -------------------------------------------------------------------------------

class LinesFile : public ::testing::Test {
 protected:
  // Points the home and data roots into the temporary directory and resets the simulation, so each
  // test starts from an empty store; TearDown undoes both.
  void SetUp() override {
    test::use_roots(dir / "home", dir / "data");
    reset_simulation();
  }
  void TearDown() override {
    reset_simulation();
    test::use_roots("", "");
  }
  // The file for a skill sits under home, named by lines_file_name with its first character
  // dropped.
  std::string path(int skill = 0) {
    return dir / ("home/" + lines_file_name("trk", skill).substr(1));
  }
  test::TempDir dir;
  TimingGates gates = make_gates({0, 1, 2}, {0, 1, 2});
};

// A complete file for six records: the header gives the record count, each record its line count,
// and each line starts with its point count and eight statistics, among them time_a, time_b, the
// test count, best_b, sum_a, sum_b and the failure count in that order, followed by its points as
// [x y z] speed lean.
const char* const kSixRecords =
    "ct03 6\n"
    "2\n"
    "3 320 640 2 300 600 620 1250 1\n"
    "[1.500000 2.000000 -3.250000] 30.000000 0.100000\n"
    "[11.500000 2.000000 -3.250000] -31.500000 -0.200000\n"
    "[21.500000 2.500000 -3.250000] 32.000000 0.000000\n"
    "2 100 200 0 1000000 1000000 0 0 0\n"
    "[0.000000 0.000000 0.000000] 10.000000 0.000000\n"
    "[0.000000 0.000000 -10.000000] 10.000000 0.000000\n"
    "0\n"
    "1\n"
    "2 50 90 7 45 80 350 630 3\n"
    "[5.000000 0.000000 5.000000] 12.000000 0.000000\n"
    "[6.000000 0.000000 6.000000] 12.000000 0.000000\n"
    "0\n"
    "0\n"
    "0\n";

// Loading must keep every field exactly so that saving writes the same bytes, six-decimal floats
// and the negative speed included; loaded lines get fresh distinct ids and last_picked -1000000,
// and only the loaded skill's file is written.
TEST_F(LinesFile, LoadThenSaveGivesTheSameBytes) {
  test::write_file(path(1), kSixRecords);
  sim_options().learn = true;
  ASSERT_TRUE(load_lines("trk", 1, gates));
  const LineStore& s = line_store();
  ASSERT_EQ(s.records.size(), 6u);
  EXPECT_EQ(line_count(s.records[0]), 2);
  EXPECT_EQ(line_count(s.records[2]), 1);
  const RacingLine& l = s.records[0].lines[0];
  EXPECT_EQ(l.points.size(), 3u);
  EXPECT_FLOAT_EQ(l.points[1].speed, -31.5f);
  EXPECT_EQ(l.time_a, 320);
  EXPECT_EQ(l.time_b, 640);
  EXPECT_EQ(l.tested, 2);
  EXPECT_EQ(l.best_b, 600);
  EXPECT_EQ(l.sum_b, 1250);
  EXPECT_EQ(l.fails, 1);
  EXPECT_GT(l.id, 0);
  EXPECT_NE(l.id, s.records[0].lines[1].id);
  EXPECT_EQ(s.records[0].lines[0].last_picked, -1000000);

  save_lines();
  EXPECT_EQ(test::read_file(path(1)), kSixRecords);
  EXPECT_FALSE(test::file_exists(path(0)));
}

TEST_F(LinesFile, LearnedLinesSurviveASaveAndLoadExactly) {
  sim_options().learn = true;
  // Loading fails without a file but still leaves records to learn into; the first save must
  // create the file, and a load followed by a save must reproduce it, so the written precision has
  // to hold coordinates and speed within 1e-5 and lean within 1e-6.
  ASSERT_FALSE(load_lines("trk", 2, gates)) << "no file yet";
  LineStore& s = line_store();
  std::vector<LinePoint> pts = arc(123.456f, 0, 90, 37.1234f);
  pts[3].speed = -pts[3].speed;
  pts[2].lean = 0.3333333f;
  ASSERT_EQ(offer_line(s, 4, pts, 411, 799, false), OfferResult::stored);
  s.records[4].lines[0].tested = 3;
  s.records[4].lines[0].sum_b = 2400;
  save_lines();  // the first file is written even though none was loaded
  const std::string first = test::read_file(path(2));
  ASSERT_FALSE(first.empty());

  ASSERT_TRUE(load_lines("trk", 2, gates));
  const RacingLine& back = line_store().records[4].lines[0];
  ASSERT_EQ(back.points.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_NEAR(back.points[i].x, pts[i].x, 1e-5);
    EXPECT_NEAR(back.points[i].speed, pts[i].speed, 1e-5);
    EXPECT_NEAR(back.points[i].lean, pts[i].lean, 1e-6);
  }
  EXPECT_EQ(back.tested, 3);
  save_lines();
  EXPECT_EQ(test::read_file(path(2)), first);
}

TEST_F(LinesFile, WithLearningOffTheFileStaysAsItWas) {
  // With learning off, save_lines leaves the file as loaded even though the statistics changed in
  // memory; turning learning on makes the same call rewrite it.
  test::write_file(path(), kSixRecords);
  ASSERT_TRUE(load_lines("trk", 0, gates));
  line_store().records[0].lines[0].tested += 5;  // robots learned during the race
  line_store().records[0].lines[0].sum_b += 5000;
  save_lines();
  EXPECT_EQ(test::read_file(path()), kSixRecords);
  sim_options().learn = true;
  save_lines();
  EXPECT_NE(test::read_file(path()), kSixRecords);
}

TEST_F(LinesFile, NothingIsSavedWithoutLoadedLinesOrAfterTheRecordsWereCleared) {
  // Nothing is written before any load, after a load that found no file once clear_line_records
  // has run, or after a load refused for invalid gates.
  sim_options().learn = true;
  save_lines();
  EXPECT_FALSE(test::file_exists(path()));
  ASSERT_FALSE(load_lines("trk", 0, gates));
  clear_line_records();
  save_lines();
  EXPECT_FALSE(test::file_exists(path()));
  TimingGates bad = gates;
  bad.valid = false;
  EXPECT_FALSE(load_lines("trk", 0, bad));
  save_lines();
  EXPECT_FALSE(test::file_exists(path()));
}

TEST_F(LinesFile, AHeaderWithAnotherRecordCountIsIgnored) {
  // A header of seven records doesn't match the six the gates give, so the load fails and the
  // store keeps six empty records.
  std::string text = kSixRecords;
  text.replace(0, 6, "ct03 7");
  test::write_file(path(), text);
  EXPECT_FALSE(load_lines("trk", 0, gates));
  ASSERT_EQ(line_store().records.size(), 6u);
  for (const LineRecord& r : line_store().records) EXPECT_EQ(line_count(r), 0);
}

TEST_F(LinesFile, StatisticsAreHalvedKeepingTheAverage) {
  // Counts above the bounds are halved together until they fit: 200000 tests become 50000 after
  // two halvings and sum_b goes from 400000000 to 100000000, keeping the average at 2000, while
  // fails go from 70000 to 17500. The second record's negative fields all come back as 0, and a
  // line with time_b 0 has slot cost 0.
  test::write_file(path(),
                   "ct03 6\n1\n"
                   "2 2000 2000 200000 1900 1900 200000000 400000000 70000\n"
                   "[0 0 0] 1 0\n[0 0 1] 1 0\n"
                   "1\n"
                   "2 -5 -7 -3 -1 -1 -100 -100 -9\n"
                   "[0 0 0] 1 0\n[0 0 1] 1 0\n"
                   "0\n0\n0\n0\n");
  ASSERT_TRUE(load_lines("trk", 0, gates));
  const RacingLine& l = line_store().records[0].lines[0];
  EXPECT_EQ(l.tested, 50000);
  EXPECT_EQ(l.sum_b, 100000000);
  EXPECT_EQ(l.sum_b / l.tested, 2000);
  EXPECT_EQ(l.sum_a, 50000000);
  EXPECT_EQ(l.fails, 17500);
  const RacingLine& n = line_store().records[1].lines[0];
  EXPECT_EQ(n.tested, 0);
  EXPECT_EQ(n.fails, 0);
  EXPECT_EQ(n.sum_b, 0);
  EXPECT_EQ(n.time_b, 0);
  EXPECT_EQ(slot_cost(n), 0);
}

TEST_F(LinesFile, VerboseLogLines) {
  // With verbose set, the log must show each record's line count after loading, an eviction line,
  // the rejected duplicate, the canceled empty offer and both laps' plans; the offer made after
  // verbose drops to 0 must leave no trace.
  locate_game_data();  // opens the log in the home folder
  sim_options().verbose = 1;
  test::write_file(path(), kSixRecords);
  load_lines("trk", 0, gates);
  LineStore& s = line_store();
  offer_line(s, 1, straight(0, 0, 10, 0, 4), 256, 512, false);
  offer_line(s, 1, straight(0, 0, 10, 0, 4), 256, 512, false);
  offer_line(s, 1, {}, 256, 512, false);
  analyze_lines(s);
  sim_options().verbose = 0;
  offer_line(s, 3, {}, 256, 512, false);
  vant_log(nullptr);
  const std::string log = test::read_file(dir / "home/lastlog.txt");
  for (const char* want :
       {"0: 2\n", "2: 1\n", "5: 0\n",
        "auto pilot: evicting 1 (times: 7812.50 7812.50 tested (0 0): 0.00 0.00 repl: "
        "2.000000 4.000000)\n",
        "auto pilot: 1 rejected (duplicate)\n", "auto pilot: 1 canceled\n", "First lap: ",
        "Normal lap: "}) {
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  }
  EXPECT_EQ(log.find("auto pilot: 3 canceled"), std::string::npos) << "only when verbose";
}

// bound_line_statistics halves the counts and sum_b while they exceed their bounds, for at most 16
// rounds, then clamps what is still too large: 65535 is within bounds and untouched, 2000000000
// failures need 15 halvings to reach 61035, and 1 << 20 tests fall to 16 after all 16 rounds with
// sum_b clamped to 100000000.
TEST(RacingLineBounds, OnlyRoundsThatAreNeededAndAtMostSixteen) {
  struct Case {
    int tested, fails;
    int64_t sum_b;
    int want_tested, want_fails;
    int64_t want_sum_b;
  };
  const Case cases[] = {
      {200000, 0, 400000000, 50000, 0, 100000000},
      {65535, 65535, 100000000, 65535, 65535, 100000000},
      {1, 0, 900000000, 0, 0, 100000000},  // one test can't be halved: clamped at the end
      {0, 2000000000, 0, 0, 61035, 0},     // stops once within bounds
      {1 << 20, 0, int64_t(1 << 20) * 1000000000, 16, 0, 100000000},  // 16 rounds, clamped
  };
  for (const Case& c : cases) {
    RacingLine l;
    l.tested = c.tested;
    l.fails = c.fails;
    l.sum_b = c.sum_b;
    bound_line_statistics(l);
    EXPECT_EQ(l.tested, c.want_tested) << c.tested;
    EXPECT_EQ(l.fails, c.want_fails) << c.tested;
    EXPECT_EQ(l.sum_b, c.want_sum_b) << c.tested;
  }
}

TEST_F(LinesFile, OnlyFortyFiveLinesOfARecordAreKept) {
  // Record 0 is written with 46 lines whose time_b is 100 + i; only the first 45 are kept, the
  // last kept having 144, but the 46th is still read through so record 1's single line is parsed
  // from the right place.
  std::string text = "ct03 6\n46\n";
  for (int i = 0; i < 46; ++i) {
    text += "2 10 " + std::to_string(100 + i) + " 0 0 0 0 0 0\n[0 0 " + std::to_string(i) +
            "] 1 0\n[1 0 0] 1 0\n";
  }
  text += "1\n2 1 2 0 0 0 0 0 0\n[7 0 0] 1 0\n[8 0 0] 1 0\n0\n0\n0\n0\n";
  test::write_file(path(), text);
  ASSERT_TRUE(load_lines("trk", 0, gates));
  EXPECT_EQ(line_count(line_store().records[0]), 45);
  EXPECT_EQ(line_store().records[0].lines[44].time_b, 144);
  EXPECT_EQ(line_count(line_store().records[1]), 1) << "the next record still lines up";
  EXPECT_FLOAT_EQ(line_store().records[1].lines[0].points[0].x, 7);
}

// read_lines returns whether the header was accepted; after that a malformed line is dropped while
// lines read before it stay, so the truncated second line leaves one, and no case may put lines
// into any record but the first. Infinite, far or unbracketed points drop their line, and extra
// blanks anywhere are accepted.
TEST(RacingLineRead, HostileFiles) {
  struct Case {
    const char* what;
    std::string text;
    bool header_ok;
    int lines_in_first;
  };
  const Case cases[] = {
      {"empty", "", false, 0},
      {"other magic", "ct02 6\n0\n", false, 0},
      {"no count", "ct03\n", false, 0},
      {"truncated point", "ct03 6\n1\n2 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n[1 2", true, 0},
      {"truncated stats", "ct03 6\n2\n2 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n[1 2 3] 4 5\n2 1 2", true,
       1},
      {"negative counts", "ct03 6\n-5\n-3 1 2 0 0 0 0 0 0\n", true, 0},
      {"huge point count", "ct03 6\n1\n2000000000 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n", true, 0},
      {"huge line count", "ct03 6\n2000000000\n2 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n[1 2 3] 4 5\n",
       true, 1},
      {"one point", "ct03 6\n1\n1 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n", true, 0},
      {"infinite point", "ct03 6\n1\n2 1 2 0 0 0 0 0 0\n[1e999 2 3] 4 5\n[1 2 3] 4 5\n", true, 0},
      {"far point", "ct03 6\n1\n2 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n[1 2 3e30] 4 5\n", true, 0},
      {"garbage point", "ct03 6\n1\n2 1 2 0 0 0 0 0 0\n(1 2 3) 4 5\n[1 2 3] 4 5\n", true, 0},
      {"blank tolerant", "  ct03   6 \n 1\n2 1 2 0 0 0 0 0 0 [ 1 2 3 ]4 5 [1 2 3 ] 4 5", true, 1},
  };
  for (const Case& c : cases) {
    LineStore s = plain_store();
    // Each case reads from an in-memory file that is closed before the store is checked.
    VfsFile* f = vfs_open_memory(c.text.data(), c.text.size());
    EXPECT_EQ(read_lines(s, f), c.header_ok) << c.what;
    vfs_close(f);
    EXPECT_EQ(line_count(s.records[0]), c.lines_in_first) << c.what;
    for (size_t r = 1; r < s.records.size(); ++r) EXPECT_EQ(line_count(s.records[r]), 0) << c.what;
  }
}

// ---- the race's steps ------------------------------------------------------------------

class LineSteps : public ::testing::Test {
 protected:
  // Each test gets a physics world, a fresh simulation, records for three unmarked gates and one
  // locally ridden bike in slot 0; TearDown detaches the bike from the slot before destroying it.
  void SetUp() override {
    ASSERT_TRUE(create_physics_world());
    reset_simulation();
    create_line_records(line_store(), make_gates({0, 1, 2}, {0, 1, 2}));
    race = std::make_unique<RaceState>();
    bike = create_bike("cr125", 0, "1");
    ASSERT_NE(bike, nullptr);
    race->slots[0].bike = bike;
    race->slots[0].kind = SlotKind::local;
  }
  void TearDown() override {
    race->slots[0].bike = nullptr;
    destroy_bike(bike);
    reset_simulation();
    destroy_physics_world();
  }
  // Moves the bike's frame body to (x, 2, z) with velocity only along z; recorded points take this
  // height and, with no wheel on the ground, this velocity as their speed.
  void place(double x, double z, double vz = 0) {
    dBodySetPosition(bike->bodies[kFrameBody], x, 2, z);
    dBodySetLinearVel(bike->bodies[kFrameBody], 0, 0, vz);
  }
  BikeTiming& timing() { return race->slots[0].timing; }
  // Records the crossing tic, then runs the crossing step with the gate count from before the
  // increment, the 0-based number of the gate just crossed.
  void cross(int tic) {
    timing().crossings.push_back(tic);
    const int k = timing().gate_count++;
    line_step_at_crossing(*race, 0, k);
  }
  // Rides from the start along -z at 1 unit per tic, with a gate every 320 tics.
  void ride(int gates, int crash_tic = -1) {
    // Timing and trails are reset so repeated rides in one test start alike; each tic puts the
    // bike at z = -tic and runs the trail step, and every 320th tic after 0 crosses a gate, so
    // ride(n) crosses exactly n gates.
    timing() = {};
    reset_trails();
    for (int tic = 0; tic <= 320 * gates; ++tic) {
      race->current_tic = tic;
      place(0, -tic, -128);
      // ground_touch = 1 at crash_tic marks a crash for the trail step to act on.
      if (tic == crash_tic) bike->crash.ground_touch = 1;
      line_trail_step(*race, 0);
      if (tic > 0 && tic % 320 == 0) cross(tic);
    }
  }
  std::unique_ptr<RaceState> race;
  BikeState* bike = nullptr;
};

TEST_F(LineSteps, ARiddenStretchIsOfferedOneGateLaterWithItsTwoTimes) {
  // A stretch is offered only when the gate after its end is crossed: stretch 0, tics 0 to 320, is
  // offered at the gate at 640 with time_a 320 and time_b 640, its points taken every 32 tics.
  ride(2);
  const LineRecord& r0 = line_store().records[0];
  ASSERT_EQ(line_count(r0), 1);
  const RacingLine& l = r0.lines[0];
  EXPECT_EQ(l.time_a, 320);
  EXPECT_EQ(l.time_b, 640);
  ASSERT_EQ(l.points.size(), 11u);  // tics 0, 32, ... 320
  EXPECT_FLOAT_EQ(l.points[10].z, -320);
  EXPECT_FLOAT_EQ(l.points[10].y, 2);
  EXPECT_FLOAT_EQ(l.points[0].speed, -128) << "no wheel touches: airborne";
  EXPECT_EQ(line_count(line_store().records[1]), 0) << "needs the next gate";

  // The same path again is a duplicate; ride(4) reaches gates 3 and 4 and so also offers stretches
  // 1 and 2.
  ride(2);  // the same ride again: a duplicate
  EXPECT_EQ(line_count(line_store().records[0]), 1);
  ride(4);
  EXPECT_EQ(line_count(line_store().records[0]), 1);
  EXPECT_EQ(line_count(line_store().records[1]), 1);
  EXPECT_EQ(line_count(line_store().records[2]), 1);
  EXPECT_EQ(line_store().records[2].lines[0].points.size(), 10u);  // tics 672 .. 960
}

TEST_F(LineSteps, ACrashCancelsItsStretchAndIsClearedAtTheGate) {
  // The crash at tic 100 falls in stretch 0, so that stretch is never offered, stretch 1 is
  // offered at the gate at 960, and the crash flag is back to 0 by then.
  ride(3, 100);
  EXPECT_EQ(line_count(line_store().records[0]), 0);
  EXPECT_EQ(line_count(line_store().records[1]), 1);
  EXPECT_EQ(bike->crash.ground_touch, 0);
}

TEST_F(LineSteps, ASkippedGateOffersNothing) {
  // Gate 1 is recorded as -1, a skipped gate, so the crossing of gate 2 offers nothing even though
  // both buffers hold points.
  timing() = {};
  timing().crossings = {320, -1, 960};
  timing().gate_count = 3;
  auto& t = line_store().trails[0];
  t.buffers[0] = straight(0, 0, 0, -300, 10);
  t.buffers[1] = straight(0, -300, 0, -600, 10);
  line_step_at_crossing(*race, 0, 2);
  for (const LineRecord& r : line_store().records) EXPECT_EQ(line_count(r), 0);
}

TEST_F(LineSteps, RobotsLeaveNoTrail) {
  // A robot slot leaves its trail buffers empty and offers no line at any crossing.
  race->slots[0].kind = SlotKind::robot;
  ride(3);
  for (const LineRecord& r : line_store().records) EXPECT_EQ(line_count(r), 0);
  for (const auto& b : line_store().trails[0].buffers) EXPECT_TRUE(b.empty());
}

TEST_F(LineSteps, ACrashChargesTheCurrentLineAndWithinASecondOfAGateThePreviousOne) {
  // A robot rides stretch 2, begun at tic 1000, with prev and cur as its followed lines for
  // stretches 1 and 2. A crash adds a failure to cur, and to prev only when it comes less than 128
  // tics after the gate, so 127 charges both and 128 only cur; ground_touch moves to 2 and
  // followed_lines is cleared, so a second step charges nothing more.
  for (int since : {100, 127, 128, 500}) {
    LineStore& s = line_store();
    s.records[1] = LineRecord{};
    s.records[2] = LineRecord{};
    const int prev = put(s, 1, 0, line_of(straight(0, 0, 0, -10, 3)));
    const int cur = put(s, 2, 4, line_of(straight(0, -10, 0, -20, 3)));
    race->slots[0].kind = SlotKind::robot;
    timing() = {};
    timing().crossings = {300, 1000};
    timing().gate_count = 2;  // riding stretch 2
    bike->followed_lines = {0, prev, cur, 0};
    bike->crash.ground_touch = 1;
    race->current_tic = 1000 + since;
    line_trail_step(*race, 0);
    EXPECT_EQ(s.records[2].lines[4].fails, 1) << since;
    EXPECT_EQ(s.records[1].lines[0].fails, since < 128 ? 1 : 0) << since;
    EXPECT_EQ(bike->crash.ground_touch, 2);
    EXPECT_EQ(bike->followed_lines, (std::array<int, 4>{}));
    line_trail_step(*race, 0);  // charged once
    EXPECT_EQ(s.records[2].lines[4].fails, 1) << since;
  }
}

class RobotCredit : public LineSteps {
 protected:
  // A robot follows three lines along x = 0, one per stretch from z = 0 to -900, on a path of
  // points 30 units apart at speed 30 aimed at point 22 (z = -660); gates 0 and 1 were crossed at
  // 300 and 650 and the race started at tic 20.
  void SetUp() override {
    LineSteps::SetUp();
    race->slots[0].kind = SlotKind::robot;
    LineStore& s = line_store();
    ids[0] = put(s, 0, 2, line_of(straight(0, 0, 0, -300, 10)));
    ids[1] = put(s, 1, 5, line_of(straight(0, -300, 0, -600, 10)));
    ids[2] = put(s, 2, 1, line_of(straight(0, -600, 0, -900, 10)));
    RobotState& r = robot_states()[0];
    r.path = straight(0, 0, 0, -900, 31, 30);  // a point every 30 units
    r.target = 22;
    timing().crossings = {300, 650};
    timing().gate_count = 2;
    bike->followed_lines = {ids[0], ids[1], ids[2], 0};
    race->start_tic = 20;
  }
  // Puts the bike at z = -600 with the given x and speed along -z, then crosses gate 2 at tic 990.
  void arrive(double x, double speed) {
    place(x, -600, -speed);
    race->current_tic = 990;
    cross(990);
  }
  std::array<int, 3> ids{};
};

TEST_F(RobotCredit, OnPlanCreditsThePreviousStretchWithBothTimes) {
  // On the path and within the planned speed, stretch 1's line is credited: time_a from gate 0 at
  // 300 to gate 1 at 650 is 350, and time_b on to gate 2 at 990 is 690, each also becoming the
  // first sum and best.
  arrive(1, 20);
  const RacingLine& l = line_store().records[1].lines[5];
  EXPECT_EQ(l.tested, 1);
  EXPECT_EQ(l.best_a, 350);
  EXPECT_EQ(l.best_b, 690);
  EXPECT_EQ(l.sum_a, 350);
  EXPECT_EQ(l.sum_b, 690);
  EXPECT_EQ(l.fails, 0);
  EXPECT_EQ(bike->followed_lines[1], 0);
  EXPECT_EQ(bike->followed_lines[2], ids[2]) << "the stretch just ended is credited later";
}

TEST_F(RobotCredit, TheFirstStretchIsTimedFromTheStart) {
  // With only gate 0 behind it, stretch 0 is timed from start_tic 20: 300 - 20 = 280 and 650 - 20
  // = 630.
  timing().crossings = {300};
  timing().gate_count = 1;
  place(0, -300, -10);
  race->current_tic = 650;
  cross(650);
  const RacingLine& l = line_store().records[0].lines[2];
  EXPECT_EQ(l.tested, 1);
  EXPECT_EQ(l.sum_a, 280);
  EXPECT_EQ(l.sum_b, 630);
}

TEST_F(RobotCredit, OffThePathChargesTheStretchJustEnded) {
  // At x = 5 the bike is off the robot's path, so stretch 1 goes uncredited and stretch 2's line
  // takes a failure; only stretch 0's entry stays in followed_lines.
  arrive(5, 20);
  EXPECT_EQ(line_store().records[1].lines[5].tested, 0);
  EXPECT_EQ(line_store().records[2].lines[1].fails, 1);
  EXPECT_EQ(bike->followed_lines, (std::array<int, 4>{ids[0], 0, 0, 0}));
}

// The arrival speed is scaled by 0.9375 before it is compared with the path's speed, so 20 passes
// while 33 does not, and the failure again lands on stretch 2's line.
TEST_F(RobotCredit, FasterThanPlannedChargesTheStretchJustEnded) {
  arrive(0, 33);  // 33 x 0.9375 is above the planned 30
  EXPECT_EQ(line_store().records[1].lines[5].tested, 0);
  EXPECT_EQ(line_store().records[2].lines[1].fails, 1);
}

TEST_F(RobotCredit, ASkippedGateChargesTheLineOfThatGate) {
  // With gate 1 recorded as -1, stretch 1 did not end at a real crossing, so its line gets a
  // failure instead of a test.
  timing().crossings = {300, -1};
  arrive(0, 20);
  EXPECT_EQ(line_store().records[1].lines[5].tested, 0);
  EXPECT_EQ(line_store().records[1].lines[5].fails, 1);
}

TEST_F(LineSteps, ResetsClearTrailsAndLastPickedTics) {
  // reset_line_statistics puts last_picked back to -1000000, the value a loaded line starts with,
  // and reset_trails empties each trail buffer and clears its cancelled flag.
  line_store().records[3].lines[0] = line_of(straight(0, 0, 1, 1, 3));
  line_store().records[3].lines[0].last_picked = 4000;
  line_store().trails[7].buffers[1] = straight(0, 0, 1, 1, 3);
  line_store().trails[7].cancelled[1] = true;
  reset_line_statistics();
  reset_trails();
  EXPECT_EQ(line_store().records[3].lines[0].last_picked, -1000000);
  EXPECT_TRUE(line_store().trails[7].buffers[1].empty());
  EXPECT_FALSE(line_store().trails[7].cancelled[1]);
}

}  // namespace
}  // namespace ks

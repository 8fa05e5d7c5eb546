// The running order, timed races, the end of the race, cutting penalties, final results,
// "results.txt" and the results panel.
#include <gtest/gtest.h>

#include "race/results_panel.h"
#include "race/timing.h"
#include "race_fixture.h"
#include "settings/sim_options.h"
#include "support/test_support.h"

namespace ks {
namespace {

using test::kF;
using test::kN;
using test::lap_line;
using Events = std::vector<std::tuple<int, int, int>>;

// Points the home root at a temporary folder so that each test's results.txt starts fresh and can
// be read back.
class Results : public test::RaceFixture {
 protected:
  void SetUp() override {
    RaceFixture::SetUp();
    test::use_roots(home.path(), test::data_dir());
  }
  void TearDown() override {
    RaceFixture::TearDown();
    // The roots are cleared so later tests don't write into this test's temporary folder.
    test::use_roots("", "");
  }
  std::string results() { return test::read_file(home / "results.txt"); }
  test::TempDir home;
};

TEST_F(Results, RunningOrderByGatesThenTimeThenSlot) {
  for (int s : {0, 3, 5, 9}) add_bike(s, "1");
  lap_race(3);
  ASSERT_EQ(race().running_order.size(), 4u);
  EXPECT_EQ(race().running_order[0].slot, 0);  // slot order before any crossing
  // Slot 9 takes gate 0 at 2000, slots 5 and 3 both take it at 2010, and slot 3 then takes gate 1.
  pass(9, 0, 2000);
  pass(5, 0, 2010);
  pass(3, 0, 2010);
  pass(3, 1, 2100);
  const auto& o = race().running_order;
  ASSERT_EQ(o.size(), 4u);
  // Slot 3 leads with two gates. Slot 9 beats slot 5 on the earlier tic at the same gate count.
  // Slot 0 has no gates and comes last with last_tic 0.
  EXPECT_EQ(o[0].slot, 3);
  EXPECT_EQ(o[0].gate_count, 2);
  EXPECT_EQ(o[0].last_tic, 2100);
  EXPECT_EQ(o[1].slot, 9);
  EXPECT_EQ(o[2].slot, 5);
  EXPECT_EQ(o[3].slot, 0);
  EXPECT_EQ(o[3].last_tic, 0);
}

TEST_F(Results, TimedRaceEndsOneLapAfterTheFirstLapLineAfterTheTime) {
  add_bike(0, "1");
  add_bike(1, "2");
  const int start = 1280;
  const int lap = 140 * 128;  // 140 s laps: lap 5 ends at 11:40, the first after 10:00
  // Ten minutes at 128 tics a second is 76800 tics. race_laps starts huge so that only the time
  // can end the race.
  race().time_limit = 10 * 60 * 128;
  race().laps = 1;
  race().race_laps = race().halfway_lap = 1000000;
  race().start_tic = start;
  reset_timing(race());
  compute_running_order(race());
  Events ev;
  // Each bike rides seven laps. Bike 1 runs 200 tics behind at the start of each lap and 300
  // behind at its lap line, so bike 0 leads throughout.
  for (int j = 1; j <= 7; ++j) {
    const int from = j == 1 ? 0 : lap_line(j - 1) + 1;
    ride(ev, 0, from, lap_line(j), start + lap * (j - 1) + 100, start + lap * j);
    ride(ev, 1, from, lap_line(j), start + lap * (j - 1) + 200, start + lap * j + 300);
  }
  std::stable_sort(ev.begin(), ev.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  bool halfway_checked = false;
  for (auto [tic, slot, k] : ev) {
    // The check runs once, before the first pass beyond the midpoint, with current_tic set to
    // exactly 5:00.
    if (!halfway_checked && tic > start + race().time_limit / 2) {
      // Halfway through the time: two laps done by the leader.
      race().current_tic = start + race().time_limit / 2;
      compute_running_order(race());
      // At 5:00 the leader has done 2 laps (280 s), so halfway_lap becomes 3.
      EXPECT_EQ(race().halfway_lap, 3);
      halfway_checked = true;
    }
    pass(slot, k, tic);
    // Lap 4 ends at 9:20, still inside the time, so race_laps is unchanged.
    if (slot == 0 && k == lap_line(4)) {
      EXPECT_EQ(race().race_laps, 1000000);
    }
    if (slot == 0 && k == lap_line(5)) {
      // Lap 5 ends at 11:40, the first lap line after 10:00. Adding one more lap makes race_laps
      // 6.
      EXPECT_EQ(race().race_laps, 6);
      EXPECT_FALSE(race().slots[0].timing.finished);
    }
    if (slot == 0 && k == lap_line(6)) {
      EXPECT_TRUE(race().slots[0].timing.finished);
    }
  }
  // The lap 7 passes come after both bikes have finished and are refused, so both stay at six
  // laps.
  EXPECT_EQ(race().race_laps, 6);
  EXPECT_EQ(laps_completed(race(), 0), 6);
  EXPECT_EQ(laps_completed(race(), 1), 6);
  EXPECT_TRUE(race().results_final);
}

TEST_F(Results, CuttingPenaltyIsExpectedTimePlusOneSecondMinusTimeTaken) {
  add_bike(0, "1");
  add_bike(1, "2");
  add_bike(2, "3");
  lap_race(1);
  const int s = 128;  // one second
  Events ev;
  // Bikes 0 and 1 take 20 s from gate 1 to gate 3; bike 2 skips gate 2 and takes 12 s.
  for (int b = 0; b < 2; ++b) {
    // The + b offsets keep each pass of bike 1 one tic behind bike 0's.
    ev.emplace_back(2000 + b, b, 0);
    ev.emplace_back(3000 + b, b, 1);
    ev.emplace_back(3000 + 10 * s + b, b, 2);
    ev.emplace_back(3000 + 20 * s + b, b, 3);
    ev.emplace_back(3000 + 30 * s + b, b, 4);
    ev.emplace_back(3000 + 40 * s + b, b, 5);
  }
  ev.emplace_back(2002, 2, 0);
  ev.emplace_back(3002, 2, 1);
  ev.emplace_back(3002 + 12 * s, 2, 3);
  ev.emplace_back(3002 + 22 * s, 2, 4);
  ev.emplace_back(3002 + 32 * s, 2, 5);  // first home on the road
  script(ev);
  // Bikes 0 and 1 set the expected time from crossing 1 to crossing 3 at 20 s.
  EXPECT_EQ(expected_section_time(race(), 1, 3), 20 * s);
  ASSERT_TRUE(race().results_final);
  // The running order stays by the road, with bike 2 first.
  EXPECT_EQ(race().running_order[0].slot, 2);
  // Bike 2 took 12 s, so his penalty is 20 + 1 - 12 = 9 s.
  EXPECT_EQ(race().penalty_tics[2], 9 * s);
  EXPECT_EQ(race().penalty_tics[0], 0);
  EXPECT_EQ(race().lost_laps[2], 0);
  const auto& f = race().final_results;
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].slot, 0);
  EXPECT_EQ(f[1].slot, 1);
  EXPECT_EQ(f[2].slot, 2);
  // Bike 2's final tic is his road finish (3002 + 32 s) plus 9 s. That puts him 129 tics behind
  // bike 1's 3001 + 40 s.
  EXPECT_EQ(f[2].last_tic, 3002 + 41 * s);

  const ResultsPanel p = results_panel(race());
  EXPECT_TRUE(p.shown);
  EXPECT_EQ(p.title, "Final Results");
  ASSERT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(p.rows[0].number, "  1");
  EXPECT_EQ(p.rows[0].gap_text, "  0.000");
  // Each gap is measured to the row above, and one tic is 0.0078 s.
  EXPECT_EQ(p.rows[1].gap_text, "  0.008");  // one tic
  // 129 tics is 1.0078 s.
  EXPECT_EQ(p.rows[2].gap_text, "  1.008");  // the penalty counts
  EXPECT_EQ(p.rows[2].laps_text, "L1");
  // Race time is the winner's last crossing less start_tic: 3000 + 5120 - 1280 = 6840 tics, or
  // 53.4375 s.
  EXPECT_EQ(p.total_race_time, "Total Race Time: 0:53.437");  // 6840 tics
  ASSERT_EQ(p.penalties.size(), 1u);
  EXPECT_EQ(p.penalties[0].slot, 2);
  // Bike numbers are right-aligned to three characters, as in the rows.
  EXPECT_EQ(p.penalties[0].text, "  3 penalized 9.00 seconds for cutting track");
}

TEST_F(Results, PenaltyLongerThanTheBestLapCostsWholeLaps) {
  add_bike(0, "1");
  add_bike(1, "2");
  lap_race(3);
  const int s = 128;
  Events ev;
  // Bike 0 rides it all: 100 s from gate 0 to gate 3, then 30 s laps.
  ev.emplace_back(1280 + 10 * s, 0, 0);
  ev.emplace_back(1280 + 40 * s, 0, 1);
  ev.emplace_back(1280 + 80 * s, 0, 2);
  ev.emplace_back(1280 + 110 * s, 0, 3);
  // After gate 3, laps 2 and 3 each run 30 s from lap line to lap line.
  ride(ev, 0, 4, 5, 1280 + 120 * s, 1280 + 130 * s);
  ride(ev, 0, 6, lap_line(2), 1280 + 136 * s, 1280 + 160 * s);
  ride(ev, 0, lap_line(2) + 1, lap_line(3), 1280 + 166 * s, 1280 + 190 * s);
  // Bike 1 skips gates 1 and 2 (10 s instead of 100: 91 s penalty); 30 s laps.
  ev.emplace_back(1281 + 10 * s, 1, 0);
  ev.emplace_back(1281 + 20 * s, 1, 3);
  // He waits before gate 4, so that he is home after bike 0.
  ride(ev, 1, 4, 5, 1281 + 140 * s, 1281 + 150 * s);
  ride(ev, 1, 6, lap_line(2), 1281 + 156 * s, 1281 + 180 * s);
  ride(ev, 1, lap_line(2) + 1, lap_line(3), 1281 + 186 * s, 1281 + 210 * s);
  script(ev);
  ASSERT_TRUE(race().results_final);
  // Laps 2 and 3 both take 30 s, and the earlier lap wins the tie.
  EXPECT_EQ(best_lap(race(), 1), 2);
  // lap_time is in seconds, so this compares 30 s.
  EXPECT_EQ(lap_time(race(), 1, 2), 30);
  // 91 s: 2 laps of 30 s, then 31 s is left because he has only the first lap.
  EXPECT_EQ(race().lost_laps[1], 2);
  EXPECT_EQ(race().penalty_tics[1], 31 * s);
  const auto& f = race().final_results;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].slot, 0);
  EXPECT_EQ(f[1].slot, 1);
  // Once two laps are taken off, bike 1 keeps only lap 1's six crossings.
  EXPECT_EQ(f[0].gate_count, lap_line(3) + 1);
  EXPECT_EQ(f[1].gate_count, kF);
  EXPECT_EQ(f[1].last_tic, 1281 + (210 + 31) * s);  // his last crossing, plus what is left
  const ResultsPanel p = results_panel(race());
  ASSERT_EQ(p.penalties.size(), 1u);
  EXPECT_EQ(p.penalties[0].text, "  2 penalized 2 laps 31.00 seconds for cutting track");
  ASSERT_EQ(p.rows.size(), 2u);
  // A rider two laps down shows the lap count in parentheses instead of a time gap.
  EXPECT_EQ(p.rows[1].gap_text, "(2)");
}

TEST_F(Results, ExpectedSectionTimeAveragesLaterLapsAndDefaultsToAMinute) {
  add_bike(0);
  add_bike(1);
  lap_race(5);
  // No rider has crossed either gate yet, so the default of a minute, 7680 tics, is returned.
  EXPECT_EQ(expected_section_time(race(), 1, 3), 60 * 128);
  // From tic 0, the reset.
  pass(0, 0, 1000);
  // An index of -1 measures from tic 0, giving 1000 - 0.
  EXPECT_EQ(expected_section_time(race(), -1, 0), 1000);
  // Bike 0: the stretch from gate 1 to 2 of laps 2 and 3 (crossings 6-7, 11-12) takes
  // 100 and 300 tics; bike 1 takes 500 once.
  for (int k = 1; k <= lap_line(3); ++k) {
    int tic = 1000 + 1000 * k;
    // The other crossings are 1000 tics apart. Crossings 7 and 12 are moved to make stretches of
    // 100 and 300 tics.
    if (k == 7) tic = 1000 + 1000 * 6 + 100;
    if (k == 12) tic = 1000 + 1000 * 11 + 300;
    pass(0, k, tic);
  }
  for (int k = 0; k <= lap_line(2) + 1; ++k)
    pass(1, k, k == 7 ? 100000 + 6500 : 100000 + 1000 * k);
  // Bike 0: (100 + 300) / 2 = 200; bike 1: 500 (crossing 12 is beyond his gate count).
  EXPECT_EQ(expected_section_time(race(), 6, 7), (200 + 500) / 2);
  // Crossings 11 to 12 are the same stretch one lap later, so they get the same average.
  EXPECT_EQ(expected_section_time(race(), 11, 12), (200 + 500) / 2);
}

TEST_F(Results, ResultsFileByteForByte) {
  add_bike(0, "12", "cr250");
  add_bike(3, "7", "yz125");
  lap_race(2);
  Events ev;
  // Bike 0 crosses every 640 tics (5 s) after start_tic 1280. Lap 1 ends at 30 s and lap 2 at 55
  // s, which makes lap 2 take 25 s.
  for (int k = 0; k <= lap_line(2); ++k) ev.emplace_back(1280 + 640 * (k + 1), 0, k);
  // Bike 3 skips gate 2 and comes home one lap down.
  for (auto [tic, k] : {std::pair{2000, 0}, {4000, 1}, {5008, 3}, {7040, 4}, {9024, 5}})
    ev.emplace_back(tic, 3, k);
  script(ev);
  ASSERT_TRUE(race().results_final);
  // Gate 1 to 3 takes bike 0 1280 tics: 1408 expected, 1008 taken, 400 penalty.
  EXPECT_EQ(race().penalty_tics[3], 400);
  // The text is a header line, then one row per bike with total time including any penalty (bike
  // 7: 9024 + 400 - 1280 = 8144 tics, or 63.625 s). Then, for each bike, a crossing count and the
  // crossing times in seconds from start_tic, six per line, with -1 for a skipped gate. Every line
  // ends in CR LF.
  const std::string expected =
      "Time=0.00|Laps=2|Track=rabbithill|Date=1700000000\r\n"
      " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
      "  12 |        cr250 |    2 |   0:55.000 |    2 |   0:25.000\r\n"
      "   7 |        yz125 |    1 |   1:03.625 |    0 |   0:00.000\r\n"
      "\r\n"
      "11\r\n"
      "   5.000   10.000   15.000   20.000   25.000   30.000\r\n"
      "  35.000   40.000   45.000   50.000   55.000\r\n"
      "\r\n"
      "6\r\n"
      "   5.625   21.250       -1   29.125   45.000   60.500\r\n";
  EXPECT_EQ(results(), expected);
  // results_text, given the same date, rebuilds exactly the text that was written.
  EXPECT_EQ(results_text(race(), 1700000000), expected);
}

TEST_F(Results, ResultsDateFromTheEnvironment) {
  add_bike(0, "1");
  lap_race(1);
  // Setting -1 makes the date come from KS_RESULTS_DATE.
  sim_options().results_date = -1;
  setenv("KS_RESULTS_DATE", "123", 1);
  for (int k = 0; k <= lap_line(1); ++k) pass(0, k, 2000 + 100 * k);
  // The variable is unset right after the race ends, so no later test sees it.
  unsetenv("KS_RESULTS_DATE");
  ASSERT_TRUE(race().results_final);
  // The first 48 characters cover the header line and the start of the column line.
  EXPECT_EQ(results().substr(0, 48), "Time=0.00|Laps=1|Track=rabbithill|Date=123\r\n No.");
}

TEST_F(Results, UnwritableResultsStillFinal) {
  // A folder where the file should be: nothing written, the results final anyway.
  test::write_file(home / "results.txt/x", "");
  // Static so the captureless hook lambda can count its calls.
  static int finals;
  finals = 0;
  game_seam().results_final = [](RaceState&) { ++finals; };
  add_bike(0, "1");
  lap_race(1);
  for (int k = 0; k <= lap_line(1); ++k) pass(0, k, 2000 + 100 * k);
  EXPECT_TRUE(race().results_final);
  EXPECT_EQ(finals, 1);
  // Writing again still fails, because a folder stands where the file should be.
  EXPECT_FALSE(write_results_file(race()));
  // Final results are not recomputed.
  compute_running_order(race());
  EXPECT_EQ(finals, 1);
}

// After a race, kessra-sim writes the file again: the text the race's end wrote, the same.
TEST_F(Results, AFinishedRaceIsWrittenAgainUnchanged) {
  add_bike(0, "1");
  add_bike(1, "2");
  lap_race(1);
  for (int k = 0; k <= lap_line(1); ++k) pass(0, k, 2000 + 100 * k);
  for (int k = 0; k <= lap_line(1); ++k) pass(1, k, 2050 + 100 * k);
  ASSERT_TRUE(race().results_final);
  const std::string written = results();
  // rfind at position 0 checks that the text starts with the header.
  ASSERT_EQ(written.rfind("Time=0.00|Laps=1|Track=rabbithill|Date=1700000000\r\n", 0), 0u) << written;
  test::write_file(home / "results.txt", "stale");
  // The stale file is replaced by the text rebuilt from the finished race.
  EXPECT_TRUE(write_results_file(race()));
  EXPECT_EQ(results(), written);
}

// A race with nothing to report leaves the last race's results as they were.
enum class Resultless { mid_race, winner_unfinished, time_trial };
// Each case has a test name and the way the race stops without results.
struct ResultlessCase {
  const char* name;
  Resultless kind;
};

class ResultlessRace : public Results, public ::testing::WithParamInterface<ResultlessCase> {};

TEST_P(ResultlessRace, KeepsTheLastResultsFile) {
  // A marker file that must still be there after the test.
  test::write_file(home / "results.txt", "the last race\r\n");
  add_bike(0, "1");
  add_bike(1, "2");
  lap_race(1);
  switch (GetParam().kind) {
    case Resultless::mid_race:  // stopped by kessra-sim's --max-seconds
      for (int k = 0; k <= lap_line(1); ++k) pass(0, k, 2000 + 100 * k);
      ASSERT_FALSE(race().results_final);
      break;
    case Resultless::winner_unfinished:
      for (int k = 0; k < 3; ++k) pass(0, k, 2000 + 100 * k);
      // The results are forced final although the winner took only three gates.
      race().final_results = race().running_order;
      race().results_final = true;
      break;
    case Resultless::time_trial:
      race().time_trial = true;
      for (int k = 0; k <= lap_line(1); ++k) pass(0, k, 2000 + 100 * k);
      ASSERT_FALSE(race().results_final);
      break;
  }
  // Each case refuses to write, which leaves the marker file in place.
  EXPECT_FALSE(write_results_file(race()));
  EXPECT_EQ(results(), "the last race\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultlessRace,
    ::testing::Values(ResultlessCase{"StoppedMidRace", Resultless::mid_race},
                      ResultlessCase{"WinnerNotFinished", Resultless::winner_unfinished},
                      ResultlessCase{"TimeTrial", Resultless::time_trial}),
    [](const ::testing::TestParamInfo<ResultlessCase>& p) { return std::string(p.param.name); });

// Each case has a replay_active hook, which may be null, and whether the race should end once bike
// 0 finishes.
struct ReplayCase {
  const char* name;
  bool (*active)(const RaceState&, int);
  bool over;
};

class ReplayedRider : public Results, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayedRider, OnlyAnActiveDemoKeepsTheRaceOpen) {
  tic_seam().replay_active = GetParam().active;
  add_bike(0, "1");
  add_bike(1, "2", "cr125", SlotKind::replayed);
  lap_race(1);
  pass(1, 0, 1500);  // the demo rider took a gate, then his demo ended
  for (int k = 0; k <= lap_line(1); ++k) pass(0, k, 2000 + 100 * k);
  // Bike 1 still keeps the race open only while the hook says his replay is active. With no hook,
  // he is not counted.
  EXPECT_EQ(race().results_final, GetParam().over);
  if (GetParam().over) {
    ASSERT_EQ(race().final_results.size(), 2u);
    EXPECT_EQ(results().find("   2 |"), std::string::npos);  // only finished bikes listed
    EXPECT_NE(results().find("   1 |"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Demo, ReplayedRider,
    ::testing::Values(ReplayCase{"ended_long_ago", [](const RaceState&, int) { return false; },
                                 true},
                      ReplayCase{"still_playing", [](const RaceState&, int) { return true; },
                                 false},
                      ReplayCase{"no_demo_layer", nullptr, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Demo playback right after the reset: no replayed rider has states yet, so every bike is
// ignored, and the race has not ended.
TEST_F(Results, ARaceOfIgnoredBikesIsNotOver) {
  // Both riders are replayed and neither is active, so no bike is counted, and that must not count
  // as everyone being home.
  tic_seam().replay_active = [](const RaceState&, int) { return false; };
  add_bike(0, "1", "cr125", SlotKind::replayed);
  add_bike(1, "2", "cr125", SlotKind::replayed);
  lap_race(1);
  compute_running_order(race());
  EXPECT_FALSE(race().results_final);
}

// Each case has whether the local rider is warming up, the remote_active hook, and the expected
// end of the race.
struct OnlineCase {
  const char* name;
  bool warmup;
  bool (*remote_active)(const RaceState&, int);
  bool over;
};

class OnlineRaceOver : public Results, public ::testing::WithParamInterface<OnlineCase> {};

// Slot 0 is a remote rider who finished, slot 1 a remote rider still out, slot 2 the
// local rider, out too.
TEST_P(OnlineRaceOver, StaleRemotesAndWarmupLocalsDontCount) {
  const OnlineCase& c = GetParam();
  race().online = true;
  race().warmup = c.warmup;
  network_seam().remote_active = c.remote_active;
  add_bike(0, "1", "cr125", SlotKind::replayed);
  add_bike(1, "2", "cr125", SlotKind::replayed);
  add_bike(2, "3", "cr125", SlotKind::local);
  race().local_slot = 2;
  lap_race(1);
  // Slots 1 and 2 take one gate each and stay out, while slot 0 finishes.
  pass(1, 0, 1500);
  pass(2, 0, 1600);
  for (int k = 0; k <= lap_line(1); ++k) pass(0, k, 2000 + 100 * k);
  // The race ends only when slot 1 is stale and the local rider is warming up. A live remote or a
  // racing local keeps it open.
  EXPECT_EQ(race().results_final, c.over);
}

INSTANTIATE_TEST_SUITE_P(
    Online, OnlineRaceOver,
    ::testing::Values(
        OnlineCase{"all_live", false, [](const RaceState&, int) { return true; }, false},
        OnlineCase{"stale_remote_local_racing", false,
                   [](const RaceState&, int slot) { return slot != 1; }, false},
        OnlineCase{"stale_remote_local_warming_up", true,
                   [](const RaceState&, int slot) { return slot != 1; }, true},
        OnlineCase{"live_remote_local_warming_up", true,
                   [](const RaceState&, int) { return true; }, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Results, RewindDropsLaterCrossingsAndTheFinalMark) {
  add_bike(0, "1");
  add_bike(1, "2");
  lap_race(1);
  Events ev;
  // Bike 0 crosses every 200 tics from 2000, and bike 1 from 2100.
  ride(ev, 0, 0, lap_line(1), 2000, 3000);
  ride(ev, 1, 0, lap_line(1), 2100, 3100);
  script(ev);
  ASSERT_TRUE(race().results_final);
  // Crossings after tic 2500 are dropped, but 2500 itself stays, so bike 1 keeps three.
  drop_crossings_after(race(), 2500);
  // The end of the race is undone as well: the flags are cleared and the final results emptied.
  EXPECT_FALSE(race().results_final);
  EXPECT_TRUE(race().final_results.empty());
  EXPECT_FALSE(race().slots[0].timing.finished);
  EXPECT_EQ(race().slots[0].timing.gate_count, 3);  // 2000, 2200, 2400
  EXPECT_EQ(race().slots[1].timing.gate_count, 3);  // 2100, 2300, 2500
  compute_running_order(race());
  EXPECT_EQ(race().running_order[0].slot, 0);
  // Ridden again, the race ends again.
  script({{3000, 0, 3}, {3001, 0, 4}, {3002, 0, 5}, {3100, 1, 3}, {3101, 1, 4}, {3102, 1, 5}});
  EXPECT_TRUE(race().results_final);
}

TEST_F(Results, UnofficialPanelListsFinishedBikesOnly) {
  add_bike(0, "1");
  add_bike(1, "22");
  add_bike(2, "333");
  lap_race(1);
  Events ev;
  ride(ev, 0, 0, lap_line(1), 2000, 3000);
  ride(ev, 1, 0, lap_line(1), 2100, 3100);
  // Bike 2 takes only crossings 0 to 2 and never finishes, so the results stay unofficial.
  ride(ev, 2, 0, 2, 2200, 2500);
  script(ev);
  ASSERT_FALSE(race().results_final);
  const ResultsPanel p = results_panel(race());
  EXPECT_TRUE(p.shown);
  EXPECT_EQ(p.title, "Unofficial Results");
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.rows[0].position, 1);
  EXPECT_EQ(p.rows[1].number, " 22");
  // 100 tics divided by 128 is 0.78125 s.
  EXPECT_EQ(p.rows[1].gap_text, "  0.781");  // 100 tics
  // In a one-lap race only lap 1 exists, and it never counts, so there is no best lap.
  EXPECT_EQ(p.rows[1].best_lap_text, "(0)");
  EXPECT_EQ(p.rows[1].best_time_text, "0:00.000");
  // Race time and penalties are left out while the results are not final.
  EXPECT_TRUE(p.total_race_time.empty());
  EXPECT_TRUE(p.penalties.empty());
}

TEST_F(Results, OffCourseWhenFarSlowerThanTheRiderAhead) {
  add_bike(0, "1");
  add_bike(1, "2");
  lap_race(3);
  pass(0, 0, 1000);
  pass(1, 0, 1000);
  pass(0, 1, 1000 + 10 * 128);  // 10 s from gate 0 to gate 1
  race().current_tic = 1000 + 25 * 128 - 1;
  // It is one tic short of 25 s since bike 1's gate 0, measured against bike 0's 10 s to the next
  // gate, so he is not yet off course.
  EXPECT_FALSE(off_course_at_last_gates(race(), 1, 10, 1.5));
  race().current_tic = 1000 + 25 * 128;
  EXPECT_TRUE(off_course_at_last_gates(race(), 1, 10, 1.5));
  // Neither the leader, bike 0, nor slot 7, which has no bike, is off course.
  EXPECT_FALSE(off_course_at_last_gates(race(), 0, 10, 1.5));
  EXPECT_FALSE(off_course_at_last_gates(race(), 7, 10, 1.5));
}

TEST_F(Results, CrossingGapAtTheLastCommonCrossing) {
  add_bike(0, "1");
  add_bike(1, "2");
  lap_race(3);
  script({{2000, 0, 0}, {2064, 1, 0}, {2200, 0, 1}});
  // The last crossing both bikes share is gate 0, where they are 64 tics (0.5 s) apart. The sign
  // flips with the order of the slots.
  EXPECT_DOUBLE_EQ(crossing_gap(race(), 1, 0), -0.5);
  EXPECT_DOUBLE_EQ(crossing_gap(race(), 0, 1), 0.5);
  // Slot 5 has no bike, so there is no common crossing and the gap is 0.
  EXPECT_EQ(crossing_gap(race(), 0, 5), 0);
}

}  // namespace
}  // namespace ks

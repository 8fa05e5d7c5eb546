// The shipped points series through start-up, and the series page's commands: entering,
// practising and scoring the next event with the race as it stands.
#include "game/series_events.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/vfs.h"
#include "game/config.h"
#include "game/game.h"
#include "game/startup_options.h"
#include "physics/world.h"
#include "race/series.h"
#include "settings/sim_options.h"
#include "support/test_support.h"
#include "tic/race.h"
#include "track/track_list.h"

namespace ks {
namespace {

class SeriesEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::has_data("zzzz.saf"));
    reset_simulation();
    reset_settings(settings());
    reset_startup_options(startup_options());
    game_state() = GameState{};
    vfs_set_roots(home.path(), test::data_dir());
    ASSERT_LT(start_up_files(WindowSteps{}), 0) << "no game data";
    ASSERT_LT(start_up_game(game_state(), WindowSteps{}), 0);
  }
  void TearDown() override {
    reset_simulation();
    destroy_physics_world();
    free_points_series();
    reset_startup_options(startup_options());
    game_state() = GameState{};
    test::use_roots("", "");
  }
  // Index of the series read from `file`, or -1.
  static int series_of(const std::string& file) {
    const SeriesState& st = series_state();
    for (size_t i = 0; i < st.list.size(); ++i)
      if (st.list[i].file_name == file) return int(i);
    return -1;
  }
  test::TempDir home;
};

TEST_F(SeriesEvents, StartUpReadsTheShippedSeries) {
  const SeriesState& st = series_state();
  ASSERT_EQ(st.list.size(), 2u);
  EXPECT_EQ(st.selected, 0);
  EXPECT_EQ(st.entered_series, -1);
  const int first = series_of("first_evening.series");
  const int full = series_of("championship.series");
  ASSERT_GE(first, 0);
  ASSERT_GE(full, 0);
  const PointsSeries& a = st.list[size_t(first)];
  EXPECT_EQ(a.skill, 0);
  EXPECT_EQ(a.robot_count(), 8);
  ASSERT_EQ(a.event_count(), 4);
  EXPECT_FALSE(a.events[0].round_ending());
  EXPECT_TRUE(a.events[1].round_ending());
  EXPECT_EQ(a.events[0].moto_points[0], 25);
  EXPECT_EQ(a.events[0].moto_points[19], 1);
  EXPECT_EQ(a.events[0].moto_points[20], 0);
  EXPECT_EQ(track_list().dirs[size_t(a.events[0].track)], "rabbithill");
  EXPECT_EQ(track_list().dirs[size_t(a.events[2].track)], "sandridge");
  const PointsSeries& b = st.list[size_t(full)];
  EXPECT_EQ(b.skill, 1);
  EXPECT_EQ(b.robot_count(), 20);
  EXPECT_EQ(b.event_count(), 16);
  EXPECT_EQ(series_standings(b, "1").blocks[0].header.size(), 10u);  // 8 rounds
  // Every robot has a built-in identity's number.
  for (const PointsSeries& s : st.list)
    for (int n : s.robot_numbers) EXPECT_TRUE(n >= 20 && n <= 99) << n;
}

TEST_F(SeriesEvents, EnterPractiseAndScoreTheEventAsItStands) {
  GameState& g = game_state();
  const int first = series_of("first_evening.series");
  ASSERT_GE(first, 0);
  select_series(first);

  const SeriesCommand entered = enter_next_event(g);
  EXPECT_TRUE(entered.close_menu);
  ASSERT_TRUE(entered.started);
  EXPECT_EQ(series_state().entered_series, first);
  EXPECT_EQ(series_state().entered_event, 0);
  ASSERT_NE(entered_series_event(), nullptr);
  EXPECT_EQ(entered_series_event()->title, "Round 1, Moto 1");
  const RaceState& race = race_state();
  EXPECT_EQ(race.track_dir, "rabbithill");
  EXPECT_EQ(race.laps, 3);
  EXPECT_EQ(race.robot_skill, 0);
  EXPECT_EQ(race.slots[8].kind, SlotKind::local);
  ASSERT_NE(race.slots[0].bike, nullptr);
  EXPECT_STREQ(race.slots[0].bike->number.data(), "23");
  EXPECT_EQ(race.slots[9].bike, nullptr);
  EXPECT_EQ(track_list().dirs[size_t(g.selected_track)], "rabbithill");

  // Entering again while the event runs does nothing.
  const SeriesCommand again = enter_next_event(g);
  EXPECT_FALSE(again.close_menu);
  EXPECT_FALSE(again.started);

  // Practice: the reset scores the entered event first (nobody has crossed a gate: the
  // robots in running order, the human last), then races the same event unscored.
  for (int i = 0; i < 64; ++i) step_one_tic();
  const SeriesCommand practice = practice_next_event(g);
  EXPECT_TRUE(practice.close_menu);
  ASSERT_TRUE(practice.started);
  EXPECT_EQ(series_state().entered_series, -1);
  const PointsSeries& s = series_state().list[size_t(first)];
  EXPECT_EQ(s.completed, 1);
  EXPECT_EQ(s.events[0].positions[8], 8);
  EXPECT_EQ(race.track_dir, "rabbithill");
  EXPECT_EQ(test::read_file(home / "first_evening.series_standings"), "1 2 3 4 5 6 7 8 9 \n");

  // Shutdown scores nothing more.
  shut_down(g, WindowSteps{}, ShutdownKind::headless);
  EXPECT_EQ(test::read_file(home / "first_evening.series_standings"), "1 2 3 4 5 6 7 8 9 \n");
}

TEST_F(SeriesEvents, ACompleteSeriesOnlyClosesTheMenu) {
  GameState& g = game_state();
  const int first = series_of("first_evening.series");
  ASSERT_GE(first, 0);
  select_series(first);
  series_state().list[size_t(first)].completed = 4;
  EXPECT_FALSE(start_next_event(g));
  const SeriesCommand enter = enter_next_event(g);
  EXPECT_TRUE(enter.close_menu);
  EXPECT_FALSE(enter.started);
  EXPECT_EQ(series_state().entered_series, -1);
  const SeriesCommand practice = practice_next_event(g);
  EXPECT_TRUE(practice.close_menu);
  EXPECT_FALSE(practice.started);
}

}  // namespace
}  // namespace ks

// The shared start-up and shutdown without a window: what start-up builds, and what the
// shutdown order saves (learned lines, the recorded demo, the configuration) and frees.
#include <gtest/gtest.h>

#include <string>

#include "autopilot/racing_lines.h"
#include "demo/demo.h"
#include "fs/messages.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/game.h"
#include "game/startup_options.h"
#include "physics/world.h"
#include "settings/sim_options.h"
#include "support/test_support.h"
#include "tic/race.h"
#include "track/track.h"

namespace ks {
namespace {

class StartupShutdown : public ::testing::Test {
 protected:
  // Resets global state and sets the roots but does not start the game yet, so a test can write a
  // config into home first.
  void SetUp() override {
    ASSERT_TRUE(test::has_data("rabbithill.saf"));
    reset_simulation();
    reset_settings(settings());
    reset_startup_options(startup_options());
    game_state() = GameState{};
    vfs_set_roots(home.path(), test::data_dir());
  }
  void TearDown() override {
    reset_simulation();
    destroy_physics_world();
    reset_startup_options(startup_options());
    game_state() = GameState{};
    test::use_roots("", "");
  }
  // Start-up as kessra-sim runs it, with the given command-line state.
  void start(const std::string& track, bool learn) {
    ASSERT_LT(start_up_files(WindowSteps{}), 0) << "no game data";
    // The track and learn options are set after the files are started but before the game starts,
    // because starting the game reads them.
    startup_options().track = track;
    startup_options().learn = learn;
    ASSERT_LT(start_up_game(game_state(), WindowSteps{}), 0);
  }
  test::TempDir home;
};

TEST_F(StartupShutdown, StartUpBuildsTheListsAndAppliesTheSettings) {
  // The config is in home before start-up, so its message lines, bike and track are applied.
  test::write_file(home / "config", "message_lines=3\nbike=cr125\ntrack=sandridge\n");
  start("", false);
  const GameState& g = game_state();
  EXPECT_TRUE(g.ready);
  EXPECT_EQ(message_list().max_shown, 3);
  EXPECT_EQ(sim_options().track, "sandridge");
  // The Bike Graphics list is the chosen bike's family's: "default" at least.
  ASSERT_FALSE(g.bike_textures.names.empty());
  EXPECT_STREQ(g.bike_textures.names[0], "default");
  // Without a demo the first race is a lone robot; every slot is empty.
  EXPECT_EQ(g.lineup[0], kLineupRobot);
  EXPECT_EQ(g.lineup[1], kLineupEmpty);
  for (const RaceSlot& s : race_state().slots) EXPECT_EQ(s.bike, nullptr);
  // Start-up creates the physics world; the shutdown at the end of the test frees it.
  EXPECT_NE(g_physics.world, nullptr);
  shut_down(game_state(), WindowSteps{}, ShutdownKind::headless);
}

TEST_F(StartupShutdown, MessageLinesAreClampedToTheRing) {
  test::write_file(home / "config", "message_lines=5000\n");
  start("", false);
  // 5000 lines is more than the message ring holds, so the count is capped at the ring's size.
  EXPECT_EQ(message_list().max_shown, kMessageRingLines);
  shut_down(game_state(), WindowSteps{}, ShutdownKind::headless);
}

TEST_F(StartupShutdown, ShutdownSavesLinesFinishesTheDemoAndWritesTheConfig) {
  start("rabbithill", true);
  // The recorded demo goes to demos/shutdown.ksdemo under home, where the test reads it back.
  sim_options().record_file = "@demos/shutdown.ksdemo";
  RaceResetRequest r;
  // A lone robot in a recorded one-lap race on the track that is learning.
  Lineup lineup{};
  lineup[0] = kLineupRobot;
  r.lineup = &lineup;
  r.record = true;
  r.laps = 1;
  r.track = "rabbithill";
  ASSERT_TRUE(load_first_race(r));
  // 2560 tics of racing, so that there is something to record and learn.
  for (int t = 0; t < 20 * 128; ++t) step_one_tic();
  // Drops the first character of the returned name so the rest joins onto the home path.
  const std::string lines = home / lines_file_name("rabbithill", 0).substr(1);
  // With the file removed, a lines file found later can only have been written by the shutdown.
  std::remove(lines.c_str());  // the first reset saved the lines it loaded

  // A game shutdown, unlike a headless one, also writes the config; it is expected to return 0.
  EXPECT_EQ(shut_down(game_state(), WindowSteps{}, ShutdownKind::game), 0);

  EXPECT_TRUE(test::file_exists(lines)) << "learned lines not saved at " << lines;
  const std::string demo = test::read_file(home / "demos/shutdown.ksdemo");
  ASSERT_FALSE(demo.empty()) << "demo not finished";
  // A finished demo begins with its format header.
  EXPECT_EQ(demo.rfind("KS06 ", 0), 0u);
  // The written config records the track that was raced.
  EXPECT_NE(test::read_file(home / "config").find("\ntrack=rabbithill\n"), std::string::npos);
  // Everything of the race is gone.
  for (const RaceSlot& s : race_state().slots) EXPECT_EQ(s.bike, nullptr);
  EXPECT_EQ(current_track(), nullptr);
  EXPECT_EQ(g_physics.world, nullptr);
}

TEST_F(StartupShutdown, AHeadlessShutdownLeavesTheConfigAlone) {
  test::write_file(home / "config", "laps=7\n");
  start("", false);
  shut_down(game_state(), WindowSteps{}, ShutdownKind::headless);
  // A headless shutdown leaves the config exactly as it was written, byte for byte.
  EXPECT_EQ(test::read_file(home / "config"), "laps=7\n");
}

TEST_F(StartupShutdown, AFailedFirstRaceSaysWhy) {
  start("", false);
  RaceResetRequest r;
  Lineup lineup{};
  r.lineup = &lineup;
  // A track that does not exist, and an empty lineup.
  r.track = "nowhere";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load_first_race(r));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The message names the track that failed to load.
  EXPECT_NE(err.find("the race on 'nowhere' could not be loaded"), std::string::npos) << err;
  shut_down(game_state(), WindowSteps{}, ShutdownKind::headless);
}

}  // namespace
}  // namespace ks

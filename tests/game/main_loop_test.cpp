// The main loop against a fake clock and a scripted event source: frame pacing, which tic
// an event lands in, pause and step, the display modes and screenshot numbering.
#include "game/main_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace ks {
namespace {

constexpr double kTic = 1.0 / 128;
constexpr uint32_t kThrottleKey = 0x102D;  // "X"
constexpr uint32_t kPauseKey = 0x1045;
constexpr uint32_t kStepKey = 0x1034;  // "."
constexpr uint32_t kTabKey = 0x100F;

struct ScriptedEvent {
  double at;
  uint32_t code;
  bool pressed;
};

// A fake world: the clock moves only when the loop sleeps or a frame "draws".
struct FakeWorld {
  double clock = 100.0;
  double frame_time = 1.0 / 30;  // what drawing a frame costs
  std::deque<ScriptedEvent> events;
  bool throttle_held = false;
  std::vector<float> throttle_per_tic;  // the throttle each race tic saw
  int frames = 0;
  RaceView race{true, true, true};

  LoopIo io() {
    LoopIo io;
    io.race_view = [this] { return race; };
    io.now = [this] { return clock; };
    io.sleep = [this](double seconds) { clock += seconds; };
    io.next_event = [this](double until, uint32_t* code, bool* pressed) {
      if (events.empty()) return false;
      const ScriptedEvent& e = events.front();
      if (e.at > clock || (until >= 0 && e.at > until)) return false;
      *code = e.code;
      *pressed = e.pressed;
      events.pop_front();
      return true;
    };
    io.key_event = [this](uint32_t code, bool pressed) {
      if (code == kThrottleKey) throttle_held = pressed;
    };
    io.utility = [](uint32_t code) {
      if (code == kPauseKey) return Utility::pause;
      if (code == kStepKey) return Utility::step;
      return Utility::none;
    };
    io.read_inputs = [this](LocalInputs& in) { in.throttle += throttle_held ? 1.0f : 0.0f; };
    io.begin_frame = [this](int* w, int* h) {
      *w = 640;
      *h = 480;
      return true;
    };
    io.end_frame = [this] {
      clock += frame_time;
      ++frames;
      return true;
    };
    io.apply_controls = [this](const LocalInputs& in) { last_throttle = in.throttle; };
    io.race_tic = [this] { throttle_per_tic.push_back(last_throttle); };
    return io;
  }
  float last_throttle = 0;
};

int tics_in_pass(LoopState& s, const LoopOptions& o, LoopIo& io, FakeWorld& w) {
  const size_t before = w.throttle_per_tic.size();
  loop_pass(s, o, io);
  return static_cast<int>(w.throttle_per_tic.size() - before);
}

TEST(FramePacing, ThirtyFramesASecondRunFourOrFiveTicsAFrame) {
  FakeWorld w;
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  loop_pass(s, o, io);  // the first frame only starts the clock
  for (int f = 0; f < 60; ++f) {
    const int n = tics_in_pass(s, o, io, w);
    EXPECT_TRUE(n == 4 || n == 5) << "frame " << f << " ran " << n << " tics";
  }
  // The simulation keeps up with the clock to within a tic.
  EXPECT_NEAR(s.simulated, s.target, kTic);
}

TEST(FramePacing, AOneSecondFrameAddsAnEighthOfASecond) {
  FakeWorld w;
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  loop_pass(s, o, io);
  w.frame_time = 1.0;
  const double before = s.target;
  EXPECT_EQ(tics_in_pass(s, o, io, w), 16);
  EXPECT_DOUBLE_EQ(s.target - before, 0.125);
}

TEST(FramePacing, LockFpsAddsExactlyOneSixtiethAFrame) {
  for (double frame_time : {0.001, 1.0 / 60, 0.05}) {
    FakeWorld w;
    w.frame_time = frame_time;
    LoopIo io = w.io();
    LoopState s;
    LoopOptions o;
    o.lock_fps = 60;
    loop_pass(s, o, io);
    const double clock_start = w.clock;
    s.shortest_step = 1e9;
    s.longest_step = 0;
    for (int f = 0; f < 60; ++f) loop_pass(s, o, io);
    EXPECT_EQ(s.shortest_step, 1.0 / 60) << frame_time;
    EXPECT_EQ(s.longest_step, 1.0 / 60) << frame_time;
    // Fast frames sleep to the rate; a slow frame doesn't sleep at all.
    EXPECT_GE(w.clock - clock_start, std::max(1.0, 60 * frame_time) - 1e-9) << frame_time;
  }
}

TEST(FramePacing, AFastLoopSleepsUntilATicIsDue) {
  FakeWorld w;
  w.frame_time = 1.0 / 300;
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  for (int f = 0; f < 100; ++f) {
    const int n = tics_in_pass(s, o, io, w);
    EXPECT_LE(n, 2) << f;
  }
}

TEST(FramePacing, WarpRunsAHundredTicsAFrame) {
  FakeWorld w;
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  o.warp = true;
  loop_pass(s, o, io);
  EXPECT_EQ(tics_in_pass(s, o, io, w), 100);
}

TEST(FramePacing, WarpStartsTheNextRaceOnceTheLeaderHasFinished) {
  FakeWorld w;
  LoopIo io = w.io();
  bool finished = false;
  int restarts = 0;
  io.leader_finished = [&] { return finished; };
  io.warp_restart = [&] {
    ++restarts;
    finished = false;
    return true;
  };
  LoopState s;
  LoopOptions o;
  o.warp = true;
  for (int i = 0; i < 3; ++i) loop_pass(s, o, io);
  EXPECT_EQ(restarts, 0);
  finished = true;
  loop_pass(s, o, io);
  EXPECT_EQ(restarts, 1);
  o.warp = false;
  finished = true;
  loop_pass(s, o, io);
  EXPECT_EQ(restarts, 1) << "only with --warp";
}

TEST(LoopEvents, AKeyPressedBetweenTwoTicsActsInTheNextTic) {
  FakeWorld w;
  w.frame_time = 0.1;  // 12 or 13 tics a frame
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  loop_pass(s, o, io);
  loop_pass(s, o, io);
  // The next pass's tics stand for the time from now to the end of its frame: press the key
  // a third of a tic after the 5th of them and release it four tics later.
  const double t5 = w.clock + 5 * kTic;
  w.events.push_back({t5 + kTic / 3, kThrottleKey, true});
  w.events.push_back({t5 + 4 * kTic + kTic / 3, kThrottleKey, false});
  const size_t first = w.throttle_per_tic.size();
  loop_pass(s, o, io);
  std::vector<float> seen(w.throttle_per_tic.begin() + static_cast<long>(first),
                          w.throttle_per_tic.end());
  ASSERT_GE(seen.size(), 12u);
  // Tic k of the pass stands for the moment start + (k + 1) tics, give or take the rounding
  // of the frame step: the key is first seen in tic 5 or a neighbour, for four tics.
  size_t on = 0;
  while (on < seen.size() && seen[on] == 0) ++on;
  size_t off = on;
  while (off < seen.size() && seen[off] == 1) ++off;
  EXPECT_EQ(off - on, 4u) << "the key was held for exactly four tics";
  EXPECT_GE(on, 4u);
  EXPECT_LE(on, 6u);
}

TEST(LoopEvents, PauseThenStepAdvancesOneTicPerPress) {
  FakeWorld w;
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  loop_pass(s, o, io);
  w.events.push_back({w.clock, kPauseKey, true});
  loop_pass(s, o, io);
  EXPECT_TRUE(s.paused);
  const size_t paused_at = w.throttle_per_tic.size();
  for (int i = 0; i < 5; ++i) loop_pass(s, o, io);
  EXPECT_EQ(w.throttle_per_tic.size(), paused_at) << "no tics while paused";
  for (int press = 1; press <= 3; ++press) {
    w.events.push_back({w.clock, kStepKey, true});
    w.events.push_back({w.clock, kStepKey, false});
    loop_pass(s, o, io);
    EXPECT_EQ(w.throttle_per_tic.size(), paused_at + static_cast<size_t>(press));
  }
}

TEST(LoopEvents, TabCyclesRaceOrbitCamerasAndBack) {
  FakeWorld w;
  w.race.viewed_local = false;  // a spectator: every mode is open
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  loop_pass(s, o, io);
  std::vector<int> modes{s.mode};
  for (int i = 0; i < 3; ++i) {
    w.events.push_back({w.clock, kTabKey, true});
    loop_pass(s, o, io);
    modes.push_back(s.mode);
  }
  EXPECT_EQ(modes, (std::vector<int>{0, 3, 4, 0}));
  EXPECT_EQ(next_mode(kModeRace, true), kModeEditor);
  EXPECT_EQ(next_mode(kModeEditor, true), kModeOrbit);
  EXPECT_EQ(next_mode(kModeMenuOnly, false), kModeMenuOnly);
}

TEST(LoopEvents, TheRidersControlsKeepTheRaceViewOrTheOrbitCamera) {
  FakeWorld w;
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  s.mode = kModeTrackCameras;
  loop_pass(s, o, io);
  EXPECT_EQ(s.mode, kModeRace);
  w.race.track = false;
  loop_pass(s, o, io);
  EXPECT_EQ(s.mode, kModeMenuOnly);
}

TEST(LoopEvents, TheCloseRequestEndsTheLoopAfterItsPass) {
  FakeWorld w;
  LoopIo io = w.io();
  LoopState s;
  LoopOptions o;
  EXPECT_TRUE(loop_pass(s, o, io));
  w.events.push_back({w.clock, 0xDEAD, true});
  EXPECT_FALSE(loop_pass(s, o, io));
}

TEST(FrameTimes, TheHistogramCountsByPowersOfTwoTics) {
  LoopState s;
  for (double e : {0.5 * kTic, 1.5 * kTic, 3 * kTic, 100 * kTic, 1.0}) count_frame_time(s, e);
  EXPECT_EQ(s.histogram, (std::array<int, 8>{1, 1, 1, 0, 0, 0, 0, 2}));
}

TEST(Screenshots, NumberingContinuesAfterTheHighest) {
  EXPECT_EQ(next_screenshot_number({}), 0);
  EXPECT_EQ(next_screenshot_number({"screenshot007.png", "demos/x.ksdemo"}), 8);
  EXPECT_EQ(next_screenshot_number({"screenshot2.ppm", "screenshot010.png", "screenshotx.png"}), 11);
}

}  // namespace
}  // namespace ks

namespace ks {
namespace {

// The level the engine sounds get after each frame: full while racing, a quarter behind the
// menus while watching, silent behind them when the rider's own race waits, and when paused.
TEST(LoopAudio, TheLevelFollowsTheMenuThePauseAndWhoseRaceItIs) {
  struct Case {
    const char* what;
    bool own_race;
    bool menu_open;
    bool paused;
    double level;
  };
  const Case cases[] = {
      {"riding", true, false, false, 1.0},
      {"watching", false, false, false, 1.0},
      {"watching behind the menu", false, true, false, 0.25},
      {"own race behind the menu", true, true, false, 0.0},
      {"paused", true, false, true, 0.0},
      {"paused while watching behind the menu", false, true, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld w;
    w.race = RaceView{true, true, c.own_race};
    LoopIo io = w.io();
    std::vector<double> levels;
    io.audio_level = [&](double level) { levels.push_back(level); };
    LoopState s;
    s.menu_open = c.menu_open;
    s.paused = c.paused;
    loop_pass(s, LoopOptions{}, io);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0], c.level);
  }
}

}  // namespace
}  // namespace ks

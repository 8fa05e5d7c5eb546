// The in-race overlay: the pit board's texts and the riders-ahead line from a small race,
// the race length and running order, the suspension history, and the overlay drawn at
// 1280 x 720 over a fake race with every piece where the layout puts it.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "base/math.h"
#include "fs/messages.h"
#include "fs/vfs.h"
#include "gfx/gl_caps.h"
#include "gfx/hud.h"
#include "gfx/preview_studio.h"
#include "gfx/text.h"
#include "gfx/textures.h"
#include "gl_fixture.h"
#include "physics/bike.h"
#include "physics/bike_catalog.h"
#include "physics/world.h"
#include "race/race_state.h"
#include "race/timing.h"
#include "seams/seams.h"
#include "support/test_support.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {
namespace {

// Six checkpoints; a first lap of all six (F = 6) and laps of five (N = 5): lap j ends at
// crossing index 5 + 5 (j - 1).
TimingGates six_gates() {
  TimingGates g;
  for (int i = 0; i < 6; ++i) {
    TimingGate gate;
    gate.position = {100.0f * static_cast<float>(i), 0, 0};
    gate.direction = {1, 0, 0};
    gate.radius = 10;
    g.checkpoints.push_back(gate);
  }
  g.first_lap = {0, 1, 2, 3, 4, 5};
  g.normal_lap = {1, 2, 3, 4, 5};
  g.first_lap_unmarked = 6;
  g.normal_lap_unmarked = 5;
  g.valid = true;
  return g;
}

// Crossing tics by index; indices not given are skipped (-1).
void set_crossings(RaceState& race, int slot, int gate_count,
                   const std::vector<std::pair<int, int>>& tics) {
  BikeTiming& t = race.slots[static_cast<size_t>(slot)].timing;
  t.gate_count = gate_count;
  t.crossings.assign(static_cast<size_t>(gate_count), -1);
  for (const auto& [k, tic] : tics) t.crossings[static_cast<size_t>(k)] = tic;
}

// The leader (slot 0, "1"), the viewed rider (slot 2, "42") and a third (slot 4, "7"),
// racing from tic 1280. The viewed rider has done three laps: 40 s, 35.5 s and 36.25 s.
struct SmallRace {
  RaceState race;
  std::vector<std::unique_ptr<BikeState>> bikes;

  void add(int slot, const char* number, const char* name) {
    auto b = std::make_unique<BikeState>();
    std::strncpy(b->number.data(), number, b->number.size() - 1);
    b->slot = slot;
    race.slots[static_cast<size_t>(slot)].bike = b.get();
    race.slots[static_cast<size_t>(slot)].name = name;
    bikes.push_back(std::move(b));
  }
  void order() {
    race.running_order.clear();
    for (int slot : {0, 2, 4}) {
      const BikeTiming& t = race.slots[static_cast<size_t>(slot)].timing;
      race.running_order.push_back({slot, t.gate_count, t.crossings[t.crossings.size() - 1]});
    }
  }
  SmallRace() {
    race.start_tic = 1280;
    race.laps = race.race_laps = 5;
    add(0, "1", "Leader");
    add(2, "42", "Viewed");
    add(4, "7", "Third");
    set_crossings(race, 0, 17,
                  {{5, 6300}, {10, 10800}, {11, 15200}, {15, 15392}, {16, 15500}});
    set_crossings(race, 2, 16, {{5, 6400}, {10, 10944}, {15, 15584}});
    set_crossings(race, 4, 11, {{5, 6500}, {10, 11264}});
    order();
  }
};

class HudTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    track_state().track.gates = six_gates();
    track_state().loaded = true;
  }
  void TearDown() override {
    track_state().track.gates = {};
    track_state().loaded = false;
  }
};

TEST_F(HudTextTest, ClockShowsTruncatedTenths) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0:00.0"},         {99, "0:00.0"},         {36250, "0:36.2"},
      {65432, "1:05.4"},     {3599999, "59:59.9"},   {3600000, "60:00.0"},
      {-5, "0:00.0"},
  };
  for (const auto& [ms, want] : cases) EXPECT_EQ(hud_clock_text(ms), want) << ms;
}

TEST_F(HudTextTest, PitBoardOfTheViewedRiderTheLeaderAndTheThird) {
  SmallRace r;
  struct Case {
    int slot;
    PitBoardText want;
  };
  const Case cases[] = {
      // Behind the leader by 1.5 s at crossing 15; laps of 35.5 s (best) and 36.25 s (last).
      // The leader went from crossing 11 (tic 15200) to his last in 2.3 s, 3 s before the
      // viewed rider's last crossing: he is listed ahead.
      {2, {"42", "L4 P2", "-1.5 ", "Last - 0:36.2 ", "Best - 0:35.5", " Leade (2.3) "}},
      // The leader against the second: positive.
      {0, {"1", "L4 P1", "+1.5 ", "Last - 0:35.8 ", "Best - 0:35.1", ""}},
      // Behind the viewed rider by 2.5 s at crossing 10; his one timed lap is both.
      {4, {"7", "L3 P3", "-2.5 ", "Last - 0:37.2 ", "Best - 0:37.2", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    const PitBoardText t = pit_board_text(r.race, c.slot);
    EXPECT_EQ(t.number, c.want.number);
    EXPECT_EQ(t.place, c.want.place);
    EXPECT_EQ(t.gap, c.want.gap);
    EXPECT_EQ(t.last, c.want.last);
    EXPECT_EQ(t.best, c.want.best);
    EXPECT_EQ(t.riders_ahead, c.want.riders_ahead);
  }
}

TEST_F(HudTextTest, PitBoardEdgeCases) {
  {
    // One lap done: no last lap yet and no best (the first lap starts at the gate).
    SmallRace r;
    set_crossings(r.race, 4, 6, {{5, 6500}});
    r.order();
    const PitBoardText t = pit_board_text(r.race, 4);
    EXPECT_EQ(t.place, "L2 P3");
    EXPECT_EQ(t.last, "");
    EXPECT_EQ(t.best, "");
  }
  {
    // Alone: no gap.
    SmallRace r;
    r.race.running_order.resize(1);
    r.race.running_order[0] = {2, 16, 15584};
    EXPECT_EQ(pit_board_text(r.race, 2).gap, "+0.0 ");
  }
  {
    // A crossing tic below 1 gives no gap.
    SmallRace r;
    r.race.slots[0].timing.crossings[15] = 0;
    EXPECT_EQ(pit_board_text(r.race, 2).gap, "+0.0 ");
  }
  {
    // A time trial: the position alone and the trial's own lap times; 0 is not shown.
    SmallRace r;
    r.race.time_trial = true;
    r.race.tt_last_lap = 8000;  // 62.5 s
    r.race.tt_best_lap = 0;
    PitBoardText t = pit_board_text(r.race, 2);
    EXPECT_EQ(t.place, "P2");
    EXPECT_EQ(t.last, "Last - 1:02.5 ");
    EXPECT_EQ(t.best, "");
    r.race.tt_best_lap = 7700;  // 60.156 s
    t = pit_board_text(r.race, 2);
    EXPECT_EQ(t.best, "Best - 1:00.1");
  }
}

TEST_F(HudTextTest, RidersAheadFollowTheRule) {
  // F = 6, N = 5. The viewed rider (slot 10) has 8 crossings, the last at tic 3000.
  SmallRace r;
  RaceState& race = r.race;
  race.running_order.clear();
  struct Ahead {
    int slot;
    const char* name;
    int gates;
    int k;        // crossing k = l - 1 - N ((l - m - 1) div N + 1)
    int g;        // its tic
    int last;     // the rider's last crossing tic
  };
  const Ahead riders[] = {
      {1, "Alexander", 9, 3, 2000, 2256},  // 2.0 s: listed
      {2, "Bo", 8, 3, 2000, 2256},         // not ahead on crossings
      {3, "Carlos", 9, 3, 2000, 2448},     // 3.5 s: too long
      {4, "Dmitri", 15, 4, 2800, 2928},    // 1.0 s, a lap and more ahead: listed
      {5, "Erik", 9, 3, -1, 2256},         // no crossing there
      {6, "Frank", 9, 3, 900, 1028},       // 16.4 s before the viewed rider's last
      {7, "Gus", 9, 3, 2000, 2000},        // D = 0
      {8, "Hal", 9, 3, 2500, 2400},        // after his own last crossing
  };
  for (const Ahead& a : riders) {
    race.slots[static_cast<size_t>(a.slot)].name = a.name;
    set_crossings(race, a.slot, a.gates, {{a.k, a.g}, {a.gates - 1, a.last}});
    race.running_order.push_back({a.slot, a.gates, a.last});
  }
  set_crossings(race, 10, 8, {{7, 3000}});
  race.running_order.push_back({10, 8, 3000});
  // Behind the viewed rider: never listed.
  race.slots[11].name = "Ivan";
  set_crossings(race, 11, 9, {{3, 2000}, {8, 2256}});
  race.running_order.push_back({11, 9, 2256});

  EXPECT_EQ(riders_ahead_text(race, 10, 6, 5), " Alexa (2.0)  Dmitr (1.0) ");
  EXPECT_EQ(riders_ahead_text(race, 10, 9, 5), "");  // not through his first lap
  EXPECT_EQ(riders_ahead_text(race, 10, 6, 0), "");  // no lap sequence
  EXPECT_EQ(riders_ahead_text(race, 1, 6, 5), "");   // the leader
  EXPECT_EQ(riders_ahead_text(race, 12, 6, 5), "");  // not in the order
}

TEST_F(HudTextTest, RidersAheadLineStopsAt1023Characters) {
  SmallRace r;
  RaceState& race = r.race;
  race.running_order.clear();
  for (int slot = 0; slot < 100; ++slot) {
    race.slots[static_cast<size_t>(slot)].name = "Alexander";
    set_crossings(race, slot, 9, {{3, 2000}, {8, 2256}});
    race.running_order.push_back({slot, 9, 2256});
  }
  set_crossings(race, 100, 8, {{7, 3000}});
  race.running_order.push_back({100, 8, 3000});
  const std::string line = riders_ahead_text(race, 100, 6, 5);
  // 13 characters a rider: 78 fit, the 79th would pass 1023.
  EXPECT_EQ(line.size(), 78u * 13u);
}

TEST_F(HudTextTest, RaceLengthAndRunningOrder) {
  SmallRace r;
  const struct {
    int laps, time_limit;
    const char* want;
  } lengths[] = {
      {5, 0, "5 laps"},
      {0, 20 * 60 * kTicsPerSecond, "20 minutes"},
      {2, 15 * 60 * kTicsPerSecond, "15 minutes + 2 laps"},
  };
  for (const auto& c : lengths) {
    r.race.laps = c.laps;
    r.race.time_limit = c.time_limit;
    EXPECT_EQ(race_length_text(r.race), c.want);
  }
  // Gaps to the leader at the last crossing both made: 1.5 s (crossing 15), 3.625 s (10).
  const std::vector<std::string> want = {"Lap 4", " 1   1   0.000", " 2  42   1.500",
                                         " 3   7   3.625"};
  EXPECT_EQ(running_order_lines(r.race), want);
  EXPECT_TRUE(running_order_lines(RaceState{}).empty());
}

TEST(HudLayout, PiecesStayInsideTheFrameAndApart) {
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{800, 600}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const HudLayout l = hud_layout(w, h, HudSettings{});
    const HudRect pieces[] = {l.pit_board, l.map, l.tach, l.gear, l.graph, l.race_length};
    for (const HudRect& r : pieces) {
      EXPECT_GE(r.x0, 0);
      EXPECT_GE(r.y0, 0);
      EXPECT_LE(r.x1, static_cast<float>(w));
      EXPECT_LE(r.y1, static_cast<float>(h));
      EXPECT_LT(r.x0, r.x1);
      EXPECT_LT(r.y0, r.y1);
    }
    auto apart = [](const HudRect& a, const HudRect& b) {
      return a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
    };
    EXPECT_TRUE(apart(l.pit_board, l.map));
    EXPECT_TRUE(apart(l.map, l.tach));
    EXPECT_TRUE(apart(l.gear, l.tach));
    EXPECT_TRUE(apart(l.graph, l.map));
    EXPECT_TRUE(apart(l.graph, l.gear));
    EXPECT_TRUE(apart(l.race_length, l.map));
    EXPECT_GE(l.status.x0, l.pit_board.x1);
    // Text lines at least 14 pixels high.
    EXPECT_GE(l.line_height, 14);
  }
}

// ---- the history ------------------------------------------------------------------------

TEST(SuspensionHistory, TheSeamFillsARingOf1024) {
  free_hud();
  DrawingSeam seam;
  install_hud(seam);
  ASSERT_TRUE(seam.telemetry);
  BikeState bike;  // no joints: zero samples
  for (int i = 0; i < 1100; ++i) seam.telemetry(bike);
  EXPECT_EQ(suspension_history().count, kSuspensionSamples);
  EXPECT_EQ(suspension_history().next, 1100 - kSuspensionSamples);
  record_suspension({0.5f, 1, 0.25f, -1});
  const SuspensionSample& s = suspension_history().samples[1100 - kSuspensionSamples];
  EXPECT_EQ(s.fork_position, 0.5f);
  EXPECT_EQ(s.shock_speed, -1.0f);
  free_hud();
  EXPECT_EQ(suspension_history().count, 0);
}

// ---- the overlay in a frame -------------------------------------------------------------

constexpr int kShotW = 1280, kShotH = 720;

struct Diff {
  int count = 0;
  HudRect box{1e9f, 1e9f, -1e9f, -1e9f};
};

class HudShotTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(test::has_data("art.saf"));
    test::use_roots(home_.path(), test::data_dir());
    build_index();
    discover_gl_capabilities();
    purge_textures(true);
    texture_settings() = TextureSettings{};
    reset_seams();
    ASSERT_TRUE(create_physics_world());
    load_fonts();
    ASSERT_TRUE(font_loaded(kTextFont));
    load_hud_art();
    hud_settings() = HudSettings{};
    hud_counters() = HudCounters{};
    clear_messages();

    Track& t = track_state().track;
    t.gates = six_gates();
    t.map_texture = "@rabbithill/map.png";
    t.world_width = 512;
    t.terrain = std::make_unique<HeightField>();
    ASSERT_TRUE(init_height_field(*t.terrain, 5, 8.0f));
    track_state().loaded = true;

    // The small race with real bodies: the viewed rider a whole bike, the others a frame.
    race_state() = RaceState{};
    RaceState& race = race_state();
    race = small_.race;
    for (auto& slot : race.slots) slot.bike = nullptr;
    viewed_ = create_bike("kx450f(2018)", 2, "42");
    ASSERT_NE(viewed_, nullptr);
    translate_bike(*viewed_, {200, 0, 300});
    race.slots[2].bike = viewed_;
    for (int slot : {0, 4}) {
      others_.push_back(std::make_unique<BikeState>());
      BikeState& b = *others_.back();
      std::strcpy(b.number.data(), slot == 0 ? "1" : "7");
      b.bodies[kFrameBody] = dBodyCreate(g_physics.world);
      dBodySetPosition(b.bodies[kFrameBody], slot == 0 ? 100 : 400, 0, slot == 0 ? 100 : 250);
      race.slots[static_cast<size_t>(slot)].bike = &b;
    }
    race.viewed_slot = 2;
  }
  void TearDown() override {
    race_state() = RaceState{};
    destroy_bike(viewed_);
    destroy_physics_world();
    others_.clear();
    Track& t = track_state().track;
    t.gates = {};
    t.map_texture.clear();
    t.world_width = 0;
    t.terrain.reset();
    track_state().loaded = false;
    clear_messages();
    hud_settings() = HudSettings{};
    free_hud();
    free_fonts();
    purge_textures(true);
    test::use_roots("", "");
  }

  // The overlay over a plain green frame; RGB rows bottom to top.
  std::vector<unsigned char> shot() {
    EXPECT_TRUE(begin_studio_frame(kShotW, kShotH));
    glClearColor(0.2f, 0.5f, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_hud(2, kShotW, kShotH);
    draw_results(2, kShotW, kShotH);
    std::vector<unsigned char> rgb(static_cast<size_t>(kShotW) * kShotH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kShotW, kShotH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    end_studio_frame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return rgb;
  }
  // A pixel by its position from the top-left corner.
  static std::array<int, 3> px(const std::vector<unsigned char>& rgb, int x, int y) {
    const size_t i = (static_cast<size_t>(kShotH - 1 - y) * kShotW + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  static bool background(const std::array<int, 3>& p) {
    return std::abs(p[0] - 51) <= 1 && std::abs(p[1] - 128) <= 1 && std::abs(p[2] - 77) <= 1;
  }
  static Diff diff(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    Diff d;
    for (int y = 0; y < kShotH; ++y)
      for (int x = 0; x < kShotW; ++x) {
        const auto p = px(a, x, y), q = px(b, x, y);
        if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 6) continue;
        ++d.count;
        d.box.x0 = std::min(d.box.x0, static_cast<float>(x));
        d.box.y0 = std::min(d.box.y0, static_cast<float>(y));
        d.box.x1 = std::max(d.box.x1, static_cast<float>(x + 1));
        d.box.y1 = std::max(d.box.y1, static_cast<float>(y + 1));
      }
    return d;
  }
  // What changing the frame with `change` does lies inside `where` (3 pixels of slack for
  // shadows and filtering), and something changes.
  template <typename Change>
  void changes_only_inside(const HudRect& where, Change&& change) {
    const std::vector<unsigned char> before = shot();
    change();
    const Diff d = diff(before, shot());
    EXPECT_GT(d.count, 20);
    EXPECT_GE(d.box.x0, where.x0 - 3);
    EXPECT_GE(d.box.y0, where.y0 - 3);
    EXPECT_LE(d.box.x1, where.x1 + 3);
    EXPECT_LE(d.box.y1, where.y1 + 3);
  }
  HudLayout layout() const { return hud_layout(kShotW, kShotH, hud_settings()); }

  test::TempDir home_;
  SmallRace small_;
  BikeState* viewed_ = nullptr;
  std::vector<std::unique_ptr<BikeState>> others_;
};

TEST_F(HudShotTest, ArtAndTextSitWhereTheLayoutPutsThem) {
  const HudLayout l = layout();
  const std::vector<unsigned char> rgb = shot();
  // The pit board: the light frame at its edge, the dark board inside, white text on it.
  const float mid = (l.pit_board.y0 + l.pit_board.y1) / 2;
  const auto frame = px(rgb, static_cast<int>(l.pit_board.x0 + 4 * l.unit), static_cast<int>(mid));
  EXPECT_GT(frame[0], 120);
  const auto board = px(rgb, static_cast<int>(l.pit_board.x1 - 24 * l.unit),
                        static_cast<int>(l.board_lines[2].y1 + 2));
  EXPECT_LT(board[0] + board[1] + board[2], 90);
  int bright = 0;
  for (const HudRect& r : l.board_lines)
    for (int y = static_cast<int>(r.y0); y < static_cast<int>(r.y1); ++y)
      for (int x = static_cast<int>(r.x0); x < static_cast<int>(r.x1); ++x) {
        const auto p = px(rgb, x, y);
        bright += p[0] > 200 && p[1] > 200;
      }
  EXPECT_GT(bright, 500);
  // The dial: its dark face below the hub, the window's frame past its round corner.
  const float cx = (l.tach.x0 + l.tach.x1) / 2, cy = (l.tach.y0 + l.tach.y1) / 2;
  const auto face = px(rgb, static_cast<int>(cx), static_cast<int>(cy + (l.tach.y1 - cy) * 0.6f));
  EXPECT_LT(face[0] + face[1] + face[2], 120);
  EXPECT_TRUE(background(px(rgb, static_cast<int>(l.tach.x0 + 2), static_cast<int>(l.tach.y0 + 2))));
  // The gear cell and the map are drawn; the middle of the view is left alone.
  const auto gear = px(rgb, static_cast<int>((l.gear.x0 + l.gear.x1) / 2),
                       static_cast<int>(l.gear.y0 + 8 * l.unit));
  EXPECT_FALSE(background(gear));
  const auto map = px(rgb, static_cast<int>((l.map.x0 + l.map.x1) / 2),
                      static_cast<int>((l.map.y0 + l.map.y1) / 2));
  EXPECT_FALSE(background(map));
  for (int y = 300; y < 420; y += 7)
    for (int x = 500; x < 780; x += 7) ASSERT_TRUE(background(px(rgb, x, y))) << x << "," << y;
}

TEST_F(HudShotTest, EachChangeShowsInItsOwnPlace) {
  const HudLayout l = layout();
  {
    SCOPED_TRACE("fps line");
    const HudRect first{l.status.x0, l.status.y0, l.status.x1, l.status.y0 + l.line_height};
    changes_only_inside(first, [] {
      hud_settings().draw_fps = true;
      hud_counters().fps = 60;
    });
    hud_settings().draw_fps = false;
  }
  {
    SCOPED_TRACE("message line");
    const HudRect first{l.status.x0, l.status.y0, l.status.x1, l.status.y0 + l.line_height};
    hud_settings().message_lines = 0;
    post_message("Hello there");
    changes_only_inside(first, [] { hud_settings().message_lines = 5; });
  }
  {
    SCOPED_TRACE("plate");
    changes_only_inside(l.board_lines[0], [&] { std::strcpy(viewed_->number.data(), "43"); });
  }
  {
    SCOPED_TRACE("gap");
    changes_only_inside(l.board_lines[1],
                        [] { race_state().slots[0].timing.crossings[15] = 15200; });
  }
  {
    SCOPED_TRACE("race length");
    changes_only_inside(l.race_length, [] { race_state().laps = 6; });
  }
  {
    SCOPED_TRACE("needle");
    changes_only_inside(l.tach, [&] { viewed_->drivetrain.engine_speed = 1000; });
  }
  {
    SCOPED_TRACE("gear");
    changes_only_inside(l.gear, [&] { viewed_->drivetrain.gear = 3; });
  }
  {
    SCOPED_TRACE("marker");
    changes_only_inside(l.map, [&] {
      dBodySetPosition(others_[1]->bodies[kFrameBody], 300, 0, 450);
    });
  }
  {
    SCOPED_TRACE("suspension graph");
    for (float t = 0; t < 30; t += 0.1f)
      record_suspension({0.5f + 0.4f * std::sin(t), 3 * std::cos(t / 2), 0.3f, 0.2f});
    changes_only_inside(l.graph, [] { hud_settings().suspension_graph = true; });
  }
}

TEST_F(HudShotTest, ResultsTableIsCentred) {
  const std::vector<unsigned char> before = shot();
  RaceState& race = race_state();
  race.final_results = race.running_order;
  race.results_final = true;
  const Diff d = diff(before, shot());
  EXPECT_GT(d.count, 1000);
  EXPECT_NEAR((d.box.x0 + d.box.x1) / 2, kShotW / 2.0f, 4);
  EXPECT_NEAR((d.box.y0 + d.box.y1) / 2, kShotH / 2.0f, 24);
}

TEST_F(HudShotTest, LeanIndicatorWedgeFollowsTheGroundUnderTheFrame) {
  hud_settings().lean_indicator = true;
  const float r = 0.9336f * kShotH / 2 * 0.95f;
  auto at_angle = [&](const std::vector<unsigned char>& rgb, double theta) {
    return px(rgb, static_cast<int>(kShotW / 2.0 + r * std::sin(theta)),
              static_cast<int>(kShotH / 2.0 - r * std::cos(theta)));
  };
  struct Case {
    double roll;  // the frame turned about z: the ground normal leans by as much
    bool red;
  };
  for (const Case c : {Case{0.4, false}, Case{-0.4, false}, Case{0.8, true}, Case{-0.8, true}}) {
    SCOPED_TRACE(c.roll);
    dMatrix3 rot;
    dRFromAxisAndAngle(rot, 0, 0, 1, c.roll);
    dBodySetRotation(viewed_->bodies[kFrameBody], rot);
    const std::vector<unsigned char> rgb = shot();
    // Half-way along the wedge, which starts at the horizontal on the side it leans to.
    const double start = c.roll >= 0 ? -kPi / 2 : kPi / 2;
    const auto in = at_angle(rgb, start + c.roll / 2);
    const auto mirror = at_angle(rgb, -(start + c.roll / 2));
    EXPECT_TRUE(background(mirror));
    EXPECT_LT(in[1], 128 - 20);  // darkened at a quarter alpha near the rim
    if (c.red)
      EXPECT_GT(in[0], 51 + 20);
    else
      EXPECT_LT(in[0], 51);
  }
}

TEST_F(HudShotTest, ForkCompressionIsSampledFromTheSlider) {
  free_hud();
  install_hud(drawing_seam());
  const dJointID fork = viewed_->joints[kForkJoint];
  ASSERT_NE(fork, nullptr);
  const double travel = bike_model(viewed_->model).fork_travel;
  ASSERT_GT(travel, 0);
  drawing_seam().telemetry(*viewed_);
  const float rest = suspension_history().samples[0].fork_position;
  // The lower leg pushed 0.2 ft up the fork, towards the upper body.
  dVector3 axis;
  dJointGetSliderAxis(fork, axis);
  const dReal* up = dBodyGetPosition(viewed_->bodies[kForkUpperBody]);
  const dReal* lo = dBodyGetPosition(viewed_->bodies[kForkLowerBody]);
  const double toward =
      (up[0] - lo[0]) * axis[0] + (up[1] - lo[1]) * axis[1] + (up[2] - lo[2]) * axis[2] > 0 ? 1 : -1;
  dBodySetPosition(viewed_->bodies[kForkLowerBody], lo[0] + toward * 0.2 * axis[0],
                   lo[1] + toward * 0.2 * axis[1], lo[2] + toward * 0.2 * axis[2]);
  drawing_seam().telemetry(*viewed_);
  EXPECT_EQ(suspension_history().count, 2);
  EXPECT_NEAR(suspension_history().samples[1].fork_position - rest, 0.2 / travel, 1e-4);
  reset_seams();
}

}  // namespace
}  // namespace ks

// The console: every command's answer and effect, the edit line and its history, chat's
// rate limit, the page's lines and the message ring as the console sets it.
#include "game/console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "demo/demo_module.h"
#include "fs/messages.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/main_loop.h"
#include "game/startup_options.h"
#include "physics/bike_catalog.h"
#include "physics/bike_state.h"
#include "race/race_state.h"
#include "support/test_support.h"

namespace ks {
namespace {

// Fake time the tests move by hand. SetUp installs fake_clock as the message clock, so message
// expiry and the chat rate limit read this value instead of real time.
double g_now = 0;
double fake_clock() { return g_now; }

// Scans the catalog in order and returns the index of the first entry whose bike_class, read as a
// C string, equals klass, or -1 when no entry matches.
int model_of_class(const char* klass) {
  const auto& catalog = bike_catalog();
  for (size_t i = 0; i < catalog.size(); ++i)
    if (std::string(catalog[i].bike_class.data()) == klass) return static_cast<int>(i);
  return -1;
}

// Each test starts with temporary home and data roots, the clock at 100 and five shown messages.
// Console and settings are reset and no bike is viewed. Every console hook points at a field of
// this fixture, so a test sees a command's effect by reading that field.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_roots(tmp_ / "home", tmp_ / "data");
    g_now = 100;
    set_message_clock(fake_clock);
    message_list().max_shown = 5;
    clear_messages();
    reset_console();
    reset_settings(settings());
    startup_options().draw_render_stats = 0;
    RaceState& race = race_state();
    race.viewed_slot = 0;
    race.slots[0].bike = nullptr;
    race.current_tic = 0;
    race.time_trial = false;
    race.force_reload = false;

    // The table test calls SetUp once per case without TearDown, so every field a hook writes has
    // to be reset here, or a case could pass on the previous case's leftovers.
    loop_ = LoopState{};
    keys_.clear();
    graph_ = hide_ = false;
    pipe_slot_ = -1;
    stat_resets_ = label_clears_ = 0;
    key_file_.clear();
    ConsoleHooks& h = console_hooks();
    // Clears the hooks before filling them, so a hook that is not set below stays empty.
    h = ConsoleHooks{};
    h.loop = &loop_;
    h.camera_keys = &keys_;
    h.suspension_graph = &graph_;
    h.hide_decals = &hide_;
    // Records the slot and values it is handed and reports success, so the pipe tests can compare
    // exactly what the command computed.
    h.set_pipe = [this](int slot, const PipeValues& p) {
      pipe_slot_ = slot;
      pipe_ = p;
      return true;
    };
    h.reset_render_statistics = [this] { ++stat_resets_; };
    h.clear_world_labels = [this] { ++label_clears_; };
    // Records the file name and succeeds only for "good". Saving shares the same lambda, so
    // "/writekeys good" succeeds and any other name, including an empty one, fails.
    h.load_camera_keys = [this](const std::string& name) {
      key_file_ = name;
      return name == "good";
    };
    h.save_camera_keys = h.load_camera_keys;
  }
  void TearDown() override {
    console_hooks() = ConsoleHooks{};
    race_state().slots[0].bike = nullptr;
    reset_console();
    reset_settings(settings());
    set_message_clock(nullptr);
    message_list().max_shown = 5;
    clear_messages();
    free_roots_and_index();
  }

  // The newest message line, or "(none)" when nothing was posted since `before`.
  std::string answer(int before) const {
    return message_list().next == before ? "(none)" : message_line(0);
  }
  // The number of lines posted since before is (next - before + kMessageRingLines) %
  // kMessageRingLines, which still works when the ring has wrapped. k counts down from that number
  // minus one, so lines come out oldest first, because message_line(0) is the newest. Example:
  // before 3 and next 5 give k = 1 and then 0, which are the lines posted at slots 3 and 4.
  std::vector<std::string> answers(int before) const {
    std::vector<std::string> out;
    for (int k = (message_list().next - before + kMessageRingLines) % kMessageRingLines - 1;
         k >= 0; --k)
      out.emplace_back(message_line(k));
    return out;
  }
  void type(const std::string& text) {
    // The cast through unsigned char keeps bytes above 127 from becoming negative key codes.
    for (const char c : text) console_key(static_cast<unsigned char>(c));
  }
  // SetUp makes slot 0 the viewed slot, so placing the fixture bike there makes it the viewed
  // bike. The ASSERT only ends this helper on failure, so the caller's checks still run.
  void view_bike(const char* klass) {
    bike_.model = model_of_class(klass);
    ASSERT_GE(bike_.model, 0) << klass;
    race_state().slots[0].bike = &bike_;
  }

  test::TempDir tmp_;
  LoopState loop_;
  std::vector<CameraKey> keys_;
  bool graph_ = false;
  bool hide_ = false;
  int pipe_slot_ = -1;
  PipeValues pipe_;
  int stat_resets_ = 0;
  int label_clears_ = 0;
  std::string key_file_;
  BikeState bike_;
};

TEST_F(Console, CommandsAnswerAndChangeTheirTargets) {
  struct Case {
    const char* line;
    bool handled;
    const char* answer;  // the newest message, "(none)" for none
    std::function<bool()> effect;
  };
  Settings& s = settings();
  // Among other things, the cases pin down the parsing. A blank after the command, or one between
  // "/" and togglefps, leaves the line unhandled, and "\" works as a prefix. /fov clamps 200 to
  // 170, and a missing argument leaves it at 110. /mapscale clamps into [0.125, 8]. The ping
  // display starts ON, so its first toggle answers OFF. /bbopt x falls back to 8.
  const std::vector<Case> cases = {
      {"/togglefps", true, "FPS display ON", [&] { return s.draw_fps == 1; }},
      {"/togglefps ", false, "(none)", [&] { return s.draw_fps == 0; }},
      {"/ togglefps", false, "(none)", [&] { return s.draw_fps == 0; }},
      {"\\togglefps", true, "FPS display ON", [&] { return s.draw_fps == 1; }},
      {"/toggletime", true, "Time display ON", [&] { return s.draw_time == 1; }},
      {"/toggleping", true, "Ping display OFF", [&] { return s.draw_ping == 0; }},
      {"/togglespeed", true, "Speed display ON", [&] { return s.draw_speed == 1; }},
      {"/togglespy", true, "Spy mode ON", [&] { return s.spy == 1; }},
      {"/togglegraph", true, "Suspension graph ON", [&] { return graph_; }},
      {"/togglekeycam", true, "Keycam mode ON", [&] { return console_state().keycam; }},
      {"/toggledecals", true, "Hide decals ON", [&] { return hide_; }},
      {"/bbopt 12", true, "Billboard optimization window is now 12",
       [&] { return s.billboard_optimize_lookahead == 12; }},
      {"/bbopt x", true, "Billboard optimization window is now 8",
       [&] { return s.billboard_optimize_lookahead == 8; }},
      {"/fov 200", true, "fov set", [&] { return s.fov.value == 170; }},
      {"/fov 45.5", true, "fov set", [&] { return s.fov.value == 45.5; }},
      {"/fovx", true, "Usage: fov <degrees>", [&] { return s.fov.value == 110; }},
      {"/fov", true, "Usage: fov <degrees>", [&] { return s.fov.value == 110; }},
      {"/forcereload", true, "Track will be reloaded on next restart",
       [&] { return race_state().force_reload; }},
      {"/messagelines 7", true, "Maximum showing messages is now 7",
       [&] { return s.message_lines == 7 && message_list().max_shown == 7; }},
      {"/messagelines", true, "Maximum showing messages is now 5",
       [&] { return s.message_lines == 5; }},
      {"/demobackups 3", true, "Now keeping 3 demo backups", [&] { return s.demo_backups == 3; }},
      {"/demobackups", true, "Now keeping 0 demo backups", [&] { return s.demo_backups == 0; }},
      {"/mapscale 20", true, "Map scale set to 8.000000", [&] { return s.map_scale == 8; }},
      {"/mapscale 0.01", true, "Map scale set to 0.125000", [&] { return s.map_scale == 0.125; }},
      {"/mapscale 2.5", true, "Map scale set to 2.500000", [&] { return s.map_scale == 2.5; }},
      {"/mapscale", true, "Map scale set to 1.000000", [&] { return s.map_scale == 1; }},
      {"/mapscalex", false, "(none)", [&] { return s.map_scale == 1; }},
      {"/log e 5", true, "Logging 0x1, spacing 5.000000",
       [&] { return console_state().log_flags == 1 && console_state().log_spacing == 5; }},
      {"/log", true, "Logging 0x0, spacing 10.000000",
       [&] { return console_state().log_flags == 0 && console_state().log_spacing == 10; }},
      {"/log 5", true, "Logging 0x0, spacing 10.000000",
       [&] { return console_state().log_spacing == 10; }},
      {"/ log xe", true, "Logging 0x1, spacing 10.000000",
       [&] { return console_state().log_flags == 1; }},
      {"/renderstats", true, "(none)",
       [&] { return startup_options().draw_render_stats == 1 && stat_resets_ == 1; }},
      {"/clearlog", true, "(none)", [&] { return label_clears_ == 1; }},
      {"/clearlogs", false, "(none)", [&] { return label_clears_ == 0; }},
      {"/clearkeys", true, "Keyframes cleared", [&] { return keys_.empty(); }},
      {"/readkeys good", true, "Camera keys updated", [&] { return key_file_ == "good"; }},
      {"/readkeys bad", true, "Error reading camera keys", [&] { return key_file_ == "bad"; }},
      {"/writekeys good", true, "Camera keys saved", [&] { return key_file_ == "good"; }},
      {"/writekeys", true, "Error saving camera keys", [&] { return key_file_.empty(); }},
      {"/hfvol", true, "No terrain loaded", nullptr},
      {"/savetrackinfo", true, "No track loaded", nullptr},
      {"/pipe", false, "(none)", [&] { return pipe_slot_ == -1; }},
      {"/camangle 10 20", false, "(none)", [&] { return loop_.free_camera.view.yaw == 0; }},
      {"/namedemo race1", true, "Not currently recording a demo", nullptr},
      {"/sendfile ../x", true, "Filename may only contain alphanumeric characters, '_' or '.'",
       nullptr},
      {"/sendfile nothere", true, "Can't open file", nullptr},
      {"/nosuchcommand", false, "(none)", nullptr},
      {"/", false, "(none)", nullptr},
  };
  for (const Case& c : cases) {
    SetUp();  // each line on a fresh console
    // Taken after SetUp, so only messages posted by this line count.
    const int before = message_list().next;
    EXPECT_EQ(run_console_line(c.line), c.handled) << c.line;
    EXPECT_EQ(answer(before), c.answer) << c.line;
    // A null effect marks commands whose only visible result is their answer.
    if (c.effect) {
      EXPECT_TRUE(c.effect()) << c.line;
    }
  }
}

// Running each toggle twice must answer with the opposite state. Ping starts ON, so its second
// answer is ON again.
TEST_F(Console, TogglesGoBackOff) {
  const struct {
    const char* line;
    const char* second;
  } cases[] = {
      {"/togglefps", "FPS display OFF"},   {"/togglespy", "Spy mode OFF"},
      {"/togglegraph", "Suspension graph OFF"}, {"/togglekeycam", "Keycam mode OFF"},
      {"/toggledecals", "Hide decals OFF"}, {"/toggleping", "Ping display ON"},
  };
  // The cases share one console with no reset between them. Each pair must return its own target
  // to its starting value, which the checks after the loop confirm for graph, decals and ping.
  for (const auto& c : cases) {
    run_console_line(c.line);
    run_console_line(c.line);
    EXPECT_STREQ(message_line(0), c.second) << c.line;
  }
  EXPECT_FALSE(graph_);
  EXPECT_FALSE(hide_);
  EXPECT_EQ(settings().draw_ping, 1);
}

// Missing /pipe arguments take defaults from the viewed bike's class, and the given arguments
// replace them from the left. For example, "/pipe 3 0.5" on a 450f gives length 3, spread 0.5, the
// class's gain of -0.85, and taps 0 to 15.
TEST_F(Console, PipeDefaultsFollowTheViewedBikesClass) {
  struct Case {
    const char* klass;
    const char* line;
    double length, spread, gain;
    int first, last;
  };
  const Case cases[] = {
      {"125", "/pipe", 1.75, 0.3, -0.75, 0, 15},
      {"450f", "/pipe 2", 2, 0.9182072, -0.85, 0, 15},
      {"250f", "/pipe", 5, 0.9182072, -0.85, 0, 15},
      {"250", "/pipe 1 2 3 4 5", 1, 2, 3, 4, 5},
      {"450f", "/pipe 3 0.5", 3, 0.5, -0.85, 0, 15},
  };
  for (const Case& c : cases) {
    view_bike(c.klass);
    // Cleared per case so a slot left by the previous case cannot satisfy the check below.
    pipe_slot_ = -1;
    EXPECT_TRUE(run_console_line(c.line)) << c.klass;
    EXPECT_STREQ(message_line(0), "Pipe updated");
    EXPECT_EQ(pipe_slot_, 0);
    EXPECT_NEAR(pipe_.length, c.length, 1e-6) << c.klass << " " << c.line;
    EXPECT_NEAR(pipe_.spread, c.spread, 1e-6) << c.klass << " " << c.line;
    EXPECT_NEAR(pipe_.gain, c.gain, 1e-6) << c.klass << " " << c.line;
    EXPECT_EQ(pipe_.first_tap, c.first);
    EXPECT_EQ(pipe_.last_tap, c.last);
  }
}

// /camangle takes degrees and stores radians. 90 becomes pi/2, about 1.5707964, and -45 becomes
// -pi/4, about -0.78539819. Both turn rates are set to 0.
TEST_F(Console, CamangleAimsTheFreeCamera) {
  loop_.free_camera.view.yaw_rate = 3;
  loop_.free_camera.view.pitch_rate = 4;
  // With no bike in the viewed slot, the line is not handled at all.
  EXPECT_FALSE(run_console_line("/camangle 90 -45"));  // no viewed bike
  view_bike("125");
  EXPECT_TRUE(run_console_line("/camangle 90 -45"));
  EXPECT_STREQ(message_line(0), "Camera aimed");
  const Camera& c = loop_.free_camera.view;
  EXPECT_FLOAT_EQ(c.yaw, 1.5707964f);
  EXPECT_FLOAT_EQ(c.pitch, -0.78539819f);
  EXPECT_EQ(c.yaw_rate, 0);
  EXPECT_EQ(c.pitch_rate, 0);
  // A single argument gets the usage answer and leaves the earlier yaw in place.
  EXPECT_TRUE(run_console_line("/camangle 5"));
  EXPECT_STREQ(message_line(0), "Usage: camangle <yaw> <pitch>");
  EXPECT_FLOAT_EQ(c.yaw, 1.5707964f);
}

// An open recorder file counts as recording, and a time trial makes the command answer as if
// nothing were recording. ".ksdemo" is added when missing, only the first word after the spaces is
// used, and a 1017-character name is refused. In every refused case the previous pending name
// stays.
TEST_F(Console, NamedemoNamesTheRecordingButNotATimeTrial) {
  static const char kBytes[] = "x";
  DemoRecorder& rec = demo_module().recorder;
  rec.file = vfs_open_memory(kBytes, 1);
  ASSERT_NE(rec.file, nullptr);
  struct Case {
    const char* line;
    bool time_trial;
    const char* answer;
    const char* pending;
  };
  const std::string too_long = "/namedemo " + std::string(1017, 'a');
  const Case cases[] = {
      {"/namedemo race1", false, "Demo name updated", "race1.ksdemo"},
      {"/namedemo    best.ksdemo and more", false, "Demo name updated", "best.ksdemo"},
      {too_long.c_str(), false, "Name too long", "best.ksdemo"},
      {"/namedemo other", true, "Not currently recording a demo", "best.ksdemo"},
  };
  for (const Case& c : cases) {
    race_state().time_trial = c.time_trial;
    EXPECT_TRUE(run_console_line(c.line));
    EXPECT_STREQ(message_line(0), c.answer) << c.line;
    EXPECT_EQ(rec.pending_name, c.pending) << c.line;
  }
  // The demo module is shared and SetUp does not reset it, so the file and name are cleared here
  // for later tests.
  vfs_close(rec.file);
  rec.file = nullptr;
  rec.pending_name.clear();
}

// Keys are added at tics 256, 128 and 256. The listing is ordered by tic, and the two keys at 256
// keep the order they were added in. Time is tic / 128, so 128 lists as 1.00 and 256 as 2.00. Yaw
// pi/2 shows as a y rotation of 0.71, and pitch pi/2 as an x rotation of 0.71.
TEST_F(Console, CameraKeysAreAddedInTicOrderListedAndDeleted) {
  Camera& cam = loop_.free_camera.view;
  cam.position = {1, 2, 3};
  const struct {
    int tic;
    float yaw, pitch;
  } adds[] = {{256, 0, 0}, {128, static_cast<float>(kPi / 2), 0}, {256, 0, static_cast<float>(kPi / 2)}};
  for (const auto& a : adds) {
    race_state().current_tic = a.tic;
    cam.yaw = a.yaw;
    cam.pitch = a.pitch;
    EXPECT_TRUE(run_console_line("/addkey"));
    EXPECT_STREQ(message_line(0), "Keyframe added");
  }
  // The field of view changes only after the keys were added, so the 110 checked below comes from
  // add time and not from this value.
  settings().fov.value = 90;
  const int before = message_list().next;
  message_list().max_shown = 10;
  EXPECT_TRUE(run_console_line("/listkeys"));
  const std::vector<std::string> want = {
      "pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.71, -0.00, 0.71 }, time = 1.00",
      "pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.00, -0.00, 1.00 }, time = 2.00",
      "pos = { 1.00, 2.00, 3.00 }, rot = { 0.71, 0.00, -0.00, 0.71 }, time = 2.00",
  };
  EXPECT_EQ(answers(before), want);
  ASSERT_EQ(keys_.size(), 3u);
  EXPECT_EQ(keys_[0].extra, 110);  // the field of view when the key was taken

  // Which key goes, for keys at tics 10, 20 and 30.
  struct Case {
    std::vector<int> keys;
    int now;
    std::vector<int> left;
  };
  // The key nearest to the current tic is deleted. When two keys are equally near, the later one
  // goes: at 15, between 10 and 20, the key at 20 is deleted. An empty list still answers
  // "Keyframe deleted".
  const Case cases[] = {
      {{10, 20, 30}, 5, {20, 30}},  {{10, 20, 30}, 30, {10, 20}}, {{10, 20, 30}, 40, {10, 20}},
      {{10, 20, 30}, 12, {20, 30}}, {{10, 20, 30}, 18, {10, 30}}, {{10, 20, 30}, 15, {10, 30}},
      {{10}, 50, {}},               {{}, 0, {}},
  };
  for (const Case& c : cases) {
    keys_.clear();
    for (const int t : c.keys) keys_.push_back(CameraKey{{}, {0, 0, 0, 1}, 0, t});
    race_state().current_tic = c.now;
    // Even tics use one name and odd tics the other, so both spellings are exercised.
    EXPECT_TRUE(run_console_line(c.now % 2 == 0 ? "/deletekey" : "/rmkey"));
    EXPECT_STREQ(message_line(0), "Keyframe deleted");
    std::vector<int> left;
    for (const CameraKey& k : keys_) left.push_back(k.tic);
    EXPECT_EQ(left, c.left) << "now " << c.now;
  }
}

TEST_F(Console, FpshistShowsTheBucketsAndClearsThem) {
  loop_.histogram = {1, 2, 3, 4, 5, 6, 7, 80};
  EXPECT_TRUE(run_console_line("/fpshist"));
  // Buckets print from the last to the first, labelled 128 down to 1, so histogram[7] = 80 shows
  // as "1=80". Each entry is followed by a blank, trailing one included.
  EXPECT_STREQ(message_line(0), "128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=80 ");
  EXPECT_EQ(loop_.histogram, (std::array<int, 8>{}));
}

TEST_F(Console, SetupsAreWrittenAndReadBack) {
  struct Case {
    const char* line;
    const char* answer;
  };
  // The name is trimmed of blanks on both sides, so "  mine  " writes home/setups/mine. An empty
  // name or one containing "../" fails.
  const Case cases[] = {
      {"/writesetup   mine  ", "Setup written"},
      {"/readsetup  mine ", "Setup updated"},
      {"/readsetup nothere", "Error reading setup"},
      {"/writesetup", "Error writing setup"},
      {"/writesetup ../up", "Error writing setup"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(run_console_line(c.line));
    EXPECT_STREQ(message_line(0), c.answer) << c.line;
  }
  EXPECT_TRUE(test::file_exists(tmp_ / "home/setups/mine"));
}

TEST_F(Console, ListfilesShowsTheIndexWithACaseBlindFilter) {
  test::write_file(tmp_ / "data/tracks/Alpha.txt", "a");
  test::write_file(tmp_ / "data/tracks/beta.txt", "b");
  test::write_file(tmp_ / "data/other/gamma", "c");
  message_list().max_shown = 1000;
  int before = message_list().next;
  // A blank between "/" and the command is accepted here, unlike "/ togglefps" in the table test.
  EXPECT_TRUE(run_console_line("/ listfiles"));
  const std::vector<std::string> all = answers(before);
  EXPECT_EQ(all.size(), vfs_index_entry_count());
  ASSERT_GE(all.size(), 3u);
  // Every index entry gets one line of the form "path -> ...".
  for (const std::string& line : all) EXPECT_NE(line.find(" -> "), std::string::npos) << line;

  before = message_list().next;
  EXPECT_TRUE(run_console_line("/listfiles ALPHA"));
  const std::vector<std::string> alpha = answers(before);
  ASSERT_EQ(alpha.size(), 1u);
  // rfind with position 0 is a starts-with check. "ALPHA" still matches Alpha.txt because the
  // filter ignores case.
  EXPECT_EQ(alpha[0].rfind("tracks/Alpha.txt -> ", 0), 0u) << alpha[0];
}

TEST_F(Console, SendfileWithoutAServerKeepsTheFileForLater) {
  test::write_file(tmp_ / "home/outgoing/track.zip", "zip");
  int before = message_list().next;
  EXPECT_TRUE(run_console_line("/sendfile track.zip"));
  // The file is read from home/outgoing. Without a server the command still answers, and "Not
  // connected to server" is posted before "Sending file".
  EXPECT_EQ(answers(before), (std::vector<std::string>{"Not connected to server", "Sending file"}));
  before = message_list().next;
  EXPECT_TRUE(run_console_line("/ sendfile  track.zip"));
  // The first send is still pending, so a second send first stops it.
  EXPECT_EQ(answers(before), (std::vector<std::string>{"Stopping previous transfer",
                                                       "Not connected to server", "Sending file"}));
  EXPECT_TRUE(run_console_line("/sendfile track.zip "));  // a trailing blank is no name
  EXPECT_STREQ(message_line(0), "Filename may only contain alphanumeric characters, '_' or '.'");
}

// Lines without a command go to chat. The one accepted at 100 starts the limit. A line at 101.5 is
// refused and kept in the edit line, and at 102.0 it is still refused, so the gap must be more
// than 2 s. At 102.01 the line goes through.
TEST_F(Console, ChatLinesAreRateLimited) {
  type("hello");
  console_key(kConsoleKeyEnter);
  EXPECT_STREQ(message_line(0), "Not connected to server");
  EXPECT_EQ(console_state().line, "");
  g_now = 101.5;
  type("again");
  console_key(kConsoleKeyPadEnter);
  EXPECT_STREQ(message_line(0), "No one likes a spammer");
  EXPECT_EQ(console_state().line, "again");  // stays for another try
  g_now = 102.0;  // not later than 2 s after the accepted line
  EXPECT_FALSE(run_console_line("again"));
  g_now = 102.01;
  console_key(kConsoleKeyEnter);
  EXPECT_STREQ(message_line(0), "Not connected to server");
  EXPECT_EQ(console_state().line, "");
  // Slot 0 of history holds the line being edited, so accepted lines start at slot 1, newest
  // first.
  EXPECT_EQ(console_state().history[1], "again");
  EXPECT_EQ(console_state().history[2], "hello");
}

// After 101 entries the count stops at 100: slot 0 for the edit line plus 99 kept lines, which
// leaves "/bbopt 3" as the oldest. The cursor lands at the end of the recalled line, so "/bbopt
// 101" puts it at 10.
TEST_F(Console, HistoryKeepsTheLast99Lines) {
  for (int i = 1; i <= 101; ++i) {
    type("/bbopt " + std::to_string(i));
    console_key(kConsoleKeyEnter);
  }
  ConsoleState& s = console_state();
  EXPECT_EQ(s.history_count, 100);
  type("draft");
  console_key(kConsoleKeyUp);
  EXPECT_EQ(s.line, "/bbopt 101");
  EXPECT_EQ(s.cursor, 10);
  for (int i = 0; i < 120; ++i) console_key(kConsoleKeyUp);
  EXPECT_EQ(s.line, "/bbopt 3");  // the oldest kept; up beyond it stays there
  EXPECT_EQ(s.history_pos, 99);
  // Editing a recalled line changes its entry.
  console_key(8);
  type("9");
  console_key(kConsoleKeyDown);
  console_key(kConsoleKeyUp);
  EXPECT_EQ(s.line, "/bbopt 9");
  for (int i = 0; i < 120; ++i) console_key(kConsoleKeyDown);
  // Going back down to slot 0 restores the unsent draft.
  EXPECT_EQ(s.line, "draft");
  EXPECT_EQ(s.history_pos, 0);
}

TEST_F(Console, UnknownCommandsStayInTheLineAndOutOfTheHistory) {
  type("/frobnicate");
  const int before = message_list().next;
  console_key(kConsoleKeyEnter);
  EXPECT_EQ(console_state().line, "/frobnicate");
  // A count of 1 is the edit-line slot alone, so the unhandled line was not stored, and nothing
  // was posted.
  EXPECT_EQ(console_state().history_count, 1);
  EXPECT_EQ(message_list().next, before);
}

TEST_F(Console, TheLineIsEditedAtTheCursor) {
  ConsoleState& s = console_state();
  struct Step {
    std::vector<uint32_t> keys;
    const char* line;
    int cursor;
  };
  // Key 8 deletes before the cursor and key 127 at it. Left stops at 0 and right stops at the end
  // of the line, which is why two right presses from 0 over "c" leave the cursor at 1 before " ~"
  // is inserted. The last step's codes are all ignored.
  const Step steps[] = {
      {{'a', 'b', 'c'}, "abc", 3},
      {{kConsoleKeyLeft, kConsoleKeyLeft, 'X'}, "aXbc", 2},
      {{8}, "abc", 1},
      {{127}, "ac", 1},
      {{kConsoleKeyLeft, kConsoleKeyLeft, 8, 127}, "c", 0},
      {{kConsoleKeyRight, kConsoleKeyRight, ' ', '~'}, "c ~", 3},
      {{13, 9, 27, 200, 0x1000 + 0x47}, "c ~", 3},  // no printable character
  };
  for (const Step& st : steps) {
    for (const uint32_t k : st.keys) console_key(k);
    EXPECT_EQ(s.line, st.line);
    EXPECT_EQ(s.cursor, st.cursor) << st.line;
  }
  s.line.clear();
  s.cursor = 0;
  // The line holds at most 119 characters, so the last 6 keys are dropped.
  type(std::string(125, 'x'));
  EXPECT_EQ(s.line, std::string(119, 'x'));
  EXPECT_EQ(s.cursor, 119);
  for (int i = 0; i < 119; ++i) console_key(kConsoleKeyLeft);
  // The last character is marked, so the check below can show that the insert pushed it out.
  s.line.back() = 'z';
  console_key('y');  // a full line: the last character falls off
  EXPECT_EQ(s.line, "y" + std::string(118, 'x'));
  EXPECT_EQ(s.cursor, 1);
}

TEST_F(Console, ThePageShowsFiftyRingLinesAndScrollsBack) {
  for (int i = 0; i < 60; ++i) post_messagef("m%d", i);
  type("/tog");
  // The page holds the newest 50 ring lines and then the edit line after "> ". With 60 posts, m10
  // through m59 are visible.
  std::vector<std::string> page = console_page_lines();
  ASSERT_EQ(page.size(), 51u);
  EXPECT_EQ(page[0], "m10");
  EXPECT_EQ(page[49], "m59");
  EXPECT_EQ(page[50], "> /tog");

  // One PageUp moves the window one line earlier, and its bottom row shows a row of carets in
  // place of a message.
  console_key(kConsoleKeyPageUp);
  page = console_page_lines();
  EXPECT_EQ(page[0], "m9");
  EXPECT_EQ(page[48], "m57");
  EXPECT_EQ(page[49], "^    ^    ^    ^    ^");
  for (int i = 0; i < 1000; ++i) console_key(kConsoleKeyPageUp);
  // Scrolling stops at 950 however many times PageUp is pressed, and PageDown stops at 0.
  EXPECT_EQ(console_state().scroll, 950);
  page = console_page_lines();
  EXPECT_EQ(page[0], "");  // never written
  for (int i = 0; i < 1000; ++i) console_key(kConsoleKeyPageDown);
  EXPECT_EQ(console_state().scroll, 0);
  EXPECT_EQ(console_page_lines()[49], "m59");
}

TEST_F(Console, MessageLinesSetTheShownCountAndItsExpiry) {
  // All eight lines are posted at time 100, and only the newest five are shown, n7 down to n3.
  run_console_line("/messagelines 5");
  int shown = 0;
  for (int i = 0; i < 8; ++i) shown = post_messagef("n%d", i);
  EXPECT_EQ(shown, 5);
  EXPECT_STREQ(message_line(0), "n7");
  EXPECT_STREQ(message_line(4), "n3");
  const struct {
    double at;
    int shown;
  } steps[] = {{101.9, 5}, {102.0, 5}, {102.1, 4}, {107.0, 4}, {107.2, 3}, {112.3, 2}};
  for (const auto& st : steps) {
    g_now = st.at;
    expire_messages();
    EXPECT_EQ(message_list().shown, st.shown) << st.at;
  }

  // The setting keeps 5000, but the shown count stops at 1000.
  run_console_line("/messagelines 5000");
  EXPECT_EQ(settings().message_lines, 5000);
  for (int i = 0; i < 1200; ++i) shown = post_message("x");
  EXPECT_EQ(shown, 1000);
}

// Closing the console hides it but keeps the half-typed line for the next open.
TEST_F(Console, OpensAndClosesKeepingTheLine) {
  EXPECT_FALSE(console_open());
  open_console();
  type("half");
  close_console();
  EXPECT_FALSE(console_open());
  open_console();
  EXPECT_TRUE(console_open());
  EXPECT_EQ(console_state().line, "half");
}

}  // namespace
}  // namespace ks

// The real game under a virtual X server: real key events through xdotool, a screenshot
// by its key, --record-video frames, and the shutdown a signal or the close button starts.
// This program runs under xvfb-run (see CMakeLists.txt) and fails without a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include "fs/vfs.h"
#include "image/image_files.h"
#include "support/test_support.h"
#include "tools/running_game.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using test::RunningGame;
using test::xdotool;

std::string log_of(const test::TempDir& home) {
  return test::read_file(home / "Kessra/lastlog.txt");
}

// Waits up to 60 s for the first race to be loaded (bikes, art and all), so that what the
// test times runs on race time, however long a slow build takes to load.
bool wait_for_race(const test::TempDir& home) {
  for (int i = 0; i < 600; ++i) {
    if (log_of(home).find("MB texture memory used") != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

class GameWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_TRUE(test::has_data("rabbithill.saf"));
    // A window of its own size, so that the frames have a known size.
    test::write_file(home / "Kessra/config", "video_mode=Windowed\nxres=320\nyres=240\n");
  }
  test::TempDir home;
};

TEST_F(GameWindow, TheRiderLeavesTheGateOnTheThrottleKeyAndSigtermShutsDownCleanly) {
  RunningGame game(home.path(), {"--track", "rabbithill"});
  const std::string w = game.window();
  ASSERT_FALSE(w.empty()) << "no window; stderr: " << test::read_file(home / "stderr");
  xdotool("windowfocus --sync " + w);
  ASSERT_TRUE(wait_for_race(home)) << log_of(home);
  // The game opens on the main menu, with the rider's race waiting behind it.
  xdotool("key Escape");
  // The gate drops 13 to 15 s into the race; then hold the throttle ("x").
  std::this_thread::sleep_for(16s);
  xdotool("keydown x");
  std::this_thread::sleep_for(5s);
  xdotool("keyup x");
  xdotool("key s");  // the screenshot key
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(game.stop(SIGTERM), 0);

  const std::string log = log_of(home);
  const size_t at = log.find("Local rider ");
  ASSERT_NE(at, std::string::npos) << log;
  const double feet = std::atof(log.c_str() + at + 12);
  EXPECT_GT(feet, 30) << "the rider did not leave the gate";
  // The shutdown wrote the configuration and the screenshot is a PNG.
  EXPECT_NE(test::read_file(home / "Kessra/config").find("throttle_key=(k)x"), std::string::npos);
  const std::string png = test::read_file(home / "Kessra/screenshot000.png");
  ASSERT_GE(png.size(), 8u) << log;
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_NE(log.find("Saved \"screenshot000.png\""), std::string::npos);
}

TEST_F(GameWindow, RecordVideoWritesAFrameForEveryFrameDrawn) {
  RunningGame game(home.path(), {"--track", "rabbithill", "--record-video", "--lock-fps", "20"});
  ASSERT_FALSE(game.window().empty());
  ASSERT_TRUE(wait_for_race(home)) << log_of(home);
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(game.stop(SIGINT), 0);
  const std::string video = test::read_file(game.out_path());
  const std::string header = "P6\n320 240\n255\n";
  const size_t frame = header.size() + 320 * 240 * 3;
  ASSERT_GT(video.size(), 0u);
  ASSERT_EQ(video.size() % frame, 0u) << "a frame was cut short";
  const size_t frames = video.size() / frame;
  for (size_t k = 0; k < frames; ++k) ASSERT_EQ(video.compare(k * frame, header.size(), header), 0) << k;
  // About 20 frames a second for the seconds the race ran.
  EXPECT_GE(frames, 30u);
  EXPECT_LE(frames, 100u);
}

TEST_F(GameWindow, TheCloseButtonEndsTheGameWithTheConfigWritten) {
  RunningGame game(home.path(), {"--track", "rabbithill"});
  const std::string w = game.window();
  ASSERT_FALSE(w.empty());
  std::this_thread::sleep_for(2s);
  // What a window manager sends for the title bar's close button.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = static_cast<Window>(std::stoul(w));
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  EXPECT_EQ(game.stop(0), 0);
  EXPECT_NE(test::read_file(home / "Kessra/config").find("video_mode=Windowed"), std::string::npos);
  EXPECT_NE(log_of(home).find("Writing config files"), std::string::npos);
}

// ---- the race seen -------------------------------------------------------------------

// A picture read back: RGB rows, top to bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::array<double, 3> mean(int x0, int y0, int x1, int y1) const {
    std::array<double, 3> m{};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (size_t k = 0; k < 3; ++k) m[k] += rgb[(static_cast<size_t>(y) * width + x) * 3 + k];
    for (double& v : m) v /= std::max(1, (x1 - x0) * (y1 - y0));
    return m;
  }
  // Pixels in the box brighter than `level` in every channel.
  int bright(int x0, int y0, int x1, int y1, int level) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        n += p[0] > level && p[1] > level && p[2] > level;
      }
    return n;
  }
};

Picture read_picture(const std::string& path) {
  Picture out;
  PngImage png;
  VfsFile* f = vfs_open(path.c_str(), "rb");
  if (f == nullptr) return out;
  const bool ok = read_png_file(f, png);
  vfs_close(f);
  if (!ok) return out;
  out.width = png.image.width;
  out.height = png.image.height;
  const size_t n = static_cast<size_t>(out.width) * out.height;
  out.rgb.resize(n * 3);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < 3; ++k)
      out.rgb[i * 3 + k] = png.image.pixels[i * static_cast<size_t>(png.image.depth) + k];
  return out;
}

// Records a robot race of `robots` on `track` with kessra-sim for the game to play back.
std::string record_robot_demo(const test::TempDir& home, const std::string& track, int robots,
                              int seconds) {
  std::string lineup = "2";
  for (int i = 1; i < robots; ++i) lineup += ",2";
  const std::string demo = home / (track + ".ksdemo");
  const test::RunResult r = test::run_program(
      test::bin_dir() + "/kessra-sim",
      {"--data", test::data_dir(), "--home", home / "sim", "--track", track, "--lineup", lineup,
       "--erode", "10", "--max-seconds", std::to_string(seconds), "--record", demo, "--quiet"});
  return r.status == 0 && test::file_exists(demo) ? demo : "";
}

// Each camera mode of a 20-robot race on each track, as a viewer checks it: sky above and
// ground below, and the pit board's number and place on its dark board at the top left.
TEST_F(GameWindow, EveryCameraModeShowsTheRaceOnEachTrack) {
  for (const std::string track : {"rabbithill", "sandridge"}) {
    SCOPED_TRACE(track);
    test::TempDir run;
    test::write_file(run / "Kessra/config", "video_mode=Windowed\nxres=320\nyres=240\n");
    const std::string demo = record_robot_demo(run, track, 20, 24);
    ASSERT_FALSE(demo.empty()) << "kessra-sim could not record the race";
    RunningGame game(run.path(), {demo});
    const std::string w = game.window();
    ASSERT_FALSE(w.empty()) << test::read_file(run / "stderr");
    xdotool("windowfocus --sync " + w);
    ASSERT_TRUE(wait_for_race(run)) << log_of(run);
    xdotool("key Escape");  // the main menu the game opens on
    // After the gate drops: first person, Tab to the chase camera, Tab to the replay
    // cameras and 1 for the first track camera.
    std::this_thread::sleep_for(17s);
    for (const char* keys : {"s", "Tab", "s", "Tab", "1", "s"}) {
      xdotool(std::string("key ") + keys);
      std::this_thread::sleep_for(700ms);
    }
    EXPECT_EQ(game.stop(SIGTERM), 0);
    const std::string log = log_of(run);
    for (const char* shot : {"screenshot000.png", "screenshot001.png", "screenshot002.png"}) {
      SCOPED_TRACE(shot);
      const Picture p = read_picture(run / (std::string("Kessra/") + shot));
      ASSERT_EQ(p.width, 320) << log;
      ASSERT_EQ(p.height, 240);
      const auto sky = p.mean(0, 0, 320, 6);
      const auto ground = p.mean(0, 200, 320, 210);
      EXPECT_GT(sky[2], sky[0] + 20) << "sky " << sky[0] << " " << sky[1] << " " << sky[2];
      EXPECT_LT(ground[2], ground[0] + 10)
          << "ground " << ground[0] << " " << ground[1] << " " << ground[2];
    }
    // The pit board of the chase view: a dark board with bright figures on it.
    const Picture chase = read_picture(run / "Kessra/screenshot001.png");
    const auto board = chase.mean(12, 12, 70, 50);
    EXPECT_LT(board[0] + board[1] + board[2], 3 * 90.0);
    EXPECT_GT(chase.bright(8, 8, 80, 30, 200), 15) << "no number and place on the pit board";
  }
}

// A frame written by --record-video and a screenshot of the same moment are the same picture.
TEST_F(GameWindow, RecordedVideoFramesMatchTheScreenshots) {
  const std::string demo = record_robot_demo(home, "rabbithill", 6, 24);
  ASSERT_FALSE(demo.empty());
  RunningGame game(home.path(), {"--record-video", "--lock-fps", "20", demo});
  const std::string w = game.window();
  ASSERT_FALSE(w.empty());
  xdotool("windowfocus --sync " + w);
  ASSERT_TRUE(wait_for_race(home)) << log_of(home);
  xdotool("key Escape");  // the main menu the game opens on
  std::this_thread::sleep_for(4s);
  xdotool("key s");
  std::this_thread::sleep_for(2s);
  xdotool("key Tab");
  std::this_thread::sleep_for(1s);
  xdotool("key s");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(game.stop(SIGINT), 0);
  const std::string video = test::read_file(game.out_path());
  const std::string header = "P6\n320 240\n255\n";
  const size_t frame = header.size() + 320 * 240 * 3;
  ASSERT_GT(video.size(), frame);
  ASSERT_EQ(video.size() % frame, 0u);
  for (const char* shot : {"screenshot000.png", "screenshot001.png"}) {
    SCOPED_TRACE(shot);
    const Picture p = read_picture(home / (std::string("Kessra/") + shot));
    ASSERT_EQ(p.rgb.size(), 320u * 240 * 3) << log_of(home);
    bool matched = false;
    for (size_t k = 0; !matched && k < video.size() / frame; ++k)
      matched = std::memcmp(video.data() + k * frame + header.size(), p.rgb.data(),
                            p.rgb.size()) == 0;
    EXPECT_TRUE(matched) << "no video frame is the screenshot";
  }
}

// --record-audio writes one tic of stereo sound after every tic: a demo played twice records
// the same bytes, and the engines are heard in them, at a quarter of the volume behind the
// main menu the game opens on.
TEST_F(GameWindow, RecordAudioOfADemoIsTheSameEveryTime) {
  const std::string demo = record_robot_demo(home, "rabbithill", 6, 24);
  ASSERT_FALSE(demo.empty());
  constexpr size_t kTicBytes = 1380;
  std::vector<std::string> recordings;
  for (int attempt = 0; attempt < 2; ++attempt) {
    test::TempDir run;
    test::write_file(run / "Kessra/config", "video_mode=Windowed\nxres=320\nyres=240\n");
    const std::string file = run / "race.u8";
    RunningGame game(run.path(), {"--record-audio", file, "--lock-fps", "20", demo});
    ASSERT_FALSE(game.window().empty()) << test::read_file(run / "stderr");
    ASSERT_TRUE(wait_for_race(run)) << log_of(run);
    std::this_thread::sleep_for(8s);
    EXPECT_EQ(game.stop(SIGTERM), 0);
    EXPECT_NE(log_of(run).find("Opening readback audio..."), std::string::npos) << log_of(run);
    recordings.push_back(test::read_file(file));
  }
  const size_t common = std::min(recordings[0].size(), recordings[1].size());
  // At least 4 s of race in both.
  ASSERT_GT(common, 4 * 128 * kTicBytes);
  EXPECT_EQ(recordings[0].size() % kTicBytes, 0u);
  EXPECT_EQ(recordings[1].size() % kTicBytes, 0u);
  EXPECT_TRUE(recordings[0].compare(0, common, recordings[1], 0, common) == 0)
      << "the two recordings differ";
  // Engines idling and revving at the gate: the samples swing away from silence (128), in
  // both channels.
  std::array<double, 2> energy{};
  for (size_t i = 0; i + 1 < common; i += 2)
    for (size_t c = 0; c < 2; ++c) {
      const double v = static_cast<unsigned char>(recordings[0][i + c]) - 128.0;
      energy[c] += v * v;
    }
  // The viewed rider waits at one end of the gate, so the pack is heard mostly on one side.
  const double frames = static_cast<double>(common / 2);
  EXPECT_GT(std::sqrt((energy[0] + energy[1]) / (2 * frames)), 2.0) << "nearly silent";
  for (size_t c = 0; c < 2; ++c)
    EXPECT_GT(std::sqrt(energy[c] / frames), 0.5) << "channel " << c << " is silent";
}

}  // namespace
}  // namespace ks

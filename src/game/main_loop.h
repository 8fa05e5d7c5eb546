// The main loop: one pass per frame draws the frame for the display mode, paces the
// simulated time against the clock and runs the tics that fit, each fed with the input
// events stamped before it. Everything the loop touches outside the race goes through
// LoopIo, so that tests drive it with a fake clock and a scripted event source.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tic/race.h"
#include "track/cameras.h"

namespace ks {

struct HeightField;

// Display modes.
constexpr int kModeRace = 0;
constexpr int kModeEditor = 2;
constexpr int kModeOrbit = 3;
constexpr int kModeTrackCameras = 4;
constexpr int kModeMenuOnly = 5;

// The utility bindings, as the loop acts on them.
enum class Utility { none, pause, step, rewind, skip, previous_bike, next_bike, chat, screenshot };

struct LoopOptions {
  double lock_fps = 0;  // --lock-fps; 0 = off
  bool warp = false;    // --warp
  bool record_video = false;
  bool show_pause = true;  // false with --hidden-pause
  bool glfinish = false;
  bool editor = false;     // --editor: Tab reaches the editor
  bool spy = false;        // config "spy"
  std::array<float, 3> chase_center{0.0f, 2.52f, 0.52f};
};

// What the loop needs to know of the race to choose the display mode.
struct RaceView {
  bool track = false;         // a track is loaded
  bool viewed_bike = false;   // the viewed slot has a bike
  bool viewed_local = false;  // ... of the local rider
};

// What the menus did with an event or a pass: whether a menu is open now, whether the
// player asked to quit, and whether a race was started (the viewed bike may have changed).
struct MenuReply {
  bool open = false;
  bool quit = false;
  bool race_changed = false;
  bool handled = false;  // the event went to the menus (or a binding capture)
};

// What the loop reaches outside the race; tests fill it with fakes. Members marked
// optional may be empty.
struct LoopIo {
  std::function<RaceView()> race_view;                         // optional: the current race
  std::function<double()> now;                    // seconds on the platform clock
  std::function<void(double seconds)> sleep;
  // The next event stamped no later than `until` (seconds), or any when until < 0.
  std::function<bool(double until, uint32_t* code, bool* pressed)> next_event;
  // The timestamp (seconds) of the event next_event gave last (optional: for the
  // input-latency figures).
  std::function<double()> last_event_time;
  std::function<void(uint32_t code, bool pressed)> key_event;  // the bindings (optional)
  std::function<Utility(uint32_t code)> utility;               // optional
  std::function<void(LocalInputs& inputs)> read_inputs;        // axes and drive sums (optional)
  // Frames: begin gives the client size, or false to skip drawing.
  std::function<bool(int* width, int* height)> begin_frame;    // optional
  std::function<void(int mode, bool paused)> draw;             // optional
  std::function<void(int width, int height)> record_video;     // optional
  std::function<bool()> end_frame;                             // optional: presented
  // The spy switch as it is now (the console toggles it); empty: LoopOptions::spy.
  std::function<bool()> spy;
  // The engine sounds at this level (0..1) and the end of the audio batch (optional).
  std::function<void(double level)> audio_level;
  // The race: the local controls and one tic (defaults: apply_local_controls and
  // step_one_tic).
  std::function<void(const LocalInputs& inputs)> apply_controls;
  std::function<void()> race_tic;
  std::function<void()> record_audio_block;                    // optional (--record-audio)
  std::function<void()> screenshot;                            // optional
  std::function<bool()> warp_restart;                          // optional
  // The leader has completed the race laps (optional: the current race).
  std::function<bool()> leader_finished;
  // The menus (optional): every event after the bindings saw it, with whether a menu is
  // open and the display mode; and once a pass after the frame step, the pointer.
  std::function<MenuReply(uint32_t code, bool pressed, bool open, int mode)> menu_event;
  std::function<MenuReply(bool open)> menu_pass;
};

// The free camera and the track cameras' aiming.
struct FreeCamera {
  Camera view;
  double speed = 0;  // ft/s, forward
};

struct LoopState {
  int mode = kModeRace;
  bool paused = false;
  bool closing = false;    // the close control arrived: the loop ends after this pass
  bool controls_active = false;
  bool menu_open = false;
  double simulated = 0;    // seconds of tics run
  double target = 0;       // seconds of frame steps
  double previous_frame = -1;
  double game_clock = 0;
  LocalInputs inputs;
  // The orbit camera.
  double orbit_angle = 0;
  double orbit_height = 5;
  double orbit_distance = 10;
  // The replay cameras: -1 is the free camera.
  int replay_camera = -1;
  FreeCamera free_camera;
  bool auto_aim = false;
  float previous_sit = 0;
  // Frame-time statistics.
  double shortest_step = 1e9;
  double longest_step = 0;
  std::array<int, 8> histogram{};
  int tics_run = 0;        // race tics run since the loop started
  // Pacing: how far the simulated time strays from the clock since the first frame.
  double first_clock = -1;
  double first_target = 0;
  double pacing_error_sum = 0;   // of |error|, seconds
  double pacing_error_worst = 0;
  int paced_frames = 0;
  // Input latency: from an event's timestamp to the moment of the tic that applies it.
  double latency_sum = 0;  // tics
  double latency_worst = 0;
  int latency_events = 0;
};

// The frame step for `elapsed` seconds since the previous frame, offline: exactly 1/L with
// --lock-fps L, 100 tics with --warp, else the elapsed time capped at 0.125 s.
double frame_step(const LoopOptions& o, double elapsed);
// Histogram bucket k < 7 counts frames faster than tic * 2^k.
void count_frame_time(LoopState& s, double elapsed);
// Tab: 0 -> 3 (-> 2 with the editor), 3 -> 4, 4 -> 0, 2 -> 3, 5 stays.
int next_mode(int mode, bool editor);
// The next screenshot number after the highest "screenshot%u" of the file list.
int next_screenshot_number(const std::vector<const char*>& files);

// One pass of the loop; false when the loop ends (close control, or a frame that could
// not be presented).
bool loop_pass(LoopState& s, const LoopOptions& o, LoopIo& io);
// Passes until the loop ends.
void run_main_loop(LoopState& s, const LoopOptions& o, LoopIo& io);

// ---- cameras --------------------------------------------------------------------------

// The orbit camera's inputs of one tic (mode 3).
void orbit_camera_tic(LoopState& s, const LocalInputs& in);
// The replay and free cameras' inputs of one tic (mode 4).
void replay_cameras_tic(LoopState& s, const LocalInputs& in);

}  // namespace ks

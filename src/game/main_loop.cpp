// The main loop's passes: display mode, frame, frame step, and the tics with their events.
//
// Sections: pacing - events - the tics - one pass.
#include "game/main_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "race/race_state.h"
#include "race/timing.h"
#include "track/track.h"

namespace ks {

namespace {

constexpr double kTic = 1.0 / kTicsPerSecond;
constexpr double kMaxStep = 0.125;  // a slow frame adds no more, so catching up can't spiral
constexpr int kWarpTics = 100;

bool spying(const LoopOptions& o, const LoopIo& io) { return io.spy ? io.spy() : o.spy; }

}  // namespace

// ---- pacing --------------------------------------------------------------------------------

double frame_step(const LoopOptions& o, double elapsed) {
  if (o.lock_fps > 0) return 1.0 / o.lock_fps;
  if (o.warp) return kWarpTics * kTic;
  return std::min(elapsed, kMaxStep);
}

void count_frame_time(LoopState& s, double elapsed) {
  int k = 0;
  while (k < 7 && !(elapsed < kTic * std::ldexp(1.0, k))) ++k;
  ++s.histogram[static_cast<size_t>(k)];
}

int next_mode(int mode, bool editor) {
  switch (mode) {
    case kModeRace:
      return editor ? kModeEditor : kModeOrbit;
    case kModeOrbit:
      return kModeTrackCameras;
    case kModeTrackCameras:
      return kModeRace;
    case kModeEditor:
      return kModeOrbit;
    default:
      return mode;
  }
}

int next_screenshot_number(const std::vector<const char*>& files) {
  int highest = -1;
  for (const char* f : files) {
    const char* base = std::strrchr(f, '/');
    base = base != nullptr ? base + 1 : f;
    if (std::strncmp(base, "screenshot", 10) != 0) continue;
    const char* digits = base + 10;
    if (*digits < '0' || *digits > '9') continue;
    const long n = std::strtol(digits, nullptr, 10);
    if (n >= 0 && n < 1000000 && n > highest) highest = static_cast<int>(n);
  }
  return highest + 1;
}

namespace {

// ---- events --------------------------------------------------------------------------------

RaceView current_race_view() {
  const RaceState& race = race_state();
  RaceView v;
  v.track = current_track() != nullptr;
  v.viewed_bike = slot_bike(race, race.viewed_slot) != nullptr;
  v.viewed_local =
      v.viewed_bike && race.slots[static_cast<size_t>(race.viewed_slot)].kind == SlotKind::local;
  return v;
}

void run_race_tic(LoopState& s, LoopIo& io) {
  if (io.race_tic) io.race_tic();
  else step_one_tic();
  ++s.tics_run;
  if (io.record_audio_block) io.record_audio_block();
}

// The rider before (-1) or after (+1) the viewed one in the running order, stopping at
// the ends.
void view_neighbour(int direction) {
  RaceState& race = race_state();
  const std::vector<RunningEntry>& order = race.running_order;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i].slot != race.viewed_slot) continue;
    const long j = static_cast<long>(i) + direction;
    if (j >= 0 && j < static_cast<long>(order.size()))
      race.viewed_slot = order[static_cast<size_t>(j)].slot;
    return;
  }
}

void settle_mode(LoopState& s, const LoopOptions& o, LoopIo& io);

// What the menus answered: their open state, a quit, a new race to look at.
void take_menu_reply(LoopState& s, const LoopOptions& o, LoopIo& io, const MenuReply& r) {
  s.menu_open = r.open;
  if (r.quit) s.closing = true;
  if (r.race_changed) settle_mode(s, o, io);
}

void handle_event(LoopState& s, const LoopOptions& o, LoopIo& io, uint32_t code, bool pressed) {
  constexpr uint32_t kClose = 0xDEAD;
  constexpr uint32_t kTab = 0x1000 + 0x0F;
  if (code == kClose) {
    s.closing = true;
    return;
  }
  if (io.key_event) io.key_event(code, pressed);
  if (io.menu_event) {
    const MenuReply r = io.menu_event(code, pressed, s.menu_open, s.mode);
    take_menu_reply(s, o, io, r);
    if (r.handled || s.menu_open) return;
  }
  if (!pressed || s.mode == kModeMenuOnly) return;
  const Utility u = io.utility ? io.utility(code) : Utility::none;
  // Changing the viewed rider is for spectators, or with spy on.
  const bool racing = s.controls_active && !spying(o, io);
  switch (u) {
    case Utility::pause:
      s.paused = !s.paused;
      return;
    case Utility::step:
      if (s.paused) run_race_tic(s, io);
      return;
    case Utility::rewind:
      demo_skip(-1);
      return;
    case Utility::skip:
      demo_skip(1);
      return;
    case Utility::previous_bike:
      if (!racing) view_neighbour(-1);
      return;
    case Utility::next_bike:
      if (!racing) view_neighbour(1);
      return;
    case Utility::screenshot:
      if (s.mode != kModeEditor && io.screenshot) io.screenshot();
      return;
    case Utility::chat:
    case Utility::none:
      break;
  }
  if (code == kTab) {
    s.mode = next_mode(s.mode, o.editor);
    return;
  }
  if (code >= '0' && code <= '9') {
    const Track* t = current_track();
    const int cameras = t != nullptr ? static_cast<int>(t->cameras.list.size()) : 0;
    s.replay_camera = std::min(static_cast<int>(code - '0'), cameras) - 1;
  }
}

// ---- the tics ------------------------------------------------------------------------------

// The tics that fit into the target time, each with the events stamped before it.
void run_tics(LoopState& s, const LoopOptions& o, LoopIo& io) {
  const double now = io.now();
  while (s.simulated < s.target) {
    s.simulated += kTic;
    // This tic's moment in real time.
    const double moment = now - (s.target - s.simulated);
    s.inputs = LocalInputs{};
    uint32_t code = 0;
    bool pressed = false;
    while (io.next_event(moment < now ? moment : -1, &code, &pressed)) {
      if (io.last_event_time) {
        const double late = std::max(0.0, (moment - io.last_event_time()) / kTic);
        s.latency_sum += late;
        s.latency_worst = std::max(s.latency_worst, late);
        ++s.latency_events;
      }
      handle_event(s, o, io, code, pressed);
    }
    if (io.read_inputs) io.read_inputs(s.inputs);

    // The rider's own offline race stops behind the menus; anything else runs on.
    const bool halted = s.menu_open && s.controls_active;
    if (!halted && !s.menu_open && s.mode != kModeMenuOnly) {
      if (s.controls_active) {
        if (io.apply_controls) io.apply_controls(s.inputs);
        else apply_local_controls(s.inputs);
      } else if (s.mode == kModeOrbit) {
        orbit_camera_tic(s, s.inputs);
      } else if (s.mode == kModeTrackCameras) {
        replay_cameras_tic(s, s.inputs);
      }
    }
    if (!halted && !s.paused && s.mode != kModeMenuOnly) run_race_tic(s, io);
  }
}

bool leader_finished() {
  const RaceState& race = race_state();
  if (race.running_order.empty()) return false;
  return laps_completed(race, race.running_order.front().slot) >= race.race_laps;
}

// With --warp, a race the leader has finished starts again with the lineup rotated.
void warp_restart(const LoopOptions& o, LoopIo& io) {
  if (!o.warp || !io.warp_restart) return;
  if (io.leader_finished ? !io.leader_finished() : !leader_finished()) return;
  io.warp_restart();
}

// Step 1 of a pass: the display mode for the race as it is, and whether the riding
// controls drive the viewed bike.
void settle_mode(LoopState& s, const LoopOptions& o, LoopIo& io) {
  const RaceView v = io.race_view ? io.race_view() : current_race_view();
  if (v.track && s.mode == kModeMenuOnly) s.mode = kModeRace;
  s.controls_active = v.viewed_local && !(spying(o, io) && s.mode == kModeTrackCameras);
  if (s.controls_active && s.mode != kModeRace && s.mode != kModeEditor && s.mode != kModeOrbit)
    s.mode = kModeRace;
  if (!v.viewed_bike) s.mode = kModeTrackCameras;
  if (!v.track) s.mode = kModeMenuOnly;
}

// The frame; false when it could not be presented.
bool draw_frame(LoopState& s, const LoopOptions& o, LoopIo& io) {
  int width = 0, height = 0;
  if (!io.begin_frame || !io.begin_frame(&width, &height)) return true;  // skipped
  if (io.draw) io.draw(s.mode, s.paused && o.show_pause);
  if (o.record_video && !s.paused && s.mode != kModeMenuOnly && io.record_video)
    io.record_video(width, height);
  return !io.end_frame || io.end_frame();
}

// Silent when paused or editing; a quarter behind the menus, but silent behind them when the
// rider's own race has stopped for them.
double audio_level(const LoopState& s) {
  if (s.paused || s.mode == kModeEditor) return 0;
  if (s.menu_open) return s.controls_active ? 0 : 0.25;
  return 1;
}

// The simulated time this frame adds, after sleeping as pacing asks.
void pace_frame(LoopState& s, const LoopOptions& o, LoopIo& io) {
  double t = io.now();
  if (s.previous_frame < 0) s.previous_frame = t;
  double elapsed = t - s.previous_frame;
  count_frame_time(s, elapsed);
  if (o.lock_fps > 0) {
    const double wanted = 1.0 / o.lock_fps;
    if (elapsed < wanted) io.sleep(wanted - elapsed);
  } else if (!o.warp && elapsed < kTic) {
    io.sleep(kTic - elapsed);
    t = io.now();
    elapsed = t - s.previous_frame;
  }
  if (o.lock_fps > 0 && !o.warp) {
    // Frames keep to the rate's own schedule, so sleeping's overshoot does not add up;
    // a loop that fell far behind starts the schedule again.
    const double scheduled = s.previous_frame + 1.0 / o.lock_fps;
    s.previous_frame = io.now() - scheduled < 0.25 ? scheduled : io.now();
  } else {
    s.previous_frame = io.now();
  }
  const double step = frame_step(o, elapsed);
  s.shortest_step = std::min(s.shortest_step, step);
  s.longest_step = std::max(s.longest_step, step);
  s.target += step;
  s.game_clock += step;
  const double clock = io.now();
  if (s.first_clock < 0) {
    s.first_clock = clock;
    s.first_target = s.target;
  } else {
    const double error = std::abs((s.target - s.first_target) - (clock - s.first_clock));
    s.pacing_error_sum += error;
    s.pacing_error_worst = std::max(s.pacing_error_worst, error);
    ++s.paced_frames;
  }
}

}  // namespace

// ---- one pass ------------------------------------------------------------------------------

bool loop_pass(LoopState& s, const LoopOptions& o, LoopIo& io) {
  settle_mode(s, o, io);
  if (!draw_frame(s, o, io)) return false;
  if (io.audio_level) io.audio_level(audio_level(s));
  pace_frame(s, o, io);
  if (io.menu_pass) take_menu_reply(s, o, io, io.menu_pass(s.menu_open));
  run_tics(s, o, io);
  warp_restart(o, io);
  return !s.closing;
}

void run_main_loop(LoopState& s, const LoopOptions& o, LoopIo& io) {
  while (loop_pass(s, o, io)) {
  }
}

}  // namespace ks

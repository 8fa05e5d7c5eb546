// The game's window side: opening and closing the window, the loading screen, the bindings
// resolved against the window's controls, and the main loop wired to the platform's clock,
// events and frames, the bindings and the drawing.
//
// Sections: run state - the window - the loading screen - controls - the loop - steps.
#include "game/game_window.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "fs/messages.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/console.h"
#include "game/detail_settings.h"
#include "game/game_audio.h"
#include "game/main_loop.h"
#include "game/menus.h"
#include "game/startup_options.h"
#include "gfx/cameras.h"
#include "gfx/gl_caps.h"
#include "gfx/gl_state.h"
#include "gfx/graphics_setup.h"
#include "gfx/hud.h"
#include "gfx/models.h"
#include "gfx/shader_programs.h"
#include "gfx/placeholder_view.h"
#include "gfx/scene.h"
#include "gfx/terrain_render.h"
#include "track/heightfield.h"
#include "track/track.h"
#include "physics/bike_setup.h"
#include "physics/bike_state.h"
#include "race/race_state.h"
#include "platform/vant.h"
#include "platform/vant_input.h"
#include "platform/vant_window.h"
#include "seams/seams.h"
#include "ui/bindings.h"
#include "ui/platform_controls.h"

namespace ks {

namespace {

// ---- run state -------------------------------------------------------------------------

// Sums over the scene frames drawn, for the log at the end of the loop.
struct FrameFigures {
  int frames = 0;
  double first = -1, last = 0;  // clock at the first and the last frame
  double cpu_ms = 0;            // the drawing thread's CPU inside the scene
  double ground_triangles = 0, model_triangles = 0, texture_binds = 0, shader_switches = 0;
  double billboards = 0, blocks_composed = 0;
  double terrain_own_ms = 0;  // the terrain's own work, without GL calls
  double recent_step = 0;     // seconds between frames, smoothed
};

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct WindowRun {
  ControlState controls;
  AxisHandle* cursor_x = nullptr;
  AxisHandle* cursor_y = nullptr;
  int frame_width = 0;
  int frame_height = 0;
  int next_screenshot = -1;  // found from the file list at the first screenshot
  unsigned pumps = 0;
  double last_spinner = -1;
  double signal_time = -1;  // when the last event given was a signal's close request
  LoopState loop;
  FrameFigures figures;
  std::array<float, 3> free_camera_start{};  // where the last race reset put it
  std::string loading_text;                   // the loading stage shown
  int loaded_render_texture = -1;             // the terrain method of the last track load
  double chat_opened = -1;                    // when the Chat key opened the console
};

WindowRun& run() {
  static WindowRun r;
  return r;
}

volatile std::sig_atomic_t g_stop = 0;

void on_stop_signal(int) { g_stop = 1; }

double now_seconds() {
  const VantTime t = vant_time();
  return static_cast<double>(t.sec) + static_cast<double>(t.usec) * 1e-6;
}

void sleep_seconds(double seconds) {
  if (!(seconds > 0)) return;
  const long sec = static_cast<long>(seconds);
  vant_sleep(sec, static_cast<long>((seconds - static_cast<double>(sec)) * 1e6));
}

double game_clock() { return run().loop.game_clock; }

// ---- the window ------------------------------------------------------------------------

// "Windowed" opens xres x yres in a window; any other mode is fullscreen at the chosen
// mode's size (0 x 0: the desktop's).
bool open_window(GameState& g) {
  const Settings& s = settings();
  const DetailSettings& d = detail_settings();
  const StartupOptions& o = startup_options();
  g.video_mode_used = s.video_mode.index;
  g.windowed = s.video_mode.text() == std::string("Windowed");
  int width = d.xres;
  int height = d.yres;
  int mode = o.colour_bits & 0xff;
  if (!g.windowed) {
    mode |= kVantFullscreen;
    width = 0;
    height = 0;
    if (g.video_mode_used >= 0 &&
        g.video_mode_used < static_cast<int>(s.video_mode_sizes.size())) {
      width = s.video_mode_sizes[static_cast<size_t>(g.video_mode_used)].width;
      height = s.video_mode_sizes[static_cast<size_t>(g.video_mode_used)].height;
    }
  }
  g.window = vant_open_gl_window("Kessra", width, height, mode, 0, o.depth_bits, 0, 0);
  if (g.window != nullptr) return true;
  const char* why = vant_last_error();
  std::fprintf(stderr, "Kessra: could not open the game window%s%s\n",
               why != nullptr && *why != '\0' ? ": " : "", why != nullptr ? why : "");
  return false;
}

void close_window(GameState& g) {
  if (g.window == nullptr) return;
  release_placeholder();
  vant_close_gl_window(g.window);
  g.window = nullptr;
}

// The display modes the platform lists, for the Video Mode choice.
std::vector<VideoMode> listed_video_modes() {
  std::vector<VideoMode> out;
  for (const VantVideoMode& m : vant_list_video_modes()) out.push_back({m.width, m.height, m.bits});
  return out;
}

// ---- the loading screen ----------------------------------------------------------------

// Events that arrive while loading are dropped, but a close request is kept for the loop.
void drain_events(PlatformWindow* w) {
  uint32_t code = 0;
  bool pressed = false;
  while (vant_next_event(w, &code, &pressed))
    if (code == kVantClose) g_stop = 1;
}

// One frame of the loading screen: the title, the stage being loaded and the spinner.
void show_spinner(PlatformWindow* w) {
  WindowRun& r = run();
  r.last_spinner = now_seconds();
  VantFrameInfo f;
  if (!vant_begin_frame(w, &f)) return;
  draw_title_screen(f.width, f.height, r.loading_text.c_str());
  draw_spinner(f.width, f.height, r.pumps);
  vant_end_frame(w);
}

void pump_loading_screen() {
  WindowRun& r = run();
  PlatformWindow* w = game_state().window;
  if (w == nullptr) return;
  ++r.pumps;
  drain_events(w);
  const double now = now_seconds();
  if (r.last_spinner >= 0 && now - r.last_spinner < 1.0 / 16) return;
  show_spinner(w);
}

// Loading-screen text (the race reset's and the track load's stages): drawn with the
// spinner, the text itself once fonts exist; every binding lets go, so that a key held
// through a long load doesn't stay pressed.
void show_progress(const char* text) {
  WindowRun& r = run();
  r.loading_text = text != nullptr ? text : "";
  PlatformWindow* w = game_state().window;
  if (w == nullptr) return;
  drain_events(w);
  if (r.controls.bindings != nullptr) r.controls.values.fill(0);
  ++r.pumps;
  show_spinner(w);
}

// ---- controls --------------------------------------------------------------------------

// ---- the menus --------------------------------------------------------------------------

GraphicsSetup graphics_setup();
Utility utility_of(uint32_t code);

// What the driver offers, for the Advanced Graphics page.
bool feature_available(const char* feature) {
  const GlCapabilities& c = gl_capabilities();
  const std::string f = feature;
  const bool shaders = c.fragment_shader && c.vertex_shader && c.texture_units >= 4;
  if (f == "software") return true;
  if (f == "framebuffer_objects") return c.framebuffer_object;
  if (f == "shader_terrain") return c.framebuffer_object && shaders;
  if (f == "shaders") return shaders;
  if (f == "texture_compression") return c.texture_compression && c.major >= 2;
  if (f == "mipmaps") return c.generate_mipmap || gl_procs().generate_mipmap != nullptr;
  if (f == "reflections") return c.multitexture;
  return false;
}

// The detail levels derived from the settings as they were when last taken: a level whose
// settings the menus did not touch keeps what the command line made of it.
DetailSettings& derived_detail() {
  static DetailSettings d;
  return d;
}

// Copies into the detail levels every derived value whose settings changed since the last
// call; true when any did.
bool take_changed_detail() {
  DetailSettings fresh = detail_settings();
  compute_detail_settings(settings(), fresh);
  fresh.use_mipmaps = settings().ground_mipmaps.index == 1;
  DetailSettings& last = derived_detail();
  DetailSettings& d = detail_settings();
  bool changed = false;
  auto take = [&](auto DetailSettings::*member) {
    if (fresh.*member == last.*member) return;
    d.*member = fresh.*member;
    last.*member = fresh.*member;
    changed = true;
  };
  take(&DetailSettings::roost_frequency);
  take(&DetailSettings::model_texture_reduction);
  take(&DetailSettings::ground_texture_reduction);
  take(&DetailSettings::ground_texture_size);
  take(&DetailSettings::texture_compression);
  take(&DetailSettings::reflections);
  take(&DetailSettings::terrain_detail_factor);
  take(&DetailSettings::use_mipmaps);
  return changed;
}

// The settings the drawing layer takes at once: the scene's switches, the terrain's reshade
// pacing, the roost density the core reads.
void apply_live_settings() {
  const Settings& s = settings();
  SceneSettings& scene = scene_settings();
  scene.lens_flare = s.lens_flare.index == 1;
  scene.hide_rider = s.hide_rider.index == 1;
  scene.ghost_fade_distance = s.ghost_fade_distance.value;
  terrain_render_settings().reshade_delay = static_cast<int>(s.reshade_delay.value);
  const int roost = static_cast<int>(std::clamp(s.roost_density.value, 0.0, 1000.0));
  if (roost != derived_detail().roost_frequency) {
    detail_settings().roost_frequency = roost;
    derived_detail().roost_frequency = roost;
  }
  apply_settings();
}

// Before a race the menus start: the detail levels that a track load reads, from the
// settings as they are now; when the textures' levels or the terrain method changed, the
// track is loaded afresh. The shader programs stay as start-up made them.
void apply_load_settings() {
  const bool textures_changed = take_changed_detail();
  apply_graphics_settings(graphics_setup());
  apply_settings();
  const int method = terrain_render_settings().render_texture;
  if (textures_changed || run().loaded_render_texture != method) race_state().force_reload = true;
  run().loaded_render_texture = method;
}

void request_display(int width, int height, bool fullscreen) {
  GameState& g = game_state();
  if (g.window == nullptr) return;
  g.windowed = !fullscreen;
  g.video_mode_used = settings().video_mode.index;
  vant_request_display(g.window, width, height, fullscreen ? kVantFullscreen : 0);
}

void install_menu_hooks(PlatformWindow* w) {
  WindowRun& r = run();
  MenuKeys& k = menu_keys();
  const struct {
    uint32_t* code;
    const char* name;
  } keys[] = {{&k.up, "up"},           {&k.down, "down"},         {&k.left, "left"},
              {&k.right, "right"},     {&k.enter, "enter"},       {&k.keypad_enter, "keypad enter"},
              {&k.esc, "esc"},         {&k.page_up, "page up"},   {&k.page_down, "page down"},
              {&k.cursor_left, "cursor-left"}, {&k.backspace, "backspace"}};
  for (const auto& key : keys)
    if (!vant_lookup_button(w, key.name, key.code)) *key.code = 0;
  MenuHooks& h = menu_hooks();
  h.controls = &r.controls;
  h.now = now_seconds;
  h.request_display = request_display;
  h.settings_changed = apply_live_settings;
  h.before_race_load = apply_load_settings;
  h.driver_info = [] {
    const GlCapabilities& c = gl_capabilities();
    return std::array<std::string, 3>{c.vendor, c.renderer, c.version};
  };
  h.feature_available = feature_available;
  h.console_key = [](uint32_t code) { console_key(code); };
  h.draw_console = [](int width, int height) { draw_console(width, height); };
  h.open_console = open_console;
  h.close_console = close_console;
  r.loaded_render_texture = terrain_render_settings().render_texture;
  derived_detail() = detail_settings();
  compute_detail_settings(settings(), derived_detail());
  derived_detail().use_mipmaps = settings().ground_mipmaps.index == 1;
}

// An event for the menus: a running capture takes it whole; Esc opens, backs out or closes;
// an open menu takes every pressed event; Chat opens the console page.
MenuReply menu_event(uint32_t code, bool pressed, bool open, int mode) {
  WindowRun& r = run();
  MenuState& m = menu_state();
  const MenuKeys& k = menu_keys();
  const int races = m.races_started;
  m.open = open;
  MenuReply reply;
  if (k.cursor_left != 0 && code == k.cursor_left) {
    m.button_held = pressed;
    if (!pressed) m.dragging = -1;
  }
  if (r.controls.bindings != nullptr && capturing(r.controls)) {
    capture_event(r.controls, code, pressed, now_seconds());
    reply.handled = true;
  } else if (pressed && k.esc != 0 && code == k.esc) {
    menu_escape(mode == kModeMenuOnly);
    reply.handled = true;
  } else if (m.open) {
    // The character that the Chat key itself types is not the line's first.
    if (pressed) {
      const bool chat_char = code < 256 && now_seconds() - r.chat_opened < 0.25;
      r.chat_opened = -1;
      if (!chat_char) menu_key(code);
    }
    reply.handled = true;
  } else if (pressed && mode != kModeEditor && utility_of(code) == Utility::chat) {
    open_menu(MenuPage::console);
    r.chat_opened = now_seconds();
    reply.handled = true;
  }
  reply.open = m.open;
  reply.quit = m.quit;
  reply.race_changed = m.races_started != races;
  return reply;
}

// Once a pass: the pointer from the cursor axes, the capture, the preset line.
MenuReply menu_pass_of(bool open) {
  WindowRun& r = run();
  MenuState& m = menu_state();
  m.open = open;
  if (r.cursor_x != nullptr && r.cursor_y != nullptr)
    menu_pointer(vant_read_axis(r.cursor_x), vant_read_axis(r.cursor_y), m.button_held);
  menu_pass();
  MenuReply reply;
  reply.open = m.open;
  reply.quit = m.quit;
  return reply;
}

void resolve_controls() {
  WindowRun& r = run();
  PlatformWindow* w = game_state().window;
  r.cursor_x = vant_open_axis(w, "cursor-x");
  r.cursor_y = vant_open_axis(w, "cursor-y");
  r.controls.bindings = &settings().controls;
  r.controls.source = window_controls(w);
  r.controls.verbose = detail_settings().verbose >= 1;
  resolve_bindings(r.controls);
  install_menu_hooks(w);
  // From here on a race load shows its progress in the window.
  game_seam().progress = show_progress;
  drawing_seam().place_free_camera = [](double x, double y, double z) {
    WindowRun& state = run();
    state.free_camera_start = {static_cast<float>(x), static_cast<float>(y),
                               static_cast<float>(z)};
    state.loop.free_camera.view.position = state.free_camera_start;
  };
}

void close_input_devices() {
  WindowRun& r = run();
  menu_hooks() = MenuHooks{};
  game_seam().progress = nullptr;
  drawing_seam().place_free_camera = nullptr;
  if (r.controls.bindings != nullptr) release_bindings(r.controls);
  for (AxisHandle** a : {&r.cursor_x, &r.cursor_y}) {
    if (*a != nullptr) vant_release_axis(*a);
    *a = nullptr;
  }
}

Utility utility_of(uint32_t code) {
  const std::optional<Control> c = utility_command(settings().controls, code);
  if (!c) return Utility::none;
  switch (*c) {
    case Control::pause: return Utility::pause;
    case Control::step: return Utility::step;
    case Control::rewind: return Utility::rewind;
    case Control::skip: return Utility::skip;
    case Control::previous_bike: return Utility::previous_bike;
    case Control::next_bike: return Utility::next_bike;
    case Control::chat: return Utility::chat;
    case Control::screenshot: return Utility::screenshot;
    default: return Utility::none;
  }
}

// ---- the frame -------------------------------------------------------------------------

// The view of a display mode, or false when there is nothing to see from (no track or no
// viewed bike). `selected` is the slot seen in first person.
bool mode_view(int mode, View& view, int& selected) {
  const Track* t = current_track();
  const RaceState& race = race_state();
  const BikeState* bike = slot_bike(race, race.viewed_slot);
  const Settings& s = settings();
  const LoopState& l = run().loop;
  selected = -1;
  if (t == nullptr) return false;
  // The console's keyframed camera, while it is on and has keys.
  if (console_state().keycam && camera_path_at(camera_path(), race.current_tic, view)) {
    view.fov = s.fov.value;
    return true;
  }
  if (mode == kModeTrackCameras) {
    const int c = l.replay_camera;
    if (c >= 0 && c < static_cast<int>(t->cameras.list.size())) {
      view = aimed_view(t->cameras.list[static_cast<size_t>(c)]);
    } else {
      view = aimed_view(l.free_camera.view);
      view.fov = s.fov.value;
    }
    return true;
  }
  if (bike == nullptr) return false;
  if (mode == kModeRace) {
    view = first_person_view(*bike, s.first_person_height.value, s.first_person_angle.value,
                             s.fov.value);
    selected = race.viewed_slot;
    return true;
  }
  ChaseSettings c;
  const auto& centre = startup_options().chase_center;
  c.centre = {centre[0], centre[1], centre[2]};
  c.controls_active = l.controls_active;
  c.rigid = s.rigid_camera.index == 1;
  c.distance = s.third_person_distance.value;
  c.height = s.third_person_height.value;
  c.orbit_angle = l.orbit_angle;
  c.orbit_height = l.orbit_height;
  c.orbit_distance = l.orbit_distance;
  c.fov = s.fov.value;
  view = chase_view(*bike, t->terrain.get(), c);
  return true;
}

// The HUD over the scene: the switches from the settings, the counters of this frame.
void draw_overlay(int width, int height) {
  const Settings& s = settings();
  const StartupOptions& o = startup_options();
  HudSettings& h = hud_settings();
  h.draw_fps = s.draw_fps != 0;
  h.draw_time = s.draw_time != 0;
  h.draw_ping = s.draw_ping != 0;
  h.draw_speed = s.draw_speed != 0;
  h.statistics = o.draw_render_stats != 0;
  h.map_scale = s.map_scale;
  h.message_lines = s.message_lines;
  h.lean_indicator = bike_setup().lean_indicator.index == 1;
  HudCounters& c = hud_counters();
  const DrawCounters& d = draw_counters();
  const FrameFigures& f = run().figures;
  c.fps = f.recent_step > 0 ? static_cast<int>(1 / f.recent_step + 0.5) : 0;
  c.ground_polygons = d.ground_triangles;
  c.model_polygons = d.triangles;
  c.billboards = d.billboards;
  c.texture_changes = d.texture_binds;
  c.shader_changes = program_switches();
  if (const Track* t = current_track(); t != nullptr && t->terrain != nullptr) {
    const TerrainStats ts = terrain_stats(*t->terrain);
    c.terrain_texture_age = ts.texture_age;
    c.reshades_pending = ts.reshades_pending;
  }
  const int slot = race_state().viewed_slot;
  draw_hud(slot, width, height);
  draw_results(slot, width, height);
}

void draw_frame(int mode, bool paused) {
  WindowRun& r = run();
  View view;
  int selected = -1;
  if (mode == kModeMenuOnly) {
    draw_title_screen(r.frame_width, r.frame_height, "");
    return;
  }
  if (!mode_view(mode, view, selected)) {
    draw_placeholder_frame(r.frame_width, r.frame_height, paused);
    return;
  }
  set_sound_listener(view.eye, {view.orientation[0], view.orientation[1], view.orientation[2]},
                     r.loop.simulated);
  const double cpu = thread_cpu_ms();
  render_scene(view, r.frame_width, r.frame_height, selected);
  const double scene_end = thread_cpu_ms();
  note_race_frame();
  if (startup_options().show_hud) {
    draw_overlay(r.frame_width, r.frame_height);
    // Spectators following the keyframed camera see the running order.
    if (console_state().keycam && !camera_path().keys.empty())
      draw_running_order(r.frame_width, r.frame_height);
  }
  // A gate camera following a replayed rider shows who it is.
  const RaceState& race = race_state();
  const RaceSlot& viewed = race.slots[static_cast<size_t>(race.viewed_slot)];
  if (mode == kModeTrackCameras && r.loop.auto_aim && r.loop.replay_camera >= 0 &&
      viewed.kind == SlotKind::replayed && !viewed.name.empty())
    draw_caption(viewed.name.c_str(), r.frame_width, r.frame_height, 24);
  if (paused && startup_options().show_pause)
    draw_caption("Paused", r.frame_width, r.frame_height, 300);
  FrameFigures& f = r.figures;
  f.cpu_ms += scene_end - cpu;
  const DrawCounters& c = draw_counters();
  f.ground_triangles += c.ground_triangles;
  f.model_triangles += c.triangles;
  f.texture_binds += c.texture_binds;
  f.shader_switches += program_switches();
  f.billboards += c.billboards;
  if (const Track* t = current_track(); t != nullptr && t->terrain != nullptr) {
    const TerrainStats ts = terrain_stats(*t->terrain);
    f.blocks_composed += ts.blocks_composed;
    f.terrain_own_ms += ts.own_ms;
  }
  const double now = now_seconds();
  if (f.frames > 0) f.recent_step += 0.1 * ((now - f.last) - f.recent_step);
  if (f.first < 0) f.first = now;
  f.last = now;
  ++f.frames;
}

void log_frame_figures(const FrameFigures& f) {
  if (f.frames < 2) return;
  const double n = f.frames;
  vant_log("Scene frames: %d, %.1f per second; per frame %.0f ground and %.0f model triangles, "
           "%.1f texture binds, %.1f shader switches, %.0f billboards, %.2f terrain textures "
           "composed, %.2f ms of CPU on the drawing thread, %.2f ms of it the terrain's own "
           "work\n",
           f.frames, (n - 1) / std::max(1e-9, f.last - f.first), f.ground_triangles / n,
           f.model_triangles / n, f.texture_binds / n, f.shader_switches / n, f.billboards / n,
           f.blocks_composed / n, f.cpu_ms / n, f.terrain_own_ms / n);
}

// ---- the loop --------------------------------------------------------------------------

// --warp: the next race with the lineup rotated by one slot, as the menus' settings say.
bool warp_restart() {
  GameState& g = game_state();
  const int last = g.lineup.back();
  for (size_t i = g.lineup.size() - 1; i > 0; --i) g.lineup[i] = g.lineup[i - 1];
  g.lineup[0] = last;
  const Settings& s = settings();
  RaceResetRequest r;
  r.lineup = &g.lineup;
  r.record = s.record.index == 1;
  r.time_limit = static_cast<int>(s.minutes.value * 60 * kTicsPerSecond);
  r.laps = static_cast<int>(s.laps.value);
  r.skill = s.skill.index;
  return reset_race(r);
}

LoopIo loop_io(PlatformWindow* w) {
  WindowRun& r = run();
  LoopIo io;
  io.now = now_seconds;
  io.sleep = sleep_seconds;
  io.next_event = [w](double until, uint32_t* code, bool* pressed) {
    if (g_stop) {
      g_stop = 0;
      run().signal_time = now_seconds();
      *code = kVantClose;
      *pressed = true;
      return true;
    }
    run().signal_time = -1;
    if (until < 0) return vant_next_event(w, code, pressed);
    const long sec = static_cast<long>(until);
    const long usec = static_cast<long>((until - static_cast<double>(sec)) * 1e6);
    return vant_next_event_until(w, sec, usec, code, pressed);
  };
  io.last_event_time = [w] {
    if (run().signal_time >= 0) return run().signal_time;
    const VantTime t = vant_last_event_time(w);
    return static_cast<double>(t.sec) + static_cast<double>(t.usec) * 1e-6;
  };
  io.key_event = [&r](uint32_t code, bool pressed) { control_key_event(r.controls, code, pressed); };
  io.utility = utility_of;
  io.read_inputs = [&r](LocalInputs& in) { read_control_inputs(r.controls, in); };
  io.begin_frame = [w, &r](int* width, int* height) {
    VantFrameInfo f;
    if (!vant_begin_frame(w, &f)) return false;
    r.frame_width = *width = f.width;
    r.frame_height = *height = f.height;
    if (game_state().windowed) {
      detail_settings().xres = f.width;
      detail_settings().yres = f.height;
    }
    return true;
  };
  io.draw = [](int mode, bool paused) {
    expire_messages();
    // Node errors and reshading follow the ruts a little every frame.
    if (const Track* t = current_track(); t != nullptr && t->terrain != nullptr)
      terrain_frame_update(*t->terrain);
    draw_frame(mode, paused);
    if (run().loop.menu_open)
      draw_menus(run().frame_width, run().frame_height, mode != kModeMenuOnly);
  };
  io.record_video = [](int width, int height) { write_video_frame(width, height, stdout); };
  const bool glfinish = startup_options().glfinish;
  io.end_frame = [w, glfinish] {
    if (glfinish) finish_gl();
    return vant_end_frame(w);
  };
  io.screenshot = [&r] {
    if (r.next_screenshot < 0) r.next_screenshot = next_screenshot_number(build_index());
    save_screenshot(r.frame_width, r.frame_height, r.next_screenshot++);
  };
  io.warp_restart = warp_restart;
  io.menu_event = menu_event;
  io.menu_pass = menu_pass_of;
  io.audio_level = apply_audio_level;
  io.spy = [] { return settings().spy != 0; };
  if (!startup_options().record_audio.empty()) io.record_audio_block = record_audio_block;
  return io;
}

LoopOptions loop_options() {
  const StartupOptions& o = startup_options();
  LoopOptions lo;
  lo.lock_fps = o.lock_fps;
  lo.warp = o.warp;
  lo.record_video = o.record_video;
  lo.show_pause = o.show_pause;
  lo.glfinish = o.glfinish;
  lo.editor = o.editor;
  lo.spy = settings().spy != 0;
  lo.chase_center = o.chase_center;
  return lo;
}

void run_loop(GameState& g) {
  WindowRun& r = run();
  set_message_clock(game_clock);
  LoopIo io = loop_io(g.window);
  r.loop = LoopState{};
  r.loop.free_camera.view.position = r.free_camera_start;
  install_console_window_hooks(r.loop);
  // The game opens on the main menu, over the first race when there is one; a player who
  // connects to a server goes straight to the race.
  if (!startup_options().connect) open_menu(MenuPage::main);
  r.loop.menu_open = menu_state().open;
  r.figures = FrameFigures{};
  run_main_loop(r.loop, loop_options(), io);
  log_frame_figures(r.figures);
  const LoopState& l = r.loop;
  vant_log("Main loop done after %d tics\n", l.tics_run);
  if (l.paced_frames > 0)
    vant_log("Frame pacing: %d frames, simulated time off the clock by %.4f s on average, "
             "%.4f s at worst\n",
             l.paced_frames, l.pacing_error_sum / l.paced_frames, l.pacing_error_worst);
  if (l.latency_events > 0)
    vant_log("Input latency: %d events, %.2f tics on average, %.2f at worst\n",
             l.latency_events, l.latency_sum / l.latency_events, l.latency_worst);
  const RaceState& race = race_state();
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    const BikeState* b = slot_bike(race, slot);
    if (b == nullptr || race.slots[static_cast<size_t>(slot)].kind != SlotKind::local) continue;
    const dReal* p = dBodyGetPosition(b->bodies[kFrameBody]);
    const double dx = p[0] - race.local_start[0], dz = p[2] - race.local_start[2];
    vant_log("Local rider %.1f ft from the start\n", std::sqrt(dx * dx + dz * dz));
    break;
  }
}

// ---- steps -----------------------------------------------------------------------------

// The drawing layer's settings from the configuration and the detail levels.
GraphicsSetup graphics_setup() {
  const Settings& s = settings();
  const DetailSettings& d = detail_settings();
  GraphicsSetup g;
  g.want_shaders = s.use_shader.index == 1;
  g.model_texture_reduction = d.model_texture_reduction;
  g.texture_compression = d.texture_compression;
  g.verbose = d.verbose;
  g.vertex_arrays = !d.no_vertex_arrays;
  g.reflections = d.reflections != 0;
  g.model_detail = s.model_detail.value;
  g.lod_scale = d.lod_scale;  // "--lod-scale" and "--lod-bias" override the detail's
  g.lod_bias = d.lod_bias;
  g.render_texture = s.render_texture.index;
  g.ground_texture_size = d.ground_texture_size;
  g.ground_texture_reduction = d.ground_texture_reduction;
  g.ground_mipmaps = d.use_mipmaps;
  g.ground_detail = s.ground_detail.value;
  g.reshade_delay = static_cast<int>(s.reshade_delay.value);
  return g;
}

// Waits until a frame can be drawn (the frame stays open until present_first_frame), then
// logs what GL this is and sets its first state.
void prepare_drawing() {
  PlatformWindow* w = game_state().window;
  VantFrameInfo f;
  while (!vant_begin_frame(w, &f)) {
    drain_events(w);
    if (g_stop) return;
    vant_sleep(0, 62500);
  }
  run().frame_width = f.width;
  run().frame_height = f.height;
  log_gl_strings();
  set_initial_gl_state(detail_settings().flat_shading);
  DetailSettings& d = detail_settings();
  d.use_shaders = start_graphics(graphics_setup());
  const Settings& s = settings();
  SceneSettings& scene = scene_settings();
  scene.lens_flare = s.lens_flare.index == 1;
  scene.hide_rider = s.hide_rider.index == 1;
  scene.ghost_fade_distance = s.ghost_fade_distance.value;
  scene.fugly = d.flat_shading;
  scene.verbose = d.verbose;
}

void delete_textures_and_models() {
  release_scene();
  stop_graphics();
}

bool present_first_frame() {
  WindowRun& r = run();
  draw_loading_spinner(r.frame_width, r.frame_height, 0);
  return vant_end_frame(game_state().window);
}

}  // namespace

void catch_stop_signals() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
}

WindowSteps game_window_steps() {
  WindowSteps w;
  w.list_video_modes = listed_video_modes;
  w.open_window = open_window;
  w.pump_loading_screen = pump_loading_screen;
  w.open_audio = [] {
    const StartupOptions& o = startup_options();
    open_game_audio(game_state().window, o.record_audio.c_str(), o.no_sound);
  };
  w.close_audio = close_game_audio;
  w.prepare_drawing = prepare_drawing;
  w.present_first_frame = present_first_frame;
  w.resolve_controls = resolve_controls;
  w.run_main_loop = run_loop;
  w.close_input_devices = close_input_devices;
  w.delete_textures_and_models = delete_textures_and_models;
  w.close_window = close_window;
  return w;
}

}  // namespace ks

// The game program's start-up and shutdown, shared by the game and by kessra-sim: the
// game fills WindowSteps with its window, GL, sound and input work; kessra-sim leaves
// them empty and runs the same steps without a window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "demo/demo_list.h"
#include "game/config.h"
#include "game/startup_lists.h"
#include "race/race_state.h"
#include "tic/race.h"

struct PlatformWindow;

namespace ks {

// What start-up builds that shutdown takes apart again.
struct GameState {
  PlatformWindow* window = nullptr;
  int video_mode_used = 0;  // Video Mode index the window was opened with
  bool windowed = false;    // xres and yres follow the window
  // Riding Gear, Helmet, Bike Graphics and Wheel Graphics.
  TextureVariantList rider_textures;
  TextureVariantList head_textures;
  TextureVariantList bike_textures;
  TextureVariantList wheel_textures;
  std::vector<DemoEntry> demos;
  int selected_track = 0;  // the Track choice: an index into the track list
  Lineup lineup{};         // the first race's lineup
  std::string start_track;  // the track the first race loads; empty: none
  bool playback = false;    // the file argument opened as a demo
  bool ready = false;       // start-up got through to the race: the first race may load
};

GameState& game_state();

// The window layer's part of start-up and shutdown, in the order the steps run. Every
// member may be empty: kessra-sim runs without a window. Steps that report success count
// as done when empty.
struct WindowSteps {
  // The platform's display modes, for the Video Mode choice (before the configuration).
  std::function<std::vector<VideoMode>()> list_video_modes;
  // Opens the window; false ends the program with status 1.
  std::function<bool(GameState& g)> open_window;
  // Drains the window's events and draws the loading screen at most every 1/16 s.
  std::function<void()> pump_loading_screen;
  // Audio output, or the readback recorder for --record-audio.
  std::function<void()> open_audio;
  // Waits for a drawable frame; GL functions and shader programs; initial GL state; fonts
  // and HUD images.
  std::function<void()> prepare_drawing;
  // Presents the first frame; false leaves the race unloaded.
  std::function<bool()> present_first_frame;
  // The cursor axes, every control binding and the fixed menu controls.
  std::function<void()> resolve_controls;
  // Race view and the main menu (closed when connecting); then the main loop.
  std::function<void(GameState& g)> run_main_loop;
  // Shutdown: a line of text over the menu background, presented.
  std::function<void(const char* text)> draw_loading_text;
  std::function<void()> close_input_devices;
  std::function<void()> close_audio;
  std::function<void()> delete_textures_and_models;
  std::function<void(GameState& g)> close_window;
};

// Start-up in its fixed order. Each returns -1 to go on, else the exit status; a reason
// for a failure has gone to standard error (or the message box).
//
// Steps up to the command line: finds the data (the search roots must be set), opens the
// log, reads the configuration and derives the detail levels.
int start_up_files(const WindowSteps& w);
// Steps after the command line: the window, the file index, the lists, audio, drawing,
// controls and the physics world; the file argument opened as a demo; the slots cleared.
int start_up_game(GameState& g, const WindowSteps& w);
// The first race: the game's lineup with 1000 laps and the Robot Skill, or a given request.
// False when the race can't be loaded, with the first reason the reset posted and where the
// log is: in `why` (": reason (more in LOG)") when given, else on standard error.
bool load_first_race(GameState& g);
bool load_first_race(const RaceResetRequest& request, std::string* why = nullptr);

// The configuration's values the core and the message list read (the options record, the
// number of message lines shown). Called at start-up and after the settings change.
void apply_settings();

// Shutdown in its fixed order after the main loop: learned lines saved, the demo finished,
// the bikes, sounds, track and physics world freed, and, with a window, the configuration
// written. Returns the exit status (0).
enum class ShutdownKind { game, headless };
int shut_down(GameState& g, const WindowSteps& w, ShutdownKind kind);

// The whole game: start-up, the main loop, shutdown. Returns the exit status.
int game_main(int argc, char** argv);

}  // namespace ks

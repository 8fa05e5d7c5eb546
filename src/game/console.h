// The console: the page of message lines with its edit line, the line's history, chat, and
// the slash commands (console_commands.cpp).
//
// The console itself needs no window. What it changes in the drawing and sound layers
// (camera keys, world labels, HUD switches, decals, engine pipes) it reaches through
// console_hooks(), which the window fills with install_console_window_hooks(); headless
// those commands say so or do nothing. draw_console and the installer are inline, so only
// the program that links the drawing and sound layers instantiates them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/engine_sound.h"
#include "gfx/cameras.h"
#include "gfx/hud.h"
#include "gfx/scene.h"
#include "gfx/terrain_render.h"
#include "track/cameras.h"

namespace ks {

struct LoopState;

constexpr int kConsoleLineChars = 119;
constexpr int kConsoleHistory = 100;
constexpr int kConsolePageLines = 50;
constexpr int kConsoleMaxScroll = 950;
constexpr double kChatInterval = 2.0;  // seconds between accepted chat lines

// The console keys (0x1000 + PC set-1 scan code); typed characters arrive as 0..255.
constexpr uint32_t kConsoleKeyEnter = 0x1000 + 0x1C;
constexpr uint32_t kConsoleKeyPadEnter = 0x1000 + 0x11C;
constexpr uint32_t kConsoleKeyUp = 0x1000 + 0x148;
constexpr uint32_t kConsoleKeyDown = 0x1000 + 0x150;
constexpr uint32_t kConsoleKeyLeft = 0x1000 + 0x14B;
constexpr uint32_t kConsoleKeyRight = 0x1000 + 0x14D;
constexpr uint32_t kConsoleKeyPageUp = 0x1000 + 0x149;
constexpr uint32_t kConsoleKeyPageDown = 0x1000 + 0x151;

struct ConsoleState {
  std::string line;  // the edit line, at most kConsoleLineChars characters
  int cursor = 0;
  // Entry 0 is the line being edited, then earlier lines, newest first.
  std::array<std::string, kConsoleHistory> history{};
  int history_count = 1;
  int history_pos = 0;
  int scroll = 0;  // 0..kConsoleMaxScroll lines back from the newest
  double last_chat = -1e300;
  bool open = false;
  // Switches that only the console sets; the window reads them.
  bool keycam = false;   // follow the keyframed camera path while keys exist
  int log_flags = 0;     // kConsoleLogErosion ...
  double log_spacing = 10;
};
constexpr int kConsoleLogErosion = 1;

ConsoleState& console_state();
// Everything back to the start of the run (tests).
void reset_console();

void open_console();
void close_console();
bool console_open();

// One pressed key while the console page is open.
void console_key(uint32_t code);
// A command or a chat line; true when the line was consumed (it then enters the history).
bool run_console_line(const std::string& line);
// The command part of run_console_line: `text` is what follows the "/" or "\".
bool run_console_command(const std::string& text);

// What the page shows, top to bottom: 50 ring lines (oldest first; the bottom one replaced
// by carets while scrolled back) and the prompt with the edit line.
std::vector<std::string> console_page_lines();

// ---- what the console reaches in the window's layers ------------------------------------

// The values a "pipe" line asks for.
struct PipeValues {
  double length = 0, spread = 0, gain = 0;
  int first_tap = 0, last_tap = 0;
};
// "/pipe" with the text after the word: missing fields take the class's defaults (four-stroke
// for "250f" and "450f").
PipeValues pipe_values(const char* bike_class, const char* args);

struct ConsoleHooks {
  LoopState* loop = nullptr;                     // free camera and frame-time histogram
  std::vector<CameraKey>* camera_keys = nullptr;  // the keyframed path, sorted by tic
  std::function<bool(const std::string& name)> load_camera_keys;
  std::function<bool(const std::string& name)> save_camera_keys;
  std::function<bool(int slot, const PipeValues& pipe)> set_pipe;
  bool* suspension_graph = nullptr;
  bool* hide_decals = nullptr;
  std::function<void()> reset_render_statistics;  // the HUD's maxima back to 0
  std::function<void()> clear_world_labels;
};
ConsoleHooks& console_hooks();

// The window's side: the drawing and sound layers behind the hooks.
inline void install_console_window_hooks(LoopState& loop) {
  ConsoleHooks& h = console_hooks();
  h.loop = &loop;
  h.camera_keys = &camera_path().keys;
  h.load_camera_keys = [](const std::string& name) {
    return load_camera_keys(camera_path(), name);
  };
  h.save_camera_keys = [](const std::string& name) {
    return save_camera_keys(camera_path(), name);
  };
  h.set_pipe = [](int slot, const PipeValues& p) {
    return engine_sound_set_slot_pipe(slot, p.length, p.spread, p.gain, p.first_tap,
                                      p.last_tap);
  };
  h.suspension_graph = &hud_settings().suspension_graph;
  h.hide_decals = &terrain_render_settings().hide_decals;
  h.reset_render_statistics = reset_hud_statistics;
  h.clear_world_labels = clear_world_labels;
}

// The console page over the whole window.
inline void draw_console(int width, int height) {
  const std::vector<std::string> lines = console_page_lines();
  std::vector<PageLine> page;
  page.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool prompt = i + 1 == lines.size();
    const float grey = prompt ? 1.0f : 0.75f;
    page.push_back({lines[i], {grey, grey, grey}});
  }
  draw_text_page(width, height, 0.75f, page, 2 + console_state().cursor);
}

}  // namespace ks

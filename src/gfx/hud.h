// The in-race overlay: pit board, tachometer and gear, map, lean indicator, race length,
// suspension graph, status lines, statistics and messages; the results table and the
// running order of the spectator views.
//
// Per race frame, after the scene: draw_hud(slot, w, h); draw_results(slot, w, h).
// The game fills hud_settings() from its switches and hud_counters() each frame.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ks {

struct BikeState;
struct DrawingSeam;
struct RaceState;

// The HUD's switches, set by the game from its configuration and console.
struct HudSettings {
  bool draw_fps = false;
  bool draw_time = false;
  bool draw_ping = false;  // shown online only
  bool draw_speed = false;
  bool statistics = false;        // the render statistics
  bool dabbing = false;           // "Dabbing!" while the viewed rider dabs
  bool suspension_graph = false;
  bool lean_indicator = false;    // the viewed rider's setting
  double map_scale = 1.0;         // 0.125..8
  int message_lines = 5;
};
HudSettings& hud_settings();

// What the status lines and statistics show; the game fills it each frame. The statistics'
// maxima are kept by the HUD.
struct HudCounters {
  int fps = 0;
  int ping_ms = 0;
  int clock_offset_ms = 0;
  int ground_polygons = 0;
  int model_polygons = 0;   // triangles of the models
  int billboards = 0;
  int decals = 0;
  int texture_changes = 0;  // texture binds
  int shader_changes = 0;
  int terrain_texture_age = 0;
  int reshades_pending = 0;
};
HudCounters& hud_counters();

// Loads "!@tach.png", "!@shifter.png" and "!@pitboard.png". Call once at start-up, before
// the first race load, so they stay for good; missing ones are left out of the HUD.
void load_hud_art();
// Forgets the HUD's textures and history (the texture table frees the textures).
void free_hud();

// ---- drawing --------------------------------------------------------------------------

void draw_hud(int slot, int width, int height);
// The results table once the leader has finished, and the status lines and messages.
void draw_results(int slot, int width, int height);
// The loading screen and the menu background: "@title.png" over the window, and `text`
// (a loading stage; may be empty) below it.
void draw_title_screen(int width, int height, const char* text);
// One line of large text centred across the window, its top `top` design pixels down
// (the replay camera's rider, "Paused").
void draw_caption(const char* text, int width, int height, float top);
// The running order down the right side (spectator views with the keyframed camera).
void draw_running_order(int width, int height);

// A page of text over the whole window (the console): a black quad of alpha `shade` darkens
// it, then the lines run from the top down, in their colours; a cursor bar stands after the
// first `cursor` characters of the last line (none when negative).
struct PageLine {
  std::string text;
  std::array<float, 3> colour{1, 1, 1};
};
void draw_text_page(int width, int height, float shade, const std::vector<PageLine>& lines,
                    int cursor);
// The render statistics' maxima back to 0 (console "renderstats").
void reset_hud_statistics();

// ---- suspension history ---------------------------------------------------------------

constexpr int kSuspensionSamples = 1024;
struct SuspensionSample {
  float fork_position = 0;  // 0 extended .. 1 fully compressed
  float fork_speed = 0;     // ft/s, positive extending
  float arm_position = 0;   // 0 extended .. 1 fully compressed
  float shock_speed = 0;    // ft/s of the shock stroke
};
struct SuspensionHistory {
  std::array<SuspensionSample, kSuspensionSamples> samples{};
  int next = 0;   // where the next sample goes
  int count = 0;  // samples held, up to kSuspensionSamples
};
const SuspensionHistory& suspension_history();
void record_suspension(const SuspensionSample& s);
// The sample of a bike's fork slider and swingarm hinge (zero without joints).
SuspensionSample suspension_sample(const BikeState& bike);
// Fills the seam's telemetry: every tic's viewed bike goes into the history.
void install_hud(DrawingSeam& seam);

// ---- texts ----------------------------------------------------------------------------

// "%d:%02d.%d" of whole milliseconds: minutes, seconds, tenths.
std::string hud_clock_text(long long millis);

struct PitBoardText {
  std::string number;  // the plate
  std::string place;   // "P%d" in a time trial, else "L%d P%d"
  std::string gap;     // "%+.1f "
  std::string last;    // "Last - %d:%02d.%d " or empty
  std::string best;    // "Best - %d:%02d.%d" or empty
  std::string riders_ahead;
};
// What the pit board of `slot` says, from the race and the current track's lap sequences.
PitBoardText pit_board_text(const RaceState& race, int slot);
// The riders-ahead line with the lap sequence lengths given (F first lap, N a lap).
std::string riders_ahead_text(const RaceState& race, int slot, int first_gates,
                              int normal_gates);
// "%d laps", "%d minutes" or "%d minutes + %d laps".
std::string race_length_text(const RaceState& race);
// The running order's lines: "Lap %d" of the leader, then "%2d %3s %7.3f" a rider.
std::vector<std::string> running_order_lines(const RaceState& race);

// ---- layout ---------------------------------------------------------------------------

// Pixels, y down from the top-left corner.
struct HudRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
struct HudLayout {
  float unit = 1;  // a pixel of the 720-line design
  HudRect pit_board;
  std::array<HudRect, 4> board_lines;  // number and place, gap, last, best
  HudRect riders_ahead, race_length;
  HudRect status;  // where the status lines and messages start; line_height each
  float line_height = 20;
  HudRect map, tach, gear, graph;
};
HudLayout hud_layout(int width, int height, const HudSettings& settings);

}  // namespace ks

// The in-race overlay, the results table and the running order.
//
//   1. state, settings and the suspension history
//   2. texts: pit board, riders ahead, race length, running order
//   3. layout
//   4. drawing helpers (2D frame, quads, text in pixels)
//   5. the pieces of the overlay
//   6. status lines, results, running order
#include "gfx/hud.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "base/math.h"
#include "fs/messages.h"
#include "gfx/canvas_2d.h"
#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "gfx/text.h"
#include "gfx/textures.h"
#include "physics/bike_catalog.h"
#include "physics/bike_state.h"
#include "physics/suspension.h"
#include "race/race_state.h"
#include "race/results_panel.h"
#include "race/timing.h"
#include "seams/seams.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {

// ---- 1. state -------------------------------------------------------------------------

namespace {

// The statistics lines, in the order shown.
enum Stat : int {
  // Indexes the maxima array and the values and names tables in draw_status_lines; a new statistic
  // must go in the same position in all three, with kStatCount sizing them.
  kGroundPolygons,
  kModelPolygons,
  kBillboards,
  kDecals,
  kTextureChanges,
  kShaderChanges,
  kStatCount
};

// Everything the overlay keeps between frames: the art's texture names (0 when not loaded), the
// cached track map, the running maximum of each statistic, and the suspension history filled
// through the seam's telemetry call.
struct HudState {
  unsigned tach = 0, shifter = 0, pit_board = 0, title = 0;
  // The track's map, looked up again whenever the texture generation changes.
  std::string map_name;
  uint32_t map_generation = 0;
  unsigned map = 0;
  std::array<int, kStatCount> maxima{};
  SuspensionHistory history;
};

HudState& hud() {
  static HudState s;
  return s;
}

// The dial's numbers run 0..16 (x1000 rpm); the needle turns clockwise from straight up.
constexpr double kNeedleDegreesPerRpm = 0.000046875 * 360;
// -135 degrees: at 0.016875 degrees per rpm, 0 rpm sits 135 degrees anticlockwise, 8000 rpm at 0
// and 16000 rpm 135 degrees clockwise, a 270-degree sweep.
constexpr double kNeedleZeroDegrees = -0.375 * 360;
// The clamp stops the needle 500 rpm, about 8.4 degrees, past the 16 mark.
constexpr double kTachMaxRpm = 16500;
// 60 / (2 pi): radians per second to revolutions per minute.
constexpr double kRadPerSecToRpm = 9.549296585513721;
// The shifter art: gears 1..6 in cells of three columns and two rows.
constexpr int kShifterColumns = 3;
constexpr int kShifterRows = 2;
// The pit board's picture fills this band of its texture.
constexpr float kBoardTop = 0.1875f, kBoardBottom = 0.875f;
// Width over height of the board's picture: the band covers 0.6875 of a square texture, giving
// about 1.4545; hud_layout divides the board's width by it.
constexpr float kBoardAspect = 512.0f / (512.0f * (kBoardBottom - kBoardTop));
// Suspension graph scales (ft/s for a full half panel).
constexpr float kForkSpeedHigh = 10, kForkSpeedLow = 1;
// Speeds are divided by these, so a fork moving at 5 ft/s plots at 0.5 on the high trace and
// clamps to the panel's edge on the low one.
constexpr float kShockSpeedHigh = 4, kShockSpeedLow = 0.5f;

}  // namespace

HudSettings& hud_settings() {
  static HudSettings s;
  return s;
}

HudCounters& hud_counters() {
  static HudCounters c;
  return c;
}

// A failed load leaves 0, which each drawing piece checks: the tach, shifter and title are then
// skipped, the pit board replaced by a dark fill.
void load_hud_art() {
  HudState& s = hud();
  s.title = load_texture("!@title.png");
  s.tach = load_texture("!@tach.png");
  s.shifter = load_texture("!@shifter.png");
  s.pit_board = load_texture("!@pitboard.png");
}

// Resets by assignment: texture names are forgotten here, not deleted (stop_graphics purges
// textures afterwards), and the history and maxima start empty.
void free_hud() { hud() = HudState{}; }

const SuspensionHistory& suspension_history() { return hud().history; }

// Ring buffer: next is the slot written, count saturates at kSuspensionSamples, and once full each
// sample overwrites the oldest; plot finds the oldest at (next - count) modulo the size.
void record_suspension(const SuspensionSample& sample) {
  SuspensionHistory& h = hud().history;
  h.samples[static_cast<size_t>(h.next)] = sample;
  h.next = (h.next + 1) % kSuspensionSamples;
  h.count = std::min(h.count + 1, kSuspensionSamples);
}

SuspensionSample suspension_sample(const BikeState& bike) {
  SuspensionSample s;
  const BikeModelInfo& m = bike_model(bike.model);
  if (const dJointID fork = bike.joints[kForkJoint]; fork != nullptr) {
    const double travel = m.fork_travel;
    const double x = dJointGetSliderPosition(fork);
    s.fork_position = travel > 0 ? static_cast<float>(std::clamp(-x / travel, 0.0, 1.0)) : 0;
    s.fork_speed = static_cast<float>(dJointGetSliderPositionRate(fork));
  }
  if (const dJointID arm = bike.joints[kSwingarmJoint]; arm != nullptr) {
    const double travel = m.swingarm_travel_angle;
    const double u =
        travel > 0 ? std::clamp(-dJointGetHingeAngle(arm) / travel, 0.0, 1.0) : 0.0;
    s.arm_position = static_cast<float>(u);
    s.shock_speed =
        static_cast<float>(dJointGetHingeAngleRate(arm) * linkage_curve(m, u).leverage);
  }
  return s;
}

void install_hud(DrawingSeam& seam) {
  // One sample per call through the seam, so the spacing of the history is that of whoever calls
  // telemetry.
  seam.telemetry = [](const BikeState& bike) { record_suspension(suspension_sample(bike)); };
}

// ---- 2. texts -------------------------------------------------------------------------

namespace {

// The plate is a fixed char array that may fill without a terminator; strnlen keeps the read
// within the array.
std::string plate_of(const RaceState& race, int slot) {
  const BikeState* bike = slot_bike(race, slot);
  if (bike == nullptr) return "";
  return std::string(bike->number.data(), strnlen(bike->number.data(), bike->number.size()));
}

// Multiplying first keeps fractions of a second; the result is truncated to whole milliseconds.
long long tics_to_millis(long long tics) { return tics * 1000 / kTicsPerSecond; }

// One-based position in running_order; 0 means the slot is not listed, which callers treat as no
// place.
int place_of(const RaceState& race, int slot) {
  for (size_t i = 0; i < race.running_order.size(); ++i)
    if (race.running_order[i].slot == slot) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace

// Minutes, seconds and tenths, all truncated: 83456 ms gives "1:23.4"; negative times show as
// "0:00.0".
std::string hud_clock_text(long long millis) {
  if (millis < 0) millis = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d:%02d.%d", static_cast<int>(millis / 60000),
                static_cast<int>(millis / 1000 % 60), static_cast<int>(millis % 1000 / 100));
  return buf;
}

PitBoardText pit_board_text(const RaceState& race, int slot) {
  PitBoardText t;
  t.number = plate_of(race, slot);
  const int place = place_of(race, slot);
  char buf[96];
  // A time trial shows only the place; a race shows the lap being ridden (completed plus one)
  // before it.
  if (race.time_trial)
    std::snprintf(buf, sizeof buf, "P%d", place);
  else
    std::snprintf(buf, sizeof buf, "L%d P%d", laps_completed(race, slot) + 1, place);
  t.place = buf;

  // Against the rider one place ahead, or the second-placed one for the leader.
  double gap = 0;
  // With fewer than two listed riders or no place the gap stays 0 and prints "+0.0 ". The leader
  // is compared with index 1; a rider in place 3 with index 1 too, the rider in place 2.
  if (race.running_order.size() >= 2 && place > 0) {
    const int other = place == 1 ? race.running_order[1].slot
                                 : race.running_order[static_cast<size_t>(place - 2)].slot;
    gap = crossing_gap(race, slot, other);
  }
  std::snprintf(buf, sizeof buf, "%+.1f ", gap);
  t.gap = buf;

  long long last = 0, best = 0;  // tics
  if (race.time_trial) {
    last = race.tt_last_lap;
    best = race.tt_best_lap;
  } else {
    // The last lap appears only from the second completed lap on; best_lap's result is used only
    // when positive. An empty string blanks that board line.
    if (laps_completed(race, slot) >= 2) last = lap_tics(race, slot, -1);
    if (const int b = best_lap(race, slot); b > 0) best = lap_tics(race, slot, b);
  }
  if (last > 0) t.last = "Last - " + hud_clock_text(tics_to_millis(last)) + " ";
  if (best > 0) t.best = "Best - " + hud_clock_text(tics_to_millis(best));
  t.riders_ahead = riders_ahead_text(race, slot, first_lap_gates(), normal_lap_gates());
  return t;
}

// For each rider ahead with more gates than the viewed rider, looks back to a gate that rider
// passed where the viewed rider now is, and lists those who passed it at most 3 seconds before
// their own latest crossing.
std::string riders_ahead_text(const RaceState& race, int slot, int first_gates,
                              int normal_gates) {
  std::string line;
  const int place = place_of(race, slot);
  // Empty when a lap has no gates or the rider is not in the running order, and (next check) until
  // the rider has passed first_gates gates.
  if (normal_gates <= 0 || place == 0) return line;
  const RunningEntry& v = race.running_order[static_cast<size_t>(place - 1)];
  const int m = v.gate_count;
  if (m < first_gates) return line;
  const double tic = 1.0 / kTicsPerSecond;
  for (int i = 0; i < place - 1; ++i) {
    const RunningEntry& a = race.running_order[static_cast<size_t>(i)];
    const int l = a.gate_count;
    if (l <= m) continue;
    // Drops the rider ahead's latest gate index by whole laps until it lands in m - N..m - 1. With
    // N = 10 and m = 25: l = 28 gives 27 - 10 * (0 + 1) = 17, and l = 38 gives 37 - 10 * (1 + 1) =
    // 17.
    const int k = l - 1 - normal_gates * ((l - m - 1) / normal_gates + 1);
    const int g = crossing_tic(race, a.slot, k);
    if (g < 0 || g > a.last_tic) continue;
    // Skipped when the viewed rider's latest crossing is more than 15 seconds after that gate
    // crossing.
    if ((v.last_tic - g) * tic > 15) continue;
    const double d = (a.last_tic - g) * tic;
    // d is the time from that crossing to the rider ahead's latest one; only 0 < d <= 3 seconds is
    // listed.
    if (d > 3 || d <= 0) continue;
    char piece[64];
    // %.5s keeps at most five characters of the name, with the gap to one decimal.
    std::snprintf(piece, sizeof piece, " %.5s (%.1f) ",
                  race.slots[static_cast<size_t>(a.slot)].name.c_str(), d);
    // Stops adding pieces once the line would pass 1023 characters.
    if (line.size() + std::strlen(piece) > 1023) break;
    line += piece;
  }
  return line;
}

// Minutes are truncated: a limit of 20.5 minutes shows "20 minutes". With neither a time limit nor
// laps it prints the lap count as it stands.
std::string race_length_text(const RaceState& race) {
  char buf[64];
  const int minutes = race.time_limit / (kTicsPerSecond * 60);
  if (race.time_limit > 0 && race.laps > 0)
    std::snprintf(buf, sizeof buf, "%d minutes + %d laps", minutes, race.laps);
  else if (race.time_limit > 0)
    std::snprintf(buf, sizeof buf, "%d minutes", minutes);
  else
    std::snprintf(buf, sizeof buf, "%d laps", race.laps);
  return buf;
}

// A "Lap N" header from the leader's completed laps plus one, then one line per entry: place in
// two columns, plate in three, and crossing_gap to the leader with three decimals (0.000 for the
// leader).
std::vector<std::string> running_order_lines(const RaceState& race) {
  std::vector<std::string> lines;
  if (race.running_order.empty()) return lines;
  const int leader = race.running_order.front().slot;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Lap %d", laps_completed(race, leader) + 1);
  lines.emplace_back(buf);
  for (size_t i = 0; i < race.running_order.size(); ++i) {
    const int slot = race.running_order[i].slot;
    std::snprintf(buf, sizeof buf, "%2d %3s %7.3f", static_cast<int>(i) + 1,
                  plate_of(race, slot).c_str(), i == 0 ? 0.0 : crossing_gap(race, leader, slot));
    lines.emplace_back(buf);
  }
  return lines;
}

// ---- 3. layout ------------------------------------------------------------------------

HudLayout hud_layout(int width, int height, const HudSettings& settings) {
  // Every size scales with u = height / 720, so a 1080-high window has u = 1.5 and a 24-pixel
  // margin. The board is 300u wide and about 206u high; its four text rows sit 18u in from each
  // side.
  HudLayout l;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float u = h / 720.0f;
  l.unit = u;
  const float m = 16 * u;
  const float board_w = 300 * u, board_h = board_w / kBoardAspect;
  l.pit_board = {m, m, m + board_w, m + board_h};
  const float in0 = l.pit_board.x0 + 18 * u, in1 = l.pit_board.x1 - 18 * u;
  const float y = l.pit_board.y0;
  l.board_lines = {HudRect{in0, y + 16 * u, in1, y + 66 * u},
                   HudRect{in0, y + 72 * u, in1, y + 114 * u},
                   HudRect{in0, y + 124 * u, in1, y + 152 * u},
                   HudRect{in0, y + 158 * u, in1, y + 186 * u}};
  l.line_height = 20 * u;
  l.riders_ahead = {m, l.pit_board.y1 + 6 * u, w - m, l.pit_board.y1 + 6 * u + l.line_height};
  l.race_length = {m, l.riders_ahead.y1 + 2 * u, m + board_w, l.riders_ahead.y1 + 2 * u + l.line_height};
  // The status column starts 24u right of the board and runs to the margins.
  l.status = {l.pit_board.x1 + 24 * u, m, w - m, h - m};

  // The map's side is 180u times the map scale clamped to 0.125..8, from 22.5u to 1440u; it sits
  // in the bottom-left corner.
  const float map_side = 180 * u * static_cast<float>(std::clamp(settings.map_scale, 0.125, 8.0));
  l.map = {m, h - m - map_side, m + map_side, h - m};
  const float tach = 220 * u;
  l.tach = {w - m - tach, h - m - tach, w - m, h - m};
  // A 96u by 72u gear cell 6u left of the tach, its bottom 10u above the margin.
  l.gear = {l.tach.x0 - 6 * u - 96 * u, h - m - 10 * u - 72 * u, l.tach.x0 - 6 * u, h - m - 10 * u};
  // The graph takes the gap between map and gear cell, 20u clear of each, 240u high.
  l.graph = {l.map.x1 + 20 * u, h - m - 240 * u, l.gear.x0 - 20 * u, h - m};
  if (l.graph.x1 - l.graph.x0 < 240 * u) {
    // No room between the map and the dials: above them, across the frame.
    const float bottom = std::min(l.map.y0, l.tach.y0) - 10 * u;
    l.graph = {m, bottom - 240 * u, w - m, bottom};
  }
  return l;
}

// ---- 4. drawing helpers ---------------------------------------------------------------

namespace {

float fl(double v) { return static_cast<float>(v); }

void fill_rect(const HudRect& r, float red, float green, float blue, float alpha) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(red, green, blue, alpha);
  glBegin(GL_QUADS);
  glVertex2f(r.x0, r.y0);
  glVertex2f(r.x0, r.y1);
  glVertex2f(r.x1, r.y1);
  glVertex2f(r.x1, r.y0);
  glEnd();
}

// A piece (s0, t0)-(s1, t1) of a texture over r.
void textured_rect(unsigned texture, const HudRect& r, float s0, float t0, float s1, float t1,
                   float alpha = 1) {
  // Texturing is switched off again on exit. Row t0 lands on r.y0, the top in the y-down canvas.
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor4f(1, 1, 1, alpha);
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2f(r.x0, r.y0);
  glTexCoord2f(s0, t1);
  glVertex2f(r.x0, r.y1);
  glTexCoord2f(s1, t1);
  glVertex2f(r.x1, r.y1);
  glTexCoord2f(s1, t0);
  glVertex2f(r.x1, r.y0);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

// Text units placed with the first line's top at (x, top), `size` pixels a line.
template <typename Draw>
void in_text_units(float x, float top, float size, Draw&& draw) {
  // One text unit becomes `size` pixels and text-up points up the screen; the first line's
  // baseline sits at top + size.
  glPushMatrix();
  glTranslatef(x, top + size, 0);
  glScalef(size, -size, 1);
  draw();
  glPopMatrix();
}

// The line size that fits `text` into `width` pixels, at most `size`.
float fitted(const char* text, float size, float width) {
  // Shrinks only: text 10 units wide at size 20 needs 200 pixels, so in 150 pixels it gets 15.
  // Zero-width text keeps `size`.
  const float w = text_width(text);
  return w * size > width && w > 0 ? width / w : size;
}

void text_line(const char* text, float x, float top, float size, float r, float g, float b,
               bool shadow = true) {
  in_text_units(x, top, size, [&] {
    if (shadow)
      draw_text_shadowed(r, g, b, 1, text);
    else
      draw_text(r, g, b, 1, text, kTextDefaultColour);
  });
}

// ---- 5. the pieces of the overlay -----------------------------------------------------

unsigned map_texture(const Track& t) {
  // Loads again when the track's map name differs from the cached one or the texture generation
  // moved on, since a handle from an earlier generation may no longer be valid. An empty name
  // returns 0 without touching the cache; a failed load caches 0 and is retried only after the
  // name or generation changes.
  HudState& s = hud();
  if (t.map_texture.empty()) return 0;
  if (s.map_name != t.map_texture || s.map_generation != texture_generation()) {
    s.map_name = t.map_texture;
    s.map_generation = texture_generation();
    s.map = load_texture(("!" + t.map_texture).c_str());
  }
  return s.map;
}

void draw_map(const HudLayout& l, const RaceState& race, int viewed) {
  const Track* t = current_track();
  if (t == nullptr) return;
  const unsigned tex = map_texture(*t);
  if (tex == 0) return;
  const HudRect& r = l.map;
  const float u = l.unit;
  fill_rect({r.x0 - 3 * u, r.y0 - 3 * u, r.x1 + 3 * u, r.y1 + 3 * u}, 0, 0, 0, 0.5f);
  textured_rect(tex, r, 0, 0, 1, 1, 0.9f);
  // The world's extent comes from the track's width when positive, else the terrain's; with
  // neither, the map is drawn without markers.
  const float extent = t->world_width > 0 ? t->world_width
                       : t->terrain != nullptr ? t->terrain->extent
                                               : 0;
  if (!(extent > 0)) return;
  // The map's top row is z = 0 and its left column x = 0.
  auto marker = [&](double x, double z, float half, float red, float green, float blue) {
    // Scaled by extent: on a 180-pixel map of 2000 units, x = 500 lands 45 pixels from the left
    // edge.
    const float px = r.x0 + fl(x / extent) * (r.x1 - r.x0);
    const float py = r.y0 + fl(z / extent) * (r.y1 - r.y0);
    fill_rect({px - half - u, py - half - u, px + half + u, py + half + u}, 0, 0, 0, 0.9f);
    fill_rect({px - half, py - half, px + half, py + half}, red, green, blue, 1);
  };
  const dReal* viewed_at = nullptr;
  // Bikes outside the mapped square get no marker. The viewed bike's is held back and drawn last,
  // larger and red, so it lies on top.
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    const BikeState* b = slot_bike(race, slot);
    if (b == nullptr || b->bodies[kFrameBody] == nullptr) continue;
    const dReal* p = dBodyGetPosition(b->bodies[kFrameBody]);
    // Written as a negation so a NaN coordinate also counts as outside.
    if (!(p[0] >= 0 && p[0] <= extent && p[2] >= 0 && p[2] <= extent)) continue;
    if (slot == viewed) {
      viewed_at = p;
      continue;
    }
    marker(p[0], p[2], 2.5f * u, 1, 1, 1);
  }
  if (viewed_at != nullptr) marker(viewed_at[0], viewed_at[2], 4 * u, 1, 0.2f, 0.1f);
}

void draw_tach(const HudLayout& l, const BikeState& bike) {
  const unsigned tex = hud().tach;
  if (tex == 0) return;
  const HudRect& r = l.tach;
  // The texture's left half is the dial and its right half the needle, which is drawn rotated
  // about the dial's centre.
  textured_rect(tex, r, 0, 0, 0.5f, 1);
  // An engine speed of 800 rad/s is about 7639 rpm, turning the needle to about -6.1 degrees.
  const double rpm =
      std::clamp(bike.drivetrain.engine_speed * kRadPerSecToRpm, 0.0, kTachMaxRpm);
  const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2, half = (r.x1 - r.x0) / 2;
  glPushMatrix();
  glTranslatef(cx, cy, 0);
  // Clockwise on the screen: y points down.
  glRotatef(fl(rpm * kNeedleDegreesPerRpm + kNeedleZeroDegrees), 0, 0, 1);
  textured_rect(tex, {-half, -half, half, half}, 0.5f, 0, 1, 1);
  glPopMatrix();
}

void draw_gear(const HudLayout& l, const BikeState& bike) {
  const unsigned tex = hud().shifter;
  if (tex == 0) return;
  // The gear picks the cell, clamped to 0..5 and read across each row: gear 4 is column 1, row 1,
  // so s0 = 1/3 and t0 = 0.5.
  const int cell = std::clamp(bike.drivetrain.gear, 0, kShifterColumns * kShifterRows - 1);
  const float s0 = static_cast<float>(cell % kShifterColumns) / kShifterColumns;
  const float t0 = static_cast<float>(cell / kShifterColumns) / kShifterRows;
  textured_rect(tex, l.gear, s0, t0, s0 + 1.0f / kShifterColumns, t0 + 1.0f / kShifterRows);
}

void draw_pit_board(const HudLayout& l, const RaceState& race, int slot) {
  const float u = l.unit;
  // Only the kBoardTop..kBoardBottom band is stretched over the board, whose proportions were
  // chosen from it.
  if (hud().pit_board != 0)
    textured_rect(hud().pit_board, l.pit_board, 0, kBoardTop, 1, kBoardBottom);
  else
    fill_rect(l.pit_board, 0.05f, 0.05f, 0.05f, 0.8f);
  const PitBoardText t = pit_board_text(race, slot);
  const HudRect& top = l.board_lines[0];
  const float big = top.y1 - top.y0, width = top.x1 - top.x0;
  // The plate on the left, the place filling the rest on the right.
  const float number_size = fitted(t.number.c_str(), big, width * 0.4f);
  text_line(t.number.c_str(), top.x0, top.y1 - number_size, number_size, 1, 0.82f, 0.1f, false);
  // The place gets the width left after the plate at its fitted size and a 12u gap, and is
  // right-aligned in the top row.
  const float place_size =
      fitted(t.place.c_str(), big, width - text_width(t.number.c_str()) * number_size - 12 * u);
  text_line(t.place.c_str(), top.x1 - text_width(t.place.c_str()) * place_size,
            top.y1 - place_size, place_size, 1, 1, 1, false);
  const char* lines[3] = {t.gap.c_str(), t.last.c_str(), t.best.c_str()};
  const float colours[3][3] = {{1, 1, 1}, {0.85f, 0.85f, 0.85f}, {0.55f, 1, 0.55f}};
  // Gap, last and best each shrink to fit their row's width and are centred in its height; empty
  // strings draw nothing.
  for (int i = 0; i < 3; ++i) {
    const HudRect& r = l.board_lines[static_cast<size_t>(i + 1)];
    const float size = fitted(lines[i], r.y1 - r.y0, r.x1 - r.x0);
    text_line(lines[i], r.x0, r.y0 + (r.y1 - r.y0 - size) / 2, size, colours[i][0],
              colours[i][1], colours[i][2], false);
  }
  if (!t.riders_ahead.empty())
    text_line(t.riders_ahead.c_str(), l.riders_ahead.x0, l.riders_ahead.y0, l.line_height, 1,
              0.75f, 0.2f);
}

// Expresses the ground normal under the frame in the frame body's coordinates; a is its angle from
// the frame's y axis within the frame's x-y plane. An arc of angle a starts at the left (a >= 0)
// or right side of the screen centre, a ring from half the radius to the full radius, transparent
// inside and fading to a quarter opacity outside.
void draw_lean_indicator(int width, int height, const BikeState& bike) {
  const Track* t = current_track();
  if (t == nullptr || t->terrain == nullptr || bike.bodies[kFrameBody] == nullptr) return;
  const dBodyID frame = bike.bodies[kFrameBody];
  const dReal* p = dBodyGetPosition(frame);
  const std::array<float, 3> n = ground_face_normal_at(*t->terrain, p[0], p[2]);
  dVector3 own;
  dBodyVectorFromWorld(frame, n[0], n[1], n[2], own);
  const double a = std::atan2(own[0], own[1]);
  const double start = a >= 0 ? -kPi / 2 : kPi / 2;
  const double span = a;
  // At least two vertex pairs even at zero lean, so the strip has one quad.
  const int pairs = static_cast<int>(std::floor(std::abs(span) * 9.8676)) + 2;
  // Red beyond pi / 5 radians (36 degrees) either way; otherwise black.
  const bool red = std::abs(a) > 0.6283185;
  const float cx = static_cast<float>(width) / 2, cy = static_cast<float>(height) / 2;
  const float scale = 0.9336f * static_cast<float>(height) / 2;
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i < pairs; ++i) {
    const double theta = start + span * i / (pairs - 1);
    const float sx = fl(std::sin(theta)), sy = fl(std::cos(theta));
    glColor4f(red ? 1.0f : 0.0f, 0, 0, 0);
    // sy is subtracted because the canvas's y points down.
    glVertex2f(cx + 0.5f * scale * sx, cy - 0.5f * scale * sy);
    glColor4f(red ? 1.0f : 0.0f, 0, 0, 0.25f);
    glVertex2f(cx + scale * sx, cy - scale * sy);
  }
  glEnd();
}

// One plot: values -1..1 across the panel, oldest on the left.
template <typename Value>
void plot(const HudRect& r, const SuspensionHistory& h, float red, float green, float blue,
          Value&& value) {
  // Needs two samples for a line. Points are packed to the right edge, newest last: if
  // kSuspensionSamples were 100 with 10 samples held, the first would sit 90/99 of the way across.
  // Values clamp to -1..1, +1 at the top.
  if (h.count < 2) return;
  glColor4f(red, green, blue, 1);
  glBegin(GL_LINE_STRIP);
  // Adding kSuspensionSamples keeps the modulo non-negative, as count never exceeds it.
  const int first = (h.next - h.count + kSuspensionSamples) % kSuspensionSamples;
  for (int i = 0; i < h.count; ++i) {
    const SuspensionSample& s = h.samples[static_cast<size_t>((first + i) % kSuspensionSamples)];
    const float v = std::clamp(value(s), -1.0f, 1.0f);
    const float x = r.x0 + (r.x1 - r.x0) * static_cast<float>(kSuspensionSamples - h.count + i) /
                               (kSuspensionSamples - 1);
    glVertex2f(x, (r.y0 + r.y1) / 2 - v * (r.y1 - r.y0) / 2);
  }
  glEnd();
}

// Two halves, fork above and swingarm below, each with an 18u legend strip over a panel with a
// grey zero line. Each panel has three traces: position mapped from 0..1 to -1..1, speed over the
// high scale, and speed over the low scale, which clamps sooner and shows small movement.
void draw_suspension_graph(const HudLayout& l) {
  const HudRect& g = l.graph;
  const float u = l.unit;
  const SuspensionHistory& h = hud().history;
  fill_rect(g, 0, 0, 0, 0.55f);
  const float legend = 18 * u;
  const float half = (g.y1 - g.y0) / 2;
  const float* w = kTextPalette[7];
  const float* gr = kTextPalette[2];
  const float* rd = kTextPalette[1];
  for (int part = 0; part < 2; ++part) {
    const HudRect panel{g.x0 + 4 * u, g.y0 + half * fl(part) + legend + 4 * u, g.x1 - 4 * u,
                        g.y0 + half * fl(part + 1) - 4 * u};
    fill_rect({panel.x0, (panel.y0 + panel.y1) / 2 - 0.5f, panel.x1, (panel.y0 + panel.y1) / 2 + 0.5f},
              0.4f, 0.4f, 0.4f, 1);
    glLineWidth(std::max(1.0f, 1.5f * u));
    const bool fork = part == 0;
    const float high = fork ? kForkSpeedHigh : kShockSpeedHigh;
    const float low = fork ? kForkSpeedLow : kShockSpeedLow;
    // Positions 0..1 run from the panel's bottom to its top.
    plot(panel, h, w[0], w[1], w[2], [&](const SuspensionSample& s) {
      return 2 * (fork ? s.fork_position : s.arm_position) - 1;
    });
    plot(panel, h, gr[0], gr[1], gr[2], [&](const SuspensionSample& s) {
      return (fork ? s.fork_speed : s.shock_speed) / high;
    });
    plot(panel, h, rd[0], rd[1], rd[2], [&](const SuspensionSample& s) {
      return (fork ? s.fork_speed : s.shock_speed) / low;
    });
    const char* text = fork ? "\033[37m Fork Position\033[32m Fork Speed (High)\033[31m Fork Speed (Low)"
                            : "\033[37m Swingarm Position\033[32m Shock Speed (High)"
                              "\033[31m Shock Speed (Low)";
    text_line(text, g.x0 + 2 * u, g.y0 + half * fl(part) + 2 * u,
              fitted(text, legend, g.x1 - g.x0 - 4 * u), w[0], w[1], w[2]);
  }
  glLineWidth(1);
}

}  // namespace

// Nothing for a zero-sized window. The lean arc and graph go first so the map, dials and board
// draw over them; without a bike the arc, tach and gear are left out but the map, board and race
// length still draw.
void draw_hud(int slot, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const RaceState& race = race_state();
  const HudSettings& settings = hud_settings();
  const HudLayout l = hud_layout(width, height, settings);
  const BikeState* bike = slot_bike(race, slot);
  begin_canvas(width, height);
  if (bike != nullptr && settings.lean_indicator) draw_lean_indicator(width, height, *bike);
  if (settings.suspension_graph) draw_suspension_graph(l);
  draw_map(l, race, slot);
  if (bike != nullptr) {
    draw_tach(l, *bike);
    draw_gear(l, *bike);
  }
  draw_pit_board(l, race, slot);
  const std::string length = race_length_text(race);
  text_line(length.c_str(), l.race_length.x0, l.race_length.y0, l.line_height, 0.75f, 0.75f,
            0.75f);
  end_canvas();
}

// ---- 6. status lines, results, running order ------------------------------------------

namespace {

// Stacks lines down the status column, one line height apart: enabled readouts, statistics, the
// dabbing notice, then messages.
void draw_status_lines(const HudLayout& l, const RaceState& race, int slot) {
  const HudSettings& settings = hud_settings();
  const HudCounters& c = hud_counters();
  HudState& s = hud();
  std::vector<std::string> lines;
  char buf[160];
  if (settings.draw_fps) {
    std::snprintf(buf, sizeof buf, "FPS - %d", c.fps);
    lines.emplace_back(buf);
  }
  if (settings.draw_time) {
    // Before the start the elapsed time clamps to 0.
    const long long ms = tics_to_millis(std::max(0, race.current_tic - race.start_tic));
    lines.push_back("Time - " + hud_clock_text(ms) + " ");
  }
  if (settings.draw_ping && race.online) {
    std::snprintf(buf, sizeof buf, "Ping - %dms (%dms offset)", c.ping_ms, c.clock_offset_ms);
    lines.emplace_back(buf);
  }
  const BikeState* bike = slot_bike(race, slot);
  if (settings.draw_speed && bike != nullptr && bike->bodies[kFrameBody] != nullptr) {
    const dReal* v = dBodyGetLinearVel(bike->bodies[kFrameBody]);
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // 15 / 22 turns feet per second into miles per hour: 22 ft/s shows 15.00.
    std::snprintf(buf, sizeof buf, "Speed - %.2f", speed * 15 / 22);
    lines.emplace_back(buf);
  }
  // Maxima are updated every call, shown or not, so turning statistics on shows earlier peaks
  // until reset_hud_statistics.
  const int values[kStatCount] = {c.ground_polygons, c.model_polygons, c.billboards,
                                  c.decals, c.texture_changes, c.shader_changes};
  for (int i = 0; i < kStatCount; ++i)
    s.maxima[static_cast<size_t>(i)] = std::max(s.maxima[static_cast<size_t>(i)], values[i]);
  if (settings.statistics) {
    static const char* const kNames[kStatCount] = {"Ground polygons", "Model polygons",
                                                   "Billboards",      "Decals",
                                                   "Texture Changes", "Shader Changes"};
    for (int i = 0; i < kStatCount; ++i) {
      std::snprintf(buf, sizeof buf, "%s - %d max=%d", kNames[i], values[i],
                    s.maxima[static_cast<size_t>(i)]);
      lines.emplace_back(buf);
    }
    std::snprintf(buf, sizeof buf, "Terrain texture age - %d", c.terrain_texture_age);
    lines.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "Reshades pending - %d", c.reshades_pending);
    lines.emplace_back(buf);
  }
  float y = l.status.y0;
  const float size = l.line_height;
  for (const std::string& line : lines) {
    text_line(line.c_str(), l.status.x0, y, size, 1, 1, 1);
    y += size;
  }
  // Only while not crashed (counter at or below 0) and with the dab pose active.
  if (settings.dabbing && bike != nullptr && bike->crash.counter <= 0 &&
      bike->controls.dab_pose > 0) {
    text_line("Dabbing!", l.status.x0, y, size, 1, 0.85f, 0.2f);
    y += size;
  }
  // At most message_lines of the shown messages, none when it is negative, read from index shown -
  // 1 down to 0.
  const int shown = std::min(message_list().shown, std::max(0, settings.message_lines));
  for (int k = shown - 1; k >= 0; --k) {
    const char* line = message_line(k);
    if (line == nullptr) continue;
    text_line(line, l.status.x0, y, size, 1, 1, 1);
    y += size;
  }
}

// Centred table sized from its line count: 1.6 for the title, 0.4 gap, 1.2 for the header, one per
// row, 1.3 for a total and one per penalty. A 720-high window (u = 1) with 20 rows and neither
// extra gives 23.2 lines, 576 / 23.2 = 24.8, clamped to 22 pixels per line.
void draw_results_table(const HudLayout& l, int width, int height, const RaceState& race,
                        int slot) {
  const ResultsPanel p = results_panel(race);
  if (!p.shown) return;
  const float u = l.unit;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Columns in line heights from the table's left edge.
  constexpr float kColumns[6] = {0, 3.2f, 7, 10.5f, 16.5f, 23};
  constexpr float kTableWidth = 26;
  // Title, header, rows, the total and the penalty lines, in lines.
  const double lines = 1.6 + 0.4 + 1.2 + static_cast<double>(p.rows.size()) +
                       (p.total_race_time.empty() ? 0 : 1.3) +
                       static_cast<double>(p.penalties.size());
  const float line = std::clamp(h * 0.8f / fl(lines), 8 * u, 22 * u);
  const float table_w = kTableWidth * line;
  const float x0 = (w - table_w) / 2;
  const float rows_h = line * fl(lines);
  const float y0 = std::max(16 * u, (h - rows_h) / 2);
  fill_rect({x0 - line, y0 - line * 0.5f, x0 + table_w + line, y0 + rows_h + line * 0.5f}, 0, 0, 0,
            0.6f);
  float y = y0;
  const float title = line * 1.6f;
  // The title is centred across the whole window, not the table.
  in_text_units(0, y, title, [&] {
    draw_text_centred_shadowed(1, 0.85f, 0.2f, 1, 0, w / title, p.title.c_str());
  });
  y += title + line * 0.4f;
  for (size_t c = 0; c < p.columns.size(); ++c)
    text_line(p.columns[c], x0 + kColumns[c] * line, y, line, 0.75f, 0.75f, 0.75f);
  y += line * 1.2f;
  for (const ResultsPanelRow& row : p.rows) {
    // Rows that would run past the window's bottom are dropped.
    if (y + line > h) break;
    const bool me = row.slot == slot;
    // The viewed rider's row is tinted yellow; best-lap cells stay blank without a best lap.
    const float r = 1, g = me ? 0.85f : 1, b = me ? 0.2f : 1;
    char pos[16];
    std::snprintf(pos, sizeof pos, "%d", row.position);
    const char* cells[6] = {pos,
                            row.number.c_str(),
                            row.laps_text.c_str(),
                            row.gap_text.c_str(),
                            row.best_lap > 0 ? row.best_time_text.c_str() : "",
                            row.best_lap > 0 ? row.best_lap_text.c_str() : ""};
    for (size_t c = 0; c < 6; ++c) text_line(cells[c], x0 + kColumns[c] * line, y, line, r, g, b);
    y += line;
  }
  if (!p.total_race_time.empty()) {
    y += line * 0.3f;
    text_line(p.total_race_time.c_str(), x0, y, line, 1, 1, 1);
    y += line;
  }
  for (const ResultsPenaltyLine& pen : p.penalties) {
    text_line(pen.text.c_str(), x0, y, line, 1, 0.2f, 0.2f);
    y += line;
  }
}

}  // namespace

// Status lines and the results table share one canvas pass.
void draw_results(int slot, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const RaceState& race = race_state();
  const HudLayout l = hud_layout(width, height, hud_settings());
  begin_canvas(width, height);
  draw_status_lines(l, race, slot);
  draw_results_table(l, width, height, race, slot);
  end_canvas();
}

// A box at the top right, as wide as the widest line at the HUD line height, with only as many
// rows as fit within 32u of margin; the header line is tinted yellow.
void draw_running_order(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const RaceState& race = race_state();
  const std::vector<std::string> lines = running_order_lines(race);
  if (lines.empty()) return;
  const HudLayout l = hud_layout(width, height, hud_settings());
  const float u = l.unit, line = l.line_height;
  float widest = 0;
  for (const std::string& s : lines) widest = std::max(widest, text_width(s.c_str()));
  const float right = static_cast<float>(width) - 16 * u;
  const float left = right - widest * line;
  const float rows = std::min(static_cast<float>(lines.size()),
                              std::floor((static_cast<float>(height) - 32 * u) / line));
  begin_canvas(width, height);
  fill_rect({left - 8 * u, 16 * u - 4 * u, right + 8 * u, 16 * u + rows * line + 4 * u}, 0, 0, 0,
            0.5f);
  float y = 16 * u;
  for (size_t i = 0; i < lines.size() && static_cast<float>(i) < rows; ++i) {
    const bool header = i == 0;
    text_line(lines[i].c_str(), left, y, line, 1, header ? 0.85f : 1, header ? 0.2f : 1);
    y += line;
  }
  end_canvas();
}

// Centred across the window, `top` is in HUD units (multiplied by unit), and the text is 1.5 line
// heights tall.
void draw_caption(const char* text, int width, int height, float top) {
  if (width <= 0 || height <= 0 || text == nullptr || *text == '\0') return;
  const HudLayout l = hud_layout(width, height, hud_settings());
  const float size = 1.5f * l.line_height;
  begin_canvas(width, height);
  in_text_units(0, top * l.unit, size, [&] {
    draw_text_centred_shadowed(1, 1, 1, 1, 0, static_cast<float>(width) / size, text);
  });
  end_canvas();
}

// Shades the whole window and lists the lines from the top. The size shrinks so all lines plus one
// fit: 40 lines in 720 pixels give 720 / 41, about 17.6.
void draw_text_page(int width, int height, float shade, const std::vector<PageLine>& lines,
                    int cursor) {
  if (width <= 0 || height <= 0) return;
  const HudLayout l = hud_layout(width, height, hud_settings());
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Every line fits the window height, with half a line spare above and below.
  const float size = std::min(l.line_height, h / (static_cast<float>(lines.size()) + 1));
  const float x0 = 6 * l.unit;
  begin_canvas(width, height);
  fill_rect({0, 0, w, h}, 0, 0, 0, shade);
  float y = size * 0.5f;
  for (const PageLine& line : lines) {
    in_text_units(x0, y, size, [&] {
      draw_text(line.colour[0], line.colour[1], line.colour[2], 1, line.text.c_str(),
                kTextDefaultColour);
    });
    y += size;
  }
  // The cursor bar follows the first `cursor` characters of the last line (the whole line when
  // cursor is past its end), in that line's colour; y - size is that line's top.
  if (cursor >= 0 && !lines.empty()) {
    const std::string& last = lines.back().text;
    const std::string before = last.substr(0, std::min(last.size(), static_cast<size_t>(cursor)));
    const float x = x0 + size * text_width(before.c_str());
    const float top = y - size;
    const auto& c = lines.back().colour;
    fill_rect({x, top + size * 0.1f, x + std::max(1.0f, size * 0.1f), top + size * 0.95f}, c[0],
              c[1], c[2], 1);
  }
  end_canvas();
}

void reset_hud_statistics() { hud().maxima.fill(0); }

// Unlike the other drawing calls, this sets the viewport and clears the frame itself.
void draw_title_screen(int width, int height, const char* text) {
  if (width <= 0 || height <= 0) return;
  glViewport(0, 0, width, height);
  glClearColor(0.06f, 0.07f, 0.09f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const HudLayout l = hud_layout(width, height, hud_settings());
  begin_canvas(width, height);
  if (hud().title != 0) {
    // The picture at 2:1, as wide as fits above the text line.
    const float w = std::min(static_cast<float>(width), 2.0f * (static_cast<float>(height) - 80 * l.unit));
    const float room = static_cast<float>(height) - 64 * l.unit;
    const float x0 = (static_cast<float>(width) - w) / 2, y0 = std::max(0.0f, (room - w / 2) / 2);
    textured_rect(hud().title, {x0, y0, x0 + w, y0 + w / 2}, 0, 0, 1, 1);
  }
  if (text != nullptr && *text != '\0') {
    const float size = l.line_height;
    // The text line sits 48u above the bottom, centred across the window.
    const float top = static_cast<float>(height) - 48 * l.unit;
    in_text_units(0, top, size, [&] {
      draw_text_centred_shadowed(0.9f, 0.9f, 0.9f, 1, 0, static_cast<float>(width) / size, text);
    });
  }
  end_canvas();
}

}  // namespace ks

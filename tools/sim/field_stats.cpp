/*
 * Watches every bike after each tic for crashes and stuck spells, prints one rider's state on
 * request, and sums up the field once the race is over. watch_field keeps one RiderWatch per slot
 * in FieldStats from tic to tic. It notices a crash by a change in the bike's crash count, takes
 * the start position on the first tic at or after start_tic, and counts a stuck spell once a rider
 * has stayed slow long enough away from the start. print_field_stats reads those counters together
 * with the race's timing to print the field's totals, lap means per personality and the finishing
 * spread. watch_field must run after every tic, or its tic counts no longer mean tics in a row.
 */
#include "field_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include <ode/ode.h>

#include "autopilot/autopilot.h"
#include "physics/bike_state.h"
#include "physics/terrain_contact.h"
#include "race/timing.h"

namespace ks {

namespace {

// A tic below this frame speed counts toward a stuck spell; any tic at or above it ends the spell.
constexpr double kStuckSpeed = 2;                 // ft/s
// Five seconds of slow tics in a row make one stuck event.
constexpr int kStuckTics = 5 * kTicsPerSecond;
// Radius in x and z around the rider's own start position; inside it, and before the first gate
// crossing, a slow rider is only waiting at the start.
constexpr double kStartReach = 60;  // ft from the start position that still counts as the start
// The first watched tic at or above this speed becomes launch_tic, so the launch time also holds
// the time spent waiting at the gate after start_tic.
constexpr double kLaunchSpeed = 5;  // ft/s: off the line

// Magnitude of the frame's linear velocity over all three axes, so falling or climbing counts as
// speed too.
double frame_speed(const BikeState& b) {
  const dReal* v = dBodyGetLinearVel(b.bodies[kFrameBody]);
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Any gate crossing ends "the start" for good; before that, only the horizontal distance from the
// recorded start position counts, and height is ignored.
bool at_start(const RaceState& race, int slot, const RiderWatch& w, const BikeState& b) {
  if (race.slots[size_t(slot)].timing.gate_count > 0) return false;
  const dReal* p = dBodyGetPosition(b.bodies[kFrameBody]);
  return std::hypot(p[0] - w.start_x, p[2] - w.start_z) < kStartReach;
}

// An empty list gives 0, which clock prints as "-", so a personality with no laps shows dashes.
double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / double(v.size());
}

// M:SS.ss with seconds zero-padded, e.g. 95.5 s gives 1:35.50; zero, negative or NaN give "-".
std::string clock(double seconds) {
  if (!(seconds > 0)) return "-";
  char buf[32];
  const int m = int(seconds / 60);
  std::snprintf(buf, sizeof buf, "%d:%05.2f", m, seconds - 60 * m);
  return buf;
}

void print_event(const char* what, const RaceState& race, int slot, double speed,
                 bool after_fall = false) {
  const dReal* p = dBodyGetPosition(race.slots[size_t(slot)].bike->bodies[kFrameBody]);
  std::printf("Event %s: #%s (slot %d) at %.2f s, x %.0f z %.0f, %.1f ft/s%s\n", what,
              bike_number(race, slot).c_str(), slot, tics_to_seconds(race.current_tic), p[0], p[2],
              speed, after_fall ? " after a fall" : "");
}

}  // namespace

std::string count_text(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the fixed-size number array only up to its first NUL or its full size, so a number that
// fills the array needs no terminator.
std::string bike_number(const RaceState& race, int slot) {
  const BikeState* b = slot_bike(race, slot);
  if (b == nullptr) return {};
  return std::string(b->number.data(), strnlen(b->number.data(), b->number.size()));
}

void watch_field(FieldStats& stats, const RaceState& race) {
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    const RaceSlot& s = race.slots[size_t(slot)];
    RiderWatch& w = stats.riders[size_t(slot)];
    // A slot with no bike or no frame body is skipped, and its watch is left as it was.
    if (s.bike == nullptr || s.bike->bodies[kFrameBody] == nullptr) continue;
    const double speed = frame_speed(*s.bike);
    // Only a change of the count is noticed here; the crash totals are taken from the bike's own
    // count in print_field_stats.
    if (s.bike->crash.count != w.crashes_seen) {
      w.crashes_seen = s.bike->crash.count;
      if (stats.print_events) print_event("crash", race, slot, speed);
    }
    // Before the gate drops only crashes are watched: no start position, launch or stuck tics yet.
    if (race.current_tic < race.start_tic) continue;
    // The start position is the frame's place on the first watched tic at or after start_tic.
    if (!w.placed) {
      const dReal* p = dBodyGetPosition(s.bike->bodies[kFrameBody]);
      w.placed = true;
      w.start_x = p[0];
      w.start_z = p[2];
    }
    if (w.launch_tic < 0 && speed >= kLaunchSpeed) w.launch_tic = race.current_tic;
    // Finished, moving or still at the start: the spell ends and its flags clear, so the next slow
    // tic begins a new spell at one.
    if (s.timing.finished || speed >= kStuckSpeed || at_start(race, slot, w, *s.bike)) {
      w.slow_tics = 0;
      w.was_stuck = false;
      w.spell_down = false;
      continue;
    }
    // One tic with a crash counter above zero anywhere in the spell makes the whole spell count as
    // one after a fall.
    if (s.bike->crash.counter > 0) w.spell_down = true;
    // slow_tics goes on climbing past the threshold, and was_stuck lets each spell count only
    // once.
    if (++w.slow_tics >= kStuckTics && !w.was_stuck) {
      w.was_stuck = true;
      ++w.stuck_events;
      if (w.spell_down) ++w.stuck_after_fall;
      if (stats.print_events) print_event("stuck", race, slot, speed, w.spell_down);
    }
  }
}

void trace_rider(const RaceState& race, int slot) {
  const BikeState* b = slot_bike(race, slot);
  if (b == nullptr || b->bodies[kFrameBody] == nullptr) return;
  const dReal* p = dBodyGetPosition(b->bodies[kFrameBody]);
  const RobotState& rs = robot_states()[size_t(slot)];
  // A negative position means the rider is not on the robot's line; want and off then stay 0.
  const double at = path_position(rs, *b);
  double want = 0, off = 0;
  if (at >= 0) {
    // The position is truncated to a point index and capped at the line's last point.
    const LinePoint& q = rs.path[size_t(std::min(at, double(rs.path.size() - 1)))];
    want = std::abs(double(q.speed));
    off = std::hypot(q.x - p[0], q.z - p[2]);
  }
  const BikeControls& c = b->controls;
  std::printf("Trace: %.2f s, x %.1f z %.1f, %.1f ft/s, roll %.2f, crash %d, recovery %d, path "
              "%.1f of %zu (%.1f ft off), want %.1f ft/s, throttle %.2f, brakes %.2f %.2f, steer "
              "%.2f, dab %.2f, contacts %d%d%s\n",
              tics_to_seconds(race.current_tic), p[0], p[2], frame_speed(*b),
              body_roll_angle(b->bodies[kFrameBody]), b->crash.counter, rs.recovery, at,
              rs.path.size(), off, want, double(c.throttle), double(c.front_brake),
              double(c.rear_brake), double(c.steer), double(c.sit_dab), b->front_contact.depth > 0,
              b->rear_contact.depth > 0, rs.walk_tics > 0 ? ", walking" : "");
}

// The totals cover every slot with a bike, but only robot slots fill the per-personality maps;
// these are keyed by style name, so std::map prints them in name order.
void print_field_stats(const FieldStats& stats, const RaceState& race) {
  int riders = 0, classified = 0, crashes = 0, stuck = 0, after_fall = 0;
  // Personality name -> lap times and best laps of its robots, in seconds.
  std::map<std::string, std::vector<double>> laps, bests, launches;
  std::map<std::string, int> count;
  std::vector<double> finish;
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    const RaceSlot& s = race.slots[size_t(slot)];
    if (s.bike == nullptr) continue;
    ++riders;
    crashes += s.bike->crash.count;
    stuck += stats.riders[size_t(slot)].stuck_events;
    after_fall += stats.riders[size_t(slot)].stuck_after_fall;
    if (s.timing.finished) {
      ++classified;
      // The finish time is the tic of the final gate's crossing, when the rider's crossings reach
      // that index; a missing crossing or a tic of zero or less leaves the rider out of the
      // spread.
      const int last = final_gate_index(race) < int64_t(s.timing.crossings.size())
                           ? s.timing.crossings[size_t(final_gate_index(race))]
                           : -1;
      if (last > 0) finish.push_back(tics_to_seconds(last - race.start_tic));
    }
    if (s.kind != SlotKind::robot) continue;
    const int p = robot_states()[size_t(slot)].personality;
    const std::string name = rider_style(p).name;
    ++count[name];
    if (const int l = stats.riders[size_t(slot)].launch_tic; l >= 0)
      launches[name].push_back(tics_to_seconds(l - race.start_tic));
    const int n = laps_completed(race, slot);
    // Every completed lap goes into the pool, so the mean lap weights riders by their lap counts.
    for (int j = 1; j <= n; ++j) laps[name].push_back(lap_time(race, slot, j));
    // best_lap gives a lap number, and 0 or less means the rider has none.
    if (const int b = best_lap(race, slot); b > 0) bests[name].push_back(lap_time(race, slot, b));
  }
  // stuck minus after_fall counts the spells in which the rider was never down; both ratios divide
  // by all riders, and give 0 for an empty field.
  std::printf("Field: %s, %d finished, %s, %s (%.2f a rider), "
              "%d of them down after a fall (%.2f a rider stuck while up)\n",
              count_text(riders, "rider", "riders").c_str(), classified,
              count_text(crashes, "crash", "crashes").c_str(),
              count_text(stuck, "stuck event", "stuck events").c_str(),
              riders > 0 ? double(stuck) / riders : 0.0, after_fall,
              riders > 0 ? double(stuck - after_fall) / riders : 0.0);
  for (const auto& [name, n] : count) {
    const auto& l = laps[name];
    const auto& b = bests[name];
    std::printf("Robots %s: %d, %s, mean lap %s, mean best lap %s, fastest %s, "
                "off the line in %.2f s\n",
                name.c_str(), n, count_text(long(l.size()), "lap", "laps").c_str(),
                clock(mean(l)).c_str(), clock(mean(b)).c_str(),
                clock(b.empty() ? 0 : *std::min_element(b.begin(), b.end())).c_str(),
                mean(launches[name]));
  }
  // Needs two finish times. After sorting, the gaps add up to last minus first, e.g. 100, 103 and
  // 109 s give a spread of 9 s and a mean gap of 4.5 s.
  if (finish.size() >= 2) {
    std::sort(finish.begin(), finish.end());
    double gaps = 0;
    for (size_t i = 1; i < finish.size(); ++i) gaps += finish[i] - finish[i - 1];
    std::printf("Spread: first to last finisher %.1f s, mean gap %.1f s\n",
                finish.back() - finish.front(), gaps / double(finish.size() - 1));
  }
}

}  // namespace ks

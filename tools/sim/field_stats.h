// What a race says about its field beyond the results: crashes, riders stuck on the
// course, lap times by personality and how far the field spread out.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "race/race_state.h"

namespace ks {

struct RiderWatch {
  int slow_tics = 0;      // tics in a row below the stuck speed
  int stuck_events = 0;   // times a rider stayed that slow long enough
  int stuck_after_fall = 0;  // of those, spells in which the rider was down after a fall
  bool was_stuck = false; // inside one such spell
  bool spell_down = false;  // the rider was down at some time in the current slow spell
  bool placed = false;    // start position taken
  double start_x = 0, start_z = 0;
  int launch_tic = -1;    // first tic after the gate drop at riding speed
  int crashes_seen = 0;   // the bike's crash count when last looked at
};

struct FieldStats {
  std::array<RiderWatch, kMaxBikes> riders{};
  bool print_events = false;  // a line for every crash and every stuck spell, as it happens
};

// "1 lap", "2 laps", "0 laps": a count with its noun.
std::string count_text(long n, const char* one, const char* many);

// A rider's plate number as printed ("" for an empty slot).
std::string bike_number(const RaceState& race, int slot);

// Once per tic after the tic: a rider slower than 2 ft/s for 5 s away from the start,
// before he finishes, is stuck (once per spell). A fall keeps the rider down for 4 s, so
// nearly every slow fall is such a spell too: those are counted apart as well. With
// print_events, each new crash and stuck spell prints "Event crash|stuck: #N (slot S) at
// T s, x X z Z, V ft/s", and " after a fall" after a stuck spell of that kind.
void watch_field(FieldStats& stats, const RaceState& race);

// One line of a rider's state, for following a robot through a trouble spot: "Trace: T s,
// x X z Z, V ft/s, roll R, crash C, recovery K, path P of N (D ft off), want W ft/s,
// throttle T, brakes F R, steer S, dab D, contacts FR", and ", walking" while a robot
// walks its bike out. Nothing for an empty slot.
void trace_rider(const RaceState& race, int slot);

// Lines after the results: crashes and stuck events over the field, the robots' laps per
// personality and the spread of the field at the finish.
void print_field_stats(const FieldStats& stats, const RaceState& race);

}  // namespace ks

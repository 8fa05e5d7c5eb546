// The running order, the length of a timed race, the end of the race, the final results
// with cutting penalties and whole laps lost, and the expected section times.
#include <algorithm>
#include <climits>

#include "base/heap_sort.h"
#include "race/timing.h"
#include "race/timing_internal.h"
#include "seams/seams.h"

namespace ks {

namespace timing_detail {

namespace {

// Marks the halfway lap as not yet fixed, and is the ceiling for the lap walk and for race_laps in
// timed_race_length.
constexpr int kUnfixedLaps = 1000000;
// Returned by expected_section when no counted bike has a usable time for the stretch.
constexpr int kDefaultSectionTics = 60 * kTicsPerSecond;

// Gate count descending, last crossing ascending, slot ascending.
int compare_entries(const RunningEntry& a, const RunningEntry& b) {
  // A negative result puts a first, positive puts b first; the slot tiebreak means no two entries
  // compare equal, so heap_sort's output does not depend on input order.
  if (a.gate_count != b.gate_count) return a.gate_count > b.gate_count ? -1 : 1;
  if (a.last_tic != b.last_tic) return a.last_tic < b.last_tic ? -1 : 1;
  if (a.slot != b.slot) return a.slot < b.slot ? -1 : 1;
  return 0;
}

bool warmup_local(const RaceState& race, int slot) {
  return race.online && race.warmup && race.slots[size_t(slot)].kind == SlotKind::local;
}

// A bike's time for crossings a..b when every crossing of it exists (a = -1: tic 0).
bool section_tics(const BikeTiming& t, int64_t a, int64_t b, int64_t* out) {
  // A missing start crossing, a missing crossing inside the stretch, or a negative duration all
  // make the bike unusable for this stretch.
  const int64_t begin = a < 0 ? 0 : tic_at(t, a);
  if (begin < 0) return false;
  for (int64_t k = std::max<int64_t>(a + 1, 0); k <= b; ++k) {
    if (tic_at(t, k) < 0) return false;
  }
  const int64_t d = int64_t(tic_at(t, b)) - begin;
  if (d < 0) return false;
  *out = d;
  return true;
}

int expected_section(const Sequence& s, const RaceState& race, int64_t a, int64_t b) {
  int64_t sum = 0;
  int64_t count = 0;
  for (const RunningEntry& e : race.running_order) {
    if (e.slot < 0 || e.slot >= kMaxBikes || warmup_local(race, e.slot)) continue;
    const BikeTiming& t = race.slots[size_t(e.slot)].timing;
    if (a < s.first) {
      int64_t d = 0;
      if (section_tics(t, a, b, &d)) {
        sum += d;
        ++count;
      }
      continue;
    }
    if (s.normal <= 0) continue;
    // The same stretch of every lap from the second on.
    const int64_t a2 = s.first + (a - s.first) % s.normal;
    const int64_t b2 = b + a2 - a;
    int64_t lap_sum = 0;
    int64_t laps = 0;
    for (int64_t lo = a2, hi = b2; hi < t.gate_count; lo += s.normal, hi += s.normal) {
      int64_t d = 0;
      if (section_tics(t, lo, hi, &d)) {
        lap_sum += d;
        ++laps;
      }
    }
    if (laps > 0 && lap_sum / laps >= 0) {
      sum += lap_sum / laps;
      ++count;
    }
  }
  // Both the count check and the clamp keep the int return from dividing by zero or overflowing.
  if (count == 0) return kDefaultSectionTics;
  return int(std::min<int64_t>(sum / count, INT_MAX));
}

// The cutting penalty of one bike, tics.
int64_t cutting_penalty(const Sequence& s, const RaceState& race, const BikeTiming& t) {
  int64_t penalty = 0;
  int64_t skipped = 0;
  // A run of missing crossings is charged when the next recorded crossing closes it; a run still
  // open at the end adds nothing.
  for (size_t k = 0; k < t.crossings.size(); ++k) {
    if (t.crossings[k] < 0) {
      ++skipped;
      continue;
    }
    if (skipped > 0) {
      // Example: crossings 3 and 4 missing, k 5, so before is 2; with an expected 20 s plus the 1
      // s allowance and an actual 15 s, the penalty grows by 6 s. before is -1 when the gap starts
      // at the first gate, and tic 0 is the start then.
      const int64_t before = int64_t(k) - skipped - 1;
      const int64_t e =
          int64_t(expected_section(s, race, before, int64_t(k))) + kTicsPerSecond;
      const int64_t h = before >= 0 ? t.crossings[size_t(before)] : 0;
      const int64_t took = int64_t(t.crossings[k]) - h;
      if (took < e) penalty += e - took;
    }
    skipped = 0;
  }
  return penalty;
}

// Only ever sets *ignored to true, so callers must start it at false. Offline, a replayed bike
// counts only while the tic seam reports its replay active; online, a remote replayed bike needs
// remote_active, and the local bike is ignored during warmup.
void counted_replay_or_remote(const RaceState& race, int slot, bool* ignored) {
  const SlotKind kind = race.slots[size_t(slot)].kind;
  if (!race.online) {
    const TicSeam& tic = tic_seam();
    if (kind == SlotKind::replayed && (!tic.replay_active || !tic.replay_active(race, slot)))
      *ignored = true;
    return;
  }
  if (kind == SlotKind::replayed && slot != race.local_slot &&
      network_seam().remote_active && !network_seam().remote_active(race, slot))
    *ignored = true;
  if (kind == SlotKind::local && race.warmup) *ignored = true;
}

// Over when every counted bike has finished, and someone has: a race whose bikes are all
// ignored (demo riders before their first states) has not ended.
bool race_over(const Sequence& s, RaceState& race) {
  // Every counted bike that passes finished_test is marked finished here, which is the flag
  // ignored bikes are then checked against.
  if (race.running_order.empty() || race.time_trial) return false;
  bool someone_finished = false;
  for (const RunningEntry& e : race.running_order) {
    bool ignored = false;
    counted_replay_or_remote(race, e.slot, &ignored);
    if (ignored) {
      someone_finished = someone_finished || race.slots[size_t(e.slot)].timing.finished;
      continue;
    }
    if (!finished_test(s, race, e.slot)) return false;
    race.slots[size_t(e.slot)].timing.finished = true;
    someone_finished = true;
  }
  return someone_finished;
}

void timed_race_length(const Sequence& s, RaceState& race) {
  if (race.time_limit <= 0 || race.running_order.empty()) return;
  const int64_t start = race.start_tic;
  const int64_t limit = race.time_limit;
  const int leader = race.running_order.front().slot;
  const int leader_laps = laps_of_count(s, race.slots[size_t(leader)].timing.gate_count);
  if (race.halfway_lap == kUnfixedLaps && race.current_tic >= start + limit / 2)
    race.halfway_lap = leader_laps + 1;
  if (race.current_tic < start + limit) return;
  for (int h = std::max(1, std::min(race.race_laps, leader_laps - 1)); h < kUnfixedLaps;
       ++h) {
    const int64_t line = lap_line_of(s, h);
    int64_t earliest = -1;
    for (const RunningEntry& e : race.running_order) {
      const int tic = tic_at(race.slots[size_t(e.slot)].timing, line);
      if (tic >= 0 && (earliest < 0 || tic < earliest)) earliest = tic;
    }
    // No bike has reached this lap line yet.
    if (earliest < 0) break;
    const int64_t laps = std::max(race.laps, 0);
    if (earliest >= start + limit) {
      race.race_laps = int(std::min<int64_t>(race.race_laps, h + laps));
      break;
    }
    race.race_laps = int(std::min<int64_t>(std::max<int64_t>(race.race_laps, h + laps + 1),
                                           kUnfixedLaps));
  }
}

void build_final_results(const Sequence& s, RaceState& race) {
  build_order(race, race.final_results);
  // Cleared for every slot, so bikes without an entry keep no value from an earlier build.
  race.penalty_tics.fill(0);
  race.lost_laps.fill(0);
  for (RunningEntry& e : race.final_results) {
    const BikeTiming& t = race.slots[size_t(e.slot)].timing;
    int64_t penalty = cutting_penalty(s, race, t);
    int lost = 0;
    const int b = best_lap_of(s, race, e.slot);
    // Only a best lap from the second on is used to trade penalty for laps; with none, the whole
    // penalty stays as time.
    const int64_t v = b >= 2 ? lap_tics_of(s, race, e.slot, b) : 0;
    if (v > 0 && penalty > v) {
      // Taken as whole laps first.
      while (penalty > v && e.gate_count > s.first) {
        e.gate_count -= s.normal;
        penalty -= v;
        ++lost;
      }
    }
    // Clamped so that last_tic plus the penalty still fits in an int.
    penalty = std::min<int64_t>(penalty, INT_MAX - int64_t(std::max(e.last_tic, 0)));
    e.last_tic += int(penalty);
    race.penalty_tics[size_t(e.slot)] = int(penalty);
    race.lost_laps[size_t(e.slot)] = lost;
  }
  // Penalties change gate counts and last tics, so the order is sorted again.
  sort_order(race.final_results);
}

}  // namespace

void sort_order(std::vector<RunningEntry>& entries) {
  heap_sort(entries.data(), entries.size(), compare_entries);
}

void build_order(const RaceState& race, std::vector<RunningEntry>& out) {
  out.clear();
  for (int i = 0; i < kMaxBikes; ++i) {
    if (race.slots[size_t(i)].bike == nullptr) continue;
    const BikeTiming& t = race.slots[size_t(i)].timing;
    RunningEntry e;
    e.slot = i;
    e.gate_count = t.gate_count;
    // A bike without a recorded last crossing sorts as if it crossed at tic 0.
    e.last_tic = std::max(0, tic_at(t, int64_t(t.gate_count) - 1));
    out.push_back(e);
  }
  sort_order(out);
}

void compute_order(RaceState& race, const Sequence& s) {
  // Once final, both orders stay frozen and the results are not written again.
  if (race.results_final) return;
  build_order(race, race.running_order);
  if (!s.active()) return;
  // Must run before race_over, since race_laps can change which bikes count as finished.
  timed_race_length(s, race);
  if (!race_over(s, race)) return;
  build_final_results(s, race);
  if (!race.final_results.empty() &&
      finished_test(s, race, race.final_results.front().slot))
    write_results(s, race);
  // Set even when the file was not written or the write failed, so a failure is not retried.
  race.results_final = true;
  if (const GameSeam& game = game_seam(); game.results_final) game.results_final(race);
}

}  // namespace timing_detail

using namespace timing_detail;

void compute_running_order(RaceState& race) { compute_order(race, current_sequence()); }

int expected_section_time(const RaceState& race, int a, int b) {
  return expected_section(current_sequence(), race, a, b);
}

bool off_course_at_last_gates(const RaceState& race, int slot, double bias_seconds,
                              double scale) {
  if (slot < 0 || slot >= kMaxBikes) return false;
  const BikeTiming& t = race.slots[size_t(slot)].timing;
  const int c = t.gate_count;
  if (c < 1) return false;
  // Tests each of the bike's last up to three gate stretches. b is the last recorded crossing
  // among the three before the stretch, or the race start; e is the next recorded crossing, or the
  // current tic when there is none.
  for (int s = std::max(1, c - 3); s <= c; ++s) {
    int64_t b = race.start_tic;
    for (int k = s - 1; k >= s - 3 && k >= 0; --k) {
      if (tic_at(t, k) >= 0) {
        b = tic_at(t, k);
        break;
      }
    }
    int64_t e = race.current_tic;
    for (int k = s; k < c; ++k) {
      if (tic_at(t, k) >= 0) {
        e = tic_at(t, k);
        break;
      }
    }
    for (const RunningEntry& r : race.running_order) {
      if (slot_bike(race, r.slot) == nullptr) continue;
      // The running order sorts by gate count descending, so no later bike has reached this gate
      // either.
      if (r.gate_count <= s) break;
      const BikeTiming& o = race.slots[size_t(r.slot)].timing;
      const int r1 = tic_at(o, s - 1);
      const int r2 = tic_at(o, s);
      if (r1 < 0 || r2 < 0) continue;
      // Only the first bike ahead with both crossings recorded is compared: true when the gap from
      // b to e reaches its time for the stretch times scale plus bias_seconds.
      if (tics_to_seconds(r2 - r1) * scale + bias_seconds +
              tics_to_seconds(int(b)) <= tics_to_seconds(int(e)))
        return true;
      break;
    }
  }
  return false;
}

double crossing_gap(const RaceState& race, int slot, int other) {
  if (slot < 0 || slot >= kMaxBikes || other < 0 || other >= kMaxBikes) return 0;
  const BikeTiming& a = race.slots[size_t(slot)].timing;
  const BikeTiming& b = race.slots[size_t(other)].timing;
  // Compares the last crossing both bikes have made; positive when other crossed it later. A tic
  // below 1 on either side gives 0.
  const int k = std::min(a.gate_count, b.gate_count) - 1;
  if (k < 0) return 0;
  const int ta = tic_at(a, k);
  const int tb = tic_at(b, k);
  if (ta < 1 || tb < 1) return 0;
  return tics_to_seconds(tb - ta);
}

}  // namespace ks

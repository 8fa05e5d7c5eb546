// Points series: the files, the rounds, the lineups, scoring and the standings table.
#include "race/series.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/heap_sort.h"
#include "fs/vfs.h"
#include "platform/vant.h"
#include "race/timing.h"
#include "track/track_list.h"

namespace ks {

namespace {

// A round: the events first..last, the last one round-ending.
struct Round {
  int first = 0;
  int last = 0;
};

// Rounds are built only from events whose round_ending() holds; each round runs from the event
// after the previous round end. Events after the last round-ending event belong to no round.
// Example: six events with round ends at 1 and 4 give {0,1} and {2,4}, and event 5 is left out of
// every round.
std::vector<Round> rounds_of(const PointsSeries& s) {
  std::vector<Round> rounds;
  int first = 0;
  for (int e = 0; e < s.event_count(); ++e) {
    if (!s.events[size_t(e)].round_ending()) continue;
    rounds.push_back({first, e});
    first = e + 1;
  }
  return rounds;
}

bool ends_with(std::string_view s, std::string_view tail) {
  // The size test comes first so substr is never asked for a start past the end of s.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string number_text(int n) {
  // Sixteen characters hold any 32-bit int with its sign and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", n);
  return buf;
}

// A double-quoted text (no escapes, white space before the quote skipped), or else one
// word. A quote that is never closed, or a text longer than kSeriesTextChars, fails.
bool read_text(VfsFile* f, std::string& out) {
  out.clear();
  int c = vfs_getc(f);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = vfs_getc(f);
  // A negative character means the end of the file, so there is no text at all.
  if (c < 0) return false;
  if (c != '"') {
    // The first character goes back so vfs_scan reads the whole word, not the word without its
    // first letter.
    vfs_ungetc(f, c);
    char word[kSeriesTextChars + 1];
    // The 1023 width matches kSeriesTextChars, so the scan always fits in word with its
    // terminator.
    if (vfs_scan(f, "%1023s", word) != 1) return false;
    out = word;
    return true;
  }
  for (;;) {
    c = vfs_getc(f);
    if (c < 0) return false;
    if (c == '"') return true;
    // A quoted text is capped here, since it is read one character at a time and has no scan
    // width.
    if (out.size() >= size_t(kSeriesTextChars)) return false;
    out.push_back(char(c));
  }
}

bool read_number(VfsFile* f, int& out) { return vfs_scan(f, "%d", &out) == 1; }

// Only the exact words Novice and Amateur are recognised; a misspelt word gives skill 2.
int skill_of_word(const char* word) {
  if (std::strcmp(word, "Novice") == 0) return 0;
  if (std::strcmp(word, "Amateur") == 0) return 1;
  return 2;  // "Expert" and anything else
}

// Zeroing positions and ranks leaves no stale results when completed is 0, whatever the arrays
// held before.
void clear_results(PointsSeries& s) {
  for (SeriesEvent& e : s.events) {
    e.positions.fill(0);
    e.round_ranks.fill(0);
  }
  s.completed = 0;
}

}  // namespace

// ---- the module state --------------------------------------------------------------------

SeriesState& series_state() {
  // A function-local static is built on the first call and shared by every caller afterwards.
  static SeriesState state;
  return state;
}

void read_points_series(const std::vector<const char*>& files, const TrackList& tracks,
                        int verbose) {
  SeriesState& st = series_state();
  // The state is reset first, so selected is 0 and nothing is entered whatever the list held
  // before.
  st = SeriesState{};
  // The series files are counted first so the list is reserved once and push_back never
  // reallocates it during the loop.
  size_t count = 0;
  for (const char* name : files)
    if (ends_with(name, ".series")) ++count;
  st.list.reserve(count);
  for (const char* name : files) {
    if (!ends_with(name, ".series")) continue;
    const std::string path = std::string("@") + name;
    VfsFile* f = vfs_open(path.c_str(), "rb");
    // A file that can't be opened is skipped without a log line, unlike one that fails to parse.
    if (f == nullptr) continue;
    PointsSeries s;
    std::string why;
    const bool ok = parse_series(f, name, tracks, verbose, s, &why);
    vfs_close(f);
    if (!ok) {
      if (verbose >= 1) vant_log("series %s dropped: %s\n", name, why.c_str());
      continue;
    }
    // A missing standings file leaves completed at 0 from parse_series, so the series starts at
    // its first event.
    if (VfsFile* sf = vfs_open(s.standings_name.c_str(), "rb")) {
      read_standings(sf, s);
      vfs_close(sf);
    }
    // The ranks depend on completed, so they can only be computed after the standings are read.
    rank_rounds(s);
    st.list.push_back(std::move(s));
  }
}

void free_points_series() { series_state() = SeriesState{}; }

PointsSeries* selected_series() {
  SeriesState& st = series_state();
  if (st.selected < 0 || st.selected >= int(st.list.size())) return nullptr;
  return &st.list[size_t(st.selected)];
}

void select_series(int i) {
  SeriesState& st = series_state();
  if (i >= 0 && i < int(st.list.size())) st.selected = i;
}

const SeriesEvent* entered_series_event() {
  const SeriesState& st = series_state();
  if (st.entered_series < 0 || st.entered_series >= int(st.list.size())) return nullptr;
  const PointsSeries& s = st.list[size_t(st.entered_series)];
  if (st.entered_event < 0 || st.entered_event >= s.event_count()) return nullptr;
  return &s.events[size_t(st.entered_event)];
}

// Only completed is reset, and the old positions are ignored because every reader stops at
// completed. An event entered before the reset fails the completed == e test in
// score_entered_event and is never scored.
void reset_series_points() {
  if (PointsSeries* s = selected_series()) s->completed = 0;
}

// ---- files -------------------------------------------------------------------------------

bool parse_series(VfsFile* f, const char* index_name, const TrackList& tracks, int verbose,
                  PointsSeries& s, std::string* why) {
  // Every failure goes through this lambda, so `why` is set at most once and only when the caller
  // passed it.
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  // The series is reset up front, so nothing from an earlier parse survives in it.
  s = PointsSeries{};
  s.file_name = index_name;
  if (!read_text(f, s.title)) return fail("no title");
  if (verbose >= 1) vant_log("series %s (%s)\n", index_name, s.title.c_str());

  int n = 0;
  char skill_word[kSeriesTextChars + 1];
  if (vfs_scan(f, "%d %1023s", &n, skill_word) != 2) return fail("no robot count and skill");
  // The count is bounded so the robots plus the local rider fit the kSeriesRiders per-rider
  // arrays.
  if (n < 0 || n > kMaxSeriesRobots)
    return fail("robot count " + number_text(n) + " is not 0.." + number_text(kMaxSeriesRobots));
  s.skill = skill_of_word(skill_word);
  for (int i = 0; i < n; ++i) {
    int number = 0;
    if (!read_number(f, number)) return fail("robot " + number_text(i + 1) + " has no number");
    // The lineup adds the number to 1000 and the plate shows seven characters.
    if (number < 0 || number > kMaxSeriesRobotNumber)
      return fail("robot number " + number_text(number) + " is not 0.." +
                  number_text(kMaxSeriesRobotNumber));
    s.robot_numbers.push_back(number);
  }

  int event_count = 0;
  if (!read_number(f, event_count)) return fail("no event count");
  if (event_count < 0) return fail("event count " + number_text(event_count) + " is negative");
  for (int e = 0; e < event_count; ++e) {
    SeriesEvent ev;
    const std::string which = "event " + number_text(e + 1);
    if (!read_text(f, ev.title)) return fail(which + " has no title");
    std::string dir;
    if (!read_text(f, dir)) return fail(which + " has no track");
    // The track is matched by exact directory name, and its index in tracks.dirs becomes ev.track.
    const auto found = std::find(tracks.dirs.begin(), tracks.dirs.end(), dir);
    if (found == tracks.dirs.end()) return fail(which + " names no track of the list: " + dir);
    ev.track = int(found - tracks.dirs.begin());
    if (verbose >= 1) vant_log("  event %s (%s)\n", dir.c_str(), ev.title.c_str());
    if (vfs_scan(f, "%d %d", &ev.minutes, &ev.laps) != 2)
      return fail(which + " has no minutes and laps");
    // Only the first 40 points are read; the rest of each 160-entry array stays 0, so places from
    // 41 on score nothing.
    for (int i = 0; i < kSeriesPointsInFile; ++i)
      if (!read_number(f, ev.moto_points[size_t(i)]))
        return fail(which + " has " + number_text(i) + " of 40 moto points");
    for (int i = 0; i < kSeriesPointsInFile; ++i)
      if (!read_number(f, ev.round_points[size_t(i)]))
        return fail(which + " has " + number_text(i) + " of 40 round points");
    if (verbose >= 1) vant_log("  event %s (%s)\n", dir.c_str(), ev.title.c_str());
    s.events.push_back(std::move(ev));
  }
  // The events are already zeroed here; this call mainly fixes completed at 0 until read_standings
  // runs.
  clear_results(s);
  s.standings_name = "@" + s.file_name + "_standings";
  return true;
}

void read_standings(VfsFile* f, PointsSeries& s) {
  s.completed = 0;
  const int riders = s.robot_count() + 1;
  // Places are collected in a side buffer, so an event that fails midway leaves its positions
  // untouched. Example: 3 robots, with the second event reading "2 1 5": 5 is outside 1..4, the
  // reading stops, and completed stays 1.
  std::array<int, kSeriesRiders> places{};
  for (int e = 0; e < s.event_count(); ++e) {
    for (int i = 0; i < riders; ++i) {
      int v = 0;
      // A place outside the field belongs to another version of the series file.
      if (!read_number(f, v) || v < 1 || v > riders) return;
      places[size_t(i)] = v - 1;
    }
    std::copy(places.begin(), places.begin() + riders, s.events[size_t(e)].positions.begin());
    // completed advances one event at a time, so it always counts the events read whole.
    s.completed = e + 1;
  }
}

// This writes the format read_standings reads: the 1-based place of each rider followed by a
// space, one line per completed event.
std::string standings_text(const PointsSeries& s) {
  std::string text;
  const int riders = s.robot_count() + 1;
  for (int e = 0; e < s.completed && e < s.event_count(); ++e) {
    for (int i = 0; i < riders; ++i) {
      text += number_text(s.events[size_t(e)].positions[size_t(i)] + 1);
      text += ' ';
    }
    text += '\n';
  }
  return text;
}

bool write_standings(const PointsSeries& s) {
  // This opens a replacement; the old file stays until vfs_commit succeeds.
  VfsFile* f = vfs_open_replace(s.standings_name.c_str());
  if (f == nullptr) {
    vant_log("Can't write %s: %s; the standings stay in memory\n", s.standings_name.c_str(),
             std::strerror(errno));
    return false;
  }
  const std::string text = standings_text(s);
  if (vfs_write(f, text.data(), text.size()) != text.size()) {
    // errno is saved before vfs_close, which may overwrite it.
    const int err = errno;
    vfs_close(f);  // the old standings stay
    vant_log("Can't write %s: %s; the standings stay in memory\n", s.standings_name.c_str(),
             std::strerror(err));
    return false;
  }
  if (!vfs_commit(f)) {
    vant_log("Can't write %s: %s; the standings stay in memory\n", s.standings_name.c_str(),
             std::strerror(errno));
    return false;
  }
  return true;
}

// ---- rounds and lineups ------------------------------------------------------------------

void rank_rounds(PointsSeries& s) {
  // Each call recomputes every rank from zero totals across all completed events, so it can be
  // repeated after any change to the results.
  const int riders = s.robot_count() + 1;
  std::array<int64_t, kSeriesRiders> total{};
  for (int e = 0; e < s.completed && e < s.event_count(); ++e) {
    SeriesEvent& ev = s.events[size_t(e)];
    for (int i = 0; i < riders; ++i) {
      // The clamp keeps a corrupt position from indexing past the points table.
      const int p = std::clamp(ev.positions[size_t(i)], 0, kSeriesRiders - 1);
      total[size_t(i)] += ev.moto_points[size_t(p)];
    }
    if (!ev.round_ending()) continue;
    std::array<bool, kSeriesRiders> taken{};
    // Ranks are handed out by repeated selection: the untaken rider with the highest total wins,
    // and on equal totals the better place in this round-ending event wins. Example: A and B both
    // on 45, with B placed 0 and A placed 1, gives B rank 0 and A rank 1.
    for (int rank = 0; rank < riders; ++rank) {
      int best = -1;
      for (int i = 0; i < riders; ++i) {
        if (taken[size_t(i)]) continue;
        if (best < 0 || total[size_t(i)] > total[size_t(best)] ||
            (total[size_t(i)] == total[size_t(best)] &&
             ev.positions[size_t(i)] < ev.positions[size_t(best)]))
          best = i;
      }
      taken[size_t(best)] = true;
      ev.round_ranks[size_t(best)] = rank;
      // Everyone starts the next round level.
      total[size_t(best)] = -1000000;
    }
  }
}

namespace {

// Start slot of the j-th rider taken from the worst previous result to the best.
int start_slot(int robots, int j) {
  // With 14 robots or fewer, the riders take every second slot from 6: j = 0 gives 6 and j = 14
  // gives 34. Larger fields fan out from slot 10 down and up in turn (j = 3 gives 8) and continue
  // in order from slot 21.
  if (robots <= 14) return 6 + 2 * j;
  static constexpr int kOutward[21] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5, 15,
                                       4,  16, 3,  17, 2,  18, 1,  19, 0,  20};
  // After slot 20 the slots follow in order; fields of more than 40 riders continue
  // the same way up to the last slot.
  return j < 21 ? kOutward[j] : j;
}

int rider_code(const PointsSeries& s, int i) {
  // Index robot_count() is the local rider; each robot's code is kLineupNumbered plus its file
  // number.
  return i == s.local_rider() ? kLineupHuman : kLineupNumbered + s.robot_numbers[size_t(i)];
}

}  // namespace

bool next_event_lineup(const PointsSeries& s, Lineup& lineup) {
  lineup.fill(kLineupEmpty);
  if (s.complete()) return false;
  const int n = s.robot_count();
  if (s.completed == 0) {
    // The first event lines up the robots in file order with the local rider last, so the lineup
    // holds codes 0..n.
    for (int i = 0; i <= n; ++i) lineup[size_t(i)] = rider_code(s, i);
    return true;
  }
  const SeriesEvent& prev = s.events[size_t(s.completed - 1)];
  int j = 0;
  // Positions are walked from worst to best, with min folding out-of-range positions into the last
  // one. Riders sharing a position go in index order, the local rider last. Example: 2 robots
  // placed 0 and 2 and the local rider placed 1 give robot 1 slot 6, the local rider slot 8 and
  // robot 0 slot 10.
  for (int p = n; p >= 0; --p) {
    for (int i = 0; i <= n; ++i) {  // robots in file order, the local rider last
      if (std::min(prev.positions[size_t(i)], n) != p) continue;
      lineup[size_t(start_slot(n, j))] = rider_code(s, i);
      ++j;
    }
  }
  return true;
}

// ---- scoring -----------------------------------------------------------------------------

int64_t current_cutting_penalty(const RaceState& race, int slot) {
  if (slot < 0 || slot >= kMaxBikes) return 0;
  const std::vector<int>& c = race.slots[size_t(slot)].timing.crossings;
  int64_t penalty = 0;
  int skipped = 0;
  // A crossing of -1 marks a gate that was never taken.
  for (size_t k = 0; k < c.size(); ++k) {
    if (c[k] < 0) {
      ++skipped;
      continue;
    }
    // At the first taken gate after a run of skipped gates, the time since the last taken gate (or
    // since tic 0 when none was taken) is compared with the expected section time plus one second.
    // Example: crossings [100, -1, 130] and an expected total of 80 give 80 - 30, so a penalty of
    // 50.
    if (skipped > 0) {
      const int before = int(k) - skipped - 1;
      const int64_t expected =
          int64_t(expected_section_time(race, before, int(k))) + kTicsPerSecond;
      const int64_t from = before >= 0 ? c[size_t(before)] : 0;
      const int64_t took = int64_t(c[k]) - from;
      if (took < expected) penalty += expected - took;
    }
    skipped = 0;
  }
  return penalty;
}

void score_series_event(PointsSeries& s, int e, const RaceState& race) {
  if (e < 0 || e >= s.event_count()) return;
  SeriesEvent& ev = s.events[size_t(e)];
  const int n = s.robot_count();
  // Every rider starts on position n, so riders never matched in the order share the last place.
  ev.positions.fill(0);
  for (int i = 0; i <= n; ++i) ev.positions[size_t(i)] = n;  // unscored riders are last
  std::array<bool, kSeriesRiders> scored{};
  const bool final = race.results_final;
  // q counts the places given out, so a rider who isn't scored takes no place and everyone behind
  // moves up.
  const std::vector<RunningEntry>& order = final ? race.final_results : race.running_order;
  int q = 0;
  for (const RunningEntry& entry : order) {
    const int slot = entry.slot;
    if (slot < 0 || slot >= kMaxBikes) continue;
    if (race.slots[size_t(slot)].kind == SlotKind::local) {
      if (!scored[size_t(n)] &&
          (final || (finished_now(race, slot) && current_cutting_penalty(race, slot) == 0))) {
        ev.positions[size_t(n)] = q++;
        scored[size_t(n)] = true;
      }
      // The local rider's plate may repeat a robot's number; it never scores that robot.
      continue;
    }
    const BikeState* bike = slot_bike(race, slot);
    if (bike == nullptr) continue;
    // The plate is read only up to its first NUL, so it compares equal to number_text of the
    // robot's number.
    const std::string plate(bike->number.data(), strnlen(bike->number.data(), bike->number.size()));
    for (int i = 0; i < n; ++i) {
      // Each robot once, so two robots of one number both get their places.
      if (scored[size_t(i)] || number_text(s.robot_numbers[size_t(i)]) != plate) continue;
      ev.positions[size_t(i)] = q++;
      scored[size_t(i)] = true;
      break;
    }
  }
}

void score_entered_event(const RaceState& race) {
  SeriesState& st = series_state();
  const int si = st.entered_series;
  const int e = st.entered_event;
  // Nothing entered: no scoring and no write.
  if (si < 0) return;
  // The entered event is forgotten before any early return, so each entry is scored at most once.
  st.entered_series = st.entered_event = -1;
  if (si >= int(st.list.size())) return;
  PointsSeries& s = st.list[size_t(si)];
  // Points reset after the event was entered: nothing to score.
  if (s.completed != e || e >= s.event_count()) return;
  score_series_event(s, e, race);
  // completed must go up before rank_rounds and write_standings, so both include the new event.
  ++s.completed;
  rank_rounds(s);
  write_standings(s);
}

// ---- the standings table -----------------------------------------------------------------

namespace {

struct RankedRider {
  int rider = 0;
  int64_t total = 0;
  int last_rank = 0;
};

// Points and ranks are shown only once the round's last event is completed. Other round sizes show
// the points and the 1-based rank. Example: a complete two-moto round with rank 0, 25 points and
// places 1 and 2 gives "25 (1-2)".
std::string round_cell(const PointsSeries& s, const Round& r, int rider) {
  const SeriesEvent& end = s.events[size_t(r.last)];
  const int motos = r.last - r.first + 1;
  const bool complete = r.last < s.completed;
  char buf[96];
  auto place = [&](int e) { return s.events[size_t(e)].positions[size_t(rider)] + 1; };
  const int rank = end.round_ranks[size_t(rider)];
  if (motos == 2) {
    if (complete) {
      std::snprintf(buf, sizeof buf, "%d (%d-%d)", end.round_points[size_t(rank)], place(r.first),
                    place(r.last));
      return buf;
    }
    // A two-moto round half done shows only its first place, as "- (3-)".
    if (r.first < s.completed) {
      std::snprintf(buf, sizeof buf, "- (%d-)", place(r.first));
      return buf;
    }
    return "-";
  }
  if (!complete) return "-";
  if (motos == 3) {
    std::snprintf(buf, sizeof buf, "%d (%d-%d-%d)", end.round_points[size_t(rank)], place(r.first),
                  place(r.first + 1), place(r.last));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%d (%d)", end.round_points[size_t(rank)], rank + 1);
  return buf;
}

}  // namespace

StandingsTable series_standings(const PointsSeries& s, const char* local_number) {
  StandingsTable table;
  char buf[1024];
  // %.900s keeps the title inside buf with room for the fixed words.
  if (!s.complete())
    std::snprintf(buf, sizeof buf, "Next Event: %.900s",
                  s.events[size_t(s.completed)].title.c_str());
  else
    std::snprintf(buf, sizeof buf, "%.900s Final Standings", s.title.c_str());
  table.title = buf;

  const std::vector<Round> rounds = rounds_of(s);
  const int riders = s.robot_count() + 1;
  const int round_count = int(rounds.size());
  // There is always at least one block, so a series without rounds still shows the No. and Total
  // columns. Example: 10 rounds give two blocks, rounds 0-7 and 8-9.
  const int blocks =
      std::max(1, (round_count + kStandingsRoundsPerBlock - 1) / kStandingsRoundsPerBlock);
  for (int b = 0; b < blocks; ++b) {
    StandingsBlock block;
    block.first_round = b * kStandingsRoundsPerBlock;
    const int end_round = std::min(round_count, block.first_round + kStandingsRoundsPerBlock);
    block.header = {"No.", "Total"};
    for (int r = block.first_round; r < end_round; ++r)
      block.header.push_back("Rd " + number_text(r + 1));

    // Totals over the completed rounds up to the block's last; the latest of them breaks ties.
    std::vector<RankedRider> ranked(static_cast<size_t>(riders));
    int latest = -1;
    // latest is the last completed round within this block's range, so each block ranks by totals
    // up to its own last round.
    for (int r = 0; r < end_round; ++r)
      if (rounds[size_t(r)].last < s.completed) latest = r;
    for (int i = 0; i < riders; ++i) {
      RankedRider& k = ranked[size_t(i)];
      k.rider = i;
      for (int r = 0; r <= latest; ++r) {
        const SeriesEvent& ev = s.events[size_t(rounds[size_t(r)].last)];
        k.total += ev.round_points[size_t(ev.round_ranks[size_t(i)])];
      }
      // With no completed round, every last_rank stays 0 and only the totals decide.
      if (latest >= 0)
        k.last_rank = s.events[size_t(rounds[size_t(latest)].last)].round_ranks[size_t(i)];
    }
    // The comparator returns -1 when x has the higher total or, on equal totals, the better latest
    // round rank.
    heap_sort(ranked.data(), ranked.size(), [](const RankedRider& x, const RankedRider& y) {
      if (x.total != y.total) return x.total > y.total ? -1 : 1;
      if (x.last_rank != y.last_rank) return x.last_rank < y.last_rank ? -1 : 1;
      return 0;
    });

    for (size_t row_index = 0; row_index < ranked.size(); ++row_index) {
      const RankedRider& k = ranked[row_index];
      StandingsRow row;
      row.rider = k.rider;
      row.total = k.total;
      row.shaded = row_index % 2 == 1;
      if (k.rider == s.local_rider())
        row.cells.push_back({local_number != nullptr ? local_number : "", kStandingsLocalRider});
      else
        row.cells.push_back({number_text(s.robot_numbers[size_t(k.rider)]), kStandingsWhite});
      row.cells.push_back({std::to_string(k.total), kStandingsWhite});
      for (int r = block.first_round; r < end_round; ++r)
        row.cells.push_back({round_cell(s, rounds[size_t(r)], k.rider), kStandingsWhite});
      block.rows.push_back(std::move(row));
    }
    table.blocks.push_back(std::move(block));
  }
  return table;
}

}  // namespace ks

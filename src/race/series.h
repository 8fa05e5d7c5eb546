// Points series: championships of the local rider against a fixed field of robots over a
// list of events (motos) on the game's tracks. Series come from ".series" files in the file
// list; each keeps its progress in "@<file>_standings" in the home folder.
//
// Sections: records - the module state - files - rounds and lineups - scoring - the
// standings table. Starting an event needs the race reset and lives in game/series_events.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "race/race_state.h"

namespace ks {

struct TrackList;
struct VfsFile;

// ---- records -----------------------------------------------------------------------------

// Per-rider tables hold this many entries: robots 0..N-1 in file order, then the local
// rider at index N.
constexpr int kSeriesRiders = 160;
constexpr int kMaxSeriesRobots = kSeriesRiders - 1;
// Points values a series file gives per event, for places and for round ranks.
constexpr int kSeriesPointsInFile = 40;
// The longest title or track name a series file may hold.
constexpr int kSeriesTextChars = 1023;
// Race numbers fit the 7-character number plate.
constexpr int kMaxSeriesRobotNumber = 9999999;

struct SeriesEvent {
  std::string title;
  int track = 0;    // index into the track list
  int minutes = 0;  // 0 = no time limit
  int laps = 0;
  std::array<int, kSeriesRiders> moto_points{};   // by finishing position, 0 = winner
  std::array<int, kSeriesRiders> round_points{};  // by round rank
  std::array<int, kSeriesRiders> positions{};     // per rider, 0-based (completed events)
  std::array<int, kSeriesRiders> round_ranks{};   // per rider (completed round-ending events)
  // The last moto of a round.
  bool round_ending() const { return round_points[0] != 0; }
};

struct PointsSeries {
  std::string title;
  std::string file_name;       // index name of the ".series" file
  std::string standings_name;  // "@" + file_name + "_standings"
  std::vector<SeriesEvent> events;
  int completed = 0;  // events scored; events[completed] is the next one
  int skill = 2;      // Robot Skill index: 0 Novice, 1 Amateur, 2 Expert
  std::vector<int> robot_numbers;

  int robot_count() const { return static_cast<int>(robot_numbers.size()); }
  int event_count() const { return static_cast<int>(events.size()); }
  int local_rider() const { return robot_count(); }
  bool complete() const { return completed >= event_count(); }
};

// ---- the module state --------------------------------------------------------------------

struct SeriesState {
  std::vector<PointsSeries> list;
  int selected = 0;  // the series whose page the menu shows
  // The event entered with "Enter Next Event" and not scored yet; (-1, -1) when none.
  int entered_series = -1;
  int entered_event = -1;
};
SeriesState& series_state();

// Builds the series list from the ".series" names of `files` (file-list order), reads each
// one's standings and ranks its rounds; nothing is entered and series 0 is selected. At
// verbose 1 or more the reader logs each series, its events and why a file was dropped.
void read_points_series(const std::vector<const char*>& files, const TrackList& tracks,
                        int verbose);
void free_points_series();

// The selected series, or null when the list is empty.
PointsSeries* selected_series();
// Selects series i (ignored when out of range).
void select_series(int i);
// The entered event's record, or null when none is entered.
const SeriesEvent* entered_series_event();
// "Reset Points": the selected series starts again at its first event. The standings file
// stays until the next event of that series is scored.
void reset_series_points();

// ---- files -------------------------------------------------------------------------------

// Parses a series file. False (with `why` set) when the file breaks a rule; `series` is
// then unspecified. The standings are not read here.
bool parse_series(VfsFile* f, const char* index_name, const TrackList& tracks, int verbose,
                  PointsSeries& series, std::string* why = nullptr);

// Reads the standings from f: N + 1 positions (1-based) per event, up to the event count.
// An event that can't be read whole, or holds a place outside 1..N+1, ends the reading.
// Sets `completed` to the number of events read whole.
void read_standings(VfsFile* f, PointsSeries& series);
// The standings file's text for the completed events.
std::string standings_text(const PointsSeries& series);
// Replaces the standings file whole (temporary file, flush, sync, rename). False, with a
// log line, when it can't be written; the scores stay in memory.
bool write_standings(const PointsSeries& series);

// ---- rounds and lineups ------------------------------------------------------------------

// Round ranks of every completed round-ending event, from the running moto-points totals.
void rank_rounds(PointsSeries& series);

// The lineup of the next event (codes of the race reset): the first event in file order
// with the local rider last; later events from the worst result of the previous event to
// the best, into the fixed start-slot tables. False when the series is complete.
bool next_event_lineup(const PointsSeries& series, Lineup& lineup);

// ---- scoring -----------------------------------------------------------------------------

// The local rider's cutting penalty as it stands, tics (the sum over gaps of skipped gates
// of the expected section time plus 1 s minus the time taken, where positive).
int64_t current_cutting_penalty(const RaceState& race, int slot);

// Scores event e of the series from the race: the final results when final, else the
// running order (the local rider then counts only when finished without a cutting
// penalty). Riders not scored take the last place. Does not touch `completed`.
void score_series_event(PointsSeries& series, int e, const RaceState& race);

// The hook of the race reset, the results becoming final and shutdown: scores the entered
// event, if any and still current, ranks the rounds again, forgets the entered event and
// rewrites the standings file.
void score_entered_event(const RaceState& race);

// ---- the standings table -----------------------------------------------------------------

struct StandingsColour {
  float r = 1, g = 1, b = 1, a = 1;
};
constexpr StandingsColour kStandingsWhite{1, 1, 1, 1};
constexpr StandingsColour kStandingsLocalRider{0.75f, 0.75f, 1.0f, 1};
constexpr StandingsColour kStandingsShade{1, 1, 1, 0.25f};

struct StandingsCell {
  std::string text;
  StandingsColour colour = kStandingsWhite;
};

struct StandingsRow {
  int rider = 0;  // series rider index (N = the local rider)
  int64_t total = 0;
  bool shaded = false;  // every second row: a translucent background (kStandingsShade)
  // "No.", "Total", then one cell per round of the block.
  std::vector<StandingsCell> cells;
};

// Rounds 8b+1 .. 8b+8.
struct StandingsBlock {
  int first_round = 0;              // 0-based
  std::vector<std::string> header;  // "No.", "Total", "Rd %d" ...
  std::vector<StandingsRow> rows;
};

struct StandingsTable {
  std::string title;  // "Next Event: ..." or "... Final Standings"
  std::vector<StandingsBlock> blocks;
};

constexpr int kStandingsRoundsPerBlock = 8;

// The table of the series page; `local_number` is the local rider's number text.
StandingsTable series_standings(const PointsSeries& series, const char* local_number);

}  // namespace ks

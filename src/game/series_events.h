// The points series in the game: reading them at start-up, the scoring hooks, and the
// series page's commands that start the next event as a race.
#pragma once

#include <vector>

namespace ks {

struct GameState;

// Start-up, after the track list exists: reads the series of the file list and hooks
// scoring into the race reset, the results becoming final and shutdown.
void start_up_points_series(const std::vector<const char*>& files, int verbose);

// Starts event C of the selected series as a race: its lineup, its track selected in the
// Track choice, its minutes and laps and the series' robot skill. False when the series is
// complete (or there is none) or the race can't be loaded.
bool start_next_event(GameState& g);

// What a series-page command did: whether the menu closes, whether a race started.
struct SeriesCommand {
  bool close_menu = false;
  bool started = false;
};
// "Enter Next Event": nothing while an event of the selected series is entered; otherwise
// the menu closes and, when the race starts, its event becomes the entered one.
SeriesCommand enter_next_event(GameState& g);
// "Practice Next Event": the menu closes and the next event starts unscored.
SeriesCommand practice_next_event(GameState& g);

}  // namespace ks

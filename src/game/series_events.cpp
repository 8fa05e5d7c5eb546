// Starting series events through the race reset, and the series' scoring hooks.
#include "game/series_events.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "game/config.h"
#include "game/game.h"
#include "race/race_state.h"
#include "race/series.h"
#include "seams/seams.h"
#include "settings/sim_options.h"
#include "tic/race.h"
#include "track/track_list.h"

namespace ks {

namespace {

// ---- not built yet ---------------------------------------------------------------------

// Leaves the race server: a series event is raced offline.
void disconnect_from_server() {}

}  // namespace

void start_up_points_series(const std::vector<const char*>& files, int verbose) {
  read_points_series(files, track_list(), verbose);
  GameSeam& game = game_seam();
  game.score_series_event = [] { score_entered_event(race_state()); };
  game.results_final = [](RaceState& race) { score_entered_event(race); };
}

bool start_next_event(GameState& g) {
  const PointsSeries* s = selected_series();
  if (s == nullptr || s->complete()) return false;
  Lineup lineup{};
  if (!next_event_lineup(*s, lineup)) return false;
  const SeriesEvent& ev = s->events[size_t(s->completed)];
  const TrackList& tracks = track_list();
  if (ev.track < 0 || ev.track >= int(tracks.dirs.size())) return false;
  const std::string dir = tracks.dirs[size_t(ev.track)];

  // The event's track becomes the Track choice, which the reset loads.
  g.selected_track = ev.track;
  set_text(settings().track.data(), kTrackNameChars, dir.c_str());
  sim_options().track = dir;
  disconnect_from_server();

  RaceResetRequest r;
  r.lineup = &lineup;
  r.playback = false;
  r.record = settings().record.index == 1;
  r.time_limit = int(std::clamp<int64_t>(int64_t(ev.minutes) * 60 * kTicsPerSecond, 0, INT_MAX));
  r.laps = std::max(ev.laps, 0);
  r.skill = s->skill;
  r.track = dir;
  // The reset first scores any entered event, which may move another series on.
  return reset_race(r);
}

SeriesCommand enter_next_event(GameState& g) {
  SeriesState& st = series_state();
  if (st.entered_series >= 0 && st.entered_series == st.selected) return {};
  SeriesCommand c;
  c.close_menu = true;
  c.started = start_next_event(g);
  if (c.started) {
    st.entered_series = st.selected;
    st.entered_event = selected_series()->completed;
  }
  return c;
}

SeriesCommand practice_next_event(GameState& g) {
  SeriesCommand c;
  c.close_menu = true;
  c.started = start_next_event(g);
  return c;
}

}  // namespace ks

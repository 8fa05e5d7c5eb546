// ".series" files from hostile bytes: the drop rules, then everything built from a kept
// series (the bytes read again as its standings, the rounds, the lineup, the table).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fs/vfs.h"
#include "race/series.h"
#include "track/track_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The track list is built once and holds two tracks, so every event's track must be 0 or 1.
  static const ks::TrackList tracks = [] {
    ks::TrackList t;
    t.dirs = {"rabbithill", "sandridge"};
    t.long_names = {"Rabbit Hill MX", "Sand Ridge MX"};
    return t;
  }();
  ks::PointsSeries s;
  ks::VfsFile* f = ks::vfs_open_memory(data, size);
  const bool kept = ks::parse_series(f, "fuzz.series", tracks, 0, s);
  ks::vfs_close(f);
  // A rejected series ends the run, and only a kept one goes on to the checks below.
  if (!kept) return 0;
  const int n = s.robot_count();
  // A freshly parsed series has completed no events; completed events come only from the standings
  // read below.
  if (n < 0 || n > ks::kMaxSeriesRobots || s.completed != 0) std::abort();
  for (int number : s.robot_numbers)
    if (number < 0 || number > ks::kMaxSeriesRobotNumber) std::abort();
  for (const ks::SeriesEvent& e : s.events) {
    if (e.track < 0 || e.track >= 2) std::abort();
    if (e.title.size() > size_t(ks::kSeriesTextChars)) std::abort();
  }

  // The same bytes are read a second time, now as standings for the kept series.
  f = ks::vfs_open_memory(data, size);
  ks::read_standings(f, s);
  ks::vfs_close(f);
  if (s.completed < 0 || s.completed > s.event_count()) std::abort();
  ks::rank_rounds(s);
  ks::Lineup lineup{};
  // next_event_lineup must succeed exactly when the series is not complete, so equal results
  // abort.
  if (ks::next_event_lineup(s, lineup) == s.complete()) std::abort();
  const ks::StandingsTable t = ks::series_standings(s, "1");
  for (const ks::StandingsBlock& b : t.blocks)
    if (b.rows.size() != size_t(n + 1)) std::abort();
  return 0;
}

// Standings files from hostile bytes against fixed series (a small and a large field):
// places stay inside the field, rounds rank every rider once, the lineup seats every rider
// once, and the written text reads back the same.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fs/vfs.h"
#include "race/series.h"

namespace {

// Builds a fixed series of nine events with the given robot count and fixed points tables, so only
// the standings bytes vary between runs.
ks::PointsSeries make_series(int robots) {
  ks::PointsSeries s;
  s.title = "Fuzz";
  s.standings_name = "@fuzz.series_standings";
  // i % 5 cycles the numbers over 20 to 24. With 3 robots they are 20, 21 and 22; with 45, each
  // number appears nine times.
  for (int i = 0; i < robots; ++i) s.robot_numbers.push_back(20 + i % 5);  // numbers repeat
  // Rounds of 2, 3, 1 and 2 motos, then a moto that ends no round.
  const bool ends[] = {false, true, false, false, true, true, false, true, false};
  for (bool end : ends) {
    ks::SeriesEvent e;
    e.title = "E";
    for (int p = 0; p < 40; ++p) e.moto_points[size_t(p)] = std::max(0, 25 - p);
    if (end)
      for (int p = 0; p < 40; ++p) e.round_points[size_t(p)] = std::max(0, 50 - 2 * p);
    s.events.push_back(e);
  }
  return s;
}

// The series is taken by value, so every run starts from the unchanged static copy.
void check(ks::PointsSeries s, const uint8_t* data, size_t size) {
  ks::VfsFile* f = ks::vfs_open_memory(data, size);
  ks::read_standings(f, s);
  ks::vfs_close(f);
  const int n = s.robot_count();
  if (s.completed < 0 || s.completed > s.event_count()) std::abort();
  // Riders run from index 0 to n, which makes n + 1 of them, and each completed event's position
  // must lie in [0, n].
  for (int e = 0; e < s.completed; ++e)
    for (int i = 0; i <= n; ++i)
      if (s.events[size_t(e)].positions[size_t(i)] < 0 ||
          s.events[size_t(e)].positions[size_t(i)] > n)
        std::abort();

  ks::rank_rounds(s);
  // In each completed round-ending event, round_ranks must be a permutation of 0..n; seen catches
  // any rank given twice.
  for (int e = 0; e < s.completed; ++e) {
    const ks::SeriesEvent& ev = s.events[size_t(e)];
    if (!ev.round_ending()) continue;
    std::array<bool, ks::kSeriesRiders> seen{};
    for (int i = 0; i <= n; ++i) {
      const int r = ev.round_ranks[size_t(i)];
      if (r < 0 || r > n || seen[size_t(r)]) std::abort();
      seen[size_t(r)] = true;
    }
  }

  ks::Lineup lineup{};
  // A lineup must fill exactly n + 1 nonzero seats, of which exactly one is kLineupHuman. No
  // lineup is allowed only once the series is complete.
  if (ks::next_event_lineup(s, lineup)) {
    if (std::count_if(lineup.begin(), lineup.end(), [](int c) { return c != 0; }) != n + 1)
      std::abort();
    if (std::count(lineup.begin(), lineup.end(), ks::kLineupHuman) != 1) std::abort();
  } else if (!s.complete()) {
    std::abort();
  }

  const ks::StandingsTable t = ks::series_standings(s, "7");
  if (t.blocks.empty()) std::abort();
  // Each block must have a row for every rider, sorted so that totals never rise down the table.
  for (const ks::StandingsBlock& b : t.blocks) {
    if (b.rows.size() != size_t(n + 1)) std::abort();
    for (size_t r = 1; r < b.rows.size(); ++r)
      if (b.rows[r - 1].total < b.rows[r].total) std::abort();
  }

  // Round trip: the written standings text, read into a copy, must give back the same completed
  // count and the same positions for every completed event.
  const std::string text = ks::standings_text(s);
  ks::PointsSeries again = s;
  f = ks::vfs_open_memory(text.data(), text.size());
  ks::read_standings(f, again);
  ks::vfs_close(f);
  if (again.completed != s.completed) std::abort();
  for (int e = 0; e < s.completed; ++e)
    if (again.events[size_t(e)].positions != s.events[size_t(e)].positions) std::abort();
}

}  // namespace

// Both series are built once per process. The 3-robot and 45-robot fields run the same bytes
// against a small and a large field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ks::PointsSeries small = make_series(3);
  static const ks::PointsSeries large = make_series(45);
  check(small, data, size);
  check(large, data, size);
  return 0;
}

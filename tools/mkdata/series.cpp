// The shipped points series, packed into "zzzz.saf" beside the shapes: a short one for a
// first evening and a full championship, both over the generated tracks.
#include <string>
#include <vector>

#include "mkdata.h"

namespace ks::mkdata {

namespace {

// Points for places 1..20 of a moto and for the overall ranks of a round; the rest score 0.
const std::vector<int> kPoints = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11,
                                  10, 9,  8,  7,  6,  5,  4,  3,  2,  1};

struct Moto {
  std::string title;
  std::string track;
  int minutes = 0;
  int laps = 0;
  bool ends_round = false;
};

// The 40 values of a points table, ten to a line.
std::string points_lines(const std::vector<int>& head) {
  std::string s;
  for (int i = 0; i < 40; ++i) {
    s += std::to_string(i < static_cast<int>(head.size()) ? head[static_cast<size_t>(i)] : 0);
    s += (i % 10 == 9) ? "\n" : " ";
  }
  return s;
}

std::string series_text(const std::string& title, const std::string& skill,
                        const std::vector<int>& robots, const std::vector<Moto>& motos) {
  std::string s = "\"" + title + "\"\n" + std::to_string(robots.size()) + " " + skill + "\n";
  for (size_t i = 0; i < robots.size(); ++i)
    s += std::to_string(robots[i]) + (i + 1 == robots.size() ? "\n" : " ");
  s += std::to_string(motos.size()) + "\n";
  for (const Moto& m : motos) {
    s += "\n\"" + m.title + "\"\n\"" + m.track + "\"\n";
    s += std::to_string(m.minutes) + " " + std::to_string(m.laps) + "\n";
    s += points_lines(kPoints);
    // Only the last moto of a round pays round points.
    s += points_lines(m.ends_round ? kPoints : std::vector<int>{});
  }
  return s;
}

// Rounds of two motos each, on the given tracks in turn.
std::vector<Moto> two_moto_rounds(const std::vector<std::string>& tracks, int rounds, int laps) {
  std::vector<Moto> motos;
  for (int r = 1; r <= rounds; ++r) {
    const std::string& track = tracks[static_cast<size_t>(r - 1) % tracks.size()];
    for (int m = 1; m <= 2; ++m) {
      Moto moto;
      moto.title = "Round " + std::to_string(r) + ", Moto " + std::to_string(m);
      moto.track = track;
      moto.laps = laps;
      moto.ends_round = m == 2;
      motos.push_back(moto);
    }
  }
  return motos;
}

}  // namespace

bool write_series(const Output& out) {
  bool ok = true;
  // Robot numbers from the built-in identities (20..99), so every rider has his own look.
  ok = stage_file(out, "first_evening.series",
                  series_text("First Evening", "Novice", {23, 27, 31, 44, 52, 61, 78, 86},
                              two_moto_rounds({"rabbithill", "sandridge"}, 2, 3))) &&
       ok;
  ok = stage_file(
           out, "championship.series",
           series_text("Kessra Championship", "Amateur", {21, 24, 25, 29, 33, 36, 40, 42, 47, 51,
                                                          55, 58, 63, 66, 70, 74, 81, 88, 93, 97},
                       two_moto_rounds({"rabbithill", "sandridge"}, 8, 5))) &&
       ok;
  return ok;
}

}  // namespace ks::mkdata

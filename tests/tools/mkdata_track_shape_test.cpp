// The generated tracks can be ridden at the speeds their approaches give: a step-up's
// kicker leaves at a moderate angle, the finish double can be rolled, a tabletop's landing
// is long enough to be met over a range of take-off speeds, and the raised track falls to
// the ground beside it over shoulders a bike can roll off and climb back over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/math.h"
#include "mkdata.h"

namespace ks {
namespace {

// Steepest rise (positive) or fall (negative, as its magnitude) of the lap's feature
// profile over [from, to).
double steepest(const mkdata::Path& p, double from, double to, bool rising) {
  double best = 0;
  for (double s = from; s + 0.5 < to; s += 0.25) {
    const double slope = (p.surface_height(s + 0.5) - p.surface_height(s)) / 0.5;
    best = std::max(best, rising ? slope : -slope);
  }
  return best;
}

TEST(MkdataTrackShape, KickersAndLandingsSuitTheirSpeeds) {
  int step_ups = 0, finish_jumps = 0;
  for (const mkdata::TrackLayout& t : mkdata::build_layouts()) {
    SCOPED_TRACE(t.dir);
    int tabletops = 0;
    for (const mkdata::Feature& f : t.features) {
      if (f.kind == mkdata::FeatureKind::step_up) {
        ++step_ups;
        // A 10 ft face (32 degrees at the lip) threw every bike nose-first onto the deck.
        EXPECT_LT(steepest(t.lap, f.begin, f.begin + 18, true), std::tan(25 * kPi / 180));
      }
      if (f.kind == mkdata::FeatureKind::tabletop) {
        ++tabletops;
        // A 16 ft landing was met only from 40.5 to 44 ft/s off the lip.
        const double mid = (f.begin + f.end) / 2;
        EXPECT_LT(steepest(t.lap, mid, f.end + 1, false), 0.35);
      }
      if (f.kind == mkdata::FeatureKind::finish_jump) {
        ++finish_jumps;
        // A rider short of the speed that clears it rolls it; at 14 ft/s, off a take-off
        // whose back fell 6 ft in 8 (1.1 at its steepest), he came down on his nose.
        EXPECT_LT(steepest(t.lap, f.begin, f.begin + 30, false), 0.7);
      }
    }
    EXPECT_GT(tabletops, 0);
  }
  EXPECT_GT(step_ups, 0);
  EXPECT_GT(finish_jumps, 0);
}

TEST(MkdataTrackShape, ShouldersFallGently) {
  for (const mkdata::TrackLayout& t : mkdata::build_layouts()) {
    SCOPED_TRACE(t.dir);
    mkdata::TerrainResult r;
    ASSERT_TRUE(mkdata::shape_terrain(t, r));
    const HeightField& hf = r.hf;
    const int n = hf.size;
    const double spacing = t.spacing;
    // The slope across the shoulder, sample to sample, where both samples lie in it.
    std::vector<double> slopes;
    auto in_shoulder = [&](size_t k) {
      const mkdata::SampleInfo& si = r.info[k];
      const double u = std::fabs(si.d) - si.half_width;
      return si.path == 0 && u > 1 && u < 10;
    };
    for (int j = 0; j + 1 < n; ++j) {
      for (int i = 0; i + 1 < n; ++i) {
        const size_t k = static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(i);
        if (!in_shoulder(k)) continue;
        for (size_t other : {k + 1, k + static_cast<size_t>(n)}) {
          if (!in_shoulder(other)) continue;
          slopes.push_back(std::fabs(double(hf.heights[other] - hf.heights[k])) / spacing);
        }
      }
    }
    ASSERT_GT(slopes.size(), 1000u);
    std::sort(slopes.begin(), slopes.end());
    // Shoulders falling over 1.8 times their drop made these 0.45 to 0.63 and 0.78 to 0.81;
    // robots that ran wide fell there, or were launched climbing back on.
    EXPECT_LT(slopes[slopes.size() * 9 / 10], 0.35);
    EXPECT_LT(slopes[slopes.size() * 99 / 100], 0.55);
  }
}

}  // namespace
}  // namespace ks

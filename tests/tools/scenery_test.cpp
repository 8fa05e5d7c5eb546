// The scenery of the generated tracks, read back through the game's own readers: the sky
// cube meets itself along every edge and has the sun where the lighting puts it, the lens
// flare's textures are there, every checkpoint selects a camera that stands off the track
// and sees it, no billboard stands on a riding surface, and the flaggers' sequences load.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "image/image_files.h"
#include "image/image_io.h"
#include "base/math.h"
#include "support/test_support.h"
#include "track/heightfield.h"
#include "track/terrain_io.h"
#include "track/track.h"
#include "track/track_list.h"
#include "mkdata.h"

namespace ks {
namespace {

// ---- the data tree ------------------------------------------------------------------------

struct LoadedTrack {
  std::string dir;
  std::unique_ptr<HeightField> hf;
  Track track;
  int off_track = 0;  // the material that covers most of the ground
};

class Scenery : public test::DataTreeTest {
 protected:
  void SetUp() override {
    DataTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GE(build_track_list(), 2) << "the default tree has two tracks";
  }

  // Every track of the tree, with its terrain and contents.
  std::vector<LoadedTrack> tracks() {
    std::vector<LoadedTrack> out;
    for (const std::string& dir : track_list().dirs) {
      LoadedTrack t;
      t.dir = dir;
      t.hf = std::make_unique<HeightField>();
      EXPECT_TRUE(load_terrain(*t.hf, ("@" + dir).c_str())) << dir;
      const HeightField* hf = t.hf.get();
      load_track_contents(t.track, dir, [hf](float x, float z) { return ground_height_at(*hf, x, z); },
                          hf->extent);
      std::map<int, size_t> count;
      for (uint8_t m : hf->tile_map) ++count[m];
      size_t most = 0;
      for (const auto& [m, n] : count)
        if (n > most) most = n, t.off_track = m;
      out.push_back(std::move(t));
    }
    return out;
  }
};

// The lines of a file of the tree that start with `prefix`.
int lines_starting(const std::string& name, const std::string& prefix) {
  VfsFile* f = vfs_open(name.c_str(), "rb");
  if (f == nullptr) return -1;
  int n = 0;
  char line[2048];
  while (vfs_gets(f, line, sizeof line) != nullptr) n += std::string(line).rfind(prefix, 0) == 0 ? 1 : 0;
  vfs_close(f);
  return n;
}

// The riding surfaces (and the dirt beside them) within `radius` ft of (x, z).
bool on_track(const LoadedTrack& t, double x, double z, double radius) {
  const HeightField& hf = *t.hf;
  const double tile = static_cast<double>(hf.tile_size);
  for (double dz = -radius; dz <= radius + 1e-9; dz += tile / 2)
    for (double dx = -radius; dx <= radius + 1e-9; dx += tile / 2)
      if (ground_material_at(hf, x + dx, z + dz) != t.off_track) return true;
  return false;
}

// ---- the sky ------------------------------------------------------------------------------

// Level 0 of a PPM read through the file system.
struct Face {
  int size = 0;
  std::vector<uint8_t> px;
  // Bilinear like the renderer's filter, coordinates clamped to the edge.
  std::array<double, 3> sample(double s, double t) const {
    const double x = std::clamp(s * size - 0.5, 0.0, size - 1.0), y = std::clamp(t * size - 0.5, 0.0, size - 1.0);
    const int x0 = std::min(static_cast<int>(x), size - 2), y0 = std::min(static_cast<int>(y), size - 2);
    const double fx = x - x0, fy = y - y0;
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
      auto at = [&](int i, int j) {
        return static_cast<double>(px[(static_cast<size_t>(j) * static_cast<size_t>(size) + static_cast<size_t>(i)) * 3 + static_cast<size_t>(c)]);
      };
      const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
      const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
      out[static_cast<size_t>(c)] = top + (bottom - top) * fy;
    }
    return out;
  }
};

::testing::AssertionResult load_face(const std::string& name, Face& f) {
  VfsFile* file = vfs_open(name.c_str(), "rb");
  if (file == nullptr) return ::testing::AssertionFailure() << name << " is missing";
  PixelImage img;
  const bool ok = read_ppm(file, img);
  vfs_close(file);
  if (!ok) return ::testing::AssertionFailure() << name << ": " << image_last_error();
  if (img.width != img.height || !is_power_of_two(img.width) || img.width < 256)
    return ::testing::AssertionFailure() << name << " is " << img.width << " x " << img.height;
  f.size = img.width;
  f.px.assign(img.pixels.begin(), img.pixels.begin() + static_cast<std::ptrdiff_t>(f.size * f.size * 3));
  return ::testing::AssertionSuccess();
}

using V3 = std::array<double, 3>;

// The renderer's cube: corners of each face in drawing order, which take the texture
// coordinates (1/128, 1/128), (1/128, 127/128), (127/128, 127/128), (127/128, 1/128).
constexpr double kCorners[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
};
const char* const kFaceNames[5] = {"north", "east", "south", "west", "up"};

V3 corner(int f, int k) { return {kCorners[f][k][0], kCorners[f][k][1], kCorners[f][k][2]}; }

// The point of face f at fractions (a, b) from its first corner towards the fourth and the
// second, and the texture coordinates there.
V3 face_point(int f, double a, double b) {
  const V3 c0 = corner(f, 0), c1 = corner(f, 1), c3 = corner(f, 3);
  return {c0[0] + a * (c3[0] - c0[0]) + b * (c1[0] - c0[0]), c0[1] + a * (c3[1] - c0[1]) + b * (c1[1] - c0[1]),
          c0[2] + a * (c3[2] - c0[2]) + b * (c1[2] - c0[2])};
}
double tex(double a) { return (1 + 126 * a) / 128; }

// Where the cube point p lies on face f (fractions), when it lies on it.
bool on_face(int f, const V3& p, double& a, double& b) {
  const V3 c0 = corner(f, 0), c1 = corner(f, 1), c3 = corner(f, 3);
  V3 e1{}, e3{}, d{};
  for (size_t i = 0; i < 3; ++i) e1[i] = c1[i] - c0[i], e3[i] = c3[i] - c0[i], d[i] = p[i] - c0[i];
  auto dot = [](const V3& x, const V3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  a = dot(d, e3) / dot(e3, e3);
  b = dot(d, e1) / dot(e1, e1);
  V3 back = face_point(f, a, b);
  for (size_t i = 0; i < 3; ++i)
    if (std::fabs(back[i] - p[i]) > 1e-9) return false;
  return a > -1e-9 && a < 1 + 1e-9 && b > -1e-9 && b < 1 + 1e-9;
}

// The colour the renderer shows looking along d (y up), from the face it hits.
std::array<double, 3> look(const std::array<Face, 5>& faces, V3 d) {
  const double m = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
  for (double& c : d) c /= m;
  for (int f = 0; f < 5; ++f) {
    double a = 0, b = 0;
    if (on_face(f, d, a, b)) return faces[static_cast<size_t>(f)].sample(tex(a), tex(b));
  }
  return {-1, -1, -1};
}

struct SkySet {
  std::string label;
  std::array<std::string, 5> faces;
  std::string env;
  std::array<float, 3> sun;
};

std::vector<SkySet> sky_sets(const std::vector<LoadedTrack>& list) {
  std::vector<SkySet> out;
  for (const LoadedTrack& t : list) {
    const Lighting& l = t.track.lighting;
    SkySet s{t.dir, {}, l.sky_env, l.sun_vector};
    for (int i = 0; i < 5; ++i) s.faces[static_cast<size_t>(i)] = l.sky[static_cast<size_t>(i)];
    out.push_back(s);
  }
  // The faces a track without its own falls back on, lit by the default sun.
  const float d = static_cast<float>(1 / std::sqrt(3.0));
  out.push_back({"fallback", {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"}, "@sky-env.ppm", {d, d, d}});
  return out;
}

TEST_F(Scenery, EveryTrackNamesItsOwnSky) {
  for (const LoadedTrack& t : tracks()) {
    SCOPED_TRACE(t.dir);
    const Lighting& l = t.track.lighting;
    for (const std::string& name : l.sky) EXPECT_EQ(name.rfind("@" + t.dir + "/", 0), 0u) << name;
    EXPECT_EQ(l.sky_env.rfind("@" + t.dir + "/", 0), 0u) << l.sky_env;
  }
}

TEST_F(Scenery, SkyFacesMeetWithoutASeam) {
  for (const SkySet& set : sky_sets(tracks())) {
    SCOPED_TRACE(set.label);
    std::array<Face, 5> faces;
    for (size_t i = 0; i < 5; ++i) ASSERT_TRUE(load_face(set.faces[i], faces[i]));
    int edges = 0;
    // Walk every edge of every face; where another face shares it, both must show the same.
    for (int f = 0; f < 5; ++f) {
      const double sides[4][4] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {0, 0, 0, 1}, {1, 0, 1, 1}};
      for (const auto& e : sides) {
        for (int g = 0; g < 5; ++g) {
          if (g == f) continue;
          double worst = 0, sum = 0;
          int n = 0;
          for (int k = 0; k <= 64; ++k) {
            const double u = k / 64.0, a = e[0] + (e[2] - e[0]) * u, b = e[1] + (e[3] - e[1]) * u;
            const V3 p = face_point(f, a, b);
            double ga = 0, gb = 0;
            if (!on_face(g, p, ga, gb)) break;
            const auto x = faces[static_cast<size_t>(f)].sample(tex(a), tex(b));
            const auto y = faces[static_cast<size_t>(g)].sample(tex(ga), tex(gb));
            for (size_t c = 0; c < 3; ++c) {
              worst = std::max(worst, std::fabs(x[c] - y[c]));
              sum += std::fabs(x[c] - y[c]);
            }
            ++n;
          }
          if (n < 65) continue;
          ++edges;
          EXPECT_LE(worst, 12.0) << kFaceNames[f] << " against " << kFaceNames[g];
          EXPECT_LE(sum / (3 * n), 2.0) << kFaceNames[f] << " against " << kFaceNames[g];
        }
      }
    }
    // Four edges around the horizon and four round the top, each seen from both faces.
    EXPECT_EQ(edges, 16);
  }
}

TEST_F(Scenery, TheSunShinesWhereTheLightingPutsIt) {
  for (const SkySet& set : sky_sets(tracks())) {
    SCOPED_TRACE(set.label);
    std::array<Face, 5> faces;
    for (size_t i = 0; i < 5; ++i) ASSERT_TRUE(load_face(set.faces[i], faces[i]));
    const V3 sun{set.sun[0], set.sun[1], set.sun[2]};
    // The flare shows only where the sky is near white: red, green and blue 224 or more.
    const auto at_sun = look(faces, sun);
    for (double c : at_sun) EXPECT_GE(c, 224.0);
    // Round the sky at the sun's height little else is that white.
    const double elevation = std::asin(std::clamp(static_cast<double>(sun[1]), -1.0, 1.0));
    int white = 0;
    for (int k = 0; k < 72; ++k) {
      const double a = k * kPi / 36;
      const auto c = look(faces, {std::cos(a) * std::cos(elevation), std::sin(elevation), std::sin(a) * std::cos(elevation)});
      white += c[0] >= 224 && c[1] >= 224 && c[2] >= 224 ? 1 : 0;
    }
    EXPECT_LE(white, 12);
    // Where the sky is clear (the bluest of a ring of directions, clouds aside), it is
    // deep blue high up and paler towards the horizon.
    auto clear_sky = [&](double height) {
      std::array<double, 3> best{};
      double blue = -1e9;
      for (int k = 0; k < 72; ++k) {
        const double a = k * kPi / 36;
        const auto c = look(faces, {std::cos(a) * std::cos(height), std::sin(height), std::sin(a) * std::cos(height)});
        if (c[2] - c[0] > blue) blue = c[2] - c[0], best = c;
      }
      return best;
    };
    const auto high = clear_sky(1.2), low = clear_sky(0.02);
    EXPECT_GT(high[2], high[0] + 60);
    EXPECT_LT(high[0] + high[1] + high[2], low[0] + low[1] + low[2]);
  }
}

TEST_F(Scenery, TheEnvironmentMapIsSkyOverDarkGround) {
  for (const SkySet& set : sky_sets(tracks())) {
    SCOPED_TRACE(set.label);
    Face env;
    ASSERT_TRUE(load_face(set.env, env));
    // It is added onto lit chrome: the sky in the middle (straight up) well below white,
    // the ground towards the rim (straight down) dark.
    const auto up = env.sample(0.5, 0.5), down = env.sample(0.5, 0.98), side = env.sample(0.98, 0.5);
    const double lum_up = (up[0] + up[1] + up[2]) / 3, lum_down = (down[0] + down[1] + down[2]) / 3;
    EXPECT_LT(lum_up, 200);
    EXPECT_GT(lum_up, 2 * lum_down);
    EXPECT_LT((side[0] + side[1] + side[2]) / 3, 60);
  }
}

TEST_F(Scenery, TheSunsFlareElementsLoad) {
  for (const LoadedTrack& t : tracks()) {
    SCOPED_TRACE(t.dir);
    const Lighting& l = t.track.lighting;
    ASSERT_EQ(l.flares.size(), 1u);
    const LensFlare& f = l.flares[0];
    EXPECT_EQ(f.kind, FlareKind::direction);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(f.where[i], l.sun_vector[i], 1e-3);
    EXPECT_GE(f.elements.size(), 4u);
    for (const FlareElement& e : f.elements) {
      PngImage png;
      EXPECT_TRUE(read_png(e.texture.c_str(), png)) << e.texture << ": " << image_last_error();
      EXPECT_EQ(png.image.depth, 4) << e.texture;
      EXPECT_GT(e.size, 0);
    }
  }
}

// ---- cameras ------------------------------------------------------------------------------

// Whether the terrain leaves the line from a to b clear.
bool in_sight(const HeightField& hf, const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  const double len = std::hypot(dx, dz);
  for (double k = 4; k < len - 4; k += 2) {
    const double s = k / len;
    if (ground_height_at(hf, a[0] + dx * s, a[2] + dz * s) > a[1] + dy * s) return false;
  }
  return true;
}

TEST_F(Scenery, EveryCheckpointSelectsACameraOffTheTrackThatSeesIt) {
  for (const LoadedTrack& t : tracks()) {
    SCOPED_TRACE(t.dir);
    const Cameras& c = t.track.cameras;
    const TimingGates& g = t.track.gates;
    ASSERT_TRUE(g.valid);
    ASSERT_GE(c.list.size(), 8u);
    EXPECT_EQ(static_cast<int>(c.list.size()), lines_starting("@" + t.dir + "/cameras", "addcamera"));
    for (const Camera& cam : c.list) {
      EXPECT_FALSE(on_track(t, cam.position[0], cam.position[2], 8))
          << "camera at " << cam.position[0] << ", " << cam.position[2];
      EXPECT_GE(cam.height, 10) << "a camera on a tower sees over the riders";
      EXPECT_GT(cam.auto_fov_size, 0);
    }
    int seen = 0, total = 0;
    for (const std::vector<int>* seq : {&g.first_lap, &g.normal_lap}) {
      for (int ref : *seq) {
        const int k = ref % 100000;
        const int i = camera_for_checkpoint(c, k);
        ASSERT_GE(i, 0) << "checkpoint " << k << " selects no camera";
        const Camera& cam = c.list[static_cast<size_t>(i)];
        const TimingGate& gate = g.checkpoints[static_cast<size_t>(k)];
        const std::array<float, 3> rider{gate.position[0], gate.position[1] + 4, gate.position[2]};
        EXPECT_LT(std::hypot(cam.position[0] - rider[0], cam.position[2] - rider[2]), 450)
            << "checkpoint " << k;
        seen += in_sight(*t.hf, cam.position, rider) ? 1 : 0;
        ++total;
      }
    }
    // A camera follows the stretch up to its checkpoint; nearly all of them see the
    // checkpoint itself as well.
    EXPECT_GE(seen * 10, total * 9) << seen << " of " << total;
  }
}

// ---- statues -------------------------------------------------------------------------------

// A rider out of a turn runs wide past the edge of the lap: robots hit a take-off bale
// that stood 6 ft off the edge 23 times in three races. Every bale beside the lap stands at
// least 10 ft off its edge (the start chute's tuff blocks are no bales).
TEST_F(Scenery, HayBalesStandClearOfTheLapsEdge) {
  const std::vector<mkdata::TrackLayout> layouts = mkdata::build_layouts();
  for (const LoadedTrack& t : tracks()) {
    SCOPED_TRACE(t.dir);
    const auto layout = std::find_if(layouts.begin(), layouts.end(),
                                     [&](const mkdata::TrackLayout& l) { return l.dir == t.dir; });
    ASSERT_NE(layout, layouts.end());
    int bales = 0;
    for (size_t i = t.track.first_statue; i < t.track.objects.size(); ++i) {
      const TrackObject& o = t.track.objects[i];
      if (o.shape_name != "@haybale.shp") continue;
      ++bales;
      double off_edge = 1e9;
      for (const mkdata::PathPoint& p : layout->lap.pts)
        off_edge = std::min(off_edge, std::hypot(double(o.position[0]) - p.p.x,
                                                 double(o.position[2]) - p.p.z) - p.half_width);
      EXPECT_GE(off_edge, 10.0) << "bale at " << o.position[0] << ", " << o.position[2];
    }
    EXPECT_GT(bales, 20);
  }
}

// ---- billboards ---------------------------------------------------------------------------

TEST_F(Scenery, NoBillboardStandsOnARidingSurface) {
  for (const LoadedTrack& t : tracks()) {
    SCOPED_TRACE(t.dir);
    const std::vector<Billboard>& list = t.track.billboards;
    const size_t first = t.track.first_track_billboard;
    ASSERT_GT(list.size(), first + 100) << "trees and banners around the track";
    // The reader stops at the first line it can't read: every line was read.
    EXPECT_EQ(static_cast<int>(list.size() - first), lines_starting("@" + t.dir + "/billboards", "["));
    int trees = 0, banners = 0;
    for (size_t i = first; i < list.size(); ++i) {
      const Billboard& b = list[i];
      const double half = static_cast<double>(b.size * b.aspect) / 2;
      EXPECT_FALSE(on_track(t, b.position[0], b.position[2], half))
          << b.texture_name << " at " << b.position[0] << ", " << b.position[2];
      if (b.texture_name.find("tree_") != std::string::npos) {
        ++trees;
        EXPECT_GE(b.size, 20) << b.texture_name;
        EXPECT_LE(b.size, 40) << b.texture_name;
      }
      if (b.texture_name.find("banner") != std::string::npos) ++banners;
      // Sunk into the ground a little, never floating.
      EXPECT_LE(b.height, 0) << b.texture_name;
    }
    EXPECT_GE(trees, 100);
    EXPECT_GE(banners, 4);
  }
}

TEST_F(Scenery, BillboardTexturesHaveAlphaAndStandOnTheirBottomRow) {
  std::map<std::string, bool> checked;
  for (const LoadedTrack& t : tracks())
    for (size_t i = t.track.first_track_billboard; i < t.track.billboards.size(); ++i)
      checked[t.track.billboards[i].texture_name] = true;
  ASSERT_GE(checked.size(), 6u);
  for (const auto& [name, unused] : checked) {
    SCOPED_TRACE(name);
    PngImage png;
    ASSERT_TRUE(read_png(name.c_str(), png)) << image_last_error();
    const PixelImage& im = png.image;
    ASSERT_EQ(im.depth, 4);
    EXPECT_TRUE(is_power_of_two(im.width) && is_power_of_two(im.height));
    auto alpha = [&](int x, int y) {
      return im.pixels[(static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)) * 4 + 3];
    };
    // Clear in the top corners, something solid on the bottom row (trunk, posts, pole).
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(im.width - 1, 0), 0);
    int solid = 0;
    for (int x = 0; x < im.width; ++x) solid += alpha(x, im.height - 1) > 200 ? 1 : 0;
    EXPECT_GT(solid, 0);
  }
}

// ---- flaggers -----------------------------------------------------------------------------

::testing::AssertionResult sequence_loads(const std::string& name) {
  VfsFile* f = vfs_open(name.c_str(), "rb");
  if (f == nullptr) return ::testing::AssertionFailure() << name << " is missing";
  ImageSequence seq;
  const bool anim = read_image_token(f) == ImageFileKind::kAnimation;
  const bool ok = anim && read_image_sequence(f, seq);
  vfs_close(f);
  if (!anim) return ::testing::AssertionFailure() << name << " is no animation";
  if (!ok) return ::testing::AssertionFailure() << name << ": " << image_last_error();
  if (seq.images.empty() || seq.sequence.empty())
    return ::testing::AssertionFailure() << name << " has no frames";
  const PixelImage& im = seq.images.front();
  if (im.depth != 4) return ::testing::AssertionFailure() << name << " frames have no alpha";
  // The flagger stands on the bottom row, with clear sky above his head at the corners.
  int feet = 0;
  for (int x = 0; x < im.width; ++x)
    feet += im.pixels[(static_cast<size_t>(im.height - 1) * static_cast<size_t>(im.width) + static_cast<size_t>(x)) * 4 + 3] > 200;
  if (feet == 0 || im.pixels[3] != 0)
    return ::testing::AssertionFailure() << name << " doesn't stand on its bottom row";
  return ::testing::AssertionSuccess();
}

TEST_F(Scenery, FlaggersSequencesLoad) {
  for (const LoadedTrack& t : tracks()) {
    SCOPED_TRACE(t.dir);
    const Flaggers& fl = t.track.flaggers;
    ASSERT_TRUE(fl.start.present);
    ASSERT_TRUE(fl.finish.present);
    std::vector<std::string> names(fl.start.textures.begin(), fl.start.textures.end());
    names.insert(names.end(), fl.finish.textures.begin(), fl.finish.textures.end());
    ASSERT_GE(fl.track_side.size(), 4u) << "a flagger at the jumps";
    EXPECT_EQ(static_cast<int>(fl.track_side.size()) + 2, lines_starting("@" + t.dir + "/flaggers", "["));
    for (const TrackFlagger& f : fl.track_side) {
      names.insert(names.end(), f.textures.begin(), f.textures.end());
      EXPECT_GE(f.checkpoints[0], 0);
      EXPECT_FALSE(on_track(t, f.position[0], f.position[2], 0)) << f.position[0] << ", " << f.position[2];
    }
    for (const std::string& n : names) EXPECT_TRUE(sequence_loads(n));
    // Each of the finish flagger's states shows its own flag, the billboard's the first.
    EXPECT_EQ(fl.finish.textures[0], fl.finish.textures[1]);
    for (size_t i = 1; i < 4; ++i)
      for (size_t j = i + 1; j < 5; ++j) EXPECT_NE(fl.finish.textures[i], fl.finish.textures[j]);
  }
}

}  // namespace
}  // namespace ks

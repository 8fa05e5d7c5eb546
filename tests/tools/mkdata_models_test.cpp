// The bikes' part models from the data generator, read back through the game's own model
// reader: every family has its files, nothing the loader would delete, faces wound the way
// their normals point, and the parts sit where the physics puts them (wheels on their
// axles at the tyre radius, bars at the grips, pegs at the foot rests, a seat under the
// rider), with distance levels that are really lighter and number plates that read the
// right way round.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bike_models.h"
#include "fs/vfs.h"
#include "model/jm_model.h"
#include "support/test_support.h"

namespace ks {
namespace {

using P3 = std::array<double, 3>;

struct Family {
  const char* name;
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }
const Family kFamilies[] = {
    {"cr125"},  {"crf250"}, {"cr250"},  {"crf450"},    {"kx125"},  {"kx250f"}, {"kx250"},
    {"kx450f"}, {"rm125"},  {"rmz250"}, {"rm250"},     {"rmz450"}, {"yz125"},  {"yz250f"},
    {"yz250f_se"}, {"yz250"}, {"yz450f"}, {"125sx"},   {"250sxf"}, {"250sx"},  {"350sxf"},
    {"450sxf"}, {"fc250"},  {"fc450"},  {"rs50cr"},    {"rs50kx"}, {"rs50rm"}, {"rs50yz"},
};
const char* const kParts[] = {"frame",      "fork_upper", "fork_lower",  "swingarm",
                              "front_wheel", "rear_wheel", "side_plates", "front_plate"};
const char* const kLevelled[] = {"frame", "fork_upper", "fork_lower", "swingarm", "front_wheel", "rear_wheel"};

// One generated tree for the whole suite.
class BikeModels : public ::testing::TestWithParam<Family> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    written_ = mkdata::write_bike_models(mkdata::Output{dir_->path()});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  struct Loaded {
    JmModel model;
    JmLoadReport report;
  };
  // The staged file read with read_jm, or nothing when it is missing or unreadable.
  static std::optional<Loaded> load(const std::string& file) {
    const std::string bytes = test::read_file(*dir_ / file);
    if (bytes.empty()) return std::nullopt;
    VfsFile* f = vfs_open_memory(bytes.data(), bytes.size());
    Loaded l;
    const bool ok = read_jm(f, file.c_str(), l.model, &l.report);
    vfs_close(f);
    if (!ok) return std::nullopt;
    return l;
  }
  std::string file(const char* part, const char* level = "") const {
    return std::string(GetParam().name) + "_" + part + level + ".jm";
  }

  static test::TempDir* dir_;
  static bool written_;
};
test::TempDir* BikeModels::dir_ = nullptr;
bool BikeModels::written_ = false;

size_t triangle_count(const JmModel& m) {
  size_t n = 0;
  for (const MeshPart& p : m.parts) n += p.triangles.size();
  return n;
}

P3 pos(const MeshVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
P3 sub(P3 a, P3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(P3 a, P3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
P3 cross(P3 a, P3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Distance from q to the triangle abc.
double point_triangle_distance(P3 q, P3 a, P3 b, P3 c) {
  const P3 ab = sub(b, a), ac = sub(c, a), n = cross(ab, ac);
  const double nn = dot(n, n);
  if (nn > 0) {
    // Inside the prism over the triangle: the distance to its plane.
    const P3 aq = sub(q, a);
    const bool inside = dot(cross(ab, aq), n) >= 0 && dot(cross(sub(c, b), sub(q, b)), n) >= 0 &&
                        dot(cross(sub(a, c), sub(q, c)), n) >= 0;
    if (inside) return std::fabs(dot(aq, n)) / std::sqrt(nn);
  }
  auto segment = [&](P3 s0, P3 s1) {
    const P3 d = sub(s1, s0);
    const double dd = dot(d, d);
    double t = dd > 0 ? dot(sub(q, s0), d) / dd : 0;
    t = std::fmax(0, std::fmin(1, t));
    const P3 p{s0[0] + d[0] * t, s0[1] + d[1] * t, s0[2] + d[2] * t};
    const P3 e = sub(q, p);
    return std::sqrt(dot(e, e));
  };
  return std::fmin(segment(a, b), std::fmin(segment(b, c), segment(c, a)));
}

double distance_to_model(const JmModel& m, P3 q) {
  double best = 1e9;
  for (const MeshPart& p : m.parts) {
    for (const auto& t : p.triangles) {
      best = std::fmin(best, point_triangle_distance(q, pos(p.vertices[t[0]]), pos(p.vertices[t[1]]),
                                                     pos(p.vertices[t[2]])));
    }
  }
  return best;
}

// The highest surface straight below q (Moller-Trumbore against a downward ray).
std::optional<double> surface_below(const JmModel& m, P3 q) {
  const P3 dir{0, -1, 0};
  std::optional<double> best;
  for (const MeshPart& p : m.parts) {
    for (const auto& t : p.triangles) {
      const P3 a = pos(p.vertices[t[0]]), e1 = sub(pos(p.vertices[t[1]]), a), e2 = sub(pos(p.vertices[t[2]]), a);
      const P3 h = cross(dir, e2);
      const double det = dot(e1, h);
      if (std::fabs(det) < 1e-12) continue;
      const P3 s = sub(q, a);
      const double u = dot(s, h) / det;
      const P3 k = cross(s, e1);
      const double v = dot(dir, k) / det;
      const double along = dot(e2, k) / det;
      if (u < 0 || v < 0 || u + v > 1 || along < 0) continue;
      const double y = q[1] - along;
      if (!best || y > *best) best = y;
    }
  }
  return best;
}

TEST(BikeModelFamilies, AreTheCatalogsFamilies) {
  std::vector<std::string> expected;
  for (const Family& f : kFamilies) expected.emplace_back(f.name);
  EXPECT_EQ(mkdata::bike_families(), expected);
}

TEST_P(BikeModels, EveryFileReadsBackWholeWithFacesWoundOutwards) {
  ASSERT_TRUE(written_);
  std::vector<std::string> files;
  for (const char* part : kParts) files.push_back(file(part));
  for (const char* part : kLevelled) {
    files.push_back(file(part, "_lod5"));
    files.push_back(file(part, "_lod7"));
  }
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const auto l = load(name);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->model.version, 1);
    EXPECT_EQ(l->report.degenerate_removed, 0);
    EXPECT_GT(triangle_count(l->model), 0u);
    int against = 0;
    for (const MeshPart& p : l->model.parts) {
      EXPECT_GE(p.shininess, 0.0f);  // all lit: the bike has no environment-mapped parts
      for (const auto& t : p.triangles) {
        const P3 a = pos(p.vertices[t[0]]);
        const P3 n = cross(sub(pos(p.vertices[t[1]]), a), sub(pos(p.vertices[t[2]]), a));
        P3 sum{0, 0, 0};
        for (uint32_t i : t) {
          for (int k = 0; k < 3; ++k) sum[k] += p.vertices[i].normal[k];
        }
        if (dot(n, sum) <= 0) ++against;
      }
    }
    EXPECT_EQ(against, 0) << "triangles wound against their normals";
  }
}

TEST_P(BikeModels, WholeBikeIsWithinTheTriangleBudget) {
  size_t total = 0;
  for (const char* part : kParts) {
    const auto l = load(file(part));
    ASSERT_TRUE(l.has_value()) << part;
    total += triangle_count(l->model);
  }
  EXPECT_GE(total, 6000u);
  EXPECT_LE(total, 12000u);
}

TEST_P(BikeModels, DistanceLevelsAreLighterAndFoundByName) {
  size_t base = 0, near = 0, far = 0;
  for (const char* part : kLevelled) {
    SCOPED_TRACE(part);
    const auto l0 = load(file(part)), l5 = load(file(part, "_lod5")), l7 = load(file(part, "_lod7"));
    ASSERT_TRUE(l0 && l5 && l7);
    const size_t n0 = triangle_count(l0->model), n5 = triangle_count(l5->model), n7 = triangle_count(l7->model);
    EXPECT_LT(n5, n0);
    EXPECT_LT(n7, n5);
    base += n0, near += n5, far += n7;
    double threshold = 0;
    ASSERT_TRUE(lod_threshold("@" + file(part), "@" + file(part, "_lod5"), threshold));
    EXPECT_EQ(threshold, 32.0);
    ASSERT_TRUE(lod_threshold("@" + file(part), "@" + file(part, "_lod7"), threshold));
    EXPECT_EQ(threshold, 128.0);
  }
  // About a third at 32 ft and a tenth at 128 ft.
  EXPECT_LE(near * 2, base);
  EXPECT_LE(far * 6, base);
}

TEST_P(BikeModels, WheelsAreCentredOnTheirAxlesAtTheTyreRadius) {
  const struct {
    const char* part;
    double radius;  // torus + section of the catalog's tyre
  } wheels[] = {{"front_wheel", 0.833333 + 0.333333}, {"rear_wheel", 0.75 + 0.333333}};
  for (const auto& w : wheels) {
    SCOPED_TRACE(w.part);
    const auto l = load(file(w.part));
    ASSERT_TRUE(l.has_value());
    P3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    double reach = 0;
    for (const MeshPart& p : l->model.parts) {
      for (const MeshVertex& v : p.vertices) {
        for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], v.position[k]), hi[k] = std::fmax(hi[k], v.position[k]);
        reach = std::fmax(reach, std::hypot(v.position[1], v.position[2]));
      }
    }
    EXPECT_NEAR(reach, w.radius, 0.02 * w.radius);
    EXPECT_NEAR(lo[1] + hi[1], 0.0, 0.02);
    EXPECT_NEAR(lo[2] + hi[2], 0.0, 0.02);
    // The axle runs along x: the wheel is narrow that way and fits between the fork legs.
    EXPECT_LT(hi[0] - lo[0], 0.8);
    EXPECT_NEAR(lo[0] + hi[0], 0.0, 0.02);
  }
}

TEST_P(BikeModels, RiderTouchPointsAreOnTheBike) {
  const auto fork = load(file("fork_upper"));
  const auto frame = load(file("frame"));
  ASSERT_TRUE(fork && frame);
  // Grips (fork upper coordinates) inside the grip rubber, pegs (frame coordinates) inside
  // the peg.
  for (double side : {-1.0, 1.0}) {
    EXPECT_LT(distance_to_model(fork->model, {side * 1.097, 1.145, 0.753}), 0.1) << side;
    EXPECT_LT(distance_to_model(frame->model, {side * 0.6, -0.557, 0.584}), 0.06) << side;
  }
  // The seat under the rider's hips: rider body at (0, 4.5, 4.12), hips 0.88 below it,
  // less the frame body at (0, 1.98, 3.6).
  const auto seat = surface_below(frame->model, {0, 4.5 - 0.88 - 1.98, 4.12 - 3.6});
  ASSERT_TRUE(seat.has_value());
  EXPECT_GT(*seat, 4.5 - 0.88 - 1.98 - 0.45);
  EXPECT_LT(*seat, 4.5 - 0.88 - 1.98 - 0.05);
}

// Least-squares slope of texture u (or v) against a position axis over a set of vertices.
double slope(const std::vector<const MeshVertex*>& vs, int axis, int uv) {
  double mx = 0, mu = 0;
  for (const MeshVertex* v : vs) mx += v->position[axis], mu += v->uv[uv];
  mx /= static_cast<double>(vs.size()), mu /= static_cast<double>(vs.size());
  double sxy = 0, sxx = 0;
  for (const MeshVertex* v : vs) {
    sxy += (v->position[axis] - mx) * (v->uv[uv] - mu);
    sxx += (v->position[axis] - mx) * (v->position[axis] - mx);
  }
  return sxx > 0 ? sxy / sxx : 0;
}

TEST_P(BikeModels, NumbersFillThePlatesAndReadFromOutside) {
  const auto sides = load(file("side_plates"));
  const auto front = load(file("front_plate"));
  ASSERT_TRUE(sides && front);
  // The drawn copy holds the texture coordinates with v downwards from the image's top row.
  std::vector<const MeshVertex*> left, right, ahead;
  for (const MeshPart& p : sides->model.parts) {
    for (const MeshVertex& v : p.vertices) (v.position[0] < 0 ? left : right).push_back(&v);
  }
  for (const MeshPart& p : front->model.parts) {
    for (const MeshVertex& v : p.vertices) ahead.push_back(&v);
  }
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  ASSERT_FALSE(ahead.empty());
  const struct {
    const char* name;
    const std::vector<const MeshVertex*>* vs;
    int across;        // position axis the number runs along
    double reads;      // sign of d u / d that axis for the number to read left to right
    P3 facing;         // outward normal
  } plates[] = {
      {"left side", &left, 2, 1, {-1, 0, 0}},    // seen from the left the front is to the left
      {"right side", &right, 2, -1, {1, 0, 0}},  // seen from the right the front is to the right
      {"front", &ahead, 0, -1, {0, 0, -1}},      // seen from ahead the rider's right is to the left
  };
  for (const auto& pl : plates) {
    SCOPED_TRACE(pl.name);
    float u0 = 1, u1 = 0, v0 = 1, v1 = 0;
    for (const MeshVertex* v : *pl.vs) {
      u0 = std::fmin(u0, v->uv[0]), u1 = std::fmax(u1, v->uv[0]);
      v0 = std::fmin(v0, v->uv[1]), v1 = std::fmax(v1, v->uv[1]);
      EXPECT_GT(dot({v->normal[0], v->normal[1], v->normal[2]}, pl.facing), 0.5);
    }
    EXPECT_NEAR(u0, 0.0f, 1e-3f);
    EXPECT_NEAR(u1, 1.0f, 1e-3f);
    EXPECT_NEAR(v0, 0.0f, 1e-3f);
    EXPECT_NEAR(v1, 1.0f, 1e-3f);
    EXPECT_GT(slope(*pl.vs, pl.across, 0) * pl.reads, 0);
    EXPECT_LT(slope(*pl.vs, 1, 1), 0);  // the top of the number is up
  }
}

INSTANTIATE_TEST_SUITE_P(Families, BikeModels, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ks

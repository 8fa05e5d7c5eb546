// ".jm" models: the reader's versions and per-part processing, the writer's round trip,
// skinning, the level-of-detail rules and the POV-Ray text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "model/jm_model.h"
#include "platform/vant.h"
#include "support/test_support.h"

namespace ks {
namespace {

using test::LogCapture;

// Reads a model from text in memory. The name is only what warnings and the report quote, and the
// report may be left out.
bool parse(const std::string& text, JmModel& m, JmLoadReport* report = nullptr,
           const char* name = "test.jm") {
  VfsFile* f = vfs_open_memory(text.data(), text.size());
  const bool ok = read_jm(f, name, m, report);
  vfs_close(f);
  return ok;
}

// Compares each coordinate within tol, because tangents and skinned positions come out of float
// arithmetic.
void expect_vec(const std::array<float, 3>& got, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(got[0], x, tol);
  EXPECT_NEAR(got[1], y, tol);
  EXPECT_NEAR(got[2], z, tol);
}

// A unit square in the xy-plane facing +z, mapped u along +x and v along +y.
const char* const kQuadVertices =
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "1 1 0  0 0 1  1 1\n"
    "0 1 0  0 0 1  0 1\n";

TEST(JmRead, VersionZeroIsOneDefaultPart) {
  JmModel m;
  // Version 0 has no header: the first line gives 4 vertices and 2 triangles, and each vertex line
  // holds a position, a normal and a uv.
  ASSERT_TRUE(parse(std::string("4 2\n") + kQuadVertices + "0 1 2\n0 2 3\n", m));
  EXPECT_EQ(m.version, 0);
  EXPECT_EQ(m.bone_count, 0);
  ASSERT_EQ(m.parts.size(), 1u);
  const MeshPart& p = m.parts[0];
  // With no part header, the part gets shininess 32, factor 1 and a white colour.
  EXPECT_EQ(p.shininess, 32);
  EXPECT_EQ(p.factor, 1);
  EXPECT_EQ(p.colour, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(p.bone_count, 0);
  EXPECT_TRUE(p.rest.empty());
  EXPECT_TRUE(p.weights.empty());
  ASSERT_EQ(p.vertices.size(), 4u);
  expect_vec(p.vertices[2].position, 1, 1, 0);
  EXPECT_EQ(p.vertices[1].uv, (std::array<float, 2>{1, 1}));  // v stored as 1 - v
  EXPECT_EQ(p.vertices[3].uv, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(p.triangles, (std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {0, 2, 3}}));
}

TEST(JmRead, VersionOnePartsKeepFactorOnlyWhenShininessIsNegative) {
  // A part header reads shininess, factor, red, green, blue, vertex count and triangle count. Part
  // 0 writes factor 0.5 but keeps 1 because its shininess is positive, and part 2 has no vertices
  // or triangles.
  const std::string text =
      "JM1\n"
      "8 0.5 0.1 0.2 0.3 3 1\n"
      "0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 2 1\n"
      "-1 0.5 1 1 1 3 1\n"
      "0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 2 1\n"
      "-2 0.75 0 1 0 0 0\n";
  JmModel m;
  ASSERT_TRUE(parse(text, m));
  EXPECT_EQ(m.version, 1);
  ASSERT_EQ(m.parts.size(), 3u);
  EXPECT_EQ(m.parts[0].shininess, 8);
  EXPECT_EQ(m.parts[0].factor, 1);
  EXPECT_FLOAT_EQ(m.parts[0].colour[2], 0.3f);
  EXPECT_FALSE(m.parts[0].environment_mapped());
  // Of the two parts checked, only the one with negative shininess counts as environment mapped.
  EXPECT_TRUE(m.parts[1].environment_mapped());
  EXPECT_EQ(m.parts[1].factor, 0.5f);
  EXPECT_EQ(m.parts[2].shininess, -2);
  EXPECT_EQ(m.parts[2].factor, 0.75f);
  EXPECT_TRUE(m.parts[2].vertices.empty());
  EXPECT_EQ(m.parts[0].bone_count, 0);
}

TEST(JmRead, VersionTwoWeightsAreNormalisedIntoFourSlots) {
  const std::string text =
      "JM2\n3 skeleton\n"
      "32 1 1 1 1 3 1\n"
      "0 0 0 0 1 0 0 0  1 0 3\n"
      "1 0 0 0 1 0 1 0  0 2 0\n"
      "0 0 1 0 1 0 0 1  0 0 0\n"
      "0 2 1\n";
  JmModel m;
  ASSERT_TRUE(parse(text, m));
  EXPECT_EQ(m.version, 2);
  EXPECT_EQ(m.bone_count, 3);
  ASSERT_EQ(m.parts.size(), 1u);
  const MeshPart& p = m.parts[0];
  EXPECT_EQ(p.bone_count, 3);
  ASSERT_EQ(p.weights.size(), 3u);
  // The weights 1, 0 and 3 total 4, so bone 0 gets 0.25 and bone 2 gets 0.75 in the first two
  // slots; the zero weight takes no slot.
  EXPECT_EQ(p.weights[0], (std::array<float, 4>{0.25f, 0.75f, 0, 0}));
  EXPECT_EQ(p.bones[0][0], 0);
  EXPECT_EQ(p.bones[0][1], 2);
  EXPECT_EQ(p.weights[1], (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(p.bones[1][0], 1);
  // No weights at all: a quarter in every slot, all on bone 0.
  EXPECT_EQ(p.weights[2], (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(p.bones[2], (std::array<int, 4>{0, 0, 0, 0}));
  // rest keeps the pose as read, so it matches the drawn vertices until skin_part changes them.
  ASSERT_EQ(p.rest.size(), 3u);
  EXPECT_EQ(p.rest[1].position, p.vertices[1].position);
  EXPECT_EQ(p.rest[1].normal, p.vertices[1].normal);
  EXPECT_EQ(p.rest[1].tangent, p.vertices[1].tangent);
}

TEST(JmRead, MoreThanFourInfluencesWarnOncePerPart) {
  struct Case {
    const char* weights;  // five bones
    std::array<float, 4> kept;
    std::array<int, 4> bones;
    bool warns;
  };
  const Case cases[] = {
      // each positive weight takes the slot holding the smallest one
      {"1 2 3 4 10", {10 / 19.f, 2 / 19.f, 3 / 19.f, 4 / 19.f}, {4, 1, 2, 3}, true},
      {"4 3 2 1 2", {4 / 11.f, 3 / 11.f, 2 / 11.f, 2 / 11.f}, {0, 1, 2, 4}, true},
      // even one smaller than all four
      {"4 3 2 2 1", {4 / 10.f, 3 / 10.f, 1 / 10.f, 2 / 10.f}, {0, 1, 4, 3}, true},
      // zero and negative weights take no slot
      {"0 1 2 0 3", {1 / 6.f, 2 / 6.f, 3 / 6.f, 0}, {1, 2, 4, 0}, false},
      {"1 2 3 4 0", {0.1f, 0.2f, 0.3f, 0.4f}, {0, 1, 2, 3}, false},
      {"1 -5 2 3 4", {0.1f, 0.2f, 0.3f, 0.4f}, {0, 2, 3, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weights);
    LogCapture log;
    const std::string v = std::string(" ") + c.weights + "\n";
    // All three vertices carry the same five weights, and the part appears twice; the expected
    // count of 2 is therefore one per part, not one per vertex.
    const std::string part = "32 1 1 1 1 3 1\n0 0 0 0 1 0 0 0" + v + "1 0 0 0 1 0 1 0" + v +
                             "0 0 1 0 1 0 0 1" + v + "0 2 1\n";
    JmModel m;
    JmLoadReport report;
    ASSERT_TRUE(parse("JM2\n5 x\n" + part + part, m, &report, "rider.jm"));
    ASSERT_EQ(m.parts.size(), 2u);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(m.parts[1].weights[2][k], c.kept[k]) << k;
    EXPECT_EQ(m.parts[1].bones[2], c.bones);
    EXPECT_EQ(report.parts_with_extra_influences, c.warns ? 2 : 0);
    EXPECT_EQ(log.count("Warning: vertex with more than 4 bone influences in 'rider.jm'\n"),
              c.warns ? 2 : 0);
  }
}

TEST(JmRead, BadTrianglesAreRemovedAndCountedOverTheFile) {
  // Vertices 0, 1 and 3 lie on the x axis at 0, 1 and 2, so triangle 0 1 3 is collinear; vertex 2
  // sits at (0, 0, 1).
  const std::string verts = "0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n2 0 0 0 1 0 1 1\n";
  const std::string text = "JM1\n"
                           "32 1 1 1 1 4 6\n" + verts +
                           "0 2 1\n"   // kept
                           "0 0 1\n"   // repeated vertex
                           "0 1 3\n"   // collinear
                           "0 1 4\n"   // past the last vertex
                           "-1 1 2\n"  // negative
                           "1 2 3\n"   // kept
                           "32 1 1 1 1 4 2\n" + verts +
                           "2 2 2\n0 2 1\n";
  LogCapture log;
  JmModel m;
  JmLoadReport report;
  ASSERT_TRUE(parse(text, m, &report, "fence.jm"));
  ASSERT_EQ(m.parts.size(), 2u);
  EXPECT_EQ(m.parts[0].triangles, (std::vector<std::array<uint32_t, 3>>{{0, 2, 1}, {1, 2, 3}}));
  EXPECT_EQ(m.parts[1].triangles, (std::vector<std::array<uint32_t, 3>>{{0, 2, 1}}));
  // Four removals in the first part and the repeated 2 2 2 in the second add up to 5, and the log
  // gets one line for the whole file.
  EXPECT_EQ(report.degenerate_removed, 5);
  EXPECT_EQ(log.count("5 degenerate triangles deleted in fence.jm\n"), 1);
}

TEST(JmRead, AreaLimitIsTwoToTheMinus80) {
  // A right triangle with legs a (along x) and b (along y): |E1 x E2|^2 = (a b)^2.
  struct Case {
    int a_exp, b_exp;
    bool kept;
  };
  const Case cases[] = {
      {-16, -24, true},  // exactly 2^-80
      {-16, -25, false}, {-10, -30, true}, {-28, -21, false}, {0, -41, false}, {0, -40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a_exp << " " << c.b_exp);
    char a[80], b[80];
    // Sixty decimals hold these powers exactly, because 2^-n has n digits after the point and n is
    // at most 41 here.
    std::snprintf(a, sizeof a, "%.60f", std::ldexp(1.0, c.a_exp));
    std::snprintf(b, sizeof b, "%.60f", std::ldexp(1.0, c.b_exp));
    // The single triangle has corners at the origin, (2^a_exp, 0, 0) and (0, 2^b_exp, 0).
    const std::string text = std::string("JM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n") + a +
                             " 0 0 0 0 1 1 0\n0 " + b + " 0 0 0 1 0 1\n0 1 2\n";
    JmModel m;
    JmLoadReport report;
    ASSERT_TRUE(parse(text, m, &report));
    EXPECT_EQ(m.parts[0].triangles.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(report.degenerate_removed, c.kept ? 0 : 1);
  }
}

TEST(JmRead, FailuresTable) {
  const std::string part =
      "32 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 2 1\n";
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    size_t parts;
  };
  const Case cases[] = {
      {"later part cut inside a vertex", "JM1\n" + part + "32 1 1 1 1 3 1\n0 0 0 0 1 0 0\n", true,
       1},
      {"later part cut inside its triangles", "JM1\n" + part + part.substr(0, part.size() - 4),
       true, 1},
      {"later part with a word for a count", "JM1\n" + part + part + "32 1 1 1 1 x 1\n", true, 2},
      {"later part with a negative count", "JM1\n" + part + "32 1 1 1 1 -3 0\n", true, 1},
      {"first part cut", "JM1\n" + part.substr(0, 40), false, 0},
      {"no parts", "JM1\n", false, 0},
      {"empty", "", false, 0},
      {"version 0 cut", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n", false, 0},
      {"version 0 without counts", "hello", false, 0},
      {"unknown version", "JM3\n" + part, false, 0},
      {"header version 0", "JM0\n" + part, false, 0},
      {"version 2 without bone count", "JM2\n", false, 0},
      {"version 2 with a word for the bone count", "JM2\nx y\n" + part, false, 0},
      {"version 2 negative bone count", "JM2\n-1 x\n" + part, false, 0},
      {"bone weights missing", "JM2\n2 x\n" + part, false, 0},
      {"version 2 with no bones", "JM2\n0 none\n" + part, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JmModel m;
    EXPECT_EQ(parse(c.text, m), c.ok);
    // Parts are counted even on failure, so a failed read must not leave any behind.
    EXPECT_EQ(m.parts.size(), c.parts);
  }
}

TEST(JmRead, MissingFileFails) {
  JmModel m;
  EXPECT_FALSE(read_jm_file("/nonexistent/folder/none.jm", m));
  EXPECT_TRUE(m.parts.empty());
}

TEST(JmRead, HugeCountsDoNotAllocateAhead) {
  JmModel m;
  // Both inputs claim two billion entries but stop after a few numbers, so the read has to fail on
  // the short data.
  EXPECT_FALSE(parse("JM1\n32 1 1 1 1 2000000000 2000000000\n0 0 0", m));
  EXPECT_FALSE(parse("JM2\n2000000000 x\n32 1 1 1 1 1 0\n0 0 0 0 1 0 0 0 1 1", m));
}

TEST(JmTangents, FollowTheMapping) {
  struct Case {
    const char* what;
    const char* uvs;  // u v for the four corners of the unit square
    std::array<float, 3> tangent;
  };
  const Case cases[] = {
      {"u along +x", "0 0 1 0 1 1 0 1", {1, 0, 0}},
      {"u mirrored", "1 0 0 0 0 1 1 1", {1, 0, 0}},
      {"v mirrored", "0 1 1 1 1 0 0 0", {-1, 0, 0}},
      {"u along +y, v along +x (mirrored)", "0 0 0 1 1 1 1 0", {0, -1, 0}},
      {"u along +y, v along -x", "0 0 0 -1 1 -1 1 0", {0, 1, 0}},
      {"u along +x, scaled", "0 0 4 0 4 0.5 0 0.5", {1, 0, 0}},
  };
  const float pos[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float uv[8];
    ASSERT_EQ(std::sscanf(c.uvs, "%f %f %f %f %f %f %f %f", &uv[0], &uv[1], &uv[2], &uv[3],
                          &uv[4], &uv[5], &uv[6], &uv[7]),
              8);
    // Builds two triangles over the unit square with every normal +z and the row's uvs at the
    // corners.
    std::string text = "JM1\n32 1 1 1 1 4 2\n";
    for (int i = 0; i < 4; ++i) {
      text += std::to_string(pos[i][0]) + " " + std::to_string(pos[i][1]) + " 0 0 0 1 " +
              std::to_string(uv[2 * i]) + " " + std::to_string(uv[2 * i + 1]) + "\n";
    }
    text += "0 1 2\n0 2 3\n";
    JmModel m;
    ASSERT_TRUE(parse(text, m));
    for (const MeshVertex& v : m.parts[0].vertices) {
      expect_vec(v.tangent, c.tangent[0], c.tangent[1], c.tangent[2]);
    }
  }
}

TEST(JmTangents, FlatMappingUsesTheLongerEdgeAndLoneVerticesGetX) {
  const std::string text =
      "JM1\n32 1 1 1 1 4 1\n"
      "0 0 0 0 0 1 0.5 0.5\n"
      "0 1 0 0 0 1 0.5 0.5\n"
      "0 0 3 0 0 1 0.5 0.5\n"
      "5 5 5 0 0 1 0 0\n"
      "0 1 2\n";
  JmModel m;
  ASSERT_TRUE(parse(text, m));
  const auto& v = m.parts[0].vertices;
  for (int i = 0; i < 3; ++i) expect_vec(v[i].tangent, 0, 0, 1);
  expect_vec(v[3].tangent, 1, 0, 0);
}

TEST(JmSkin, RotatedBoneMovesItsVertices) {
  // Bone 0 stays; bone 1 turns a quarter about z around (1, 0, 0) and moves by (0, 0, 2).
  const std::string text =
      "JM2\n2 arm\n32 1 1 1 1 3 1\n"
      "2 0 0  1 0 0  0 0  0 1\n"
      "0 0 0  1 0 0  1 0  1 0\n"
      "2 0 1  1 0 0  0 1  1 1\n"
      "0 1 2\n";
  JmModel m;
  ASSERT_TRUE(parse(text, m));
  MeshPart& p = m.parts[0];
  // bones[0] stays default-constructed, and the expectations treat it as leaving its vertices in
  // place.
  std::vector<SkinBone> bones(2);
  bones[1].centre = {1, 0, 0};
  bones[1].translation = {0, 0, 2};
  // The expectations show these nine numbers turning x into y: the normal (1, 0, 0) becomes (0, 1,
  // 0).
  bones[1].rotation = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  skin_part(p, bones);
  // Vertex 0 at (2, 0, 0) lies (1, 0, 0) from the centre; turned, that is (0, 1, 0), and the
  // translation (0, 0, 2) gives (0, 1, 2), with the centre not added back.
  expect_vec(p.vertices[0].position, 0, 1, 2);
  expect_vec(p.vertices[0].normal, 0, 1, 0);
  expect_vec(p.vertices[1].position, 0, 0, 0);
  expect_vec(p.vertices[1].normal, 1, 0, 0);
  expect_vec(p.vertices[2].position, 1, 0.5f, 2);  // half (2,0,1), half (0,1,3)
  // The blended normal is the plain half-and-half sum, of length about 0.707, and is not rescaled
  // to unit length.
  expect_vec(p.vertices[2].normal, 0.5f, 0.5f, 0);
  const auto t = p.rest[0].tangent;
  // The tangent turns the same way as the normal: (x, y, z) becomes (-y, x, z).
  expect_vec(p.vertices[0].tangent, -t[1], t[0], t[2]);
  EXPECT_EQ(p.rest[0].position, (std::array<float, 3>{2, 0, 0}));  // the rest pose stays

  // A different bone count leaves the drawn copy alone.
  std::vector<SkinBone> three(3);
  three[0].translation = {9, 9, 9};
  skin_part(p, three);
  expect_vec(p.vertices[0].position, 0, 1, 2);
}

TEST(JmLod, ThresholdFromFileNames) {
  struct Case {
    const char* model;
    const char* file;
    bool ok;
    double threshold;
  };
  const Case cases[] = {
      {"@bike.jm", "bike_lod4.jm", true, 16},
      {"@bike.jm", "@bike_lod2.jm.gz", true, 4},
      {"@bike.jm", "bike_lod2.jm.gz", true, 4},
      {"@bike.jm", "bike_lod0.5.jm", true, std::sqrt(2.0)},
      {"@bike.jm", "bike_lod.5.jm", true, std::sqrt(2.0)},
      {"@bike.jm", "bike_lod10", true, 1024},
      {"@a.b.jm", "a.b_lod3.jm", true, 8},
      {"@bike.jm", "bike.jm", false, 0},
      {"@bike.jm", "bike_lod.jm", false, 0},
      {"@bike.jm", "bike_lodx.jm", false, 0},
      {"@bike.jm", "bikes_lod2.jm", false, 0},
      {"@bike.jm", "Bike_lod2.jm", false, 0},
      {"@bike.jm", "bike_lo2.jm", false, 0},
      {"@bike.jm", "trike_lod2.jm", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.file);
    double t = -1;
    EXPECT_EQ(lod_threshold(c.model, c.file, t), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(t, c.threshold);
    }
  }
}

TEST(JmLod, LevelsFoundInTheIndexInThresholdOrder) {
  test::TempDir tmp;
  // Only bike_lod4.jm and bike_lod2.jm.gz are levels of @bike.jm; the base model, a PNG and a
  // bikes_ file do not count.
  test::write_file(tmp / "data/bike.jm", "x");
  test::write_file(tmp / "data/bike_lod4.jm", "x");
  test::write_file(tmp / "data/bike_lod2.jm.gz", "x");
  test::write_file(tmp / "data/bike.png", "x");
  test::write_file(tmp / "data/bikes_lod1.jm", "x");
  test::use_roots(tmp / "home", tmp / "data");
  // Levels come sorted by threshold, 4 before 16, and are named with @ and .jm even for the .gz
  // file.
  const auto levels = lod_levels("@bike.jm");
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].first, 4);
  EXPECT_EQ(levels[0].second, "@bike_lod2.jm");
  EXPECT_EQ(levels[1].first, 16);
  EXPECT_EQ(levels[1].second, "@bike_lod4.jm");
  EXPECT_TRUE(lod_levels("bike.jm").empty());  // only "@" models have levels
  free_roots_and_index();
}

TEST(JmLod, SettingsFromModelDetail) {
  struct Case {
    double detail, factor, offset;
  };
  const Case cases[] = {
      {50, 1, 0},     {100, 0, 0}, {0, 8, 50},      {75, 0.5, 0},    {20, 4.096, 25},
      {10, 5.832, 50}, {30, 1.4 * 1.4 * 1.4, 0}, {-20, 8, 50}, {150, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    const LodSettings s = lod_settings(c.detail);
    EXPECT_NEAR(s.factor, c.factor, 1e-12);
    EXPECT_NEAR(s.offset, c.offset, 1e-12);
  }
}

TEST(JmLod, PickLevel) {
  const std::vector<double> levels = {0, 4, 16};
  const std::vector<double> far_levels = {0, 30, 50, 64};
  struct Case {
    double detail;
    const std::vector<double>* thresholds;
    double distance;
    int level;
  };
  const Case cases[] = {
      {50, &levels, 0, 0},       {50, &levels, 3.9, 0},     {50, &levels, 4, 1},
      {50, &levels, 15.9, 1},    {50, &levels, 16, 2},      {50, &levels, 1e6, 2},
      {100, &levels, 1e6, 0},    {100, &far_levels, 1e9, 0},
      {0, &far_levels, 0, 2},    {0, &far_levels, 1.7, 2},  {0, &far_levels, 1.75, 3},
      {0, &far_levels, 100, 3},  {75, &levels, 7.9, 0},     {75, &levels, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "detail " << c.detail << " distance " << c.distance);
    // pick_lod takes the squared distance, so each table distance is squared before the call.
    EXPECT_EQ(pick_lod(*c.thresholds, c.distance * c.distance, lod_settings(c.detail)), c.level);
  }
}

// Sends the export to a temporary file, rewinds it and reads it back character by character into a
// string.
std::string pov_text(const JmModel& m) {
  std::FILE* f = std::tmpfile();
  export_pov(m, f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

TEST(JmPov, TinyModels) {
  const std::string tri =
      "32 1 1 1 1 3 1\n"
      "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1.5 0 0 0 1 0 0.25\n0 1 2\n";
  JmModel m;
  ASSERT_TRUE(parse("JM1\n" + tri, m));
  // The printed uvs are the stored ones, 1 minus the file's v, so 0.25 appears as 0.75; every
  // number has six decimals.
  const std::string mesh =
      "mesh2 {\n"
      "\tvertex_vectors {\n\t\t3\n"
      "\t\t<0.000000,0.000000,0.000000>,\n"
      "\t\t<1.000000,0.000000,0.000000>,\n"
      "\t\t<0.000000,1.500000,0.000000>\n"
      "\t}\n"
      "\tnormal_vectors {\n\t\t3\n"
      "\t\t<0.000000,0.000000,1.000000>,\n"
      "\t\t<0.000000,0.000000,1.000000>,\n"
      "\t\t<0.000000,0.000000,1.000000>\n"
      "\t}\n"
      "\tuv_vectors {\n\t\t3\n"
      "\t\t<0.000000,1.000000>,\n"
      "\t\t<1.000000,1.000000>,\n"
      "\t\t<0.000000,0.750000>\n"
      "\t}\n"
      "\tface_indices {\n\t\t1\n"
      "\t\t<0,1,2>\n"
      "\t}\n"
      "}\n";
  EXPECT_EQ(pov_text(m), mesh);
  ASSERT_TRUE(parse("JM1\n" + tri + tri, m));
  // With two parts, both mesh2 blocks go inside one union; a single part gets no wrapper.
  EXPECT_EQ(pov_text(m), "union {\n" + mesh + mesh + "}\n");
}

TEST(JmWrite, TextOfASmallPart) {
  JmWritePart p;
  p.shininess = -1;
  p.factor = 0.5f;
  p.colour = {1, 0.25f, 0.1f};
  p.positions = {{0, 0, 0}, {1.5f, 0, -2}, {0, 1, 0}};
  p.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  p.uvs = {{0, 0}, {1, 0}, {0, 0.75f}};
  p.triangles = {{0, 2, 1}};
  // With a bone count of 0 the writer emits version 1, prints numbers without trailing zeros, and
  // writes v exactly as given, since only the reader flips it.
  EXPECT_EQ(jm_text({p}, 0),
            "JM1\n"
            "-1 0.5 1 0.25 0.1 3 1\n"
            "0 0 0 0 1 0 0 0\n"
            "1.5 0 -2 0 1 0 1 0\n"
            "0 1 0 0 1 0 0 0.75\n"
            "0 2 1\n");
  p.bone_weights = {{1, 0}, {0.5f, 0.5f}, {0, 1}};
  // Weights on every vertex, together with a bone count of 2, switch the header to version 2 with
  // a bone line.
  EXPECT_EQ(jm_text({p}, 2).substr(0, 40),
            "JM2\n2 bones\n-1 0.5 1 0.25 0.1 3 1\n0 0 0 ");
}

TEST(JmWrite, RoundTripsThroughTheReader) {
  // The fixed seed makes the random values the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::uniform_int_distribution<int> exponent(-30, 30);
  // Values in -1..1 are scaled by a power of two from 2^-30 to 2^30, giving numbers of very
  // different sizes.
  auto any_float = [&] { return std::ldexp(unit(rng), exponent(rng)); };
  std::vector<JmWritePart> parts(3);
  for (size_t k = 0; k < parts.size(); ++k) {
    JmWritePart& p = parts[k];
    p.shininess = k == 2 ? -1 : 4.5f + float(k);
    p.factor = k == 2 ? 0.3f : 1;
    p.colour = {0.1f, 0.2f, 0.3f};
    const int n = 300;
    for (int i = 0; i < n; ++i) {
      // Part 0 tries numbers of every size; the others carry triangles of a sane size.
      if (k == 0) {
        p.positions.push_back({any_float(), any_float(), any_float()});
      } else {
        p.positions.push_back({10 * unit(rng), 10 * unit(rng), 10 * unit(rng)});
      }
      p.normals.push_back({unit(rng), unit(rng), unit(rng)});
      p.uvs.push_back({unit(rng), unit(rng)});
      p.bone_weights.push_back({0, 0, 0});
      p.bone_weights.back()[size_t(i % 3)] = 0.25f;
      p.bone_weights.back()[size_t((i + 1) % 3)] = 0.75f;
    }
    // Part 0 gets no triangles, so its extreme positions are never tested for degeneracy.
    if (k == 0) continue;
    for (int i = 0; i + 2 < n; i += 3) {
      p.triangles.push_back({uint32_t(i), uint32_t(i + 1), uint32_t(i + 2)});
    }
  }
  // These cover the largest finite float, the smallest normal one negated, the float just above 1,
  // 0.1, the subnormal 1e-38 and 2^24 - 1. The exact comparisons below need every one of them
  // printed with enough digits to read back bit for bit.
  parts[0].positions[0] = {FLT_MAX, -FLT_MIN, std::nextafter(1.0f, 2.0f)};
  parts[0].positions[1] = {0.1f, 1e-38f, 16777215.0f};
  const std::string text = jm_text(parts, 3);
  JmModel m;
  JmLoadReport report;
  ASSERT_TRUE(parse(text, m, &report));
  EXPECT_EQ(m.version, 2);
  EXPECT_EQ(m.bone_count, 3);
  ASSERT_EQ(m.parts.size(), parts.size());
  for (size_t k = 0; k < parts.size(); ++k) {
    const JmWritePart& w = parts[k];
    const MeshPart& p = m.parts[k];
    EXPECT_EQ(p.shininess, w.shininess);
    EXPECT_EQ(p.factor, w.factor);
    EXPECT_EQ(p.colour, w.colour);
    ASSERT_EQ(p.vertices.size(), w.positions.size());
    for (size_t i = 0; i < w.positions.size(); ++i) {
      ASSERT_EQ(p.vertices[i].position, w.positions[i]) << k << " " << i;
      ASSERT_EQ(p.vertices[i].normal, w.normals[i]) << k << " " << i;
      ASSERT_EQ(p.vertices[i].uv[0], w.uvs[i][0]);
      ASSERT_EQ(p.vertices[i].uv[1], 1 - w.uvs[i][1]);
      // Sums the slot weights per bone; at() throws on any bone index outside 0..2. Each vertex
      // wrote 0.25 and 0.75, so the sums must match exactly.
      std::vector<float> per_bone(3, 0.0f);
      for (size_t s = 0; s < 4; ++s) {
        if (p.weights[i][s] > 0) per_bone.at(size_t(p.bones[i][s])) += p.weights[i][s];
      }
      ASSERT_EQ(per_bone, w.bone_weights[i]) << k << " " << i;
    }
    EXPECT_EQ(p.triangles, w.triangles);
  }
  EXPECT_EQ(report.degenerate_removed, 0);

  // Without weights: version 1, and the same text for the same input.
  for (JmWritePart& p : parts) p.bone_weights.clear();
  const std::string plain = jm_text(parts, 3);
  EXPECT_EQ(plain.substr(0, 4), "JM1\n");
  ASSERT_TRUE(parse(plain, m));
  EXPECT_EQ(m.parts[0].vertices[1].position, parts[0].positions[1]);
  EXPECT_EQ(m.parts[0].bone_count, 0);
}

TEST(JmWrite, NonFiniteNumbersAreWrittenAsZero) {
  LogCapture log;
  JmWritePart p;
  // NaN and infinity are written as 0, the finite 1 stays as it is, and the log gets a warning
  // mentioning not finite. The header shows the defaults: shininess 32, factor 1 and a white
  // colour.
  p.positions = {{NAN, INFINITY, 1}};
  p.normals = {{0, 1, 0}};
  p.uvs = {{0, 0}};
  const std::string text = jm_text({p}, 0);
  EXPECT_EQ(text, "JM1\n32 1 1 1 1 1 0\n0 0 1 0 1 0 0 0\n");
  EXPECT_NE(log.text().find("not finite"), std::string::npos);
}

}  // namespace
}  // namespace ks

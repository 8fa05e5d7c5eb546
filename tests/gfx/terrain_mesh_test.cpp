// The terrain's quadtree mesh: node errors against hand values and an independent
// computation, budgeted passes against the full one, and the emitted mesh: no T-junctions,
// restricted leaves, the whole field covered, and everything in front of the camera drawn.
#include "gfx/terrain_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "track/heightfield.h"

namespace ks {
namespace {

// Exponent e gives 2^(e+1) + 1 samples a side, so L = e + 1.
HeightField make_field(int exponent, float spacing) {
  HeightField hf;
  EXPECT_TRUE(init_height_field(hf, exponent, spacing));
  return hf;
}

void set_height(HeightField& hf, int i, int j, float h) {
  hf.heights[static_cast<size_t>(j) * static_cast<size_t>(hf.size) + static_cast<size_t>(i)] = h;
}

// Rolling ground with bumps of every size and a little noise, so that nodes of every level
// get different errors; spikes are single samples 3 ft up, which only the neighbour raise
// keeps from leaving a deep hole of fine leaves among coarse ones.
HeightField rough_field(int exponent, float spacing, uint32_t seed, int spikes = 0) {
  HeightField hf = make_field(exponent, spacing);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  std::uniform_real_distribution<float> phase(0.0f, 6.28f);
  const float p1 = phase(rng), p2 = phase(rng), p3 = phase(rng);
  for (int j = 0; j < hf.size; ++j) {
    for (int i = 0; i < hf.size; ++i) {
      const float x = static_cast<float>(i), z = static_cast<float>(j);
      set_height(hf, i, j,
                 4.0f * std::sin(x * 0.09f + p1) + 3.0f * std::cos(z * 0.13f + p2) +
                     0.8f * std::sin((x + 2 * z) * 0.4f + p3) + noise(rng));
    }
  }
  std::uniform_int_distribution<int> sample(0, hf.size - 1);
  for (int n = 0; n < spikes; ++n) {
    const int i = sample(rng), j = sample(rng);
    set_height(hf, i, j, height_sample(hf, i, j) + 3.0f);
  }
  update_height_range(hf);
  return hf;
}

HeightField flat_like(const HeightField& hf) { return make_field(hf.exponent, hf.spacing); }

float error_of(const TerrainMesh& m, int k, int a, int b) { return m.errors[node_index(k, a, b)]; }

TEST(TerrainMeshLayout, LevelsStartWhereTheFormulaSays) {
  EXPECT_EQ(level_start(0), 0u);
  EXPECT_EQ(level_start(1), 1u);
  EXPECT_EQ(level_start(2), 5u);
  EXPECT_EQ(level_start(3), 21u);
  EXPECT_EQ(level_start(10), 349525u);
  EXPECT_EQ(node_index(2, 3, 1), 5u + 4u + 3u);
  EXPECT_FLOAT_EQ(ground_detail_tolerance(70), 0.125f / 70);
  EXPECT_FLOAT_EQ(ground_detail_tolerance(0), 0.125f / 70);
  EXPECT_FLOAT_EQ(ground_detail_tolerance(0.125f), 1.0f);
}

TEST(TerrainMeshInit, RefusesFieldsThatAreNotPowerOfTwoPlusOne) {
  HeightField hf;
  TerrainMesh m;
  EXPECT_FALSE(init_terrain_mesh(m, hf));
  hf.size = 10;
  hf.heights.assign(100, 0.0f);
  EXPECT_FALSE(init_terrain_mesh(m, hf));
  hf = make_field(2, 1);
  hf.heights.pop_back();
  EXPECT_FALSE(init_terrain_mesh(m, hf));
  hf = make_field(2, 1);
  ASSERT_TRUE(init_terrain_mesh(m, hf));
  EXPECT_EQ(m.levels, 3);
  EXPECT_EQ(m.grid, 9);
  EXPECT_EQ(m.errors.size(), 21u);
}

// Flat ground: only the node half-diagonals and the neighbour raise count. L = 3.
TEST(TerrainMeshErrors, FlatFieldHandValues) {
  struct Case {
    float spacing;
    float level2, level1, root;
  };
  // level 2: (sqrt(2) s)^2; level 1: (sqrt(2) s + 2 s sqrt(10) 0.50048828125)^2; root:
  // its own (4 sqrt(2) s)^2 beats its children.
  const Case cases[] = {{1.0f, 2.0f, 20.97255f, 32.0f},
                        {0.5f, 0.5f, 5.243137f, 8.0f},
                        {3.0f, 18.0f, 188.75295f, 288.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    HeightField hf = make_field(2, c.spacing);
    TerrainMesh m;
    ASSERT_TRUE(init_terrain_mesh(m, hf));
    for (int b = 0; b < 4; ++b)
      for (int a = 0; a < 4; ++a) EXPECT_NEAR(error_of(m, 2, a, b), c.level2, c.level2 * 1e-5);
    for (int b = 0; b < 2; ++b)
      for (int a = 0; a < 2; ++a) EXPECT_NEAR(error_of(m, 1, a, b), c.level1, c.level1 * 1e-5);
    EXPECT_NEAR(error_of(m, 0, 0, 0), c.root, c.root * 1e-5);
  }
}

// One sample raised by 1 ft in the middle of a 9 x 9 field, tau = 1 ft per ft.
TEST(TerrainMeshErrors, SingleBumpHandValues) {
  HeightField hf = make_field(2, 1);
  set_height(hf, 4, 4, 1.0f);
  update_height_range(hf);
  TerrainMesh m;
  ASSERT_TRUE(init_terrain_mesh(m, hf, 0.125f));
  // Level 2 (2 x 2 cells): the four nodes with the bump at a corner deviate by 0.5 at the
  // samples next to it: (0.5 + sqrt(2))^2. The others are flat.
  for (int b = 0; b < 4; ++b) {
    for (int a = 0; a < 4; ++a) {
      const bool touches = (a == 1 || a == 2) && (b == 1 || b == 2);
      EXPECT_NEAR(error_of(m, 2, a, b), touches ? 3.6642136f : 2.0f, 1e-5f) << a << "," << b;
    }
  }
  // Level 1: deviation 0.75 gives (0.75 + 2 sqrt(2))^2 = 12.805, but a neighbour touching a
  // child is 3.664, which raises it to (sqrt(3.664) + 2 sqrt(10) 0.50048828125)^2.
  for (int b = 0; b < 2; ++b)
    for (int a = 0; a < 2; ++a) EXPECT_NEAR(error_of(m, 1, a, b), 25.802127f, 1e-4f);
  // The root's plane is flat and misses the bump by 1: (1 + 4 sqrt(2))^2.
  EXPECT_NEAR(error_of(m, 0, 0, 0), 44.313709f, 1e-4f);
}

// An independent reading of the error rule: barycentric interpolation in explicit triangles.
std::vector<double> reference_errors(const HeightField& hf, int levels, double tau) {
  std::vector<double> e(level_start(levels), 0.0);
  const double s = hf.spacing;
  auto h = [&](int i, int j) { return static_cast<double>(height_sample(hf, i, j)); };
  for (int k = levels - 1; k >= 0; --k) {
    const int cells = 1 << (levels - k);
    for (int b = 0; b < (1 << k); ++b) {
      for (int a = 0; a < (1 << k); ++a) {
        const int x0 = a * cells, z0 = b * cells, x1 = x0 + cells, z1 = z0 + cells;
        std::vector<std::array<int, 6>> tris;
        if ((a + b) % 2 == 0) {
          tris = {{x0, z0, x1, z0, x1, z1}, {x0, z0, x1, z1, x0, z1}};
        } else {
          tris = {{x0, z0, x1, z0, x0, z1}, {x1, z0, x1, z1, x0, z1}};
        }
        double dev = 0;
        for (int j = z0; j <= z1; ++j) {
          for (int i = x0; i <= x1; ++i) {
            for (const auto& t : tris) {
              const double det = static_cast<double>(t[2] - t[0]) * (t[5] - t[1]) -
                                 static_cast<double>(t[4] - t[0]) * (t[3] - t[1]);
              const double l1 = ((i - t[0]) * static_cast<double>(t[5] - t[1]) -
                                 (t[4] - t[0]) * static_cast<double>(j - t[1])) /
                                det;
              const double l2 = ((t[2] - t[0]) * static_cast<double>(j - t[1]) -
                                 (i - t[0]) * static_cast<double>(t[3] - t[1])) /
                                det;
              const double l0 = 1 - l1 - l2;
              if (l0 < -1e-12 || l1 < -1e-12 || l2 < -1e-12) continue;
              const double plane = l0 * h(t[0], t[1]) + l1 * h(t[2], t[3]) + l2 * h(t[4], t[5]);
              dev = std::max(dev, std::fabs(h(i, j) - plane));
              break;
            }
          }
        }
        const double side = cells * s;
        double v = std::pow(dev / tau + side * std::sqrt(0.5), 2);
        if (k + 1 < levels) {
          const int n = 1 << (k + 1);
          auto at = [&](int x, int y) {
            return x < 0 || y < 0 || x >= n || y >= n ? 0.0 : e[node_index(k + 1, x, y)];
          };
          double m = 0;
          for (int q = 0; q < 4; ++q) v = std::max(v, at(2 * a + q % 2, 2 * b + q / 2));
          for (int q = 0; q < 2; ++q) {
            m = std::max({m, at(2 * a - 1, 2 * b + q), at(2 * a + 2, 2 * b + q),
                          at(2 * a + q, 2 * b - 1), at(2 * a + q, 2 * b + 2)});
          }
          if (m > 0)
            v = std::max(v, std::pow(std::sqrt(m) + side / 2 * std::sqrt(10.0) * 0.50048828125, 2));
        }
        e[node_index(k, a, b)] = static_cast<float>(v);
      }
    }
  }
  return e;
}

TEST(TerrainMeshErrors, MatchDirectComputationOnRoughFields) {
  struct Case {
    int exponent;
    float spacing, detail;
    uint32_t seed;
  };
  const Case cases[] = {{2, 1.0f, 70.0f, 1}, {3, 2.0f, 5.0f, 2}, {4, 0.75f, 0.5f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    HeightField hf = rough_field(c.exponent, c.spacing, c.seed);
    TerrainMesh m;
    ASSERT_TRUE(init_terrain_mesh(m, hf, c.detail));
    const std::vector<double> ref = reference_errors(hf, m.levels, 0.125 / c.detail);
    ASSERT_EQ(ref.size(), m.errors.size());
    for (size_t i = 0; i < ref.size(); ++i)
      ASSERT_NEAR(m.errors[i], ref[i], ref[i] * 1e-5) << "node " << i;
  }
}

TEST(TerrainMeshErrors, SmallBudgetsGiveTheFullResult) {
  const HeightField hf = rough_field(4, 1.5f, 11);
  TerrainMesh full;
  ASSERT_TRUE(init_terrain_mesh(full, hf));
  for (long budget : {1L, 7L, 33L, 500L, kNodeErrorFrameBudget}) {
    SCOPED_TRACE(budget);
    TerrainMesh m;
    ASSERT_TRUE(init_terrain_mesh(m, flat_like(hf)));
    mark_terrain_mesh_changed(m, 0, 0, 0, 0);
    // Starts from flat ground's errors; the owed pass reads the rough heights.
    int calls = 0;
    const std::vector<float> before = m.errors;
    while (run_node_errors(m, hf, budget) > 0) {
      ++calls;
      if (m.pass.active) {
        ASSERT_EQ(m.errors, before) << "swapped before the pass ended";
      }
      ASSERT_LT(calls, 10000000);
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(m.errors, full.errors);
  }
}

TEST(TerrainMeshErrors, ChangesDuringAPassAreCaughtByTheNextOne) {
  HeightField hf = rough_field(4, 1.0f, 5);
  TerrainMesh m;
  ASSERT_TRUE(init_terrain_mesh(m, hf));
  EXPECT_EQ(run_node_errors(m, hf, kNodeErrorFrameBudget), 0) << "nothing owed, nothing done";
  EXPECT_EQ(m.passes_finished, 1u);

  for (int i = 3; i < 8; ++i) set_height(hf, i, 6, -3.0f);
  mark_terrain_mesh_changed(m, 3, 7, 6, 6);
  EXPECT_GT(run_node_errors(m, hf, 300), 0);
  ASSERT_TRUE(m.pass.active);
  // The running pass has already gone over these rows of the finest level.
  set_height(hf, 1, 1, 5.0f);
  mark_terrain_mesh_changed(m, 1, 1, 1, 1);
  int calls = 0;
  while (run_node_errors(m, hf, kNodeErrorFrameBudget) > 0) ASSERT_LT(++calls, 100000);
  EXPECT_EQ(m.passes_finished, 3u);
  TerrainMesh fresh;
  ASSERT_TRUE(init_terrain_mesh(fresh, hf));
  EXPECT_EQ(m.errors, fresh.errors);
}

TEST(TerrainMeshErrors, FullUpdateDropsTheRunningPass) {
  HeightField hf = rough_field(3, 1.0f, 6);
  TerrainMesh m;
  ASSERT_TRUE(init_terrain_mesh(m, hf));
  set_height(hf, 9, 9, 12.0f);
  mark_terrain_mesh_changed(m, 9, 9, 9, 9);
  run_node_errors(m, hf, 50);
  ASSERT_TRUE(m.pass.active);
  compute_node_errors_full(m, hf);
  EXPECT_FALSE(m.pass.active);
  EXPECT_EQ(run_node_errors(m, hf, kUnlimitedBudget), 0);
  TerrainMesh fresh;
  ASSERT_TRUE(init_terrain_mesh(fresh, hf));
  EXPECT_EQ(m.errors, fresh.errors);
}

TEST(TerrainMeshErrors, ChangesOutsideTheFieldOweNothing) {
  HeightField hf = rough_field(2, 1.0f, 7);
  TerrainMesh m;
  ASSERT_TRUE(init_terrain_mesh(m, hf));
  mark_terrain_mesh_changed(m, 9, 12, 0, 3);
  mark_terrain_mesh_changed(m, -5, -1, 0, 3);
  mark_terrain_mesh_changed(m, 4, 2, 0, 3);
  EXPECT_FALSE(m.pass_owed);
  mark_terrain_mesh_changed(m, -5, 0, 8, 20);
  EXPECT_TRUE(m.pass_owed);
}

// ---- the mesh ----------------------------------------------------------------------------

struct Tri {
  GridPoint p[3];
};

std::vector<Tri> triangles_of(const TerrainFans& f) {
  std::vector<Tri> tris;
  for (const MeshFan& fan : f.fans)
    for (uint32_t i = 1; i + 1 < fan.count; ++i)
      tris.push_back({{f.points[fan.first], f.points[fan.first + i], f.points[fan.first + i + 1]}});
  return tris;
}

// Twice the area in cells; positive when the triangle faces up.
long long twice_area(const GridPoint& a, const GridPoint& b, const GridPoint& c) {
  return static_cast<long long>(b.row - a.row) * (c.column - a.column) -
         static_cast<long long>(b.column - a.column) * (c.row - a.row);
}

// No emitted vertex lies inside an emitted edge: both sides of every edge split alike.
void expect_no_t_junctions(const std::vector<Tri>& tris, int grid) {
  std::vector<char> vertex(static_cast<size_t>(grid) * grid, 0);
  for (const Tri& t : tris)
    for (const GridPoint& p : t.p) vertex[static_cast<size_t>(p.row) * grid + p.column] = 1;
  int bad = 0;
  for (const Tri& t : tris) {
    for (int e = 0; e < 3; ++e) {
      const GridPoint p = t.p[e], q = t.p[(e + 1) % 3];
      const int dx = q.column - p.column, dz = q.row - p.row;
      const int g = std::gcd(std::abs(dx), std::abs(dz));
      for (int s = 1; s < g; ++s) {
        const int c = p.column + dx / g * s, r = p.row + dz / g * s;
        if (vertex[static_cast<size_t>(r) * grid + c] && ++bad <= 5)
          ADD_FAILURE() << "T-junction at " << c << "," << r << " on edge " << p.column << ","
                        << p.row << " - " << q.column << "," << q.row;
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// Level of the leaf holding each cell: one below its deepest refined node.
std::vector<int> leaf_levels(const TerrainMesh& m) {
  const int cells = m.grid - 1;
  std::vector<int> out(static_cast<size_t>(cells) * cells);
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      int d = 0;
      while (d + 1 < m.levels &&
             node_refined(m, d + 1, i >> (m.levels - d - 1), j >> (m.levels - d - 1)))
        ++d;
      out[static_cast<size_t>(j) * cells + i] = d + 1;
    }
  }
  return out;
}

struct MeshStats {
  std::set<int> leaf_levels;
  long level_steps = 0;  // leaf edges where the level changes
  long culled_cells = 0;
};

void check_mesh(const HeightField& hf, TerrainMesh& m, MeshCamera cam, MeshStats& stats) {
  const int cells = m.grid - 1;
  refine_terrain_mesh(m, cam);
  TerrainFans fans;

  // Without the cull: every cell covered once, all faces up, leaves restricted.
  cam.cull = false;
  emit_terrain_mesh(m, hf, cam, fans);
  ASSERT_FALSE(fans.fans.empty());
  for (const MeshFan& fan : fans.fans) {
    ASSERT_GE(fan.count, 4u);
    ASSERT_LE(fan.count, 10u);
    ASSERT_TRUE(node_refined(m, fan.level, fan.a, fan.b));
  }
  std::vector<Tri> tris = triangles_of(fans);
  long long area = 0;
  for (const Tri& t : tris) {
    const long long a2 = twice_area(t.p[0], t.p[1], t.p[2]);
    ASSERT_GT(a2, 0) << "a triangle faces down or is empty";
    area += a2;
  }
  EXPECT_EQ(area, 2LL * cells * cells);
  expect_no_t_junctions(tris, m.grid);
  const std::vector<int> leaf = leaf_levels(m);
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      const int l = leaf[static_cast<size_t>(j) * cells + i];
      stats.leaf_levels.insert(l);
      for (int n = 0; n < 2; ++n) {
        const int ni = i + (n == 0), nj = j + (n == 1);
        if (ni >= cells || nj >= cells) continue;
        const int other = leaf[static_cast<size_t>(nj) * cells + ni];
        ASSERT_LE(std::abs(l - other), 1) << "leaves at cells " << i << "," << j;
        stats.level_steps += l != other;
      }
    }
  }

  // With the cull: still no T-junctions, and every cell whose centre lies in front is drawn.
  cam.cull = true;
  emit_terrain_mesh(m, hf, cam, fans);
  tris = triangles_of(fans);
  expect_no_t_junctions(tris, m.grid);
  std::vector<char> covered(static_cast<size_t>(cells) * cells, 0);
  for (const Tri& t : tris) {
    const int c0 = std::min({t.p[0].column, t.p[1].column, t.p[2].column});
    const int c1 = std::max({t.p[0].column, t.p[1].column, t.p[2].column});
    const int r0 = std::min({t.p[0].row, t.p[1].row, t.p[2].row});
    const int r1 = std::max({t.p[0].row, t.p[1].row, t.p[2].row});
    for (int r = r0; r < r1; ++r) {
      for (int c = c0; c < c1; ++c) {
        // The cell centre, doubled to stay on integers.
        const GridPoint x{2 * c + 1, 2 * r + 1};
        const GridPoint a{2 * t.p[0].column, 2 * t.p[0].row}, b{2 * t.p[1].column, 2 * t.p[1].row},
            d{2 * t.p[2].column, 2 * t.p[2].row};
        if (twice_area(a, b, x) >= 0 && twice_area(b, d, x) >= 0 && twice_area(d, a, x) >= 0)
          covered[static_cast<size_t>(r) * cells + c] = 1;
      }
    }
  }
  const double s = hf.spacing;
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      const double y = (height_sample(hf, i, j) + height_sample(hf, i + 1, j) +
                        height_sample(hf, i, j + 1) + height_sample(hf, i + 1, j + 1)) /
                       4;
      const double ahead = ((i + 0.5) * s - cam.x) * cam.dir[0] + (y - cam.y) * cam.dir[1] +
                           ((j + 0.5) * s - cam.z) * cam.dir[2];
      if (ahead > 0)
        ASSERT_TRUE(covered[static_cast<size_t>(j) * cells + i]) << "cell " << i << "," << j;
      else
        stats.culled_cells += !covered[static_cast<size_t>(j) * cells + i];
    }
  }
}

TEST(TerrainMeshEmission, CrackFreeRestrictedAndCoveringFromManyCameras) {
  struct Case {
    float detail;
    uint32_t seed;
    int spikes;
  };
  // From nearly everything split to the forced camera window alone.
  const Case cases[] = {{70.0f, 21, 0}, {8.0f, 22, 0},  {0.6f, 23, 0},
                        {1e-4f, 24, 0}, {0.6f, 25, 12}, {0.05f, 26, 12}};
  MeshStats all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    const HeightField hf = rough_field(5, 1.5f, c.seed, c.spikes);
    TerrainMesh m;
    ASSERT_TRUE(init_terrain_mesh(m, hf, c.detail));
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> where(-0.2 * hf.extent, 1.2 * hf.extent);
    std::uniform_real_distribution<double> above(1.0, 40.0);
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f), pitch(-0.9f, 0.3f);
    MeshStats stats;
    for (int n = 0; n < 40; ++n) {
      MeshCamera cam;
      cam.x = n == 0 ? hf.extent / 2 : where(rng);
      cam.z = n == 0 ? hf.extent / 2 : where(rng);
      cam.y = ground_height_at(hf, cam.x, cam.z) + above(rng);
      const float yaw = turn(rng), p = pitch(rng);
      cam.dir[0] = std::cos(p) * std::sin(yaw);
      cam.dir[1] = std::sin(p);
      cam.dir[2] = -std::cos(p) * std::cos(yaw);
      SCOPED_TRACE(n);
      check_mesh(hf, m, cam, stats);
      if (HasFatalFailure()) return;
    }
    EXPECT_GE(stats.leaf_levels.size(), 2u) << "the cameras should see several levels";
    EXPECT_GT(stats.level_steps, 0);
    EXPECT_GT(stats.culled_cells, 0);
    all.leaf_levels.insert(stats.leaf_levels.begin(), stats.leaf_levels.end());
  }
  EXPECT_GE(all.leaf_levels.size(), 5u);
}

// With a huge tolerance only the camera window is split: on the finest split level it is the
// 4 x 4 nodes nearest the camera cell's centre.
TEST(TerrainMeshRefinement, ForcedWindowAroundTheCameraCell) {
  const HeightField hf = rough_field(5, 1.0f, 31);  // L = 6
  TerrainMesh m;
  ASSERT_TRUE(init_terrain_mesh(m, hf, 1e-6f));
  MeshCamera cam;
  cam.x = 20.7;
  cam.z = 33.2;
  refine_terrain_mesh(m, cam);
  EXPECT_EQ(m.camera_column, 20);
  EXPECT_EQ(m.camera_row, 33);
  // Level 5 nodes are 2 cells: round(20.5 / 2) - 2 = 8, round(33.5 / 2) - 2 = 15.
  int count = 0;
  for (int b = 0; b < 32; ++b) {
    for (int a = 0; a < 32; ++a) {
      const bool inside = a >= 8 && a <= 11 && b >= 15 && b <= 18;
      if (node_refined(m, 5, a, b)) ++count;
      if (inside) {
        EXPECT_TRUE(node_refined(m, 5, a, b)) << a << "," << b;
      }
    }
  }
  EXPECT_EQ(count, 16);
  // Level 4 nodes are 4 cells: round(20.5 / 4) - 2 = 3, round(33.5 / 4) - 2 = 6.
  EXPECT_TRUE(node_refined(m, 4, 3, 6));
  EXPECT_TRUE(node_refined(m, 4, 6, 9));
  EXPECT_FALSE(node_refined(m, 4, 2, 6));
  EXPECT_FALSE(node_refined(m, 4, 7, 9));

  // Near the corner the window is clipped to the grid.
  cam.x = 0.2;
  cam.z = 0.2;
  refine_terrain_mesh(m, cam);
  count = 0;
  for (int b = 0; b < 32; ++b)
    for (int a = 0; a < 32; ++a) count += node_refined(m, 5, a, b);
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(node_refined(m, 5, 1, 1));
  EXPECT_FALSE(node_refined(m, 5, 8, 15)) << "the last frame's bits are cleared";
}

// Splitting follows the distance: a node splits when its error exceeds the squared distance
// from the camera to its centre, so a far camera sees a coarser mesh than a near one.
TEST(TerrainMeshRefinement, FarCamerasGetFewerFans) {
  const HeightField hf = rough_field(5, 1.0f, 41);
  TerrainMesh m;
  ASSERT_TRUE(init_terrain_mesh(m, hf, 20.0f));
  TerrainFans fans;
  size_t previous = SIZE_MAX;
  for (double away : {0.0, 60.0, 400.0, 20000.0}) {
    MeshCamera cam;
    cam.x = 32 + away;
    cam.z = 32;
    cam.y = 10;
    cam.cull = false;
    refine_terrain_mesh(m, cam);
    emit_terrain_mesh(m, hf, cam, fans);
    if (previous == SIZE_MAX) {
      EXPECT_GT(fans.fans.size(), 50u);
    }
    EXPECT_LE(fans.fans.size(), previous) << away;
    previous = fans.fans.size();
  }
  EXPECT_EQ(previous, 1u) << "far away only the root is split";
}

}  // namespace
}  // namespace ks

// The terrain's view-dependent mesh on the CPU: a restricted quadtree over the height field.
// No GL here; the drawing side turns the fans into vertex arrays and picks their textures.
//
// Sections:
//   layout      levels 0..L, node (k, a, b) at index (4^k - 1) / 3 + b * 2^k + a
//   errors      the per-node split distances, computed in resumable budgeted passes
//   refinement  which nodes are split for a camera, rebuilt every frame
//   emission    the refined tree as triangle fans of grid points
//
// Grid: N = 2^L + 1 samples per side (L = heightfield exponent + 1), cell size s. Node
// (k, a, b) covers columns [a C, (a + 1) C] and rows [b C, (b + 1) C], C = 2^(L - k) cells;
// a runs along x (columns), b along z (rows). Level-L nodes are single cells: they have an
// index but are never split, so the error and refinement arrays stop before level L.
//
// Typical frame (what the drawing side does):
//   run_node_errors(mesh, hf, kNodeErrorFrameBudget);     // terrain_frame_update
//   refine_terrain_mesh(mesh, camera);                    // start of draw_terrain
//   emit_terrain_mesh(mesh, hf, camera, fans);            // then draw fans.fans in order
// and after ruts or edits: mark_terrain_mesh_changed(mesh, c0, c1, r0, r1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks {

struct HeightField;

constexpr float kDefaultGroundDetail = 70.0f;
// Work units of node errors per frame (one per height sample, ten per triangle).
constexpr long kNodeErrorFrameBudget = 8000;
constexpr long kUnlimitedBudget = -1;

// ---- layout ----------------------------------------------------------------------------

inline size_t level_start(int level) { return ((static_cast<size_t>(1) << (2 * level)) - 1) / 3; }
inline size_t node_index(int level, int a, int b) {
  return level_start(level) + (static_cast<size_t>(b) << level) + static_cast<size_t>(a);
}

// Error tolerance in feet per foot of distance: 0.125 / ground_detail (non-positive or
// non-finite details fall back to the default).
float ground_detail_tolerance(float ground_detail);

// ---- state -----------------------------------------------------------------------------

struct TerrainMesh {
  int levels = 0;       // L
  int grid = 0;         // N = 2^L + 1
  float spacing = 1;    // s
  float tolerance = 0;  // tau
  // Squared horizontal distance within which each node of levels 0..L-1 must be split.
  std::vector<float> errors;       // current: the last finished pass
  std::vector<float> next_errors;  // the pass in progress writes here; swapped in at its end

  // Resumable pass position: level from L-1 down to 0, node in row order, sample row.
  struct Pass {
    bool active = false;
    int level = 0;
    int a = 0, b = 0;
    int row = 0;     // next sample row of the node (0 = the node is not started)
    double dev = 0;  // largest deviation seen so far in the node
  } pass;
  // Heights changed since the running pass started (or while none ran): one more pass is
  // owed. A pass always covers the whole tree, so passes simply follow one another until
  // one starts with no change pending.
  bool pass_owed = false;
  uint64_t passes_finished = 0;

  // Refinement of the last refine_terrain_mesh: one byte per node of levels 0..L-1, and
  // the indices set, so the next frame clears only those.
  std::vector<uint8_t> refined;
  std::vector<uint32_t> refined_list;
  int camera_column = 0, camera_row = 0;
};

// Sizes the mesh for the field and runs a full error pass. False (with a log line) when the
// field is not 2^L + 1 samples a side with L >= 1 or its heights are missing.
bool init_terrain_mesh(TerrainMesh& mesh, const HeightField& hf,
                       float ground_detail = kDefaultGroundDetail);

// ---- errors ----------------------------------------------------------------------------
//
// For every node of levels L-1..0 (finest first): dev = the largest vertical distance of a
// height sample in the node's square from the node's two triangles (diagonal from the
// low-column low-row corner when a and b have the same parity, else the other one); the
// error is (dev / tau + h)^2, h = half the node's diagonal in feet. Above the finest level
// it is raised to the largest error of its children and to (sqrt(M) + c sqrt(10) 0.50048828125)^2,
// M = the largest error of the eight level-(k+1) nodes touching its children across its
// edges, c = a child's side in feet: any refined node then has refined neighbours one
// level up, so the leaves of the mesh differ by at most one level across an edge.

// Runs the pass for up to `budget` work units (kUnlimitedBudget: until the pass ends). Starts
// a pass when none is running and one is owed; a finished pass is swapped into `errors`.
// Returns the units used. A budget can run out between two sample rows of a node.
long run_node_errors(TerrainMesh& mesh, const HeightField& hf, long budget);

// Drops the running pass and recomputes everything now (load, terrain_full_update).
void compute_node_errors_full(TerrainMesh& mesh, const HeightField& hf);

// Heights in the inclusive sample square changed: one more pass is owed.
void mark_terrain_mesh_changed(TerrainMesh& mesh, int column0, int column1, int row0, int row1);

// ---- refinement ------------------------------------------------------------------------

struct MeshCamera {
  double x = 0, y = 0, z = 0;  // feet
  float dir[3] = {0, 0, -1};   // viewing direction, need not be unit length
  bool cull = true;            // false draws the whole field
};

// Rebuilds the refinement bits: the root, a forced window on every level, then every node
// reached from the root whose error exceeds the squared horizontal distance from the camera
// to its centre. The forced window on level k is the 4 x 4 nodes nearest the centre of the
// camera cell (origin = round(cell centre / node size) - 2), clipped to the grid; these
// windows nest from level to level and keep the mesh restricted on their own.
void refine_terrain_mesh(TerrainMesh& mesh, const MeshCamera& camera);

inline bool node_refined(const TerrainMesh& mesh, int level, int a, int b) {
  if (level >= mesh.levels || a < 0 || b < 0 || a >= (1 << level) || b >= (1 << level))
    return false;
  return mesh.refined[node_index(level, a, b)] != 0;
}

// ---- emission --------------------------------------------------------------------------

struct GridPoint {
  int32_t column = 0, row = 0;
};

// One triangle fan: points[first] is the node centre, the others run around its perimeter
// counter-clockwise seen from above (+y), so the triangles face up. The node (level, a, b)
// is the refined node the fan subdivides; its square is what the drawing side maps to a
// ground texture block.
struct MeshFan {
  uint32_t first = 0;
  uint32_t count = 0;  // 4..10 points
  int level = 0;
  int a = 0, b = 0;
};

struct TerrainFans {
  std::vector<GridPoint> points;
  std::vector<MeshFan> fans;
  void clear() {
    points.clear();
    fans.clear();
  }
};

// Emits the refined tree into `out` (cleared first), nearest nodes first. With culling, a
// node is skipped when even the corner of its box (its square times the field's height
// range) furthest along the viewing direction lies behind the camera. A refined node whose
// children are not refined is one fan of its centre and eight perimeter points, leaving
// out an edge midpoint when the same-level neighbour across that edge is not refined (or
// is outside the field); with some children refined it draws its unrefined quarters as
// fans around its centre and recurses into the refined ones.
// The vertex of a grid point is (column * s, height_sample(column, row), row * s).
void emit_terrain_mesh(const TerrainMesh& mesh, const HeightField& hf, const MeshCamera& camera,
                       TerrainFans& out);

}  // namespace ks

// The terrain's restricted quadtree on the CPU.
//   set-up       init_terrain_mesh
//   errors       the budgeted pass over the nodes, finest level first
//   refinement   bits from the root, the forced camera window and the node errors
//   emission     fans of the refined nodes, nearest first, with the view cull
#include "gfx/terrain_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/vant.h"
#include "track/heightfield.h"

namespace ks {

namespace {

// Slightly more than half of sqrt(10) child sides: the distance between a node's centre and
// the centre of a level-(k+1) node touching one of its children across its edge, with room
// for float rounding.
constexpr double kNeighbourReach = 3.1622776601683795 * 0.50048828125;
constexpr long kUnitsPerTriangle = 10;

int floor_div(long long n, long long d) {
  long long q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return static_cast<int>(q);
}

// Camera cell clamped well inside int range, so far-away cameras still give sane windows.
int camera_cell(double coordinate, float spacing) {
  const double cell = std::floor(coordinate / static_cast<double>(spacing));
  if (!(cell > -1e9)) return -1000000000;
  if (cell > 1e9) return 1000000000;
  return static_cast<int>(cell);
}

void start_pass(TerrainMesh& mesh) {
  mesh.pass = TerrainMesh::Pass{};
  mesh.pass.active = true;
  mesh.pass.level = mesh.levels - 1;
  mesh.pass_owed = false;
}

// The node's error from its deviation, raised by its children and its outer neighbours.
void finish_node(TerrainMesh& mesh, int level, int a, int b, double dev) {
  const int cells = 1 << (mesh.levels - level);
  const double side = cells * static_cast<double>(mesh.spacing);
  double root = dev / static_cast<double>(mesh.tolerance) + side * 0.5 * std::sqrt(2.0);
  double e = root * root;
  if (level < mesh.levels - 1) {
    const int k = level + 1;
    const int n = 1 << k;
    const std::vector<float>& err = mesh.next_errors;
    auto at = [&](int x, int y) { return static_cast<double>(err[node_index(k, x, y)]); };
    const int ca = 2 * a, cb = 2 * b;
    double children = std::max(std::max(at(ca, cb), at(ca + 1, cb)),
                               std::max(at(ca, cb + 1), at(ca + 1, cb + 1)));
    e = std::max(e, children);
    double m = -1;
    if (ca > 0) m = std::max(m, std::max(at(ca - 1, cb), at(ca - 1, cb + 1)));
    if (ca + 2 < n) m = std::max(m, std::max(at(ca + 2, cb), at(ca + 2, cb + 1)));
    if (cb > 0) m = std::max(m, std::max(at(ca, cb - 1), at(ca + 1, cb - 1)));
    if (cb + 2 < n) m = std::max(m, std::max(at(ca, cb + 2), at(ca + 1, cb + 2)));
    if (m >= 0) {
      const double reach = std::sqrt(m) + side * 0.5 * kNeighbourReach;
      e = std::max(e, reach * reach);
    }
  }
  mesh.next_errors[node_index(level, a, b)] = static_cast<float>(e);
}

// Largest vertical distance of row `j` of the node's samples from its two triangles.
double row_deviation(const HeightField& hf, int col0, int row0, int cells, int j, bool same_parity,
                     double h00, double h10, double h01, double h11) {
  const double inv = 1.0 / cells;
  const double v = j * inv;
  const float* row = hf.heights.data() +
                     static_cast<size_t>(row0 + j) * static_cast<size_t>(hf.size) +
                     static_cast<size_t>(col0);
  double dev = 0;
  for (int i = 0; i <= cells; ++i) {
    const double u = i * inv;
    double plane;
    if (same_parity) {  // diagonal from (0, 0) to (1, 1)
      plane = u >= v ? h00 + u * (h10 - h00) + v * (h11 - h10)
                     : h00 + v * (h01 - h00) + u * (h11 - h01);
    } else {  // diagonal from (1, 0) to (0, 1)
      plane = u + v <= 1 ? h00 + u * (h10 - h00) + v * (h01 - h00)
                         : h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
    }
    dev = std::max(dev, std::fabs(static_cast<double>(row[i]) - plane));
  }
  return dev;
}

}  // namespace

float ground_detail_tolerance(float ground_detail) {
  if (!(ground_detail > 0) || !std::isfinite(ground_detail)) ground_detail = kDefaultGroundDetail;
  return 0.125f / ground_detail;
}

// ---- set-up ----------------------------------------------------------------------------

bool init_terrain_mesh(TerrainMesh& mesh, const HeightField& hf, float ground_detail) {
  mesh = TerrainMesh{};
  int levels = 0;
  while (levels < 30 && (1 << levels) + 1 < hf.size) ++levels;
  if (levels < 1 || (1 << levels) + 1 != hf.size ||
      hf.heights.size() != static_cast<size_t>(hf.size) * static_cast<size_t>(hf.size) ||
      !(hf.spacing > 0)) {
    vant_log("Terrain mesh: bad height field (%d samples a side)\n", hf.size);
    return false;
  }
  mesh.levels = levels;
  mesh.grid = hf.size;
  mesh.spacing = hf.spacing;
  mesh.tolerance = ground_detail_tolerance(ground_detail);
  const size_t nodes = level_start(levels);
  mesh.errors.assign(nodes, 0.0f);
  mesh.next_errors.assign(nodes, 0.0f);
  mesh.refined.assign(nodes, 0);
  compute_node_errors_full(mesh, hf);
  return true;
}

// ---- errors ----------------------------------------------------------------------------

long run_node_errors(TerrainMesh& mesh, const HeightField& hf, long budget) {
  if (mesh.levels < 1 || hf.size != mesh.grid) return 0;
  TerrainMesh::Pass& p = mesh.pass;
  if (!p.active) {
    if (!mesh.pass_owed) return 0;
    start_pass(mesh);
  }
  const bool limited = budget >= 0;
  long used = 0;
  while (p.active) {
    if (limited && used >= budget) break;
    const int cells = 1 << (mesh.levels - p.level);
    const int col0 = p.a * cells, row0 = p.b * cells;
    if (p.row == 0) {
      used += 2 * kUnitsPerTriangle;
      p.dev = 0;
    }
    const double h00 = height_sample(hf, col0, row0);
    const double h10 = height_sample(hf, col0 + cells, row0);
    const double h01 = height_sample(hf, col0, row0 + cells);
    const double h11 = height_sample(hf, col0 + cells, row0 + cells);
    const bool same_parity = ((p.a ^ p.b) & 1) == 0;
    while (p.row <= cells) {
      p.dev = std::max(
          p.dev, row_deviation(hf, col0, row0, cells, p.row, same_parity, h00, h10, h01, h11));
      used += cells + 1;
      ++p.row;
      if (limited && used >= budget && p.row <= cells) return used;
    }
    finish_node(mesh, p.level, p.a, p.b, p.dev);
    p.row = 0;
    if (++p.a == (1 << p.level)) {
      p.a = 0;
      if (++p.b == (1 << p.level)) {
        p.b = 0;
        if (--p.level < 0) {
          mesh.errors.swap(mesh.next_errors);
          p.active = false;
          ++mesh.passes_finished;
        }
      }
    }
  }
  return used;
}

void compute_node_errors_full(TerrainMesh& mesh, const HeightField& hf) {
  mesh.pass.active = false;
  mesh.pass_owed = true;
  run_node_errors(mesh, hf, kUnlimitedBudget);
}

void mark_terrain_mesh_changed(TerrainMesh& mesh, int column0, int column1, int row0, int row1) {
  if (mesh.levels < 1) return;
  const int last = mesh.grid - 1;
  if (column1 < column0 || row1 < row0 || column1 < 0 || row1 < 0 || column0 > last || row0 > last)
    return;
  // A node's error depends on its neighbours' and, through them, on a wide area, so the
  // next pass recomputes the whole tree; the running one finishes first.
  mesh.pass_owed = true;
}

// ---- refinement ------------------------------------------------------------------------

namespace {

struct Refiner {
  TerrainMesh& mesh;
  double cx, cz;
  double spacing;

  void set(size_t index) {
    if (mesh.refined[index]) return;
    mesh.refined[index] = 1;
    mesh.refined_list.push_back(static_cast<uint32_t>(index));
  }

  // `level, a, b` is refined: decide its children.
  void visit(int level, int a, int b) {
    const int k = level + 1;
    if (k >= mesh.levels) return;
    const double side = static_cast<double>(1 << (mesh.levels - k)) * spacing;
    for (int q = 0; q < 4; ++q) {
      const int ca = 2 * a + (q & 1), cb = 2 * b + (q >> 1);
      const size_t index = node_index(k, ca, cb);
      if (!mesh.refined[index]) {
        const double dx = cx - (ca + 0.5) * side, dz = cz - (cb + 0.5) * side;
        if (!(static_cast<double>(mesh.errors[index]) > dx * dx + dz * dz)) continue;
        set(index);
      }
      visit(k, ca, cb);
    }
  }
};

}  // namespace

void refine_terrain_mesh(TerrainMesh& mesh, const MeshCamera& camera) {
  for (uint32_t index : mesh.refined_list) mesh.refined[index] = 0;
  mesh.refined_list.clear();
  if (mesh.levels < 1) return;
  mesh.camera_column = camera_cell(camera.x, mesh.spacing);
  mesh.camera_row = camera_cell(camera.z, mesh.spacing);
  Refiner r{mesh, camera.x, camera.z, static_cast<double>(mesh.spacing)};
  r.set(0);
  // 4 x 4 nodes on every level around the camera cell's centre. The window of level k + 1
  // lies inside the children of level k's, and a forced node's outer neighbours' parents are
  // forced too, so forcing alone never breaks the restriction.
  for (int k = 0; k < mesh.levels; ++k) {
    const long long cells = 1LL << (mesh.levels - k);
    const int n = 1 << k;
    const int a0 = floor_div(2LL * mesh.camera_column + 1 + cells, 2 * cells) - 2;
    const int b0 = floor_div(2LL * mesh.camera_row + 1 + cells, 2 * cells) - 2;
    for (int b = std::max(b0, 0); b < std::min(b0 + 4, n); ++b)
      for (int a = std::max(a0, 0); a < std::min(a0 + 4, n); ++a) r.set(node_index(k, a, b));
  }
  r.visit(0, 0, 0);
}

// ---- emission --------------------------------------------------------------------------

namespace {

struct Emitter {
  const TerrainMesh& mesh;
  const MeshCamera& cam;
  TerrainFans& out;
  double y_low, y_high;

  bool behind(int level, int a, int b) const {
    const double side = static_cast<double>(1 << (mesh.levels - level)) * mesh.spacing;
    const double x = (cam.dir[0] >= 0 ? a + 1 : a) * side;
    const double z = (cam.dir[2] >= 0 ? b + 1 : b) * side;
    const double y = cam.dir[1] >= 0 ? y_high : y_low;
    return (x - cam.x) * cam.dir[0] + (y - cam.y) * cam.dir[1] + (z - cam.z) * cam.dir[2] < 0;
  }

  // Points 0..7 run counter-clockwise from above: corner (x0, z0), west midpoint, corner
  // (x0, z1), north midpoint, corner (x1, z1), east midpoint, corner (x1, z0), south
  // midpoint. Triangle t spans points t and t + 1 and lies in the quarter of corner
  // ((t + 1) / 2 * 2) % 8.
  void visit(int level, int a, int b) {
    if (cam.cull && behind(level, a, b)) return;
    const int cells = 1 << (mesh.levels - level);
    const int half = cells / 2;
    const int x0 = a * cells, z0 = b * cells;
    const GridPoint centre{x0 + half, z0 + half};
    const GridPoint ring[8] = {{x0, z0},
                               {x0, z0 + half},
                               {x0, z0 + cells},
                               {x0 + half, z0 + cells},
                               {x0 + cells, z0 + cells},
                               {x0 + cells, z0 + half},
                               {x0 + cells, z0},
                               {x0 + half, z0}};
    // Child of each corner point, and whether it is refined.
    const int k = level + 1;
    bool child[8] = {};
    child[0] = node_refined(mesh, k, 2 * a, 2 * b);
    child[2] = node_refined(mesh, k, 2 * a, 2 * b + 1);
    child[4] = node_refined(mesh, k, 2 * a + 1, 2 * b + 1);
    child[6] = node_refined(mesh, k, 2 * a + 1, 2 * b);
    auto quarter_of = [](int t) { return ((t + 1) / 2 * 2) % 8; };
    bool drawn[8];
    bool any_refined = false;
    for (int t = 0; t < 8; ++t) {
      drawn[t] = !child[quarter_of(t)];
      any_refined = any_refined || !drawn[t];
    }
    // A midpoint can go when the neighbour across is coarse and both quarters beside it are
    // drawn here (the restriction makes the second part follow from the first).
    bool keep[8] = {true, true, true, true, true, true, true, true};
    const int across[4][2] = {{a - 1, b}, {a, b + 1}, {a + 1, b}, {a, b - 1}};
    for (int e = 0; e < 4; ++e) {
      const int m = 2 * e + 1;
      if (!node_refined(mesh, level, across[e][0], across[e][1]) && drawn[m - 1] && drawn[m])
        keep[m] = false;
    }
    if (!any_refined) {
      begin_fan(level, a, b, centre);
      for (int i = 0; i < 8; ++i)
        if (keep[i]) out.points.push_back(ring[i]);
      out.points.push_back(ring[0]);
      end_fan();
    } else {
      // Runs of drawn triangles, starting after an undrawn one.
      int start = 0;
      while (!drawn[start] || drawn[(start + 7) % 8]) {
        if (++start == 8) break;
      }
      start %= 8;
      for (int step = 0; step < 8;) {
        const int t = (start + step) % 8;
        if (!drawn[t]) {
          ++step;
          continue;
        }
        begin_fan(level, a, b, centre);
        out.points.push_back(ring[t]);
        int s = step;
        while (s < 8 && drawn[(start + s) % 8]) {
          const int next = (start + s + 1) % 8;
          const bool last = s + 1 >= 8 || !drawn[next];
          if (keep[next] || last) out.points.push_back(ring[next]);
          ++s;
        }
        end_fan();
        step = s;
      }
    }
    if (!any_refined) return;
    // Children nearest first: the camera's quarter, its two neighbours, the far one.
    const double mid_x = (x0 + half) * static_cast<double>(mesh.spacing);
    const double mid_z = (z0 + half) * static_cast<double>(mesh.spacing);
    const int qx = cam.x >= mid_x ? 1 : 0, qz = cam.z >= mid_z ? 1 : 0;
    const int order[4][2] = {{qx, qz}, {1 - qx, qz}, {qx, 1 - qz}, {1 - qx, 1 - qz}};
    for (const auto& o : order) {
      const int ca = 2 * a + o[0], cb = 2 * b + o[1];
      if (node_refined(mesh, k, ca, cb)) visit(k, ca, cb);
    }
  }

  void begin_fan(int level, int a, int b, GridPoint centre) {
    MeshFan fan;
    fan.first = static_cast<uint32_t>(out.points.size());
    fan.level = level;
    fan.a = a;
    fan.b = b;
    out.fans.push_back(fan);
    out.points.push_back(centre);
  }
  void end_fan() {
    MeshFan& fan = out.fans.back();
    fan.count = static_cast<uint32_t>(out.points.size()) - fan.first;
  }
};

}  // namespace

void emit_terrain_mesh(const TerrainMesh& mesh, const HeightField& hf, const MeshCamera& camera,
                       TerrainFans& out) {
  out.clear();
  if (mesh.levels < 1 || mesh.refined.empty() || !mesh.refined[0]) return;
  Emitter e{mesh, camera, out, static_cast<double>(hf.min_height),
            static_cast<double>(hf.max_height)};
  e.visit(0, 0, 0);
}

}  // namespace ks

// The terrain mesh per drawn frame: refinement and fan emission on rolling ground of
// 1025 x 1025 samples (L = 10, 2 ft cells) seen from riding height, and one frame's budget
// of the node error pass.
#include "gfx/terrain_mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "track/heightfield.h"

namespace {

struct Scene {
  Scene() {
    ks::init_height_field(hf, 9, 2.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int j = 0; j < hf.size; ++j) {
      for (int i = 0; i < hf.size; ++i) {
        hf.heights[static_cast<size_t>(j * hf.size + i)] =
            static_cast<float>(6.0 * std::sin(i * 0.02) + 4.0 * std::cos(j * 0.03) +
                               1.5 * std::sin((i + j) * 0.11) + 0.5 * std::sin(i * 0.37)) +
            noise(rng);
      }
    }
    ks::update_height_range(hf);
    ks::init_terrain_mesh(mesh, hf);
    // A rider's eye over the middle of the track, looking ahead and a little down.
    camera.x = 1020;
    camera.z = 1100;
    camera.y = ks::ground_height_at(hf, camera.x, camera.z) + 6;
    camera.dir[0] = 0.3f;
    camera.dir[1] = -0.15f;
    camera.dir[2] = -0.94f;
  }
  ks::HeightField hf;
  ks::TerrainMesh mesh;
  ks::MeshCamera camera;
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_terrain_refine_and_emit(benchmark::State& state) {
  Scene& s = scene();
  s.camera.cull = state.range(0) != 0;
  ks::TerrainFans fans;
  for (auto _ : state) {
    ks::refine_terrain_mesh(s.mesh, s.camera);
    ks::emit_terrain_mesh(s.mesh, s.hf, s.camera, fans);
    benchmark::DoNotOptimize(fans.points.data());
  }
  state.counters["fans"] = static_cast<double>(fans.fans.size());
  state.counters["points"] = static_cast<double>(fans.points.size());
  state.counters["refined"] = static_cast<double>(s.mesh.refined_list.size());
}
BENCHMARK(BM_terrain_refine_and_emit)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("cull")
    ->Unit(benchmark::kMicrosecond);

void BM_terrain_node_errors_frame(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    if (!s.mesh.pass.active) ks::mark_terrain_mesh_changed(s.mesh, 0, 0, 0, 0);
    benchmark::DoNotOptimize(ks::run_node_errors(s.mesh, s.hf, ks::kNodeErrorFrameBudget));
  }
}
BENCHMARK(BM_terrain_node_errors_frame)->Unit(benchmark::kMicrosecond);

}  // namespace

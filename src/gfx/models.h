// Models shared by name with their levels of detail, uploaded as display lists or vertex
// arrays, and drawn lit or environment-mapped, skinned on the GPU or the CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "model/jm_model.h"

namespace ks {

struct Model {
  JmModel mesh;
  std::vector<unsigned> display_lists;  // one per part, 0 where none
  uint32_t generation = 0;
  double threshold = 0;    // 0 for the base model
  Model* next_level = nullptr;  // ascending thresholds; owned by the table
  float radius = -1;            // of the base mesh about its origin; -1 until measured
};

// The distance from the model's origin to its farthest vertex (feet), for culling.
float model_radius(Model* m);

struct ModelSettings {
  double model_detail = 50;      // 0..100
  // "--lod-scale" and "--lod-bias" as the detail settings made them; a negative scale
  // takes both from the model detail.
  double lod_scale = -1;
  double lod_bias = 0;
  bool vertex_arrays = true;     // false with "--novertexarrays"
  bool reflections = true;
  int verbose = 0;
};
ModelSettings& model_settings();
uint32_t& model_generation();

// Draw counters of this frame.
struct DrawCounters {
  int vertices = 0;
  int triangles = 0;         // of models
  int texture_binds = 0;
  int ground_triangles = 0;
  int billboards = 0;
};
DrawCounters& draw_counters();

Model* load_model(const char* name);

// The scene's lighting that an unlit (shininess -2) part overrides and then restores; the
// scene sets it when it sets up its lights.
struct SceneLighting {
  float model_ambient[4] = {0.2f, 0.2f, 0.2f, 1};  // light-model ambient
  float light_ambient[4] = {0, 0, 0, 1};           // light 0 ambient
};
SceneLighting& scene_lighting();

// Loaded models, levels of detail not counted.
int loaded_model_count();

// The camera minus the position gives the level of detail; without shaders it is also the
// eye-to-model vector of the environment coordinates, so give both in the model's axes (or
// any frame rotated alike) when `env` expects that.
struct ModelPose {
  float position[3] = {0, 0, 0};  // the model's position, for the level of detail
  float camera[3] = {0, 0, 0};    // the eye
  const SkinBone* bones = nullptr;
  int bone_count = 0;
};

// The lit parts, up to the first environment-mapped part. The caller has set the model-view
// matrix, bound the textures and chosen the program. The programs always fog: with fog off
// the scene keeps the fog density 0.
void draw_model_lit(Model* m, const ModelPose& pose);
// The environment-mapped parts (shininess -1) in factor x colour. With shaders the programs
// take the matrix given to set_env_matrix; without, `env` (column-major 3x3, nullptr for
// none) turns the reflected eye-to-vertex vector for the CPU coordinates. Parts are skinned
// only by bones as many as the part's (GPU and CPU alike).
void draw_model_env(Model* m, const ModelPose& pose, const float env[9]);
bool model_part_reflective(const MeshPart& part);

// Program for a part with shaders: lit parts use norm_spec_lit with both maps, norm_lit with
// the normal map alone (a specular map alone is ignored), else lit; environment parts use
// norm_env with a normal map, else env.
int choose_lit_program(bool has_normal_map, bool has_specular_map);
int choose_env_program(bool has_normal_map);
// Bind the colour texture to unit 0 and, with shaders, the maps the chosen program samples
// (normal map unit 1, specular map unit 2), then use that program. Texture 0 means none.
// Returns the slot (0 without shaders). Leaves unit 0 active.
int bind_lit_textures(unsigned colour, unsigned normal_map, unsigned specular_map);
int bind_env_textures(unsigned colour, unsigned normal_map);

void purge_models(bool all);

}  // namespace ks

// The seven GLSL programs (slot 0 is the fixed-function pipeline) and their uniforms.
#pragma once

namespace ks {

enum ShaderSlot : int {
  kFixedFunction = 0,
  kLitProgram = 1,
  kEnvProgram = 2,
  kNormLitProgram = 3,
  kNormEnvProgram = 4,
  kNormSpecLitProgram = 5,
  kTerrainNormalsProgram = 6,
  kTerrainProgram = 7,
};
constexpr int kMaxBones = 32;

// Builds all seven; any failure deletes them all and leaves shaders off. Logs the compile
// and link logs.
bool build_shader_programs();
bool shaders_in_use();
// The GLSL sources (vertex, fragment) of a slot 1..7, for tests.
const char* shader_source(int slot, bool fragment);
const char* shader_name(int slot);

void use_program(int slot);
int bound_program();
int program_switches();  // since the last reset, for the statistics
void reset_program_switches();
void set_env_matrix(const float m[9]);
// centres and translations: count * 3 floats; rotations: count * 9 (column-major).
void set_bone_uniforms(int count, const float* centres, const float* translations,
                       const float* rotations);
// Frees the programs (shutdown).
void free_shader_programs();

}  // namespace ks

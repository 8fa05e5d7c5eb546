// ".jm" triangle models on the CPU: reading versions 0, 1 and 2 (with bone weights,
// tangents and the removal of bad triangles), writing them, CPU skinning, the choice of a
// level of detail, and the POV-Ray export. No GL here: the drawing layer uploads and draws
// what this holds, and the data generator writes its models through write_jm.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ks {

struct VfsFile;

struct MeshVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::array<float, 3> tangent{};
  std::array<float, 2> uv{};  // stored as (u, 1 - v) of the file
};

struct MeshPart {
  float shininess = 32;  // -1 environment-mapped, -2 unlit in its colour
  float factor = 1;      // used only when shininess < 0
  std::array<float, 3> colour{1, 1, 1};
  int bone_count = 0;    // 0: not skinned
  std::vector<MeshVertex> vertices;  // the drawn copy
  std::vector<MeshVertex> rest;      // skinned parts: the rest pose
  std::vector<std::array<float, 4>> weights;  // skinned parts: four per vertex
  std::vector<std::array<int, 4>> bones;
  std::vector<std::array<uint32_t, 3>> triangles;
  bool environment_mapped() const { return shininess == -1.0f; }
};

struct JmModel {
  std::string name;
  int version = 0;
  int bone_count = 0;
  std::vector<MeshPart> parts;  // in file order
};

struct JmLoadReport {
  int degenerate_removed = 0;        // bad or out-of-range triangles over the whole file
  int parts_with_extra_influences = 0;
};

// Reads a model from `f`; `name` is for messages. Logs "Warning: vertex with more than 4
// bone influences in '%.900s'" once per such part and "%d degenerate triangles deleted in
// %.100s" when any were removed. False when nothing usable was read.
bool read_jm(VfsFile* f, const char* name, JmModel& out, JmLoadReport* report = nullptr);
bool read_jm_file(const char* name, JmModel& out, JmLoadReport* report = nullptr);

// What the generator writes: a version 2 file when any part has bone weights (one weight
// per bone per vertex), else version 1. UVs are written as the file holds them (v = 1 - the
// stored v), so read_jm(write_jm(m)) gives m back.
struct JmWritePart {
  float shininess = 32;
  float factor = 1;
  std::array<float, 3> colour{1, 1, 1};
  std::vector<std::array<float, 3>> positions, normals;
  std::vector<std::array<float, 2>> uvs;            // file coordinates
  std::vector<std::vector<float>> bone_weights;     // per vertex, bone_count each, or empty
  std::vector<std::array<uint32_t, 3>> triangles;
};
std::string jm_text(const std::vector<JmWritePart>& parts, int bone_count);

// Posed bone for skinning: drawn = sum w * (R * (rest - centre) + translation).
struct SkinBone {
  std::array<float, 3> centre{};
  std::array<float, 3> translation{};
  std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // column-major 3x3
};
// Skins a part's rest pose into its drawn copy; does nothing unless bones.size() equals the
// part's bone count.
void skin_part(MeshPart& part, const std::vector<SkinBone>& bones);

// Level of detail from the "model_detail" setting (0..100): the distance factor f and the
// threshold offset in feet.
struct LodSettings {
  double factor = 1;
  double offset = 0;
};
LodSettings lod_settings(double model_detail);
// Index into `thresholds` (ascending; the base model's 0 first) of the level to draw at
// squared distance `distance_sq`.
int pick_lod(const std::vector<double>& thresholds, double distance_sq, const LodSettings& s);
// "_lod" threshold from a file name: "@bike_lod2.jm" for model "@bike.jm" gives 4. False
// when the name is not a level of `model_name`.
bool lod_threshold(const std::string& model_name, const std::string& file_name, double& out);
// The levels of an "@" model found in the file index: (threshold, "@" file name without a
// trailing ".gz"), by ascending threshold; a later file of an equal threshold comes first.
std::vector<std::pair<double, std::string>> lod_levels(const std::string& model_name);

// POV-Ray mesh2 text of the whole model ("union { }" around more than one part).
void export_pov(const JmModel& m, std::FILE* out);

}  // namespace ks

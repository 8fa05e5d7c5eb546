// Models in GL.
//
// Sections:
//   1. state
//   2. sending a part (vertex arrays, immediate mode, display lists)
//   3. loading and levels of detail
//   4. drawing lit and environment-mapped parts
//   5. texture and program choice, purging
#include "gfx/models.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "platform/vant.h"

namespace ks {

// ---- 1. state ----------------------------------------------------------------------------

namespace {

struct ModelState {
  ModelState() { models.reserve(16); }
  std::vector<Model*> models;  // base models; their levels hang off next_level
  // load_model stamps every model it returns with this value, and purge_models keeps only models
  // whose generation is 0 or equal to it. Raising it before a load and then purging therefore
  // frees the models nobody asked for since.
  uint32_t generation = 0;
  ModelSettings settings;
  DrawCounters counters;
  SceneLighting lighting;
  // Scratch buffers reused by every draw.
  std::vector<SkinBone> bones;
  std::vector<float> env_uv;
  std::vector<double> thresholds;
  // Both draw entry points reset this to -1, so the first part of each draw always sends its bone
  // uniforms; draw_part then skips resending while the count stays the same.
  int uniform_bones = -1;  // nbones last set by this draw, -1 before the first part
};

// A function-local static, built on the first call and shared by every function in this file.
ModelState& model_state() {
  static ModelState s;
  return s;
}

}  // namespace

// The accessors hand out references into the one shared ModelState, so callers' writes go straight
// into the state every draw reads.
ModelSettings& model_settings() { return model_state().settings; }
uint32_t& model_generation() { return model_state().generation; }
DrawCounters& draw_counters() { return model_state().counters; }
SceneLighting& scene_lighting() { return model_state().lighting; }
// Counts base models only; the levels chained through next_level are not in the list.
int loaded_model_count() { return static_cast<int>(model_state().models.size()); }

// ---- 2. sending a part -------------------------------------------------------------------

namespace {

// Tangents, weights and bone indices ride on texture units 1..3 for the programs only.
struct PartAttribs {
  bool shader_units = false;
  bool skinned = false;
};

// Skinning attributes need both client-texture entry points. They also need weights and bones
// arrays exactly as long as the vertex list, which keeps the per-vertex lookups in both send paths
// inside those arrays.
PartAttribs part_attribs(const MeshPart& part, bool shaders) {
  PartAttribs a;
  a.shader_units = shaders && gl_procs().client_active_texture != nullptr &&
                   gl_procs().multi_tex_coord_4fv != nullptr;
  a.skinned = a.shader_units && part.bone_count > 0 &&
              part.weights.size() == part.vertices.size() &&
              part.bones.size() == part.vertices.size();
  return a;
}

// Positions, normals, UVs and tangents are read interleaved from MeshVertex with a stride of its
// size. env_uv, weights and bones are separate packed arrays, hence stride 0.
void send_arrays(const MeshPart& part, const float* env_uv, bool shaders) {
  const std::vector<MeshVertex>& v = part.vertices;
  // v[0] and triangles[0] are read below, so an empty part must leave before any state is touched.
  if (v.empty() || part.triangles.empty()) return;
  const PartAttribs a = part_attribs(part, shaders);
  const GlProcs& p = gl_procs();
  constexpr GLsizei kStride = sizeof(MeshVertex);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, kStride, v[0].position.data());
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, kStride, v[0].normal.data());
  // The texture-coordinate client state applies to the client-active unit, which may have been
  // left on another unit, so unit 0 is chosen first.
  if (a.shader_units) p.client_active_texture(GL_TEXTURE0_ARB);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  if (env_uv != nullptr) {
    glTexCoordPointer(2, GL_FLOAT, 0, env_uv);
  } else {
    glTexCoordPointer(2, GL_FLOAT, kStride, v[0].uv.data());
  }
  if (a.shader_units) {
    p.client_active_texture(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, kStride, v[0].tangent.data());
    if (a.skinned) {
      p.client_active_texture(GL_TEXTURE2_ARB);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_FLOAT, 0, part.weights[0].data());
      p.client_active_texture(GL_TEXTURE3_ARB);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_INT, 0, part.bones[0].data());
    }
  }
  // Three indices per triangle, read straight from the triangle array: 100 triangles draw 300
  // indices.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.triangles.size() * 3), GL_UNSIGNED_INT,
                 part.triangles[0].data());
  // Disabling runs in reverse. When skinned, the client-active unit is still 3, so the first
  // disable clears unit 3. The sequence always ends back on unit 0, so the final disables clear
  // unit 0's coordinates and the vertex and normal arrays.
  if (a.shader_units) {
    if (a.skinned) {
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);  // unit 3
      p.client_active_texture(GL_TEXTURE2_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    p.client_active_texture(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    p.client_active_texture(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Emits each corner in turn, setting the extra units, texture coordinate and normal before
// glVertex3fv. The vertex call takes whatever current attributes are set at that moment.
void send_immediate(const MeshPart& part, const float* env_uv, bool shaders) {
  const PartAttribs a = part_attribs(part, shaders);
  const GlProcs& p = gl_procs();
  const size_t n = part.vertices.size();
  glBegin(GL_TRIANGLES);
  for (const std::array<uint32_t, 3>& t : part.triangles) {
    for (uint32_t i : t) {
      // Indices at or past the vertex count are skipped rather than read.
      if (i >= n) continue;
      const MeshVertex& v = part.vertices[i];
      if (a.shader_units) {
        p.multi_tex_coord_3fv(GL_TEXTURE1_ARB, v.tangent.data());
        if (a.skinned) {
          const std::array<int, 4>& b = part.bones[i];
          p.multi_tex_coord_4fv(GL_TEXTURE2_ARB, part.weights[i].data());
          p.multi_tex_coord_4f(GL_TEXTURE3_ARB, float(b[0]), float(b[1]), float(b[2]),
                               float(b[3]));
        }
      }
      // env_uv holds two floats per vertex, indexed by the same vertex index as the mesh.
      glTexCoord2fv(env_uv != nullptr ? env_uv + 2 * i : v.uv.data());
      glNormal3fv(v.normal.data());
      glVertex3fv(v.position.data());
    }
  }
  glEnd();
}

// The setting is read on every call. Display lists recorded at upload therefore keep whichever
// path was active when they were compiled.
void send_part(const MeshPart& part, const float* env_uv, bool shaders) {
  if (model_state().settings.vertex_arrays) {
    send_arrays(part, env_uv, shaders);
  } else {
    send_immediate(part, env_uv, shaders);
  }
}

// Static parts (and every part when the programs skin on the GPU) go into display lists.
void upload(Model& m) {
  // With programs every part gets a list. Without them, only parts with no bones and non-negative
  // shininess, or every part of a version-0 mesh. The rest are sent on each draw, where CPU
  // skinning and environment coordinates can be applied.
  const bool shaders = shaders_in_use();
  // One entry per part, with 0 meaning "no list", so draw_part can index it by part number.
  m.display_lists.assign(m.mesh.parts.size(), 0);
  for (size_t i = 0; i < m.mesh.parts.size(); ++i) {
    const MeshPart& part = m.mesh.parts[i];
    const bool want =
        shaders || (part.bone_count == 0 && part.shininess >= 0) || m.mesh.version == 0;
    if (!want) continue;
    const GLuint list = glGenLists(1);
    // glGenLists returns 0 when it cannot allocate; the part then stays on the per-draw path.
    if (list == 0) continue;
    glNewList(list, GL_COMPILE);
    // Lists are compiled without environment coordinates, so they always carry the mesh's own UVs.
    send_part(part, nullptr, shaders);
    glEndList();
    m.display_lists[i] = list;
  }
}

// Frees the whole level chain starting at m, reading next_level before each Model is deleted.
void free_model(Model* m) {
  while (m != nullptr) {
    Model* next = m->next_level;
    for (unsigned list : m->display_lists)
      if (list != 0) glDeleteLists(list, 1);
    delete m;
    m = next;
  }
}

// ---- 3. loading --------------------------------------------------------------------------

Model* read_model(const char* name) {
  // On a failed read the new Model is deleted and nullptr returned; nothing is uploaded.
  auto* m = new Model;
  if (!read_jm_file(name, m->mesh)) {
    delete m;
    return nullptr;
  }
  upload(*m);
  return m;
}

// Each (threshold, file) pair is loaded and inserted into the base's chain in ascending threshold
// order. Files already seen and files that fail to load are skipped. Levels take the base's
// generation because only the base sits in the model list that purge_models walks.
void attach_levels(Model* base, const char* name) {
  std::vector<std::string> seen;
  for (const auto& [threshold, file] : lod_levels(name)) {
    // "x_lod2.jm" and "x_lod2.jm.gz" are the same file to the opener.
    if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
    seen.push_back(file);
    Model* level = read_model(file.c_str());
    if (level == nullptr) continue;
    level->threshold = threshold;
    level->generation = base->generation;
    Model** at = &base->next_level;
    while (*at != nullptr && (*at)->threshold < threshold) at = &(*at)->next_level;
    level->next_level = *at;
    *at = level;
  }
}

}  // namespace

// An exact name match wins over a case-insensitive one, which is accepted with a warning. Only
// then is the file read. A null or empty name gives nullptr, and a failed read is not remembered,
// so the next call tries the file again.
Model* load_model(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  ModelState& s = model_state();
  for (Model* m : s.models) {
    if (m->mesh.name == name) {
      m->generation = s.generation;
      return m;
    }
  }
  for (Model* m : s.models) {
    if (strcasecmp(m->mesh.name.c_str(), name) == 0) {
      vant_log("Warning: case mismatch on '%.900s'\n", name);
      m->generation = s.generation;
      return m;
    }
  }
  Model* m = read_model(name);
  if (m == nullptr) return nullptr;
  m->generation = s.generation;
  s.models.push_back(m);
  // Only names beginning with '@' look for levels of detail.
  if (name[0] == '@') attach_levels(m, name);
  return m;
}

// ---- 4. drawing --------------------------------------------------------------------------

namespace {

// The squared distance from camera to pose position, together with the thresholds of the whole
// chain (base first), goes to pick_lod. Its index is then walked down the chain, stopping at the
// last level if the index runs past it.
Model* pick_level(Model* m, const ModelPose& pose) {
  ModelState& s = model_state();
  double d2 = 0;
  // Squared only: an offset of (3, 4, 0) gives d2 = 25.
  for (int k = 0; k < 3; ++k) {
    const double d = double(pose.position[k]) - double(pose.camera[k]);
    d2 += d * d;
  }
  s.thresholds.clear();
  for (Model* l = m; l != nullptr; l = l->next_level) s.thresholds.push_back(l->threshold);
  // A negative lod_scale means the scale and bias come from the model_detail setting instead.
  const LodSettings lod = s.settings.lod_scale >= 0
                              ? LodSettings{s.settings.lod_scale, s.settings.lod_bias}
                              : lod_settings(s.settings.model_detail);
  int index = pick_lod(s.thresholds, d2, lod);
  Model* chosen = m;
  while (index-- > 0 && chosen->next_level != nullptr) chosen = chosen->next_level;
  return chosen;
}

// The bones a part is skinned with: the pose's, when they are as many as the part's.
int part_bone_count(const MeshPart& part, const ModelPose& pose) {
  return part.bone_count > 0 && pose.bones != nullptr && pose.bone_count == part.bone_count
             ? part.bone_count
             : 0;
}

void apply_bone_uniforms(const ModelPose& pose, int count) {
  // The clamp keeps the copies inside the fixed arrays; slots past count stay zero. Each bone
  // takes 3 floats of centre, 3 of translation and 9 of rotation.
  count = std::clamp(count, 0, kMaxBones);
  std::array<float, kMaxBones * 3> centres{}, translations{};
  std::array<float, kMaxBones * 9> rotations{};
  for (int b = 0; b < count; ++b) {
    const SkinBone& bone = pose.bones[b];
    std::copy(bone.centre.begin(), bone.centre.end(), centres.begin() + b * 3);
    std::copy(bone.translation.begin(), bone.translation.end(), translations.begin() + b * 3);
    std::copy(bone.rotation.begin(), bone.rotation.end(), rotations.begin() + b * 9);
  }
  set_bone_uniforms(count, centres.data(), translations.data(), rotations.data());
}

// The environment map coordinates the "env" program computes, for the fixed pipeline.
void compute_env_coords(const MeshPart& part, const ModelPose& pose, const float env[9],
                        std::vector<float>& uv) {
  constexpr double kTwoPi = 6.283185307179586;
  uv.resize(part.vertices.size() * 2);
  for (size_t i = 0; i < part.vertices.size(); ++i) {
    const MeshVertex& v = part.vertices[i];
    double e[3], n[3];
    double nn = 0;
    for (int k = 0; k < 3; ++k) {
      e[k] = double(v.position[k]) + pose.position[k] - pose.camera[k];
      n[k] = v.normal[k];
      nn += n[k] * n[k];
    }
    // A zero normal stays zero, so the reflection is just the eye vector.
    nn = nn > 0 ? 1 / std::sqrt(nn) : 0;
    for (double& c : n) c *= nn;
    const double en = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
    double r[3], w[3];
    for (int k = 0; k < 3; ++k) r[k] = e[k] - 2 * en * n[k];
    for (int k = 0; k < 3; ++k) w[k] = env[k] * r[0] + env[3 + k] * r[1] + env[6 + k] * r[2];
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    float s = 0.5f, t = 0.5f;
    if (len > 0) {
      const double h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
      if (h > 0) {
        // For w = (1, 0, 0): acos(0)/2π = 0.25, so s = 0.75 and t = 0.5. A w with no xz part keeps
        // the centre (0.5, 0.5).
        const double a = std::acos(std::clamp(w[1] / len, -1.0, 1.0)) / kTwoPi;
        s = float(w[0] / h * a + 0.5);
        t = float(w[2] / h * a + 0.5);
      }
    }
    uv[i * 2] = s;
    uv[i * 2 + 1] = t;
  }
}

// With programs, bone uniforms are resent only when the count changes. Without them, the pose's
// bones are copied into scratch and skin_part is applied to the part itself. Counters grow for
// every part, whether it is drawn from a list or sent directly.
void draw_part(Model& m, size_t index, const ModelPose& pose, const float* env) {
  ModelState& s = model_state();
  MeshPart& part = m.mesh.parts[index];
  const bool shaders = shaders_in_use();
  const int bones = part_bone_count(part, pose);
  if (shaders) {
    // Unskinned parts, or bones that don't fit, get nbones 0 as the CPU path draws them
    // unskinned too.
    if (bones != s.uniform_bones) {
      apply_bone_uniforms(pose, bones);
      s.uniform_bones = bones;
    }
  } else if (bones > 0) {
    s.bones.assign(pose.bones, pose.bones + bones);
    skin_part(part, s.bones);
  }
  s.counters.vertices += static_cast<int>(part.vertices.size());
  s.counters.triangles += static_cast<int>(part.triangles.size());
  // An index past the list table counts as "no list".
  const unsigned list = index < m.display_lists.size() ? m.display_lists[index] : 0;
  // A listed part returns here, so environment coordinates are only computed for parts drawn
  // directly.
  if (list != 0) {
    glCallList(list);
    return;
  }
  const float* env_uv = nullptr;
  if (env != nullptr && !shaders) {
    compute_env_coords(part, pose, env, s.env_uv);
    env_uv = s.env_uv.data();
  }
  send_part(part, env_uv, shaders);
}

}  // namespace

void draw_model_lit(Model* m, const ModelPose& pose) {
  if (m == nullptr) return;
  Model* level = pick_level(m, pose);
  // Forces the first part to send its bone uniforms, since an earlier draw may have left another
  // count set.
  model_state().uniform_bones = -1;
  const SceneLighting& scene = model_state().lighting;
  for (size_t i = 0; i < level->mesh.parts.size(); ++i) {
    const MeshPart& part = level->mesh.parts[i];
    // Environment-mapped parts come last in a file; the lit pass ends at the first.
    if (part.environment_mapped()) break;
    // Unlit parts take all their colour from light 0's ambient, set to the part colour with factor
    // as alpha, while the model ambient, diffuse and specular go black. Afterwards the ambients
    // and white diffuse are restored; specular and shininess need no restoring because every part
    // sets its own.
    const bool unlit = part.shininess == -2.0f;
    if (unlit) {
      const float black[4] = {0, 0, 0, 1};
      const float colour[4] = {part.colour[0], part.colour[1], part.colour[2], part.factor};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
      glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
    } else {
      // Negative shininess other than −2 uses factor as the specular alpha. The clamp turns 200
      // into 128 and 0 into 0.125.
      const float factor = part.shininess < 0 ? part.factor : 1.0f;
      const float specular[4] = {part.colour[0], part.colour[1], part.colour[2], factor};
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
      // GL takes exponents up to 128 only.
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(part.shininess, 0.125f, 128.0f));
    }
    draw_part(*level, i, pose, nullptr);
    if (unlit) {
      const float white[4] = {1, 1, 1, 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene.model_ambient);
      glLightfv(GL_LIGHT0, GL_AMBIENT, scene.light_ambient);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    }
  }
}

// Draws only environment-mapped parts, each tinted by its colour times factor. A null matrix
// becomes the identity, so reflections are used unrotated.
void draw_model_env(Model* m, const ModelPose& pose, const float env[9]) {
  if (m == nullptr) return;
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Model* level = pick_level(m, pose);
  model_state().uniform_bones = -1;
  for (size_t i = 0; i < level->mesh.parts.size(); ++i) {
    const MeshPart& part = level->mesh.parts[i];
    if (!part.environment_mapped()) continue;
    glColor4f(part.factor * part.colour[0], part.factor * part.colour[1],
              part.factor * part.colour[2], 1);
    draw_part(*level, i, pose, env != nullptr ? env : kIdentity);
  }
}

bool model_part_reflective(const MeshPart& part) {
  // False whenever reflections are switched off, whatever the part is.
  return model_state().settings.reflections && part.environment_mapped();
}

// ---- 5. texture and program choice, purging ----------------------------------------------

int choose_lit_program(bool has_normal_map, bool has_specular_map) {
  // A specular map is used only together with a normal map.
  if (!has_normal_map) return kLitProgram;
  return has_specular_map ? kNormSpecLitProgram : kNormLitProgram;
}

int choose_env_program(bool has_normal_map) {
  return has_normal_map ? kNormEnvProgram : kEnvProgram;
}

namespace {

// Binds on the active unit unless it is bound already (the driver keeps the binding, so
// asking costs no round trip).
void bind_if_changed(unsigned texture) {
  // Reads the current binding, binds only on a difference, and counts each real bind in
  // texture_binds.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (static_cast<unsigned>(bound) == texture) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  ++draw_counters().texture_binds;
}

void bind_on_unit(GLenum unit, unsigned texture) {
  // Leaves the given unit active; callers switch back to unit 0 afterwards.
  gl_procs().active_texture(unit);
  bind_if_changed(texture);
}

}  // namespace

// Falls back to the fixed pipeline without programs or glActiveTexture. A texture of 0 means
// "absent": a normal map alone selects kNormLitProgram and binds only unit 1. The colour texture
// always goes on unit 0 last, and the chosen program slot is returned.
int bind_lit_textures(unsigned colour, unsigned normal_map, unsigned specular_map) {
  int slot = kFixedFunction;
  if (shaders_in_use() && gl_procs().active_texture != nullptr) {
    slot = choose_lit_program(normal_map != 0, specular_map != 0);
    if (slot == kNormSpecLitProgram) bind_on_unit(GL_TEXTURE2_ARB, specular_map);
    if (slot != kLitProgram) bind_on_unit(GL_TEXTURE1_ARB, normal_map);
    gl_procs().active_texture(GL_TEXTURE0_ARB);
  }
  bind_if_changed(colour);
  use_program(slot);
  return slot;
}

int bind_env_textures(unsigned colour, unsigned normal_map) {
  int slot = kFixedFunction;
  if (shaders_in_use() && gl_procs().active_texture != nullptr) {
    slot = choose_env_program(normal_map != 0);
    if (slot == kNormEnvProgram) bind_on_unit(GL_TEXTURE1_ARB, normal_map);
    gl_procs().active_texture(GL_TEXTURE0_ARB);
  }
  bind_if_changed(colour);
  use_program(slot);
  return slot;
}

float model_radius(Model* m) {
  if (m == nullptr) return 0;
  // A negative radius means "not computed yet"; the result is cached on the Model.
  if (m->radius < 0) {
    float r2 = 0;
    for (const MeshPart& part : m->mesh.parts)
      for (const MeshVertex& v : part.rest.empty() ? part.vertices : part.rest)
        r2 = std::max(r2, v.position[0] * v.position[0] + v.position[1] * v.position[1] +
                              v.position[2] * v.position[2]);
    m->radius = std::sqrt(r2);
  }
  return m->radius;
}

// all = true frees every model. Otherwise models with generation 0 or the current generation are
// kept in their original order, and each other model is freed along with its whole level chain.
void purge_models(bool all) {
  ModelState& s = model_state();
  std::vector<Model*> kept;
  kept.reserve(s.models.capacity());
  for (Model* m : s.models) {
    if (!all && (m->generation == 0 || m->generation == s.generation)) {
      kept.push_back(m);
      continue;
    }
    if (s.settings.verbose) vant_log("deleting model %.900s\n", m->mesh.name.c_str());
    free_model(m);
  }
  s.models = std::move(kept);
}

}  // namespace ks

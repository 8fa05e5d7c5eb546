// Sections: pieces - the bike - a model on its own.
#include "gfx/bike_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include <ode/ode.h>

#include "gfx/bike_appearance.h"
#include "gfx/gl_caps.h"
#include "gfx/models.h"
#include "gfx/shader_programs.h"
#include "physics/bike_catalog.h"
#include "physics/bike_state.h"
#include "physics/rider_pose.h"
#include "track/heightfield.h"

namespace ks {
namespace {

// Stands in for a texture that didn't load, so the part shows its lighting, not black.
unsigned white_texture() {
  // The id is kept across calls. It is made again whenever glIsTexture says it no longer names a
  // texture.
  static GLuint t = 0;
  if (t == 0 || glIsTexture(t) == GL_FALSE) {
    const GLubyte white[4] = {255, 255, 255, 255};
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // One white RGBA texel with nearest filtering. Modulating by it leaves the lit material colour
    // unchanged.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  }
  return t;
}

// ---- pieces ---------------------------------------------------------------------------

// One model to draw: in its body's frame (matrix) or, skinned, in world coordinates.
struct Piece {
  Model* model = nullptr;
  const TextureSet* textures = nullptr;
  bool has_matrix = true;
  std::array<double, 16> matrix{};  // column-major body to world
  std::array<float, 3> position{};  // skinned: the rider body, for the level of detail
  const SkinBone* bones = nullptr;
  int bone_count = 0;
  bool reflective = true;  // the environment pass may draw it
};

// ODE stores rotation rows with a stride of 4. GL column c is taken from r[c], r[c+4] and r[c+8],
// with the position in elements 12 to 14. Example: an identity rotation at (1,2,3) gives the
// columns (1,0,0,0), (0,1,0,0), (0,0,1,0), (1,2,3,1).
std::array<double, 16> gl_matrix(const dReal* p, const dReal* r) {
  // ODE rotations are row-major 3x4.
  return {r[0], r[4], r[8], 0, r[1], r[5], r[9], 0, r[2], r[6], r[10], 0, p[0], p[1], p[2], 1};
}

Piece body_piece(Model* model, const TextureSet* textures, dBodyID body) {
  Piece piece;
  piece.model = model;
  piece.textures = textures;
  // Without a body the model is cleared, so draw_lit and draw_env skip this slot while it keeps
  // its place in the array.
  if (body == nullptr) {
    piece.model = nullptr;
    return piece;
  }
  const dReal* p = dBodyGetPosition(body);
  piece.matrix = gl_matrix(p, dBodyGetRotation(body));
  return piece;
}

// The colour on unit 0; with shaders the maps on units 1 and 2 pick the program.
void bind_lit(const TextureSet& t) {
  // A colour of 0 binds the white texture instead, so the part still shows its lighting.
  bind_lit_textures(t.colour != 0 ? t.colour : white_texture(), t.normal, t.specular);
}

bool any_reflective(const Model* m) {
  // draw_env uses this test to skip models that have no reflective part.
  for (const MeshPart& part : m->mesh.parts)
    if (model_part_reflective(part)) return true;
  return false;
}

// The pose in the piece's own axes: the eye-to-model vector is what picks the level of
// detail, and without shaders it also reflects off the model's own normals. Skinned
// vertices are in the world already; their reflections need the eye itself.
ModelPose pose_of(const Piece& piece, const float eye[3], bool reflections) {
  ModelPose pose;
  pose.bones = piece.bones;
  pose.bone_count = piece.bone_count;
  if (!piece.has_matrix) {
    // In the reflection pass the skinned position stays zero; the camera is the world eye itself.
    if (!reflections) std::copy(piece.position.begin(), piece.position.end(), pose.position);
    std::copy(eye, eye + 3, pose.camera);
    return pose;
  }
  const auto& m = piece.matrix;
  // d is the eye relative to the body origin. camera[k] is column k of the rotation dotted with d,
  // so the transposed rotation takes d into body axes. Example: identity rotation, body at (1,0,0)
  // and eye at (1,0,5) give camera (0,0,5).
  const double d[3] = {eye[0] - m[12], eye[1] - m[13], eye[2] - m[14]};
  for (size_t k = 0; k < 3; ++k)
    pose.camera[k] =
        static_cast<float>(m[k * 4] * d[0] + m[k * 4 + 1] * d[1] + m[k * 4 + 2] * d[2]);
  return pose;
}

// Without shaders the reflections are computed in the model's axes: the environment
// matrix then takes them into the world (the body's rotation, column by column).
std::array<float, 9> cpu_env_matrix(const Piece& piece) {
  // Skinned vertices are already in world axes, so the identity matrix is returned.
  if (!piece.has_matrix) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto& m = piece.matrix;
  std::array<float, 9> out{};
  for (size_t c = 0; c < 3; ++c)
    for (size_t k = 0; k < 3; ++k) out[c * 3 + k] = static_cast<float>(m[c * 4 + k]);
  return out;
}

void draw_lit(const Piece& piece, const float eye[3]) {
  // A piece whose body or model is missing is drawn as nothing.
  if (piece.model == nullptr || piece.textures == nullptr) return;
  glPushMatrix();
  // The matrix is multiplied onto the caller's view, and push/pop restores the view for the next
  // piece.
  if (piece.has_matrix) glMultMatrixd(piece.matrix.data());
  bind_lit(*piece.textures);
  draw_model_lit(piece.model, pose_of(piece, eye, false));
  glPopMatrix();
}

void draw_env(const Piece& piece, const float eye[3], unsigned environment,
              const float env[9]) {
  // Trimmed pieces (reflective false) are drawn lit but stay out of the reflection pass.
  if (piece.model == nullptr || piece.textures == nullptr || !piece.reflective) return;
  if (!any_reflective(piece.model)) return;
  glPushMatrix();
  if (piece.has_matrix) glMultMatrixd(piece.matrix.data());
  bind_env_textures(environment, piece.textures->normal);
  const std::array<float, 9> cpu = cpu_env_matrix(piece);
  // With shaders, the shared view environment matrix is used. Without shaders, reflections come
  // out in model axes and need the body's rotation.
  draw_model_env(piece.model, pose_of(piece, eye, true), shaders_in_use() ? env : cpu.data());
  glPopMatrix();
}

// What every lit piece starts from: lighting, unit 0 modulating a white material.
void lit_state() {
  const GLfloat white[4] = {1, 1, 1, 1};
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_BLEND);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
  glColor4f(1, 1, 1, 1);
  // When active_texture is unavailable, unit 0 is taken to be active already.
  if (gl_procs().active_texture != nullptr) gl_procs().active_texture(GL_TEXTURE0_ARB);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void draw_pieces(const Piece* pieces, size_t count, const float eye[3], unsigned environment,
                 const float env[9]) {
  // Every piece is drawn lit before any reflection, so the additive pass lands on finished colour.
  lit_state();
  for (size_t i = 0; i < count; ++i) draw_lit(pieces[i], eye);
  if (environment != 0) {
    // Additive reflections over the lit colour.
    if (shaders_in_use()) set_env_matrix(env);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // GL_ONE, GL_ONE adds the reflection to what is already in the framebuffer.
    glBlendFunc(GL_ONE, GL_ONE);
    for (size_t i = 0; i < count; ++i) draw_env(pieces[i], eye, environment, env);
    glDisable(GL_BLEND);
    glEnable(GL_LIGHTING);
  }
  // Puts back the fixed-function slot and white colour that draw_bike promises to leave behind.
  if (shaders_in_use()) use_program(kFixedFunction);
  glColor4f(1, 1, 1, 1);
}

// Kept between frames so that drawing the scenery allocates nothing.
std::vector<Piece>& posed_pieces() {
  // One vector is cleared and refilled on each call, so its capacity carries over from frame to
  // frame.
  static std::vector<Piece> pieces;
  return pieces;
}

struct Environment {
  unsigned texture = 0;
  std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
Environment& environment() {
  // draw_bike and both posed-model functions share this. It starts with texture 0, which skips the
  // reflection pass, and the identity matrix.
  static Environment e;
  return e;
}

}  // namespace

// ---- the bike -------------------------------------------------------------------------

void set_bike_environment(unsigned texture, const float matrix[9]) {
  Environment& e = environment();
  e.texture = texture;
  // A null matrix changes only the texture and keeps the previous matrix.
  if (matrix != nullptr) std::copy(matrix, matrix + 9, e.matrix.begin());
}

std::array<SkinBone, 9> rider_skin_bones(const BikeState& bike, const HeightField& hf) {
  const RiderSkeleton sk = rider_skeleton(bike, hf);
  const RiderLimbs& limbs = bike_model(bike.model).limbs;
  std::array<SkinBone, 9> bones{};
  // For each of the nine bones: the centre comes from the row's limbs, the translation from the
  // posed pivot, and the rotation is stored column by column in nine floats.
  for (size_t b = 0; b < bones.size(); ++b) {
    const PosedBone& posed = sk.bones[b];
    bones[b].centre = {limbs.bone_centre[b].x, limbs.bone_centre[b].y, limbs.bone_centre[b].z};
    for (size_t k = 0; k < 3; ++k) bones[b].translation[k] = static_cast<float>(posed.pivot[k]);
    for (size_t c = 0; c < 3; ++c)
      for (size_t k = 0; k < 3; ++k)
        bones[b].rotation[c * 3 + k] = static_cast<float>(posed.columns[c][k]);
  }
  return bones;
}

std::array<float, 3> helmet_position(const std::array<SkinBone, 9>& bones) {
  const SkinBone& torso = bones[kTorsoBone];
  const std::array<float, 3> neck{0.0f, 1.15f, 0.01f};
  std::array<float, 3> d{};
  // The result is rotation × (neck − torso centre) + translation, where column c of the rotation
  // is at index 3c.
  for (size_t k = 0; k < 3; ++k) d[k] = neck[k] - torso.centre[k];
  std::array<float, 3> out{};
  for (size_t k = 0; k < 3; ++k)
    out[k] = torso.rotation[k] * d[0] + torso.rotation[3 + k] * d[1] +
             torso.rotation[6 + k] * d[2] + torso.translation[k];
  return out;
}

void draw_bike(const BikeState& bike, const HeightField* hf, const float eye[3],
               int first_person_mode) {
  const auto* look = static_cast<const BikeAppearance*>(bike.appearance);
  // A bike without an appearance draws nothing.
  if (look == nullptr) return;
  auto model = [&](AppearanceModel m) { return look->models[static_cast<size_t>(m)]; };
  auto body = [&](BikeBody b) { return bike.bodies[static_cast<size_t>(b)]; };
  // The plates have no normal or specular maps.
  const TextureSet plate{look->number_plate, 0, 0};
  const bool first_person = first_person_mode == kFirstPersonHidden ||
                            first_person_mode == kFirstPersonBody;
  // Seen from the saddle the rear of the bike is behind the eye, unless the rider is off.
  const bool trim = first_person && bike.crash.counter == 0;

  // 11 slots are enough: six rigid pieces always, two more when not trimmed, then the rider body,
  // the rider plate and the helmet.
  std::array<Piece, 11> pieces{};
  size_t n = 0;
  pieces[n++] = body_piece(model(kFrameLook), &look->bike, body(kFrameBody));
  pieces[n++] = body_piece(model(kSidePlatesLook), &plate, body(kFrameBody));
  pieces[n++] = body_piece(model(kForkUpperLook), &look->bike, body(kForkUpperBody));
  pieces[n++] = body_piece(model(kFrontPlateLook), &plate, body(kForkUpperBody));
  pieces[n] = body_piece(model(kForkLowerLook), &look->bike, body(kForkLowerBody));
  // The lower fork and front wheel are always drawn lit. Seen from the saddle, they are left out
  // of the reflection pass.
  pieces[n++].reflective = !trim;
  pieces[n] = body_piece(model(kFrontWheelLook), &look->wheels, body(kFrontWheelBody));
  pieces[n++].reflective = !trim;
  if (!trim) {
    pieces[n++] = body_piece(model(kSwingarmLook), &look->bike, body(kSwingarmBody));
    pieces[n++] = body_piece(model(kRearWheelLook), &look->wheels, body(kRearWheelBody));
  }

  // With no height field, the feet are placed on this default one.
  static const HeightField flat;
  std::array<SkinBone, 9> bones{};
  const dBodyID rider = body(kRiderBody);
  // Without a rider body there are no rider pieces at all.
  if (rider != nullptr) {
    bones = rider_skin_bones(bike, hf != nullptr ? *hf : flat);
    const dReal* rp = dBodyGetPosition(rider);
    const std::array<float, 3> rider_pos{static_cast<float>(rp[0]), static_cast<float>(rp[1]),
                                         static_cast<float>(rp[2])};
    Model* body_model = nullptr;
    // In body mode the first-person model is used if the row has one, else the normal body. In
    // hidden mode body_model stays null, so the skinned piece is skipped.
    if (first_person_mode == kFirstPersonBody) {
      body_model = model(kRiderBodyFirstPersonLook);
      if (body_model == nullptr) body_model = model(kRiderBodyLook);
    } else if (!first_person) {
      body_model = model(kRiderBodyLook);
    }
    auto skinned = [&](Model* m, const TextureSet* t) {
      Piece piece;
      piece.model = m;
      piece.textures = t;
      piece.has_matrix = false;
      piece.position = rider_pos;
      // The pieces point into `bones`, which lives until draw_pieces returns at the end of this
      // function.
      piece.bones = bones.data();
      piece.bone_count = static_cast<int>(bones.size());
      return piece;
    };
    pieces[n++] = skinned(body_model, &look->rider);
    if (!first_person) {
      pieces[n++] = skinned(model(kRiderPlateLook), &plate);
      // The helmet sits on the neck and turns with the rider's body.
      const std::array<float, 3> neck = helmet_position(bones);
      const dReal p[3] = {neck[0], neck[1], neck[2]};
      Piece head;
      head.model = model(kRiderHeadLook);
      head.textures = &look->head;
      // The helmet sits at the skinned neck point. It takes the rider body's rotation, not the
      // torso bone's.
      head.matrix = gl_matrix(p, dBodyGetRotation(rider));
      pieces[n++] = head;
    }
  }
  const Environment& env = environment();
  // Only the first n slots were filled, so only those are drawn.
  draw_pieces(pieces.data(), n, eye, env.texture, env.matrix.data());
}

// ---- a model on its own ---------------------------------------------------------------

namespace {

Piece posed_piece(Model* model, const TextureSet& textures, const float position[3],
                  const float rotation[9], const SkinBone* bones, int bone_count) {
  Piece piece;
  piece.model = model;
  piece.textures = &textures;
  piece.position = {position[0], position[1], position[2]};
  // With bones, the piece is skinned and its position only picks the level of detail. Otherwise a
  // matrix is built.
  if (bones != nullptr && bone_count > 0) {
    piece.has_matrix = false;
    piece.bones = bones;
    piece.bone_count = bone_count;
  } else {
    const dReal p[3] = {position[0], position[1], position[2]};
    dMatrix3 r;
    dRSetIdentity(r);
    if (rotation != nullptr)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 4 + j] = rotation[i * 3 + j];
    piece.matrix = gl_matrix(p, r);
  }
  return piece;
}

}  // namespace

void draw_posed_model(Model* model, const TextureSet& textures, const float position[3],
                       const float rotation[9], const float eye[3], const SkinBone* bones,
                       int bone_count) {
  const Piece piece = posed_piece(model, textures, position, rotation, bones, bone_count);
  const Environment& env = environment();
  draw_pieces(&piece, 1, eye, env.texture, env.matrix.data());
}

void draw_posed_models(const PosedModel* models, size_t count, const float eye[3]) {
  std::vector<Piece>& pieces = posed_pieces();
  // clear keeps the capacity, so a steady scenery count allocates nothing after the first frame.
  pieces.clear();
  for (size_t i = 0; i < count; ++i) {
    const PosedModel& m = models[i];
    pieces.push_back(posed_piece(m.model, m.textures, m.position.data(), m.rotation.data(),
                                 nullptr, 0));
  }
  const Environment& env = environment();
  draw_pieces(pieces.data(), pieces.size(), eye, env.texture, env.matrix.data());
}

}  // namespace ks

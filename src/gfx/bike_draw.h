// Drawing one bike with its rider from its appearance: every rigid part at its physics
// body, the rider body skinned on the nine bones of its pose, the helmet on the torso, the
// number plates, then the environment-mapped pass; and one model drawn on its own.
#pragma once

#include <array>

#include "gfx/bike_appearance.h"
#include "model/jm_model.h"

namespace ks {

struct BikeState;
struct HeightField;
struct Model;

// ---- the bike -------------------------------------------------------------------------

// First-person modes: the selected bike seen from its own rider's eyes.
enum FirstPersonMode : int {
  kThirdPerson = 0,
  kFirstPersonHidden = 1,  // no head, no body
  kFirstPersonBody = 2,    // no head; the first-person body where the row has one
};

// The environment pass's texture (the sky's, 0 leaves the pass out) and the 3x3
// environment matrix (the view orientation). Kept until changed.
void set_bike_environment(unsigned texture, const float matrix[9]);

// Draws the bike at the state of its bodies. The caller has loaded the view (world to eye)
// as the model-view matrix and set up light 0; depth test and alpha test are the scene's.
// `hf` places dabbed feet (null: flat ground at height 0); `eye` picks levels of detail.
// Leaves lighting on, blending off, texture unit 0 active and program slot 0 bound.
void draw_bike(const BikeState& bike, const HeightField* hf, const float eye[3],
               int first_person_mode);

// The skinning bones of the rider's pose: centres from the catalog, translations and
// rotations from rider_skeleton (world coordinates).
std::array<SkinBone, 9> rider_skin_bones(const BikeState& bike, const HeightField& hf);
// Where the helmet's origin is drawn: the model point (0, 1.15, 0.01) skinned by the torso.
std::array<float, 3> helmet_position(const std::array<SkinBone, 9>& bones);

// A model at a position and rotation (row-major 3x3, null for none), lit then reflective,
// with the textures' program; `bones` skin it in world coordinates instead.
void draw_posed_model(Model* model, const TextureSet& textures, const float position[3],
                       const float rotation[9], const float eye[3],
                       const SkinBone* bones = nullptr, int bone_count = 0);

// Many models at once, as the scenery is drawn: every lit pass, then every reflective one.
struct PosedModel {
  Model* model = nullptr;
  TextureSet textures;
  std::array<float, 3> position{};
  std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
};
void draw_posed_models(const PosedModel* models, size_t count, const float eye[3]);

}  // namespace ks

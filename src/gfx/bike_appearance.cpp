/*
 * Builds and frees the drawing data that the drawing seam keeps for each bike.
 * create_bike_appearance loads into its slot every model the row names. It then picks one texture
 * set for each group (bike, wheels, rider, head) through choose_texture and load_texture_set.
 * Last, it makes the number plate texture from the bike's number, in colours taken from the info
 * of the bike texture that was loaded. When a group is missing a model, the player's choice is
 * dropped and the row's default texture is used. destroy_bike_appearance deletes only the plate
 * texture and the struct.
 */
#include "gfx/bike_appearance.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "gfx/models.h"
#include "gfx/shader_programs.h"
#include "gfx/textures.h"
#include "physics/bike.h"
#include "physics/bike_catalog.h"
#include "physics/bike_setup.h"
#include "physics/bike_state.h"
#include "platform/vant.h"
#include "seams/seams.h"

namespace ks {
namespace {

// The catalog file of each appearance model.
constexpr std::array<ModelFile, kAppearanceModelCount> kModelFiles = {
    kFrameModel,       kForkUpperModel,   kForkLowerModel,       kSwingarmModel,
    kFrontWheelModel,  kRearWheelModel,   kRiderHeadModel,       kRiderBodyModel,
    kRiderBodyFirstPersonModel, kSidePlatesModel, kFrontPlateModel, kRiderPlateModel,
};

// The normal and specular maps are looked for only when the colour texture loaded and shaders are
// in use. Their names come from the texture actually taken, so a set that fell back gets the
// fallback's maps. A map stays 0 when that name doesn't end in ".png".
TextureSet load_texture_set(const char* choice, const char* fallback) {
  TextureSet set;
  std::string used;
  set.colour = choose_texture(choice, fallback, load_texture, &used);
  if (set.colour != 0 && shaders_in_use()) {
    const std::string normal = texture_map_name(used, "_norm");
    const std::string specular = texture_map_name(used, "_spec");
    if (!normal.empty()) set.normal = load_texture(normal.c_str());
    if (!specular.empty()) set.specular = load_texture(specular.c_str());
  }
  return set;
}

}  // namespace

std::string texture_map_name(const std::string& texture, const char* suffix) {
  constexpr const char* kPng = ".png";
  constexpr size_t kPngLength = 4;
  // The name must be longer than ".png" itself. Example: "a.png" (5 chars) with "_norm" gives
  // "a_norm.png", while ".png" alone gives "".
  if (texture.size() <= kPngLength ||
      texture.compare(texture.size() - kPngLength, kPngLength, kPng) != 0)
    return "";
  return texture.substr(0, texture.size() - kPngLength) + suffix + kPng;
}

unsigned choose_texture(const char* choice, const char* fallback,
                        unsigned (*load)(const char* name), std::string* used) {
  // A choice equal to the fallback counts as no choice, so that file goes through the fallback
  // branch once, with no warning.
  const bool chosen = choice != nullptr && choice[0] != '\0' &&
                      (fallback == nullptr || std::strcmp(choice, fallback) != 0);
  if (chosen) {
    if (const unsigned t = load(choice); t != 0) {
      if (used != nullptr) *used = choice;
      return t;
    }
    // The %.900s precision bounds each name in the log line.
    vant_log("Can't load texture '%.900s', using '%.900s'\n", choice,
             fallback != nullptr ? fallback : "");
  }
  // `used` gets the fallback even if it then fails to load, so the map names are made from the
  // fallback.
  if (used != nullptr) used->assign(fallback != nullptr ? fallback : "");
  // An empty or null fallback returns 0 without calling `load`.
  if (fallback == nullptr || fallback[0] == '\0') return 0;
  return load(fallback);
}

void* create_bike_appearance(const BikeState& bike, const BikeModelInfo& m,
                             const BikeTextures& textures) {
  auto* look = new BikeAppearance;
  for (size_t i = 0; i < kModelFiles.size(); ++i) {
    const char* name = m.file(kModelFiles[i]);
    // An empty file name leaves the slot null.
    if (name[0] != '\0') look->models[i] = load_model(name);
  }
  // A group whose models didn't all load goes back to the row's own texture.
  auto group = [&](const char* choice, std::initializer_list<AppearanceModel> parts) {
    // If any model of the group is missing while a choice is set, the lambda logs the first
    // missing file and returns "". choose_texture then goes straight to the row's texture.
    for (AppearanceModel p : parts)
      if (look->models[static_cast<size_t>(p)] == nullptr && choice != nullptr &&
          choice[0] != '\0') {
        vant_log("Missing model '%.900s': default textures for it\n",
                 m.file(kModelFiles[static_cast<size_t>(p)]));
        return "";
      }
    return choice;
  };
  look->bike = load_texture_set(
      group(textures.bike, {kFrameLook, kForkUpperLook, kForkLowerLook, kSwingarmLook}),
      m.file(kBikeTexture));
  look->wheels = load_texture_set(group(textures.wheel, {kFrontWheelLook, kRearWheelLook}),
                                  m.file(kWheelTexture));
  look->rider = load_texture_set(group(textures.rider, {kRiderBodyLook}),
                                 m.file(kRiderBodyTexture));
  look->head = load_texture_set(group(textures.head, {kRiderHeadLook}),
                                m.file(kRiderHeadTexture));

  // The plate is 128 by 128, in the colours read from the loaded bike texture's info, so a
  // fallback bike texture brings its own plate colours.
  const PlateColours plate = number_plate_colours(texture_info(look->bike.colour).c_str());
  look->number_plate = number_plate_texture(bike.number.data(), 128, 128,
                                            plate.background.data(), plate.foreground.data());
  return look;
}

void destroy_bike_appearance(void* appearance) {
  auto* look = static_cast<BikeAppearance*>(appearance);
  // Null is accepted, so a bike without an appearance can still be destroyed.
  if (look == nullptr) return;
  // The plate is the bike's own; models and named textures are shared and go with their
  // generation.
  if (look->number_plate != 0) {
    // The plate id is copied into a GLuint because glDeleteTextures takes a GLuint pointer.
    const GLuint plate = look->number_plate;
    glDeleteTextures(1, &plate);
  }
  delete look;
}

void install_bike_appearance(DrawingSeam& seam) {
  seam.create_bike_appearance = create_bike_appearance;
  seam.destroy_bike_appearance = destroy_bike_appearance;
}

}  // namespace ks

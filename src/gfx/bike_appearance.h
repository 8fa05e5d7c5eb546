// A bike's drawn appearance: the models of its row, the textures the player chose (or the
// row's defaults), their normal and specular maps when shaders are on, and the number
// plate made in the colours the bike texture asks for. Made by the drawing seam when a
// bike is created and freed with it.
#pragma once

#include <array>
#include <string>

namespace ks {

struct BikeModelInfo;
struct BikeState;
struct BikeTextures;
struct DrawingSeam;
struct Model;

// The models of an appearance, in the order the catalog names them.
enum AppearanceModel : int {
  kFrameLook = 0,
  kForkUpperLook,
  kForkLowerLook,
  kSwingarmLook,
  kFrontWheelLook,
  kRearWheelLook,
  kRiderHeadLook,
  kRiderBodyLook,
  kRiderBodyFirstPersonLook,
  kSidePlatesLook,
  kFrontPlateLook,
  kRiderPlateLook,
  kAppearanceModelCount
};

// A colour texture and, with shaders, its maps (0 where there is none).
struct TextureSet {
  unsigned colour = 0;
  unsigned normal = 0;
  unsigned specular = 0;
};

struct BikeAppearance {
  std::array<Model*, kAppearanceModelCount> models{};  // null where a file is missing
  TextureSet bike, wheels, rider, head;
  unsigned number_plate = 0;  // the bike's own, freed with it
};

// The drawing seam's pair. Never null for a bike row: missing files leave holes.
void* create_bike_appearance(const BikeState& bike, const BikeModelInfo& m,
                             const BikeTextures& textures);
void destroy_bike_appearance(void* appearance);
// Fills the seam's create_bike_appearance and destroy_bike_appearance.
void install_bike_appearance(DrawingSeam& seam);

// ---- pieces without GL (tests) --------------------------------------------------------

// The map beside a ".png" texture: "@a/b.png" with "_norm" gives "@a/b_norm.png". Empty
// when the name doesn't end in ".png".
std::string texture_map_name(const std::string& texture, const char* suffix);
// The texture of a group: the player's choice when it is set and loads, else the row's
// default. `load` returns 0 for a file that can't be read; `used` (optional) receives the
// name that was taken.
unsigned choose_texture(const char* choice, const char* fallback,
                        unsigned (*load)(const char* name), std::string* used = nullptr);

}  // namespace ks

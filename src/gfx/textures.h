// Textures and CPU images shared by name: loading through every image format, fitting and
// reducing to the detail setting, upload with the mip chain made on the CPU, animated
// ".seq" textures with the script's custom frames, number plates, and freeing by generation.
#pragma once

#include <cstdint>
#include <string>

#include "image/image_io.h"

namespace ks {

// Texture flags.
enum TextureFlags : unsigned {
  kTextureRepeatS = 1,
  kTextureRepeatT = 2,
  kTextureCompress = 4,
  kTextureNoMipmaps = 8,
};

// What the texture layer reads from the settings; set at start-up (and by "--texture-detail").
struct TextureSettings {
  int model_reduction = 1;   // clamp(10 - model_texture_detail, 0, 10), rounded
  int compress_mode = 0;     // 0 never, 1 "[compress]" images only, 2 always
  bool driver_compression = false;  // the driver offers it (GL 2 or later with the extension)
  int verbose = 0;           // 1 "--debug", 2 "--super-debug"
};
TextureSettings& texture_settings();

// Shared by the race loader: bytes of texture memory and the current generation.
uint32_t& texture_memory();
uint32_t& texture_generation();

// 0 when the file can't be read. A second request for the same name gives the same texture.
unsigned load_texture(const char* name);
// The info text of a loaded texture ("" when none or unknown).
const std::string& texture_info(unsigned texture);
// RGBA with its chain, shared like textures; false when it can't be read. The image stays
// owned by the table until purged.
bool load_image(const char* name, const PixelImage** out);

unsigned create_texture(PixelImage& img, int reduction, unsigned flags, const char* name);
unsigned upload_texture(const PixelImage& img, unsigned flags);

// Once per drawn frame with the race tic.
void animate_textures(int tic);
void start_animation(unsigned texture, int tic);
void pause_animation(unsigned texture);
bool begin_custom_frame(unsigned texture);
bool paste_custom_frame(unsigned texture, int image, double sx, double sy, double dx,
                        double dy, double w, double h);
bool end_custom_frame(unsigned texture);

// `text` centred on a width x height plate: white takes `first`, black `second`.
unsigned number_plate_texture(const char* text, int width, int height, const uint8_t first[3],
                              const uint8_t second[3]);

// all = false: frees everything of an older generation (0 is permanent); true: everything.
void purge_textures(bool all);

}  // namespace ks

// Image files beyond PPM / PGM, without GL: the predictive "J6" / "J7" images, 8-bit PNG
// with its info text, custom mip levels, "ANIM1" sequences and "LINK" aliases; and the CPU
// steps of making a texture: fitting to powers of two, detail reduction, dropping flat top
// levels, the upload border colour, number-plate colouring and custom-frame pasting.
// Every reader is bounds-checked: hostile bytes give false and image_last_error().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_io.h"

namespace ks {

struct VfsFile;

// ---- dispatch -------------------------------------------------------------------------

enum class ImageFileKind { kDeltaRgba, kDeltaRgb, kPpm, kAnimation, kLink, kPng };

// Reads the first whitespace-delimited token (at most 15 characters) and says what the file
// is: "J7", "J6", "P3"/"P6", "ANIM1", "LINK", anything else PNG. The file is left just after
// the token. PNG and PPM callers reopen the file (read_ppm reads the token itself).
ImageFileKind read_image_token(VfsFile* f);

// ---- J6 / J7 --------------------------------------------------------------------------

// After the "J6"/"J7" token: width, height, one separator byte, residuals. `channels` is
// the file's (3 for J6, 4 for J7), `depth` the output's (3 or 4). Builds the mip chain
// (average alpha mode).
bool read_delta_image(VfsFile* f, int channels, int depth, PixelImage& out);

// ---- PNG ------------------------------------------------------------------------------

struct PngImage {
  PixelImage image;      // depth 3 or 4, with its mip chain
  std::string info;      // text chunks, then the ".info" side file
  bool custom_mips = false;
};

// Reads `name` (through the file system, ".gz"/".scram" variants included) as 8-bit RGB or
// RGBA. "[mip_custom]" in the info text takes the levels from the picture (and logs
// "Warning: Invalid height for custom MIP map in '...'" when the height isn't in thirds);
// otherwise the chain is built, in maximum-alpha mode when the info text holds
// "[mip_max_alpha]". Failures leave their text in image_last_error().
bool read_png(const char* name, PngImage& out);
// The same from an open file (no side file is read).
bool read_png_file(VfsFile* f, PngImage& out);

// 8-bit RGBA (depth 4) or RGB (depth 3), rows top to bottom, with optional text chunks
// (each stored under the keyword "Comment"). The file is replaced safely.
bool write_png(const char* name, const uint8_t* pixels, int width, int height, int depth,
               const std::vector<std::string>& texts = {});

// ---- ANIM1 sequences ------------------------------------------------------------------

struct ImageSequence {
  int tics_per_step = 1;
  bool loop = false;
  std::vector<int> sequence;        // image indices, each checked to be in range
  std::vector<PixelImage> images;   // equal size and depth, powers of two, with chains
};

// After the "ANIM1" token. Frames are "J7" images embedded in the file or "PNG" followed by
// a line naming a PNG file (read with read_png, its info text dropped). Each frame is
// fitted down to powers of two and reduced while it has more than 65536 pixels (never
// dropping a level of 16384 or fewer). A tics-per-step below 1 is read as 1. Errors are
// logged ("Error reading .seq frame %d", "Can't read %.900s", "EOF while reading .seq",
// the mismatches) and leave `out` empty.
bool read_image_sequence(VfsFile* f, ImageSequence& out);
// The position in the sequence at `tic` of an animation started at `start_tic`: whole steps
// of `tics_per_step`, wrapping when it loops, else holding the last position.
int animation_step(int tic, int start_tic, int tics_per_step, int length, bool loop);

// ---- LINK -----------------------------------------------------------------------------

// After the "LINK" token: up to 1023 further bytes, trimmed at both ends.
std::string read_link_target(VfsFile* f);

// ---- making a texture on the CPU ------------------------------------------------------
// The level-dropping steps need the whole chain in place (mip_chain_bytes); without it they
// leave the image alone.

bool is_power_of_two(int n);
// create_texture's rule: a dimension that isn't a power of two becomes the largest power
// of two strictly below it; one that is a power of two is halved too; 1 and 2 become 1. The
// image is resampled by nearest neighbour and its chain rebuilt (average alpha mode).
// Returns false (image unchanged) when both dimensions are already powers of two.
bool fit_below_power_of_two(PixelImage& img);
// The rule of sequence frames and CPU images: each dimension becomes the largest power of
// two not above it. Returns false when nothing changed.
bool fit_to_power_of_two(PixelImage& img);
// Drops the top level `levels` times, stopping once width or height is 128 or less.
void reduce_levels(PixelImage& img, int levels);
// Drops whole levels while the image has more than `max_pixels`; a level of
// `floor_pixels` or fewer is never dropped.
void reduce_to_pixels(PixelImage& img, int64_t max_pixels, int64_t floor_pixels);
// Drops the top level up to `levels` times; a level of `floor_pixels` or fewer is never
// dropped (CPU images: the model texture reduction with a floor of 16384).
void reduce_levels_above(PixelImage& img, int levels, int64_t floor_pixels);
// Drops top levels that the next level, enlarged by two, reproduces within +-4 in every
// channel, while width > 16 or height > 16. Returns the number of levels dropped.
int drop_flat_levels(PixelImage& img);
// The most common edge colour of an RGB level 0 in an 8x8x8 histogram, as the border colour
// (r / 7, g / 7, b / 7) for GL_CLAMP.
void border_colour(const PixelImage& img, float rgb[3]);
// An RGB chain becomes RGBA with alpha 255 in every level; other images stay as they are.
void widen_to_rgba(PixelImage& img);

// Number plate: white in level 0 of `img` takes `first`, black takes `second` (alpha kept);
// the chain is built and every level's outermost rows and columns become transparent white.
void colour_number_plate(PixelImage& img, const uint8_t first[3], const uint8_t second[3]);

// Pastes a rectangle of `src` into level 0 of `dst` (both the same depth, 3 or 4); all six
// placement values are fractions of the images' sizes. False when nothing was copied.
bool paste_frame_rect(const PixelImage& src, PixelImage& dst, double sx, double sy,
                      double dx, double dy, double w, double h);

// The byte offset of level `level` in a chain, and its size. Past the 1 x 1 level: the
// chain's byte size and 0 x 0.
size_t mip_level_offset(int width, int height, int depth, int level, int* level_width,
                        int* level_height);

}  // namespace ks

// Bitmap fonts made from images: the glyph cells found by the marker colour, and text
// rasterised into RGBA images (number plates). Drawing text with GL is the HUD's business;
// this is the part that needs no GL.
#pragma once

#include <array>
#include <string>

#include "image/image_io.h"

namespace ks {

struct FontGlyph {
  float left = 0, top = 0, right = 0, bottom = 0;  // texture coordinates, 0..1
  float advance = 2.0f / 3.0f;                     // in line heights
  bool present = false;
};

struct BitmapFont {
  std::array<FontGlyph, 256> glyphs{};
  PixelImage image;  // RGBA with its chain, the marker pixels cleared
};

// The glyph list of each font: "!".."~" for the text font, "0123456789" for the numbers.
const char* text_font_glyphs();
const char* number_font_glyphs();

// Scans an RGBA level 0 for the glyph cells of `glyphs`: the top-left pixel is the marker
// colour; see the font images that the data generator makes. False when no cell is found.
bool build_font(PixelImage rgba, const char* glyphs, BitmapFont& out);
// Reads "@numbers.png" and the like; logs "Can't open font '%.512s'" when missing.
bool load_font_image(const char* name, const char* glyphs, BitmapFont& out);

// Width of the widest line of `text`, in line heights.
float font_text_width(const BitmapFont& font, const char* text);

// Draws `text` into level 0 of an RGBA image, centred, black glyphs over what is there,
// with `font`, or with `condensed` when the text is wider than 9/8 of the image width.
void rasterise_number(PixelImage& rgba, const char* text, const BitmapFont& font,
                      const BitmapFont& condensed);

}  // namespace ks

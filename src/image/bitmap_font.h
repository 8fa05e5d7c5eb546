// Bitmap fonts made from images: the glyph cells found by the marker colour, and text
// rasterised into RGBA images (number plates). Drawing text with GL is the HUD's business;
// this is the part that needs no GL.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// Walks `text` as it is drawn: `glyph(c, x, line)` for every glyph, `escape(first, final)`
// for every escape sequence (ESC, an optional "[", parameters from `first`, and the final
// byte "@".."~" at `final`; an unfinished one ends the text). Space takes the space's
// advance, tab moves to the next multiple of 8 spaces, CR and LF return to x = 0, LF also
// to the next line. Returns the widest line.
template <typename Glyph, typename Escape>
float walk_text(const BitmapFont& font, const char* text, Glyph&& glyph, Escape&& escape) {
  float x = 0, widest = 0;
  int line = 0;
  const float space = font.glyphs[static_cast<uint8_t>(' ')].advance;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    const unsigned char c = *p;
    if (c == 0x1b) {
      const unsigned char* q = p + 1;
      if (*q == '[') ++q;
      const unsigned char* first = q;
      while (*q != 0 && (*q < '@' || *q > '~')) ++q;
      if (*q == 0) break;
      escape(first, q);
      p = q;
      continue;
    }
    switch (c) {
      case ' ':
        x += space;
        break;
      case '\t': {
        const float tab = 8 * space;
        if (tab > 0) x = (std::floor(x / tab + 1e-6f) + 1) * tab;
        break;
      }
      case '\r':
        x = 0;
        break;
      case '\n':
        x = 0;
        ++line;
        break;
      default:
        glyph(c, x, line);
        x += font.glyphs[c].advance;
        break;
    }
    widest = std::max(widest, x);
  }
  return widest;
}

// Draws `text` into level 0 of an RGBA image, centred, black glyphs over what is there,
// with `font`, or with `condensed` when the text is wider than 9/8 of the image width.
void rasterise_number(PixelImage& rgba, const char* text, const BitmapFont& font,
                      const BitmapFont& condensed);

}  // namespace ks

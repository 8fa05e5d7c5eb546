// Text drawn with the bitmap fonts: the three fonts loaded at start-up, widths, and the
// drawing calls with their escape codes (ESC [ ... m), palette, brightness, background mode,
// tabs and line breaks.
//
// Units: a line is 1 high and a glyph its advance wide; text starts at (0, 0) in the current
// matrix with its first line between y = 0 and y = 1 and further lines below (y - 1, ...).
// The caller scales and places it.
#pragma once

#include "image/bitmap_font.h"

namespace ks {

enum FontId : int {
  kTextFont = 0,           // "@font.png", "!" to "~"
  kNumbersFont = 1,        // "@numbers.png", digits
  kCondensedNumbersFont = 2,  // "@numbers-condensed.png", digits
  kFontCount = 3,
};

// draw_text modes (bits).
constexpr int kTextDefaultColour = 16;  // the given colour is the default colour
constexpr int kTextBackground = 32;     // codes 40-47 choose the colour, 30-37 don't
constexpr int kTextShadowMode = kTextDefaultColour | kTextBackground;

// The colours of codes 30-37 and 40-47.
extern const float kTextPalette[8][3];

// Reads the three fonts and uploads them (needs the GL context). A missing font logs
// "Can't open font '%.512s'" and stays empty; text in an empty font draws nothing.
void load_fonts();
void free_fonts();
bool font_loaded(FontId id);
// The font's glyphs and, for the two number fonts, its pixels (number plates).
const BitmapFont& loaded_font(FontId id);

// The widest line of `text` in the text font, in line heights.
float text_width(const char* text);

// The basic call, in the text font. The text starts in (r, g, b, a); the default colour
// that codes 0, 1 and 22 return to is (r, g, b) with kTextDefaultColour, else the palette's
// white. Alpha stays `a`. Draws with blending
// (source alpha, one minus source alpha) and the texture modulated by the vertex colours;
// the GL state is restored afterwards.
void draw_text(float r, float g, float b, float a, const char* text, int mode);
// A black copy at half the alpha, offset by (+1/16, -1/16) in the background mode, then
// the text.
void draw_text_shadowed(float r, float g, float b, float a, const char* text);
// Centred between x = left and x = right.
void draw_text_centred(float r, float g, float b, float a, float left, float right,
                       const char* text);
void draw_text_centred_shadowed(float r, float g, float b, float a, float left, float right,
                                const char* text);
// Shadowed, ending at x = right.
void draw_text_right(float r, float g, float b, float a, float right, const char* text);
// Shadowed, in the palette's white.
void draw_text_grey(const char* text);

}  // namespace ks

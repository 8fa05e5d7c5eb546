// Bitmap-font text in GL.
//
//   1. the fonts: loading, upload, freeing
//   2. layout: escapes, colours, tabs and lines into a quad batch
//   3. drawing the batch and the calls built on it
#include "gfx/text.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "gfx/textures.h"

namespace ks {

// Codes 30-37 and 40-47 index this table by code % 10. Entry 7 (0.75 grey) also serves as the
// "white" default colour and as the colour of draw_text_grey.
const float kTextPalette[8][3] = {
    {0, 0, 0},       {0.75f, 0, 0},     {0, 0.75f, 0},     {0.75f, 0.75f, 0},
    {0, 0, 0.75f},   {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
};

// ---- 1. the fonts ---------------------------------------------------------------------

namespace {

// A texture of 0 means the font never reached the GPU. font_loaded and every draw call test this
// before using the font.
struct LoadedFont {
  BitmapFont font;
  GLuint texture = 0;
};

// One instance lives in state(). lay_out_text appends to the batch and draw_batch empties it on
// every call, so no glyphs carry over from one draw to the next.
struct TextState {
  std::array<LoadedFont, kFontCount> fonts{};
  // The batch: x, y, s, t, r, g, b, a per vertex; four vertices and six indices a glyph.
  std::vector<float> vertices;
  std::vector<GLuint> indices;
};

TextState& state() {
  static TextState s;
  return s;
}

struct FontFile {
  const char* name;
  bool keep_pixels;  // the number fonts rasterise number plates on the CPU
};
// Indexed by FontId, so the order must match the enum: kTextFont 0, kNumbersFont 1,
// kCondensedNumbersFont 2.
constexpr FontFile kFontFiles[kFontCount] = {
    {"@font.png", false},
    {"@numbers.png", true},
    {"@numbers-condensed.png", true},
};

// Only the text font uses the text glyph set; both number fonts share the number glyph set.
const char* glyphs_of(int id) { return id == kTextFont ? text_font_glyphs() : number_font_glyphs(); }

}  // namespace

void load_fonts() {
  // Freeing first lets load_fonts be called again without leaking the earlier textures.
  free_fonts();
  for (int id = 0; id < kFontCount; ++id) {
    LoadedFont& f = state().fonts[static_cast<size_t>(id)];
    // A failed read leaves the slot at texture 0, so that font counts as not loaded and draws
    // nothing.
    if (!load_font_image(kFontFiles[id].name, glyphs_of(id), f.font)) continue;
    // Flags 0 give a mipmapped, edge-clamped, uncompressed texture. If the upload fails the
    // texture stays 0.
    f.texture = upload_texture(f.font.image, 0);
    if (!kFontFiles[id].keep_pixels) {
      f.font.image.pixels.clear();
      f.font.image.pixels.shrink_to_fit();
    }
  }
}

void free_fonts() {
  for (LoadedFont& f : state().fonts) {
    if (f.texture != 0) glDeleteTextures(1, &f.texture);
    // The whole entry is reset, glyph table and pixels included, so loaded_font returns an empty
    // font afterwards.
    f = LoadedFont{};
  }
}

bool font_loaded(FontId id) {
  return id >= 0 && id < kFontCount && state().fonts[static_cast<size_t>(id)].texture != 0;
}

const BitmapFont& loaded_font(FontId id) {
  // Out-of-range ids get this shared empty font, so callers always receive a usable reference.
  static const BitmapFont kEmpty{};
  if (id < 0 || id >= kFontCount) return kEmpty;
  return state().fonts[static_cast<size_t>(id)].font;
}

float text_width(const char* text) { return font_text_width(loaded_font(kTextFont), text); }

// ---- 2. layout ------------------------------------------------------------------------

namespace {

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;
};

void add_quad(TextState& s, const FontGlyph& g, float x, float y, const Colour& c) {
  // Each vertex takes 8 floats, so this is the index of the first new vertex. With two glyphs
  // already queued there are 64 floats and base is 8.
  const auto base = static_cast<GLuint>(s.vertices.size() / 8);
  // The quad is the glyph's advance wide and one line high. The glyph's bottom texture row sits at
  // y and its top row at y + 1.
  const float corners[4][4] = {
      {x, y, g.left, g.bottom},
      {x + g.advance, y, g.right, g.bottom},
      {x + g.advance, y + 1, g.right, g.top},
      {x, y + 1, g.left, g.top},
  };
  for (const auto& v : corners) s.vertices.insert(s.vertices.end(), {v[0], v[1], v[2], v[3], c.r, c.g, c.b, c.a});
  // Two triangles, (0,1,2) and (0,2,3), share the diagonal from corner 0 to corner 2.
  s.indices.insert(s.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// The parameters of an escape's final "m".
void apply_codes(const std::vector<int>& codes, bool background, const Colour& normal,
                 Colour& colour) {
  // Codes apply in order, so the last one wins. "1;31" ends red, while "31;1" ends as the
  // brightened default colour. Unknown codes are ignored.
  for (const int code : codes) {
    if (code == 0 || code == 22) {
      colour = normal;
    } else if (code == 1) {
      // Brightening adds 0.25 to the default colour, not to the current one, and clamps at 1. The
      // palette white 0.75 becomes 1.0.
      colour = {std::min(1.0f, normal.r + 0.25f), std::min(1.0f, normal.g + 0.25f),
                std::min(1.0f, normal.b + 0.25f), normal.a};
    } else if ((code >= 30 && code <= 37 && !background) ||
               (code >= 40 && code <= 47 && background)) {
      // 31 and 41 both pick entry 1. Alpha always comes from the default colour, which carries the
      // caller's alpha.
      const float* p = kTextPalette[code % 10];
      colour = {p[0], p[1], p[2], normal.a};
    }
  }
}

// Lays `text` out from (x0, y0) into the batch.
void lay_out_text(TextState& s, const BitmapFont& font, Colour start, const char* text,
                  int mode, float x0, float y0) {
  // In background mode codes 30-37 are ignored. The shadow pass uses this mode, so foreground
  // codes don't tint the black shadow copy.
  const bool background = (mode & kTextBackground) != 0;
  const float* white = kTextPalette[7];
  const Colour normal = (mode & kTextDefaultColour) != 0
                            ? start
                            : Colour{white[0], white[1], white[2], start.a};
  Colour colour = start;
  std::vector<int> codes;
  walk_text(
      font, text,
      [&](unsigned char c, float x, int line) {
        const FontGlyph& g = font.glyphs[c];
        // Characters whose glyph isn't present add no quad. Each line index moves the text down
        // one unit.
        if (g.present) add_quad(s, g, x0 + x, y0 - static_cast<float>(line), colour);
      },
      [&](const unsigned char* q, const unsigned char* final) {
        // Parameters split by ";"; none stands for 0.
        codes.clear();
        int value = 0;
        bool digits = false;
        for (; q != final; ++q) {
          if (*q >= '0' && *q <= '9') {
            // The clamp keeps a long run of digits from overflowing int.
            value = std::min(value * 10 + (*q - '0'), 1000000);
            digits = true;
          } else if (*q == ';') {
            codes.push_back(value);
            value = 0;
            digits = false;
          }
        }
        // A trailing value counts only if it had digits or a ';' came before it. "1;" gives {1,
        // 0}, and an empty escape gives nothing here.
        if (digits || !codes.empty()) codes.push_back(value);
        // An empty parameter list becomes {0}, so ESC [ m resets to the default colour.
        if (codes.empty()) codes.push_back(0);
        // Escapes ending in anything other than 'm' are parsed and then dropped.
        if (*final == 'm') apply_codes(codes, background, normal, colour);
      });
}

// ---- 3. drawing -----------------------------------------------------------------------

void draw_batch(TextState& s, const LoadedFont& f) {
  // An empty batch or a font without a texture draws nothing, but the batch is still cleared
  // below.
  if (!s.indices.empty() && f.texture != 0) {
    if (bound_program() != kFixedFunction) use_program(kFixedFunction);
    // These pushes restore the caller's enables, blending, texture binding, current colour and
    // client arrays after the draw.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // The scene may have left another texture unit current.
    const GlProcs& procs = gl_procs();
    if (procs.active_texture != nullptr) procs.active_texture(GL_TEXTURE0);
    if (procs.client_active_texture != nullptr) procs.client_active_texture(GL_TEXTURE0);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, f.texture);
    // Modulate multiplies the glyph texels by each vertex colour, which is how the escape colours
    // and the alpha reach the screen.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // 32 bytes per vertex: position at float 0, texture coordinates at float 2, colour at float 4.
    constexpr GLsizei kStride = 8 * sizeof(float);
    glVertexPointer(2, GL_FLOAT, kStride, s.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, kStride, s.vertices.data() + 2);
    glColorPointer(4, GL_FLOAT, kStride, s.vertices.data() + 4);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.indices.size()), GL_UNSIGNED_INT,
                   s.indices.data());
    glPopClientAttrib();
    glPopAttrib();
  }
  // Clearing here, whether or not anything was drawn, keeps the shared batch empty between calls.
  s.vertices.clear();
  s.indices.clear();
}

void draw_at(float x, float r, float g, float b, float a, const char* text, bool shadow) {
  if (text == nullptr) return;
  TextState& s = state();
  const LoadedFont& f = s.fonts[kTextFont];
  if (f.texture == 0) return;
  // The shadow is laid out first, so its quads come earlier in the index list and the text draws
  // over it in the same call.
  if (shadow)
    lay_out_text(s, f.font, {0, 0, 0, a / 2}, text, kTextShadowMode, x + 1.0f / 16, -1.0f / 16);
  // kTextDefaultColour makes codes 0 and 22 return to the caller's colour instead of the palette
  // white.
  lay_out_text(s, f.font, {r, g, b, a}, text, kTextDefaultColour, x, 0);
  draw_batch(s, f);
}

}  // namespace

void draw_text(float r, float g, float b, float a, const char* text, int mode) {
  if (text == nullptr) return;
  TextState& s = state();
  const LoadedFont& f = s.fonts[kTextFont];
  if (f.texture == 0) return;
  // The mode passes through unchanged, so without kTextDefaultColour a reset code switches to the
  // palette white.
  lay_out_text(s, f.font, {r, g, b, a}, text, mode, 0, 0);
  draw_batch(s, f);
}

void draw_text_shadowed(float r, float g, float b, float a, const char* text) {
  draw_at(0, r, g, b, a, text, true);
}

void draw_text_centred(float r, float g, float b, float a, float left, float right,
                       const char* text) {
  if (text == nullptr) return;
  // With left 0, right 10 and a text width of 4, the text starts at x = 3.
  draw_at(left + ((right - left) - text_width(text)) / 2, r, g, b, a, text, false);
}

void draw_text_centred_shadowed(float r, float g, float b, float a, float left, float right,
                                const char* text) {
  if (text == nullptr) return;
  draw_at(left + ((right - left) - text_width(text)) / 2, r, g, b, a, text, true);
}

void draw_text_right(float r, float g, float b, float a, float right, const char* text) {
  if (text == nullptr) return;
  // text_width measures the widest line, so it is that line that ends at `right`. Unlike the
  // centred call, this one is always shadowed.
  draw_at(right - text_width(text), r, g, b, a, text, true);
}

void draw_text_grey(const char* text) {
  const float* white = kTextPalette[7];
  // Palette entry 7 at full alpha, drawn with a shadow.
  draw_text_shadowed(white[0], white[1], white[2], 1, text);
}

}  // namespace ks

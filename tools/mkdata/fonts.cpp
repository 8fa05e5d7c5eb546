// The font images: "font.png" ("!" to "~"), "numbers.png" and "numbers-condensed.png"
// ("0" to "9"), rasterised from DejaVu Sans Bold.
//
// Layout, as the game's font loader scans it: one row of glyph cells from the left edge.
// The top-left pixel holds the marker colour, and so does the top-row pixel where each
// further cell begins and the one just past the last cell; a cell's width is the glyph's
// advance (plus a pixel of air on each side), its height the image's. Glyphs are white with
// their coverage in alpha on transparent white, so the game can tint them; the marker
// pixels are cleared by the loader.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "paint.h"
#include "textures.h"

namespace ks::mkdata {

namespace {

constexpr uint8_t kMarker[4] = {255, 0, 255, 255};

struct FontLayout {
  const char* name;
  const char* glyphs;
  int cell_height;
  int em;          // pixel size of the em
  float x_scale;   // < 1 for the condensed numbers
  bool fill_cell;  // digits only: centre the digit height in the cell instead of the line
};

// One glyph rendered, with its pen advance in whole pixels.
struct Glyph {
  int advance = 0, left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> bits;
};

bool render_glyphs(const FontLayout& layout, std::vector<Glyph>& out, int& ascent, int& descent) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  bool ok = FT_New_Face(lib, font_path(), 0, &face) == 0;
  if (ok) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(layout.em));
    FT_Matrix m{static_cast<FT_Fixed>(std::lround(layout.x_scale * 65536.0)), 0, 0, 0x10000};
    FT_Set_Transform(face, &m, nullptr);
    ascent = static_cast<int>(face->size->metrics.ascender / 64);
    descent = static_cast<int>(-face->size->metrics.descender / 64);
    for (const char* p = layout.glyphs; *p != 0 && ok; ++p) {
      if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_RENDER) != 0) {
        ok = false;
        break;
      }
      const FT_GlyphSlot g = face->glyph;
      Glyph gl;
      gl.advance = static_cast<int>(std::lround(static_cast<double>(g->advance.x) / 64.0));
      gl.left = g->bitmap_left;
      gl.top = g->bitmap_top;
      gl.w = static_cast<int>(g->bitmap.width);
      gl.h = static_cast<int>(g->bitmap.rows);
      for (int y = 0; y < gl.h; ++y)
        for (int x = 0; x < gl.w; ++x) gl.bits.push_back(g->bitmap.buffer[y * g->bitmap.pitch + x]);
      out.push_back(std::move(gl));
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return ok;
}

bool write_font(const Output& out, const FontLayout& layout) {
  std::vector<Glyph> glyphs;
  int ascent = 0, descent = 0;
  if (!render_glyphs(layout, glyphs, ascent, descent) || glyphs.empty()) {
    std::fprintf(stderr, "kessra-mkdata: can't rasterise '%s' from '%s'\n", layout.name,
                 font_path());
    return false;
  }
  // Cells side by side; the image is the next power of two wide enough.
  std::vector<int> cell_x;
  int x = 0;
  for (const Glyph& g : glyphs) {
    cell_x.push_back(x);
    x += g.advance + 2;
  }
  const int used = x;
  int width = 1;
  while (width < used) width *= 2;
  const int height = layout.cell_height;

  // The baseline: the line (or, for digits, the ink) centred in the cell, below the marker row.
  int baseline;
  if (layout.fill_cell) {
    int ink_top = 0, ink_bottom = 0;
    for (const Glyph& g : glyphs) {
      ink_top = std::max(ink_top, g.top);
      ink_bottom = std::max(ink_bottom, g.h - g.top);
    }
    baseline = (height - (ink_top + ink_bottom)) / 2 + ink_top;
  } else {
    baseline = (height - (ascent + descent)) / 2 + ascent;
  }

  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = px[i + 1] = px[i + 2] = 255;
    px[i + 3] = 0;
  }
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    const int cx0 = cell_x[i] + 1, cx1 = cell_x[i] + 1 + g.advance;
    for (int y = 0; y < g.h; ++y)
      for (int gx = 0; gx < g.w; ++gx) {
        const int ix = cx0 + g.left + gx, iy = baseline - g.top + y;
        // Ink stays inside its cell and off the marker row.
        if (ix < cx0 || ix >= cx1 || iy < 1 || iy >= height) continue;
        uint8_t& a = px[(static_cast<size_t>(iy) * width + ix) * 4 + 3];
        a = std::max(a, g.bits[static_cast<size_t>(y) * g.w + gx]);
      }
  }
  auto mark = [&](int mx) {
    if (mx < width) std::copy(kMarker, kMarker + 4, &px[static_cast<size_t>(mx) * 4]);
  };
  for (int cx : cell_x) mark(cx);
  mark(used);
  return stage_png(out, layout.name, px.data(), width, height, 4);
}

}  // namespace

bool write_fonts(const Output& out) {
  const FontLayout fonts[] = {
      {"font.png",
       "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
       "abcdefghijklmnopqrstuvwxyz{|}~",
       64, 48, 1.0f, false},
      {"numbers.png", "0123456789", 128, 140, 1.0f, true},
      {"numbers-condensed.png", "0123456789", 128, 140, 0.62f, true},
  };
  bool ok = true;
  for (const FontLayout& f : fonts) ok = ok && write_font(out, f);
  return ok;
}

}  // namespace ks::mkdata

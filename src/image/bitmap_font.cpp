// Bitmap fonts without GL.
//
//   1. glyph cells: the marker scan
//   2. loading a font image
//   3. text layout: widths, escapes, tabs and lines
//   4. rasterising a number into an RGBA image
#include "image/bitmap_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fs/vfs.h"
#include "image/image_files.h"
#include "platform/vant.h"

namespace ks {

const char* text_font_glyphs() {
  static const char kGlyphs[] =
      "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
      "abcdefghijklmnopqrstuvwxyz{|}~";
  return kGlyphs;
}

const char* number_font_glyphs() { return "0123456789"; }

// ---- 1. glyph cells -------------------------------------------------------------------

namespace {

bool is_marker(const uint8_t* level0, int width, int x, int y, const uint8_t marker[4]) {
  return std::memcmp(level0 + (static_cast<size_t>(y) * width + x) * 4, marker, 4) == 0;
}

// RGB (or grey) level 0 widened to RGBA; the chain is rebuilt later.
bool to_rgba_level0(PixelImage& img) {
  if (img.width <= 0 || img.height <= 0) return false;
  const size_t n = static_cast<size_t>(img.width) * img.height;
  if (img.depth == 4) {
    if (img.pixels.size() < n * 4) return false;
    img.pixels.resize(n * 4);
    return true;
  }
  if ((img.depth != 3 && img.depth != 1) || img.pixels.size() < n * img.depth) return false;
  std::vector<uint8_t> rgba(n * 4);
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c)
      rgba[i * 4 + c] = img.pixels[i * img.depth + (img.depth == 3 ? c : 0)];
    rgba[i * 4 + 3] = 255;
  }
  img.pixels = std::move(rgba);
  img.depth = 4;
  return true;
}

}  // namespace

bool build_font(PixelImage rgba, const char* glyphs, BitmapFont& out) {
  out = BitmapFont{};
  if (glyphs == nullptr || !to_rgba_level0(rgba)) return false;
  const int w = rgba.width, h = rgba.height;
  const uint8_t* px = rgba.pixels.data();
  uint8_t marker[4];
  std::memcpy(marker, px, 4);

  // A row of cells carries its own markers along its top row when the generator marks every
  // cell; otherwise the image's top row marks the columns for every row.
  auto row_is_marked = [&](int y) {
    for (int x = 1; x < w; ++x)
      if (is_marker(px, w, x, y, marker)) return true;
    return false;
  };

  int x0 = 0, y0 = 0;
  int row_bottom = -1;  // where the next row of cells starts
  int scan_row = 0;
  bool any = false;
  for (const char* g = glyphs; *g != '\0'; ++g) {
    if (y0 >= h) break;
    if (x0 == 0) {
      scan_row = y0 == 0 || row_is_marked(y0) ? y0 : 0;
      int y1 = y0 + 1;
      while (y1 < h && !is_marker(px, w, 0, y1, marker)) ++y1;
      row_bottom = y1;
    }
    int x1 = x0 + 1;
    while (x1 < w && !is_marker(px, w, x1, scan_row, marker)) ++x1;
    const int cell_w = x1 - x0, cell_h = row_bottom - y0;

    FontGlyph& glyph = out.glyphs[static_cast<uint8_t>(*g)];
    glyph.left = static_cast<float>(static_cast<double>(x0) / w);
    glyph.right = static_cast<float>(static_cast<double>(x1) / w);
    glyph.top = static_cast<float>(static_cast<double>(y0) / h);
    glyph.bottom = static_cast<float>(static_cast<double>(row_bottom) / h);
    glyph.advance = static_cast<float>(cell_w) / static_cast<float>(cell_h);
    glyph.present = true;
    any = true;

    // A cell that reaches the right edge ends its row.
    if (x1 >= w - 1) {
      x0 = 0;
      y0 = row_bottom;
    } else {
      x0 = x1;
    }
  }
  if (!any) return false;
  out.glyphs[' '].advance = out.glyphs['-'].advance;

  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
    uint8_t* p = rgba.pixels.data() + i * 4;
    if (std::memcmp(p, marker, 4) == 0) std::memset(p, 0, 4);
  }
  rgba.pixels.resize(mip_chain_bytes(w, h, 4));
  build_mip_chain(rgba.pixels.data(), w, h, 4, MipAlphaMode::kAverage);
  out.image = std::move(rgba);
  return true;
}

// ---- 2. loading a font image ----------------------------------------------------------

bool load_font_image(const char* name, const char* glyphs, BitmapFont& out) {
  out = BitmapFont{};
  VfsFile* f = name != nullptr ? vfs_open(name, "rb") : nullptr;
  if (f == nullptr) {
    vant_log("Can't open font '%.512s'\n", name != nullptr ? name : "");
    return false;
  }
  vfs_close(f);
  PngImage png;
  if (!read_png(name, png)) {
    vant_log("Can't read font '%.512s': %s\n", name, image_last_error());
    return false;
  }
  if (!build_font(std::move(png.image), glyphs, out)) {
    vant_log("No glyph cells in font '%.512s'\n", name);
    return false;
  }
  return true;
}

// ---- 3. text layout -------------------------------------------------------------------

float font_text_width(const BitmapFont& font, const char* text) {
  if (text == nullptr) return 0;
  return walk_text(font, text, [](unsigned char, float, int) {},
                   [](const unsigned char*, const unsigned char*) {});
}

// ---- 4. rasterising a number ----------------------------------------------------------

namespace {

int line_count(const char* text) {
  int lines = 1;
  for (const char* p = text; *p != 0; ++p) lines += *p == '\n';
  return lines;
}

// The glyph's alpha at texture coordinates (u, v), nearest texel.
int coverage_at(const PixelImage& img, double u, double v) {
  const int x = std::clamp(static_cast<int>(u * img.width), 0, img.width - 1);
  const int y = std::clamp(static_cast<int>(v * img.height), 0, img.height - 1);
  return img.pixels[(static_cast<size_t>(y) * img.width + x) * 4 + 3];
}

bool usable(const BitmapFont& font) {
  const PixelImage& img = font.image;
  return img.depth == 4 && img.width > 0 && img.height > 0 &&
         img.pixels.size() >= static_cast<size_t>(img.width) * img.height * 4;
}

}  // namespace

void rasterise_number(PixelImage& rgba, const char* text, const BitmapFont& font,
                      const BitmapFont& condensed) {
  if (text == nullptr || *text == 0 || rgba.depth != 4 || rgba.width <= 0 || rgba.height <= 0 ||
      rgba.pixels.size() < static_cast<size_t>(rgba.width) * rgba.height * 4)
    return;
  const double img_w = rgba.width, img_h = rgba.height;
  const int lines = line_count(text);

  // At full size a line is as high as the image; text much wider than the plate takes the
  // condensed digits, and whatever is still too wide shrinks to fit.
  const BitmapFont* f = &font;
  double units = font_text_width(font, text);
  if ((units * img_h / lines > img_w * 9 / 8 || !usable(font)) && usable(condensed)) {
    f = &condensed;
    units = font_text_width(condensed, text);
  }
  if (!usable(*f) || units <= 0) return;
  const double scale = std::min(img_h / lines, img_w / units);  // pixels per unit
  const double left = (img_w - units * scale) / 2;
  const double top = (img_h - lines * scale) / 2;

  constexpr int kSub = 4;  // subsamples per side: glyph edges come out smooth
  walk_text(*f, text, [&](unsigned char c, float pen, int line) {
    const FontGlyph& g = f->glyphs[c];
    if (!g.present || g.advance <= 0) return;
    const double gx0 = left + pen * scale, gx1 = gx0 + g.advance * scale;
    const double gy0 = top + line * scale, gy1 = gy0 + scale;
    const int px0 = std::max(0, static_cast<int>(std::floor(gx0)));
    const int px1 = std::min(rgba.width, static_cast<int>(std::ceil(gx1)));
    const int py0 = std::max(0, static_cast<int>(std::floor(gy0)));
    const int py1 = std::min(rgba.height, static_cast<int>(std::ceil(gy1)));
    for (int y = py0; y < py1; ++y) {
      for (int x = px0; x < px1; ++x) {
        int sum = 0;
        for (int sy = 0; sy < kSub; ++sy) {
          const double fy = y + (sy + 0.5) / kSub;
          if (fy < gy0 || fy >= gy1) continue;
          const double v = g.top + (g.bottom - g.top) * (fy - gy0) / (gy1 - gy0);
          for (int sx = 0; sx < kSub; ++sx) {
            const double fx = x + (sx + 0.5) / kSub;
            if (fx < gx0 || fx >= gx1) continue;
            const double u = g.left + (g.right - g.left) * (fx - gx0) / (gx1 - gx0);
            sum += coverage_at(f->image, u, v);
          }
        }
        const int a = sum / (kSub * kSub);
        if (a == 0) continue;
        uint8_t* p = rgba.pixels.data() + (static_cast<size_t>(y) * rgba.width + x) * 4;
        // Black ink: on a plate black takes the digits' colour and white the background's.
        for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<uint8_t>(p[ch] * (255 - a) / 255);
        p[3] = static_cast<uint8_t>(a + p[3] * (255 - a) / 255);
      }
    }
  }, [](const unsigned char*, const unsigned char*) {});
}

}  // namespace ks

// Bitmap fonts: glyph cells found by the marker colour, text widths, and numbers rasterised
// into RGBA images.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "image/bitmap_font.h"
#include "image/image_files.h"
#include "platform/vant.h"
#include "support/test_support.h"

namespace ks {
namespace {

constexpr uint8_t kMarker[4] = {255, 0, 255, 255};

// An RGBA level 0 of transparent black with marker pixels at the given places.
PixelImage font_image(int w, int h, const std::vector<std::pair<int, int>>& markers) {
  PixelImage img;
  img.width = w;
  img.height = h;
  img.depth = 4;
  img.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  for (auto [x, y] : markers)
    for (int c = 0; c < 4; ++c) img.pixels[(static_cast<size_t>(y) * w + x) * 4 + c] = kMarker[c];
  return img;
}

void fill(PixelImage& img, int x0, int y0, int x1, int y1, uint8_t alpha) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = alpha;
    }
}

const uint8_t* pixel(const PixelImage& img, int x, int y) {
  return &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
}

struct Box {
  char glyph;
  float left, top, right, bottom, advance;
};

void expect_boxes(const BitmapFont& font, const std::vector<Box>& boxes) {
  for (const Box& b : boxes) {
    SCOPED_TRACE(std::string("glyph ") + b.glyph);
    const FontGlyph& g = font.glyphs[static_cast<uint8_t>(b.glyph)];
    EXPECT_TRUE(g.present);
    EXPECT_FLOAT_EQ(g.left, b.left);
    EXPECT_FLOAT_EQ(g.top, b.top);
    EXPECT_FLOAT_EQ(g.right, b.right);
    EXPECT_FLOAT_EQ(g.bottom, b.bottom);
    EXPECT_FLOAT_EQ(g.advance, b.advance);
  }
}

TEST(BuildFont, CellsFromTheTopRowAndLeftColumn) {
  // Columns start at 0, 4 and 9 (the last cell runs to the edge); rows at 0 and 5.
  PixelImage img = font_image(12, 8, {{0, 0}, {4, 0}, {9, 0}, {0, 5}});
  fill(img, 1, 1, 3, 4, 200);  // some glyph ink in the first cell
  BitmapFont font;
  ASSERT_TRUE(build_font(img, "-bcdefg", font));
  expect_boxes(font, {
                         {'-', 0.0f, 0.0f, 4 / 12.0f, 5 / 8.0f, 4 / 5.0f},
                         {'b', 4 / 12.0f, 0.0f, 9 / 12.0f, 5 / 8.0f, 1.0f},
                         {'c', 9 / 12.0f, 0.0f, 1.0f, 5 / 8.0f, 3 / 5.0f},
                         {'d', 0.0f, 5 / 8.0f, 4 / 12.0f, 1.0f, 4 / 3.0f},
                         {'e', 4 / 12.0f, 5 / 8.0f, 9 / 12.0f, 1.0f, 5 / 3.0f},
                         {'f', 9 / 12.0f, 5 / 8.0f, 1.0f, 1.0f, 1.0f},
                     });
  // No cell left for "g"; it keeps the default advance. The space advances like "-".
  EXPECT_FALSE(font.glyphs['g'].present);
  EXPECT_FLOAT_EQ(font.glyphs['g'].advance, 2.0f / 3.0f);
  EXPECT_FALSE(font.glyphs[' '].present);
  EXPECT_FLOAT_EQ(font.glyphs[' '].advance, 4 / 5.0f);

  // Markers cleared, ink kept, the chain built.
  ASSERT_EQ(font.image.depth, 4);
  ASSERT_EQ(font.image.pixels.size(), mip_chain_bytes(12, 8, 4));
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {4, 0}, {9, 0}, {0, 5}}) {
    const uint8_t* p = pixel(font.image, x, y);
    EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0) << x << "," << y;
  }
  EXPECT_EQ(pixel(font.image, 1, 1)[3], 200);
  EXPECT_EQ(pixel(font.image, 2, 3)[0], 255);
}

TEST(BuildFont, RowsThatCarryTheirOwnMarkers) {
  // The second row of cells marks its own columns (at 0 and 7), unlike the first row's.
  PixelImage img = font_image(12, 8, {{0, 0}, {3, 0}, {0, 4}, {7, 4}});
  BitmapFont font;
  ASSERT_TRUE(build_font(img, "0123", font));
  expect_boxes(font, {
                         {'0', 0.0f, 0.0f, 3 / 12.0f, 0.5f, 3 / 4.0f},
                         {'1', 3 / 12.0f, 0.0f, 1.0f, 0.5f, 9 / 4.0f},
                         {'2', 0.0f, 0.5f, 7 / 12.0f, 1.0f, 7 / 4.0f},
                         {'3', 7 / 12.0f, 0.5f, 1.0f, 1.0f, 5 / 4.0f},
                     });
}

TEST(BuildFont, RgbImagesAndBadInput) {
  PixelImage rgb;
  rgb.width = 4;
  rgb.height = 2;
  rgb.depth = 3;
  rgb.pixels.assign(4 * 2 * 3, 0);
  rgb.pixels[0] = 9;  // marker (9, 0, 0)
  rgb.pixels[2 * 3] = 9;
  BitmapFont font;
  ASSERT_TRUE(build_font(rgb, "ab", font));
  EXPECT_FLOAT_EQ(font.glyphs['a'].advance, 1.0f);
  EXPECT_FLOAT_EQ(font.glyphs['b'].right, 1.0f);
  EXPECT_EQ(font.image.depth, 4);
  EXPECT_EQ(pixel(font.image, 2, 0)[3], 0);  // marker gone
  EXPECT_EQ(pixel(font.image, 1, 0)[3], 255);

  EXPECT_FALSE(build_font(PixelImage{}, "ab", font));
  PixelImage short_pixels = font_image(4, 4, {});
  short_pixels.pixels.resize(10);
  EXPECT_FALSE(build_font(short_pixels, "ab", font));
  EXPECT_FALSE(build_font(font_image(4, 4, {}), "", font));
}

TEST(FontTextWidth, LinesEscapesAndTabs) {
  BitmapFont font;  // "0" half a line wide, "1" one line; others keep the default 2/3
  font.glyphs['0'].advance = 0.5f;
  font.glyphs['0'].present = true;
  font.glyphs['1'].advance = 1.0f;
  font.glyphs['1'].present = true;
  const float space = 2.0f / 3.0f, tab = 8 * space;
  const struct {
    const char* text;
    float width;
  } cases[] = {
      {"", 0.0f},
      {"0", 0.5f},
      {"01", 1.5f},
      {"x", space},
      {"0\n011", 2.5f},
      {"011\n0", 2.5f},
      {"01\r0", 1.5f},
      {"\x1b[1;31m0\x1b[0m1", 1.5f},
      {"\x1b" "A0", 0.5f},
      {" 0", space + 0.5f},
      {"\t0", tab + 0.5f},
      {"0\t", tab},
      {"0\t\t", 2 * tab},
      {"\x1b[31", 0.0f},  // unfinished escape
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(font_text_width(font, c.text), c.width) << c.text;
}

// A font of the one glyph "0": a white cell `width` x 8 of coverage `alpha`, its markers at
// x = 0 and x = width painted over the ink.
BitmapFont zero_font(int width, uint8_t alpha) {
  PixelImage img = font_image(16, 8, {});
  fill(img, 0, 0, width, 8, alpha);
  for (int x : {0, width})
    for (int c = 0; c < 4; ++c) img.pixels[static_cast<size_t>(x) * 4 + c] = kMarker[c];
  BitmapFont font;
  EXPECT_TRUE(build_font(img, "0", font)) << width;
  return font;
}

// "0" is a solid white cell (8 x 8, advance 1); in the condensed font "0" is a 4 x 8 cell of
// half coverage (advance 1/2).
struct NumberFonts {
  BitmapFont wide = zero_font(8, 255);
  BitmapFont condensed = zero_font(4, 128);
};

PixelImage blank(int w, int h) {
  PixelImage img;
  img.width = w;
  img.height = h;
  img.depth = 4;
  img.pixels.assign(mip_chain_bytes(w, h, 4), 0);
  return img;
}

TEST(RasteriseNumber, CentredBlackCoverage) {
  NumberFonts fonts;
  PixelImage img = blank(32, 16);
  std::fill(img.pixels.begin(), img.pixels.end(), uint8_t{255});
  for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 0;
  rasterise_number(img, "0", fonts.wide, fonts.condensed);
  // A 16 x 16 glyph centred in 32 x 16; its top-left texel was the marker, now clear.
  const struct {
    int x, y;
    uint8_t alpha;
  } cases[] = {{7, 8, 0}, {8, 0, 0}, {9, 1, 0}, {10, 2, 255}, {16, 8, 255}, {23, 15, 255},
               {24, 8, 0}, {31, 15, 0}};
  for (const auto& c : cases) {
    const uint8_t* p = pixel(img, c.x, c.y);
    EXPECT_EQ(p[3], c.alpha) << c.x << "," << c.y;
    EXPECT_EQ(p[0], c.alpha == 0 ? 255 : 0) << c.x << "," << c.y;
  }
}

TEST(RasteriseNumber, CondensedWhenTooWideThenShrunkToFit) {
  NumberFonts fonts;
  // "00" is 32 pixels wide at full height: more than 9/8 of 16, so the condensed digits.
  PixelImage two = blank(16, 16);
  rasterise_number(two, "00", fonts.wide, fonts.condensed);
  EXPECT_EQ(pixel(two, 8, 8)[3], 128);
  EXPECT_EQ(pixel(two, 8, 8)[0], 0);  // black ink over transparent black
  EXPECT_EQ(pixel(two, 8, 15)[3], 128);

  // "000" condensed is 1.5 lines wide: shrunk to 16 x 10.7 and centred vertically.
  PixelImage three = blank(16, 16);
  rasterise_number(three, "000", fonts.wide, fonts.condensed);
  EXPECT_EQ(pixel(three, 8, 1)[3], 0);
  EXPECT_EQ(pixel(three, 8, 8)[3], 128);
  EXPECT_EQ(pixel(three, 8, 14)[3], 0);

  // 9/8 of the width is still the wide font: "0" at full height in a 15-wide image.
  PixelImage narrow = blank(15, 16);
  rasterise_number(narrow, "0", fonts.wide, fonts.condensed);
  EXPECT_EQ(pixel(narrow, 7, 8)[3], 255);
}

TEST(RasteriseNumber, BadInputDrawsNothing) {
  NumberFonts fonts;
  PixelImage img = blank(8, 8);
  const std::vector<uint8_t> before = img.pixels;
  rasterise_number(img, "", fonts.wide, fonts.condensed);
  rasterise_number(img, nullptr, fonts.wide, fonts.condensed);
  rasterise_number(img, "0", BitmapFont{}, BitmapFont{});
  EXPECT_EQ(img.pixels, before);
  PixelImage rgb;
  rgb.width = rgb.height = 4;
  rgb.depth = 3;
  rgb.pixels.assign(48, 7);
  rasterise_number(rgb, "0", fonts.wide, fonts.condensed);
  EXPECT_EQ(rgb.pixels, std::vector<uint8_t>(48, 7));
}

TEST(LoadFontImage, ReadsPngsAndLogsMissingFonts) {
  test::TempDir tmp;
  PixelImage img = font_image(8, 4, {{0, 0}, {4, 0}});
  fill(img, 1, 1, 3, 3, 255);
  std::filesystem::create_directories(tmp / "data");
  ASSERT_TRUE(write_png((tmp / "data/numbers.png").c_str(), img.pixels.data(), 8, 4, 4));
  test::use_roots(tmp / "home", tmp / "data");
  ASSERT_FALSE(locate_game_data());  // opens the log in the home folder

  BitmapFont font;
  ASSERT_TRUE(load_font_image("@numbers.png", number_font_glyphs(), font));
  EXPECT_TRUE(font.glyphs['0'].present);
  EXPECT_TRUE(font.glyphs['1'].present);
  EXPECT_FALSE(font.glyphs['2'].present);
  EXPECT_FLOAT_EQ(font.glyphs['1'].left, 0.5f);
  EXPECT_EQ(pixel(font.image, 1, 1)[3], 255);

  EXPECT_FALSE(load_font_image("@missing.png", number_font_glyphs(), font));
  vant_log(nullptr);
  const std::string log = test::read_file(tmp / "home/lastlog.txt");
  EXPECT_NE(log.find("Can't open font '@missing.png'\n"), std::string::npos) << log;
}

TEST(FontGlyphLists, TextAndNumbers) {
  const std::string text = text_font_glyphs();
  ASSERT_EQ(text.size(), 94u);
  for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(text[i], static_cast<char>('!' + i));
  EXPECT_STREQ(number_font_glyphs(), "0123456789");
}

}  // namespace
}  // namespace ks

// Text in GL: the three fonts read from images made here, widths with escapes, tabs and
// lines, and the colours the escape codes give, read back from the frame.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "gfx/gl_caps.h"
#include "gfx/text.h"
#include "gfx/textures.h"
#include "gl_fixture.h"
#include "image/image_files.h"
#include "support/test_support.h"

namespace ks {
namespace {

constexpr int kCell = 16;  // cell height of the test fonts, in pixels

// The width in pixels of the cell of the i-th glyph: 8, 12 or 16, so advances 1/2, 3/4, 1.
int cell_width(int i) { return 8 + 4 * (i % 3); }

// One row of solid white cells, the marker (magenta) where each cell starts and just past
// the last.
std::vector<uint8_t> font_pixels(const char* glyphs, int width) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * kCell * 4, 0);
  int x = 0;
  for (int i = 0; glyphs[i] != 0; ++i) {
    for (int y = 0; y < kCell; ++y)
      for (int cx = x; cx < x + cell_width(i); ++cx) {
        uint8_t* p = &px[(static_cast<size_t>(y) * width + cx) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
      }
    x += cell_width(i);
  }
  for (int i = 0, mx = 0; glyphs[i] != 0; mx += cell_width(i), ++i) {
    uint8_t* p = &px[static_cast<size_t>(mx) * 4];
    p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
  }
  int end = 0;
  for (int i = 0; glyphs[i] != 0; ++i) end += cell_width(i);
  uint8_t* p = &px[static_cast<size_t>(end) * 4];
  p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
  return px;
}

class TextTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    discover_gl_capabilities();
    std::filesystem::create_directories(tmp_ / "data");
    test::use_roots(tmp_ / "home", tmp_ / "data");
  }
  void TearDown() override {
    free_fonts();
    test::use_roots("", "");
  }

  void put_font(const char* file, const char* glyphs, int width) {
    const std::vector<uint8_t> px = font_pixels(glyphs, width);
    ASSERT_TRUE(write_png((tmp_ / file).c_str(), px.data(), width, kCell, 4));
  }
  void put_all_fonts() {
    put_font("data/font.png", text_font_glyphs(), 2048);
    put_font("data/numbers.png", number_font_glyphs(), 256);
    put_font("data/numbers-condensed.png", number_font_glyphs(), 256);
    build_index();
    load_fonts();
    ASSERT_TRUE(font_loaded(kTextFont));
  }

  // Text units of `scale` pixels with the pen at pixel (x, y), y up, over `background`.
  static void begin(float x, float y, float scale, float background = 0) {
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(background, background, background, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(x, y, 0);
    glScalef(scale, scale, 1);
  }
  static std::array<int, 3> at(const std::vector<unsigned char>& rgb, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // Columns with any lit pixel in the row band y0..y1.
  static std::vector<bool> lit_columns(const std::vector<unsigned char>& rgb, int y0, int y1) {
    std::vector<bool> lit(kWidth, false);
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (at(rgb, x, y)[0] > 40 || at(rgb, x, y)[1] > 40 || at(rgb, x, y)[2] > 40)
          lit[static_cast<size_t>(x)] = true;
    return lit;
  }

  test::TempDir tmp_;
};

// In the test font: '-' and so ' ' advance 1/2, 'a' 3/4, 'b' 1; a tab stop every 4.
TEST_F(TextTest, WidthsFollowEscapesTabsAndLines) {
  put_all_fonts();
  struct Case {
    const char* text;
    float width;
  };
  const Case cases[] = {
      {"", 0},
      {"ab", 1.75f},
      {"a b", 2.25f},
      {"a\tb", 4 + 1},             // 8 spaces, then b
      {"bbbb\tb", 8 + 1},          // a tab at a stop goes on to the next
      {"ab\nbbb", 3},              // the longer line
      {"bbb\nab", 3},
      {"bbb\rab", 3},              // a carriage return starts over on the same line
      {"\033[31mab\033[0m", 1.75f},  // escapes take no room
      {"\033[1;32mb\033Mb", 2},      // with or without "[", parameters or not
      {"b\033[31", 1},               // an unfinished escape ends the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FLOAT_EQ(text_width(c.text), c.width);
  }
}

TEST_F(TextTest, CellsOfTheFontImageGiveTheGlyphBoxes) {
  put_all_fonts();
  const BitmapFont& f = loaded_font(kTextFont);
  // '!' is the first cell: 8 wide from the left edge of a 2048-wide image.
  EXPECT_FLOAT_EQ(f.glyphs['!'].left, 0);
  EXPECT_FLOAT_EQ(f.glyphs['!'].right, 8.0f / 2048);
  EXPECT_FLOAT_EQ(f.glyphs['!'].advance, 0.5f);
  // '"' follows at 8, 12 wide; '#' at 20, 16 wide.
  EXPECT_FLOAT_EQ(f.glyphs['"'].left, 8.0f / 2048);
  EXPECT_FLOAT_EQ(f.glyphs['#'].left, 20.0f / 2048);
  EXPECT_FLOAT_EQ(f.glyphs['#'].advance, 1.0f);
  EXPECT_FLOAT_EQ(f.glyphs['~'].top, 0);
  EXPECT_FLOAT_EQ(f.glyphs['~'].bottom, 1);
  EXPECT_FALSE(f.glyphs[' '].present);
  EXPECT_FLOAT_EQ(f.glyphs[' '].advance, f.glyphs['-'].advance);
  EXPECT_FALSE(f.glyphs[0x80].present);
  EXPECT_FLOAT_EQ(f.glyphs[0x80].advance, 2.0f / 3);
  // The text font lives on as a texture only; the number fonts keep their pixels for
  // number plates.
  EXPECT_TRUE(f.image.pixels.empty());
  for (FontId id : {kNumbersFont, kCondensedNumbersFont}) {
    ASSERT_TRUE(font_loaded(id));
    const BitmapFont& n = loaded_font(id);
    EXPECT_TRUE(n.glyphs['9'].present);
    EXPECT_FALSE(n.glyphs['a'].present);
    EXPECT_EQ(n.image.pixels.size(), mip_chain_bytes(256, kCell, 4));
  }
}

TEST_F(TextTest, EscapeCodesChooseTheColour) {
  put_all_fonts();
  struct Case {
    const char* name;
    std::array<float, 3> colour;
    int mode;
    const char* text;  // the last glyph is the one read back
    std::array<int, 3> want;
  };
  const Case cases[] = {
      {"plain", {0.2f, 0.4f, 0.6f}, kTextDefaultColour, "b", {51, 102, 153}},
      {"red", {0.2f, 0.4f, 0.6f}, kTextDefaultColour, "\033[31mb", {191, 0, 0}},
      {"each palette colour", {1, 1, 1}, kTextDefaultColour, "\033[36mb", {0, 191, 191}},
      {"reset to the default", {0.2f, 0.4f, 0.6f}, kTextDefaultColour, "\033[31mb\033[0mb",
       {51, 102, 153}},
      {"bare reset", {0.2f, 0.4f, 0.6f}, kTextDefaultColour, "\033[33mb\033[mb", {51, 102, 153}},
      {"bright default", {0.2f, 0.4f, 0.6f}, kTextDefaultColour, "\033[1mb", {115, 166, 217}},
      {"bright is capped", {0.9f, 0.5f, 0}, kTextDefaultColour, "\033[1mb", {255, 191, 64}},
      {"bright brightens the default only", {0.2f, 0.4f, 0.6f}, kTextDefaultColour,
       "\033[31;1mb", {115, 166, 217}},
      {"not bright", {0.2f, 0.4f, 0.6f}, kTextDefaultColour, "\033[1mb\033[22mb", {51, 102, 153}},
      {"default is white without mode 16", {0.2f, 0.4f, 0.6f}, 0, "\033[0mb", {191, 191, 191}},
      {"its bright form", {0.2f, 0.4f, 0.6f}, 0, "\033[1mb", {255, 255, 255}},
      {"background codes ignored", {0.2f, 0.4f, 0.6f}, kTextDefaultColour, "\033[42mb",
       {51, 102, 153}},
      {"background mode takes 40-47", {0, 0, 0}, kTextShadowMode, "\033[42mb", {0, 191, 0}},
      {"and ignores 30-37", {0, 0, 0}, kTextShadowMode, "\033[31mb", {0, 0, 0}},
      {"other final bytes do nothing", {0.2f, 0.4f, 0.6f}, kTextDefaultColour, "\033[31Hb",
       {51, 102, 153}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 'b' is 1 unit: each glyph is a 32-pixel square, the last one read at its centre.
    begin(16, 100, 32);
    draw_text(c.colour[0], c.colour[1], c.colour[2], 1, c.text, c.mode);
    const float glyphs = text_width(c.text);
    const std::vector<unsigned char> rgb = read_pixels();
    const std::array<int, 3> got = at(rgb, 16 + static_cast<int>(glyphs * 32) - 16, 116);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[static_cast<size_t>(k)], c.want[static_cast<size_t>(k)], 1) << k;
  }
}

TEST_F(TextTest, AlphaBlendsOverTheFrame) {
  put_all_fonts();
  begin(16, 100, 32, 1.0f);
  draw_text(0, 0, 0, 0.25f, "b", kTextDefaultColour);
  const std::array<int, 3> got = at(read_pixels(), 32, 116);
  EXPECT_NEAR(got[0], 191, 1);
}

TEST_F(TextTest, TabsAndLinesPlaceTheGlyphs) {
  put_all_fonts();
  begin(0, 200, 16);
  draw_text(1, 1, 1, 1, "a\tb\nb", kTextDefaultColour);
  const std::vector<unsigned char> rgb = read_pixels();
  // First line: 'a' over 0..12 px, 'b' from the tab stop at 4 units (64 px) to 80 px.
  const std::vector<bool> first = lit_columns(rgb, 202, 214);
  EXPECT_TRUE(first[2] && first[10]);
  EXPECT_FALSE(first[20] || first[40] || first[60]);
  EXPECT_TRUE(first[66] && first[78]);
  EXPECT_FALSE(first[84]);
  // Second line one unit down, back at x = 0.
  const std::vector<bool> second = lit_columns(rgb, 186, 198);
  EXPECT_TRUE(second[2] && second[14]);
  EXPECT_FALSE(second[20] || second[66]);
}

TEST_F(TextTest, CentredRightAndShadowedPlacement) {
  put_all_fonts();
  auto span = [&](auto&& draw) {
    begin(0, 100, 16, 0.5f);
    draw();
    const std::vector<unsigned char> rgb = read_pixels();
    int lo = -1, hi = -1;
    for (int x = 0; x < kWidth; ++x)
      if (at(rgb, x, 108)[0] > 200) {
        if (lo < 0) lo = x;
        hi = x;
      }
    return std::array<int, 2>{lo, hi};
  };
  // "bb" is 2 units: centred in 0..8 it runs 3..5, right-aligned at 8 it runs 6..8.
  EXPECT_EQ(span([] { draw_text_centred(1, 1, 1, 1, 0, 8, "bb"); }), (std::array<int, 2>{48, 79}));
  EXPECT_EQ(span([] { draw_text_centred_shadowed(1, 1, 1, 1, 0, 8, "bb"); }),
            (std::array<int, 2>{48, 79}));
  EXPECT_EQ(span([] { draw_text_right(1, 1, 1, 1, 8, "bb"); }), (std::array<int, 2>{96, 127}));

  // The shadow: black at half the alpha, 1/16 unit right and down, over a grey frame; the
  // background codes colour it, and the text keeps its own codes.
  begin(64, 100, 32, 0.5f);
  draw_text_shadowed(1, 1, 1, 1, "\033[41m\033[37mb");
  const std::vector<unsigned char> rgb = read_pixels();
  const std::array<int, 3> text = at(rgb, 80, 116);
  EXPECT_NEAR(text[0], 191, 1);
  EXPECT_NEAR(text[1], 191, 1);
  const std::array<int, 3> shadow = at(rgb, 64 + 33, 116);  // right of the glyph
  EXPECT_NEAR(shadow[0], 159, 2);
  EXPECT_NEAR(shadow[1], 64, 2);
  const std::array<int, 3> under = at(rgb, 80, 99);  // below it
  EXPECT_NEAR(under[0], 159, 2);
  EXPECT_NEAR(at(rgb, 64 + 36, 116)[0], 128, 1);  // past the shadow

  begin(64, 100, 32, 0.5f);
  draw_text_grey("b");
  EXPECT_NEAR(at(read_pixels(), 80, 116)[2], 191, 1);
}

TEST_F(TextTest, MissingFontsAreLoggedAndDrawNothing) {
  put_font("data/numbers.png", number_font_glyphs(), 256);
  build_index();
  test::LogCapture log;
  load_fonts();
  EXPECT_TRUE(log.has("Can't open font '@font.png'"));
  EXPECT_TRUE(log.has("Can't open font '@numbers-condensed.png'"));
  EXPECT_FALSE(log.has("'@numbers.png'"));
  EXPECT_FALSE(font_loaded(kTextFont));
  EXPECT_TRUE(font_loaded(kNumbersFont));
  begin(16, 100, 32, 0.25f);
  draw_text(1, 1, 1, 1, "bbb", kTextDefaultColour);
  draw_text_shadowed(1, 1, 1, 1, "bbb");
  const std::vector<unsigned char> rgb = read_pixels();
  for (size_t i = 0; i < rgb.size(); ++i) ASSERT_EQ(rgb[i], rgb[i % 3]) << i;
  EXPECT_NEAR(rgb[0], 64, 1);
}

}  // namespace
}  // namespace ks

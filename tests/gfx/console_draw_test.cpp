// The console page as the window draws it: the darkened frame, the grey ring lines with
// their colour escapes, the white prompt line below them with its cursor, and the carets
// while scrolled back. KS_CONSOLE_PNG=DIR keeps the pictures for a look.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "fs/messages.h"
#include "fs/vfs.h"
#include "game/console.h"
#include "gfx/gl_caps.h"
#include "gfx/preview_studio.h"
#include "gfx/text.h"
#include "gfx/textures.h"
#include "gl_fixture.h"
#include "image/image_io.h"
#include "support/test_support.h"

namespace ks {
namespace {

constexpr int kShotW = 1280, kShotH = 720;
using Pixel = std::array<int, 3>;

class ConsoleDrawTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(test::has_data("art.saf"));
    test::use_roots(home_.path(), test::data_dir());
    build_index();
    discover_gl_capabilities();
    purge_textures(true);
    texture_settings() = TextureSettings{};
    load_fonts();
    ASSERT_TRUE(font_loaded(kTextFont));
    message_list().max_shown = 5;
    clear_messages();
    reset_console();
  }
  void TearDown() override {
    clear_messages();
    reset_console();
    free_fonts();
    purge_textures(true);
    test::use_roots("", "");
  }

  // The page over a plain green frame; RGB rows bottom to top.
  std::vector<unsigned char> shot(const char* name) {
    EXPECT_TRUE(begin_studio_frame(kShotW, kShotH));
    glClearColor(0.2f, 0.5f, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_console(kShotW, kShotH);
    std::vector<unsigned char> rgb(static_cast<size_t>(kShotW) * kShotH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kShotW, kShotH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    end_studio_frame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (const char* dir = std::getenv("KS_CONSOLE_PNG"))
      write_png_rgb((std::string(dir) + "/" + name).c_str(), rgb.data(), kShotW, kShotH);
    return rgb;
  }
  // A pixel by its position from the top-left corner.
  static Pixel px(const std::vector<unsigned char>& rgb, int x, int y) {
    const size_t i = (static_cast<size_t>(kShotH - 1 - y) * kShotW + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  static bool near(const Pixel& p, const Pixel& want, int tolerance) {
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(p[c] - want[c]) > tolerance) return false;
    return true;
  }
  // The brightest neutral (grey to white) pixel of a row from the top: 0 when none.
  static int row_peak(const std::vector<unsigned char>& rgb, int y) {
    int peak = 0;
    for (int x = 0; x < kShotW; ++x) {
      const Pixel p = px(rgb, x, y);
      const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
      if (hi - lo <= 6) peak = std::max(peak, lo);
    }
    return peak;
  }
  // The rows whose brightest neutral pixel lies in lo..hi.
  static std::vector<int> rows_peaking(const std::vector<unsigned char>& rgb, int lo, int hi) {
    std::vector<int> rows;
    for (int y = 0; y < kShotH; ++y)
      if (const int peak = row_peak(rgb, y); peak >= lo && peak <= hi) rows.push_back(y);
    return rows;
  }
  // Pixels of text (well above the darkened frame) in rows y0..y1 - 1.
  static int lit_pixels(const std::vector<unsigned char>& rgb, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kShotW; ++x) n += std::max({px(rgb, x, y)[0], px(rgb, x, y)[1]}) > 90;
    return n;
  }

  test::TempDir home_;
};

constexpr Pixel kDarkened{13, 32, 19};  // the green frame under a 0.75 black quad
constexpr Pixel kWhite{255, 255, 255};
constexpr Pixel kRed{191, 0, 0};

TEST_F(ConsoleDrawTest, GreyLinesAboveTheWhitePromptOverADarkenedFrame) {
  for (int i = 0; i < 60; ++i) post_messagef("Message line %d of the console", i);
  post_message("\033[31mRed text\033[0m and grey again");
  for (const char c : std::string("/togglefps")) console_key(static_cast<unsigned char>(c));
  const std::vector<unsigned char> rgb = shot("console.png");

  EXPECT_TRUE(near(px(rgb, 1200, 360), kDarkened, 2));
  EXPECT_TRUE(near(px(rgb, 0, 0), kDarkened, 2));
  const std::vector<int> grey = rows_peaking(rgb, 185, 197);
  const std::vector<int> white = rows_peaking(rgb, 248, 255);
  std::vector<int> red;
  for (int y = 0; y < kShotH; ++y)
    for (int x = 0; x < kShotW / 4; ++x)
      if (near(px(rgb, x, y), kRed, 8)) {
        red.push_back(y);
        break;
      }
  ASSERT_FALSE(grey.empty());
  ASSERT_FALSE(white.empty());
  ASSERT_FALSE(red.empty());
  // Fifty lines of grey text fill the page from near the top; the prompt is the lowest line
  // and the newest message (in red) sits right above it.
  EXPECT_LT(grey.front(), 20);
  EXPECT_GT(grey.back(), 640);
  EXPECT_GT(white.front(), grey.back());
  EXPECT_GT(red.front(), 670);
  EXPECT_LT(red.back(), white.front());
  // The cursor bar stands after "> /togglefps", not at the start of the line.
  int right_end = 0;
  for (int x = 0; x < kShotW / 2; ++x)
    if (near(px(rgb, x, white.back() - 2), kWhite, 8)) right_end = x;
  EXPECT_GT(right_end, 60);
}

TEST_F(ConsoleDrawTest, ScrolledBackTheBottomLineShowsCarets) {
  for (int i = 0; i < 60; ++i) post_messagef("Message line %d of the console", i);
  const std::vector<unsigned char> before = shot("console_newest.png");
  console_key(kConsoleKeyPageUp);
  const std::vector<unsigned char> after = shot("console_scrolled.png");
  // Carets take far fewer pixels than the line of text they replace.
  const std::vector<int> white = rows_peaking(before, 248, 255);
  ASSERT_FALSE(white.empty());
  const int band_bottom = white.front();
  const int band_top = band_bottom - 13;
  const int text_pixels = lit_pixels(before, band_top, band_bottom);
  const int caret_pixels = lit_pixels(after, band_top, band_bottom);
  EXPECT_GT(caret_pixels, 0);
  EXPECT_LT(caret_pixels * 4, text_pixels);
}

}  // namespace
}  // namespace ks

// Textures in GL: sharing by name, links, wrap flags, fitting and reduction, generations
// and purging, animated ".seq" textures with custom frames, number plates, CPU images.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "gfx/textures.h"
#include "gl_fixture.h"
#include "image/image_files.h"
#include "platform/vant.h"
#include "support/test_support.h"

namespace ks {
namespace {

using Rgb = std::array<uint8_t, 3>;
using Rgba = std::array<uint8_t, 4>;

// Builds a binary P6 image: a text header with width, height and a maximum of 255, then three raw
// bytes per pixel, row by row, asking `colour` for each (x, y). For example, a 2 x 1 image is
// "P6\n2 1\n255\n" followed by 6 bytes.
std::string ppm(int w, int h, const std::function<Rgb(int, int)>& colour) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (uint8_t c : colour(x, y)) s += static_cast<char>(c);
  return s;
}

// Every pixel gets the same colour `c`, so every mip level of the result has that colour too.
std::string flat_ppm(int w, int h, Rgb c) {
  return ppm(w, h, [c](int, int) { return c; });
}

// Noise that no smaller level reproduces, so no top level is dropped as flat.
std::string noise_ppm(int w, int h) {
  // The seed is fixed, so every run writes the same bytes and the expected sizes and log lines
  // stay stable.
  uint32_t seed = 12345;
  return ppm(w, h, [&seed](int, int) {
    Rgb c;
    for (auto& v : c) {
      // A linear congruential step on 32-bit unsigned state, which wraps modulo 2^32. Only the top
      // byte of the new state becomes each channel.
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(seed >> 24);
    }
    return c;
  });
}

// An embedded 2 x 2 "J7" frame of one colour: the first residual is the colour, the rest 0.
std::string flat_j7(Rgba c) {
  // Four colour bytes plus 12 zero bytes make 16 bytes, one RGBA texel for each of the 2 x 2
  // frame's four texels.
  std::string s = "J7 2 2\n";
  for (uint8_t v : c) s += static_cast<char>(v);
  return s + std::string(12, '\0');
}

constexpr Rgba kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255};

// The second line holds 3, 3, the tics per step and a 1 or 0 loop flag. The third gives the order
// 2 0 1 over the three frames that follow (red, green, blue), so blue is shown first.
std::string sequence(int tics, bool loop) {
  return "ANIM1\n3 3 " + std::to_string(tics) + (loop ? " 1\n" : " 0\n") + "2 0 1\n" +
         flat_j7(kRed) + flat_j7(kGreen) + flat_j7(kBlue);
}

// One mip level read back from GL, stored as tightly packed RGBA rows of width * 4 bytes.
struct Level {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // No bounds check: x and y must lie inside width and height.
  Rgba at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Reads one level of `tex` into a Level. The size comes from GL, so asking for a level beyond the
// chain gives a 0 x 0 result.
Level read_level(unsigned tex, int level) {
  Level out;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &out.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &out.height);
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  // Packs rows tightly so the buffer's stride matches the width * 4 indexing used by at().
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // A missing level reports zero size. The buffer then stays empty and the read is skipped.
  if (!out.rgba.empty())
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
  // Leaves unit 0 with no texture bound rather than restoring any earlier binding.
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

// Reads one integer parameter, such as a wrap mode or filter, from the texture's state.
GLint tex_param(unsigned tex, GLenum what) {
  GLint v = 0;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
  glBindTexture(GL_TEXTURE_2D, 0);
  return v;
}

class Textures : public GlTest {
 protected:
  // The texture table, generation, memory count and settings are global, so each test resets them.
  // This lets counts such as the 63 bytes below start from zero.
  void SetUp() override {
    GlTest::SetUp();
    purge_textures(true);
    texture_generation() = 0;
    texture_memory() = 0;
    texture_settings() = TextureSettings{};
    texture_settings().verbose = 1;
  }
  // The same vant_log(nullptr) call that log() makes before it reads lastlog.txt.
  void TearDown() override {
    purge_textures(true);
    vant_log(nullptr);
  }

  // Every file lives under data/, which start() makes the data root.
  void put(const std::string& rel, const std::string& bytes) {
    test::write_file(tmp_ / ("data/" + rel), bytes);
  }
  // Creates the parent folders because `rel` may name a subfolder such as colors/. The ASSERT only
  // leaves this helper, so the calling test goes on.
  void put_png(const std::string& rel, int w, int h, int depth, const std::vector<uint8_t>& px) {
    std::filesystem::create_directories(std::filesystem::path(tmp_ / ("data/" + rel)).parent_path());
    ASSERT_TRUE(write_png((tmp_ / ("data/" + rel)).c_str(), px.data(), w, h, depth));
  }
  // After the files are in place: the roots, and the log in the home folder.
  void start() {
    // Each test writes its files before calling this.
    test::use_roots(tmp_ / "home", tmp_ / "data");
    locate_game_data();
  }
  std::string log() {
    vant_log(nullptr);
    return test::read_file(tmp_ / "home/lastlog.txt");
  }

  test::TempDir tmp_;
};

// Loading by the same name, another case or the "!" prefix all return one texture. Missing and
// empty names give 0.
TEST_F(Textures, SharedByNameWithCaseWarningAndFullSizePrefix) {
  put("a.ppm", flat_ppm(4, 4, {255, 0, 0}));
  start();
  const unsigned a = load_texture("@a.ppm");
  ASSERT_NE(a, 0u);
  // 4*4*3 + 2*2*3 + 1*1*3 = 48 + 12 + 3 = 63 bytes.
  EXPECT_EQ(texture_memory(), 63u);  // 4x4, 2x2 and 1x1 levels of RGB
  EXPECT_EQ(load_texture("@a.ppm"), a);
  EXPECT_EQ(load_texture("@A.PPM"), a);
  EXPECT_EQ(load_texture("!@a.ppm"), a);
  EXPECT_EQ(texture_memory(), 63u);  // permanent textures aren't counted again
  EXPECT_EQ(load_texture("@missing.ppm"), 0u);
  // An empty name gives 0, like a missing file.
  EXPECT_EQ(load_texture(""), 0u);

  // For a 4 x 4 image, level 2 is the 1 x 1 end of the chain.
  const Level top = read_level(a, 0), last = read_level(a, 2);
  EXPECT_EQ(top.width, 4);
  EXPECT_EQ(top.at(3, 3), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(last.width, 1);
  EXPECT_EQ(last.at(0, 0), (Rgba{255, 0, 0, 255}));

  const std::string text = log();
  EXPECT_NE(text.find("Warning: case mismatch on '@A.PPM'\n"), std::string::npos) << text;
  // The exact-case name is not warned about.
  EXPECT_EQ(text.find("case mismatch on '@a.ppm'"), std::string::npos) << text;
  EXPECT_NE(text.find("Can't open texture \"@missing.ppm\"\n"), std::string::npos) << text;
}

// A link that names itself resolves to the white colour texture, and the same texture id is
// returned for colors/white.png.
TEST_F(Textures, LinksFollowTheirTargetAndALinkToItselfEndsWhite) {
  put("a.ppm", flat_ppm(4, 4, {255, 0, 0}));
  put_png("colors/white.png", 2, 2, 3, std::vector<uint8_t>(12, 255));
  put("self.png", "LINK @self.png\n");
  // Whitespace and the newline around the target are skipped, so this link reaches @a.ppm.
  put("alias.png", "LINK\n  @a.ppm  \n");
  start();
  const unsigned self = load_texture("@self.png");
  ASSERT_NE(self, 0u);
  EXPECT_EQ(load_texture("@colors/white.png"), self);
  EXPECT_EQ(load_texture("@self.png"), self);
  EXPECT_EQ(read_level(self, 0).at(1, 1), (Rgba{255, 255, 255, 255}));

  const unsigned alias = load_texture("@alias.png");
  EXPECT_NE(alias, 0u);
  EXPECT_EQ(load_texture("@a.ppm"), alias);
  EXPECT_EQ(load_texture("@alias.png"), alias);

  // The links made no table entries of their own.
  purge_textures(true);
  const std::string text = log();
  EXPECT_NE(text.find("(@a.ppm)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(@colors/white.png)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("(@alias.png)"), std::string::npos) << text;
  EXPECT_EQ(text.find("(@self.png)"), std::string::npos) << text;
}

// Per the table: "-repeat" sets both axes to repeat, "-hrepeat" only S, "-vrepeat" only T.
// "trepeat" without the dash and "-repeats" with a trailing letter leave both clamped. Any part of
// a dotted name may carry the word.
TEST_F(Textures, WrapAndFilterFromTheName) {
  const struct {
    const char* name;
    GLint s, t;
  } cases[] = {
      {"t-repeat.ppm", GL_REPEAT, GL_REPEAT},
      {"t-hrepeat.ppm", GL_REPEAT, GL_CLAMP_TO_EDGE},
      {"t-vrepeat.ppm", GL_CLAMP_TO_EDGE, GL_REPEAT},
      {"trepeat.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
      {"t-repeats.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
      {"t-repeat.x-hrepeat.ppm", GL_REPEAT, GL_REPEAT},
  };
  // All files are written before start(), which locates the data.
  for (const auto& c : cases) put(c.name, flat_ppm(2, 2, {1, 2, 3}));
  start();
  for (const auto& c : cases) {
    const unsigned tex = load_texture((std::string("@") + c.name).c_str());
    ASSERT_NE(tex, 0u) << c.name;
    EXPECT_EQ(tex_param(tex, GL_TEXTURE_WRAP_S), c.s) << c.name;
    EXPECT_EQ(tex_param(tex, GL_TEXTURE_WRAP_T), c.t) << c.name;
    // Every case, whatever its wrap, gets the same mipmapped minification and linear
    // magnification.
    EXPECT_EQ(tex_param(tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST) << c.name;
    EXPECT_EQ(tex_param(tex, GL_TEXTURE_MAG_FILTER), GL_LINEAR) << c.name;
  }
}

TEST_F(Textures, FittedReducedAndFlatLevelsDropped) {
  put("odd.ppm", noise_ppm(256, 100));
  put("small.ppm", noise_ppm(6, 4));
  put("big.ppm", noise_ppm(512, 512));
  put("full.ppm", noise_ppm(512, 512));
  put("long.ppm", noise_ppm(1024, 64));
  put("flat.ppm", flat_ppm(64, 64, {10, 200, 30}));
  start();
  // Set after start() but before any load, so every case below uses it.
  texture_settings().model_reduction = 3;
  const struct {
    const char* name;
    int width, height;
  } cases[] = {
      {"@odd.ppm", 128, 64},    // below the next power of two, then already at the 128 floor
      {"@small.ppm", 4, 2},     // a power of two is halved too
      {"@big.ppm", 128, 128},   // two of the three levels: it stops at 128
      {"!@full.ppm", 512, 512},
      {"@long.ppm", 1024, 64},  // never reduced while a side is 128 or less
      {"@flat.ppm", 16, 16},    // nothing but one colour: down to 16 x 16
  };
  for (const auto& c : cases) {
    const unsigned tex = load_texture(c.name);
    ASSERT_NE(tex, 0u) << c.name;
    const Level top = read_level(tex, 0);
    EXPECT_EQ(top.width, c.width) << c.name;
    EXPECT_EQ(top.height, c.height) << c.name;
  }
  // The reduced flat texture keeps its single colour at every texel.
  EXPECT_EQ(read_level(load_texture("@flat.ppm"), 0).at(5, 9), (Rgba{10, 200, 30, 255}));

  const std::string text = log();
  // 256 x 100 and 6 x 4 are warned about and shrink to 128 x 64 and 4 x 2, so a side that is
  // already a power of two shrinks too. 512 x 512 gets no warning.
  EXPECT_NE(text.find("Warning: Non power of 2 texture '@odd.ppm'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Warning: Non power of 2 texture '@small.ppm'\n"), std::string::npos);
  EXPECT_EQ(text.find("Non power of 2 texture '@big.ppm'"), std::string::npos);
  EXPECT_NE(text.find("@flat.ppm reduced to 16x16 (originally 64x64)\n"), std::string::npos)
      << text;
}

// The purge keeps textures stamped with the current generation plus those loaded at generation 0.
// Everything last stamped earlier goes, including CPU images and animations.
TEST_F(Textures, GenerationsRestampAndPurge) {
  put("a.ppm", flat_ppm(4, 4, {1, 1, 1}));
  put("b.ppm", flat_ppm(4, 4, {2, 2, 2}));
  put("c.ppm", flat_ppm(4, 4, {3, 3, 3}));
  put("i.ppm", flat_ppm(4, 4, {4, 4, 4}));
  put("flag.seq", sequence(10, false));
  start();
  const unsigned a = load_texture("@a.ppm");  // before the first race: permanent

  texture_generation() = 1;
  const unsigned b = load_texture("@b.ppm");
  const unsigned anim = load_texture("@flag.seq");
  const PixelImage* img = nullptr;
  ASSERT_TRUE(load_image("@i.ppm", &img));

  texture_generation() = 2;
  // The counter is cleared so the next load shows what a reused texture adds for the new
  // generation.
  texture_memory() = 0;
  EXPECT_EQ(load_texture("@b.ppm"), b);
  EXPECT_EQ(texture_memory(), 63u);  // re-stamped and counted for this race
  EXPECT_EQ(load_texture("@a.ppm"), a);
  EXPECT_EQ(texture_memory(), 63u);
  const unsigned c = load_texture("@c.ppm");

  texture_generation() = 3;
  texture_memory() = 0;
  EXPECT_EQ(load_texture("@c.ppm"), c);
  // At generation 3: a is permanent and c was re-stamped, so both stay. b (stamped 2) and anim
  // (stamped 1) go.
  purge_textures(false);
  EXPECT_TRUE(glIsTexture(a));
  EXPECT_FALSE(glIsTexture(b));
  EXPECT_FALSE(glIsTexture(anim));
  EXPECT_TRUE(glIsTexture(c));
  EXPECT_FALSE(begin_custom_frame(anim));  // the animation went with its texture

  // After the purge the name loads again from the file, under a new entry.
  const unsigned b2 = load_texture("@b.ppm");
  EXPECT_TRUE(glIsTexture(b2));
  EXPECT_EQ(read_level(b2, 0).at(0, 0), (Rgba{2, 2, 2, 255}));

  const std::string text = log();
  EXPECT_NE(text.find("deleting tid " + std::to_string(b) + " (@b.ppm)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("deleting tid " + std::to_string(anim) + " (@flag.seq)\n"),
            std::string::npos);
  EXPECT_NE(text.find("deleting image @i.ppm\n"), std::string::npos);
  // Deleting the animated texture also logs the deletion of its animation record.
  EXPECT_NE(text.find("deleting anim 0 for tid " + std::to_string(anim) + "\n"),
            std::string::npos);
  EXPECT_EQ(text.find("(@a.ppm)"), std::string::npos);
  EXPECT_EQ(text.find("(@c.ppm)"), std::string::npos);
}

// flag does not loop, while loop-repeat loops and, from its name, repeats in S.
TEST_F(Textures, AnimationStepsStartAndPause) {
  put("flag.seq", sequence(10, false));
  put("loop-repeat.seq", sequence(10, true));
  start();
  const unsigned flag = load_texture("@flag.seq");
  const unsigned loop = load_texture("@loop-repeat.seq");
  ASSERT_NE(flag, 0u);
  ASSERT_NE(loop, 0u);
  EXPECT_EQ(tex_param(loop, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(read_level(flag, 0).at(0, 0), kBlue);  // sequence[0] is image 2

  // Sequence 2 0 1, ten tics a step.
  const struct {
    int tic;
    Rgba flag, loop;
  } steps[] = {
      {0, kBlue, kBlue},     {9, kBlue, kBlue},    {10, kRed, kRed},     {19, kRed, kRed},
      {20, kGreen, kGreen},  {29, kGreen, kGreen}, {30, kGreen, kBlue},  {45, kGreen, kRed},
      {1000, kGreen, kRed},  {-50, kBlue, kBlue},
  };
  for (const auto& s : steps) {
    animate_textures(s.tic);
    EXPECT_EQ(read_level(flag, 0).at(1, 1), s.flag) << "tic " << s.tic;
    // Level 1 changes with level 0, so the whole chain is replaced each step.
    EXPECT_EQ(read_level(flag, 1).at(0, 0), s.flag) << "tic " << s.tic;
    EXPECT_EQ(read_level(loop, 0).at(0, 0), s.loop) << "tic " << s.tic;
  }

  // Time now counts from tic 2000: at 2000 it is step 0 (blue). While paused, 2015 still shows
  // blue. Restarted from 2000, 2015 is step 1 (red).
  start_animation(flag, 2000);
  animate_textures(2000);
  EXPECT_EQ(read_level(flag, 0).at(0, 0), kBlue);
  pause_animation(flag);
  animate_textures(2015);
  EXPECT_EQ(read_level(flag, 0).at(0, 0), kBlue);
  start_animation(flag, 2000);
  animate_textures(2015);
  EXPECT_EQ(read_level(flag, 0).at(0, 0), kRed);

  // Not animations: nothing happens.
  start_animation(0, 5);
  pause_animation(12345);
}

// One sequence entry and two images: opaque red and a transparent {10, 20, 30, 0}.
TEST_F(Textures, CustomFramePaste) {
  put("flag.seq", "ANIM1\n1 2 10 0\n0\n" + flat_j7(kRed) + flat_j7({10, 20, 30, 0}));
  put("a.ppm", flat_ppm(2, 2, {1, 2, 3}));
  start();
  const unsigned flag = load_texture("@flag.seq");
  const unsigned still = load_texture("@a.ppm");
  ASSERT_NE(flag, 0u);

  EXPECT_FALSE(begin_custom_frame(still));
  // Pasting needs begin_custom_frame first. The arguments after the image index are a source point
  // and a destination rectangle, in fractions of the 2 x 2 frame.
  EXPECT_FALSE(paste_custom_frame(flag, 0, 0, 0, 0, 0, 1, 1));  // no frame begun
  EXPECT_FALSE(end_custom_frame(flag));
  ASSERT_TRUE(begin_custom_frame(flag));
  // The left column of the red image into the right column of the frame.
  EXPECT_TRUE(paste_custom_frame(flag, 0, 0, 0, 0.5, 0, 0.5, 1));
  // A transparent texel over a transparent one is copied.
  EXPECT_TRUE(paste_custom_frame(flag, 1, 0, 0, 0, 0.5, 0.5, 0.5));
  // Image index 2 does not exist here, the rectangle at x = 2 misses the frame, and `still` has no
  // animation, so each of these pastes returns false.
  EXPECT_FALSE(paste_custom_frame(flag, 2, 0, 0, 0, 0, 1, 1));
  EXPECT_FALSE(paste_custom_frame(flag, 0, 0, 0, 2, 0, 0.5, 0.5));  // wholly outside
  EXPECT_FALSE(paste_custom_frame(still, 0, 0, 0, 0, 0, 1, 1));
  ASSERT_TRUE(end_custom_frame(flag));

  const Level top = read_level(flag, 0);
  EXPECT_EQ(top.at(0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(top.at(1, 0), kRed);
  EXPECT_EQ(top.at(0, 1), (Rgba{10, 20, 30, 0}));
  EXPECT_EQ(top.at(1, 1), kRed);
  // The chain weighs colour by alpha: two red texels of four.
  EXPECT_EQ(read_level(flag, 1).at(0, 0), (Rgba{255, 0, 0, 127}));

  // A new frame starts clear.
  ASSERT_TRUE(begin_custom_frame(flag));
  ASSERT_TRUE(end_custom_frame(flag));
  EXPECT_EQ(read_level(flag, 0).at(1, 0), (Rgba{0, 0, 0, 0}));
}

// A numbers font whose "0" is a solid white 8 x 8 cell (its marker texel cleared).
std::vector<uint8_t> numbers_font_png() {
  // A 16 x 8 RGBA image, all zero except the left 8 x 8 cell.
  std::vector<uint8_t> px(16 * 8 * 4, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c) px[(y * 16 + x) * 4 + c] = 255;
  // Magenta in the top row at x = 0 and x = 8, the start of the "0" cell and the column just past
  // it, as in the text fonts.
  const uint8_t marker[4] = {255, 0, 255, 255};
  for (int c = 0; c < 4; ++c) {
    px[c] = marker[c];
    px[8 * 4 + c] = marker[c];
  }
  return px;
}

// A 16 x 16 plate of "0": white ink takes the second colour and the rest takes the first colour at
// alpha 0. The outermost rows and columns are fully clear.
TEST_F(Textures, NumberPlateColoursAndClearEdges) {
  put_png("numbers.png", 16, 8, 4, numbers_font_png());
  put_png("numbers-condensed.png", 16, 8, 4, numbers_font_png());
  start();
  const uint8_t first[3] = {200, 100, 50}, second[3] = {10, 20, 30};
  const unsigned plate = number_plate_texture("0", 16, 16, first, second);
  ASSERT_NE(plate, 0u);
  EXPECT_EQ(tex_param(plate, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

  const Level top = read_level(plate, 0);
  ASSERT_EQ(top.width, 16);
  const Rgba clear = {255, 255, 255, 0};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(top.at(i, 0), clear) << i;
    EXPECT_EQ(top.at(i, 15), clear) << i;
    EXPECT_EQ(top.at(0, i), clear) << i;
    EXPECT_EQ(top.at(15, i), clear) << i;
  }
  EXPECT_EQ(top.at(8, 8), (Rgba{10, 20, 30, 255}));  // the digit: black took the second colour
  EXPECT_EQ(top.at(1, 1), (Rgba{200, 100, 50, 0}));  // no ink: white took the first
  const Level next = read_level(plate, 1);
  ASSERT_EQ(next.width, 8);
  // The clear border carries into level 1: its edge columns 0 and 7 are clear too.
  EXPECT_EQ(next.at(0, 3), clear);
  EXPECT_EQ(next.at(7, 3), clear);
  EXPECT_EQ(next.at(4, 4), (Rgba{10, 20, 30, 255}));

  // A zero width gives no texture.
  EXPECT_EQ(number_plate_texture("0", 0, 16, first, second), 0u);
}

// Without font files the plate is still made, with every texel at alpha 0, and the missing font is
// logged.
TEST_F(Textures, NumberPlateWithoutFontsIsBlank) {
  start();
  const uint8_t first[3] = {200, 100, 50}, second[3] = {10, 20, 30};
  const unsigned plate = number_plate_texture("42", 8, 8, first, second);
  ASSERT_NE(plate, 0u);
  const Level top = read_level(plate, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(top.at(x, y)[3], 0) << x << "," << y;
  const std::string text = log();
  EXPECT_NE(text.find("Can't open font '@numbers.png'\n"), std::string::npos) << text;
}

// CPU images are always RGBA, with the whole mip chain in `pixels` and alpha 255 everywhere
// because a PPM has none. Odd sizes fit down to a power of two, and full-size and default requests
// share one image.
TEST_F(Textures, CpuImagesFittedWidenedAndShared) {
  put("odd.ppm", noise_ppm(256, 100));
  put("big.ppm", noise_ppm(512, 512));
  put("wide.ppm", noise_ppm(256, 128));
  put("link.png", "LINK @odd.ppm\n");
  start();
  const struct {
    const char* name;
    int width, height;
  } cases[] = {
      {"@odd.ppm", 256, 64},    // fitted to the power of two at or below; 16384 pixels kept
      {"@big.ppm", 256, 256},   // one level for the default reduction
      {"!@wide.ppm", 256, 128},
      {"@wide.ppm", 256, 128},  // shared with the full-size request
  };
  for (const auto& c : cases) {
    const PixelImage* img = nullptr;
    ASSERT_TRUE(load_image(c.name, &img)) << c.name;
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, c.width) << c.name;
    EXPECT_EQ(img->height, c.height) << c.name;
    ASSERT_EQ(img->depth, 4);
    ASSERT_EQ(img->pixels.size(), mip_chain_bytes(img->width, img->height, 4)) << c.name;
    for (size_t i = 3; i < img->pixels.size(); i += 4) ASSERT_EQ(img->pixels[i], 255) << c.name;
  }
  const PixelImage* a = nullptr;
  const PixelImage* b = nullptr;
  ASSERT_TRUE(load_image("@odd.ppm", &a));
  ASSERT_TRUE(load_image("@ODD.ppm", &b));
  // Another case of the same name gives the same image.
  EXPECT_EQ(a, b);
  // On failure the out pointer is set to null.
  EXPECT_FALSE(load_image("@missing.ppm", &a));
  EXPECT_EQ(a, nullptr);
  // A link is not followed when loading a CPU image.
  EXPECT_FALSE(load_image("@link.png", &a));

  const std::string text = log();
  EXPECT_NE(text.find("Warning: case mismatch on '@ODD.ppm'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Can't open texture \"@missing.ppm\"\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace ks

// The generated textures and fonts, read back the way the game reads them: every texture
// a catalog row or a robot names exists at its atlas size with its normal and specular
// maps, the bike textures carry readable number-plate colours, and the font images give
// every glyph a cell with ink in it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "image/bitmap_font.h"
#include "image/image_files.h"
#include "physics/bike_catalog.h"
#include "support/test_support.h"
#include "tic/race.h"

namespace ks {
namespace {

// The build's own tree, made by this same program (a fresh run per test would cost
// minutes in the sanitizer build).
class MkdataTextures : public test::DataTreeTest {};

// "@x.png" -> "@x_norm.png"
std::string map_name(const std::string& texture, const char* suffix) {
  return texture.substr(0, texture.size() - 4) + suffix + ".png";
}

::testing::AssertionResult reads_at(const std::string& name, int size) {
  PngImage png;
  if (!read_png(name.c_str(), png))
    return ::testing::AssertionFailure() << name << " can't be read: " << image_last_error();
  if (png.image.width != size || png.image.height != size)
    return ::testing::AssertionFailure()
           << name << " is " << png.image.width << " x " << png.image.height << ", not " << size;
  return ::testing::AssertionSuccess();
}

// A texture, its normal map and its specular map.
void expect_texture_set(const std::string& name, int size) {
  EXPECT_TRUE(reads_at(name, size));
  EXPECT_TRUE(reads_at(map_name(name, "_norm"), size));
  EXPECT_TRUE(reads_at(map_name(name, "_spec"), size));
}

TEST_F(MkdataTextures, EveryTextureTheCatalogNamesExistsAtItsAtlasSize) {
  std::set<std::string> seen;
  for (int i = 0; i < kBikeModelCount; ++i) {
    const BikeModelInfo& m = bike_model(i);
    const struct {
      ModelFile file;
      int size;
    } kinds[] = {{kBikeTexture, 512},
                 {kWheelTexture, 256},
                 {kRiderBodyTexture, 512},
                 {kRiderHeadTexture, 256}};
    for (const auto& k : kinds) {
      const std::string name = m.file(k.file);
      if (!seen.insert(name).second) continue;
      SCOPED_TRACE(m.name.data());
      expect_texture_set(name, k.size);
    }
  }
  EXPECT_GE(seen.size(), 28u + 3u);
}

TEST_F(MkdataTextures, EveryTextureARobotNamesExists) {
  int named = 0;
  for (const RobotIdentity& id : robot_identities()) {
    const struct {
      const char* name;
      int size;
    } textures[] = {{id.rider_body, 512}, {id.rider_head, 256}, {id.bike, 512}, {id.wheel, 256}};
    for (const auto& t : textures) {
      if (t.name[0] == '\0') continue;
      ++named;
      SCOPED_TRACE(id.number);
      expect_texture_set(t.name, t.size);
    }
  }
  EXPECT_EQ(named, 80);  // the twenty "tamo" rows name all four
}

// The three floats after `key` in the info text, or false.
bool plate_colour(const std::string& info, const char* key, float rgb[3]) {
  const size_t at = info.find(key);
  return at != std::string::npos && std::sscanf(info.c_str() + at + std::strlen(key), "%f,%f,%f",
                                                &rgb[0], &rgb[1], &rgb[2]) == 3;
}

TEST_F(MkdataTextures, BikeTexturesCarryTheirBrandsPlateColours) {
  struct Case {
    const char* name;
    float background[3], digits[3];
  };
  const Case cases[] = {
      {"@crf450.png", {0.784f, 0.063f, 0.094f}, {0.941f, 0.945f, 0.953f}},  // red, white
      {"@kx450f.png", {0.408f, 0.745f, 0.086f}, {0.086f, 0.086f, 0.094f}},  // green, black
      {"@rmz450.png", {0.980f, 0.831f, 0.0f}, {0.086f, 0.086f, 0.094f}},    // yellow, black
      {"@yz450f.png", {0.071f, 0.235f, 0.745f}, {0.941f, 0.945f, 0.953f}},  // blue, white
      {"@450sxf.png", {0.086f, 0.086f, 0.094f}, {0.941f, 0.945f, 0.953f}},  // black, white
      {"@fc450.png", {0.941f, 0.945f, 0.953f}, {0.086f, 0.173f, 0.431f}},   // white, navy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngImage png;
    ASSERT_TRUE(read_png(c.name, png));
    float bg[3], fg[3];
    ASSERT_TRUE(plate_colour(png.info, "[numberbackground:", bg)) << png.info;
    ASSERT_TRUE(plate_colour(png.info, "[numberforeground:", fg)) << png.info;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(bg[k], c.background[k], 0.01f);
      EXPECT_NEAR(fg[k], c.digits[k], 0.01f);
    }
  }
}

TEST_F(MkdataTextures, EveryLiveryHasReadablePlates) {
  // Digits the colour of their plate would vanish: every livery keeps them well apart.
  std::set<std::string> seen;
  for (int i = 0; i < kBikeModelCount; ++i) {
    const std::string base = bike_model(i).file(kBikeTexture);
    for (const char* variant : {"", "-alt1", "-alt2"}) {
      const std::string name = base.substr(0, base.size() - 4) + variant + ".png";
      if (!seen.insert(name).second) continue;
      SCOPED_TRACE(name);
      PngImage png;
      ASSERT_TRUE(read_png(name.c_str(), png));
      float bg[3], fg[3];
      ASSERT_TRUE(plate_colour(png.info, "[numberbackground:", bg)) << png.info;
      ASSERT_TRUE(plate_colour(png.info, "[numberforeground:", fg)) << png.info;
      auto luma = [](const float c[3]) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; };
      EXPECT_GT(std::fabs(luma(bg) - luma(fg)), 0.3f);
    }
  }
  EXPECT_EQ(seen.size(), 28u * 3u);
}

TEST_F(MkdataTextures, MapsAreFlatAndGlossyWhereThereIsNothingToShow) {
  PngImage norm, specular;
  ASSERT_TRUE(read_png("@crf250_norm.png", norm));
  ASSERT_TRUE(read_png("@crf250_spec.png", specular));
  ASSERT_EQ(norm.image.depth, 3);
  ASSERT_EQ(specular.image.depth, 4);
  // The plain plastic (top left) is flat and shiny; the seat's gripper is not flat.
  const uint8_t* n = &norm.image.pixels[(20 * 512 + 20) * 3];
  EXPECT_EQ(n[0], 128);
  EXPECT_EQ(n[1], 128);
  EXPECT_EQ(n[2], 255);
  int tilted = 0;
  for (int y = 130; y < 170; ++y)
    for (int x = 130; x < 250; ++x)
      if (norm.image.pixels[(y * 512 + x) * 3 + 2] < 250) ++tilted;
  EXPECT_GT(tilted, 400);
  const uint8_t* plastic = &specular.image.pixels[(20 * 512 + 20) * 4];
  const uint8_t* rubber = &specular.image.pixels[(288 * 512 + 64) * 4];
  EXPECT_GT(plastic[0], rubber[0]);
  EXPECT_GT(plastic[3], rubber[3]);
  // Below 255: an exponent of 128 or more would mean "use the material's shininess".
  EXPECT_LT(plastic[3], 255);
}

TEST_F(MkdataTextures, PlainColoursAndObjectTexturesExist) {
  PngImage white;
  ASSERT_TRUE(read_png("@colors/white.png", white));
  ASSERT_GT(white.image.width, 0);
  EXPECT_EQ(white.image.pixels[0], 255);
  EXPECT_EQ(white.image.pixels[1], 255);
  EXPECT_EQ(white.image.pixels[2], 255);
  for (const char* name : {"@colors/black.png", "@colors/red.png"}) {
    PngImage png;
    EXPECT_TRUE(read_png(name, png)) << name;
  }
  for (const char* name : {"@haybale.png", "@tuffblock.png", "@startgate.png"})
    EXPECT_TRUE(reads_at(name, 256));
}

// The share of a glyph box's pixels with ink in them.
float ink_in(const BitmapFont& font, unsigned char ch) {
  const FontGlyph& g = font.glyphs[ch];
  const int w = font.image.width, h = font.image.height;
  const int x0 = static_cast<int>(std::lround(g.left * static_cast<float>(w)));
  const int x1 = static_cast<int>(std::lround(g.right * static_cast<float>(w)));
  const int y0 = static_cast<int>(std::lround(g.top * static_cast<float>(h)));
  const int y1 = static_cast<int>(std::lround(g.bottom * static_cast<float>(h)));
  int ink = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      ++all;
      if (font.image.pixels[(static_cast<size_t>(y) * w + x) * 4 + 3] > 128) ++ink;
    }
  return all > 0 ? static_cast<float>(ink) / static_cast<float>(all) : 0.0f;
}

TEST_F(MkdataTextures, FontImagesGiveEveryGlyphAnInkedCell) {
  struct Case {
    const char* name;
    const char* glyphs;
  };
  const Case cases[] = {{"@font.png", text_font_glyphs()},
                        {"@numbers.png", number_font_glyphs()},
                        {"@numbers-condensed.png", number_font_glyphs()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapFont font;
    ASSERT_TRUE(load_font_image(c.name, c.glyphs, font));
    EXPECT_TRUE(is_power_of_two(font.image.width));
    EXPECT_TRUE(is_power_of_two(font.image.height));
    float last_right = 0;
    for (const char* p = c.glyphs; *p != '\0'; ++p) {
      const FontGlyph& g = font.glyphs[static_cast<unsigned char>(*p)];
      ASSERT_TRUE(g.present) << *p;
      // Cells follow each other in glyph order and none is a sliver or a whole row.
      EXPECT_GE(g.left, last_right - 1e-6f) << *p;
      last_right = g.right;
      EXPECT_GT(g.advance, 0.1f) << *p;
      EXPECT_LT(g.advance, 1.5f) << *p;
      EXPECT_GT(ink_in(font, static_cast<unsigned char>(*p)), 0.005f) << *p;
    }
  }
}

TEST_F(MkdataTextures, TextGlyphsAreProportionalAndCondensedDigitsNarrower) {
  BitmapFont text, numbers, condensed;
  ASSERT_TRUE(load_font_image("@font.png", text_font_glyphs(), text));
  ASSERT_TRUE(load_font_image("@numbers.png", number_font_glyphs(), numbers));
  ASSERT_TRUE(load_font_image("@numbers-condensed.png", number_font_glyphs(), condensed));
  EXPECT_LT(text.glyphs['i'].advance * 2, text.glyphs['W'].advance);
  EXPECT_LT(condensed.glyphs['8'].advance, numbers.glyphs['8'].advance * 0.8f);
  // Digits fill most of the numbers' line, so plates show them large.
  EXPECT_GT(ink_in(numbers, '8'), 0.2f);
}

}  // namespace
}  // namespace ks

// The image files beyond PPM / PGM (token dispatch, J6 / J7, PNG with its info text and
// custom mip levels, ANIM1 sequences, LINK files), the PNG writer, and the CPU steps of
// making a texture.
#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fs/vfs.h"
#include "image/image_files.h"
#include "platform/vant.h"
#include "support/test_support.h"

namespace ks {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

using test::LogCapture;

// Level 0 only, as the first `w * h * depth` bytes of the chain.
Bytes level0(const PixelImage& img) {
  // Level 0 is stored first in the chain, so its size alone marks where it ends: a 4 x 2 RGBA
  // chain keeps level 0 in bytes 0 to 31, and level 1 starts at byte 32.
  const size_t n = static_cast<size_t>(img.width) * img.height * img.depth;
  return Bytes(img.pixels.begin(), img.pixels.begin() + static_cast<std::ptrdiff_t>(n));
}

// A chain whose level 0 is `top` (depth bytes a texel), the rest built in average mode.
PixelImage chain_of(int w, int h, int depth, const Bytes& top) {
  // The vector starts as exactly `top` and is grown to the full chain size before build_mip_chain
  // runs, because that call writes every smaller level after level 0 in the same buffer. `top`
  // must hold w * h * depth bytes for level 0 to be whole.
  PixelImage img{w, h, depth, top};
  img.pixels.resize(mip_chain_bytes(w, h, depth));
  build_mip_chain(img.pixels.data(), w, h, depth, MipAlphaMode::kAverage);
  return img;
}

// A uniform image of value v with its complete average-mode chain; the fitting, reduction and
// paste tests start from these.
PixelImage flat(int w, int h, int depth, uint8_t v) {
  return chain_of(w, h, depth, Bytes(static_cast<size_t>(w) * h * depth, v));
}

// ---- token dispatch and LINK --------------------------------------------------------------

TEST(ReadImageToken, DispatchesOnTheFirstWord) {
  // The kind depends only on the first word, and blank lines before it are skipped. Anything not
  // recognised, including P5, "J77" and an empty file, falls back to PNG.
  const struct {
    std::string bytes;
    ImageFileKind kind;
  } cases[] = {
      {"J7 2 2\n", ImageFileKind::kDeltaRgba},
      {"  \nJ6\n", ImageFileKind::kDeltaRgb},
      {"P3 1 1 255 0 0 0", ImageFileKind::kPpm},
      {"P6\n", ImageFileKind::kPpm},
      {"ANIM1 1 1 1 0", ImageFileKind::kAnimation},
      {"LINK @x.png", ImageFileKind::kLink},
      {"\x89PNG\r\n\x1a\n", ImageFileKind::kPng},
      {"P5 1 1 255 x", ImageFileKind::kPng},
      {"J77", ImageFileKind::kPng},
      {"ANIM1ANIM1ANIM1ANIM1", ImageFileKind::kPng},  // longer than 15: cut, no match
      {"", ImageFileKind::kPng},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh memory file so every read starts at byte 0, and the file is closed
    // before the next case.
    VfsFile* f = vfs_open_memory(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(read_image_token(f), c.kind) << c.bytes;
    vfs_close(f);
  }
}

TEST(ReadLinkTarget, TrimmedTextAfterTheToken) {
  // The target is what follows the token, trimmed of white space at both ends, with inner spaces
  // kept and reading stopped at a NUL byte. In the long case the space after LINK counts among the
  // 1023 bytes read, so trimming leaves 1022 letters.
  const struct {
    std::string bytes;
    std::string target;
  } cases[] = {
      {"LINK\n  @colors/red.png \r\n\n", "@colors/red.png"},
      {"LINK @a b.png", "@a b.png"},
      {"LINK", ""},
      {"LINK \n\t ", ""},
      {"LINK x.png\0junk"s, "x.png"},
      {"LINK " + std::string(1030, 'a'), std::string(1022, 'a')},  // 1023 bytes after the token
  };
  for (const auto& c : cases) {
    VfsFile* f = vfs_open_memory(c.bytes.data(), c.bytes.size());
    // read_link_target continues from where read_image_token stopped, so the token must be
    // consumed first.
    ASSERT_EQ(read_image_token(f), ImageFileKind::kLink);
    EXPECT_EQ(read_link_target(f), c.target) << c.bytes;
    vfs_close(f);
  }
}

// ---- J6 / J7 ------------------------------------------------------------------------------

// The encoder side of the prediction rule, written from the rule itself.
std::string encode_delta(const Bytes& px, int w, int h, int channels) {
  // The header puts '#' comment lines between the fields and ends with a single newline. The
  // decoder therefore has to handle both header comments and the single separator byte before the
  // residuals.
  std::string out = (channels == 4 ? "J7\n# made here\n" : "J6\n") + std::to_string(w) +
                    "\n# size\n" + std::to_string(h) + "\n";
  const auto at = [&](int x, int y, int c) { return int{px[(size_t(y) * w + x) * channels + c]}; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Each channel is predicted on its own. The first texel predicts 0, the top row uses the
        // left neighbour and the left column uses the one above. Everywhere else the prediction is
        // left + above - upper-left, clamped to 0..255.
        int pred = 0;
        if (y == 0 && x > 0) {
          pred = at(x - 1, 0, c);
        } else if (x == 0 && y > 0) {
          pred = at(0, y - 1, c);
        } else if (x > 0 && y > 0) {
          pred = at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c);
          pred = pred < 0 ? 0 : pred > 255 ? 255 : pred;
        }
        // Residuals are stored modulo 256, so a negative difference wraps: a texel of 10 predicted
        // as 255 is written as (10 - 255) & 0xff = 11.
        out += static_cast<char>((at(x, y, c) - pred) & 0xff);
      }
    }
  }
  return out;
}

// read_delta_image receives the file's channel count (4 for J7, 3 for J6) separately from the
// wanted output depth. Because of the &&, a file of any other kind is never decoded.
bool decode(const std::string& bytes, int depth, PixelImage& img) {
  VfsFile* f = vfs_open_memory(bytes.data(), bytes.size());
  const ImageFileKind kind = read_image_token(f);
  const bool ok = (kind == ImageFileKind::kDeltaRgba || kind == ImageFileKind::kDeltaRgb) &&
                  read_delta_image(f, kind == ImageFileKind::kDeltaRgba ? 4 : 3, depth, img);
  vfs_close(f);
  return ok;
}

// Each run covers both channel counts with pseudo-random texels, so residuals of every size
// appear, wrapped ones included.
TEST(ReadDeltaImage, RoundTripsTheTestEncoder) {
  for (const int channels : {3, 4}) {
    const int w = 7, h = 5;
    Bytes px(static_cast<size_t>(w * h * channels));
    // A fixed seed gives identical data on every run. The upper bits of the linear congruential
    // state are used because its low bits cycle with short periods.
    uint32_t s = 12345;
    for (uint8_t& b : px) {
      s = s * 1103515245u + 12345u;
      b = static_cast<uint8_t>(s >> 16);
    }
    PixelImage img;
    ASSERT_TRUE(decode(encode_delta(px, w, h, channels), channels, img)) << image_last_error();
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    EXPECT_EQ(img.depth, channels);
    // The decoder returns the whole chain, so only its first w * h * channels bytes are compared
    // with the input.
    ASSERT_EQ(img.pixels.size(), mip_chain_bytes(w, h, channels));
    EXPECT_EQ(level0(img), px);
  }
}

TEST(ReadDeltaImage, ClampedPredictionWrapsAndOneSeparatorByte) {
  // Residuals worked out by hand: the last pixel predicts 250 + 250 - 200 = 300 -> 255 in
  // red and 10 + 10 - 200 -> 0 in green.
  const std::string j6 = "J6 2 2\n"s + "\xc8\xc8\xff"s + "\x32\x42\x02"s + "\x32\x42\x00"s +
                         "\x03\x07\x00"s;
  PixelImage img;
  ASSERT_TRUE(decode(j6, 3, img));
  // The fifteen bytes are the four decoded texels, then the 1 x 1 level averaged with truncation.
  // Red is (200 + 250 + 250 + 2) / 4 = 175.5 -> 175, green 227 / 4 -> 56 and blue 512 / 4 = 128.
  // The second texel shows the wrap: residual 0x42 = 66 on a prediction of 200 gives 266 & 0xff =
  // 10.
  EXPECT_EQ(img.pixels, (Bytes{200, 200, 255, 250, 10, 1, 250, 10, 255, 2, 7, 1,  //
                               175, 56, 128}));
  // Only one byte follows the height; white space after it is data.
  ASSERT_TRUE(decode("J6 1 1\n\n\t ", 3, img));
  // The three residual bytes are the codes of newline, tab and space, decoded on a prediction of
  // 0.
  EXPECT_EQ(img.pixels, (Bytes{10, 9, 32}));
  // J6 into four channels: the alpha has no residual and keeps its prediction, 0.
  ASSERT_TRUE(decode(j6, 4, img));
  EXPECT_EQ(level0(img), (Bytes{200, 200, 255, 0, 250, 10, 1, 0, 250, 10, 255, 0, 2, 7, 1, 0}));
  // J7 into three channels drops the alpha.
  ASSERT_TRUE(decode("J7 1 1 \x01\x02\x03\x04"s, 3, img));
  // A 1 x 1 image has no smaller levels, so the whole buffer is its three colour bytes; the alpha
  // residual 4 leaves no trace.
  EXPECT_EQ(img.pixels, (Bytes{1, 2, 3}));
}

// The dimension errors cover a missing height, negative, zero and non-numeric sizes, and the two
// oversized cases. 8000 x 8000 passes that check but needs 256,000,000 residual bytes and finds
// six. "J6 2 2" needs twelve and finds eleven, and in "J7 1 1 " the space is the separator,
// leaving none of the four.
TEST(ReadDeltaImage, HostileHeadersAndShortData) {
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"J7", "Can't get delta image dimensions"},
      {"J7 4", "Can't get delta image dimensions"},
      {"J7 -4 4 ", "Can't get delta image dimensions"},
      {"J7 0 4 ", "Can't get delta image dimensions"},
      {"J7 x 4 ", "Can't get delta image dimensions"},
      {"J7 100000 100000 ", "Can't get delta image dimensions"},
      {"J7 2147483647 2147483647 ", "Can't get delta image dimensions"},
      {"J7 8000 8000 abcdef", "Unexpected end of image data"},
      {"J6 2 2 " + std::string(11, 'x'), "Unexpected end of image data"},
      {"J7 1 1 ", "Unexpected end of image data"},
  };
  for (const auto& c : cases) {
    PixelImage img;
    EXPECT_FALSE(decode(c.bytes, 4, img)) << c.bytes;
    EXPECT_STREQ(image_last_error(), c.error) << c.bytes;
    // A failed decode leaves no partial image behind.
    EXPECT_TRUE(img.pixels.empty());
  }
}

// ---- the mip chain ------------------------------------------------------------------------

TEST(MipChain, BoxesPairsAndBothAlphaModes) {
  // Average mode weights each colour by alpha. In the mixed case the alphas 200, 100, 50 and 0 sum
  // to 350, so red is 200 * 200 / 350 = 114.3 -> 114 and alpha is 350 / 4 -> 87, while maximum
  // mode keeps alpha 200. With every alpha 0, or every alpha 255, the colours are plain averages,
  // e.g. (10 + 20 + 31 + 41) / 4 -> 25.
  const struct {
    const char* what;
    int w, h, depth;
    Bytes top;
    Bytes average;  // levels 1.. in average mode
    Bytes maximum;  // levels 1.. in maximum mode
  } cases[] = {
      {"all opaque: plain average", 2, 2, 4,
       {10, 20, 30, 255, 20, 30, 40, 255, 31, 41, 51, 255, 41, 51, 61, 255},
       {25, 35, 45, 255},
       {25, 35, 45, 255}},
      {"all transparent: plain average", 2, 2, 4,
       {10, 20, 30, 0, 20, 30, 40, 0, 31, 41, 51, 0, 41, 51, 61, 0},
       {25, 35, 45, 0},
       {25, 35, 45, 0}},
      {"mixed: colours weighted by alpha", 2, 2, 4,
       {200, 0, 0, 200, 0, 100, 0, 100, 0, 0, 50, 50, 9, 9, 9, 0},
       {114, 28, 7, 87},
       {114, 28, 7, 200}},
      {"one wide RGBA: plain pairs in both modes", 1, 4, 4,
       {200, 0, 0, 255, 0, 0, 0, 0, 0, 100, 0, 10, 0, 0, 0, 255},
       {100, 0, 0, 127, 0, 50, 0, 132, 50, 25, 0, 129},
       {100, 0, 0, 127, 0, 50, 0, 132, 50, 25, 0, 129}},
      {"one high RGB pairs", 4, 1, 3,
       {0, 10, 255, 3, 11, 254, 100, 0, 0, 201, 1, 1},
       {1, 10, 254, 150, 0, 0, 75, 5, 127},
       {1, 10, 254, 150, 0, 0, 75, 5, 127}},
      {"odd sizes take the top-left boxes", 3, 3, 3,
       {4, 4, 4, 8, 8, 8, 99, 99, 99, 12, 12, 12, 16, 16, 16, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99},
       {10, 10, 10},
       {10, 10, 10}},
  };
  // Both modes run on every case. In the one-wide case the pair (200, 0, 0, 255) and (0, 0, 0, 0)
  // gives red 100 and alpha 255 / 2 -> 127 in both modes, not the alpha-weighted red of 200 nor
  // the maximum alpha 255.
  for (const auto& c : cases) {
    for (const MipAlphaMode mode : {MipAlphaMode::kAverage, MipAlphaMode::kMaximum}) {
      Bytes px = c.top;
      // The resize zero-fills room for levels 1 onward, which build_mip_chain then overwrites.
      px.resize(mip_chain_bytes(c.w, c.h, c.depth));
      build_mip_chain(px.data(), c.w, c.h, c.depth, mode);
      // Everything past level 0 is compared. In the 3 x 3 case the single 1 x 1 level comes from
      // the top-left 2 x 2 box, (4 + 8 + 12 + 16) / 4 = 10, so the 99s in the last row and column
      // never count.
      const Bytes below(px.begin() + static_cast<std::ptrdiff_t>(c.top.size()), px.end());
      EXPECT_EQ(below, mode == MipAlphaMode::kAverage ? c.average : c.maximum) << c.what;
    }
  }
}

// ---- PNG ----------------------------------------------------------------------------------

struct TestPng {
  // `rows` must hold exactly h rows of equal packed length, since encode_test_png divides its size
  // by h to find a row's bytes.
  int w = 1, h = 1, color = PNG_COLOR_TYPE_RGB, bits = 8;
  bool interlaced = false;
  Bytes rows;                          // packed rows as PNG stores them
  std::vector<png_color> palette;
  // Alphas apply to palette entries in order; entries past its end read back as opaque.
  Bytes trns;                          // palette alphas
  bool rgb_key = false;                // a tRNS key colour for RGB
  png_color_16 key{};
  std::vector<std::string> before, after;  // tEXt chunks around the image data
};

// Bundles what encode_test_png needs behind one pointer. The png_text vectors point into strings
// owned by the TestPng, which must outlive the write.
struct TestPngWrite {
  const TestPng* p;
  FILE* out;
  std::vector<png_text>* before;
  std::vector<png_text>* after;
};

bool encode_test_png(png_structp png, png_infop info, TestPngWrite* t) {
  // libpng reports an error by jumping back here with setjmp returning nonzero. The function then
  // returns false and leaves releasing the structs and file to write_test_png.
  if (setjmp(png_jmpbuf(png))) return false;
  const TestPng& p = *t->p;
  png_init_io(png, t->out);
  png_set_IHDR(png, info, p.w, p.h, p.bits, p.color,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!p.palette.empty()) {
    png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
  }
  if (!p.trns.empty()) {
    png_set_tRNS(png, info, p.trns.data(), static_cast<int>(p.trns.size()), nullptr);
  }
  // A tRNS key colour for RGB: texels equal to `key` read back with alpha 0, as the "rgb key
  // colour" case expects.
  if (p.rgb_key) png_set_tRNS(png, info, nullptr, 0, &p.key);
  // Text set before png_write_info goes out ahead of the image data. Text set after
  // png_write_image is written by png_write_end after the data, which is how `before` and `after`
  // land on either side of it.
  if (!t->before->empty()) png_set_text(png, info, t->before->data(), int(t->before->size()));
  png_write_info(png, info);
  // Every row has the same packed length, e.g. one byte for a 3-wide 1-bit grey row, so the row
  // pointers step through `rows` by that amount.
  const size_t rowbytes = p.rows.size() / static_cast<size_t>(p.h);
  std::vector<png_bytep> rows(static_cast<size_t>(p.h));
  for (int y = 0; y < p.h; ++y) {
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(p.rows.data()) + size_t(y) * rowbytes;
  }
  png_write_image(png, rows.data());
  if (!t->after->empty()) png_set_text(png, info, t->after->data(), int(t->after->size()));
  png_write_end(png, info);
  return true;
}

std::vector<png_text> text_chunks(const std::vector<std::string>& texts) {
  // png_text takes non-const char pointers, so the key lives in a static array and the texts are
  // cast from c_str(). The result borrows the strings, which must stay alive until the PNG is
  // written.
  static char key[] = "Comment";
  std::vector<png_text> out(texts.size());
  for (size_t k = 0; k < texts.size(); ++k) {
    out[k].compression = PNG_TEXT_COMPRESSION_NONE;
    out[k].key = key;
    out[k].text = const_cast<char*>(texts[k].c_str());
    out[k].text_length = texts[k].size();
  }
  return out;
}

void write_test_png(const std::string& path, const TestPng& p) {
  FILE* out = std::fopen(path.c_str(), "wb");
  // On failure, ASSERT_NE returns from this void function before any libpng struct exists.
  ASSERT_NE(out, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_text> before = text_chunks(p.before), after = text_chunks(p.after);
  TestPngWrite t{&p, out, &before, &after};
  const bool ok = encode_test_png(png, info, &t);
  // The structs and file are released whether or not encoding succeeded, and only then is the
  // result asserted.
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  ASSERT_TRUE(ok);
}

TEST(ReadPng, ColourTypesComeOutAsRgbOrRgba) {
  test::TempDir dir;
  TestPng rgb;
  rgb.w = 2;
  rgb.rows = {1, 2, 3, 4, 5, 6};
  TestPng palette;
  palette.w = 3;
  palette.color = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  // Indices 2, 0, 1 pick the third, first and second palette colours, matching the expected bytes.
  palette.rows = {2, 0, 1};
  TestPng palette_trns = palette;
  palette_trns.trns = {0, 128};  // the third entry has none: opaque
  TestPng grey1;
  grey1.w = 3;
  grey1.color = PNG_COLOR_TYPE_GRAY;
  grey1.bits = 1;
  grey1.rows = {0xa0};  // 1 0 1
  TestPng grey_alpha16;
  grey_alpha16.color = PNG_COLOR_TYPE_GRAY_ALPHA;
  grey_alpha16.bits = 16;
  // Grey 0x1234 with alpha 0xabcd. The expected bytes keep the high byte of each 16-bit sample:
  // grey 0x12 in all three channels and alpha 0xab.
  grey_alpha16.rows = {0x12, 0x34, 0xab, 0xcd};
  TestPng rgb_key = rgb;
  rgb_key.rgb_key = true;
  rgb_key.key.red = 4;
  rgb_key.key.green = 5;
  rgb_key.key.blue = 6;
  TestPng interlaced;
  interlaced.w = 9;
  interlaced.h = 9;
  interlaced.color = PNG_COLOR_TYPE_RGB_ALPHA;
  interlaced.interlaced = true;
  // The values k * 7 wrap modulo 256, so the 9 x 9 RGBA image has varied bytes in every Adam7
  // pass.
  for (int k = 0; k < 81 * 4; ++k) interlaced.rows.push_back(static_cast<uint8_t>(k * 7));

  // An alpha channel or any transparency chunk (palette alphas or a key colour) gives depth 4.
  // Every other case reads as depth 3, whatever its bit depth or colour type.
  const struct {
    const char* what;
    const TestPng* png;
    int depth;
    Bytes top;
  } cases[] = {
      {"rgb", &rgb, 3, {1, 2, 3, 4, 5, 6}},
      {"palette", &palette, 3, {70, 80, 90, 10, 20, 30, 40, 50, 60}},
      {"palette with tRNS", &palette_trns, 4,
       {70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128}},
      {"grey 1 bit", &grey1, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
      {"grey alpha 16 bit", &grey_alpha16, 4, {0x12, 0x12, 0x12, 0xab}},
      {"rgb key colour", &rgb_key, 4, {1, 2, 3, 255, 4, 5, 6, 0}},
      {"interlaced rgba", &interlaced, 4, interlaced.rows},
  };
  for (const auto& c : cases) {
    const std::string path = dir / (std::string(c.what) + ".png");
    write_test_png(path, *c.png);
    PngImage img;
    // Each case is written to its own file and read back by path; the full chain is allocated, and
    // level 0 must match the decoded texels.
    ASSERT_TRUE(read_png(path.c_str(), img)) << c.what << ": " << image_last_error();
    EXPECT_EQ(img.image.width, c.png->w) << c.what;
    EXPECT_EQ(img.image.height, c.png->h) << c.what;
    EXPECT_EQ(img.image.depth, c.depth) << c.what;
    EXPECT_EQ(img.image.pixels.size(), mip_chain_bytes(c.png->w, c.png->h, c.depth)) << c.what;
    EXPECT_EQ(level0(img.image), c.top) << c.what;
    EXPECT_FALSE(img.custom_mips);
  }
}

// Chunk texts are joined with nothing between them, and the side file `<path>.info` is appended.
// As a result "[mip_max" and "_alpha] " from two chunks still form the [mip_max_alpha] tag that
// selects maximum alpha.
TEST(ReadPng, InfoTextFromChunksAndSideFileSelectsMaxAlpha) {
  test::TempDir dir;
  TestPng p;
  p.w = p.h = 2;
  p.color = PNG_COLOR_TYPE_RGB_ALPHA;
  p.rows = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100, 100, 200};
  p.before = {"[mip_max", "_alpha] "};
  p.after = {"after"};
  const std::string path = dir / "b.png";
  write_test_png(path, p);
  test::write_file(path + ".info", "\n[compress]\n");
  PngImage img;
  ASSERT_TRUE(read_png(path.c_str(), img));
  EXPECT_EQ(img.info, "[mip_max_alpha] after\n[compress]\n");
  // Byte 19 is the alpha of the 1 x 1 level, because level 0 of a 2 x 2 RGBA image fills bytes 0
  // to 15. Its inputs are three alphas of 0 and one of 200, whose average would be 50.
  EXPECT_EQ(img.image.pixels[19], 200);  // the largest alpha, not 50

  // Without the side file, through an open file: chunk texts only, average alpha.
  p.before = {"plain"};
  write_test_png(path, p);
  const std::string bytes = test::read_file(path);
  VfsFile* f = vfs_open_memory(bytes.data(), bytes.size());
  // An open file carries no path, and the info read this way holds only the chunk texts.
  ASSERT_TRUE(read_png_file(f, img));
  vfs_close(f);
  EXPECT_EQ(img.info, "plainafter");
  EXPECT_EQ(img.image.pixels[19], 50);
}

// An 8 x 12 picture whose texels say where they are: red = column, green = row.
TestPng custom_mip_picture(int w, int h) {
  // Each texel records its own place, red = column and green = row, with blue fixed at 7. Any
  // texel copied into a mip level therefore shows where in the picture it came from.
  TestPng p;
  p.w = w;
  p.h = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      p.rows.insert(p.rows.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7});
    }
  }
  p.before = {"[mip_custom]"};
  return p;
}

// An 8 x 12 picture tagged [mip_custom] becomes an 8 x 8 image whose lower levels are cut from the
// bottom third of the picture rather than averaged.
TEST(ReadPng, CustomMipLevelsComeFromThePicture) {
  test::TempDir dir;
  const std::string path = dir / "m.png";
  write_test_png(path, custom_mip_picture(8, 12));
  LogCapture log;
  PngImage img;
  ASSERT_TRUE(read_png(path.c_str(), img));
  EXPECT_TRUE(img.custom_mips);
  ASSERT_EQ(img.image.width, 8);
  ASSERT_EQ(img.image.height, 8);
  ASSERT_EQ(img.image.pixels.size(), mip_chain_bytes(8, 8, 3));
  // Level 0 is the top 8 x 8 block; level 1 (4 x 4) sits under it at the left; level 2
  // (2 x 2) to the right of level 1; level 3 (1 x 1) under level 2.
  const struct {
    int level, x0, y0;
  } levels[] = {{0, 0, 0}, {1, 0, 8}, {2, 4, 8}, {3, 4, 10}};
  for (const auto& l : levels) {
    int lw = 0, lh = 0;
    // mip_level_offset gives each level's start and size. Every texel's red and green must equal
    // that level's origin in the picture plus the texel's position.
    const size_t at = mip_level_offset(8, 8, 3, l.level, &lw, &lh);
    for (int y = 0; y < lh; ++y) {
      for (int x = 0; x < lw; ++x) {
        const uint8_t* p = img.image.pixels.data() + at + (size_t(y) * lw + x) * 3;
        EXPECT_EQ(p[0], l.x0 + x) << "level " << l.level;
        EXPECT_EQ(p[1], l.y0 + y) << "level " << l.level;
      }
    }
  }
  // A height of one and a half times the width raises no warning.
  EXPECT_FALSE(log.has("Invalid height"));
}

TEST(ReadPng, CustomMipHeightNotInThirdsWarnsAndSucceeds) {
  test::TempDir dir;
  const std::string path = dir / "odd.png";
  // For a 4 x 10 picture the expected height is 4 * 3 / 2 = 6, not 10, so a warning is logged. The
  // read still succeeds, with a 4 x 6 image.
  write_test_png(path, custom_mip_picture(4, 10));
  LogCapture log;
  PngImage img;
  ASSERT_TRUE(read_png(path.c_str(), img));
  EXPECT_TRUE(log.has("Warning: Invalid height for custom MIP map in '" + path + "'"));
  EXPECT_EQ(img.image.width, 4);
  EXPECT_EQ(img.image.height, 6);
  ASSERT_EQ(img.image.pixels.size(), mip_chain_bytes(4, 6, 3));
  // Index 3 * (4 * 5 + 3) + 1 = 70 is the green of texel (3, 5). Its value 5 shows that row 5 of
  // the picture became row 5 of level 0.
  EXPECT_EQ(img.image.pixels[3 * (4 * 5 + 3) + 1], 5);  // level 0 is the picture's top
}

// The source is a 32 x 32 RGBA PNG with a text chunk after the image data, so each cut leaves a
// file that ends part way through.
TEST(ReadPng, HostileFilesFailCleanly) {
  test::TempDir dir;
  TestPng p;
  p.w = p.h = 32;
  p.color = PNG_COLOR_TYPE_RGB_ALPHA;
  for (int k = 0; k < 32 * 32 * 4; ++k) p.rows.push_back(static_cast<uint8_t>(k * 13 + k / 5));
  p.after = {"tail"};
  const std::string good = dir / "g.png";
  write_test_png(good, p);
  const std::string bytes = test::read_file(good);
  // The cuts fall at the start, inside the eight-byte signature, right after it, and inside the
  // 25-byte IHDR chunk (bytes 8 to 32). Another falls in the middle, and the last is 12 bytes
  // short, which removes just the IEND chunk: a chunk with no data is length, type and CRC only.
  for (const size_t keep : {size_t{0}, size_t{7}, size_t{8}, size_t{30}, bytes.size() / 2,
                            bytes.size() - 12}) {
    const std::string cut = bytes.substr(0, keep);
    VfsFile* f = vfs_open_memory(cut.data(), cut.size());
    PngImage img;
    EXPECT_FALSE(read_png_file(f, img)) << keep;
    vfs_close(f);
    // A failed read leaves both the pixels and the info text empty.
    EXPECT_TRUE(img.image.pixels.empty());
    EXPECT_TRUE(img.info.empty());
  }
  // Headers that claim more than any texture may have, and a text chunk that claims a
  // gigabyte: refused before any data.
  const auto chunk = [](const std::string& type, const std::string& data, uint32_t length) {
    // Builds a raw PNG chunk: a big-endian length, then type and data, then a big-endian CRC-32
    // over type and data. The length is a separate argument so a chunk can claim more data than it
    // carries.
    std::string out;
    for (int k = 0; k < 4; ++k) out += static_cast<char>(length >> (24 - 8 * k));
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    out += body;
    for (int k = 0; k < 4; ++k) out += static_cast<char>(crc >> (24 - 8 * k));
    return out;
  };
  // An IHDR with width and height both `side`, 8-bit RGB, and zero compression, filter and
  // interlace bytes.
  const auto ihdr = [&](uint32_t side) {
    std::string data(13, '\0');
    for (int k = 0; k < 4; ++k) {
      data[size_t(k)] = data[size_t(4 + k)] = static_cast<char>(side >> (24 - 8 * k));
    }
    data[8] = 8;  // bit depth
    data[9] = 2;  // RGB
    return "\x89PNG\r\n\x1a\n"s + chunk("IHDR", data, 13);
  };
  // A zero-sized header must fail too, though no particular message is required for it.
  const struct {
    std::string file;
    const char* error;
  } headers[] = {
      {ihdr(60000) + chunk("IDAT", "", 0), "PNG too large"},
      {ihdr(0), nullptr},
      {ihdr(4) + chunk("tEXt", "Comment\0x"s, 0x5d000000u), "PNG chunk too large"},
  };
  for (const auto& c : headers) {
    VfsFile* f = vfs_open_memory(c.file.data(), c.file.size());
    PngImage img;
    EXPECT_FALSE(read_png_file(f, img));
    vfs_close(f);
    if (c.error != nullptr) {
      EXPECT_STREQ(image_last_error(), c.error);
    }
    EXPECT_TRUE(img.image.pixels.empty());
  }
  PngImage img;
  // A path that does not exist and a null file are both reported as failures.
  EXPECT_FALSE(read_png((dir / "none.png").c_str(), img));
  EXPECT_FALSE(read_png_file(nullptr, img));
}

TEST(WritePng, RgbaAndRgbRoundTripTopRowFirstWithComments) {
  test::TempDir dir;
  const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                      22, 23, 24};  // 3 x 2
  const std::string path = dir / "w.png";
  // Each comment string is written as its own tEXt chunk under the keyword "Comment", and reading
  // joins them back with nothing between.
  ASSERT_TRUE(write_png(path.c_str(), rgba.data(), 3, 2, 4, {"[compress]", "two"}));
  // The std::string literal keeps the NUL that separates a tEXt keyword from its text, so the
  // search matches the chunk's raw bytes.
  EXPECT_NE(test::read_file(path).find("tEXtComment\0[compress]"s), std::string::npos);
  PngImage img;
  ASSERT_TRUE(read_png(path.c_str(), img));
  EXPECT_EQ(img.image.depth, 4);
  EXPECT_EQ(level0(img.image), rgba);
  EXPECT_EQ(img.info, "[compress]two");

  // The first 18 bytes are 3 x 2 texels of 3 channels; written without comments, they read back
  // with empty info.
  const Bytes rgb(rgba.begin(), rgba.begin() + 18);
  ASSERT_TRUE(write_png(path.c_str(), rgb.data(), 3, 2, 3));
  ASSERT_TRUE(read_png(path.c_str(), img));
  EXPECT_EQ(img.image.depth, 3);
  EXPECT_EQ(level0(img.image), rgb);
  EXPECT_EQ(img.info, "");

  // Depth 2, zero width and a path beneath a regular file are each rejected.
  EXPECT_FALSE(write_png(path.c_str(), rgb.data(), 3, 2, 2));
  EXPECT_FALSE(write_png(path.c_str(), rgb.data(), 0, 2, 3));
  test::write_file(dir / "file", "x");
  EXPECT_FALSE(write_png((dir / "file/x.png").c_str(), rgb.data(), 3, 2, 3));
}

// ---- ANIM1 --------------------------------------------------------------------------------

std::string j7_frame(int w, int h, uint8_t first_red) {
  // A header plus w * h * 4 residual bytes, all zero except the first texel's red and alpha.
  std::string out = "J7 " + std::to_string(w) + " " + std::to_string(h) + "\n";
  std::string residuals(static_cast<size_t>(w) * h * 4, '\0');
  residuals[0] = static_cast<char>(first_red);  // every texel predicts this red
  residuals[3] = '\xff';
  // With every other residual zero, each prediction equals its neighbours' common value, so the
  // whole frame decodes to (first_red, 0, 0, 255).
  return out + residuals;
}

bool read_seq(const std::string& bytes, ImageSequence& seq) {
  VfsFile* f = vfs_open_memory(bytes.data(), bytes.size());
  // The ANIM1 token is consumed here, so read_image_sequence starts at the header numbers.
  const bool ok = read_image_token(f) == ImageFileKind::kAnimation && read_image_sequence(f, seq);
  vfs_close(f);
  return ok;
}

TEST(ReadImageSequence, EmbeddedAndNamedFrames) {
  test::TempDir dir;
  const Bytes rgba(4 * 4 * 4, 9);
  const std::string png = dir / "frame one.png";
  ASSERT_TRUE(write_png(png.c_str(), rgba.data(), 4, 4, 4));
  ImageSequence seq;
  // As the cases show, the header is sequence length, image count, tics per step and loop flag,
  // followed by that many image indices. Frames follow either as embedded J7 data or as the word
  // PNG with a path on the next line, trimmed so the file name may contain spaces.
  ASSERT_TRUE(read_seq("ANIM1 3 3 10 0\n0 2 1 \n" + j7_frame(4, 4, 40) + "PNG\n  " + png +
                           "  \n" + j7_frame(4, 4, 60),
                       seq))
      << image_last_error();
  EXPECT_EQ(seq.sequence, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(seq.tics_per_step, 10);
  EXPECT_FALSE(seq.loop);
  ASSERT_EQ(seq.images.size(), 3u);
  EXPECT_EQ(seq.images[0].pixels[0], 40);
  EXPECT_EQ(seq.images[1].pixels[0], 9);
  EXPECT_EQ(seq.images[2].pixels[0], 60);
  for (const PixelImage& img : seq.images) {
    EXPECT_EQ(img.pixels.size(), mip_chain_bytes(4, 4, 4));
  }
  // A sequence of length 3 stepping every 10 tics without looping holds its last
  // position from tic 20 on; looping wraps.
  const struct {
    int tic, start;
    bool loop;
    int step;
  } steps[] = {{0, 0, false, 0},   {9, 0, false, 0},  {10, 0, false, 1}, {19, 0, false, 1},
               {20, 0, false, 2},  {99999, 0, false, 2}, {30, 0, true, 0}, {45, 0, true, 1},
               {5, 50, false, 0},  {75, 50, true, 2}};
  // The step is (tic - start) / tics per step. Without looping it is clamped at length - 1, so tic
  // 99999 stays at 2; with looping it wraps, so tic 45 gives 4 % 3 = 1. A tic before the start
  // gives 0, and tic 75 from start 50 gives 25 / 10 = 2.
  for (const auto& s : steps) {
    EXPECT_EQ(animation_step(s.tic, s.start, 10, 3, s.loop), s.step) << s.tic << " " << s.loop;
  }
}

// Every frame ends as powers of two no larger than its own sides, e.g. 300 -> 256, 100 -> 64 and 3
// x 5 -> 2 x 4.
TEST(ReadImageSequence, FramesFitToPowersOfTwoAndTheLargestFrame) {
  const struct {
    int w, h, out_w, out_h;
  } cases[] = {{300, 300, 256, 256}, {512, 300, 256, 128}, {256, 100, 256, 64}, {3, 5, 2, 4}};
  for (const auto& c : cases) {
    ImageSequence seq;
    // Header "1 1 1 1 0": a one-entry sequence of one image at 1 tic a step, looping, with index
    // 0.
    ASSERT_TRUE(read_seq("ANIM1 1 1 1 1 0 " + j7_frame(c.w, c.h, 1), seq));
    EXPECT_TRUE(seq.loop);
    ASSERT_EQ(seq.images.size(), 1u);
    EXPECT_EQ(seq.images[0].width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(seq.images[0].height, c.out_h) << c.w << "x" << c.h;
    EXPECT_EQ(seq.images[0].pixels.size(), mip_chain_bytes(c.out_w, c.out_h, 4));
  }
}

// In these headers the first two numbers are sequence length and image count: a zero in either is
// a bad header. Two billion sequence entries run out of input, and two billion images fail at
// frame 1, which is absent.
TEST(ReadImageSequence, BadSequencesFailWithTheirMessages) {
  test::TempDir dir;
  const Bytes rgb(4 * 4 * 3, 9);
  const std::string rgb_png = dir / "rgb.png";
  ASSERT_TRUE(write_png(rgb_png.c_str(), rgb.data(), 4, 4, 3));
  const std::string missing = dir / "missing.png";
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"ANIM1 1 2 1 0 0 " + j7_frame(4, 4, 1) + "J6 4 4 ", "Error reading .seq frame 1"},
      {"ANIM1 1 2 1 0 0 " + j7_frame(4, 4, 1), "Error reading .seq frame 1"},
      {"ANIM1 1 1 1 0 0 J7 4 4 abc", "Error reading .seq frame 0"},
      {"ANIM1 1 1 1 0 0 PNG \n \n", "EOF while reading .seq"},
      {"ANIM1 1 1 1 0 0 PNG " + missing + "\n", "Can't read " + missing},
      {"ANIM1 1 2 1 0 0 " + j7_frame(4, 4, 1) + j7_frame(4, 8, 1),
       "Width/height mismatch reading .seq"},
      {"ANIM1 1 2 1 0 0 " + j7_frame(4, 4, 1) + "PNG " + rgb_png + "\n",
       "Depth mismatch reading .seq"},
      {"ANIM1 0 1 1 0 " + j7_frame(4, 4, 1), "Bad .seq header"},
      {"ANIM1 1 0 1 0 0", "Bad .seq header"},
      {"ANIM1 1 1", "Bad .seq header"},
      {"ANIM1 3 1 1 0 0 0", "EOF while reading .seq"},
      {"ANIM1 2 1 1 0 0 1 " + j7_frame(4, 4, 1), "Bad image index 1 in .seq"},
      {"ANIM1 2000000000 1 1 0 0 0 0", "EOF while reading .seq"},
      {"ANIM1 1 2000000000 1 0 0 " + j7_frame(4, 4, 1), "Error reading .seq frame 1"},
  };
  // Every case must return false, set image_last_error, log the same message followed by a
  // newline, and leave both images and sequence empty.
  for (const auto& c : cases) {
    LogCapture log;
    ImageSequence seq;
    EXPECT_FALSE(read_seq(c.bytes, seq)) << c.bytes.substr(0, 40);
    EXPECT_EQ(image_last_error(), c.error) << c.bytes.substr(0, 40);
    EXPECT_TRUE(log.has(c.error + "\n")) << c.error;
    EXPECT_TRUE(seq.images.empty());
    EXPECT_TRUE(seq.sequence.empty());
  }
}

// ---- fitting and reducing -----------------------------------------------------------------

TEST(FitPowerOfTwo, TheTwoRules) {
  const struct {
    int w, h;
    int below_w, below_h;  // create_texture's rule
    int fit_w, fit_h;      // sequence frames and CPU images
  } cases[] = {
      {256, 100, 128, 64, 256, 64}, {3, 2, 2, 1, 2, 2},     {1, 5, 1, 4, 1, 4},
      {2, 3, 1, 2, 2, 2},           {1000, 1, 512, 1, 512, 1}, {64, 64, 64, 64, 64, 64},
  };
  // When a side is not a power of two, the below rule takes each side to the largest power of two
  // strictly under it, never under 1: 256 x 100 -> 128 x 64, 2 x 3 -> 1 x 2. The fit rule takes
  // the largest power of two not above each side: 256 x 64 and 2 x 2.
  for (const auto& c : cases) {
    PixelImage below = flat(c.w, c.h, 3, 7), fit = below;
    const bool pow2 = is_power_of_two(c.w) && is_power_of_two(c.h);
    // Both return true only when they resized, and both leave a full chain for the new size.
    EXPECT_EQ(fit_below_power_of_two(below), !pow2);
    EXPECT_EQ(fit_to_power_of_two(fit), !pow2);
    EXPECT_EQ(below.width, c.below_w) << c.w << "x" << c.h;
    EXPECT_EQ(below.height, c.below_h) << c.w << "x" << c.h;
    EXPECT_EQ(fit.width, c.fit_w) << c.w << "x" << c.h;
    EXPECT_EQ(fit.height, c.fit_h) << c.w << "x" << c.h;
    EXPECT_EQ(below.pixels.size(), mip_chain_bytes(c.below_w, c.below_h, 3));
    EXPECT_EQ(fit.pixels.size(), mip_chain_bytes(c.fit_w, c.fit_h, 3));
  }
  for (const auto& [n, p] : std::vector<std::pair<int, bool>>{
           {0, false}, {1, true}, {2, true}, {3, false}, {1024, true}, {-4, false}}) {
    // Zero and negative numbers are not powers of two; 1 is.
    EXPECT_EQ(is_power_of_two(n), p) << n;
  }
}

TEST(FitPowerOfTwo, NearestNeighbourColumnsAndRows) {
  // 6 x 3 grey: value = 10 * row + column.
  Bytes top;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) top.push_back(static_cast<uint8_t>(10 * y + x));
  }
  PixelImage below = chain_of(6, 3, 1, top), fit = below;
  // The kept columns match source column x * 6 / 4 truncated, giving 0, 1, 3 and 4.
  ASSERT_TRUE(fit_below_power_of_two(below));  // 4 x 2: columns 0 1 3 4, rows 0 1
  EXPECT_EQ(level0(below), (Bytes{0, 1, 3, 4, 10, 11, 13, 14}));
  EXPECT_EQ(below.pixels[8], 5);  // the new chain: (0 + 1 + 10 + 11) / 4
  ASSERT_TRUE(fit_to_power_of_two(fit));  // 4 x 2 as well
  EXPECT_EQ(level0(fit), (Bytes{0, 1, 3, 4, 10, 11, 13, 14}));
}

// reduce_levels drops up to `levels` top levels but stops once the shorter side is 128 or less.
// 512 x 512 stops after two drops at 128 x 128, 1024 x 64 keeps its size, and 1024 x 256 drops
// once.
TEST(ReduceLevels, DetailStopsAt128AndPixelLimits) {
  const struct {
    int w, h, levels, out_w, out_h;
  } detail[] = {{512, 512, 3, 128, 128}, {1024, 64, 5, 1024, 64}, {256, 256, 0, 256, 256},
                {1024, 256, 9, 512, 128}};
  for (const auto& c : detail) {
    PixelImage img = flat(c.w, c.h, 3, 1);
    reduce_levels(img, c.levels);
    EXPECT_EQ(img.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(img.height, c.out_h) << c.w << "x" << c.h;
    EXPECT_EQ(img.pixels.size(), mip_chain_bytes(c.out_w, c.out_h, 3));
  }
  // The new top is the old second level.
  PixelImage img = chain_of(256, 256, 1, Bytes(65536, 0));
  // Byte 65536 is the first texel of level 1, right after the 256 x 256 level 0 at one byte a
  // texel.
  img.pixels[65536] = 77;
  reduce_levels(img, 1);
  EXPECT_EQ(img.pixels[0], 77);

  const struct {
    int w, h;
    int64_t max_pixels, floor;
    int out_w, out_h;
  } limits[] = {{512, 512, 65536, 16384, 256, 256}, {8192, 16, 65536, 16384, 4096, 8},
                {1024, 8, 65536, 16384, 1024, 8},   {256, 256, 100, 16384, 128, 128},
                {4, 4, 0, 0, 1, 1}};
  for (const auto& c : limits) {
    PixelImage p = flat(c.w, c.h, 4, 1);
    // reduce_to_pixels halves while the texel count is above both max_pixels and the floor, never
    // going below 1 x 1. 8192 x 16 = 131072 halves once to 32768, and with a maximum of 100 a 256
    // x 256 image stops at the floor, 128 x 128 = 16384.
    reduce_to_pixels(p, c.max_pixels, c.floor);
    EXPECT_EQ(p.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.out_h) << c.w << "x" << c.h;
  }
  const struct {
    int w, h, levels, out_w, out_h;
  } floored[] = {{512, 512, 1, 256, 256}, {512, 512, 9, 128, 128}, {256, 128, 3, 128, 64},
                 {128, 128, 2, 128, 128}};
  for (const auto& c : floored) {
    PixelImage p = flat(c.w, c.h, 4, 1);
    // With a floor of 16384, a level is dropped only while the count is above it: 256 x 128 =
    // 32768 drops once to 8192, while 128 x 128 = 16384 keeps its size.
    reduce_levels_above(p, c.levels, 16384);
    EXPECT_EQ(p.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.out_h) << c.w << "x" << c.h;
  }
  // Without a whole chain nothing is dropped.
  PixelImage bare{512, 512, 3, Bytes(512 * 512 * 3, 0)};
  // This image holds only level 0, so reduce_levels leaves it untouched.
  reduce_levels(bare, 3);
  EXPECT_EQ(bare.width, 512);
}

// Flat images lose levels until the longer side is 16: 512 -> 16 is five halvings, and 64 x 8
// takes two to reach 16 x 2.
TEST(DropFlatLevels, FlatImagesShrinkTo16) {
  const struct {
    int w, h, dropped, out_w, out_h;
  } cases[] = {{512, 512, 5, 16, 16}, {64, 8, 2, 16, 2}, {16, 16, 0, 16, 16}, {1, 64, 2, 1, 16}};
  for (const auto& c : cases) {
    PixelImage img = flat(c.w, c.h, 4, 90);
    // The return value counts the levels removed, and the chain is resized to match the new top.
    EXPECT_EQ(drop_flat_levels(img), c.dropped) << c.w << "x" << c.h;
    EXPECT_EQ(img.width, c.out_w);
    EXPECT_EQ(img.height, c.out_h);
    EXPECT_EQ(img.pixels.size(), mip_chain_bytes(c.out_w, c.out_h, 4));
  }
}

TEST(DropFlatLevels, FourIsFlatFiveIsDetail) {
  // 100 everywhere but one texel: the enlarged smaller level gives 100 there.
  const struct {
    uint8_t spot;
    int dropped;
  } cases[] = {{104, 1}, {105, 0}, {94, 1}, {93, 0}};
  // A 32 x 32 image can lose at most one level before reaching 16, so the count is 1 or 0. The
  // spot is the green channel of texel (5, 5).
  for (const auto& c : cases) {
    Bytes top(32 * 32 * 3, 100);
    top[(5 * 32 + 5) * 3 + 1] = c.spot;
    PixelImage img = chain_of(32, 32, 3, top);
    EXPECT_EQ(drop_flat_levels(img), c.dropped) << int{c.spot};
  }
  // A checkerboard has detail in every level.
  Bytes check(64 * 64);
  // Odd x + y gives 255 and even gives 0, so level 1 is a flat (0 + 255 + 255 + 0) / 4 -> 127, far
  // from every texel of level 0, and no level is dropped.
  for (size_t k = 0; k < check.size(); ++k) check[k] = static_cast<uint8_t>(((k % 64 + k / 64) % 2) ? 255 : 0);
  PixelImage img = chain_of(64, 64, 1, check);
  EXPECT_EQ(drop_flat_levels(img), 0);
  EXPECT_EQ(img.width, 64);
}

TEST(BorderColour, MostCommonEdgeBinRedFirstOnTies) {
  // 4 x 4: the twelve edge texels are 10 red, 2 grey; the middle is green.
  Bytes top(4 * 4 * 3, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = top.data() + (y * 4 + x) * 3;
      const bool edge = x == 0 || y == 0 || x == 3 || y == 3;
      const uint8_t grey[3] = {128, 128, 128}, red[3] = {250, 0, 0}, green[3] = {0, 255, 0};
      // Grey sits at (3, 2) and (3, 3), the right-edge texels below row 1. The other ten edge
      // texels are red and the four middle ones green.
      const uint8_t* c = !edge ? green : (x == 3 && y > 1) ? grey : red;
      std::copy(c, c + 3, p);
    }
  }
  // The channels start at 9, so a channel left unwritten would show.
  float rgb[3] = {9, 9, 9};
  border_colour(chain_of(4, 4, 3, top), rgb);
  EXPECT_FLOAT_EQ(rgb[0], 6.0f / 7.0f);  // 250 * 7 / 255 = 6
  EXPECT_FLOAT_EQ(rgb[1], 0.0f);
  EXPECT_FLOAT_EQ(rgb[2], 0.0f);
  // Blue and red counted alike: the bin that comes first in red, green, blue order wins.
  border_colour(chain_of(2, 1, 3, {0, 0, 255, 255, 0, 0}), rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.0f);
  EXPECT_FLOAT_EQ(rgb[2], 1.0f);
  // A 1 x 1 image is its own edge: grey 128 falls in bin 128 * 7 / 255 = 3.5 -> 3, reported as 3 /
  // 7.
  border_colour(chain_of(1, 1, 3, {128, 128, 128}), rgb);
  EXPECT_FLOAT_EQ(rgb[1], 3.0f / 7.0f);
}

// ---- plates and frames --------------------------------------------------------------------

TEST(NumberPlate, ColoursBetweenTheTwoAndClearsEveryLevelsEdge) {
  // 8 x 8 transparent white with an opaque black square (2..5) and one mid grey texel.
  PixelImage img{8, 8, 4, {}};
  for (int k = 0; k < 64; ++k) img.pixels.insert(img.pixels.end(), {255, 255, 255, 0});
  for (int y = 2; y < 6; ++y) {
    for (int x = 2; x < 6; ++x) {
      uint8_t* p = img.pixels.data() + (y * 8 + x) * 4;
      p[0] = p[1] = p[2] = static_cast<uint8_t>((x == 3 && y == 3) ? 128 : 0);
      p[3] = 255;
    }
  }
  // The expected mid grey follows second + (first - second) * 128 / 255 per channel, with the
  // product truncated towards zero. Green is 50 + trunc(-20.08) = 30, blue 100 + trunc(-50.2) = 50
  // and red trunc(100.4) = 100.
  const uint8_t first[3] = {200, 10, 0}, second[3] = {0, 50, 100};
  // The image holds only level 0 going in; colour_number_plate leaves a full chain, as the size
  // check shows.
  colour_number_plate(img, first, second);
  ASSERT_EQ(img.pixels.size(), mip_chain_bytes(8, 8, 4));
  const auto texel = [&](int level, int x, int y) {
    int lw = 0, lh = 0;
    const size_t at = mip_level_offset(8, 8, 4, level, &lw, &lh);
    const uint8_t* p = img.pixels.data() + at + (size_t(y) * lw + x) * 4;
    return Bytes(p, p + 4);
  };
  EXPECT_EQ(texel(0, 2, 2), (Bytes{0, 50, 100, 255}));   // black takes the second colour
  EXPECT_EQ(texel(0, 3, 3), (Bytes{100, 30, 50, 255}));  // truncated towards zero
  EXPECT_EQ(texel(0, 1, 1), (Bytes{200, 10, 0, 0}));     // white takes the first, alpha kept
  // Level 1 texel (1, 1) averages level-0 rows and columns 2 and 3: three texels of (0, 50, 100)
  // and one of (100, 30, 50). That gives red 100 / 4 = 25, green 180 / 4 = 45 and blue 350 / 4 ->
  // 87.
  EXPECT_EQ(texel(1, 1, 1), (Bytes{25, 45, 87, 255}));   // built before the edges go
  const Bytes clear = {255, 255, 255, 0};
  // Levels 0 to 3 are 8, 4, 2 and 1 wide. Every outer row and column of each is transparent white,
  // and the 1 x 1 level is all edge.
  for (int level = 0; level < 4; ++level) {
    int lw = 0, lh = 0;
    mip_level_offset(8, 8, 4, level, &lw, &lh);
    for (int k = 0; k < lw; ++k) {
      EXPECT_EQ(texel(level, k, 0), clear) << level;
      EXPECT_EQ(texel(level, k, lh - 1), clear) << level;
      EXPECT_EQ(texel(level, 0, k), clear) << level;
      EXPECT_EQ(texel(level, lw - 1, k), clear) << level;
    }
  }
}

TEST(PasteFrameRect, StraightAlphaRules) {
  const struct {
    const char* what;
    Bytes src, dst, out;
  } cases[] = {
      {"clear over clear is copied", {10, 20, 30, 0}, {1, 2, 3, 0}, {10, 20, 30, 0}},
      {"clear over half leaves it", {10, 20, 30, 0}, {1, 2, 3, 128}, {1, 2, 3, 128}},
      {"opaque is copied", {10, 20, 30, 255}, {1, 2, 3, 128}, {10, 20, 30, 255}},
      {"anything over clear is copied", {10, 20, 30, 100}, {1, 2, 3, 0}, {10, 20, 30, 100}},
      {"over opaque", {200, 100, 0, 100}, {0, 50, 250, 255}, {78, 69, 151, 255}},
      {"over partly clear", {200, 100, 0, 100}, {0, 50, 250, 128}, {112, 78, 109, 177}},
  };
  // The blends are straight-alpha "over" with truncation. Over opaque, red is 200 * 100 / 255 =
  // 78.4 -> 78. Over alpha 128, the result alpha is 100 + 128 * 155 / 255 = 177.8 -> 177 and red
  // is 200 * 100 / 177.8 = 112.5 -> 112.
  for (const auto& c : cases) {
    const PixelImage src = chain_of(1, 1, 4, c.src);
    PixelImage dst = chain_of(1, 1, 4, c.dst);
    // Positions and sizes are fractions of the image size, so 0, 0, 1, 1 covers the whole 1 x 1
    // image.
    EXPECT_TRUE(paste_frame_rect(src, dst, 0, 0, 0, 0, 1, 1)) << c.what;
    EXPECT_EQ(level0(dst), c.out) << c.what;
  }
}

TEST(PasteFrameRect, PlacementRoundingAndClipping) {
  Bytes top;
  for (int k = 0; k < 64; ++k) top.insert(top.end(), {static_cast<uint8_t>(k), 1, 2});
  const PixelImage src = chain_of(8, 8, 3, top);  // red = 8 * row + column
  const auto red_row = [](const PixelImage& img, int y) {
    Bytes out;
    for (int x = 0; x < 8; ++x) out.push_back(img.pixels[size_t(y * 8 + x) * 3]);
    return out;
  };
  const struct {
    const char* what;
    // Each value is scaled by 8 to texels before rounding or truncation.
    double sx, sy, dx, dy, w, h;
    bool ok;
    int row;
    Bytes red;  // destination row `row` afterwards
  } cases[] = {
      // Source (2, 4), destination (6, r(0.8) = 1), 4 x trunc(1.6) = 1, cut at the edge.
      {"clipped right", 0.25, 0.5, 0.75, 0.1, 0.5, 0.2, true, 1, {0, 0, 0, 0, 0, 0, 34, 35}},
      // 2.5 rounds down to 2, 3.5 to 3.
      {"halves round down", 0.3125, 0, 0.4375, 0, 0.25, 0.125, true, 0,
       {0, 0, 0, 2, 3, 0, 0, 0}},
      {"negative destination", 0, 0, -0.25, 0, 0.5, 0.125, true, 0, {2, 3, 0, 0, 0, 0, 0, 0}},
      {"wholly outside", 0, 0, 1.5, 0, 0.5, 0.5, false, 0, Bytes(8, 0)},
      {"empty", 0, 0, 0, 0, 0.1, 0.5, false, 0, Bytes(8, 0)},
      {"not a number", 0, 0, std::nan(""), 0, 0.5, 0.5, false, 0, Bytes(8, 0)},
      {"huge", 0, 0, 0, 0, 1e300, 1e300, true, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  // In "negative destination" four source columns land from x = -2, so only source columns 2 and 3
  // remain, at 0 and 1. "Empty" scales 0.1 to under one texel, and a NaN position is refused. A
  // huge size is clipped to the whole image and returns true.
  for (const auto& c : cases) {
    PixelImage dst = flat(8, 8, 3, 0);
    EXPECT_EQ(paste_frame_rect(src, dst, c.sx, c.sy, c.dx, c.dy, c.w, c.h), c.ok) << c.what;
    EXPECT_EQ(red_row(dst, c.row), c.red) << c.what;
  }
  PixelImage rgba = flat(8, 8, 4, 0);
  EXPECT_FALSE(paste_frame_rect(src, rgba, 0, 0, 0, 0, 1, 1));  // depths differ
}

TEST(ChainHelpers, LevelOffsetsAndWideningToRgba) {
  const struct {
    int level;
    size_t offset;
    int w, h;
  } cases[] = {{0, 0, 4, 2}, {1, 32, 2, 1}, {2, 40, 1, 1}, {3, 44, 0, 0}, {-1, 0, 0, 0}};
  // For a 4 x 2 RGBA chain, level 0 is 32 bytes, level 1 (2 x 1) starts at 32 and level 2 (1 x 1)
  // at 40. Level 3 returns 44, the chain's end, with size 0 x 0, and level -1 returns 0 with 0 x
  // 0.
  for (const auto& c : cases) {
    int w = -1, h = -1;
    EXPECT_EQ(mip_level_offset(4, 2, 4, c.level, &w, &h), c.offset) << c.level;
    EXPECT_EQ(w, c.w) << c.level;
    EXPECT_EQ(h, c.h) << c.level;
  }
  PixelImage img = chain_of(2, 1, 3, {10, 20, 30, 40, 50, 60});
  // An alpha of 255 is added to every level, including the 1 x 1 level (25, 35, 45), giving a
  // 12-byte RGBA chain.
  widen_to_rgba(img);
  EXPECT_EQ(img.depth, 4);
  EXPECT_EQ(img.pixels, (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 25, 35, 45, 255}));
}

}  // namespace
}  // namespace ks

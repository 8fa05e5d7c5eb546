// 8-bit PNG reading with the info text (text chunks and the ".info" side file), and the
// custom mip levels that a "[mip_custom]" picture carries.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "image/image_files.h"
#include "image/image_internal.h"
#include "platform/vant.h"

namespace ks {

namespace {

using image_detail::fail;

struct PngDecode {
  std::vector<uint8_t>* pixels;  // level 0, grown row by row as the data arrives
  std::string* text;
  png_uint_32 width = 0, height = 0;
  int channels = 0;
};

void append_texts(png_structp png, png_infop info, std::string* out) {
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int k = 0; k < count; ++k) {
    if (text[k].text != nullptr) out->append(text[k].text);
  }
}

// Everything that may longjmp happens between setjmp and the return of this function,
// which itself owns no objects with destructors.
bool decode_png(png_structp png, png_infop info, png_infop end_info, PngDecode* r) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_uint_32 w = 0, h = 0;
  int color = 0, bits = 0;
  if (!image_detail::begin_png_decode(png, info, w, h, color, bits)) return false;
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (bits == 16) png_set_strip_16(png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = ((color & PNG_COLOR_MASK_ALPHA) != 0 || has_trns) ? 4 : 3;
  const size_t rowbytes = size_t{w} * static_cast<size_t>(channels);
  if (png_get_channels(png, info) != channels || png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != rowbytes) {
    return fail("Unexpected PNG layout");
  }
  append_texts(png, info, r->text);
  r->pixels->clear();
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) {
      // The first pass visits every row in order, so the buffer grows with the data.
      if (pass == 0) r->pixels->resize(size_t{y + 1} * rowbytes);
      png_read_row(png, r->pixels->data() + size_t{y} * rowbytes, nullptr);
    }
  }
  png_read_end(png, end_info);
  append_texts(png, end_info, r->text);
  r->width = w;
  r->height = h;
  r->channels = channels;
  return true;
}

bool decode_png_file(VfsFile* f, std::vector<uint8_t>& pixels, std::string& text, int& width,
                     int& height, int& depth) {
  pixels.clear();
  text.clear();
  if (f == nullptr) return fail("Can't open PNG");
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, image_detail::png_error_quiet,
                             image_detail::png_warning_quiet);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  png_infop end_info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || end_info == nullptr) {
    png_destroy_read_struct(&png, &info, &end_info);
    return fail("Out of memory for PNG");
  }
  image_detail::PngSource source{f};
  png_set_read_fn(png, &source, image_detail::png_read_vfs);
  image_detail::limit_png_reader(png);
  PngDecode r{&pixels, &text};
  const bool ok = decode_png(png, info, end_info, &r);
  png_destroy_read_struct(&png, &info, &end_info);
  if (!ok) {
    pixels.clear();
    text.clear();
    return false;
  }
  width = static_cast<int>(r.width);
  height = static_cast<int>(r.height);
  depth = r.channels;
  return true;
}

// Copies the w x h block at (x, y) of a `pw` x `ph` picture into `dst`; texels outside the
// picture stay as they are.
void copy_block(const uint8_t* pic, int pw, int ph, int depth, int x, int y, int w, int h,
                uint8_t* dst) {
  const size_t d = static_cast<size_t>(depth);
  for (int row = 0; row < h && y + row < ph; ++row) {
    const int n = std::min(w, pw - x);
    if (n <= 0) return;
    std::memcpy(dst + static_cast<size_t>(row) * static_cast<size_t>(w) * d,
                pic + (static_cast<size_t>(y + row) * static_cast<size_t>(pw) +
                       static_cast<size_t>(x)) * d,
                static_cast<size_t>(n) * d);
  }
}

// Level 0 is the top two thirds of the picture; the smaller levels sit below it and to the
// right, each placed under the previous one while it fits, else beside it.
void take_custom_mips(std::vector<uint8_t>& pic, int w, int h, int depth, const char* name,
                      PixelImage& out) {
  const bool exact = (2 * int64_t{h}) % 3 == 0;
  const int h0 = std::max(1, static_cast<int>(2 * int64_t{h} / 3));
  std::vector<uint8_t> chain(mip_chain_bytes(w, h0, depth), 0);
  if (!exact) {
    vant_log("Warning: Invalid height for custom MIP map in '%.950s'\n", name);
    // The levels below can't be found in such a picture: make them from level 0.
    copy_block(pic.data(), w, h, depth, 0, 0, w, h0, chain.data());
    build_mip_chain(chain.data(), w, h0, depth, MipAlphaMode::kAverage);
  } else {
    int lw = w, lh = h0, x = 0, y = 0;
    size_t at = 0;
    for (;;) {
      copy_block(pic.data(), w, h, depth, x, y, lw, lh, chain.data() + at);
      at += static_cast<size_t>(lw) * static_cast<size_t>(lh) * static_cast<size_t>(depth);
      if (int64_t{lw} * lh == 1) break;
      if (y + lh < h) {
        y += lh;
      } else {
        x += lw;
      }
      lw = std::max(1, lw / 2);
      lh = std::max(1, lh / 2);
    }
  }
  out.width = w;
  out.height = h0;
  out.depth = depth;
  out.pixels = std::move(chain);
}

void finish_png(std::vector<uint8_t>& pixels, int w, int h, int depth, const char* name,
                PngImage& out) {
  out.custom_mips = out.info.find("[mip_custom]") != std::string::npos;
  if (out.custom_mips) {
    take_custom_mips(pixels, w, h, depth, name, out.image);
    return;
  }
  const MipAlphaMode mode = out.info.find("[mip_max_alpha]") != std::string::npos
                                ? MipAlphaMode::kMaximum
                                : MipAlphaMode::kAverage;
  pixels.resize(mip_chain_bytes(w, h, depth));
  build_mip_chain(pixels.data(), w, h, depth, mode);
  out.image.width = w;
  out.image.height = h;
  out.image.depth = depth;
  out.image.pixels = std::move(pixels);
}

}  // namespace

bool read_png_file(VfsFile* f, PngImage& out) {
  out = PngImage{};
  std::vector<uint8_t> pixels;
  int w = 0, h = 0, depth = 0;
  if (!decode_png_file(f, pixels, out.info, w, h, depth)) return false;
  finish_png(pixels, w, h, depth, "", out);
  return true;
}

bool read_png(const char* name, PngImage& out) {
  out = PngImage{};
  VfsFile* f = name != nullptr ? vfs_open(name, "rb") : nullptr;
  if (f == nullptr) return fail("Can't open PNG");
  std::vector<uint8_t> pixels;
  int w = 0, h = 0, depth = 0;
  const bool ok = decode_png_file(f, pixels, out.info, w, h, depth);
  vfs_close(f);
  if (!ok) return false;
  const std::string side = std::string(name) + ".info";
  if (const std::optional<std::string> extra = file_to_string(side.c_str())) {
    out.info += extra->c_str();
  }
  finish_png(pixels, w, h, depth, name, out);
  return true;
}

}  // namespace ks

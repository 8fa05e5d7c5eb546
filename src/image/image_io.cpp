// Image input and output without GL.
//
//   1. the mip-chain builder
//   2. PPM and PGM readers
//   3. PNG through libpng: 16-bit grey reading; 16-bit grey, 8-bit RGB and RGBA writing
//   4. PPM and PGM writers
#include "image/image_io.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "fs/vfs.h"
#include "image/image_files.h"
#include "image/image_internal.h"
#include "platform/vant.h"

namespace ks {

namespace image_detail {

namespace {
// One process-wide string holds the last failure. Every fail, fail_logged and png_error_quiet call
// overwrites it, so a pointer from image_last_error stays valid only until the next failure is
// recorded.
std::string g_last_error;
}  // namespace

bool fail(const std::string& text) {
  g_last_error = text;
  return false;
}

bool fail_logged(const std::string& text) {
  g_last_error = text;
  vant_log("%s\n", text.c_str());
  return false;
}

bool read_exact(VfsFile* f, std::vector<uint8_t>& out, size_t count) {
  // Growing by at most 1 MiB per read keeps allocation close to the data that actually arrives.
  // With count 10 MiB and a 3-byte file, out grows to 1 MiB, the read gets 3 bytes, and out is
  // trimmed to 3.
  constexpr size_t kChunk = size_t{1} << 20;
  out.clear();
  while (out.size() < count) {
    const size_t want = std::min(kChunk, count - out.size());
    const size_t at = out.size();
    out.resize(at + want);
    const size_t got = vfs_read(f, out.data() + at, want);
    // A short read trims out to the bytes really read and returns false. A count of 0 skips the
    // loop and succeeds with out empty.
    if (got != want) {
      out.resize(at + got);
      return false;
    }
  }
  return true;
}

}  // namespace image_detail

using image_detail::fail;
using image_detail::read_exact;

// The pointer aims into g_last_error, which holds the empty string until the first failure.
const char* image_last_error() { return image_detail::g_last_error.c_str(); }

// ---- 1. the mip-chain builder ---------------------------------------------------------

size_t mip_chain_bytes(int width, int height, int depth) {
  // Non-positive sizes give 0, which matches build_mip_chain doing nothing for them.
  if (width <= 0 || height <= 0 || depth <= 0) return 0;
  size_t total = 0;
  size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  // Each level halves both sides, never below 1, down to 1 x 1. For 5 x 3 the levels are 15, 2 x 1
  // = 2 and 1 x 1 = 1, so 18 pixels times depth.
  for (;;) {
    total += w * h;
    if (w * h == 1) break;
    w = std::max<size_t>(1, w / 2);
    h = std::max<size_t>(1, h / 2);
  }
  return total * static_cast<size_t>(depth);
}

// The caller must give a buffer of mip_chain_bytes(width, height, depth) bytes with level 0 at its
// start. Each level is written directly after the one it is made from.
void build_mip_chain(uint8_t* pixels, int width, int height, int depth, MipAlphaMode mode) {
  if (pixels == nullptr || width <= 0 || height <= 0 || depth <= 0) return;
  const size_t d = static_cast<size_t>(depth);
  size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  uint8_t* src = pixels;
  while (w * h > 1) {
    const size_t nw = std::max<size_t>(1, w / 2), nh = std::max<size_t>(1, h / 2);
    // This is the same back-to-back layout that mip_chain_bytes counts.
    uint8_t* dst = src + w * h * d;
    for (size_t y = 0; y < nh; ++y) {
      for (size_t x = 0; x < nw; ++x) {
        uint8_t* out = dst + (y * nw + x) * d;
        // Each output pixel takes a 2 x 2 block. With an odd side, the last column or row is never
        // read: for width 5, nw is 2 and only columns 0..3 are used.
        if (w > 1 && h > 1) {
          const uint8_t* p[4] = {src + ((2 * y) * w + 2 * x) * d,
                                 src + ((2 * y) * w + 2 * x + 1) * d,
                                 src + ((2 * y + 1) * w + 2 * x) * d,
                                 src + ((2 * y + 1) * w + 2 * x + 1) * d};
          // With four channels, colour is averaged weighted by alpha so transparent texels do not
          // bleed in. For colours 200, 0, 0, 0 with alphas 255, 0, 0, 0: s = 255 and v = 200,
          // where a plain average would give 50.
          if (d == 4) {
            const unsigned s = unsigned{p[0][3]} + p[1][3] + p[2][3] + p[3][3];
            for (size_t c = 0; c < 3; ++c) {
              unsigned v;
              // The plain average is used when s is 0, which would divide by zero, and when s is
              // 1020 (all four opaque), where both averages agree.
              if (s > 0 && s < 1020) {
                v = (unsigned{p[0][c]} * p[0][3] + unsigned{p[1][c]} * p[1][3] +
                     unsigned{p[2][c]} * p[2][3] + unsigned{p[3][c]} * p[3][3]) /
                    s;
              } else {
                v = (unsigned{p[0][c]} + p[1][c] + p[2][c] + p[3][c]) / 4;
              }
              out[c] = static_cast<uint8_t>(v);
            }
            // With alphas 255, 0, 0, 0, kMaximum keeps 255 and kAverage gives 255 / 4 = 63,
            // truncated.
            out[3] = mode == MipAlphaMode::kMaximum
                         ? std::max({p[0][3], p[1][3], p[2][3], p[3][3]})
                         : static_cast<uint8_t>(s / 4);
          } else {
            // Other depths get a plain truncated box average per channel.
            for (size_t c = 0; c < d; ++c) {
              out[c] = static_cast<uint8_t>(
                  (unsigned{p[0][c]} + p[1][c] + p[2][c] + p[3][c]) / 4);
            }
          }
        } else {
          // A one-wide or one-high level: pairs along the other side.
          const uint8_t* a = w > 1 ? src + (2 * x) * d : src + (2 * y) * w * d;
          // When w > 1 (so h is 1), horizontal neighbours are paired. Otherwise w is 1, the row
          // stride is d bytes, and rows 2y and 2y + 1 are paired.
          const uint8_t* b = w > 1 ? src + (2 * x + 1) * d : src + (2 * y + 1) * w * d;
          for (size_t c = 0; c < d; ++c) {
            out[c] = static_cast<uint8_t>((unsigned{a[c]} + b[c]) / 2);
          }
        }
      }
    }
    // The level just written becomes the source. The loop stops once a 1 x 1 level has been
    // produced.
    src = dst;
    w = nw;
    h = nh;
  }
}

// ---- 2. PPM and PGM readers -----------------------------------------------------------

namespace {

// Reads the magic token and the three header numbers. `raw` / `text` are the two accepted
// tokens ("P6"/"P3", "P5"/"P2").
bool read_pnm_header(VfsFile* f, const char* raw, const char* text, const char* parse_error,
                     const char* dims_error, bool* is_raw, int* w, int* h, int* maxval) {
  // "%15s" leaves room for the terminator in the 16 bytes.
  char token[16] = {};
  if (f == nullptr) return fail(parse_error);
  // A null file or a missing token fails with the caller's parse text. An unrecognised token fails
  // the same way.
  if (vfs_scan(f, "%15s", token) != 1) return fail(parse_error);
  if (std::strcmp(token, raw) == 0) {
    *is_raw = true;
  } else if (std::strcmp(token, text) == 0) {
    *is_raw = false;
  } else {
    return fail(parse_error);
  }
  int v[3];
  for (int& x : v) {
    skip_comments(f);
    x = read_int(f);
    // INT_MIN is taken as "no number read". Negative values are refused along with it.
    if (x == INT_MIN || x < 0) return fail(dims_error);
  }
  // Zero sizes and a zero maximum would divide by zero or make empty chains.
  if (v[0] == 0 || v[1] == 0 || v[2] == 0 ||
      int64_t{v[0]} * int64_t{v[1]} > kMaxImagePixels) {
    return fail(dims_error);
  }
  *w = v[0];
  *h = v[1];
  *maxval = v[2];
  return true;
}

// The sample is scaled by v * 255 / maxval, truncated and then clamped. With maxval 1023, sample
// 512 gives 127 and 1023 gives 255. Values above maxval become 255, and any negative value becomes
// 0.
inline uint8_t scale_sample(int v, int maxval) {
  const int64_t s = int64_t{v} * 255 / maxval;
  return static_cast<uint8_t>(std::clamp<int64_t>(s, 0, 255));
}

// Level-0 samples of a PNM body into out[0 .. count).
bool read_pnm_body(VfsFile* f, bool is_raw, int maxval, size_t count,
                   std::vector<uint8_t>& out) {
  if (is_raw) {
    // Only one byte between the header and the samples is consumed.
    vfs_getc(f);  // the one separator byte after the maximum value
    if (!read_exact(f, out, count)) return fail("Unexpected end of image data");
    if (maxval != 255) {
      // With maxval 15, a byte of 15 becomes 255.
      for (uint8_t& b : out) b = scale_sample(b, maxval);
    }
    return true;
  }
  // Missing samples count as -1; once the file has ended the rest are all missing.
  out.assign(count, scale_sample(-1, maxval));
  for (size_t k = 0; k < count; ++k) {
    skip_comments(f);
    const int v = read_int(f);
    // A token that is not a number leaves that sample at 0 and moves on. At end of file the loop
    // stops, and the function still succeeds with the remaining samples left at 0.
    if (v != INT_MIN) {
      out[k] = scale_sample(v, maxval);
    } else if (vfs_peekc(f) == -1) {
      break;
    }
  }
  return true;
}

}  // namespace

bool read_ppm(VfsFile* f, PixelImage& out) {
  // Resetting first means any failure leaves an empty image behind.
  out = PixelImage{};
  bool is_raw = false;
  int w = 0, h = 0, maxval = 0;
  if (!read_pnm_header(f, "P6", "P3", "Can't parse PPM header", "Can't get PPM dimensions",
                       &is_raw, &w, &h, &maxval)) {
    return false;
  }
  // The header cap of 2^26 pixels keeps count far inside size_t.
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  std::vector<uint8_t> px;
  if (!read_pnm_body(f, is_raw, maxval, count, px)) return false;
  // The buffer is extended past level 0 to hold the whole chain. For 2 x 2 it grows from 12 bytes
  // to 12 + 3 = 15 before the chain is filled in.
  px.resize(mip_chain_bytes(w, h, 3));
  build_mip_chain(px.data(), w, h, 3, MipAlphaMode::kAverage);
  out.width = w;
  out.height = h;
  out.depth = 3;
  out.pixels = std::move(px);
  return true;
}

// Unlike read_ppm, no mip chain is built, so pixels holds level 0 only.
bool read_pgm(VfsFile* f, PixelImage& out) {
  out = PixelImage{};
  bool is_raw = false;
  int w = 0, h = 0, maxval = 0;
  if (!read_pnm_header(f, "P5", "P2", "Can't parse PGM header", "Can't get PGM dimensions",
                       &is_raw, &w, &h, &maxval)) {
    return false;
  }
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> px;
  if (!read_pnm_body(f, is_raw, maxval, count, px)) return false;
  out.width = w;
  out.height = h;
  out.depth = 1;
  out.pixels = std::move(px);
  return true;
}

// ---- 3. PNG ---------------------------------------------------------------------------

// libpng reports errors by longjmp; these callbacks keep no objects with destructors on
// the frames it jumps over.
void image_detail::png_read_vfs(png_structp png, png_bytep data, png_size_t length) {
  // The io pointer must be the PngSource set by png_set_read_fn. A short read longjmps out before
  // any bookkeeping changes.
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  if (vfs_read(s->file, data, length) != length) png_error(png, "Unexpected end of PNG data");
  // The file is tracked as absolute offsets [pos, end). Every chunk header that starts before end
  // is copied into head, byte by byte.
  const uint64_t end = s->pos + length;
  // Chunk headers that this read delivers, whole or in part.
  while (s->chunk < end) {
    // A header can be split across reads. When this read ends inside one, the bytes seen so far
    // stay in head, and the next call resumes from max(chunk, pos).
    const uint64_t from = std::max(s->chunk, s->pos), to = std::min(s->chunk + 8, end);
    for (uint64_t k = from; k < to; ++k) s->head[k - s->chunk] = data[k - s->pos];
    if (to < s->chunk + 8) break;  // the rest of the header comes with the next read
    const uint32_t n = (uint32_t{s->head[0]} << 24) | (uint32_t{s->head[1]} << 16) |
                       (uint32_t{s->head[2]} << 8) | uint32_t{s->head[3]};
    // The length is big-endian. IDAT is exempt because its data is streamed into the decoder
    // rather than allocated whole.
    if (n > kMaxPngChunk && std::memcmp(s->head + 4, "IDAT", 4) != 0) {
      png_error(png, "PNG chunk too large");
    }
    // The 12 bytes are the length, type and CRC around the data. For a 13-byte IHDR at offset 8,
    // the next header is at 33.
    s->chunk += uint64_t{n} + 12;
  }
  s->pos = end;
}

// The text is stored before the jump so the setjmp caller can simply return false.
void image_detail::png_error_quiet(png_structp png, png_const_charp msg) {
  image_detail::g_last_error = msg != nullptr ? msg : "PNG error";
  png_longjmp(png, 1);
}

void image_detail::png_warning_quiet(png_structp, png_const_charp) {}

// This matches the 8 MiB refusal in png_read_vfs. It also bounds to 1000 the number of ancillary
// chunks libpng keeps.
void image_detail::limit_png_reader(png_structp png) {
  png_set_chunk_malloc_max(png, image_detail::kMaxPngChunk);
  png_set_chunk_cache_max(png, 1000);
}

bool image_detail::begin_png_decode(png_structp png, png_infop info, png_uint_32& width,
                                    png_uint_32& height, int& color, int& bits) {
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  // This failure returns normally rather than longjmp'ing. The 64-bit product avoids overflow of
  // the 32-bit sides.
  if (width == 0 || height == 0 || int64_t{width} * int64_t{height} > kMaxImagePixels) {
    return fail("PNG too large");
  }
  color = png_get_color_type(png, info);
  bits = png_get_bit_depth(png, info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  return true;
}

namespace {

using image_detail::png_error_quiet;
using image_detail::png_read_vfs;
using image_detail::png_warning_quiet;

void png_write_vfs(png_structp png, png_bytep data, png_size_t length) {
  auto* f = static_cast<VfsFile*>(png_get_io_ptr(png));
  if (vfs_write(f, data, length) != length) png_error(png, "Write failed");
}

void png_flush_vfs(png_structp) {}

struct Gray16Read {
  std::vector<uint16_t>* samples;
  png_uint_32 width = 0, height = 0;
  std::vector<png_bytep>* rows;
};

// Everything that may longjmp happens between setjmp and the return of this function,
// which itself owns no objects with destructors.
bool decode_gray16(png_structp png, png_infop info, Gray16Read* r) {
  // A nonzero return means png_error_quiet jumped here with the error text already stored.
  if (setjmp(png_jmpbuf(png))) return false;
  png_uint_32 w = 0, h = 0;
  int color = 0, bits = 0;
  if (!image_detail::begin_png_decode(png, info, w, h, color, bits)) return false;
  if ((color & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_strip_alpha(png);
  }
  if ((color & PNG_COLOR_MASK_COLOR) != 0) {
    // Error action 1 converts silently, and the negative weights ask libpng for its default
    // coefficients.
    png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  }
  const uint16_t probe = 1;
  const bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  // PNG stores 16-bit samples big-endian, so little-endian hosts need the swap to get host order.
  if (bits == 16 && little) png_set_swap(png);
  png_read_update_info(png, info);
  const int out_bits = png_get_bit_depth(png, info);
  const size_t rowbytes = png_get_rowbytes(png, info);
  // After the transforms there must be exactly one channel and tightly packed rows. For w = 100 at
  // 16 bits that is 200 bytes.
  if (png_get_channels(png, info) != 1 || rowbytes != size_t{w} * (out_bits == 16 ? 2 : 1)) {
    return fail("Unexpected PNG layout");
  }
  r->samples->assign(size_t{w} * size_t{h}, 0);
  r->rows->resize(h);
  // 8-bit rows land in the second half of each 16-bit row and are widened in place.
  auto* base = reinterpret_cast<uint8_t*>(r->samples->data());
  for (png_uint_32 y = 0; y < h; ++y) {
    uint8_t* row = base + size_t{y} * size_t{w} * 2;
    (*r->rows)[y] = out_bits == 16 ? row : row + w;
  }
  png_read_image(png, r->rows->data());
  // Passing nullptr reads past trailing chunks without keeping them.
  png_read_end(png, nullptr);
  if (out_bits != 16) {
    for (png_uint_32 y = 0; y < h; ++y) {
      uint16_t* row = r->samples->data() + size_t{y} * size_t{w};
      const uint8_t* bytes = base + size_t{y} * size_t{w} * 2 + w;
      // Working left to right, writing sample x touches bytes 2x and 2x + 1, which lie at or
      // before byte w + x, and that byte is read first. The factor 257 maps 255 to 65535 and 128
      // to 32896.
      for (png_uint_32 x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(bytes[x] * 257u);
    }
  }
  r->width = w;
  r->height = h;
  return true;
}

enum class PngLayout { kGray16, kRgb, kRgba };

struct PngWrite {
  const uint8_t* data;
  int width, height;
  PngLayout layout;
  bool bottom_up;
  std::vector<uint8_t>* row;
  std::vector<png_text>* chunks;
};

bool encode_png(png_structp png, png_infop info, PngWrite* wr) {
  // After png_error_quiet jumps here, the caller's objects are still intact for cleanup.
  if (setjmp(png_jmpbuf(png))) return false;
  const auto w = static_cast<png_uint_32>(wr->width);
  const auto h = static_cast<png_uint_32>(wr->height);
  const bool gray16 = wr->layout == PngLayout::kGray16;
  const int color = gray16                            ? PNG_COLOR_TYPE_GRAY
                    : wr->layout == PngLayout::kRgb ? PNG_COLOR_TYPE_RGB
                                                      : PNG_COLOR_TYPE_RGB_ALPHA;
  // Only the grey layout uses 16 bits; RGB and RGBA are 8-bit.
  png_set_IHDR(png, info, w, h, gray16 ? 16 : 8, color, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!wr->chunks->empty()) {
    png_set_text(png, info, wr->chunks->data(), static_cast<int>(wr->chunks->size()));
  }
  png_write_info(png, info);
  // Source rows are tightly packed at 2, 3 or 4 bytes per pixel.
  const size_t rowbytes = size_t{w} * (gray16 ? 2 : wr->layout == PngLayout::kRgb ? 3 : 4);
  wr->row->resize(rowbytes);
  for (png_uint_32 y = 0; y < h; ++y) {
    // With bottom_up and h = 3, file row 0 comes from source row 2.
    const png_uint_32 src_y = wr->bottom_up ? h - 1 - y : y;
    const uint8_t* src = wr->data + size_t{src_y} * rowbytes;
    if (gray16) {
      // Host order in, big-endian out.
      const auto* s = reinterpret_cast<const uint16_t*>(src);
      uint8_t* d = wr->row->data();
      for (png_uint_32 x = 0; x < w; ++x) {
        uint16_t v;
        // memcpy allows source samples that are not aligned for uint16_t. The high byte is written
        // first, so 0x1234 is stored as 12 34.
        std::memcpy(&v, s + x, 2);
        d[2 * x] = static_cast<uint8_t>(v >> 8);
        d[2 * x + 1] = static_cast<uint8_t>(v & 0xff);
      }
    } else {
      std::memcpy(wr->row->data(), src, rowbytes);
    }
    png_write_row(png, wr->row->data());
  }
  png_write_end(png, info);
  return true;
}

bool write_png_common(const char* name, const uint8_t* data, int width, int height,
                      PngLayout layout, bool bottom_up, const std::vector<std::string>& texts) {
  if (name == nullptr || data == nullptr || width <= 0 || height <= 0) {
    return fail("Bad image size");
  }
  // The file stays a replacement until vfs_commit, and vfs_close on the failure paths leaves the
  // old file as it was.
  VfsFile* f = vfs_open_replace(name);
  if (f == nullptr) return fail("Can't open file for writing");
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_quiet, png_warning_quiet);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    vfs_close(f);
    return fail("Out of memory for PNG");
  }
  png_set_write_fn(png, f, png_write_vfs, png_flush_vfs);
  // png_text wants non-const char pointers, hence the static array for the key and the const_cast
  // for the text. The texts must outlive encode_png, which this frame guarantees.
  static char kKey[] = "Comment";
  std::vector<png_text> chunks(texts.size());
  for (size_t k = 0; k < texts.size(); ++k) {
    chunks[k].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[k].key = kKey;
    chunks[k].text = const_cast<char*>(texts[k].c_str());
    chunks[k].text_length = texts[k].size();
  }
  // The row buffer and the chunks live in this frame, so libpng's longjmp inside encode_png skips
  // no destructors.
  std::vector<uint8_t> row;
  PngWrite wr{data, width, height, layout, bottom_up, &row, &chunks};
  const bool ok = encode_png(png, info, &wr);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    vfs_close(f);  // discards the temporary file
    return false;
  }
  // Success depends on the commit as well as the encode.
  return vfs_commit(f);
}

}  // namespace

int read_png_gray16(const char* name, std::vector<uint16_t>& samples, int& width,
                    int& height) {
  samples.clear();
  width = height = 0;
  // A null name is treated like a file that cannot be opened.
  VfsFile* f = name != nullptr ? vfs_open(name, "rb") : nullptr;
  if (f == nullptr) {
    fail("Can't open PNG");
    return 0;
  }
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_quiet, png_warning_quiet);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    vfs_close(f);
    return 0;
  }
  // pos starts at 0, and the first chunk header is expected right after the 8-byte signature.
  image_detail::PngSource source{f};
  png_set_read_fn(png, &source, png_read_vfs);
  // The limits must be in place before begin_png_decode reads any chunk.
  image_detail::limit_png_reader(png);
  std::vector<png_bytep> rows;
  Gray16Read r{&samples, 0, 0, &rows};
  const bool ok = decode_gray16(png, info, &r);
  png_destroy_read_struct(&png, &info, nullptr);
  vfs_close(f);
  // On failure samples may hold a partial image, so it is emptied to match the documented failure
  // state.
  if (!ok) {
    samples.clear();
    return 0;
  }
  // begin_png_decode capped width * height at 2^26, so both sides fit in int.
  width = static_cast<int>(r.width);
  height = static_cast<int>(r.height);
  // Scrambled variants are not read by this build's file layer, so every success is 1.
  return 1;
}

bool write_png_gray16(const char* name, const uint16_t* samples, int width, int height) {
  // Grey rows are written top to bottom as given.
  return write_png_common(name, reinterpret_cast<const uint8_t*>(samples), width, height,
                          PngLayout::kGray16, false, {});
}

bool write_png_rgb(const char* name, const uint8_t* pixels, int width, int height) {
  // With bottom_up set, the last source row becomes the first row of the file.
  return write_png_common(name, pixels, width, height, PngLayout::kRgb, true, {});
}

bool write_png(const char* name, const uint8_t* pixels, int width, int height, int depth,
               const std::vector<std::string>& texts) {
  // Any depth other than 3 or 4 is refused before a file is opened.
  if (depth != 3 && depth != 4) return fail("Bad image depth");
  return write_png_common(name, pixels, width, height,
                          depth == 3 ? PngLayout::kRgb : PngLayout::kRgba, false, texts);
}

// ---- 4. PPM and PGM writers -----------------------------------------------------------

namespace {

bool write_pnm(const char* name, const char* magic, const uint8_t* data, int width,
               int height, int depth) {
  if (name == nullptr || data == nullptr || width <= 0 || height <= 0) {
    return fail("Bad image size");
  }
  VfsFile* f = vfs_open_replace(name);
  if (f == nullptr) return fail("Can't open file for writing");
  // The header is, for example, "P6\n640 480\n255\n". Data is always written with maxval 255.
  vfs_printf(f, "%s\n%d %d\n255\n", magic, width, height);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) *
                   static_cast<size_t>(depth);
  // The printf result is not checked, so vfs_write_failed is consulted as well as the write count.
  if (vfs_write(f, data, n) != n || vfs_write_failed(f)) {
    vfs_close(f);
    return fail("Write failed");
  }
  return vfs_commit(f);
}

}  // namespace

// PPM output is three bytes per pixel, rows top to bottom.
bool write_ppm(const char* name, const uint8_t* rgb, int width, int height) {
  return write_pnm(name, "P6", rgb, width, height, 3);
}

// PGM output is one byte per pixel.
bool write_pgm(const char* name, const uint8_t* grey, int width, int height) {
  return write_pnm(name, "P5", grey, width, height, 1);
}

}  // namespace ks

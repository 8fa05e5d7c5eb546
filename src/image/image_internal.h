// Helpers shared by the image readers and writers of this folder (not for other layers).
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ks {

struct VfsFile;

namespace image_detail {

// Stores `text` as the last error text and returns false.
bool fail(const std::string& text);
// Stores the text, logs it (with a newline) and returns false.
bool fail_logged(const std::string& text);

// Reads exactly `count` bytes, growing `out` as data arrives, so a header that claims more
// than the file holds never makes us allocate for it.
bool read_exact(VfsFile* f, std::vector<uint8_t>& out, size_t count);

// The io pointer of a PNG read: the file, and where the next chunk header starts. libpng
// allocates an ancillary chunk's whole length before reading it, so the reader refuses
// lengths above kMaxPngChunk as their headers pass by.
struct PngSource {
  VfsFile* file = nullptr;
  uint64_t pos = 0;    // bytes delivered so far
  uint64_t chunk = 8;  // offset of the next chunk header (after the signature)
  uint8_t head[8] = {};
};
constexpr uint32_t kMaxPngChunk = 8u << 20;

// libpng through the file system; errors longjmp after storing the message as the last
// error text, warnings are dropped. The io pointer of reads is a PngSource.
void png_read_vfs(png_structp png, png_bytep data, png_size_t length);
void png_error_quiet(png_structp png, png_const_charp msg);
void png_warning_quiet(png_structp png, png_const_charp msg);
// Caps what libpng allocates for ancillary chunks, whose lengths a hostile file chooses.
void limit_png_reader(png_structp png);
// After setjmp: reads the header, refuses an empty picture or one larger than any texture
// (false with the error text), and asks for palettes and grey under 8 bits expanded to 8
// bits and tRNS turned into alpha. It keeps no objects with destructors on the frame that
// libpng's errors jump over.
bool begin_png_decode(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height,
                      int& color, int& bits);

}  // namespace image_detail
}  // namespace ks

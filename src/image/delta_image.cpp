// The file-type token, the predictive "J6" / "J7" images and "LINK" alias files.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "image/image_files.h"
#include "image/image_internal.h"

namespace ks {

using image_detail::fail;
using image_detail::read_exact;

// An unreadable or empty first token falls to PNG, the same as an unknown one. The "%15s" width
// leaves room for the terminator in the 16-byte buffer.
ImageFileKind read_image_token(VfsFile* f) {
  char token[16] = {};
  if (f == nullptr || vfs_scan(f, "%15s", token) != 1) return ImageFileKind::kPng;
  if (std::strcmp(token, "J7") == 0) return ImageFileKind::kDeltaRgba;
  if (std::strcmp(token, "J6") == 0) return ImageFileKind::kDeltaRgb;
  if (std::strcmp(token, "P3") == 0 || std::strcmp(token, "P6") == 0) {
    return ImageFileKind::kPpm;
  }
  if (std::strcmp(token, "ANIM1") == 0) return ImageFileKind::kAnimation;
  if (std::strcmp(token, "LINK") == 0) return ImageFileKind::kLink;
  return ImageFileKind::kPng;
}

bool read_delta_image(VfsFile* f, int channels, int depth, PixelImage& out) {
  out = PixelImage{};
  if (f == nullptr || (channels != 3 && channels != 4) || (depth != 3 && depth != 4)) {
    return fail("Can't get delta image dimensions");
  }
  // Comments may come before either dimension. A value of zero or below, or INT_MIN, rejects the
  // file before anything is allocated.
  int dims[2];
  for (int& v : dims) {
    skip_comments(f);
    v = read_int(f);
    if (v == INT_MIN || v <= 0) return fail("Can't get delta image dimensions");
  }
  const int w = dims[0], h = dims[1];
  // The product is taken in 64 bits so that the limit check itself cannot overflow, for example
  // with 70000 x 70000.
  if (int64_t{w} * int64_t{h} > kMaxImagePixels) {
    return fail("Can't get delta image dimensions");
  }
  vfs_getc(f);  // the one separator byte
  const size_t ch = static_cast<size_t>(channels);
  const size_t d = static_cast<size_t>(depth);
  std::vector<uint8_t> residuals;
  // Residuals come in the file's channel count, not the output depth. A "J6" decoded to depth 4
  // reads w * h * 3 bytes.
  if (!read_exact(f, residuals, static_cast<size_t>(w) * static_cast<size_t>(h) * ch)) {
    return fail("Unexpected end of image data");
  }
  // The buffer holds the whole chain, so build_mip_chain can fill the smaller levels in place
  // after level 0 is decoded.
  std::vector<uint8_t> px(mip_chain_bytes(w, h, depth));
  const size_t row = static_cast<size_t>(w) * d;
  for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
    for (size_t x = 0; x < static_cast<size_t>(w); ++x) {
      uint8_t* p = px.data() + y * row + x * d;
      const uint8_t* left = x > 0 ? p - d : nullptr;
      const uint8_t* above = y > 0 ? p - row : nullptr;
      const uint8_t* corner = x > 0 && y > 0 ? above - d : nullptr;
      const uint8_t* r = residuals.data() + (y * static_cast<size_t>(w) + x) * ch;
      for (size_t c = 0; c < d; ++c) {
        int pred;
        if (left == nullptr && above == nullptr) {
          pred = 0;
        } else if (above == nullptr) {
          pred = left[c];
        } else if (left == nullptr) {
          pred = above[c];
        } else {
          // The gradient prediction is left + above - corner, clamped to a byte. For example, 200
          // + 150 - 50 = 300 becomes 255.
          pred = std::clamp(left[c] + above[c] - corner[c], 0, 255);
        }
        // A "J6" decoded into four channels has no alpha residual: the prediction stands.
        const int res = c < ch ? r[c] : 0;
        // The sum wraps modulo 256, so residuals act as signed deltas. A prediction of 250 plus a
        // residual of 10 gives 260 & 0xff = 4.
        p[c] = static_cast<uint8_t>((pred + res) & 0xff);
      }
    }
  }
  build_mip_chain(px.data(), w, h, depth, MipAlphaMode::kAverage);
  out.width = w;
  out.height = h;
  out.depth = depth;
  out.pixels = std::move(px);
  return true;
}

std::string read_link_target(VfsFile* f) {
  char buf[1024] = {};
  // At most 1023 bytes are read so the terminator always fits. A null file reads nothing and
  // yields an empty target.
  const size_t got = f != nullptr ? vfs_read(f, buf, sizeof buf - 1) : 0;
  buf[got] = '\0';
  // The target is text: it ends at the first NUL like any C string would.
  std::string text(buf);
  const char* space = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(space);
  // A file that is empty or all whitespace gives an empty string.
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

}  // namespace ks

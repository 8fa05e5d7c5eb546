// Number-plate colouring and the pasting of a custom animation frame, both on the CPU.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/image_files.h"

namespace ks {

// Each texel's RGB acts as a blend weight between the two colours: 255 gives `first`, 0 gives
// `second`. The arithmetic is done in int and truncates. For example, first 200, second 40 and
// texel 128 give 40 + 160 * 128 / 255 = 40 + 80 = 120. Alpha is left as it is. The chain is then
// built, and the outer ring of every level is cleared.
void colour_number_plate(PixelImage& img, const uint8_t first[3], const uint8_t second[3]) {
  if (img.width <= 0 || img.height <= 0 || (img.depth != 3 && img.depth != 4)) return;
  const size_t d = static_cast<size_t>(img.depth);
  const size_t count = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  // Grows the buffer to hold the whole mip chain after level 0. The level-0 bytes at the front
  // keep their values.
  img.pixels.resize(mip_chain_bytes(img.width, img.height, img.depth));
  for (size_t k = 0; k < count; ++k) {
    uint8_t* p = img.pixels.data() + k * d;
    for (size_t c = 0; c < 3; ++c) {
      p[c] = static_cast<uint8_t>(second[c] + (first[c] - second[c]) * p[c] / 255);
    }
  }
  build_mip_chain(img.pixels.data(), img.width, img.height, img.depth, MipAlphaMode::kAverage);
  // Filtering must never pull the drawn plate into its edge texels.
  static const uint8_t kClear[4] = {255, 255, 255, 0};
  uint8_t* level = img.pixels.data();
  int w = img.width, h = img.height;
  // Walks the levels in the order the chain stores them, halving each side with a floor of 1. For
  // example, 4x2, then 2x1, then 1x1. On a level two texels wide or high, every texel lies on the
  // edge.
  for (;;) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
          std::memcpy(level + (static_cast<size_t>(y) * static_cast<size_t>(w) +
                               static_cast<size_t>(x)) * d,
                      kClear, d);
        }
      }
    }
    // Stops once the 1x1 level has been cleared, before `level` moves past the end of the chain.
    if (w == 1 && h == 1) break;
    level += static_cast<size_t>(w) * static_cast<size_t>(h) * d;
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
}

namespace {

// Placement values far outside any image are held at a billion texels, where clipping
// treats them alike; only a NaN places nothing.
bool to_texels(double v, bool round, int64_t* out) {
  if (std::isnan(v)) return false;
  // The clamp keeps the int64 cast defined, and it keeps the sums in the clipping from
  // overflowing.
  v = std::clamp(v, -1e9, 1e9);
  *out = static_cast<int64_t>(round ? std::ceil(v - 0.5) : v);  // halves round down
  return true;
}

// Straight-alpha "over" of one RGBA texel.
void composite(const uint8_t* s, uint8_t* t) {
  // `a` is the source alpha and `d` is the destination alpha.
  const int a = s[3], d = t[3];
  if (a == 0 && d != 0) return;
  // This copies the source when it is opaque, when the destination is empty, or when both are
  // transparent.
  if (a == 0 || a == 255 || d == 0) {
    std::memcpy(t, s, 4);
    return;
  }
  // An opaque destination stays opaque and takes a plain mix. For example, a = 128, t = 0 and s =
  // 255 give 255 * 128 / 255 = 128.
  if (d == 255) {
    for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>((t[c] * (255 - a) + s[c] * a) / 255);
    t[3] = 255;
    return;
  }
  // `den` is 255 times the unrounded result alpha. For example, a = d = 128 gives den = 32640 +
  // 16256 = 48896 and alpha = 128 + 127 * 128 / 255 = 191. The products stay below about 16.6
  // million, so they fit in int.
  const int den = a * 255 + (255 - a) * d;
  for (int c = 0; c < 3; ++c) {
    t[c] = static_cast<uint8_t>((t[c] * d * (255 - a) + s[c] * a * 255) / den);
  }
  t[3] = static_cast<uint8_t>(a + (255 - a) * d / 255);
}

}  // namespace

// Every position and size is a fraction of the source's width or height, the destination's
// included. For example, a 200x100 source with sx 0.25 and w 0.5 starts at column 50 and spans 100
// columns. The result is false on a depth mismatch, on bad sizes, on a NaN, or when nothing is
// left after clipping.
bool paste_frame_rect(const PixelImage& src, PixelImage& dst, double sx, double sy, double dx,
                      double dy, double w, double h) {
  if (src.depth != dst.depth || (src.depth != 3 && src.depth != 4)) return false;
  const size_t d = static_cast<size_t>(src.depth);
  const auto level0 = [d](const PixelImage& img) {
    return static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * d;
  };
  // These checks make sure that each row address computed below falls inside level 0 of its image.
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0 ||
      src.pixels.size() < level0(src) || dst.pixels.size() < level0(dst)) {
    return false;
  }
  const double iw = src.width, ih = src.height;
  int64_t x0, y0, x1, y1, cw, ch;
  if (!to_texels(sx * iw, true, &x0) || !to_texels(sy * ih, true, &y0) ||
      !to_texels(dx * iw, true, &x1) || !to_texels(dy * ih, true, &y1) ||
      !to_texels(w * iw, false, &cw) || !to_texels(h * ih, false, &ch)) {
    return false;
  }
  // Clip the rectangle to both images.
  const auto clip = [](int64_t& a, int64_t& b, int64_t& n, int64_t size_a, int64_t size_b) {
    // Moves both starts forward until neither is negative, then trims the count to fit both
    // images. For example, a = -3, b = 2, n = 10 with sizes 20 and 8 give a = 0, b = 5 and n =
    // min(7, 20, 3) = 3.
    const int64_t shift = std::max<int64_t>({0, -a, -b});
    a += shift;
    b += shift;
    n -= shift;
    n = std::min({n, size_a - a, size_b - b});
  };
  clip(x0, x1, cw, src.width, dst.width);
  clip(y0, y1, ch, src.height, dst.height);
  if (cw <= 0 || ch <= 0) return false;
  for (int64_t row = 0; row < ch; ++row) {
    const uint8_t* s = src.pixels.data() +
                       (static_cast<size_t>(y0 + row) * static_cast<size_t>(src.width) +
                        static_cast<size_t>(x0)) * d;
    uint8_t* t = dst.pixels.data() +
                 (static_cast<size_t>(y1 + row) * static_cast<size_t>(dst.width) +
                  static_cast<size_t>(x1)) * d;
    // RGB rows are copied over the destination, with no blending.
    if (d == 3) {
      std::memcpy(t, s, static_cast<size_t>(cw) * 3);
      continue;
    }
    // RGBA texels are composited one by one, so the destination's alpha takes part.
    for (int64_t x = 0; x < cw; ++x) composite(s + 4 * x, t + 4 * x);
  }
  return true;
}

}  // namespace ks

// The CPU steps of making a texture: fitting to powers of two, dropping whole levels for
// detail or size, dropping flat top levels, the upload border colour, widening to RGBA and
// finding levels in a chain.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "image/image_files.h"

namespace ks {

namespace {

// Comparing against n / 2 instead of doubling first keeps p from overflowing near INT_MAX. For
// example, 300 gives 256, 256 stays 256, and any n below 2 gives 1.
int largest_power_of_two_at_most(int n) {
  int p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

// The size must equal the full chain exactly. An image holding only level 0, or with extra bytes,
// fails, and the level-dropping steps then leave it untouched.
bool has_chain(const PixelImage& img) {
  return img.width > 0 && img.height > 0 && img.depth > 0 &&
         img.pixels.size() == mip_chain_bytes(img.width, img.height, img.depth);
}

// Nearest-neighbour resampling of level 0 to nw x nh, then a fresh chain.
void resample(PixelImage& img, int nw, int nh) {
  const size_t d = static_cast<size_t>(img.depth);
  std::vector<uint8_t> px(mip_chain_bytes(nw, nh, img.depth));
  for (int y = 0; y < nh; ++y) {
    // Source rows and columns are scaled in 64 bits. Shrinking a width of 300 to 256 maps x = 255
    // to 255 * 300 / 256 = 298.
    const int64_t sy = int64_t{y} * img.height / nh;
    for (int x = 0; x < nw; ++x) {
      const int64_t sx = int64_t{x} * img.width / nw;
      std::memcpy(px.data() + (static_cast<size_t>(y) * static_cast<size_t>(nw) +
                               static_cast<size_t>(x)) * d,
                  img.pixels.data() + (static_cast<size_t>(sy) * static_cast<size_t>(img.width) +
                                       static_cast<size_t>(sx)) * d,
                  d);
    }
  }
  // The old levels belong to the old size, so the chain is rebuilt from the new level 0.
  build_mip_chain(px.data(), nw, nh, img.depth, MipAlphaMode::kAverage);
  img.width = nw;
  img.height = nh;
  img.pixels = std::move(px);
}

bool has_level_zero(const PixelImage& img) {
  return img.width > 0 && img.height > 0 && img.depth > 0 &&
         img.pixels.size() >= static_cast<size_t>(img.width) *
                                  static_cast<size_t>(img.height) *
                                  static_cast<size_t>(img.depth);
}

// Removes level 0 of a chain; the next level becomes the top.
void drop_top_level(PixelImage& img) {
  // Level 1 follows level 0 directly in the chain, so erasing level 0's bytes leaves level 1 at
  // the front. Halving with a floor of 1 matches the chain's sizes, for example 256x1 to 128x1.
  const size_t top = static_cast<size_t>(img.width) * static_cast<size_t>(img.height) *
                     static_cast<size_t>(img.depth);
  img.pixels.erase(img.pixels.begin(), img.pixels.begin() + static_cast<std::ptrdiff_t>(top));
  img.width = std::max(1, img.width / 2);
  img.height = std::max(1, img.height / 2);
}

int64_t pixel_count(const PixelImage& img) { return int64_t{img.width} * img.height; }

}  // namespace

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

bool fit_below_power_of_two(PixelImage& img) {
  if (!has_level_zero(img)) return false;
  if (is_power_of_two(img.width) && is_power_of_two(img.height)) return false;
  // below(300) is 256, and below(256) is 128, so a power-of-two side is halved when the other side
  // needs fitting. Both 1 and 2 become 1.
  const auto below = [](int n) { return std::max(1, largest_power_of_two_at_most(n - 1)); };
  resample(img, below(img.width), below(img.height));
  return true;
}

bool fit_to_power_of_two(PixelImage& img) {
  if (!has_level_zero(img)) return false;
  if (is_power_of_two(img.width) && is_power_of_two(img.height)) return false;
  resample(img, largest_power_of_two_at_most(img.width),
           largest_power_of_two_at_most(img.height));
  return true;
}

void reduce_levels(PixelImage& img, int levels) {
  if (!has_chain(img)) return;
  // The loop stops once either side is 128 or less. For example, 1024x256 asked for 3 levels
  // becomes 512x128 and stops there.
  for (int k = 0; k < levels && img.width > 128 && img.height > 128; ++k) drop_top_level(img);
}

void reduce_levels_above(PixelImage& img, int levels, int64_t floor_pixels) {
  if (!has_chain(img)) return;
  // The pixel_count > 1 guard keeps a 1 x 1 level even when floor_pixels is 0 or negative.
  for (int k = 0; k < levels && pixel_count(img) > floor_pixels && pixel_count(img) > 1; ++k) {
    drop_top_level(img);
  }
}

void reduce_to_pixels(PixelImage& img, int64_t max_pixels, int64_t floor_pixels) {
  if (!has_chain(img)) return;
  while (pixel_count(img) > max_pixels && pixel_count(img) > floor_pixels &&
         pixel_count(img) > 1) {
    drop_top_level(img);
  }
}

int drop_flat_levels(PixelImage& img) {
  if (!has_chain(img)) return 0;
  const size_t d = static_cast<size_t>(img.depth);
  int dropped = 0;
  while (img.width > 16 || img.height > 16) {
    const int w = img.width, h = img.height;
    const int sw = std::max(1, w / 2), sh = std::max(1, h / 2);
    const uint8_t* big = img.pixels.data();
    const uint8_t* small = big + static_cast<size_t>(w) * static_cast<size_t>(h) * d;
    const auto at = [&](int x, int y, size_t c) {
      return int{small[(static_cast<size_t>(y) * static_cast<size_t>(sw) +
                        static_cast<size_t>(x)) * d + c]};
    };
    // The nearer of the two smaller texels weighs 3, the other 1.
    const auto blend = [](int odd, int near_first, int near_second) {
      return odd ? (3 * near_first + near_second) / 4 : (near_first + 3 * near_second) / 4;
    };
    bool flat = true;
    for (int y = 0; y < h && flat; ++y) {
      // j0 and j1 are the two smaller rows that straddle row y, clamped at the edges. For y = 0
      // both are 0, for y = 2 they are 0 and 1, and for y = 3 they are 1 and 2.
      const int j0 = std::max((y + 1) / 2 - 1, 0), j1 = std::min((y + 1) / 2, sh - 1);
      for (int x = 0; x < w && flat; ++x) {
        const int i0 = std::max((x + 1) / 2 - 1, 0), i1 = std::min((x + 1) / 2, sw - 1);
        const uint8_t* p =
            big + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * d;
        for (size_t c = 0; c < d; ++c) {
          const int top = blend(x & 1, at(i0, j0, c), at(i1, j0, c));
          const int bottom = blend(x & 1, at(i0, j1, c), at(i1, j1, c));
          // A single channel of a single texel off by more than 4 keeps this level and ends the
          // dropping.
          if (std::abs(blend(y & 1, top, bottom) - int{p[c]}) > 4) {
            flat = false;
            break;
          }
        }
      }
    }
    if (!flat) break;
    drop_top_level(img);
    ++dropped;
  }
  return dropped;
}

void border_colour(const PixelImage& img, float rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0.0f;
  if (!has_level_zero(img) || img.depth < 3) return;
  std::array<int, 512> bins{};
  const size_t d = static_cast<size_t>(img.depth);
  const auto count = [&](int x, int y) {
    const uint8_t* p = img.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(img.width) +
                                            static_cast<size_t>(x)) * d;
    // Each channel is quantised to 0..7 by * 7 / 255, so only 255 reaches 7. For example,
    // (255,128,0) gives 7,3,0, which is bin 472. Corner pixels are counted twice, once by each
    // pass.
    ++bins[static_cast<size_t>((p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255)];
  };
  for (int x = 0; x < img.width; ++x) {
    count(x, 0);
    count(x, img.height - 1);
  }
  for (int y = 0; y < img.height; ++y) {
    count(0, y);
    count(img.width - 1, y);
  }
  size_t best = 0;
  for (size_t k = 1; k < bins.size(); ++k) {
    // The comparison is strictly greater, so a tie keeps the lower bin index.
    if (bins[k] > bins[best]) best = k;
  }
  // Bin 472 decodes to 7, 3 and 0, which gives (1, 3/7, 0).
  rgb[0] = static_cast<float>(best / 64) / 7.0f;
  rgb[1] = static_cast<float>(best / 8 % 8) / 7.0f;
  rgb[2] = static_cast<float>(best % 8) / 7.0f;
}

void widen_to_rgba(PixelImage& img) {
  if (img.depth != 3 || !has_chain(img)) return;
  // Every level has depth 3, so this counts the texels of the whole chain, not just level 0.
  const size_t n = img.pixels.size() / 3;
  std::vector<uint8_t> px(n * 4);
  for (size_t k = 0; k < n; ++k) {
    std::memcpy(px.data() + 4 * k, img.pixels.data() + 3 * k, 3);
    px[4 * k + 3] = 255;
  }
  img.depth = 4;
  img.pixels = std::move(px);
}

size_t mip_level_offset(int width, int height, int depth, int level, int* level_width,
                        int* level_height) {
  size_t offset = 0;
  int w = width, h = height;
  // Bad dimensions, depth or level give offset 0 and a 0 x 0 level.
  if (width <= 0 || height <= 0 || depth <= 0 || level < 0) {
    w = h = 0;
  } else {
    for (int k = 0; k < level; ++k) {
      offset += static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(depth);
      // For a 4x2 image at depth 4, level 3 adds 32, then 8, then 4. It reaches the 1 x 1 level
      // and returns 44, the chain size, with 0 x 0.
      if (int64_t{w} * h == 1) {
        w = h = 0;  // past the last level
        break;
      }
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
  }
  if (level_width != nullptr) *level_width = w;
  if (level_height != nullptr) *level_height = h;
  return offset;
}

}  // namespace ks

// Painting helpers for the generated textures: colours, a float canvas, value noise,
// antialiased shapes, words rasterised with FreeType, height fields turned into normal
// maps, and staging a picture as a PNG.
//
//   colour      Rgb and mixing
//   canvas      Canvas (RGBA floats), PxRect, per-pixel fills
//   noise       hashed value noise, periodic across u for wrapped surfaces
//   shapes      polygons, ellipses, rounded rectangles (supersampled coverage)
//   words       FreeType text masks and drawing them fitted into a box
//   relief      Relief heights and the tangent-space normal map
//   gloss       specular maps: a grey and an exponent per atlas rectangle
//   output      PNG files staged through the game's writer, a texture with its maps
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "art_layout.h"
#include "mkdata.h"

namespace ks::mkdata {

// ---- colour -------------------------------------------------------------------------------

struct Rgb {
  float r = 0, g = 0, b = 0;
};
constexpr Rgb rgb8(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
          static_cast<float>(b) / 255.0f};
}
// An int as a float, for pixel arithmetic.
constexpr float fl(int v) { return static_cast<float>(v); }
Rgb mix(Rgb a, Rgb b, float t);
Rgb scaled(Rgb c, float f);  // brighter (f > 1) or darker, clamped later on output
Rgb add(Rgb a, Rgb b);
float luminance(Rgb c);

// ---- canvas -------------------------------------------------------------------------------

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

// A pixel rectangle, x1 and y1 exclusive.
struct PxRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
  float fw() const { return static_cast<float>(w()); }
  float fh() const { return static_cast<float>(h()); }
  // Pixel coordinates of local fractions.
  float px(float s) const { return static_cast<float>(x0) + fw() * s; }
  float py(float t) const { return static_cast<float>(y0) + fh() * t; }
  // A part of the rectangle from local fractions 0..1.
  PxRect sub(float s0, float t0, float s1, float t1) const;
};
PxRect rect_of(const UvRect& uv, int atlas_size);

class Canvas {
 public:
  Canvas(int width, int height, Rgb fill = {0, 0, 0}, float alpha = 1);
  int width() const { return w_; }
  int height() const { return h_; }
  Rgba& at(int x, int y) { return px_[static_cast<size_t>(y) * w_ + x]; }
  const Rgba& at(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
  // Blends `c` over the pixel with coverage `a` (colour only; alpha is kept).
  void blend(int x, int y, Rgb c, float a);
  // Bytes of depth 3 (RGB) or 4 (RGBA), rows top to bottom, rounded and clamped.
  std::vector<uint8_t> bytes(int depth) const;

 private:
  int w_, h_;
  std::vector<Rgba> px_;
};

// Sets every pixel of `r` to f(s, t), with s, t the pixel centre's local position 0..1.
void fill(Canvas& c, const PxRect& r, const std::function<Rgb(float s, float t)>& f);
void fill(Canvas& c, const PxRect& r, Rgb colour);
// Blends f(s, t) over every pixel of `r` with the coverage it returns in `alpha`.
void blend_fill(Canvas& c, const PxRect& r,
                const std::function<Rgb(float s, float t, float& alpha)>& f);

// ---- noise --------------------------------------------------------------------------------

// Smooth value noise in -1..1 on a lattice of unit cells; with period_x > 0 it repeats
// every period_x cells across x (so a texture wrapped around a tube has no seam).
float value_noise(float x, float y, uint32_t seed, int period_x = 0);
// Octaves of value noise, halving amplitude and doubling frequency; about -1..1.
float fractal_noise(float x, float y, uint32_t seed, int octaves, int period_x = 0);
// A hash of a lattice point in 0..1.
float hash01(int x, int y, uint32_t seed);

// ---- shapes -------------------------------------------------------------------------------

struct P2 {
  float x = 0, y = 0;
};
// Coverage (0..1) of pixels by shapes in pixel coordinates, 4 x 4 samples a pixel; the
// painting is clipped to `clip`.
void fill_polygon(Canvas& c, const PxRect& clip, const std::vector<P2>& pts, Rgb colour,
                  float alpha = 1);
void fill_ellipse(Canvas& c, const PxRect& clip, P2 centre, float rx, float ry, Rgb colour,
                  float alpha = 1);
void fill_round_rect(Canvas& c, const PxRect& clip, float x0, float y0, float x1, float y1,
                     float radius, Rgb colour, float alpha = 1);

// ---- words --------------------------------------------------------------------------------

// Grey coverage of a line of text as FreeType renders it.
struct TextMask {
  int width = 0, height = 0;
  std::vector<float> cover;  // 0..1, rows top to bottom
  float at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0.0f
                                                       : cover[static_cast<size_t>(y) * width + x];
  }
};

// The font every word and glyph is rasterised from.
const char* font_path();
// False (with a message, once) when FreeType or the font can't be had; words are then left
// out of the art and the font images can't be made.
bool text_available();

struct TextStyle {
  float slant = 0;     // horizontal shear (0.2 leans the letters forward)
  float x_scale = 1;   // < 1 condenses the letters
  float tracking = 0;  // extra space between letters, in em
};
// Renders `text` with its ink tightly boxed; `pixel_size` is the em size.
TextMask render_text(const std::string& text, int pixel_size, const TextStyle& style);

// Draws `text` centred in `box`, as large as fits (at most `max_height` fraction of the box's
// height), with an optional outline of `outline` pixels in `outline_colour`.
void draw_text(Canvas& c, const PxRect& box, const std::string& text, Rgb colour,
               const TextStyle& style, float max_height = 0.8f, float outline = 0,
               Rgb outline_colour = {0, 0, 0});
// The same, returning the mask placed in the box instead of drawing it (for reliefs).
TextMask fit_text(const PxRect& box, const std::string& text, const TextStyle& style,
                  float max_height, int& left, int& top);

// ---- relief -------------------------------------------------------------------------------

// Heights in pixels of the texture, for the normal map.
class Relief {
 public:
  Relief(int width, int height) : w_(width), h_(height), v_(static_cast<size_t>(width) * height) {}
  int width() const { return w_; }
  int height() const { return h_; }
  float& at(int x, int y) { return v_[static_cast<size_t>(y) * w_ + x]; }
  float at(int x, int y) const { return v_[static_cast<size_t>(y) * w_ + x]; }
  void set(const PxRect& r, const std::function<float(float s, float t)>& f);

  // Tangent-space normals of the heights, as RGB bytes (flat = 128, 128, 255). Slopes are
  // taken inside each of `regions` only, so neighbouring atlas rectangles don't tilt each
  // other's edges. x follows u, y points up the picture.
  std::vector<uint8_t> normal_map(const std::vector<PxRect>& regions, float strength) const;

 private:
  int w_, h_;
  std::vector<float> v_;
};

// ---- gloss --------------------------------------------------------------------------------

// Specular-map pixels: the specular grey in colour, the exponent / 128 in alpha.
void fill_specular(Canvas& c, const PxRect& r, float grey, float exponent);

struct Gloss {
  UvRect uv;
  float grey, exponent;
};
// A square specular map of `atlas` pixels with each rectangle's gloss (black elsewhere).
Canvas specular_canvas(int atlas, const std::vector<Gloss>& glosses);

// ---- output -------------------------------------------------------------------------------

// Encodes pixels as PNG (through the game's writer) and returns the file's bytes; `texts`
// become text chunks. Empty on failure.
std::string png_bytes(const Output& out, const uint8_t* pixels, int width, int height, int depth,
                      const std::vector<std::string>& texts = {});
// Encodes and stages under `name`; false with a message on failure.
bool stage_png(const Output& out, const std::string& name, const uint8_t* pixels, int width,
               int height, int depth, const std::vector<std::string>& texts = {});
bool stage_canvas(const Output& out, const std::string& name, const Canvas& c, int depth,
                  const std::vector<std::string>& texts = {});

// The name endings of a texture's three variants.
inline constexpr const char* kVariantSuffixes[3] = {"", "-alt1", "-alt2"};

// An atlas's normal map (RGB) and specular map (RGBA), encoded once and staged beside every
// texture painted in that layout.
struct SurfaceMaps {
  std::string normal_png, specular_png;  // empty when encoding failed
  bool ok() const { return !normal_png.empty() && !specular_png.empty(); }
};
SurfaceMaps encode_surface_maps(const Output& out, const std::vector<uint8_t>& norm,
                                const std::vector<uint8_t>& specular, int atlas);
// Stages "<base>.png" (RGB, with `texts`), "<base>_norm.png" and "<base>_spec.png"; false
// when any of them failed.
bool stage_with_maps(const Output& out, const std::string& base, const Canvas& c,
                     const SurfaceMaps& maps, const std::vector<std::string>& texts = {});

}  // namespace ks::mkdata

// Painting helpers: see paint.h for the sections.
#include "paint.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "image/image_files.h"

namespace ks::mkdata {

// ---- colour -------------------------------------------------------------------------------

Rgb mix(Rgb a, Rgb b, float t) {
  // Per-channel linear interpolation: t = 0 gives a and t = 1 gives b. Nothing clamps t, so values
  // outside 0..1 extrapolate. For example, mixing black and white at 0.25 gives a grey of 0.25.
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb scaled(Rgb c, float f) { return {c.r * f, c.g * f, c.b * f}; }
// Sums can pass 1. The excess stays in the float canvas until Canvas::bytes clamps it on output.
Rgb add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
// The weights sum to 1, so white gives 1 and black gives 0.
float luminance(Rgb c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

// ---- canvas -------------------------------------------------------------------------------

PxRect PxRect::sub(float s0, float t0, float s1, float t1) const {
  // Fractions are scaled by the float size and rounded to whole pixels. For a rectangle at x0 =
  // 100 of width 64, s = 0.5 gives x = 132. Fractions outside 0..1 land outside the rectangle.
  auto x = [&](float s) { return x0 + static_cast<int>(std::lround(fw() * s)); };
  auto y = [&](float t) { return y0 + static_cast<int>(std::lround(fh() * t)); };
  return {x(s0), y(t0), x(s1), y(t1)};
}

PxRect rect_of(const UvRect& uv, int atlas_size) {
  auto p = [&](float f) { return static_cast<int>(std::lround(f * fl(atlas_size))); };
  return {p(uv.u0), p(uv.v0), p(uv.u1), p(uv.v1)};
}

// Every pixel starts as the fill colour with the given alpha. The pixel count is computed in
// size_t, so width * height is not formed in int.
Canvas::Canvas(int width, int height, Rgb fill, float alpha)
    : w_(width),
      h_(height),
      px_(static_cast<size_t>(width) * height, Rgba{fill.r, fill.g, fill.b, alpha}) {}

void Canvas::blend(int x, int y, Rgb c, float a) {
  // Off-canvas pixels and zero or negative coverage are ignored, so shapes may spill past the
  // edges. Coverage above 1 is capped, so the result never overshoots c.
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0) return;
  a = std::min(a, 1.0f);
  Rgba& p = at(x, y);
  p.r += (c.r - p.r) * a;
  p.g += (c.g - p.g) * a;
  p.b += (c.b - p.b) * a;
}

std::vector<uint8_t> Canvas::bytes(int depth) const {
  std::vector<uint8_t> out(px_.size() * static_cast<size_t>(depth));
  // Each channel is clamped to 0..1, scaled and rounded. For example, 0.5 gives 127.5, which
  // lround takes to 128.
  auto q = [](float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  // Pixels go out in px_ order, which at() makes row-major from the top. Each pixel takes `depth`
  // bytes.
  for (size_t i = 0; i < px_.size(); ++i) {
    uint8_t* o = &out[i * depth];
    o[0] = q(px_[i].r);
    o[1] = q(px_[i].g);
    o[2] = q(px_[i].b);
    // With depth 3 the alpha channel is dropped.
    if (depth == 4) o[3] = q(px_[i].a);
  }
  return out;
}

// Writes through at() without blend's bounds test, so `r` must lie inside the canvas. The colour
// replaces the old one, and alpha keeps its value.
void fill(Canvas& c, const PxRect& r, const std::function<Rgb(float, float)>& f) {
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      // Samples are taken at pixel centres. In a 4-pixel-wide rectangle, s runs 0.125, 0.375,
      // 0.625 and 0.875, never exactly 0 or 1.
      const Rgb v = f((fl(x - r.x0) + 0.5f) / r.fw(), (fl(y - r.y0) + 0.5f) / r.fh());
      Rgba& p = c.at(x, y);
      p.r = v.r;
      p.g = v.g;
      p.b = v.b;
    }
}

void fill(Canvas& c, const PxRect& r, Rgb colour) {
  fill(c, r, [&](float, float) { return colour; });
}

void blend_fill(Canvas& c, const PxRect& r, const std::function<Rgb(float, float, float&)>& f) {
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      // Coverage starts at 0 for each pixel, so a callback that never sets it leaves the pixel
      // unchanged.
      float a = 0;
      const Rgb v = f((fl(x - r.x0) + 0.5f) / r.fw(), (fl(y - r.y0) + 0.5f) / r.fh(), a);
      c.blend(x, y, v, a);
    }
}

// ---- noise --------------------------------------------------------------------------------

namespace {

// Alternating xor-shifts and multiplications spread every input bit across the whole word, so
// neighbouring lattice points get unrelated hashes.
uint32_t mix_hash(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}

// This is smoothstep: it maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both ends, so
// neighbouring cells join without creases.
float smooth(float t) { return t * t * (3 - 2 * t); }

}  // namespace

float hash01(int x, int y, uint32_t seed) {
  // y and the seed are hashed first and then combined with the scaled x, so swapping x and y gives
  // a different value.
  const uint32_t h = mix_hash(static_cast<uint32_t>(x) * 0x9E3779B1U ^
                              mix_hash(static_cast<uint32_t>(y) + 0x632BE5ABU * seed));
  // The top 24 bits divided by 2^24 give a value in [0, 1) with even steps.
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float value_noise(float x, float y, uint32_t seed, int period_x) {
  const float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx);
  const int iy = static_cast<int>(fy);
  // The weights are smoothed cell fractions. The four corner hashes are blended bilinearly, and
  // the 0..1 result is stretched to -1..1 by * 2 - 1.
  const float tx = smooth(x - fx), ty = smooth(y - fy);
  int jx = ix + 1;
  if (period_x > 0) {
    // The double modulo keeps negative cells in range. With a period of 8, cell -1 maps to 7 and
    // cell 8 maps to 0, so the last cell blends back into the first. Only x wraps.
    ix = ((ix % period_x) + period_x) % period_x;
    jx = ((jx % period_x) + period_x) % period_x;
  }
  const float a = hash01(ix, iy, seed), b = hash01(jx, iy, seed);
  const float c = hash01(ix, iy + 1, seed), d = hash01(jx, iy + 1, seed);
  const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return (top + (bottom - top) * ty) * 2 - 1;
}

float fractal_noise(float x, float y, uint32_t seed, int octaves, int period_x) {
  float sum = 0, amp = 0.5f, f = 1;
  for (int i = 0; i < octaves; ++i) {
    // Each octave gets its own seed, so the layers are not scaled copies of one another.
    sum += amp * value_noise(x * f, y * f, seed + 101u * i,
                             period_x > 0 ? period_x * static_cast<int>(f) : 0);
    amp *= 0.5f;
    f *= 2;
  }
  // The amplitudes sum to 1 - 0.5^octaves, which is 0.9375 for 4 octaves. The 1.6 gain lets
  // results pass ±1.
  return sum * 1.6f;
}

// ---- shapes -------------------------------------------------------------------------------

namespace {

// Paints a shape given by an inside test over its bounding box, 4 x 4 samples a pixel.
template <class Inside>
void cover_shape(Canvas& c, const PxRect& clip, float bx0, float by0, float bx1, float by1,
                 Rgb colour, float alpha, Inside inside) {
  const int x0 = std::max(clip.x0, static_cast<int>(std::floor(bx0)));
  const int y0 = std::max(clip.y0, static_cast<int>(std::floor(by0)));
  // The box is widened to whole pixels plus one column and row past the ceiling, then clipped. The
  // end bounds are exclusive.
  const int x1 = std::min(clip.x1, static_cast<int>(std::ceil(bx1)) + 1);
  const int y1 = std::min(clip.y1, static_cast<int>(std::ceil(by1)) + 1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int hits = 0;
      // The 16 samples sit at offsets 0.125, 0.375, 0.625 and 0.875 within the pixel. Coverage is
      // hits / 16 times alpha, and pixels with no hits are left untouched.
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(fl(x) + (fl(sx) + 0.5f) / 4, fl(y) + (fl(sy) + 0.5f) / 4)) ++hits;
      if (hits > 0) c.blend(x, y, colour, alpha * fl(hits) / 16.0f);
    }
}

}  // namespace

void fill_polygon(Canvas& c, const PxRect& clip, const std::vector<P2>& pts, Rgb colour,
                  float alpha) {
  // Fewer than three points enclose nothing.
  if (pts.size() < 3) return;
  float bx0 = pts[0].x, by0 = pts[0].y, bx1 = bx0, by1 = by0;
  for (const P2& p : pts) {
    bx0 = std::min(bx0, p.x);
    by0 = std::min(by0, p.y);
    bx1 = std::max(bx1, p.x);
    by1 = std::max(by1, p.y);
  }
  cover_shape(c, clip, bx0, by0, bx1, by1, colour, alpha, [&](float x, float y) {
    bool in = false;
    // This is the even-odd rule: each edge crossing to the right of the sample toggles `in`, so
    // overlapping loops cancel. Horizontal edges fail the first test, so the division never sees
    // b.y == a.y.
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const P2 a = pts[i], b = pts[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  });
}

void fill_ellipse(Canvas& c, const PxRect& clip, P2 centre, float rx, float ry, Rgb colour,
                  float alpha) {
  // Zero or negative radii draw nothing.
  if (rx <= 0 || ry <= 0) return;
  cover_shape(c, clip, centre.x - rx, centre.y - ry, centre.x + rx, centre.y + ry, colour, alpha,
              [&](float x, float y) {
                const float dx = (x - centre.x) / rx, dy = (y - centre.y) / ry;
                return dx * dx + dy * dy <= 1;
              });
}

void fill_round_rect(Canvas& c, const PxRect& clip, float x0, float y0, float x1, float y1,
                     float radius, Rgb colour, float alpha) {
  // The radius is capped at half the shorter side. A 10-pixel-tall box asked for radius 8 gets 5,
  // which gives fully round ends.
  radius = std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2});
  cover_shape(c, clip, x0, y0, x1, y1, colour, alpha, [&](float x, float y) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // Clamping into the rectangle shrunk by the radius gives distance 0 in the middle and the
    // distance to a corner circle's centre in the corners.
    const float cx = std::clamp(x, x0 + radius, x1 - radius);
    const float cy = std::clamp(y, y0 + radius, y1 - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  });
}

// ---- words --------------------------------------------------------------------------------

namespace {

// Owns the FreeType library and face. The face is released before the library it came from.
struct FontFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  bool tried = false;
  ~FontFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

FontFace& the_face() {
  // The static is loaded on the first call only. `tried` stops later calls from retrying or
  // repeating the message, whether or not loading worked.
  static FontFace f;
  if (!f.tried) {
    f.tried = true;
    if (FT_Init_FreeType(&f.lib) != 0) {
      f.lib = nullptr;
      std::fprintf(stderr, "kessra-mkdata: FreeType could not start; the art goes without words\n");
    } else if (FT_New_Face(f.lib, font_path(), 0, &f.face) != 0) {
      f.face = nullptr;
      std::fprintf(stderr,
                   "kessra-mkdata: can't read the font '%s' (package fonts-dejavu-core); the "
                   "art goes without words\n",
                   font_path());
    }
  }
  return f;
}

}  // namespace

const char* font_path() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }

bool text_available() { return the_face().face != nullptr; }

TextMask render_text(const std::string& text, int pixel_size, const TextStyle& style) {
  TextMask m;
  FT_Face face = the_face().face;
  // Every early return gives a mask of width 0, which fit_text and draw_text test for.
  if (face == nullptr || text.empty() || pixel_size < 2) return m;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size));
  FT_Matrix mat;
  // FreeType matrices are 16.16 fixed point, so x_scale 0.9 becomes 58982. The xy term shears x by
  // height, leaning the letters.
  mat.xx = static_cast<FT_Fixed>(std::lround(style.x_scale * 65536.0));
  mat.xy = static_cast<FT_Fixed>(std::lround(style.slant * 65536.0));
  mat.yx = 0;
  mat.yy = 0x10000;
  // Glyphs are placed at whole pixels by the pen, so each is rendered once and pasted.
  struct Placed {
    int x, top, w, h, pitch;
    std::vector<uint8_t> bits;
  };
  std::vector<Placed> placed;
  int pen = 0;
  int minx = 1 << 30, maxx = -(1 << 30), miny = 1 << 30, maxy = -(1 << 30);
  // The transform is set on the shared face and reset after the loop, so later calls start
  // unsheared.
  FT_Set_Transform(face, &mat, nullptr);
  // Characters are read as unsigned bytes, one char code each. Multibyte UTF-8 sequences are
  // therefore not combined.
  for (unsigned char ch : text) {
    // A character that fails to load is skipped without advancing the pen.
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& b = g->bitmap;
    // top is the negated bitmap_top, so rows count downward with the baseline at 0.
    Placed p{pen + g->bitmap_left,     -g->bitmap_top, static_cast<int>(b.width),
             static_cast<int>(b.rows), b.pitch,        {}};
    // Glyphs without ink, such as spaces, add no bitmap and don't grow the box, but still advance
    // the pen below.
    if (p.w > 0 && p.h > 0 && b.pitch > 0) {
      p.bits.assign(b.buffer, b.buffer + static_cast<size_t>(b.pitch) * b.rows);
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x + p.w);
      miny = std::min(miny, p.top);
      maxy = std::max(maxy, p.top + p.h);
      placed.push_back(std::move(p));
    }
    // advance.x is in 1/64 pixel. Tracking is in em, so 0.05 at size 40 adds 2 pixels. Rounding
    // happens per glyph.
    pen += static_cast<int>(
        std::lround(static_cast<double>(g->advance.x) / 64.0 + style.tracking * fl(pixel_size)));
  }
  FT_Set_Transform(face, nullptr, nullptr);
  if (placed.empty()) return m;
  // The box is the ink's extent only, so a leading or trailing space takes no width.
  m.width = maxx - minx;
  m.height = maxy - miny;
  m.cover.assign(static_cast<size_t>(m.width) * m.height, 0.0f);
  for (const Placed& p : placed)
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        float& dst = m.cover[static_cast<size_t>(p.top - miny + y) * m.width + (p.x - minx + x)];
        // Where glyphs overlap, their coverage adds and is capped at 1.
        dst = std::min(1.0f, dst + p.bits[static_cast<size_t>(y) * p.pitch + x] / 255.0f);
      }
  return m;
}

TextMask fit_text(const PxRect& box, const std::string& text, const TextStyle& style,
                  float max_height, int& left, int& top) {
  // Measure at a large size, then render at the size that fits.
  const TextMask probe = render_text(text, 200, style);
  if (probe.width == 0) return probe;
  // The 0.94 leaves a 3% margin on each side, and the tighter scale wins. For a 100 x 40 box with
  // a 500 x 150 probe and max_height 0.8: sx = 0.188 and sy ≈ 0.213, so the size is 37.
  const float sx = box.fw() * 0.94f / fl(probe.width);
  const float sy = box.fh() * max_height / fl(probe.height);
  const int size = std::max(2, static_cast<int>(200 * std::min(sx, sy)));
  TextMask m = render_text(text, size, style);
  // Centring uses integer division. A mask wider than the box starts left of box.x0.
  left = box.x0 + (box.w() - m.width) / 2;
  top = box.y0 + (box.h() - m.height) / 2;
  return m;
}

void draw_text(Canvas& c, const PxRect& box, const std::string& text, Rgb colour,
               const TextStyle& style, float max_height, float outline, Rgb outline_colour) {
  int left = 0, top = 0;
  const TextMask m = fit_text(box, text, style, max_height, left, top);
  if (m.width == 0) return;
  const int r = static_cast<int>(std::ceil(outline));
  // The loop covers the mask grown by r pixels on every side, leaving room for the outline.
  for (int y = -r; y < m.height + r; ++y)
    for (int x = -r; x < m.width + r; ++x) {
      const int px = left + x, py = top + y;
      // Pixels outside the box are skipped, clipping both the text and its outline.
      if (px < box.x0 || py < box.y0 || px >= box.x1 || py >= box.y1) continue;
      if (outline > 0) {
        // The outline is the mask dilated by a disc.
        float o = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            if (d > outline + 0.5f) continue;
            // The weight fades over the last pixel. With outline 2, offsets at distance 1.5 weigh
            // 1, at 2 weigh 0.5, and past 2.5 nothing. Taking the maximum keeps overlapping ink
            // from thickening the outline.
            const float w = std::clamp(outline + 0.5f - d, 0.0f, 1.0f);
            o = std::max(o, m.at(x + dx, y + dy) * w);
          }
        // The outline goes down before the letters, so the letters cover it.
        c.blend(px, py, outline_colour, o);
      }
      c.blend(px, py, colour, m.at(x, y));
    }
}

// ---- relief -------------------------------------------------------------------------------

void Relief::set(const PxRect& r, const std::function<float(float, float)>& f) {
  // Uses the same pixel-centre fractions as fill. Heights are replaced with no bounds check, so
  // `r` must lie inside the relief.
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      at(x, y) = f((fl(x - r.x0) + 0.5f) / r.fw(), (fl(y - r.y0) + 0.5f) / r.fh());
}

std::vector<uint8_t> Relief::normal_map(const std::vector<PxRect>& regions, float strength) const {
  std::vector<uint8_t> out(static_cast<size_t>(w_) * h_ * 3);
  // Pixels outside every region keep the flat normal.
  for (size_t i = 0; i < out.size(); i += 3) {
    out[i] = 128;
    out[i + 1] = 128;
    out[i + 2] = 255;
  }
  auto q = [](float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f));
  };
  for (const PxRect& r : regions)
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        // Neighbours are clamped to the region. The difference is central (span 2) inside and
        // one-sided (span 1) at the edges. The max(1, …) gives zero slope in a one-pixel-wide
        // region.
        const int xl = std::max(r.x0, x - 1), xr = std::min(r.x1 - 1, x + 1);
        const int yu = std::max(r.y0, y - 1), yd = std::min(r.y1 - 1, y + 1);
        const float dx = (at(xr, y) - at(xl, y)) / fl(std::max(1, xr - xl));
        const float dy = (at(x, yd) - at(x, yu)) / fl(std::max(1, yd - yu));
        // Up the picture is -y in rows, so the slope towards the top is -dy.
        float nx = -dx * strength, ny = dy * strength, nz = 1;
        // The normal is normalised and then mapped from -1..1 to bytes, so flat (0, 0, 1) becomes
        // 128, 128, 255. Heights rising to the right give a negative nx.
        const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= l;
        ny /= l;
        nz /= l;
        uint8_t* o = &out[(static_cast<size_t>(y) * w_ + x) * 3];
        o[0] = q(nx);
        o[1] = q(ny);
        o[2] = q(nz);
      }
  return out;
}

// ---- gloss --------------------------------------------------------------------------------

void fill_specular(Canvas& c, const PxRect& r, float grey, float exponent) {
  // The exponent is stored as a fraction of 128: 64 gives alpha 0.5. Exponents above 128 clamp to
  // 255 when written.
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) c.at(x, y) = Rgba{grey, grey, grey, exponent / 128.0f};
}

Canvas specular_canvas(int atlas, const std::vector<Gloss>& glosses) {
  Canvas c(atlas, atlas);
  // Pixels outside every rectangle stay black with alpha 1. Later glosses overwrite earlier ones
  // where they overlap.
  for (const Gloss& g : glosses) fill_specular(c, rect_of(g.uv, atlas), g.grey, g.exponent);
  return c;
}

// ---- output -------------------------------------------------------------------------------

std::string png_bytes(const Output& out, const uint8_t* pixels, int width, int height, int depth,
                      const std::vector<std::string>& texts) {
  // The PNG is made by writing a scratch file in the stage folder and reading it back. The file is
  // removed on every path, including failure.
  const std::string scratch = out.stage + "/.png-scratch";
  std::string bytes;
  if (!make_parent_folders(scratch) ||
      !write_png(scratch.c_str(), pixels, width, height, depth, texts) ||
      !read_bytes(scratch, bytes)) {
    // A partial read is discarded, so callers see only full bytes or an empty string.
    bytes.clear();
  }
  std::remove(scratch.c_str());
  return bytes;
}

bool stage_png(const Output& out, const std::string& name, const uint8_t* pixels, int width,
               int height, int depth, const std::vector<std::string>& texts) {
  const std::string path = stage_path(out, name);
  if (make_parent_folders(path) && write_png(path.c_str(), pixels, width, height, depth, texts))
    return true;
  std::fprintf(stderr, "kessra-mkdata: can't write the texture '%s'\n", name.c_str());
  return false;
}

bool stage_canvas(const Output& out, const std::string& name, const Canvas& c, int depth,
                  const std::vector<std::string>& texts) {
  // The byte buffer lives through the call, so the pointer passed on stays valid.
  const std::vector<uint8_t> px = c.bytes(depth);
  return stage_png(out, name, px.data(), c.width(), c.height(), depth, texts);
}

SurfaceMaps encode_surface_maps(const Output& out, const std::vector<uint8_t>& norm,
                                const std::vector<uint8_t>& specular, int atlas) {
  // The normal map is encoded as RGB and the specular map as RGBA, both as an atlas × atlas
  // square.
  return {png_bytes(out, norm.data(), atlas, atlas, 3),
          png_bytes(out, specular.data(), atlas, atlas, 4)};
}

bool stage_with_maps(const Output& out, const std::string& base, const Canvas& c,
                     const SurfaceMaps& maps, const std::vector<std::string>& texts) {
  bool ok = stage_canvas(out, base + ".png", c, 3, texts);
  // The call comes before `&& ok`, so every file is still attempted after an earlier failure.
  ok = stage_file(out, base + "_norm.png", maps.normal_png) && ok;
  ok = stage_file(out, base + "_spec.png", maps.specular_png) && ok;
  return ok;
}

}  // namespace ks::mkdata

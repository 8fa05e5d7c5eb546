// Ground tile textures and roost sprites: see ground_textures.h.
//
//   torus      hashed lattice noise and jittered cells that repeat across the tile's edges
//   tile       the working layers of one tile, stamps that wrap, cavity shading, finishing
//   maps       normal map in the terrain's axes, specular map
//   materials  loam, hardpack, sand, mud, grass, dune grass
//   roost      thrown dirt, sand, sod, mud and the dust puff
//   staging
#include "ground_textures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "image/image_files.h"

namespace ks::mkdata {

namespace {

constexpr int kTile = 256;
constexpr int kSprite = 64;
constexpr float kTwoPi = 6.28318530717958648f;

float fl(int v) { return static_cast<float>(v); }
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
float smooth01(float t) {
  t = clampf(t, 0, 1);
  return t * t * (3 - 2 * t);
}
int wrap(int i, int n) { return ((i % n) + n) % n; }

struct Col {
  float r = 0, g = 0, b = 0;
};
Col operator*(Col c, float f) { return {c.r * f, c.g * f, c.b * f}; }
Col operator+(Col a, Col b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Col mixc(Col a, Col b, float t) { return a + (b + a * -1.0f) * t; }
constexpr Col c8(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
          static_cast<float>(b) / 255.0f};
}

// ---- torus --------------------------------------------------------------------------------

uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// 0..1 at a lattice point, the lattice repeating every `period` points both ways.
float lattice(int x, int y, int period, uint32_t seed) {
  const uint32_t ux = static_cast<uint32_t>(wrap(x, period));
  const uint32_t uy = static_cast<uint32_t>(wrap(y, period));
  const uint32_t h = hash32(ux * 0x9E3779B1U ^ hash32(uy * 0x85EBCA77U + seed * 0xC2B2AE3DU));
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Value noise in -1..1 over tile fractions u, v with `period` lattice cells across the tile.
float torus_noise(float u, float v, int period, uint32_t seed) {
  const float x = u * fl(period), y = v * fl(period);
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = fade(x - fx), ty = fade(y - fy);
  const float a = lattice(ix, iy, period, seed), b = lattice(ix + 1, iy, period, seed);
  const float c = lattice(ix, iy + 1, period, seed), d = lattice(ix + 1, iy + 1, period, seed);
  const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return (top + (bottom - top) * ty) * 2 - 1;
}

// Octaves from `period` cells up, each twice as fine at half the amplitude; about -1..1.
float torus_fractal(float u, float v, int period, int octaves, uint32_t seed) {
  float sum = 0, amp = 1, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * torus_noise(u, v, period << i, seed + 977U * static_cast<uint32_t>(i));
    total += amp;
    amp *= 0.5f;
  }
  return sum / total * 1.5f;
}

// Distances (in cells) to the nearest and second nearest of one jittered point per cell of
// a g x g grid over the tile, and which cell won.
struct CellHit {
  float f1 = 1e9f, f2 = 1e9f;
  int id = 0;
};
CellHit torus_cells(float u, float v, int g, uint32_t seed) {
  const float x = u * fl(g), y = v * fl(g);
  const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  CellHit hit;
  for (int oy = -1; oy <= 1; ++oy)
    for (int ox = -1; ox <= 1; ++ox) {
      const int cx = ix + ox, cy = iy + oy;
      const float px = fl(cx) + 0.1f + 0.8f * lattice(cx, cy, g, seed);
      const float py = fl(cy) + 0.1f + 0.8f * lattice(cx, cy, g, seed + 1);
      const float d = std::hypot(x - px, y - py);
      if (d < hit.f1) {
        hit.f2 = hit.f1;
        hit.f1 = d;
        hit.id = wrap(cy, g) * g + wrap(cx, g);
      } else if (d < hit.f2) {
        hit.f2 = d;
      }
    }
  return hit;
}

// ---- tile ---------------------------------------------------------------------------------

// The layers of one periodic picture: colour, height (in texels), specular strength and
// exponent / 128.
struct Tile {
  explicit Tile(int size)
      : n(size),
        colour(static_cast<size_t>(size) * size),
        height(static_cast<size_t>(size) * size),
        shine(static_cast<size_t>(size) * size),
        gloss(static_cast<size_t>(size) * size, 0.25f) {}
  size_t at(int x, int y) const {
    return static_cast<size_t>(wrap(y, n)) * static_cast<size_t>(n) +
           static_cast<size_t>(wrap(x, n));
  }
  // Calls f(index, pixel centre - (cx, cy)) for the pixels within `r` of (cx, cy), across
  // the edges onto the far side.
  template <class F>
  void around(float cx, float cy, float r, F f) {
    const int x0 = static_cast<int>(std::floor(cx - r)), x1 = static_cast<int>(std::ceil(cx + r));
    const int y0 = static_cast<int>(std::floor(cy - r)), y1 = static_cast<int>(std::ceil(cy + r));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) f(at(x, y), fl(x) + 0.5f - cx, fl(y) + 0.5f - cy);
  }
  // Tile fractions of the pixel centre.
  float u(int x) const { return (fl(x) + 0.5f) / fl(n); }

  int n;
  std::vector<Col> colour;
  std::vector<float> height, shine, gloss;
};

// A lumpy round shape: a stone, a clod, a blob of mud.
struct Lump {
  float cx = 0, cy = 0, r = 1, aspect = 1, angle = 0;
  std::array<float, 3> phase{}, amp{};
};

Lump random_lump(Draw& d, int size, float r_lo, float r_hi, float roughness) {
  Lump l;
  l.cx = static_cast<float>(d.range(0, size));
  l.cy = static_cast<float>(d.range(0, size));
  // More small ones than big ones.
  const float t = static_cast<float>(d.unit());
  l.r = r_lo + (r_hi - r_lo) * t * t;
  l.aspect = static_cast<float>(d.range(0.65, 1.0));
  l.angle = static_cast<float>(d.range(0, kTwoPi));
  for (size_t k = 0; k < 3; ++k) {
    l.phase[k] = static_cast<float>(d.range(0, kTwoPi));
    l.amp[k] = roughness * static_cast<float>(d.range(0.3, 1.0)) / fl(static_cast<int>(k) + 1);
  }
  return l;
}

// Distance from the centre as a fraction of the lump's radius in that direction.
float lump_distance(const Lump& l, float dx, float dy) {
  const float c = std::cos(l.angle), s = std::sin(l.angle);
  const float x = (c * dx + s * dy) / l.aspect, y = -s * dx + c * dy;
  const float theta = std::atan2(y, x);
  float rr = 1;
  for (size_t k = 0; k < 3; ++k)
    rr += l.amp[k] * std::sin(fl(static_cast<int>(k) + 2) * theta + l.phase[k]);
  return std::hypot(x, y) / (l.r * rr);
}

// Paints a lump: its colour (shaded lighter on top, darker at the rim) over the tile and
// its dome over the ground; `sink` of the dome is buried.
void paint_lump(Tile& t, const Lump& l, Col colour, float dome, float sink, float shine = -1,
                float gloss = -1) {
  t.around(l.cx, l.cy, l.r * 1.6f + 1, [&](size_t i, float dx, float dy) {
    const float d = lump_distance(l, dx, dy);
    const float cover = clampf((1 - d) * l.r + 0.5f, 0, 1);
    if (cover <= 0) return;
    const float z = std::sqrt(std::max(0.0f, 1 - d * d));
    // A little light from the top left, so lumps read without shaders too.
    const float lit = 0.82f + 0.18f * z + 0.12f * clampf(-(dx + dy) / (l.r * 1.5f), -1, 1);
    // A crumbly surface, not a plastic one.
    const float grain = 1 + 0.14f * (lattice(static_cast<int>(i), 3, 1 << 20, 99) - 0.5f);
    t.colour[i] = mixc(t.colour[i], colour * (lit * grain), cover);
    const float top = dome * l.r * (z - sink);
    t.height[i] += cover * std::max(0.0f, top);
    if (shine >= 0) t.shine[i] += (shine - t.shine[i]) * cover;
    if (gloss >= 0) t.gloss[i] += (gloss - t.gloss[i]) * cover;
  });
}

// A thin tapering stroke (a grass blade), slightly bent, from (x, y) along `angle`.
struct Stroke {
  float x = 0, y = 0, angle = 0, length = 8, width = 1.5f, bend = 0;
};

template <class Shade>
void paint_stroke(Tile& t, const Stroke& s, float rise, Shade shade) {
  constexpr int kSegments = 5;
  std::array<float, kSegments + 1> px{}, py{};
  for (int k = 0; k <= kSegments; ++k) {
    const float f = fl(k) / kSegments;
    const float a = s.angle + s.bend * f;
    // Integrate the bent direction.
    px[static_cast<size_t>(k)] =
        k == 0 ? s.x : px[static_cast<size_t>(k - 1)] + std::cos(a) * s.length / kSegments;
    py[static_cast<size_t>(k)] =
        k == 0 ? s.y : py[static_cast<size_t>(k - 1)] + std::sin(a) * s.length / kSegments;
  }
  const float mx = (s.x + px[kSegments]) / 2, my = (s.y + py[kSegments]) / 2;
  t.around(mx, my, s.length * 0.6f + s.width + 1, [&](size_t i, float dx, float dy) {
    const float x = mx + dx, y = my + dy;
    float best = 1e9f, along = 0;
    for (int k = 0; k < kSegments; ++k) {
      const size_t a = static_cast<size_t>(k), b = a + 1;
      const float ex = px[b] - px[a], ey = py[b] - py[a];
      const float len2 = ex * ex + ey * ey;
      const float q = len2 > 0 ? clampf(((x - px[a]) * ex + (y - py[a]) * ey) / len2, 0, 1) : 0;
      const float dist = std::hypot(x - px[a] - q * ex, y - py[a] - q * ey);
      if (dist < best) {
        best = dist;
        along = (fl(k) + q) / kSegments;
      }
    }
    const float half = s.width * (1 - 0.75f * along) / 2;
    const float cover = clampf(half - best + 0.5f, 0, 1) * (along < 1 ? 1.0f : 0.0f);
    if (cover <= 0) return;
    t.colour[i] = mixc(t.colour[i], shade(along), cover);
    const float h = rise * (0.4f + 0.6f * along);
    t.height[i] = std::max(t.height[i], t.height[i] * (1 - cover) + h * cover);
  });
}

// A scuff where a knobby tyre slid: a soft-edged band, lighter and smoother, with the
// fine parallel grooves of the knobs along it.
void paint_scuff(Tile& t, float cx, float cy, float angle, float length, float width, Col colour,
                 float strength) {
  const float c = std::cos(angle), s = std::sin(angle);
  t.around(cx, cy, length / 2 + width, [&](size_t i, float dx, float dy) {
    const float along = (c * dx + s * dy) / (length / 2), across = (-s * dx + c * dy) / (width / 2);
    const float f = smooth01(1 - std::fabs(along)) * smooth01((1 - std::fabs(across)) * 2);
    if (f <= 0) return;
    const float groove = 0.5f + 0.5f * std::sin(across * width * 1.4f);
    t.colour[i] = mixc(t.colour[i], colour * (0.94f + 0.1f * groove), strength * f);
    t.height[i] += (0.4f * groove - 0.6f) * f;
  });
}

// Box blur across the edges, three passes (nearly Gaussian).
std::vector<float> blurred(const std::vector<float>& v, int n, int radius) {
  std::vector<float> a = v, b(v.size());
  const float scale = 1.0f / fl(2 * radius + 1);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float s = 0;
        for (int k = -radius; k <= radius; ++k) s += a[static_cast<size_t>(y * n + wrap(x + k, n))];
        b[static_cast<size_t>(y * n + x)] = s * scale;
      }
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float s = 0;
        for (int k = -radius; k <= radius; ++k) s += b[static_cast<size_t>(wrap(y + k, n) * n + x)];
        a[static_cast<size_t>(y * n + x)] = s * scale;
      }
  }
  return a;
}

// Darkens hollows and cracks (ambient occlusion of the relief), adds a grain of single
// texels, and scales the colours so the tile's average is `mean`: the far ground, where a
// tile shrinks to its average, then has the material's colour.
void finish_tile(Tile& t, float cavity, float grain, Col mean, uint32_t seed) {
  const int n = t.n;
  const std::vector<float> around = blurred(t.height, n, 3);
  Col sum;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const size_t i = t.at(x, y);
      const float hollow = clampf(around[i] - t.height[i], -2, 4);
      float f = 1 - cavity * hollow;
      f *= 1 + grain * (lattice(x, y, n, seed) * 2 - 1);
      t.colour[i] = t.colour[i] * clampf(f, 0.3f, 1.6f);
      sum = sum + t.colour[i];
    }
  const float count = fl(n * n);
  const Col have = sum * (1 / count);
  const Col k{mean.r / std::max(have.r, 1e-3f), mean.g / std::max(have.g, 1e-3f),
              mean.b / std::max(have.b, 1e-3f)};
  for (Col& c : t.colour) c = {c.r * k.r, c.g * k.g, c.b * k.b};
}

uint8_t byte_of(float v) { return static_cast<uint8_t>(std::lround(clampf(v, 0, 1) * 255.0f)); }

std::vector<uint8_t> colour_bytes(const Tile& t) {
  std::vector<uint8_t> out(t.colour.size() * 3);
  for (size_t i = 0; i < t.colour.size(); ++i) {
    out[i * 3 + 0] = byte_of(t.colour[i].r);
    out[i * 3 + 1] = byte_of(t.colour[i].g);
    out[i * 3 + 2] = byte_of(t.colour[i].b);
  }
  return out;
}

std::vector<uint8_t> specular_bytes(const Tile& t) {
  std::vector<uint8_t> out(t.shine.size() * 3);
  for (size_t i = 0; i < t.shine.size(); ++i) {
    out[i * 3 + 0] = byte_of(t.shine[i]);
    out[i * 3 + 1] = byte_of(t.gloss[i]);
    out[i * 3 + 2] = 255;
  }
  return out;
}

// ---- materials ----------------------------------------------------------------------------
// A tile covers a few feet of ground at about 6 texels an inch, so pebbles are a few texels
// and nothing bigger than a clod: anything large would repeat as a grid across the track.

Tile loam_tile() {
  Tile t(kTile);
  const Col dark = c8(62, 42, 27), light = c8(128, 96, 66);
  for (int y = 0; y < t.n; ++y)
    for (int x = 0; x < t.n; ++x) {
      const float u = t.u(x), v = t.u(y);
      const float broad = torus_fractal(u, v, 4, 2, 11);
      const float mid = torus_fractal(u, v, 16, 3, 12);
      const float damp = torus_fractal(u, v, 8, 2, 13);
      // Crumbly aggregate a few texels across, its cells bent so they don't read as a mesh.
      const float wu = u + 0.006f * torus_fractal(u, v, 32, 2, 17);
      const float wv = v + 0.006f * torus_fractal(u, v, 32, 2, 18);
      const CellHit crumb = torus_cells(wu, wv, 48, 14);
      const float lump = 1 - std::min(crumb.f1 * 1.3f, 1.0f);
      const float tone = 0.5f + 0.06f * broad + 0.2f * mid +
                         0.16f * (lattice(crumb.id, 0, 1 << 16, 15) - 0.5f) + 0.08f * lump;
      Col c = mixc(dark, light, clampf(tone, 0, 1));
      c = c * (1 - 0.08f * smooth01(damp * 1.5f));
      const size_t i = t.at(x, y);
      t.colour[i] = c;
      t.height[i] = 0.8f * broad + 1.4f * mid + 1.0f * lump;
    }
  Draw d(0x6c6f616dU);
  for (int k = 0; k < 10; ++k)
    paint_scuff(t, static_cast<float>(d.range(0, kTile)), static_cast<float>(d.range(0, kTile)),
                static_cast<float>(d.range(0, kTwoPi)), static_cast<float>(d.range(30, 60)),
                static_cast<float>(d.range(10, 18)), c8(108, 80, 55), 0.5f);
  // Clods turned up by the wheels.
  for (int k = 0; k < 48; ++k) {
    const Lump l = random_lump(d, kTile, 3.5f, 9, 0.22f);
    const Col c = mixc(c8(70, 50, 33), c8(112, 84, 57), static_cast<float>(d.unit()));
    paint_lump(t, l, c, 0.6f, 0.1f);
  }
  // Small stones, mostly brown-grey, a few pale.
  for (int k = 0; k < 70; ++k) {
    const Lump l = random_lump(d, kTile, 1.2f, 3.5f, 0.12f);
    const float pick = static_cast<float>(d.unit());
    const Col c = pick < 0.12f ? c8(140, 130, 116) : mixc(c8(84, 74, 64), c8(116, 100, 84), pick);
    paint_lump(t, l, c, 0.8f, 0.25f);
  }
  finish_tile(t, 0.09f, 0.05f, c8(105, 77, 52), 16);
  return t;
}

Tile hardpack_tile() {
  Tile t(kTile);
  const Col low = c8(132, 114, 92), high = c8(176, 158, 132);
  for (int y = 0; y < t.n; ++y)
    for (int x = 0; x < t.n; ++x) {
      const float u = t.u(x), v = t.u(y);
      const float broad = torus_fractal(u, v, 4, 2, 21);
      const float mid = torus_fractal(u, v, 16, 3, 22);
      const float grey = torus_fractal(u, v, 8, 2, 23);
      Col c = mixc(low, high, clampf(0.5f + 0.12f * broad + 0.14f * mid, 0, 1));
      // Patches bleached grey where it's packed hardest.
      c = mixc(c, c8(150, 144, 134), 0.35f * smooth01(grey));
      // Cracks: the edges of wiggly cells, only some of them open.
      const float wu = u + 0.012f * torus_fractal(u, v, 16, 2, 24);
      const float wv = v + 0.012f * torus_fractal(u, v, 16, 2, 25);
      const CellHit big = torus_cells(wu, wv, 5, 26);
      const CellHit fine = torus_cells(wu, wv, 11, 27);
      const float open = smooth01(torus_fractal(u, v, 8, 2, 28) * 2 + 0.6f);
      const float crack_a = smooth01(1 - (big.f2 - big.f1) / 0.035f) * open;
      const float crack_b = smooth01(1 - (fine.f2 - fine.f1) / 0.05f) * open * 0.55f *
                            smooth01(torus_fractal(u, v, 8, 2, 29) + 0.2f);
      const float crack = std::max(crack_a, crack_b);
      c = c * (1 - 0.38f * crack);
      const size_t i = t.at(x, y);
      t.colour[i] = c;
      t.height[i] = 0.8f * broad + 0.6f * mid - 2.5f * crack;
    }
  Draw d(0x68617264U);
  // Pebbles pressed into the surface: many tiny, some small.
  for (int k = 0; k < 320; ++k) {
    const Lump l = random_lump(d, kTile, 0.8f, 2.6f, 0.15f);
    const float pick = static_cast<float>(d.unit());
    const Col c =
        pick < 0.3f ? c8(190, 182, 168) : (pick < 0.6f ? c8(110, 100, 90) : c8(158, 136, 108));
    paint_lump(t, l, c, 0.6f, 0.4f);
  }
  for (int k = 0; k < 26; ++k) {
    const Lump l = random_lump(d, kTile, 2.6f, 5, 0.2f);
    const Col c = mixc(c8(120, 112, 102), c8(178, 168, 150), static_cast<float>(d.unit()));
    paint_lump(t, l, c, 0.6f, 0.35f);
  }
  finish_tile(t, 0.07f, 0.07f, c8(156, 136, 110), 30);
  return t;
}

// Sand with wind ripples, churned flat in places; dark and glinting grains.
void sand_ground(Tile& t, float ripple_amp, uint32_t seed) {
  const Col low = c8(186, 160, 114), high = c8(222, 202, 158);
  for (int y = 0; y < t.n; ++y)
    for (int x = 0; x < t.n; ++x) {
      const float u = t.u(x), v = t.u(y);
      // A whole number of crests across the tile both ways keeps them continuous.
      const float bendp = 0.9f * torus_fractal(u, v, 4, 2, seed + 1);
      const float phase = 4 * u + 9 * v + bendp;
      const float p = phase - std::floor(phase);
      // Long gentle windward slope, short steep lee.
      const float profile = p < 0.72f ? smooth01(p / 0.72f) : smooth01((1 - p) / 0.28f);
      const float keep = smooth01(0.55f + 0.9f * torus_fractal(u, v, 4, 2, seed + 2));
      const float churn = torus_fractal(u, v, 16, 3, seed + 3);
      const float broad = torus_fractal(u, v, 8, 2, seed + 4);
      const float h = ripple_amp * keep * profile + 1.6f * (1 - keep) * churn + 0.6f * broad;
      const float lee = p >= 0.72f ? keep : 0.0f;
      Col c = mixc(
          low, high,
          clampf(0.55f + 0.12f * broad + 0.1f * churn + 0.12f * keep * (profile - 0.5f), 0, 1));
      c = c * (1 - 0.07f * lee);
      const float g = lattice(x, y, t.n, seed + 5);
      float shine = 0.04f;
      if (g < 0.02f)
        c = c * 0.72f;  // dark mineral grains
      else if (g > 0.97f)
        c = c * 1.12f, shine = 0.7f;  // quartz that glints
      const size_t i = t.at(x, y);
      t.colour[i] = c;
      t.height[i] = h;
      t.shine[i] = shine;
      t.gloss[i] = 0.5f;
    }
}

Tile sand_tile() {
  Tile t(kTile);
  sand_ground(t, 2.2f, 40);
  finish_tile(t, 0.05f, 0.05f, c8(204, 182, 134), 41);
  return t;
}

Tile mud_tile() {
  Tile t(kTile);
  const Col wet = c8(52, 38, 26), drier = c8(88, 66, 46), film = c8(58, 50, 44);
  for (int y = 0; y < t.n; ++y)
    for (int x = 0; x < t.n; ++x) {
      const float u = t.u(x), v = t.u(y);
      const float goo = torus_fractal(u, v, 8, 3, 51);
      const float fine = torus_fractal(u, v, 32, 2, 52);
      // Squeezed ridges where the tyres pushed the mud aside.
      const float ridge = 1 - std::fabs(torus_fractal(u, v, 16, 2, 54));
      const float h = 2.6f * goo + 0.5f * fine + 1.4f * ridge * ridge;
      // Water stands in the low places: flat, darker, and a lighter sky where it's smooth.
      const float water = smooth01((-0.25f - goo) / 0.35f);
      const float sky = smooth01(torus_fractal(u, v, 8, 2, 55) * 1.5f + 0.3f);
      Col c = mixc(wet, drier, clampf(0.3f + 0.42f * goo + 0.16f * fine + 0.16f * ridge, 0, 1));
      c = mixc(c, mixc(film, c8(100, 96, 92), 0.35f * sky), 0.45f * water);
      const size_t i = t.at(x, y);
      t.colour[i] = c;
      t.height[i] = water > 0 ? h * (1 - water) + (2.6f * -0.3f) * water : h;
      t.shine[i] = 0.35f + 0.45f * water - 0.15f * smooth01(goo);
      t.gloss[i] = 0.3f + 0.2f * water;
    }
  Draw d(0x6d756421U);
  // Gobs of mud thrown about, wetter at the rim.
  for (int k = 0; k < 28; ++k) {
    const Lump l = random_lump(d, kTile, 3, 9, 0.22f);
    const Col c = mixc(c8(50, 36, 25), c8(66, 49, 34), static_cast<float>(d.unit()));
    paint_lump(t, l, c, 0.4f, 0.0f, 0.5f, 0.35f);
  }
  // Sheen: wet slopes facing the sky show a lighter, greyer reflection.
  const std::vector<float> h = t.height;
  for (int y = 0; y < t.n; ++y)
    for (int x = 0; x < t.n; ++x) {
      const size_t i = t.at(x, y);
      const float sx = h[t.at(x + 1, y)] - h[t.at(x - 1, y)];
      const float sy = h[t.at(x, y + 1)] - h[t.at(x, y - 1)];
      const float glint = smooth01((-(sx + sy) * 0.5f - 0.15f) / 0.6f) * t.shine[i];
      t.colour[i] = mixc(t.colour[i], c8(150, 140, 132), 0.25f * glint);
    }
  finish_tile(t, 0.07f, 0.05f, c8(72, 54, 38), 53);
  return t;
}

// Blades of turf over a dark soil, thinner in bare patches.
Tile grass_tile() {
  Tile t(kTile);
  const Col soil = c8(74, 58, 38), under = c8(52, 70, 30);
  std::vector<float> bare(t.colour.size());
  for (int y = 0; y < t.n; ++y)
    for (int x = 0; x < t.n; ++x) {
      const float u = t.u(x), v = t.u(y);
      // Bare spots small and many: big ones would repeat as a pattern.
      const float patch = torus_fractal(u, v, 16, 2, 61);
      const float fine = torus_fractal(u, v, 32, 2, 62);
      const size_t i = t.at(x, y);
      bare[i] = smooth01((patch - 0.4f) / 0.3f);
      t.colour[i] = mixc(under, soil, clampf(0.35f + 0.65f * bare[i] + 0.15f * fine, 0, 1));
      t.height[i] = 0.6f * fine - 0.8f * bare[i];
    }
  Draw d(0x67727373U);
  // A few crumbs and stones in the bare dirt.
  for (int k = 0; k < 40; ++k) {
    const Lump l = random_lump(d, kTile, 1, 3.2f, 0.15f);
    if (bare[t.at(static_cast<int>(l.cx), static_cast<int>(l.cy))] < 0.3f) continue;
    paint_lump(t, l, mixc(c8(80, 62, 42), c8(120, 108, 92), static_cast<float>(d.unit())), 0.7f,
               0.2f);
  }
  const std::array<Col, 4> greens = {c8(70, 112, 36), c8(92, 128, 44), c8(108, 126, 52),
                                     c8(60, 96, 34)};
  for (int k = 0; k < 5200; ++k) {
    Stroke s{static_cast<float>(d.range(0, kTile)),  static_cast<float>(d.range(0, kTile)),
             static_cast<float>(d.range(0, kTwoPi)), static_cast<float>(d.range(6, 18)),
             static_cast<float>(d.range(1.1, 2.1)),  static_cast<float>(d.range(-0.5, 0.5))};
    const float pick = static_cast<float>(d.unit());
    const float skip = static_cast<float>(d.unit());
    if (skip < bare[t.at(static_cast<int>(s.x), static_cast<int>(s.y))] * 0.9f) continue;
    const bool straw = pick < 0.1f;
    const Col base = straw ? c8(150, 136, 86) : greens[static_cast<size_t>(d.below(4))];
    const float bright = static_cast<float>(d.range(0.85, 1.15));
    paint_stroke(t, s, 2.5f,
                 [&](float along) { return base * (bright * (0.62f + 0.45f * along)); });
  }
  finish_tile(t, 0.08f, 0.05f, c8(88, 112, 52), 63);
  return t;
}

// Sand with sparse tufts of grey-green dune grass and a few loose blades.
Tile dune_grass_tile() {
  Tile t(kTile);
  sand_ground(t, 1.2f, 70);
  Draw d(0x64756e65U);
  const Col green = c8(124, 138, 84), dry = c8(184, 170, 114);
  auto blade = [&](float x, float y, float angle, float length, float width) {
    Stroke s{x, y, angle, length, width, static_cast<float>(d.range(-0.35, 0.35))};
    const Col base = mixc(green, dry, static_cast<float>(d.unit()) * 0.8f);
    const float bright = static_cast<float>(d.range(0.85, 1.1));
    paint_stroke(t, s, 3.0f, [&](float along) { return base * (bright * (0.78f + 0.3f * along)); });
  };
  // One tuft in most squares of a 6 x 6 grid, so that they don't bunch up in one place
  // that then repeats across the dunes.
  constexpr int kGrid = 6;
  for (int k = 0; k < kGrid * kGrid; ++k) {
    const float cell = fl(kTile) / kGrid;
    const float cx = (fl(k % kGrid) + static_cast<float>(d.range(0.1, 0.9))) * cell;
    const float cy = (fl(k / kGrid) + static_cast<float>(d.range(0.1, 0.9))) * cell;
    const float r = static_cast<float>(d.range(7, 17));
    if (d.unit() < 0.2) continue;
    // The sand under a tuft is shaded and holds blown litter.
    t.around(cx, cy, r * 1.3f, [&](size_t i, float dx, float dy) {
      const float f = smooth01(1 - std::hypot(dx, dy) / (r * 1.3f));
      t.colour[i] = mixc(t.colour[i], c8(160, 142, 104), 0.3f * f);
    });
    const int blades = 8 + static_cast<int>(r * 1.5f);
    for (int b = 0; b < blades; ++b) {
      const float a = static_cast<float>(d.range(0, kTwoPi));
      const float off = static_cast<float>(d.range(0, r * 0.25));
      blade(cx + std::cos(a) * off, cy + std::sin(a) * off, a,
            r * static_cast<float>(d.range(0.45, 1.15)), static_cast<float>(d.range(1.0, 1.8)));
    }
  }
  for (int k = 0; k < 90; ++k)
    blade(static_cast<float>(d.range(0, kTile)), static_cast<float>(d.range(0, kTile)),
          static_cast<float>(d.range(0, kTwoPi)), static_cast<float>(d.range(5, 12)),
          static_cast<float>(d.range(1.0, 1.6)));
  finish_tile(t, 0.07f, 0.05f, c8(176, 164, 118), 71);
  return t;
}

// ---- roost --------------------------------------------------------------------------------
// Light greys: the material's roost colour tints them.

struct Sprite {
  Sprite() : px(static_cast<size_t>(kSprite) * kSprite) {}
  struct Px {
    float v = 1, a = 0;
  };
  // Lays grey `v` with coverage `a` over a pixel (straight alpha).
  void over(int x, int y, float v, float a) {
    if (x < 0 || y < 0 || x >= kSprite || y >= kSprite || a <= 0) return;
    Px& p = px[static_cast<size_t>(y * kSprite + x)];
    const float out = a + p.a * (1 - a);
    if (out > 0) p.v = (v * a + p.v * p.a * (1 - a)) / out;
    p.a = out;
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(px.size() * 4);
    for (int y = 0; y < kSprite; ++y)
      for (int x = 0; x < kSprite; ++x) {
        const Px& p = px[static_cast<size_t>(y * kSprite + x)];
        // Nothing reaches the border: the sprite is clamped, not repeated.
        const int edge = std::min(std::min(x, y), std::min(kSprite - 1 - x, kSprite - 1 - y));
        const float a = edge < 1 ? 0 : p.a * smooth01(fl(edge) / 3);
        uint8_t* o = &out[static_cast<size_t>(y * kSprite + x) * 4];
        o[0] = o[1] = o[2] = byte_of(p.v);
        o[3] = byte_of(a);
      }
    return out;
  }
  std::vector<Px> px;
};

// A point near the middle, thrown outwards with a bell-shaped spread.
void scatter(Draw& d, float spread, float margin, float& x, float& y) {
  const float a = static_cast<float>(d.range(0, kTwoPi));
  const float r = spread * static_cast<float>((d.unit() + d.unit() + d.unit()) / 3 * 2);
  const float c = fl(kSprite) / 2;
  x = clampf(c + std::cos(a) * r, margin, fl(kSprite) - margin);
  y = clampf(c + std::sin(a) * r, margin, fl(kSprite) - margin);
}

// A lump of dirt: lit from the top left, soft at the rim; `hilite` adds a wet spot.
void sprite_lump(Sprite& s, Draw& d, float r, float spread, float shade, float hilite = 0) {
  float cx = 0, cy = 0;
  scatter(d, spread, r + 3, cx, cy);
  Lump l;
  l.cx = cx;
  l.cy = cy;
  l.r = r;
  l.aspect = static_cast<float>(d.range(0.7, 1.0));
  l.angle = static_cast<float>(d.range(0, kTwoPi));
  for (size_t k = 0; k < 3; ++k) {
    l.phase[k] = static_cast<float>(d.range(0, kTwoPi));
    l.amp[k] = 0.2f * static_cast<float>(d.unit()) / fl(static_cast<int>(k) + 1);
  }
  const int x0 = static_cast<int>(cx - r * 1.5f) - 1, x1 = static_cast<int>(cx + r * 1.5f) + 1;
  const int y0 = static_cast<int>(cy - r * 1.5f) - 1, y1 = static_cast<int>(cy + r * 1.5f) + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float dx = fl(x) + 0.5f - cx, dy = fl(y) + 0.5f - cy;
      const float dist = lump_distance(l, dx, dy);
      const float a = clampf((1 - dist) * r * 0.8f + 0.4f, 0, 1);
      if (a <= 0) continue;
      const float z = std::sqrt(std::max(0.0f, 1 - dist * dist));
      const float light = clampf(0.5f + 0.5f * z - 0.35f * (dx + dy) / (r * 1.4f), 0, 1);
      float v = shade * (0.62f + 0.38f * light) + 0.05f * (lattice(x, y, 1 << 16, 7) - 0.5f);
      if (hilite > 0) {
        const float spot = std::hypot(dx + r * 0.35f, dy + r * 0.35f) / (r * 0.3f);
        v = v + (1 - v) * hilite * smooth01(1 - spot);
      }
      s.over(x, y, clampf(v, 0, 1), a);
    }
}

// A soft cloud: alpha falls off from the middle, broken up by noise.
void sprite_haze(Sprite& s, float radius, float strength, float shade, uint32_t seed) {
  const float c = fl(kSprite) / 2;
  for (int y = 0; y < kSprite; ++y)
    for (int x = 0; x < kSprite; ++x) {
      const float u = (fl(x) + 0.5f) / fl(kSprite), v = (fl(y) + 0.5f) / fl(kSprite);
      const float billow = torus_fractal(u, v, 4, 3, seed);
      const float r = std::hypot(fl(x) + 0.5f - c, fl(y) + 0.5f - c) / radius;
      const float fall = clampf(1 - r * (1 - 0.3f * billow), 0, 1);
      const float a = strength * fall * fall * clampf(0.75f + 0.35f * billow, 0, 1);
      s.over(x, y, clampf(shade + 0.08f * billow, 0, 1), a);
    }
}

void sprite_blade(Sprite& s, Draw& d, float shade) {
  float x = 0, y = 0;
  scatter(d, 14, 8, x, y);
  const float a = static_cast<float>(d.range(0, kTwoPi));
  const float len = static_cast<float>(d.range(4, 9));
  for (int k = 0; k <= 16; ++k) {
    const float f = fl(k) / 16;
    const float px = x + std::cos(a) * len * (f - 0.5f), py = y + std::sin(a) * len * (f - 0.5f);
    for (int oy = -1; oy <= 1; ++oy)
      for (int ox = -1; ox <= 1; ++ox) {
        const int ix = static_cast<int>(std::floor(px)) + ox,
                  iy = static_cast<int>(std::floor(py)) + oy;
        const float dist = std::hypot(fl(ix) + 0.5f - px, fl(iy) + 0.5f - py);
        s.over(ix, iy, shade, clampf(1.1f - dist, 0, 1) * 0.8f);
      }
  }
}

std::vector<uint8_t> roost_loam() {
  Sprite s;
  Draw d(0x726c6f61U);
  for (int k = 0; k < 30; ++k) sprite_lump(s, d, static_cast<float>(d.range(1, 2.5)), 20, 0.85f);
  for (int k = 0; k < 7; ++k) sprite_lump(s, d, static_cast<float>(d.range(4, 8.5)), 11, 0.92f);
  return s.bytes();
}

std::vector<uint8_t> roost_hardpack() {
  Sprite s;
  Draw d(0x72686172U);
  sprite_haze(s, 26, 0.3f, 0.95f, 81);
  for (int k = 0; k < 45; ++k) sprite_lump(s, d, static_cast<float>(d.range(0.8, 1.8)), 20, 0.9f);
  for (int k = 0; k < 5; ++k) sprite_lump(s, d, static_cast<float>(d.range(2.5, 5)), 12, 0.95f);
  return s.bytes();
}

std::vector<uint8_t> roost_sand() {
  Sprite s;
  Draw d(0x7273616eU);
  sprite_haze(s, 26, 0.6f, 0.96f, 82);
  for (int k = 0; k < 220; ++k) sprite_lump(s, d, static_cast<float>(d.range(0.6, 1.4)), 13, 0.92f);
  return s.bytes();
}

std::vector<uint8_t> roost_grass() {
  Sprite s;
  Draw d(0x72677261U);
  for (int k = 0; k < 18; ++k) sprite_lump(s, d, static_cast<float>(d.range(1, 2.2)), 18, 0.7f);
  for (int k = 0; k < 4; ++k) sprite_lump(s, d, static_cast<float>(d.range(4, 7)), 10, 0.78f);
  for (int k = 0; k < 14; ++k) sprite_blade(s, d, 1.0f);
  return s.bytes();
}

std::vector<uint8_t> roost_mud() {
  Sprite s;
  Draw d(0x726d7564U);
  for (int k = 0; k < 14; ++k)
    sprite_lump(s, d, static_cast<float>(d.range(1.2, 2.8)), 19, 0.8f, 0.6f);
  for (int k = 0; k < 5; ++k)
    sprite_lump(s, d, static_cast<float>(d.range(5, 9.5)), 9, 0.85f, 0.7f);
  return s.bytes();
}

std::vector<uint8_t> dust() {
  Sprite s;
  sprite_haze(s, 30, 0.85f, 0.9f, 83);
  return s.bytes();
}

// ---- staging ------------------------------------------------------------------------------

bool stage_rgb(const Output& out, const std::string& name, const std::vector<uint8_t>& px, int size,
               int depth) {
  const std::string path = stage_path(out, name);
  if (make_parent_folders(path) && write_png(path.c_str(), px.data(), size, size, depth))
    return true;
  std::fprintf(stderr, "kessra-mkdata: can't write the texture '%s'\n", name.c_str());
  return false;
}

bool stage_tile(const Output& out, const std::string& name, const Tile& t, float relief,
                bool with_specular) {
  bool ok = stage_rgb(out, name + ".png", colour_bytes(t), t.n, 3);
  ok = stage_rgb(out, name + "_norm.png", ground_normal_map(t.height, t.n, relief), t.n, 3) && ok;
  if (with_specular) ok = stage_rgb(out, name + "_spec.png", specular_bytes(t), t.n, 3) && ok;
  return ok;
}

}  // namespace

std::vector<uint8_t> ground_normal_map(const std::vector<float>& heights, int size,
                                       float strength) {
  std::vector<uint8_t> out(static_cast<size_t>(size) * static_cast<size_t>(size) * 3);
  if (size <= 0 || heights.size() < static_cast<size_t>(size) * static_cast<size_t>(size))
    return out;
  auto h = [&](int x, int y) {
    return heights[static_cast<size_t>(wrap(y, size)) * static_cast<size_t>(size) +
                   static_cast<size_t>(wrap(x, size))];
  };
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float du = (h(x + 1, y) - h(x - 1, y)) * 0.5f * strength;
      const float dv = (h(x, y + 1) - h(x, y - 1)) * 0.5f * strength;
      // World normal (-du, 1, -dv) over (x, y, z); the composition negates the map's x.
      const float len = std::sqrt(du * du + dv * dv + 1);
      uint8_t* o =
          &out[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 3];
      o[0] = byte_of(0.5f + 0.5f * du / len);
      o[1] = byte_of(0.5f - 0.5f * dv / len);
      o[2] = byte_of(0.5f + 0.5f / len);
    }
  return out;
}

std::vector<std::string> ground_texture_files() {
  std::vector<std::string> names;
  for (const char* t : {"loam", "hardpack", "sand", "mud", "grass", "dunegrass"}) {
    names.push_back(std::string(t) + ".png");
    names.push_back(std::string(t) + "_norm.png");
  }
  names.push_back("sand_spec.png");
  names.push_back("mud_spec.png");
  for (const char* r :
       {"roost_loam", "roost_hardpack", "roost_sand", "roost_mud", "roost_grass", "dust"})
    names.push_back(std::string(r) + ".png");
  return names;
}

bool write_ground_textures(const Output& out) {
  bool ok = stage_tile(out, "loam", loam_tile(), 0.7f, false);
  ok = stage_tile(out, "hardpack", hardpack_tile(), 0.6f, false) && ok;
  ok = stage_tile(out, "sand", sand_tile(), 0.6f, true) && ok;
  ok = stage_tile(out, "mud", mud_tile(), 0.5f, true) && ok;
  ok = stage_tile(out, "grass", grass_tile(), 0.6f, false) && ok;
  ok = stage_tile(out, "dunegrass", dune_grass_tile(), 0.6f, false) && ok;
  ok = stage_rgb(out, "roost_loam.png", roost_loam(), kSprite, 4) && ok;
  ok = stage_rgb(out, "roost_hardpack.png", roost_hardpack(), kSprite, 4) && ok;
  ok = stage_rgb(out, "roost_sand.png", roost_sand(), kSprite, 4) && ok;
  ok = stage_rgb(out, "roost_mud.png", roost_mud(), kSprite, 4) && ok;
  ok = stage_rgb(out, "roost_grass.png", roost_grass(), kSprite, 4) && ok;
  ok = stage_rgb(out, "dust.png", dust(), kSprite, 4) && ok;
  return ok;
}

}  // namespace ks::mkdata

// The scenery's sprites: trees and bushes, sponsor banners and feather flags, and the
// flaggers, whose states are ".seq" animations of PNG frames ("flaggers/<state>_<k>.png").
// Sprites are drawn upright and turned to the camera, their bottom row on the ground, so
// every picture stands on its bottom edge with clear alpha around it.
//
//   sprite      a colour canvas with its coverage, for pictures with alpha
//   trees       a crown of leaf blobs on a trunk; the conifer from stacked tiers
//   banners     banners between two posts, feather flags (tinted per billboard)
//   flaggers    a marshal in a vest with a flag, boards for the starter
//   entry       write_scenery_art
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "paint.h"
#include "scenery.h"

namespace ks::mkdata {

namespace {

constexpr float kPif = 3.14159265f;

// ---- sprite -------------------------------------------------------------------------------

// Paints colour and coverage alike; the picture is the colour divided by the coverage,
// which undoes the black the shapes were blended over.
class Sprite {
 public:
  Sprite(int w, int h) : colour_(w, h, {0, 0, 0}), cover_(w, h, {0, 0, 0}), all_{0, 0, w, h} {}
  int width() const { return colour_.width(); }
  int height() const { return colour_.height(); }
  Canvas& colour() { return colour_; }
  const PxRect& all() const { return all_; }

  void paint(int x, int y, Rgb c, float a) {
    colour_.blend(x, y, c, a);
    cover_.blend(x, y, {1, 1, 1}, a);
  }
  void polygon(const std::vector<P2>& pts, Rgb c, float a = 1) {
    fill_polygon(colour_, all_, pts, c, a);
    fill_polygon(cover_, all_, pts, {1, 1, 1}, a);
  }
  void ellipse(P2 centre, float rx, float ry, Rgb c, float a = 1) {
    fill_ellipse(colour_, all_, centre, rx, ry, c, a);
    fill_ellipse(cover_, all_, centre, rx, ry, {1, 1, 1}, a);
  }
  // A limb or a pole: a tapered stroke with round ends.
  void stroke(P2 a, P2 b, float wa, float wb, Rgb c) {
    const float dx = b.x - a.x, dy = b.y - a.y, l = std::max(1e-3f, std::hypot(dx, dy));
    const float nx = -dy / l, ny = dx / l;
    polygon({{a.x + nx * wa / 2, a.y + ny * wa / 2}, {b.x + nx * wb / 2, b.y + ny * wb / 2},
             {b.x - nx * wb / 2, b.y - ny * wb / 2}, {a.x - nx * wa / 2, a.y - ny * wa / 2}},
            c);
    ellipse(a, wa / 2, wa / 2, c);
    ellipse(b, wb / 2, wb / 2, c);
  }
  // f(u, v, colour) -> inside? sampled 3 x 3 in every pixel; u, v are pixel coordinates.
  void shade(const std::function<bool(float u, float v, Rgb& c)>& inside) {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) {
        Rgb sum{0, 0, 0};
        int hits = 0;
        for (int sy = 0; sy < 3; ++sy)
          for (int sx = 0; sx < 3; ++sx) {
            Rgb c;
            if (inside(fl(x) + (fl(sx) + 0.5f) / 3, fl(y) + (fl(sy) + 0.5f) / 3, c)) {
              sum = add(sum, c);
              ++hits;
            }
          }
        if (hits > 0) paint(x, y, scaled(sum, 1.0f / fl(hits)), fl(hits) / 9);
      }
  }
  // RGBA; pixels nothing covered take `empty`, so the mip levels fade to it, not to black.
  Canvas picture(Rgb empty) const {
    Canvas out(width(), height(), empty, 0);
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) {
        const float a = cover_.at(x, y).r;
        if (a < 1.0f / 512) continue;
        const Rgba& c = colour_.at(x, y);
        out.at(x, y) = Rgba{c.r / a, c.g / a, c.b / a, std::min(a, 1.0f)};
      }
    return out;
  }

 private:
  Canvas colour_, cover_;
  PxRect all_;
};

bool stage_sprite(const Output& out, const std::string& name, const Sprite& s, Rgb empty) {
  return stage_canvas(out, name, s.picture(empty), 4);
}

// ---- trees --------------------------------------------------------------------------------

struct Crown {
  float cx, cy, rx, ry;      // ellipse the blobs fill, fractions of width and height
  int blobs;
  float r_lo, r_hi;          // blob radius, fraction of the width
  Rgb dark, light;           // leaf colours of the shadowed and the lit side
};

struct Trunk {
  float base_w, top_w;       // fractions of the width
  float top;                 // where it ends, fraction of the height
  float lean;                // top's sideways shift, fraction of the width
  Rgb bark;
  bool birch = false;        // white bark with black marks
  int branches = 0;
};

// The light comes from the upper left and a little from the viewer.
constexpr float kLx = -0.45f, kLy = -0.55f, kLz = 0.7f;

void paint_trunk(Sprite& s, const Trunk& t, Draw& d) {
  const float W = fl(s.width()), H = fl(s.height());
  const P2 foot{W / 2, H}, top{W / 2 + t.lean * W, t.top * H};
  s.polygon({{foot.x - t.base_w * W / 2, foot.y}, {foot.x + t.base_w * W / 2, foot.y},
             {top.x + t.top_w * W / 2, top.y}, {top.x - t.top_w * W / 2, top.y}},
            t.bark);
  // Birch bark: black dashes across the white.
  for (int k = 0; t.birch && k < 26; ++k) {
    const float a = static_cast<float>(d.unit());
    const float y = foot.y + (top.y - foot.y) * a, x = foot.x + (top.x - foot.x) * a;
    const float w = (t.base_w + (t.top_w - t.base_w) * a) * W;
    const float from = static_cast<float>(d.range(-0.5, 0.2)), len = static_cast<float>(d.range(0.2, 0.6));
    s.polygon({{x + w * from, y}, {x + w * std::min(0.5f, from + len), y},
               {x + w * std::min(0.5f, from + len), y + 2.5f}, {x + w * from, y + 2.5f}},
              rgb8(40, 38, 36));
  }
  // The shadowed right side of the trunk.
  s.polygon({{foot.x, foot.y}, {foot.x + t.base_w * W / 2, foot.y},
             {top.x + t.top_w * W / 2, top.y}, {top.x, top.y}},
            scaled(t.bark, 0.6f), 0.5f);
  for (int k = 0; k < t.branches; ++k) {
    const float a = static_cast<float>(d.range(0.55, 0.95));
    const P2 from{foot.x + (top.x - foot.x) * a, foot.y + (top.y - foot.y) * a};
    const float side = k % 2 == 0 ? -1.0f : 1.0f;
    const P2 to{from.x + side * static_cast<float>(d.range(0.12, 0.3)) * W,
                from.y - static_cast<float>(d.range(0.06, 0.16)) * H};
    const float w = (t.base_w + (t.top_w - t.base_w) * a) * W * 0.5f;
    s.stroke(from, to, w, w * 0.35f, t.birch ? rgb8(70, 66, 60) : scaled(t.bark, 0.85f));
  }
}

// Leaf blobs back to front: each a shaded ball with a leafy, ragged rim.
void paint_crown(Sprite& s, const Crown& c, Draw& d, uint32_t seed) {
  const float W = fl(s.width()), H = fl(s.height());
  for (int k = 0; k < c.blobs; ++k) {
    const float depth = fl(k) / fl(std::max(1, c.blobs - 1));  // 0 at the back
    // Spread over the ellipse, the back blobs nearer its middle.
    const float ang = static_cast<float>(d.range(0, 2 * kPi));
    const float rad = std::sqrt(static_cast<float>(d.unit())) * (0.55f + 0.45f * depth);
    const float bx = (c.cx + std::cos(ang) * c.rx * rad) * W;
    const float by = (c.cy + std::sin(ang) * c.ry * rad) * H;
    const float r = static_cast<float>(d.range(c.r_lo, c.r_hi)) * W;
    const float tone = 0.55f + 0.45f * depth;
    const int x0 = std::max(0, static_cast<int>(bx - r * 1.3f)), x1 = std::min(s.width(), static_cast<int>(bx + r * 1.3f) + 1);
    const int y0 = std::max(0, static_cast<int>(by - r * 1.3f)), y1 = std::min(s.height(), static_cast<int>(by + r * 1.3f) + 1);
    const uint32_t bs = seed + 17u * static_cast<uint32_t>(k);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const float px = fl(x) + 0.5f, py = fl(y) + 0.5f;
        const float dist = std::hypot(px - bx, py - by);
        // Clumps of leaves a few pixels across make the rim ragged.
        const float rag = 0.6f * value_noise(px / 5, py / 5, bs) + 0.4f * value_noise(px / 2.2f, py / 2.2f, bs + 1);
        const float cover = std::clamp(0.5f + (r * (0.92f + 0.2f * rag) - dist) / 1.2f, 0.0f, 1.0f);
        if (cover <= 0) continue;
        const float nx = (px - bx) / r, ny = (py - by) / r;
        const float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
        const float lit = std::clamp(nx * kLx + ny * kLy + nz * kLz, 0.0f, 1.0f);
        const float leaves = 0.78f + 0.3f * fractal_noise(px / 3, py / 3, seed + 5, 3);
        // Lower in the crown lies in its own shade.
        const float low = 1 - 0.3f * std::clamp((py / H - (c.cy - c.ry)) / (2 * c.ry), 0.0f, 1.0f);
        Rgb col = mix(c.dark, c.light, lit);
        col = scaled(col, tone * leaves * low);
        s.paint(x, y, col, cover);
      }
  }
}

struct TreeKind {
  const char* name;
  int w, h;
  Trunk trunk;
  Crown crown;
  uint32_t seed;
};

bool write_blob_tree(const Output& out, const TreeKind& k) {
  Sprite s(k.w, k.h);
  Draw d(k.seed);
  if (k.trunk.top < 1) paint_trunk(s, k.trunk, d);
  paint_crown(s, k.crown, d, k.seed);
  return stage_sprite(out, k.name, s, mix(k.crown.dark, k.crown.light, 0.4f));
}

// A conifer: stacked tiers of drooping branches, widest at the bottom.
bool write_pine(const Output& out, const char* name, float slim, uint32_t seed) {
  Sprite s(256, 512);
  const float W = 256, H = 512;
  const float top = 0.015f, base = 0.9f;
  const int tiers = 10;
  Draw d(seed);
  const Rgb bark = rgb8(88, 62, 44);
  s.polygon({{W / 2 - 7, H}, {W / 2 + 7, H}, {W / 2 + 3, H * 0.5f}, {W / 2 - 3, H * 0.5f}}, bark);
  const Rgb dark = rgb8(20, 44, 26), light = rgb8(70, 112, 56);
  s.shade([&](float px, float py, Rgb& c) {
    const float u = px / W * 2 - 1, v = py / H;
    const float q = (v - top) / (base - top);
    if (q < 0 || q > 1) return false;
    const float env = (0.03f + 0.92f * std::pow(q, 0.95f)) * slim;
    // Each tier's branches droop: the tips hang lower than where they leave the trunk.
    const float au = std::fabs(u) / std::max(env, 1e-3f);
    float tier = q * tiers - 0.35f * au + 0.25f * value_noise(u * 6, q * 4, seed);
    tier -= std::floor(tier);
    const float w = env * (0.4f + 0.6f * std::pow(tier, 0.7f));
    const float jag = 1 + 0.16f * value_noise(px / 4, py / 4, seed + 1) + 0.1f * value_noise(px / 1.7f, py / 1.7f, seed + 2);
    if (std::fabs(u) > w * jag) return false;
    // Daylight through the outer branches.
    if (std::fabs(u) > 0.55f * w && value_noise(px / 3, py / 3, seed + 3) < -0.55f) return false;
    const float side = std::clamp(0.5f - 0.5f * u / std::max(env, 1e-3f), 0.0f, 1.0f);
    const float lit = std::clamp(0.25f + 0.55f * tier + 0.35f * side, 0.0f, 1.0f);
    const float needles = 0.8f + 0.3f * fractal_noise(px / 2, py / 2, seed + 4, 2);
    c = scaled(mix(dark, light, lit), needles);
    return true;
  });
  (void)d;
  return stage_sprite(out, name, s, mix(dark, light, 0.35f));
}

bool write_trees(const Output& out) {
  bool ok = true;
  const TreeKind kinds[] = {
      {"tree_oak.png", 512, 512,
       {0.075f, 0.04f, 0.45f, 0.01f, rgb8(84, 66, 50), false, 5},
       {0.5f, 0.38f, 0.4f, 0.31f, 46, 0.07f, 0.14f, rgb8(36, 62, 24), rgb8(112, 146, 58)},
       0x6f616bu},
      {"tree_birch.png", 256, 512,
       {0.07f, 0.035f, 0.2f, 0.04f, rgb8(226, 222, 212), true, 4},
       {0.5f, 0.34f, 0.34f, 0.28f, 40, 0.1f, 0.19f, rgb8(62, 94, 32), rgb8(160, 186, 82)},
       0x626972u},
      {"tree_poplar.png", 256, 512,
       {0.08f, 0.04f, 0.3f, 0.0f, rgb8(92, 80, 64), false, 0},
       {0.5f, 0.46f, 0.27f, 0.42f, 52, 0.1f, 0.17f, rgb8(38, 64, 28), rgb8(118, 150, 62)},
       0x706f70u},
      {"tree_umbrella_pine.png", 512, 512,
       {0.06f, 0.035f, 0.28f, 0.06f, rgb8(118, 76, 52), false, 4},
       {0.5f, 0.24f, 0.44f, 0.15f, 42, 0.05f, 0.1f, rgb8(26, 52, 30), rgb8(88, 124, 64)},
       0x756d62u},
      {"bush.png", 256, 128,
       {0, 0, 1, 0, rgb8(0, 0, 0), false, 0},
       {0.5f, 0.6f, 0.44f, 0.4f, 26, 0.07f, 0.12f, rgb8(70, 82, 46), rgb8(150, 160, 98)},
       0x627573u},
  };
  for (const TreeKind& k : kinds) ok = write_blob_tree(out, k) && ok;
  ok = write_pine(out, "tree_pine.png", 0.95f, 0x70696eu) && ok;
  ok = write_pine(out, "tree_cypress.png", 0.55f, 0x637970u) && ok;
  return ok;
}

// ---- banners ------------------------------------------------------------------------------

struct BannerLook {
  const char* name;
  const char* words;
  Rgb cloth, band, ink;
};

// 512 x 128: a cloth banner hung between two posts, the ground showing below it.
bool write_banner(const Output& out, const BannerLook& b) {
  Sprite s(512, 128);
  const Rgb post = rgb8(70, 72, 76);
  for (float x : {14.0f, 498.0f}) {
    s.polygon({{x - 5, 2}, {x + 5, 2}, {x + 5, 128}, {x - 5, 128}}, post);
    s.polygon({{x - 5, 2}, {x - 2, 2}, {x - 2, 128}, {x - 5, 128}}, rgb8(150, 152, 156));
  }
  const PxRect cloth{19, 8, 493, 92};
  for (int y = cloth.y0; y < cloth.y1; ++y)
    for (int x = cloth.x0; x < cloth.x1; ++x) {
      const float t = (fl(y) - fl(cloth.y0)) / cloth.fh();
      Rgb c = t < 0.14f || t > 0.86f ? b.band : b.cloth;
      // Folds where the ties pull the cloth.
      c = scaled(c, 0.92f + 0.08f * std::sin(fl(x) / 38.0f) + 0.03f * value_noise(fl(x) / 6, fl(y) / 6, 7));
      s.paint(x, y, c, 1);
    }
  draw_text(s.colour(), cloth.sub(0.04f, 0.18f, 0.96f, 0.82f), b.words, b.ink, TextStyle{0.12f, 1, 0.02f}, 0.75f);
  // Ties at the corners.
  for (float x : {19.0f, 489.0f})
    for (float y : {10.0f, 86.0f}) s.ellipse({x + 2, y}, 3, 3, rgb8(230, 230, 230));
  return stage_sprite(out, b.name, s, b.cloth);
}

// 128 x 512: a feather flag on a bent pole, painted light so that a billboard's colour
// tints it.
bool write_feather_flag(const Output& out) {
  Sprite s(128, 512);
  s.stroke({14, 510}, {14, 40}, 5, 4, rgb8(60, 60, 64));
  s.stroke({14, 40}, {60, 8}, 4, 3, rgb8(60, 60, 64));
  s.shade([&](float px, float py, Rgb& c) {
    // Along the pole from y = 400 up to the top, curving over to the right.
    const float v = (400 - py) / 390;
    if (v < 0 || v > 1) return false;
    const float left = 16, right = 16 + 92 * std::sqrt(std::max(0.0f, 1 - std::pow(std::max(0.0f, v - 0.2f) / 0.8f, 2.2f)));
    const float top_cut = v > 0.92f ? (v - 0.92f) / 0.08f * 80 : 0;
    if (px < left || px > right || px > 16 + 92 - top_cut) return false;
    const float u = (px - left) / 92;
    const bool stripe = u > 0.7f && u < 0.8f;
    c = stripe ? rgb8(70, 70, 74) : rgb8(246, 246, 244);
    c = scaled(c, 0.88f + 0.12f * std::sin(v * 9 + u * 2));
    return true;
  });
  draw_text(s.colour(), PxRect{22, 130, 80, 170}, "MX", rgb8(40, 40, 44), TextStyle{}, 0.8f);
  return stage_sprite(out, "flag_feather.png", s, rgb8(230, 230, 230));
}

bool write_banners(const Output& out) {
  const BannerLook looks[] = {
      {"banner_kessra.png", "KESSRA MX", rgb8(248, 248, 246), rgb8(200, 30, 36), rgb8(20, 40, 130)},
      {"banner_fuel.png", "TORQ RACE FUEL", rgb8(250, 200, 30), rgb8(24, 24, 24), rgb8(24, 24, 24)},
      {"banner_tyres.png", "GRIPLINE TYRES", rgb8(28, 28, 30), rgb8(250, 120, 20), rgb8(250, 250, 250)},
      {"banner_oil.png", "SLICK 2T OIL", rgb8(30, 90, 190), rgb8(250, 250, 250), rgb8(250, 250, 250)},
  };
  bool ok = true;
  for (const BannerLook& b : looks) ok = write_banner(out, b) && ok;
  return write_feather_flag(out) && ok;
}

// ---- flaggers -----------------------------------------------------------------------------

// 256 x 256 frames, 9 ft tall: 28.4 px a foot, feet on the bottom row.
constexpr int kFrame = 256;

enum class Cloth { green, yellow, white, checkered };

Rgb cloth_colour(Cloth c, float u, float v) {
  switch (c) {
    case Cloth::green: return rgb8(20, 150, 50);
    case Cloth::yellow: return rgb8(250, 212, 20);
    case Cloth::white: return rgb8(246, 246, 242);
    case Cloth::checkered: {
      const int k = static_cast<int>(std::floor(u * 5)) + static_cast<int>(std::floor(v * 4));
      return k % 2 == 0 ? rgb8(20, 20, 22) : rgb8(246, 246, 242);
    }
  }
  return {1, 1, 1};
}

struct Person {
  Rgb shirt, vest, trousers;
};

struct Pose {
  P2 hand_l{102, 170}, hand_r{154, 170};  // where the hands are
  float step = 0;                         // walking: -1..1, how far the left leg is forward
  float sway = 0;                         // sideways shift of the upper body, px
};

// A marshal seen from the front: legs, vest, arms to the hands of the pose, cap.
void draw_person(Sprite& s, const Person& p, const Pose& pose) {
  const Rgb skin = rgb8(214, 170, 136), shoe = rgb8(36, 32, 30);
  const float hip_y = 170, sx = 128 + pose.sway;
  // Legs: a step swings the feet apart and lifts one a little.
  const float spread = 10 + 12 * std::fabs(pose.step);
  const P2 foot_l{128 - spread + 4 * pose.step, 249 - (pose.step < 0 ? 6 * -pose.step : 0)};
  const P2 foot_r{128 + spread + 4 * pose.step, 249 - (pose.step > 0 ? 6 * pose.step : 0)};
  s.stroke({sx - 9, hip_y}, foot_l, 15, 11, p.trousers);
  s.stroke({sx + 9, hip_y}, foot_r, 15, 11, p.trousers);
  for (const P2& f : {foot_l, foot_r}) s.ellipse({f.x, f.y + 4}, 9, 5, shoe);
  // Body: shirt under a hi-vis vest with two reflective bands.
  s.polygon({{sx - 21, 112}, {sx + 21, 112}, {sx + 18, hip_y + 4}, {sx - 18, hip_y + 4}}, p.shirt);
  s.polygon({{sx - 17, 114}, {sx - 6, 114}, {sx - 4, hip_y + 2}, {sx - 17, hip_y + 2}}, p.vest);
  s.polygon({{sx + 6, 114}, {sx + 17, 114}, {sx + 17, hip_y + 2}, {sx + 4, hip_y + 2}}, p.vest);
  s.polygon({{sx - 18, 142}, {sx + 18, 142}, {sx + 18, 147}, {sx - 18, 147}}, rgb8(210, 214, 216));
  s.polygon({{sx - 18, 156}, {sx + 18, 156}, {sx + 18, 161}, {sx - 18, 161}}, rgb8(210, 214, 216));
  // Arms: shoulder, elbow half-way and a little out, hand.
  const P2 sh_l{sx - 19, 118}, sh_r{sx + 19, 118};
  auto arm = [&](P2 sh, P2 hand, float out) {
    const P2 elbow{(sh.x + hand.x) / 2 + out, (sh.y + hand.y) / 2 + 4};
    s.stroke(sh, elbow, 11, 9, p.shirt);
    s.stroke(elbow, hand, 9, 8, p.shirt);
    s.ellipse(hand, 5, 5, skin);
  };
  arm(sh_l, pose.hand_l, -6);
  arm(sh_r, pose.hand_r, 6);
  // Head with a cap.
  s.polygon({{sx - 4, 104}, {sx + 4, 104}, {sx + 5, 114}, {sx - 5, 114}}, skin);
  s.ellipse({sx, 96}, 11, 13, skin);
  s.ellipse({sx, 86}, 12, 6, rgb8(30, 34, 40));
  s.polygon({{sx - 12, 88}, {sx + 16, 88}, {sx + 16, 91}, {sx - 12, 91}}, rgb8(30, 34, 40));
  s.ellipse({sx - 4, 97}, 1.5f, 1.5f, rgb8(40, 30, 26));
  s.ellipse({sx + 4, 97}, 1.5f, 1.5f, rgb8(40, 30, 26));
}

// A flag on a pole held at `hand`, the pole leaning `lean` radians from upright; the cloth
// flies off to the `fly` side (+1 right, -1 left) and ripples with `phase`.
void draw_flag(Sprite& s, P2 hand, float lean, float fly, float phase, Cloth cloth, float limp = 0) {
  const float dx = std::sin(lean), dy = -std::cos(lean);
  const P2 butt{hand.x - dx * 14, hand.y - dy * 14};
  const P2 tip{hand.x + dx * 74, hand.y + dy * 74};
  s.stroke(butt, tip, 4, 3, rgb8(60, 50, 40));
  // The cloth: a grid hung from the top of the pole, the free end rippling most.
  const int nu = 10, nv = 8;
  const float len = 64 * (1 - 0.45f * limp), drop = 44;
  // Out from the pole, square to it, towards the fly side.
  const float fx = -dy * fly, fy = dx * fly;
  auto at = [&](float u, float v) {
    const float wave = std::sin(u * 7.5f - phase) * 6 * u * (1 - limp);
    const float sag = (10 + 36 * limp) * u * u;
    return P2{tip.x - dx * drop * v + fx * len * u + dx * wave,
              tip.y - dy * drop * v + fy * len * u + dy * wave + sag};
  };
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const float u0 = fl(i) / nu, u1 = fl(i + 1) / nu, v0 = fl(j) / nv, v1 = fl(j + 1) / nv;
      const float slope = std::cos((u0 + u1) / 2 * 7.5f - phase) * (1 - limp);
      const Rgb c = scaled(cloth_colour(cloth, (u0 + u1) / 2, (v0 + v1) / 2), 0.82f + 0.18f * slope);
      // Each cell a little larger than its share, so no seam shows between cells.
      std::vector<P2> q = {at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
      const P2 mid{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
      for (P2& p : q) {
        const float l = std::max(1e-3f, std::hypot(p.x - mid.x, p.y - mid.y));
        p = {p.x + (p.x - mid.x) / l * 0.7f, p.y + (p.y - mid.y) / l * 0.7f};
      }
      s.polygon(q, c);
    }
}

struct Frames {
  std::string state;           // "@flagger_<state>.seq", frames "flaggers/<state>_<k>.png"
  std::vector<Sprite> images;
  std::vector<int> order;      // the sequence of image indices
  int tics_per_step;
};

bool write_frames(const Output& out, const Frames& f) {
  bool ok = true;
  std::string seq = "ANIM1 " + std::to_string(f.order.size()) + " " + std::to_string(f.images.size()) +
                    " " + std::to_string(f.tics_per_step) + " 1\n";
  for (int i : f.order) seq += std::to_string(i) + " ";
  seq += "\n";
  for (size_t k = 0; k < f.images.size(); ++k) {
    const std::string frame = "flaggers/" + f.state + "_" + std::to_string(k) + ".png";
    ok = stage_sprite(out, frame, f.images[k], rgb8(120, 110, 90)) && ok;
    seq += "PNG\n@" + frame + "\n";
  }
  return stage_file(out, "flagger_" + f.state + ".seq", seq) && ok;
}

const Person kMarshal{rgb8(230, 230, 226), rgb8(250, 110, 20), rgb8(40, 44, 60)};
const Person kStarter{rgb8(30, 60, 140), rgb8(220, 240, 40), rgb8(50, 50, 54)};

// Five positions of the waving arm, played forth and back.
Frames waving(const char* state, Cloth cloth) {
  Frames f{state, {}, {0, 1, 2, 3, 4, 3, 2, 1}, 10};
  for (int k = 0; k < 5; ++k) {
    const float lean = (-0.9f + 1.8f * fl(k) / 4);
    Sprite s(kFrame, kFrame);
    Pose p;
    p.hand_r = {150 + 26 * std::sin(lean), 98 - 4 * std::cos(lean)};
    p.hand_l = {104, 172};
    // The cloth trails the swing: out to the right on the way left and the other way.
    draw_flag(s, p.hand_r, lean, lean < 0 ? 1.0f : -1.0f, fl(k) * 1.3f, cloth);
    draw_person(s, kMarshal, p);
    f.images.push_back(std::move(s));
  }
  return f;
}

// Standing by with the yellow flag furled at his side.
Frames calm() {
  Frames f{"calm", {}, {0, 1}, 96};
  for (int k = 0; k < 2; ++k) {
    Sprite s(kFrame, kFrame);
    Pose p;
    p.sway = fl(k);
    p.hand_r = {158, 168};
    p.hand_l = {100, 172};
    draw_person(s, kMarshal, p);
    draw_flag(s, p.hand_r, 0.35f, 1, fl(k), Cloth::yellow, 1);
    f.images.push_back(std::move(s));
  }
  return f;
}

// Halfway: two flags crossed over the head, held still.
Frames crossed() {
  Frames f{"crossed", {}, {0, 1}, 24};
  for (int k = 0; k < 2; ++k) {
    Sprite s(kFrame, kFrame);
    Pose p;
    p.hand_l = {110, 88};
    p.hand_r = {146, 88};
    draw_flag(s, p.hand_l, 0.5f, 1, 1.2f * fl(k), Cloth::green, 0.3f);
    draw_flag(s, p.hand_r, -0.5f, -1, 1.2f * fl(k) + 0.6f, Cloth::white, 0.3f);
    draw_person(s, kMarshal, p);
    f.images.push_back(std::move(s));
  }
  return f;
}

// The starter's board: its face (with the number) or its edge.
void draw_board(Sprite& s, P2 centre, bool edge_on, const char* number) {
  const float hw = edge_on ? 4 : 34, hh = 24;
  s.stroke({centre.x, centre.y + hh}, {centre.x, centre.y + hh + 26}, 4, 4, rgb8(90, 70, 50));
  s.polygon({{centre.x - hw, centre.y - hh}, {centre.x + hw, centre.y - hh},
             {centre.x + hw, centre.y + hh}, {centre.x - hw, centre.y + hh}},
            edge_on ? rgb8(170, 170, 166) : rgb8(250, 250, 246));
  if (!edge_on) {
    s.polygon({{centre.x - hw, centre.y - hh}, {centre.x + hw, centre.y - hh},
               {centre.x + hw, centre.y - hh + 3}, {centre.x - hw, centre.y - hh + 3}},
              rgb8(200, 30, 36));
    draw_text(s.colour(), PxRect{static_cast<int>(centre.x - hw + 4), static_cast<int>(centre.y - hh + 5),
                                 static_cast<int>(centre.x + hw - 4), static_cast<int>(centre.y + hh - 3)},
              number, rgb8(20, 20, 20), TextStyle{}, 0.9f);
  }
}

// The starter: the board up, turned sideways, down, walking off and standing aside.
std::vector<Frames> starter() {
  std::vector<Frames> list;
  auto board_pose = [](float y) {
    Pose p;
    p.hand_l = {112, y};
    p.hand_r = {144, y};
    return p;
  };
  {
    Frames f{"board30", {}, {0, 1}, 40};
    for (int k = 0; k < 2; ++k) {
      Sprite s(kFrame, kFrame);
      const Pose p = board_pose(72 + fl(k));
      draw_person(s, kStarter, p);
      draw_board(s, {128, 46 + fl(k)}, false, "30");
      f.images.push_back(std::move(s));
    }
    list.push_back(std::move(f));
  }
  {
    Frames f{"board_turn", {}, {0}, 64};
    Sprite s(kFrame, kFrame);
    draw_person(s, kStarter, board_pose(72));
    draw_board(s, {128, 46}, true, "");
    f.images.push_back(std::move(s));
    list.push_back(std::move(f));
  }
  {
    Frames f{"board_down", {}, {0}, 64};
    Sprite s(kFrame, kFrame);
    Pose p;
    p.hand_r = {160, 176};
    draw_person(s, kStarter, p);
    draw_board(s, {168, 196}, true, "");
    f.images.push_back(std::move(s));
    list.push_back(std::move(f));
  }
  {
    Frames f{"walk", {}, {0, 1, 2, 3, 4, 5, 6, 7}, 16};
    for (int k = 0; k < 8; ++k) {
      const float step = std::sin(fl(k) / 8 * 2 * kPif);
      Sprite s(kFrame, kFrame);
      Pose p;
      p.step = step;
      p.hand_l = {104 - 8 * step, 170 - 3 * std::fabs(step)};
      p.hand_r = {160 + 8 * step, 176};
      p.sway = 2 * step;
      draw_person(s, kStarter, p);
      draw_board(s, {p.hand_r.x + 8, 196}, true, "");
      f.images.push_back(std::move(s));
    }
    list.push_back(std::move(f));
  }
  {
    Frames f{"stand", {}, {0, 1}, 80};
    for (int k = 0; k < 2; ++k) {
      Sprite s(kFrame, kFrame);
      Pose p;
      p.sway = fl(k);
      p.hand_r = {160, 176};
      draw_person(s, kStarter, p);
      draw_board(s, {168 + fl(k), 196}, true, "");
      f.images.push_back(std::move(s));
    }
    list.push_back(std::move(f));
  }
  return list;
}

bool write_flaggers(const Output& out) {
  std::vector<Frames> all = starter();
  all.push_back(waving("green", Cloth::green));
  all.push_back(waving("yellow", Cloth::yellow));
  all.push_back(waving("white", Cloth::white));
  all.push_back(waving("checkered", Cloth::checkered));
  all.push_back(calm());
  all.push_back(crossed());
  bool ok = true;
  for (const Frames& f : all) ok = write_frames(out, f) && ok;
  return ok;
}

}  // namespace

// ---- entry --------------------------------------------------------------------------------

bool write_scenery_art(const Output& out) {
  // The sky any track without its own falls back on: the default sun, a light blue haze.
  Lighting fallback;
  fallback.fog_color = {0.78f, 0.83f, 0.9f, 1};
  bool ok = write_sky(out, "sky", fallback);
  ok = write_flare_elements(out) && ok;
  ok = write_trees(out) && ok;
  ok = write_banners(out) && ok;
  ok = write_flaggers(out) && ok;
  return ok;
}

}  // namespace ks::mkdata

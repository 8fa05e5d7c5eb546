// The overlay's pictures: tachometer dial and needle, gear indicator, pit board; and the
// title image of the menus and the loading screen.
//
//   layers      shapes painted with their coverage, for pictures with transparency
//   tach        the dial's numbers follow the needle: (rpm x 0.000046875 - 0.375) turns
//               clockwise from straight up
//   shifter     gears 1..6
//   pit board   the board in the band 0.1875..0.875 of the picture's height
//   title       a rider over a tabletop at sunset, under the name
#include "hud_art.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "paint.h"

namespace ks::mkdata {

namespace {

constexpr float kPi = 3.14159265f;

// ---- layers -------------------------------------------------------------------------------

// A picture with an alpha channel: every shape is painted into the colour canvas and its
// coverage into the mask, which becomes the alpha at the end.
class Layer {
 public:
  Layer(int w, int h, Rgb fringe) : colour(w, h, fringe, 0), mask(w, h, {0, 0, 0}, 1) {}

  void ellipse(P2 c, float rx, float ry, Rgb col, float a = 1) {
    fill_ellipse(colour, all(), c, rx, ry, col, a);
    fill_ellipse(mask, all(), c, rx, ry, {1, 1, 1}, a);
  }
  void polygon(const std::vector<P2>& pts, Rgb col, float a = 1) {
    fill_polygon(colour, all(), pts, col, a);
    fill_polygon(mask, all(), pts, {1, 1, 1}, a);
  }
  void round_rect(float x0, float y0, float x1, float y1, float r, Rgb col, float a = 1) {
    fill_round_rect(colour, all(), x0, y0, x1, y1, r, col, a);
    fill_round_rect(mask, all(), x0, y0, x1, y1, r, {1, 1, 1}, a);
  }
  // The mask's grey as alpha.
  const Canvas& finish() {
    for (int y = 0; y < colour.height(); ++y)
      for (int x = 0; x < colour.width(); ++x) colour.at(x, y).a = mask.at(x, y).r;
    return colour;
  }
  PxRect all() const { return {0, 0, colour.width(), colour.height()}; }

  Canvas colour;

 private:
  Canvas mask;
};

// Blends a rendered text centred at (cx, cy); colour only.
void stamp_text(Canvas& c, const TextMask& m, float cx, float cy, Rgb col, float a = 1) {
  const int left = static_cast<int>(std::lround(cx - fl(m.width) / 2));
  const int top = static_cast<int>(std::lround(cy - fl(m.height) / 2));
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) c.blend(left + x, top + y, col, a * m.at(x, y));
}

// A closed annulus sector between angles a0 and a1 (radians clockwise from straight up).
std::vector<P2> sector(P2 c, float r0, float r1, float a0, float a1, int steps) {
  std::vector<P2> pts;
  for (int i = 0; i <= steps; ++i) {
    const float a = a0 + (a1 - a0) * fl(i) / fl(steps);
    pts.push_back({c.x + r1 * std::sin(a), c.y - r1 * std::cos(a)});
  }
  for (int i = steps; i >= 0; --i) {
    const float a = a0 + (a1 - a0) * fl(i) / fl(steps);
    pts.push_back({c.x + r0 * std::sin(a), c.y - r0 * std::cos(a)});
  }
  return pts;
}

// A thick segment from a to b with round ends.
std::vector<P2> bar(P2 a, P2 b, float width) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::max(1e-4f, std::sqrt(dx * dx + dy * dy));
  const float nx = -dy / len * width / 2, ny = dx / len * width / 2;
  return {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
}

// ---- tach ---------------------------------------------------------------------------------

constexpr int kTachSide = 512;

// The needle's angle at an rpm, radians clockwise from straight up.
float needle_angle(float rpm) { return (rpm * 0.000046875f - 0.375f) * 2 * kPi; }

bool write_tach(const Output& out) {
  Layer l(2 * kTachSide, kTachSide, rgb8(40, 42, 46));
  const P2 c{256, 256};
  // Bezel, face.
  l.ellipse(c, 252, 252, rgb8(150, 154, 162));
  l.ellipse(c, 244, 244, rgb8(46, 48, 54));
  l.ellipse(c, 236, 236, rgb8(14, 15, 18));
  blend_fill(l.colour, {20, 20, 492, 492}, [&](float s, float t, float& a) {
    const float dx = (s - 0.5f) * 472, dy = (t - 0.5f) * 472;
    const float d = std::sqrt(dx * dx + dy * dy);
    a = std::clamp(236 - d, 0.0f, 1.0f) * 0.9f;
    // Lighter towards the top, as if lit from above.
    const float glow = std::clamp(1 - d / 236, 0.0f, 1.0f) * 0.5f + std::clamp(-dy / 236, 0.0f, 1.0f) * 0.25f;
    return mix(rgb8(10, 11, 14), rgb8(52, 56, 64), glow);
  });
  // The red zone from 13 000 rpm to the end of the scale.
  l.polygon(sector(c, 198, 228, needle_angle(13000), needle_angle(16000), 48), rgb8(210, 28, 22));
  // Ticks every 500 rpm, long ones at the numbers.
  for (int rpm = 0; rpm <= 16000; rpm += 500) {
    const bool major = rpm % 1000 == 0;
    const float a = needle_angle(fl(rpm));
    const float r0 = major ? 192.0f : 208.0f, r1 = 228.0f;
    const P2 p0{c.x + r0 * std::sin(a), c.y - r0 * std::cos(a)};
    const P2 p1{c.x + r1 * std::sin(a), c.y - r1 * std::cos(a)};
    l.polygon(bar(p0, p1, major ? 6.0f : 3.0f), rpm >= 13000 ? rgb8(255, 236, 230) : rgb8(240, 240, 236));
  }
  // The numbers 0..16 (x 1000 rpm).
  const TextStyle digits{0, 0.86f, 0};
  for (int k = 0; k <= 16; ++k) {
    const float a = needle_angle(fl(k * 1000));
    const TextMask m = render_text(std::to_string(k), 36, digits);
    stamp_text(l.colour, m, c.x + 160 * std::sin(a), c.y - 160 * std::cos(a),
               k >= 13 ? rgb8(255, 90, 70) : rgb8(246, 246, 240));
  }
  stamp_text(l.colour, render_text("x1000 r/min", 20, {}), c.x, c.y + 92, rgb8(170, 174, 182));
  stamp_text(l.colour, render_text("KESSRA", 22, {0.2f, 1, 0.08f}), c.x, c.y - 96,
             rgb8(235, 120, 30));

  // The needle on the right half, pointing up from the same centre.
  const P2 n{256.0f + kTachSide, 256};
  l.polygon({{n.x, n.y - 224}, {n.x + 10, n.y}, {n.x + 13, n.y + 44}, {n.x - 13, n.y + 44},
             {n.x - 10, n.y}},
            rgb8(255, 96, 20));
  l.polygon({{n.x, n.y - 220}, {n.x + 2.5f, n.y}, {n.x - 2.5f, n.y}}, rgb8(255, 190, 120));
  l.ellipse(n, 30, 30, rgb8(160, 164, 172));
  l.ellipse(n, 25, 25, rgb8(30, 32, 36));
  l.ellipse(n, 9, 9, rgb8(90, 94, 102));
  return stage_canvas(out, "tach.png", l.finish(), 4);
}

// ---- shifter ------------------------------------------------------------------------------

bool write_shifter(const Output& out) {
  constexpr int kW = 512, kH = 256;
  Layer l(kW, kH, rgb8(20, 22, 26));
  for (int gear = 0; gear < 6; ++gear) {
    const float x0 = fl(gear % 3) * kW / 3, x1 = fl(gear % 3 + 1) * kW / 3;
    const float y0 = fl(gear / 3 * 128), y1 = y0 + 128;
    const float cx = (x0 + x1) / 2;
    l.round_rect(x0 + 4, y0 + 4, x1 - 4, y1 - 4, 16, rgb8(170, 174, 182));
    l.round_rect(x0 + 8, y0 + 8, x1 - 8, y1 - 8, 13, rgb8(16, 17, 21), 0.95f);
    stamp_text(l.colour, render_text("GEAR", 17, {0, 1, 0.12f}), cx, y0 + 24, rgb8(150, 154, 162));
    stamp_text(l.colour, render_text(std::to_string(gear + 1), 68, {}), cx, y0 + 66,
               rgb8(255, 255, 250));
    // Six pips, the current one lit.
    for (int i = 0; i < 6; ++i) {
      const float px = cx + (fl(i) - 2.5f) * 20;
      const bool lit = i == gear;
      l.round_rect(px - 7, y1 - 24, px + 7, y1 - 15, 3,
                   lit ? rgb8(255, 120, 20) : rgb8(70, 72, 80));
    }
  }
  return stage_canvas(out, "shifter.png", l.finish(), 4);
}

// ---- pit board ----------------------------------------------------------------------------

bool write_pit_board(const Output& out) {
  constexpr int kS = 512;
  Layer l(kS, kS, rgb8(190, 194, 200));
  // The board fills rows 96..448 (0.1875..0.875); the game writes on it.
  l.round_rect(2, 98, 510, 446, 20, rgb8(196, 200, 206));
  l.round_rect(8, 104, 504, 440, 16, rgb8(140, 144, 152));
  l.round_rect(16, 112, 496, 432, 10, rgb8(12, 12, 14));
  Canvas& c = l.colour;
  blend_fill(c, {24, 120, 488, 424}, [&](float s, float t, float& a) {
    a = 0.5f;
    const float v = 0.045f + 0.02f * fractal_noise(s * 40, t * 26, 77, 3);
    return Rgb{v, v, v * 1.1f};
  });
  // Light catching the frame's top edge.
  blend_fill(c, {20, 100, 492, 108}, [&](float, float t, float& a) {
    a = 0.5f * (1 - t);
    return Rgb{1, 1, 1};
  });
  // Painted rules between the rows the game fills.
  for (float y : {214.0f, 299.0f}) fill(c, {34, static_cast<int>(y), 478, static_cast<int>(y) + 2}, rgb8(80, 82, 88));
  for (P2 b : {P2{14, 110}, P2{498, 110}, P2{14, 434}, P2{498, 434}}) {
    l.ellipse(b, 5, 5, rgb8(90, 92, 98));
    l.ellipse({b.x - 1, b.y - 1}, 2.5f, 2.5f, rgb8(225, 228, 232));
  }
  return stage_canvas(out, "pitboard.png", l.finish(), 4);
}

// ---- title --------------------------------------------------------------------------------

constexpr int kTitleW = 1024, kTitleH = 512;

// The skyline of a range of hills: a height in pixels above `base` across x.
float hills(float x, float base, float amp, float scale, uint32_t seed) {
  return base - amp * (0.6f + 0.4f * fractal_noise(x / scale, 0.5f, seed, 4));
}

// A bike and rider in side view, facing right, in units of about a wheelbase; drawn in
// one silhouette colour.
struct Pose {
  P2 at;
  float scale;
  float pitch;  // radians, nose up
  P2 p(float x, float y) const {
    const float c = std::cos(pitch), s = std::sin(pitch);
    return {at.x + scale * (x * c - y * s), at.y - scale * (x * s + y * c)};
  }
};

void rider_silhouette(Canvas& canvas, const Pose& q, Rgb col) {
  const PxRect all{0, 0, canvas.width(), canvas.height()};
  auto poly = [&](std::initializer_list<P2> local) {
    std::vector<P2> pts;
    for (const P2& v : local) pts.push_back(q.p(v.x, v.y));
    fill_polygon(canvas, all, pts, col);
  };
  auto limb = [&](P2 a, P2 b, float w) {
    fill_polygon(canvas, all, bar(q.p(a.x, a.y), q.p(b.x, b.y), w * q.scale), col);
    fill_ellipse(canvas, all, q.p(a.x, a.y), w * q.scale / 2, w * q.scale / 2, col);
    fill_ellipse(canvas, all, q.p(b.x, b.y), w * q.scale / 2, w * q.scale / 2, col);
  };
  auto wheel = [&](P2 c) {
    std::vector<P2> ring;
    constexpr int kSteps = 48;
    for (int i = 0; i <= kSteps; ++i) {
      const float a = 2 * kPi * fl(i) / kSteps;
      ring.push_back(q.p(c.x + 0.36f * std::cos(a), c.y + 0.36f * std::sin(a)));
    }
    for (int i = kSteps; i >= 0; --i) {
      const float a = 2 * kPi * fl(i) / kSteps;
      ring.push_back(q.p(c.x + 0.25f * std::cos(a), c.y + 0.25f * std::sin(a)));
    }
    fill_polygon(canvas, all, ring, col);
    const P2 hub = q.p(c.x, c.y);
    fill_ellipse(canvas, all, hub, 0.07f * q.scale, 0.07f * q.scale, col);
    for (int k = 0; k < 6; ++k) {
      const float a = kPi * fl(k) / 3 + 0.3f;
      limb(c, {c.x + 0.27f * std::cos(a), c.y + 0.27f * std::sin(a)}, 0.018f);
    }
  };
  wheel({-0.72f, 0});
  wheel({0.78f, 0});
  limb({-0.72f, 0}, {-0.08f, 0.26f}, 0.09f);    // swingarm
  limb({-0.2f, 0.3f}, {-0.05f, 0.5f}, 0.1f);    // shock
  limb({0.78f, 0}, {0.5f, 0.8f}, 0.09f);        // fork
  limb({0.46f, 0.88f}, {0.58f, 0.86f}, 0.05f);  // bars
  limb({0.5f, 0.76f}, {0.3f, 0.2f}, 0.06f);     // down tube
  limb({-0.08f, 0.42f}, {-0.62f, 0.6f}, 0.05f); // subframe
  poly({{-0.15f, 0.1f}, {0.3f, 0.06f}, {0.42f, 0.3f}, {0.26f, 0.52f}, {-0.1f, 0.5f}});  // engine
  poly({{-0.1f, 0.6f}, {0.5f, 0.82f}, {0.58f, 0.66f}, {0.36f, 0.48f}, {-0.05f, 0.5f}});  // tank
  poly({{-0.1f, 0.62f}, {-0.52f, 0.58f}, {-0.16f, 0.34f}});  // side panel
  poly({{-0.5f, 0.64f}, {0.14f, 0.7f}, {0.14f, 0.63f}, {-0.5f, 0.57f}, {-1.1f, 0.5f},
        {-1.14f, 0.56f}});                       // seat and rear fender
  poly({{0.56f, 0.44f}, {0.98f, 0.4f}, {0.94f, 0.35f}, {0.56f, 0.38f}});  // front fender
  limb({-0.55f, 0.24f}, {-0.95f, 0.38f}, 0.12f);  // silencer
  // The rider in the attack position, standing on the pegs.
  limb({-0.24f, 0.98f}, {0.18f, 0.8f}, 0.16f);    // thigh
  limb({0.18f, 0.8f}, {0.02f, 0.36f}, 0.12f);     // shin
  limb({0.02f, 0.36f}, {0.17f, 0.33f}, 0.09f);    // boot
  limb({-0.22f, 1.0f}, {0.14f, 1.38f}, 0.3f);     // torso
  limb({0.12f, 1.36f}, {0.38f, 1.24f}, 0.11f);    // upper arm, elbow up
  limb({0.38f, 1.24f}, {0.52f, 0.9f}, 0.09f);     // forearm
  fill_ellipse(canvas, all, q.p(0.3f, 1.56f), 0.17f * q.scale, 0.16f * q.scale, col);  // helmet
  poly({{0.36f, 1.67f}, {0.56f, 1.65f}, {0.42f, 1.57f}});  // peak
  limb({0.4f, 1.48f}, {0.5f, 1.44f}, 0.1f);               // chin bar
}

bool write_title(const Output& out) {
  Canvas c(kTitleW, kTitleH);
  Draw d(9127);
  const PxRect all{0, 0, kTitleW, kTitleH};
  // Sunset sky.
  fill(c, all, [](float, float t) {
    const Rgb top = rgb8(18, 30, 78), mid = rgb8(150, 84, 120), low = rgb8(252, 168, 84);
    return t < 0.45f ? mix(top, mid, t / 0.45f) : mix(mid, low, std::min(1.0f, (t - 0.45f) / 0.3f));
  });
  const P2 sun{712, 300};
  blend_fill(c, all, [&](float s, float t, float& a) {
    const float dx = s * kTitleW - sun.x, dy = t * kTitleH - sun.y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    a = std::clamp(1.2f - dist / 260, 0.0f, 1.0f) * 0.55f;
    return rgb8(255, 214, 140);
  });
  fill_ellipse(c, all, sun, 78, 78, rgb8(255, 236, 180));
  // Two ranges of hills in the haze, then the dirt.
  auto range = [&](float base, float amp, float scale, uint32_t seed, Rgb col) {
    for (int x = 0; x < kTitleW; ++x) {
      const float top = hills(fl(x), base, amp, scale, seed);
      for (int y = std::max(0, static_cast<int>(top) - 1); y < kTitleH; ++y)
        c.blend(x, y, col, std::clamp(fl(y) + 1 - top, 0.0f, 1.0f));
    }
  };
  range(368, 70, 180, 31, rgb8(116, 72, 104));
  range(404, 44, 90, 32, rgb8(64, 40, 58));
  fill(c, {0, 430, kTitleW, kTitleH}, [&](float s, float t) {
    const float n = fractal_noise(s * 60, t * 8, 5, 3);
    return mix(rgb8(58, 36, 26), rgb8(34, 21, 15), t * 0.8f + 0.12f * n);
  });
  // The tabletop: take-off, deck, landing; its rim lit by the sun.
  const std::vector<P2> table{{60, 470}, {300, 386}, {470, 384}, {690, 470}};
  std::vector<P2> jump = table;
  jump.push_back({690, 512});
  jump.push_back({60, 512});
  fill_polygon(c, all, jump, rgb8(44, 27, 19));
  for (size_t i = 0; i + 1 < table.size(); ++i)
    fill_polygon(c, all, bar(table[i], table[i + 1], 3), rgb8(230, 140, 70), 0.8f);
  // Ruts and clods on the ground.
  for (int i = 0; i < 260; ++i) {
    const float x = fl(static_cast<int>(d.range(0, kTitleW))), y = fl(static_cast<int>(d.range(440, kTitleH)));
    const float r = fl(static_cast<int>(d.range(1, 4)));
    fill_ellipse(c, all, {x, y}, r * 1.6f, r, rgb8(26, 15, 10), 0.7f);
  }
  // Roost thrown off the lip, lit from behind.
  for (int i = 0; i < 90; ++i) {
    const float u = static_cast<float>(d.unit());
    const P2 p{600 - 200 * u + fl(static_cast<int>(d.range(-24, 24))),
               262 + 150 * u * u + fl(static_cast<int>(d.range(-18, 18)))};
    const float r = 2 + 7 * static_cast<float>(d.unit()) * (1 - 0.5f * u);
    fill_ellipse(c, all, p, r, r, mix(rgb8(120, 76, 52), rgb8(250, 170, 100), 0.4f * u),
                 0.25f + 0.35f * static_cast<float>(d.unit()));
  }
  rider_silhouette(c, {{690, 262}, 100, 0.16f}, rgb8(14, 10, 16));

  // The name, with a swoosh under it.
  const PxRect name{40, 24, 600, 176};
  draw_text(c, {name.x0 + 8, name.y0 + 8, name.x1 + 8, name.y1 + 8}, "KESSRA", {0, 0, 0},
            {0.24f, 1, 0.03f}, 0.92f);
  draw_text(c, name, "KESSRA", rgb8(255, 250, 240), {0.24f, 1, 0.03f}, 0.92f, 7,
            rgb8(120, 24, 10));
  fill_polygon(c, all, {{70, 186}, {560, 174}, {600, 184}, {110, 204}}, rgb8(255, 120, 24));
  draw_text(c, {120, 206, 560, 252}, "MOTOCROSS", rgb8(255, 210, 150), {0.2f, 1, 0.35f}, 0.8f,
            2, rgb8(60, 20, 10));
  return stage_canvas(out, "title.png", c, 3);
}

}  // namespace

bool write_hud_art(const Output& out) {
  bool ok = write_tach(out);
  ok = write_shifter(out) && ok;
  ok = write_pit_board(out) && ok;
  ok = write_title(out) && ok;
  return ok;
}

}  // namespace ks::mkdata

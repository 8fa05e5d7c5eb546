// Riding gear: "rider_body.png" in rider_uv and "rider_head.png" in head_uv, each with
// "-alt1" and "-alt2" kits and their normal and specular maps.
//
//   kits        the colours of each kit
//   body        jersey, sleeves, pants, boots, gloves, protectors, collar, back panel, skin
//   helmet      shell, peak, chin bar, goggle lens and strap
//   maps        the relief and specular maps, shared by every kit
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "paint.h"
#include "texture_parts.h"

namespace ks::mkdata {

namespace {

// Float pi for the cosine and sine patterns below, which turn a 0–1 coordinate into whole cycles
// with 2 * kPi * s.
constexpr float kPi = 3.14159265f;
// Side in pixels of the square body canvas; the same value goes to Canvas, rect_of and
// encode_surface_maps, so the colour texture and its maps share one pixel grid.
constexpr int kR = kRiderAtlas;
constexpr int kH = kHeadAtlas;

// ---- kits ---------------------------------------------------------------------------------

struct Kit {
  // Besides the jersey, second colours the sleeve bands, the knee badge and the neck collar, and
  // third the glove knuckle guard; paint_chest picks its shell from main's brightness.
  Rgb main, second, third;  // jersey
  Rgb pants, pants_second;
  Rgb boots, boots_trim;
  Rgb gloves;
  Rgb helmet, helmet_second, helmet_third;
  Rgb lens_top, lens_bottom;  // tint from top to bottom
  // paint_lens multiplies this by 1 at the lens top, falling to 0.5 at the bottom, and then by
  // 0.35, so 0.7 blends at most 0.245 of the sky colour into the tint.
  float lens_mirror = 0;      // how much the lens reflects
  Rgb strap;
  // Fixed per kit, so every run gives the same noise; the jersey and pants accents use seed + 1
  // and seed + 2 so their grain differs from the main fabric.
  uint32_t seed = 1;
};

// Variants 0 and 1 are spelled out; any other value, including 2 and negative or larger numbers,
// gets the blue kit.
Kit make_kit(int variant) {
  Kit k;
  const Rgb white = rgb8(238, 238, 240), black = rgb8(24, 24, 26), red = rgb8(206, 24, 32);
  k.seed = 300u + static_cast<uint32_t>(variant);
  if (variant == 0) {  // white with red and black
    k.main = white, k.second = red, k.third = black;
    k.pants = black, k.pants_second = red;
    k.boots = white, k.boots_trim = black;
    k.gloves = red;
    k.helmet = white, k.helmet_second = red, k.helmet_third = black;
    k.lens_top = rgb8(70, 60, 50), k.lens_bottom = rgb8(40, 36, 34), k.lens_mirror = 0.2f;
    k.strap = red;
  } else if (variant == 1) {  // black with fluorescent yellow
    const Rgb fluo = rgb8(222, 240, 20);
    k.main = black, k.second = fluo, k.third = white;
    k.pants = black, k.pants_second = fluo;
    k.boots = black, k.boots_trim = fluo;
    k.gloves = fluo;
    k.helmet = fluo, k.helmet_second = black, k.helmet_third = white;
    k.lens_top = rgb8(230, 140, 30), k.lens_bottom = rgb8(160, 40, 120), k.lens_mirror = 0.7f;
    k.strap = black;
  } else {  // blue and white with cyan
    const Rgb blue = rgb8(20, 60, 170), cyan = rgb8(30, 190, 230);
    k.main = blue, k.second = white, k.third = cyan;
    k.pants = white, k.pants_second = blue;
    k.boots = white, k.boots_trim = blue;
    k.gloves = blue;
    k.helmet = blue, k.helmet_second = white, k.helmet_third = cyan;
    k.lens_top = rgb8(40, 120, 220), k.lens_bottom = rgb8(20, 40, 120), k.lens_mirror = 0.6f;
    k.strap = blue;
  }
  return k;
}

// Knitted jersey fabric: a fine mesh that catches the light a little.
float knit(float s, float t, float w, float h) {
  // In pixel units (s times the rect width), the mesh repeats every 3 pixels each way, and only
  // the 1 by 1 corner of each 3 by 3 block is marked: s * w = 7.5 gives x = 1.5, unmarked.
  const float x = std::fmod(s * w, 3.0f), y = std::fmod(t * h, 3.0f);
  return (x < 1 && y < 1) ? -1.0f : 0.0f;
}

// Brightness factor: 1, minus 0.04 on mesh pixels, plus 0.03 times the value noise; the noise is
// sampled at 30 steps per rect side, so its grain follows the UV rect rather than pixels.
Rgb fabric(Rgb c, float s, float t, const PxRect& r, uint32_t seed) {
  return scaled(c,
                1 + 0.04f * knit(s, t, r.fw(), r.fh()) + 0.03f * value_noise(s * 30, t * 30, seed));
}

// Shared by the logos on the jersey, pants, back and peak; the goggle strap uses a default
// TextStyle instead.
const TextStyle kGearStyle{0.18f, 1.0f, 0.03f};

// ---- body ---------------------------------------------------------------------------------

void paint_jersey(Canvas& c, const PxRect& r, const Kit& k) {
  // Front and back halves share a design centred at s = 0.25 and 0.75; panels at the sides.
  fill(c, r, [&](float s, float t) {
    const float half = std::fmod(s * 2, 1.0f);  // 0.5 is a half's centre
    // Distance from the nearer edge of the half: s = 0.49 gives half = 0.98 and side = 0.02,
    // inside the side panel; s = 0.25 gives 0.5, the middle of the front.
    const float side = std::min(half, 1 - half);
    // Tests run in order and the first match wins, so the hem crosses the side panels and the
    // panels cut through the chevron.
    if (t > 0.92f) return fabric(k.second, s, t, r, k.seed);    // hem
    if (side < 0.08f) return fabric(k.third, s, t, r, k.seed);  // side panels
    // A chevron across the chest pointing down.
    const float v = 0.38f + 0.22f * std::fabs(half - 0.5f);
    // The chevron's centre line v is 0.38 in the middle of a half and 0.49 at its edges, and the
    // band spans 0.06 either side of it.
    if (std::fabs(t - v) < 0.06f) return fabric(k.second, s, t, r, k.seed);
    if (std::fabs(t - v - 0.09f) < 0.015f) return fabric(k.third, s, t, r, k.seed);
    return fabric(k.main, s, t, r, k.seed);
  });
  // Drawn after the fill so the logos sit over the pattern, each in a box 0.34 wide centred on a
  // half, between t = 0.1 and 0.26.
  for (float centre : {0.25f, 0.75f}) {
    const PxRect chest = r.sub(centre - 0.17f, 0.1f, centre + 0.17f, 0.26f);
    draw_text(c, chest, "KESSRA", k.second, kGearStyle, 0.8f, 1, k.third);
  }
  // Collar at the top.
  fill(c, r.sub(0, 0, 1, 0.04f),
       [&](float s, float t) { return fabric(k.third, s, t, r, k.seed); });
}

void paint_sleeve(Canvas& c, const PxRect& r, const Kit& k) {
  // u around the arm, v from the shoulder to the wrist.
  fill(c, r, [&](float s, float t) {
    if (t > 0.9f) return fabric(k.third, s, t, r, k.seed);  // cuff
    if (std::fabs(t - 0.4f) < 0.05f) return fabric(k.second, s, t, r, k.seed);
    if (std::fabs(t - 0.48f) < 0.015f) return fabric(k.third, s, t, r, k.seed);
    if (std::fabs(t - 0.7f) < 0.03f) return fabric(k.second, s, t, r, k.seed);
    // Checked after the bands, so the cuff and stripes run unbroken across this darker strip from
    // s = 0.4 to 0.6.
    if (std::fabs(s - 0.5f) < 0.1f)
      return fabric(scaled(k.main, 0.85f), s, t, r, k.seed);  // mesh underside
    return fabric(k.main, s, t, r, k.seed);
  });
}

void paint_jersey_accent(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) {
    // s * fw + t * fh is the pixel x plus y inside the rect, so the darker hatch lines run
    // diagonally, repeating every 12 pixels and covering 3.6 of them.
    const float hatch = std::fmod((s * r.fw() + t * r.fh()) / 12.0f, 1.0f) < 0.3f ? 0.9f : 1.0f;
    return scaled(fabric(k.second, s, t, r, k.seed + 1), hatch);
  });
  fill(c, r.sub(0, 0.9f, 1, 1), k.third);
}

void paint_pants(Canvas& c, const PxRect& r, const Kit& k) {
  // u around the leg, v from the hip to the ankle.
  fill(c, r, [&](float s, float t) {
    // Priority runs top-down: the waist band beats everything, then the knee panel, then the
    // leather, and last the hip band.
    if (t < 0.08f) return fabric(k.pants_second, s, t, r, k.seed);  // waist band
    if (t > 0.45f && t < 0.65f) {                                   // stretch panel at the knee
      // Ribs repeat every 4 pixels, with 1.5 of them darker; body_normal_map uses the same period
      // to give the dark ribs height 0 and the rest height 1.
      const float rib = std::fmod(t * r.fh(), 4.0f) < 1.5f ? 0.8f : 1.0f;
      return scaled(rgb8(36, 36, 40), rib);
    }
    // Leather only below t = 0.7 and within 0.16 of s = 0.5.
    if (t > 0.7f && std::fabs(s - 0.5f) < 0.16f) {  // leather on the inside of the leg
      return scaled(rgb8(70, 70, 74), 1 + 0.08f * fractal_noise(s * 40, t * 40, k.seed, 3));
    }
    // A hip graphic: a slanted band.
    const float band = 0.22f + 0.1f * s;
    // The band's centre climbs from t = 0.22 at s = 0 to 0.32 at s = 1, with 0.05 on either side.
    if (std::fabs(t - band) < 0.05f) return fabric(k.pants_second, s, t, r, k.seed);
    return fabric(k.pants, s, t, r, k.seed);
  });
  draw_text(c, r.sub(0.05f, 0.3f, 0.45f, 0.42f), "KESSRA", k.pants_second, kGearStyle, 0.8f);
}

void paint_pants_accent(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) { return fabric(k.pants_second, s, t, r, k.seed + 2); });
}

// Returns 1 within 0.045 of four strap positions; paint_boots and body_normal_map both call it, so
// painted straps and raised straps match.
float boot_strap(float t) {
  for (float b : {0.14f, 0.34f, 0.54f, 0.72f})
    if (std::fabs(t - b) < 0.045f) return 1.0f;
  return 0.0f;
}

void paint_boots(Canvas& c, const PxRect& r, const Kit& k) {
  // u around the boot, v from the top to the sole.
  fill(c, r, [&](float s, float t) {
    if (t > 0.92f) return rgb8(20, 20, 22);            // sole
    if (t > 0.8f) return scaled(k.boots_trim, 0.9f);   // toe box
    if (t < 0.05f) return scaled(k.boots_trim, 0.8f);  // top padding
    if (boot_strap(t) > 0) return scaled(k.boots_trim, 0.85f);
    // Factor from 1.0 at s = 0 and 1 down to 0.9 at s = 0.5.
    return scaled(k.boots, 0.95f + 0.05f * std::cos(2 * kPi * s));
  });
  // Buckles on the outside of each strap.
  for (float b : {0.14f, 0.34f, 0.54f, 0.72f})
    for (float side : {0.12f, 0.62f})
      fill_round_rect(c, r, r.px(side), r.py(b - 0.05f), r.px(side + 0.08f), r.py(b + 0.05f), 1.5f,
                      rgb8(190, 192, 196));
}

void paint_gloves(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) {
    // The palm is the right half of the rect; body_normal_map raises the knuckle guard only where
    // s <= 0.5, matching this split.
    if (s > 0.5f)
      return scaled(rgb8(80, 80, 84),
                    1 + 0.06f * fractal_noise(s * 40, t * 20, k.seed, 2));  // palm
    if (t > 0.25f && t < 0.4f) return scaled(k.third, 0.9f);                // knuckle guard
    // Eight seams across the rect, each 0.12 of a one-eighth step wide, drawn only below t = 0.45.
    if (std::fmod(s * 8, 1.0f) < 0.12f && t > 0.45f) return scaled(k.gloves, 0.7f);  // finger seams
    return fabric(k.gloves, s, t, r, k.seed);
  });
}

void paint_chest(Canvas& c, const PxRect& r, const Kit& k) {
  // A main colour whose channels sum past 1.5 gets a near-black protector, otherwise a near-white
  // one; the fill shades it from full at t = 0 to 0.92 at t = 1.
  const Rgb shell = k.main.r + k.main.g + k.main.b > 1.5f ? rgb8(30, 30, 32) : rgb8(225, 225, 228);
  fill(c, r, [&](float, float t) { return scaled(shell, 0.92f + 0.08f * (1 - t)); });
  for (int i = 0; i < 4; ++i)
    for (int side = 0; side < 2; ++side) {
      // Eight dark slots: columns at s = 0.14 and 0.62, each 0.24 wide, and rows at t = 0.18,
      // 0.36, 0.54 and 0.72, each 0.08 tall; body_normal_map sinks the same grid.
      const float x = r.px(side ? 0.62f : 0.14f), y = r.py(0.18f + 0.18f * fl(i));
      fill_round_rect(c, r, x, y, x + r.fw() * 0.24f, y + r.fh() * 0.08f, 2, rgb8(12, 12, 12));
    }
}

void paint_knee(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) {
    const float u = s * 40, v = t * 20;
    const int iu = static_cast<int>(u), iv = static_cast<int>(v);
    // Cells are 1/40 by 1/20 of the rect; alternating pairs of diagonals take f from u or from v,
    // so sin(f * kPi) gives ridges crossing at right angles, with brightness from 0.7 to 1.0.
    const float f = ((iu + iv) / 2) % 2 == 0 ? u - fl(iu) : v - fl(iv);
    return scaled(rgb8(40, 40, 44), 0.7f + 0.3f * std::sin(f * kPi));
  });
  // Two concentric discs, of radius 0.3 and 0.18 of the rect height; body_normal_map raises a
  // matching area.
  const P2 centre{r.px(0.5f), r.py(0.5f)};
  fill_ellipse(c, r, centre, r.fh() * 0.3f, r.fh() * 0.3f, rgb8(180, 182, 188));
  fill_ellipse(c, r, centre, r.fh() * 0.18f, r.fh() * 0.18f, k.second);
}

void paint_neck(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) {
    // The top quarter continues the jersey collar; below it, the dark neck gets the same cosine
    // shading as the boots.
    if (t < 0.25f) return fabric(k.second, s, t, r, k.seed);  // jersey collar
    return scaled(rgb8(34, 34, 36), 0.95f + 0.05f * std::cos(2 * kPi * s));
  });
}

void paint_back(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) {
    // The name bar covers t = 0.04 to 0.24, and the logo box from 0.05 to 0.23 sits inside it, in
    // the main colour on the second.
    if (t > 0.04f && t < 0.24f) return fabric(k.second, s, t, r, k.seed);  // name bar
    return fabric(k.main, s, t, r, k.seed);
  });
  draw_text(c, r.sub(0.1f, 0.05f, 0.9f, 0.23f), "KESSRA", k.main, kGearStyle, 0.85f);
}

// Takes only the seed, so the skin tone is the same in every kit and only its noise differs.
void paint_skin(Canvas& c, const PxRect& r, uint32_t seed) {
  fill(c, r, [&](float s, float t) {
    return scaled(rgb8(220, 172, 140), 1 + 0.03f * fractal_noise(s * 20, t * 20, seed, 2));
  });
}

// Each painter writes its own rider_uv rect; these twelve rects are the twelve listed in
// body_specular_map, while body_normal_map gives relief to seven of them.
Canvas paint_body(const Kit& k) {
  Canvas c(kR, kR);
  auto R = [](const UvRect& u) { return rect_of(u, kR); };
  paint_jersey(c, R(rider_uv::jersey), k);
  paint_sleeve(c, R(rider_uv::sleeve), k);
  paint_jersey_accent(c, R(rider_uv::jersey_accent), k);
  paint_pants(c, R(rider_uv::pants), k);
  paint_pants_accent(c, R(rider_uv::pants_accent), k);
  paint_boots(c, R(rider_uv::boots), k);
  paint_gloves(c, R(rider_uv::gloves), k);
  paint_chest(c, R(rider_uv::chest), k);
  paint_knee(c, R(rider_uv::knee), k);
  paint_neck(c, R(rider_uv::neck), k);
  paint_back(c, R(rider_uv::back_number), k);
  paint_skin(c, R(rider_uv::skin), k.seed);
  return c;
}

// ---- helmet -------------------------------------------------------------------------------

void paint_shell(Canvas& c, const PxRect& r, const Kit& k) {
  // u around the shell (0 right, 0.25 back, 0.5 left, 0.75 front), v from the crown down.
  fill(c, r, [&](float s, float t) {
    // The trim is tested first, so no stripe or wave reaches the bottom edge. gl falls from about
    // 1.06 at the crown to 0.91 at t = 0.93, with a bump peaking near 1.13 at t = 0.15.
    if (t > 0.93f) return rgb8(26, 26, 28);  // rubber edge trim
    const float gl = 1.05f - 0.15f * t + 0.1f * std::exp(-(t - 0.15f) * (t - 0.15f) / 0.01f);
    // A stripe over the crown from the front to the back.
    const float crown = std::min(std::fabs(s - 0.75f), std::fabs(s - 0.25f));
    if (t < 0.6f && crown < 0.05f)
      return scaled(crown < 0.02f ? k.helmet_third : k.helmet_second, gl);
    // A wave around the lower shell.
    const float wave = 0.7f + 0.08f * std::sin(4 * kPi * s);
    if (std::fabs(t - wave) < 0.07f) return scaled(k.helmet_second, gl);
    if (std::fabs(t - wave - 0.1f) < 0.02f) return scaled(k.helmet_third, gl);
    return scaled(k.helmet, gl);
  });
  // Vents either side of the front stripe.
  for (float s : {0.68f, 0.82f})
    fill_round_rect(c, r, r.px(s) - 4, r.py(0.28f), r.px(s) + 4, r.py(0.38f), 2, rgb8(14, 14, 14));
}

void paint_peak(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) {
    // In order: the bottom edge band, then the centre stripe in the unshaded second colour, then
    // the helmet colour shaded from 1.02 at t = 0 to 0.92 at t = 1.
    if (t > 0.85f) return scaled(k.helmet_third, 0.9f);
    if (std::fabs(s - 0.5f) < 0.08f) return k.helmet_second;
    return scaled(k.helmet, 1.02f - 0.1f * t);
  });
  // The two logo boxes end at s = 0.42 and start at 0.58, exactly where the centre stripe begins
  // and ends.
  draw_text(c, r.sub(0.1f, 0.2f, 0.42f, 0.7f), "KESSRA", k.helmet_third, kGearStyle, 0.6f);
  draw_text(c, r.sub(0.58f, 0.2f, 0.9f, 0.7f), "KESSRA", k.helmet_third, kGearStyle, 0.6f);
}

float chin_vent(float s, float t) {
  // Zero outside a central box (s within 0.22 of 0.5, t from 0.3 to 0.8); paint_chin and
  // head_normal_map both use it, so painted holes and sunken holes match.
  if (std::fabs(s - 0.5f) > 0.22f || t < 0.3f || t > 0.8f) return 0;
  // The grid is fixed in UV at 128 and 64 steps across the rect; each 6 by 5 step cell is a hole
  // except its first 1.5 steps on each axis, which form the bars.
  const float x = std::fmod(s * 128, 6.0f), y = std::fmod(t * 64, 5.0f);
  return (x > 1.5f && y > 1.5f) ? 1.0f : 0.0f;
}

void paint_chin(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) {
    if (chin_vent(s, t) > 0) return rgb8(12, 12, 12);
    // This box is a little larger than the vent box, leaving a dark-grey border around the holes.
    if (std::fabs(s - 0.5f) < 0.25f && t > 0.25f && t < 0.85f)
      return rgb8(40, 40, 44);  // vent frame
    return scaled(k.helmet_second, 1.0f - 0.12f * t);
  });
}

void paint_lens(Canvas& c, const PxRect& r, const Kit& k) {
  fill(c, r, [&](float s, float t) {
    Rgb tint = mix(k.lens_top, k.lens_bottom, t);
    // The sky caught in the lens, as a soft diagonal sheen.
    const float sheen = std::exp(-std::pow((s - 0.3f) + 0.6f * (t - 0.5f), 2.0f) / 0.01f);
    const float m = k.lens_mirror * (0.5f + 0.5f * (1 - t));
    tint = mix(tint, Rgb{0.85f, 0.88f, 0.95f}, m * 0.35f);
    return add(tint, Rgb{0.35f * sheen, 0.35f * sheen, 0.35f * sheen});
  });
}

void paint_strap(Canvas& c, const PxRect& r, const Kit& k) {
  // Top half the goggle frame and foam, bottom half the strap with its woven word.
  fill(c, r, [&](float s, float t) {
    // Bands from the top: foam to 0.22, frame to 0.4, a black line to 0.46, then the strap.
    if (t < 0.22f)
      return scaled(rgb8(34, 34, 36), 0.9f + 0.1f * value_noise(s * 40, t * 40, k.seed));
    if (t < 0.4f) return scaled(k.helmet_third, 0.95f);  // frame
    if (t < 0.46f) return rgb8(20, 20, 20);
    // Alternate pixel columns are darkened by 5 percent, a period of 2 pixels along s.
    const float weave = std::fmod(s * r.fw(), 2.0f) < 1 ? 0.95f : 1.0f;
    return scaled(k.strap, weave);
  });
  // One word in each half of the strap's lower part, dark on a strap of luminance above 0.5 and
  // light otherwise.
  for (int i = 0; i < 2; ++i)
    draw_text(c, r.sub(0.05f + 0.5f * fl(i), 0.5f, 0.45f + 0.5f * fl(i), 0.95f), "KESSRA",
              luminance(k.strap) > 0.5f ? rgb8(20, 20, 20) : rgb8(240, 240, 240), TextStyle{},
              0.7f);
}

// Paints all five head_uv rects; only the chin gets relief in head_normal_map, while
// head_specular_map lists all five.
Canvas paint_head(const Kit& k) {
  Canvas c(kH, kH);
  auto R = [](const UvRect& u) { return rect_of(u, kH); };
  paint_shell(c, R(head_uv::shell), k);
  paint_peak(c, R(head_uv::peak), k);
  paint_chin(c, R(head_uv::chin), k);
  paint_lens(c, R(head_uv::lens), k);
  paint_strap(c, R(head_uv::strap), k);
  return c;
}

// ---- maps ---------------------------------------------------------------------------------

std::vector<uint8_t> body_normal_map() {
  // Heights are set per rect with the same formulas the painters use, so bumps fall on the painted
  // detail; normal_map gets the seven rects and a factor of 1.2.
  Relief h(kR, kR);
  auto R = [](const UvRect& u) { return rect_of(u, kR); };
  const PxRect jersey = R(rider_uv::jersey), sleeve = R(rider_uv::sleeve),
               pants = R(rider_uv::pants);
  const PxRect boots = R(rider_uv::boots), gloves = R(rider_uv::gloves), chest = R(rider_uv::chest);
  const PxRect knee = R(rider_uv::knee);
  // knit is -1 on mesh pixels, so those pixels rise to 0.4 and the rest stay at 0.
  h.set(jersey, [&](float s, float t) { return -0.4f * knit(s, t, jersey.fw(), jersey.fh()); });
  h.set(sleeve, [&](float s, float t) { return -0.4f * knit(s, t, sleeve.fw(), sleeve.fh()); });
  h.set(pants, [&](float, float t) {
    if (t > 0.45f && t < 0.65f) return std::fmod(t * pants.fh(), 4.0f) < 1.5f ? 0.0f : 1.0f;
    return 0.0f;
  });
  // Straps rise to 1.5 and the sole drops to -1, over the same t ranges paint_boots colours.
  h.set(boots, [](float, float t) { return boot_strap(t) * 1.5f + (t > 0.92f ? -1.0f : 0.0f); });
  h.set(gloves, [](float s, float t) { return s <= 0.5f && t > 0.25f && t < 0.4f ? 1.5f : 0.0f; });
  h.set(chest, [](float s, float t) {
    // Maps each column of slots to 0–1 across its 0.24 width; row is the fraction into each 0.18
    // step from t = 0.18, and its first 0.45 (0.081, close to the 0.08 slot height) sinks to -1.5.
    const float side = s < 0.5f ? (s - 0.14f) / 0.24f : (s - 0.62f) / 0.24f;
    const float row = std::fmod((t - 0.18f) / 0.18f, 1.0f);
    return side > 0 && side < 1 && t > 0.18f && t < 0.9f && row < 0.45f ? -1.5f : 0.0f;
  });
  h.set(knee, [](float s, float t) {
    const float dx = (s - 0.5f) * 2, dy = t - 0.5f;
    // dx is doubled, so the raised area is an ellipse in UV reaching 0.15 either side of s = 0.5
    // and 0.3 above and below t = 0.5.
    return std::sqrt(dx * dx + dy * dy) < 0.3f ? 1.5f : 0.0f;
  });
  return h.normal_map({jersey, sleeve, pants, boots, gloves, chest, knee}, 1.2f);
}

// One entry for each rect painted in paint_body, twelve in all.
std::vector<uint8_t> body_specular_map() {
  return specular_canvas(kR, {{rider_uv::jersey, 0.08f, 8},
                              {rider_uv::sleeve, 0.08f, 8},
                              {rider_uv::jersey_accent, 0.08f, 8},
                              {rider_uv::pants, 0.1f, 10},
                              {rider_uv::pants_accent, 0.1f, 10},
                              {rider_uv::boots, 0.4f, 40},
                              {rider_uv::gloves, 0.1f, 10},
                              {rider_uv::chest, 0.35f, 32},
                              {rider_uv::knee, 0.5f, 48},
                              {rider_uv::neck, 0.3f, 24},
                              {rider_uv::back_number, 0.08f, 8},
                              {rider_uv::skin, 0.12f, 12}})
      .bytes(4);
}

// Only the chin has relief: vent holes sink to -1.5, taken from the same chin_vent as paint_chin.
std::vector<uint8_t> head_normal_map() {
  Relief h(kH, kH);
  const PxRect chin = rect_of(head_uv::chin, kH);
  h.set(chin, [](float s, float t) { return -1.5f * chin_vent(s, t); });
  return h.normal_map({chin}, 1.5f);
}

std::vector<uint8_t> head_specular_map() {
  return specular_canvas(kH, {{head_uv::shell, 0.7f, 80},
                              {head_uv::peak, 0.7f, 80},
                              {head_uv::chin, 0.5f, 56},
                              {head_uv::lens, 1.0f, 110},
                              {head_uv::strap, 0.05f, 6}})
      .bytes(4);
}

}  // namespace

// The maps are built once and staged with each of the three kits; if either fails to encode, the
// loop never runs. Each stage call sits left of &&, so a failed body texture still lets its head
// be staged, and the loop stops before the next kit.
bool write_gear_textures(const Output& out) {
  const SurfaceMaps body_maps =
      encode_surface_maps(out, body_normal_map(), body_specular_map(), kR);
  const SurfaceMaps head_maps =
      encode_surface_maps(out, head_normal_map(), head_specular_map(), kH);
  bool ok = body_maps.ok() && head_maps.ok();
  for (int v = 0; v < 3 && ok; ++v) {
    const Kit k = make_kit(v);
    const std::string body = std::string("rider_body") + kVariantSuffixes[v];
    const std::string head = std::string("rider_head") + kVariantSuffixes[v];
    ok = stage_with_maps(out, body, paint_body(k), body_maps) && ok;
    ok = stage_with_maps(out, head, paint_head(k), head_maps) && ok;
  }
  return ok;
}

}  // namespace ks::mkdata

// write_textures: every painted texture (bikes and wheels in bike_textures.cpp, riding gear
// in gear_textures.cpp), and here the track objects and the plain colours.
//
//   objects     hay bale, tuff block, starting gate
//   colours     "colors/<name>.png"
//   entry       write_textures
#include "textures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "paint.h"
#include "texture_parts.h"

namespace ks::mkdata {

namespace {

constexpr float kPi = 3.14159265f;
// Every object texture is a square canvas of this side, so the rects from `rect_of(..., kO)` are
// pixel areas in that one atlas.
constexpr int kO = kObjectAtlas;

// ---- objects ------------------------------------------------------------------------------

// Short stalks scattered over `r`, wrapping across u so a bale's side has no seam.
void straw(Canvas& c, const PxRect& r, Draw& d, int count, float max_angle) {
  // Each stalk takes a start point inside `r`, a length of 6 to 22 px, a slant within ±max_angle,
  // a tone between light and dark straw, and an opacity of 0.35 to 0.8, all from `d`; it is then
  // stamped every 0.7 px along its length.
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(d.range(0, r.fw())),
                y = static_cast<float>(d.range(0, r.fh()));
    const float len = static_cast<float>(d.range(6, 22));
    const float ang = static_cast<float>(d.range(-max_angle, max_angle));
    const Rgb col = mix(rgb8(236, 206, 120), rgb8(170, 128, 52), static_cast<float>(d.unit()));
    const float a = static_cast<float>(d.range(0.35, 0.8));
    for (float k = 0; k < len; k += 0.7f) {
      // The added `r.w()` before the second `%` keeps negative x in range: with w = 100, a point
      // at -3 gives -3 % 100 = -3, then 97, so the stalk reappears on the far edge.
      const int px = r.x0 + ((static_cast<int>(x + k * std::cos(ang)) % r.w()) + r.w()) % r.w();
      const int py = static_cast<int>(y + k * std::sin(ang));
      // Only x wraps; y is clipped, so stalks running off the top or bottom of the rect are cut
      // short.
      if (py >= 0 && py < r.h()) c.blend(px, r.y0 + py, col, a);
    }
  }
}

void write_haybale(const Output& out, bool& ok) {
  // Once an earlier object has failed, nothing further is painted or staged.
  if (!ok) return;
  Canvas c(kO, kO);
  Draw d(4101);
  const PxRect side = rect_of(haybale_uv::side, kO), end = rect_of(haybale_uv::end, kO);
  const PxRect twine = rect_of(haybale_uv::twine, kO);
  fill(c, side, [&](float s, float t) {
    return scaled(rgb8(206, 170, 88), 0.9f + 0.1f * fractal_noise(s * 16, t * 10, 41, 3, 16));
  });
  straw(c, side, d, 2600, 0.35f);
  // Twine bands around the bale.
  for (float t : {0.3f, 0.7f})
    blend_fill(c, side, [&](float, float tt, float& a) {
      // Opacity is 1 within 0.5 px of the band's centre line and falls to 0 at 1.5 px, making each
      // twine band about 3 px tall whatever the side's height.
      a = std::clamp(1.5f - std::fabs(tt - t) * side.fh(), 0.0f, 1.0f);
      return rgb8(214, 96, 30);
    });
  fill(c, end, [&](float s, float t) {
    // The rolled layers show as rings on a cut end.
    const float dx = s - 0.5f, dy = t - 0.5f, rr = std::sqrt(dx * dx + dy * dy);
    // A period of 2π/90 in uv puts about 7 rings between the centre and the edge (0.5 × 90 / 2π ≈
    // 7.2), shading 0.85 to 1.0.
    const float ring = 0.85f + 0.15f * std::sin(rr * 90);
    return scaled(rgb8(196, 160, 80), ring + 0.12f * value_noise(s * 60, t * 60, 43));
  });
  // A slant limit of kPi lets stalks on the cut end point any way.
  straw(c, end, d, 500, kPi);
  fill(c, twine, [&](float s, float t) {
    // Stripes run diagonally every 6 px of x + y; `sin(twist·π)` rises and falls across each
    // stripe, giving 0.75 to 1.1 brightness.
    const float twist = std::fmod((s * twine.fw() + t * twine.fh()) / 6.0f, 1.0f);
    return scaled(rgb8(214, 96, 30), 0.75f + 0.35f * std::sin(twist * kPi));
  });
  ok = stage_canvas(out, "haybale.png", c, 3) && ok;
}

void write_tuffblock(const Output& out, bool& ok) {
  if (!ok) return;
  Canvas c(kO, kO);
  const PxRect face = rect_of(tuffblock_uv::face, kO), top = rect_of(tuffblock_uv::top, kO);
  const PxRect end = rect_of(tuffblock_uv::end, kO);
  const Rgb plastic = rgb8(236, 236, 232), band = rgb8(24, 70, 180);
  auto moulded = [&](Rgb base, float s, float t) {
    return scaled(base, 0.93f + 0.05f * (1 - t) + 0.03f * value_noise(s * 40, t * 20, 51));
  };
  fill(c, face, [&](float s, float t) {
    // The end test comes before the band test, so the bottom corners take the darker end colour,
    // not the band.
    if (s < 0.04f || s > 0.96f) return moulded(scaled(plastic, 0.85f), s, t);  // moulded ends
    if (t > 0.78f) return moulded(band, s, t);
    return moulded(plastic, s, t);
  });
  draw_text(c, face.sub(0.12f, 0.14f, 0.88f, 0.7f), "KESSRA", band, TextStyle{0.2f, 1, 0.02f},
            0.8f);
  // Scuffs from bikes that found it.
  Draw d(5201);
  for (int i = 0; i < 30; ++i) {
    const float x = static_cast<float>(face.x0 + d.range(0, face.fw()));
    // Scuffs land only in the lower half of the face, where wheels reach.
    const float y = static_cast<float>(face.y0 + d.range(face.fh() * 0.5, face.fh()));
    fill_ellipse(c, face, P2{x, y}, static_cast<float>(d.range(2, 7)), 1.0f, rgb8(80, 70, 60),
                 0.3f);
  }
  fill(c, top, [&](float s, float t) { return moulded(plastic, s, t); });
  fill_ellipse(c, top, P2{top.px(0.5f), top.py(0.5f)}, 10, 10, rgb8(40, 40, 44));
  fill(c, end, [&](float s, float t) { return moulded(scaled(plastic, 0.9f), s, t); });
  // The dark slot spans 40–60% of the end's width, inset 6 px top and bottom.
  fill_round_rect(c, end, end.px(0.4f), fl(end.y0 + 6), end.px(0.6f), fl(end.y1 - 6), 4,
                  rgb8(60, 60, 64));
  ok = stage_canvas(out, "tuffblock.png", c, 3) && ok;
}

void write_startgate(const Output& out, bool& ok) {
  if (!ok) return;
  Canvas c(kO, kO);
  const PxRect plate = rect_of(startgate_uv::plate, kO), steel = rect_of(startgate_uv::steel, kO);
  const PxRect frame = rect_of(startgate_uv::frame, kO), pad = rect_of(startgate_uv::pad, kO);
  const Rgb galv = rgb8(160, 164, 168);
  auto galvanised = [&](float s, float t, uint32_t seed) {
    return scaled(galv, 0.92f + 0.08f * fractal_noise(s * 24, t * 12, seed, 3));
  };
  // The gate face: a sponsor band along the top, the slot's number box, perforated steel.
  fill(c, plate, [&](float s, float t) {
    // The top 34% is the yellow sponsor band, drawn with no perforation.
    if (t < 0.34f) return rgb8(230, 190, 20);
    const float x = std::fmod(s * plate.fw(), 10.0f), y = std::fmod(t * plate.fh(), 10.0f);
    // Holes sit on a 10 px grid and cover a cell's centre out to radius √7 ≈ 2.6 px, where the
    // steel is darkened to 0.35.
    const float hole = (x - 5) * (x - 5) + (y - 5) * (y - 5) < 7 ? 0.35f : 1.0f;
    return scaled(galvanised(s, t, 61), hole);
  });
  draw_text(c, plate.sub(0.04f, 0.02f, 0.7f, 0.32f), "KESSRA", rgb8(20, 20, 20),
            TextStyle{0.2f, 1, 0.02f}, 0.75f);
  fill_round_rect(c, plate, plate.px(0.74f), fl(plate.y0 + 4), plate.px(0.96f), plate.py(0.32f), 4,
                  rgb8(245, 245, 245));
  draw_text(c, plate.sub(0.75f, 0.03f, 0.95f, 0.31f), "MX", rgb8(20, 20, 20), TextStyle{}, 0.7f);
  // Hazard stripes along the bottom edge.
  blend_fill(c, plate, [&](float s, float t, float& a) {
    // Only the bottom 10% is covered; elsewhere alpha 0 leaves the plate as painted.
    a = t > 0.9f ? 1.0f : 0.0f;
    // Diagonal stripes with a 16 px period, half black and half yellow.
    return std::fmod((s * plate.fw() + t * plate.fh()) / 16.0f, 1.0f) < 0.5f ? rgb8(20, 20, 20)
                                                                             : rgb8(230, 190, 20);
  });
  fill(c, steel, [&](float s, float t) { return galvanised(s, t, 62); });
  fill(c, frame, [&](float s, float t) {
    return scaled(rgb8(200, 40, 30),
                  0.92f + 0.08f * std::cos(2 * kPi * s) + 0.03f * value_noise(s * 30, t * 30, 63));
  });
  // Diamond tread plate.
  fill(c, pad, [&](float s, float t) {
    const float u = s * pad.fw() / 12.0f, v = t * pad.fh() / 12.0f;
    const float fu = u - std::floor(u) - 0.5f, fv = v - std::floor(v) - 0.5f;
    // Neighbouring 12 px cells alternate by checkerboard parity, so each cell's raised bar slants
    // the opposite way to its neighbours.
    const bool up = (static_cast<int>(std::floor(u)) + static_cast<int>(std::floor(v))) % 2 == 0;
    const float along = up ? fu + fv : fu - fv, across = up ? fu - fv : fu + fv;
    // A point is raised when it is within 0.12 of the cell's diagonal and within 0.55 along it,
    // giving a narrow bar.
    const bool raised = std::fabs(across) < 0.12f && std::fabs(along) < 0.55f;
    return scaled(galvanised(s, t, 64), raised ? 1.15f : 0.9f);
  });
  ok = stage_canvas(out, "startgate.png", c, 3) && ok;
}

// ---- colours ------------------------------------------------------------------------------

void write_colours(const Output& out, bool& ok) {
  if (!ok) return;
  struct Named {
    const char* name;
    Rgb c;
  };
  const Named colours[] = {
      {"white", rgb8(255, 255, 255)}, {"black", rgb8(0, 0, 0)},      {"grey", rgb8(128, 128, 128)},
      {"red", rgb8(255, 0, 0)},       {"green", rgb8(0, 255, 0)},    {"blue", rgb8(0, 0, 255)},
      {"yellow", rgb8(255, 255, 0)},  {"orange", rgb8(255, 128, 0)},
  };
  for (const Named& n : colours) {
    // Each plain colour is an 8 × 8 canvas filled with that one colour.
    Canvas c(8, 8, n.c);
    // `&& ok` stands after the call, so every colour is attempted, and one failure still leaves ok
    // false.
    ok = stage_canvas(out, std::string("colors/") + n.name + ".png", c, 3) && ok;
  }
}

}  // namespace

bool write_object_textures(const Output& out) {
  // This flag is threaded through each writer in turn; after the first failure, the writers that
  // follow return at once.
  bool ok = true;
  write_haybale(out, ok);
  write_tuffblock(out, ok);
  write_startgate(out, ok);
  write_colours(out, ok);
  return ok;
}

// ---- entry --------------------------------------------------------------------------------

bool write_textures(const Output& out) {
  // Words on the art are left out (with a message) when the font can't be read.
  // Each family stops at its first failed write: the rest would fail the same way.
  (void)text_available();
  bool ok = write_bike_textures(out);
  // Each family's call sits left of `&&`, so it still runs after an earlier family failed; ok only
  // gathers the results.
  ok = write_wheel_textures(out) && ok;
  ok = write_gear_textures(out) && ok;
  ok = write_object_textures(out) && ok;
  return ok;
}

}  // namespace ks::mkdata

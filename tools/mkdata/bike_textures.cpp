// Bike liveries and wheels: "<family>.png" (+ "-alt1", "-alt2") in bike_uv and "wheels.png"
// (+ variants) in wheel_uv, with their normal and specular maps.
//
//   liveries    brand colours per family and variant, the number-plate colours
//   surfaces    gloss plastic, graphics, seat, frame, engine, exhaust, grille, forks ...
//   maps        the relief (normal map) and the specular map, shared by every livery
//   wheels      tread, sidewall, rims, hubs and spokes
//   staging     every name, with the maps copied under each
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "paint.h"
#include "physics/bike_catalog.h"
#include "texture_parts.h"
#include "textures.h"

namespace ks::mkdata {

namespace {

// Single-precision pi; every `2 * kPi * s` below runs one full turn of a cosine across a rect's
// width.
constexpr float kPi = 3.14159265f;
// Side of the square bike atlas in pixels. Every bike canvas, rect conversion and map below uses
// it, so painted areas, relief and specular areas line up pixel for pixel.
constexpr int kB = kBikeAtlas;

// ---- liveries -------------------------------------------------------------------------------

enum class Brand { honda, kawasaki, suzuki, yamaha, ktm, husqvarna };

// The shapes a graphic is built from, one look per brand.
enum class Pattern { wings, shards, swoosh, speed_blocks, blades, bands };

// Every colour and word of one painted bike. make_livery fills it for a family and variant, and
// paint_bike and its helpers only read it. The defaults here are overwritten by make_livery.
struct Livery {
  std::string brand_word, model_word;
  Pattern pattern = Pattern::wings;
  Rgb plastic, accent;            // main and second plastic
  Rgb graphic, stripe1, stripe2;  // graphic base and its shapes
  Rgb word, word_outline;
  Rgb seat_top, seat_side;
  Rgb frame;
  bool frame_bare = true;  // bare aluminium rather than paint
  Rgb engine;
  Rgb fork;  // stanchion coating
  Rgb bars;
  Rgb chain;    // side plates
  Rgb carrier;  // brake disc carrier
  Rgb plate_bg, plate_fg;
  // Base for all noise seeds of one livery. The painters add their own offsets (+1 accent, +2
  // header, +5 frame grain, +11 graphic and so on), so neighbouring surfaces do not repeat the
  // same noise.
  uint32_t seed = 1;
};

// Shared palette given as 8-bit channels; plate_text prints the channels with %.3f, so Rgb holds
// floating-point values.
const Rgb kWhite = rgb8(240, 241, 243);
const Rgb kBlack = rgb8(22, 22, 24);
const Rgb kDarkGrey = rgb8(48, 49, 52);
const Rgb kAluminium = rgb8(178, 182, 188);
const Rgb kChrome = rgb8(200, 204, 210);
const Rgb kGold = rgb8(205, 160, 62);
const Rgb kHondaRed = rgb8(200, 16, 24);
const Rgb kKawaGreen = rgb8(104, 190, 22);
const Rgb kSuzukiYellow = rgb8(250, 212, 0);
const Rgb kSuzukiBlue = rgb8(16, 52, 150);
const Rgb kYamahaBlue = rgb8(18, 60, 190);
const Rgb kKtmOrange = rgb8(250, 104, 0);
const Rgb kHuskyBlue = rgb8(22, 44, 110);
const Rgb kHuskyYellow = rgb8(248, 196, 0);

// Picks the brand from the family's prefix alone; anything that matches no known prefix falls
// through to KTM, so a new family with an unknown prefix silently gets KTM colours.
Brand brand_of(const std::string& family) {
  // rfind with position 0 can only match at the start, so this is a starts-with test: "crf450"
  // starts with "cr" and is Honda.
  auto starts = [&](const char* p) { return family.rfind(p, 0) == 0; };
  if (starts("rs50")) {
    // The maker letters after "rs50": "rs50kx" is Kawasaki, "rs50rm" Suzuki, "rs50yz" Yamaha. An
    // empty or any other suffix gives Honda.
    const std::string maker = family.substr(4);
    if (maker == "kx") return Brand::kawasaki;
    if (maker == "rm") return Brand::suzuki;
    if (maker == "yz") return Brand::yamaha;
    return Brand::honda;
  }
  if (starts("cr")) return Brand::honda;
  if (starts("kx")) return Brand::kawasaki;
  if (starts("rm")) return Brand::suzuki;
  if (starts("yz")) return Brand::yamaha;
  if (starts("fc")) return Brand::husqvarna;
  return Brand::ktm;  // 125sx, 250sxf, ...
}

// "crf450" -> "CRF450", "250sxf" -> "250 SX-F", "fc450" -> "FC 450", "rs50kx" -> "RS50".
std::string model_word(const std::string& family) {
  // Keeps only the part before the first underscore, so "yz450f_se" becomes "yz450f" and edition
  // tags never reach the painted word.
  std::string f = family;
  if (const size_t us = f.find('_'); us != std::string::npos) f.resize(us);
  // Every rs50 family shares the word "RS50", whatever its maker suffix.
  if (f.rfind("rs50", 0) == 0) return "RS50";
  std::string up;
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char ch : f) up += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // A leading digit marks the KTM naming: "250sxf" becomes "250SXF", the digits end at index 3,
  // the tail "SXF" becomes "SX-F", and the result is "250 SX-F"; "125sx" gives "125 SX".
  if (std::isdigit(static_cast<unsigned char>(up[0]))) {
    // KTM: capacity first, then SX or SX-F.
    const size_t letters = up.find_first_not_of("0123456789");
    std::string tail = up.substr(letters);
    if (tail == "SXF") tail = "SX-F";
    return up.substr(0, letters) + " " + tail;
  }
  // Husqvarna names get a space after the letters: "FC450" becomes "FC 450". Other brands keep the
  // plain upper-case word, as in "CRF450".
  if (up.rfind("FC", 0) == 0) return "FC " + up.substr(2);
  return up;
}

// First sets defaults shared by all brands, then the switch overwrites per brand. Variant 0 and 1
// have their own schemes, and any other variant value takes the third one. A field a branch does
// not set keeps its default, for example a bare aluminium frame.
Livery make_livery(const std::string& family, int variant) {
  Livery l;
  const Brand brand = brand_of(family);
  l.model_word = model_word(family);
  // The seed depends only on brand and variant, not on the family, so two Kawasaki families in
  // variant 2 share seed 7919*1 + 31*2 + 3 = 7984 and the same noise.
  l.seed = 7919u * static_cast<uint32_t>(brand) + 31u * static_cast<uint32_t>(variant) + 3u;
  l.engine = kDarkGrey;
  l.fork = kChrome;
  l.bars = kAluminium;
  l.chain = rgb8(70, 72, 76);
  l.carrier = kDarkGrey;
  l.frame = kAluminium;
  l.word_outline = kBlack;
  switch (brand) {
    case Brand::honda:
      l.brand_word = "HONDA";
      l.pattern = Pattern::wings;
      if (variant == 0) {  // works red with white and black
        // The comma operator chains several assignments into one statement; each still runs in
        // order.
        l.plastic = kHondaRed, l.accent = kWhite, l.graphic = kHondaRed;
        l.stripe1 = kWhite, l.stripe2 = kBlack, l.word = kWhite;
        l.seat_top = kBlack, l.seat_side = kHondaRed;
        l.plate_bg = kHondaRed, l.plate_fg = kWhite;
      } else if (variant == 1) {  // team black over red
        l.plastic = kHondaRed, l.accent = kBlack, l.graphic = kBlack;
        l.stripe1 = kHondaRed, l.stripe2 = kWhite, l.word = kWhite, l.word_outline = kHondaRed;
        l.seat_top = kBlack, l.seat_side = kBlack;
        l.plate_bg = kWhite, l.plate_fg = kBlack;
        l.bars = kBlack, l.chain = kGold, l.fork = kGold;
      } else {  // tricolour white
        l.plastic = kWhite, l.accent = kHondaRed, l.graphic = kWhite;
        l.stripe1 = kHondaRed, l.stripe2 = rgb8(20, 40, 140), l.word = kHondaRed;
        l.word_outline = kWhite;
        l.seat_top = rgb8(20, 40, 140), l.seat_side = kHondaRed;
        l.plate_bg = kWhite, l.plate_fg = kHondaRed;
        // A painted frame: with frame_bare false, paint_frame uses glossy shading instead of
        // brushed metal.
        l.frame = kHondaRed, l.frame_bare = false;
      }
      break;
    case Brand::kawasaki:
      l.brand_word = "KAWASAKI";
      l.pattern = Pattern::shards;
      if (variant == 0) {  // lime green with black
        l.plastic = kKawaGreen, l.accent = kBlack, l.graphic = kKawaGreen;
        l.stripe1 = kBlack, l.stripe2 = kWhite, l.word = kBlack, l.word_outline = kWhite;
        l.seat_top = kBlack, l.seat_side = kKawaGreen;
        l.plate_bg = kKawaGreen, l.plate_fg = kBlack;
        l.frame = rgb8(60, 130, 20), l.frame_bare = false;
      } else if (variant == 1) {  // black team kit with green claws
        l.plastic = kKawaGreen, l.accent = kBlack, l.graphic = kBlack;
        l.stripe1 = kKawaGreen, l.stripe2 = kDarkGrey, l.word = kKawaGreen;
        l.seat_top = kBlack, l.seat_side = kBlack;
        l.plate_bg = kBlack, l.plate_fg = kKawaGreen;
        l.bars = kBlack, l.fork = kGold;
      } else {  // white and green
        l.plastic = kWhite, l.accent = kKawaGreen, l.graphic = kWhite;
        l.stripe1 = kKawaGreen, l.stripe2 = kBlack, l.word = kKawaGreen;
        l.seat_top = kKawaGreen, l.seat_side = kBlack;
        l.plate_bg = kWhite, l.plate_fg = kKawaGreen;
      }
      break;
    case Brand::suzuki:
      l.brand_word = "SUZUKI";
      l.pattern = Pattern::swoosh;
      if (variant == 0) {  // champion yellow with blue
        l.plastic = kSuzukiYellow, l.accent = kSuzukiBlue, l.graphic = kSuzukiYellow;
        l.stripe1 = kSuzukiBlue, l.stripe2 = kWhite, l.word = kSuzukiBlue, l.word_outline = kWhite;
        l.seat_top = kSuzukiBlue, l.seat_side = kBlack;
        l.plate_bg = kSuzukiYellow, l.plate_fg = kBlack;
      } else if (variant == 1) {  // black and yellow team kit
        l.plastic = kSuzukiYellow, l.accent = kBlack, l.graphic = kBlack;
        l.stripe1 = kSuzukiYellow, l.stripe2 = kWhite, l.word = kSuzukiYellow;
        l.seat_top = kBlack, l.seat_side = kSuzukiYellow;
        l.plate_bg = kBlack, l.plate_fg = kSuzukiYellow;
        l.bars = kBlack, l.chain = kGold;
      } else {  // white with blue and yellow
        l.plastic = kWhite, l.accent = kSuzukiBlue, l.graphic = kWhite;
        l.stripe1 = kSuzukiBlue, l.stripe2 = kSuzukiYellow, l.word = kSuzukiBlue;
        l.word_outline = kSuzukiYellow;
        l.seat_top = kSuzukiBlue, l.seat_side = kSuzukiBlue;
        l.plate_bg = kSuzukiBlue, l.plate_fg = kWhite;
      }
      break;
    case Brand::yamaha:
      l.brand_word = "YAMAHA";
      l.pattern = Pattern::speed_blocks;
      l.fork = kGold;
      // A family containing "_se" gets the white special edition only in variant 0; its variants 1
      // and 2 fall through to the ordinary Yamaha schemes. The gold forks set above apply to every
      // Yamaha.
      if (family.find("_se") != std::string::npos && variant == 0) {
        // The special edition: white with red speed blocks.
        l.plastic = kWhite, l.accent = kWhite, l.graphic = kWhite;
        l.stripe1 = rgb8(210, 20, 30), l.stripe2 = kBlack, l.word = rgb8(210, 20, 30);
        l.word_outline = kWhite;
        l.seat_top = kBlack, l.seat_side = rgb8(210, 20, 30);
        l.plate_bg = kWhite, l.plate_fg = kBlack;
      } else if (variant == 0) {  // racing blue with white
        l.plastic = kYamahaBlue, l.accent = kWhite, l.graphic = kYamahaBlue;
        l.stripe1 = kWhite, l.stripe2 = rgb8(10, 24, 80), l.word = kWhite,
        l.word_outline = rgb8(10, 24, 80);
        l.seat_top = kYamahaBlue, l.seat_side = kBlack;
        l.plate_bg = kYamahaBlue, l.plate_fg = kWhite;
        l.frame = kAluminium;
      } else if (variant == 1) {  // black team kit with blue
        l.plastic = kYamahaBlue, l.accent = kBlack, l.graphic = kBlack;
        l.stripe1 = kYamahaBlue, l.stripe2 = kWhite, l.word = kWhite, l.word_outline = kYamahaBlue;
        l.seat_top = kBlack, l.seat_side = kYamahaBlue;
        l.plate_bg = kBlack, l.plate_fg = kWhite;
        l.bars = kBlack;
      } else {  // white with blue blocks
        l.plastic = kWhite, l.accent = kYamahaBlue, l.graphic = kWhite;
        l.stripe1 = kYamahaBlue, l.stripe2 = rgb8(230, 30, 40), l.word = kYamahaBlue;
        l.word_outline = kWhite;
        l.seat_top = kYamahaBlue, l.seat_side = kWhite;
        l.plate_bg = kWhite, l.plate_fg = kYamahaBlue;
      }
      break;
    case Brand::ktm:
      l.brand_word = "KTM";
      l.pattern = Pattern::blades;
      // KTM and Husqvarna paint the frame in every variant, unlike the other brands, where only
      // some variants do.
      l.frame = kKtmOrange, l.frame_bare = false;
      l.engine = rgb8(70, 70, 72);
      l.fork = kGold;
      if (variant == 0) {  // orange with black
        l.plastic = kKtmOrange, l.accent = kBlack, l.graphic = kKtmOrange;
        l.stripe1 = kBlack, l.stripe2 = kWhite, l.word = kBlack, l.word_outline = kWhite;
        l.seat_top = kBlack, l.seat_side = kKtmOrange;
        l.plate_bg = kBlack, l.plate_fg = kWhite;
      } else if (variant == 1) {  // navy team kit with orange
        const Rgb navy = rgb8(16, 26, 70);
        l.plastic = kKtmOrange, l.accent = navy, l.graphic = navy;
        l.stripe1 = kKtmOrange, l.stripe2 = rgb8(220, 20, 40), l.word = kWhite,
        l.word_outline = kKtmOrange;
        l.seat_top = navy, l.seat_side = navy;
        l.plate_bg = kWhite, l.plate_fg = kBlack;
        l.bars = kKtmOrange;
      } else {  // white, orange and black
        l.plastic = kWhite, l.accent = kKtmOrange, l.graphic = kWhite;
        l.stripe1 = kKtmOrange, l.stripe2 = kBlack, l.word = kKtmOrange;
        l.seat_top = kBlack, l.seat_side = kBlack;
        l.plate_bg = kKtmOrange, l.plate_fg = kBlack;
      }
      break;
    case Brand::husqvarna:
      l.brand_word = "HUSQVARNA";
      l.pattern = Pattern::bands;
      l.frame = kHuskyBlue, l.frame_bare = false;
      l.fork = kGold;
      if (variant == 0) {  // white with blue and yellow
        l.plastic = kWhite, l.accent = kHuskyBlue, l.graphic = kWhite;
        l.stripe1 = kHuskyBlue, l.stripe2 = kHuskyYellow, l.word = kHuskyBlue;
        l.word_outline = kWhite;
        l.seat_top = kHuskyBlue, l.seat_side = kDarkGrey;
        l.plate_bg = kWhite, l.plate_fg = kHuskyBlue;
      } else if (variant == 1) {  // black team kit with yellow
        l.plastic = kWhite, l.accent = kBlack, l.graphic = kBlack;
        l.stripe1 = kHuskyYellow, l.stripe2 = kHuskyBlue, l.word = kWhite,
        l.word_outline = kHuskyBlue;
        l.seat_top = kBlack, l.seat_side = kBlack;
        l.plate_bg = kBlack, l.plate_fg = kWhite;
      } else {  // blue with yellow
        l.plastic = kHuskyBlue, l.accent = kWhite, l.graphic = kHuskyBlue;
        l.stripe1 = kHuskyYellow, l.stripe2 = kWhite, l.word = kWhite,
        l.word_outline = kHuskyYellow;
        l.seat_top = kHuskyBlue, l.seat_side = kHuskyYellow;
        l.plate_bg = kHuskyYellow, l.plate_fg = kHuskyBlue;
      }
      break;
  }
  return l;
}

// ---- surfaces -----------------------------------------------------------------------------

// Glossy moulded plastic: a soft highlight near the top, a little darker below.
Rgb gloss(Rgb base, float t, float n) {
  // Highlight band: a Gaussian that peaks at 0.10 at t = 0.22 and falls to about 0.037 at t = 0.11
  // or 0.33, since 0.11² / 0.012 is about 1.
  const float hi = 0.10f * std::exp(-((t - 0.22f) * (t - 0.22f)) / 0.012f);
  // Shade runs from 1.06 at t = 0 down to 0.92 at t = 1, and the noise term adds at most about a
  // percent.
  const float shade = 1.06f - 0.14f * t + 0.012f * n;
  // The highlight is added equally to all channels, so it whitens the colour rather than tinting
  // it.
  return add(scaled(base, shade), Rgb{hi, hi, hi});
}

void paint_plastic(Canvas& c, const PxRect& r, Rgb base, uint32_t seed) {
  // The noise is sampled in rect-relative coordinates (20 by 10 cells over the rect), so the grain
  // scales with the rect, not with the atlas.
  fill(c, r, [&](float s, float t) { return gloss(base, t, value_noise(s * 20, t * 10, seed)); });
}

// The brand's shapes inside `r`; `wide` for the long side-panel strip.
void paint_pattern(Canvas& c, const PxRect& r, const Livery& l, bool wide) {
  // The patterns are laid out in 0..1 coordinates over the rect. P maps them to pixels, with t = 0
  // at y0 and t = 1 at y0 plus the rect's height.
  const float x0 = static_cast<float>(r.x0), y0 = static_cast<float>(r.y0);
  const float w = static_cast<float>(r.fw()), h = static_cast<float>(r.fh());
  auto P = [&](float s, float t) { return P2{x0 + s * w, y0 + t * h}; };
  switch (l.pattern) {
    case Pattern::wings:
      // Swept slashes rising towards the back, like a wing.
      for (int i = 0; i < 3; ++i) {
        // Three slashes shifted 0.09 apart along s. Each later one (k = 1, 2) lifts its upper
        // corners by a further 0.1 to 0.12 in t, and the middle one takes stripe2.
        const float a = 0.04f + 0.09f * fl(i), k = fl(i);
        fill_polygon(c, r,
                     {P(a, 1.0f), P(a + 0.22f, 0.70f - 0.1f * k), P(a + 0.62f, 0.62f - 0.12f * k),
                      P(a + 0.5f, 0.80f - 0.1f * k), P(a + 0.08f, 1.0f)},
                     i == 1 ? l.stripe2 : l.stripe1);
      }
      // A small wedge in the s = 0, t = 0 corner.
      fill_polygon(c, r, {P(0.0f, 0.0f), P(0.18f, 0.0f), P(0.06f, 0.16f), P(0.0f, 0.16f)},
                   l.stripe1);
      break;
    case Pattern::shards:
      for (int i = 0; i < 5; ++i) {
        // Five shards start at s = 0.08, 0.27, 0.46, 0.65 and 0.84, each 0.16 wide at t = 1. Odd
        // ones reach up to t = 0.5 in stripe2, even ones to 0.62 in stripe1.
        const float s = 0.08f + 0.19f * fl(i);
        const float tip = i % 2 ? 0.5f : 0.62f;
        fill_polygon(c, r, {P(s, 1.0f), P(s + 0.05f, tip), P(s + 0.16f, 1.0f)},
                     i % 2 ? l.stripe2 : l.stripe1);
      }
      fill_polygon(c, r,
                   {P(0.0f, 0.0f), P(1.0f, 0.0f), P(1.0f, 0.08f), P(0.3f, 0.16f), P(0.0f, 0.1f)},
                   l.stripe1);
      break;
    case Pattern::swoosh:
      // A curved band centred on mid = 0.78 - 0.32 s², from 0.78 at s = 0 to 0.46 at s = 1. Alpha
      // is (0.09 - d) times the rect height in pixels, clamped, so the edge fades over about one
      // pixel. The core within 0.03 is stripe2.
      blend_fill(c, r, [&](float s, float t, float& a) {
        const float mid = 0.78f - 0.32f * s * s;
        const float d = std::fabs(t - mid);
        a = std::clamp((0.09f - d) * h, 0.0f, 1.0f);
        return d < 0.03f ? l.stripe2 : l.stripe1;
      });
      blend_fill(c, r, [&](float s, float t, float& a) {
        // A thin second line of half-width 0.035, falling from t = 0.95 at s = 0 to 0.75 at s = 1,
        // with the same pixel-wide fade.
        const float mid = 0.95f - 0.2f * s;
        a = std::clamp((0.035f - std::fabs(t - mid)) * h, 0.0f, 1.0f);
        return l.stripe2;
      });
      break;
    // Two rows of n blocks each, six on the wide side panel and four elsewhere. Row 0 spans t 0.70
    // to 0.81 in stripe1, and row 1 spans 0.86 to 0.97 in stripe2.
    case Pattern::speed_blocks: {
      // Rows of blocks that shorten towards the front.
      const int n = wide ? 6 : 4;
      for (int row = 0; row < 2; ++row) {
        const float t0 = row == 0 ? 0.70f : 0.86f, t1 = t0 + 0.11f;
        for (int i = 0; i < n; ++i) {
          // Each block's right end steps left by 0.8/n from s = 0.98 (row 0) or 0.94 (row 1). Its
          // length shrinks with i: with n = 4, block 0 is 0.2*0.85 = 0.17 long and block 3 is
          // 0.2*0.49 = 0.098.
          const float s1 = 1.0f - (row == 0 ? 0.02f : 0.06f) - fl(i) * (0.8f / fl(n));
          // The bottom corners sit 0.02 further left than the top ones, which slants every block.
          const float len = (0.8f / fl(n)) * (0.85f - 0.12f * fl(i));
          fill_polygon(c, r,
                       {P(s1 - len, t0), P(s1, t0), P(s1 - 0.02f, t1), P(s1 - len - 0.02f, t1)},
                       row == 0 ? l.stripe1 : l.stripe2);
        }
      }
      break;
    }
    case Pattern::blades:
      // A large stripe1 area over the lower part, with a peaked top edge, a thin stripe2 blade
      // inside it, and a stripe1 triangle in the top corner at s = 1.
      fill_polygon(c, r,
                   {P(0.0f, 0.62f), P(0.55f, 0.78f), P(1.0f, 0.58f), P(1.0f, 1.0f), P(0.0f, 1.0f)},
                   l.stripe1);
      fill_polygon(
          c, r, {P(0.1f, 0.84f), P(0.62f, 0.9f), P(0.95f, 0.78f), P(0.66f, 0.95f), P(0.12f, 0.92f)},
          l.stripe2);
      fill_polygon(c, r, {P(0.72f, 0.0f), P(1.0f, 0.0f), P(1.0f, 0.3f)}, l.stripe1);
      break;
    case Pattern::bands:
      // Two slanted bands across the whole width, stripe1 above and a thinner stripe2 below, plus
      // a narrow stripe2 bar along the s = 0 edge.
      fill_polygon(c, r, {P(0.0f, 0.70f), P(1.0f, 0.62f), P(1.0f, 0.80f), P(0.0f, 0.88f)},
                   l.stripe1);
      fill_polygon(c, r, {P(0.0f, 0.90f), P(1.0f, 0.82f), P(1.0f, 0.88f), P(0.0f, 0.96f)},
                   l.stripe2);
      fill_polygon(c, r, {P(0.0f, 0.0f), P(0.06f, 0.0f), P(0.02f, 0.6f), P(0.0f, 0.6f)}, l.stripe2);
      break;
  }
}

// One text style shared by the brand and model words and the silencer lettering.
const TextStyle kBrandStyle{0.22f, 1.0f, 0.02f};

// Layers in order: base plastic, then the pattern, then the words, then the clear coat. Moving the
// pattern after the words would cover the text.
void paint_graphic(Canvas& c, const PxRect& r, const Livery& l, bool wide) {
  paint_plastic(c, r, l.graphic, l.seed + 11);
  paint_pattern(c, r, l, wide);
  // The wide side panel puts the brand word on the left part and the model on the right. Other
  // graphics stack the brand over the model. The sub-rect arguments are fractions of r.
  if (wide) {
    draw_text(c, r.sub(0.06f, 0.08f, 0.64f, 0.62f), l.brand_word, l.word, kBrandStyle, 0.9f, 2.5f,
              l.word_outline);
    draw_text(c, r.sub(0.66f, 0.16f, 0.96f, 0.56f), l.model_word, l.word, kBrandStyle, 0.7f, 2,
              l.word_outline);
  } else {
    draw_text(c, r.sub(0.05f, 0.06f, 0.95f, 0.46f), l.brand_word, l.word, kBrandStyle, 0.9f, 2,
              l.word_outline);
    draw_text(c, r.sub(0.25f, 0.46f, 0.75f, 0.66f), l.model_word, l.word, kBrandStyle, 0.85f, 1.5f,
              l.word_outline);
  }
  // Clear coat over the decal.
  blend_fill(c, r, [&](float, float t, float& a) {
    // White blended at up to 8 percent around t = 0.2, close to the gloss highlight that
    // paint_plastic puts at 0.22, so the decal appears to be under the same lacquer.
    a = 0.08f * std::exp(-((t - 0.2f) * (t - 0.2f)) / 0.01f);
    return Rgb{1, 1, 1};
  });
}

// Diamond gripper: raised where both diagonals' ribs are.
float gripper(float s, float t) {
  // The grid has 24 by 12 cells over the rect. a and b measure how far a point is from the middle
  // of its cell along each diagonal, from 0 to 0.5.
  const float u = s * 24, v = t * 12;
  // The +100 keeps u - v positive (it is at least -12), because fmod of a negative value is
  // negative and would break the 0..0.5 range.
  const float a = std::fabs(std::fmod(u + v, 1.0f) - 0.5f),
              b = std::fabs(std::fmod(u - v + 100, 1.0f) - 0.5f);
  // Returns 0 on the lines where either diagonal fraction is 0.5 and rises to 1 within 1/6 of a
  // cell from them, which gives a diamond lattice. bike_normal_map uses the same function, so the
  // shading and the relief agree.
  return std::min(1.0f, std::min(a, b) * 6);
}

void paint_seat(Canvas& c, const PxRect& r, const Livery& l) {
  fill(c, r, [&](float s, float t) {
    // Below t = 0.72 is the seat's side panel, with light noise and no pattern; above it is the
    // gripper top.
    if (t > 0.72f) return scaled(l.seat_side, 0.9f + 0.05f * value_noise(s * 30, t * 30, l.seed));
    const float g = gripper(s, t);
    // The strip from t = 0.66 to 0.72 is a dark grey welt between the top and the side.
    Rgb base = t > 0.66f ? kDarkGrey : l.seat_top;
    // Gripper shading runs from 0.72 in the grooves to 1.02 on the raised parts.
    return scaled(base, 0.72f + 0.3f * g);
  });
}

void paint_frame(Canvas& c, const PxRect& r, const Livery& l) {
  fill(c, r, [&](float s, float t) {
    // Bare metal: the brushing noise is stretched along s (90 cells against 4). The cosine term
    // gives 1.01 at the rect's edges and 0.89 at s = 0.5, shading it as a round tube.
    if (l.frame_bare) {
      const float brushed = value_noise(s * 90, t * 4, l.seed + 5) * 0.04f;
      return scaled(l.frame, 0.95f + brushed + 0.06f * std::cos(2 * kPi * s));
    }
    // Painted frame: the gloss t runs from 0.8 at the edges to 0.2 at s = 0.5, which puts gloss's
    // highlight (peak 0.22) along the middle of the tube.
    return gloss(l.frame, 0.5f + 0.3f * std::cos(2 * kPi * s), value_noise(s * 30, t * 10, l.seed));
  });
  // Weld beads across the tubes.
  for (float tw : {0.12f, 0.5f, 0.88f}) {
    // Weld beads at t = 0.12, 0.5 and 0.88 fade out within 2.5 pixels of each line. The opacity of
    // up to 0.45 ripples between 70 and 100 percent with sin(s*140). bike_normal_map raises the
    // same three lines.
    blend_fill(c, r, [&](float s, float t, float& a) {
      const float d = std::fabs(t - tw) * r.fh();
      a = d < 2.5f ? 0.45f * (1 - d / 2.5f) * (0.7f + 0.3f * std::sin(s * 140)) : 0;
      return scaled(l.frame, 0.6f);
    });
  }
}

void paint_engine(Canvas& c, const PxRect& r, const Livery& l) {
  fill(c, r, [&](float s, float t) {
    const float n = value_noise(s * 60, t * 40, l.seed + 9) * 0.04f;
    // The upper half is fins: t*32 gives 32 periods over the rect, 16 of them in this half.
    if (t < 0.5f) {  // cylinder and fins
      const float fin = std::fmod(t * 32, 1.0f);
      // The first 55 percent of each period is the lit fin face at 1.15, and the rest is the dark
      // gap at 0.6. The normal map splits at the same 0.55.
      const float edge = fin < 0.55f ? 1.15f : 0.6f;
      return scaled(l.engine, edge + n);
    }
    // Cases: cast finish with a polished rim.
    return scaled(mix(l.engine, kAluminium, t > 0.9f ? 0.5f : 0.12f), 0.95f + n);
  });
  // Case bolts.
  for (int i = 0; i < 8; ++i)
    fill_ellipse(c, r, P2{r.px((fl(i) + 0.5f) / 8.0f), r.py(0.62f)}, 2.2f, 2.2f, kChrome);
  // The lettering is the engine colour brightened by 1.6, so it reads as raised casting.
  draw_text(c, r.sub(0.2f, 0.68f, 0.8f, 0.88f), "KESSRA", scaled(l.engine, 1.6f), TextStyle{},
            0.8f);
}

void paint_header(Canvas& c, const PxRect& r, uint32_t seed) {
  // Steel with heat colours near the head (v along the pipe from the cylinder).
  const Rgb steel = rgb8(150, 152, 158), gold = rgb8(190, 150, 70), blue = rgb8(70, 70, 130);
  fill(c, r, [&](float s, float t) {
    // Gold shades to blue over t from 0 to 0.25, then blue to steel up to t = 0.55, and steel
    // after that. For example, t = 0.4 is half blue and half steel.
    Rgb base = t < 0.25f ? mix(gold, blue, t / 0.25f)
                         : mix(blue, steel, std::min(1.0f, (t - 0.25f) / 0.3f));
    const float brushed = value_noise(s * 120, t * 3, seed) * 0.05f;
    return scaled(base, 0.92f + brushed + 0.08f * std::cos(2 * kPi * s));
  });
}

float carbon(float s, float t) {
  // A 2 x 2 twill weave: tows alternate over and under along the diagonal.
  const float u = s * 48, v = t * 24;
  const int iu = static_cast<int>(u), iv = static_cast<int>(v);
  // Cells are grouped in pairs along the diagonal (iu + iv), and the parity of the pair decides
  // whether the tow in that cell runs along u or along v.
  const bool warp = ((iu + iv) / 2) % 2 == 0;
  const float f = warp ? u - fl(iu) : v - fl(iv);
  // Inside a cell, sin over the fraction across the tow rounds it from 0.6 at the edges to 1.0 in
  // the middle.
  return 0.6f + 0.4f * std::sin(f * kPi);
}

void paint_silencer(Canvas& c, const PxRect& r, uint32_t seed) {
  // Aluminium sleeve along v, a clamp band, a carbon end cap from v 0.82.
  fill(c, r, [&](float s, float t) {
    // The carbon cap starts at t = 0.82. The normal map and the duller specular cap in
    // bike_specular_map use the same 0.82, so the three must change together.
    if (t >= 0.82f) return scaled(rgb8(34, 34, 38), carbon(s, t));
    // The clamp band from t = 0.05 to 0.09, matched by a raised step in the normal map.
    if (t > 0.05f && t < 0.09f) return rgb8(60, 60, 64);
    const float brushed = value_noise(s * 200, t * 2, seed) * 0.05f;
    return scaled(rgb8(196, 199, 204), 0.94f + brushed + 0.06f * std::cos(2 * kPi * s));
  });
  // Rivets around the cap joint.
  for (int i = 0; i < 8; ++i)
    fill_ellipse(c, r, P2{r.px((fl(i) + 0.5f) / 8.0f), r.py(0.79f)}, 1.6f, 1.6f, rgb8(90, 90, 95));
  // Lettering on the sleeve; the eight rivets above it sit at t = 0.79, just ahead of the cap
  // joint.
  draw_text(c, r.sub(0.1f, 0.3f, 0.9f, 0.6f), "KESSRA", rgb8(30, 30, 34), kBrandStyle, 0.8f);
}

float grille(float s, float t, float w, float h) {
  // w and h are the rect's size in pixels, so the mesh has a fixed pitch of 4 by 3 pixels whatever
  // the rect size. It returns 1 on the bars (1.2 and 1 pixels wide) and 0 in the holes.
  const float lx = std::fmod(s * w, 4.0f), ly = std::fmod(t * h, 3.0f);
  return (lx < 1.2f || ly < 1.0f) ? 1.0f : 0.0f;
}

void paint_radiator(Canvas& c, const PxRect& r) {
  fill(c, r, [&](float s, float t) {
    const float g = grille(s, t, r.fw(), r.fh());
    // The bars are grey and the holes near-black. bike_normal_map raises the same bars, so the
    // holes read as recessed.
    return g > 0 ? rgb8(64, 66, 70) : rgb8(16, 16, 18);
  });
}

void paint_fork(Canvas& c, const PxRect& r, Rgb coat) {
  // Polished tube: the sky and the ground reflected around it.
  fill(c, r, [&](float s, float) {
    // s runs once around the tube. The base shading is 0.92 at s = 0 and 0.52 at s = 0.5.
    const float a = 2 * kPi * s;
    // A sharp cos⁶ reflection centred at 0.6 radians, about s = 0.095, adds up to 0.25 white.
    const float sky = std::pow(std::max(0.0f, std::cos(a - 0.6f)), 6.0f);
    return add(scaled(coat, 0.72f + 0.2f * std::cos(a)),
               Rgb{0.25f * sky, 0.25f * sky, 0.25f * sky});
  });
}

void paint_rubber(Canvas& c, const PxRect& r, uint32_t seed) {
  fill(c, r, [&](float s, float t) {
    // Near-black rubber whose brightness varies by fractal noise scaled by 0.12, seeded per livery
    // (seed + 4).
    return scaled(rgb8(30, 30, 32), 1 + 0.12f * fractal_noise(s * 40, t * 20, seed, 3));
  });
}

void paint_bars(Canvas& c, const PxRect& r, Rgb bars) {
  fill(c, r, [&](float s, float t) {
    // Here the brushing runs along t and the cosine rounds the tube across t, unlike the frame,
    // where it is across s. The fixed seed 77 gives every livery the same grain.
    const float brushed = value_noise(s * 4, t * 160, 77) * 0.04f;
    return scaled(bars, 0.9f + brushed + 0.1f * std::cos(2 * kPi * t));
  });
}

void paint_swingarm(Canvas& c, const PxRect& r, uint32_t seed) {
  fill(c, r, [&](float s, float t) {
    const float cast = fractal_noise(s * 50, t * 25, seed, 3) * 0.05f;
    // Cast finish, up to 6 percent brighter towards t = 0.
    return scaled(kAluminium, 0.9f + cast + 0.06f * (1 - t));
  });
}

float chain_height(float s, float t, float w) {
  // Links along u, 16 pixels a pitch; side plates, rollers between them.
  const float x = std::fmod(s * w, 16.0f);
  const float tt = std::fmod(t * 4, 1.0f);
  const bool plate = tt > 0.15f && tt < 0.85f;
  // The gaps between strands have no height; paint_chain paints them near-black.
  if (!plate) return 0.0f;
  const float roller = std::fabs(x - 8) < 3 ? 0.3f : 0.0f;
  // A plate is 1 in its middle and 0.5 within 1.5 of its edges; the t distances are scaled by 40
  // before the comparison.
  const float plate_edge =
      std::min({x, 16 - x, (tt - 0.15f) * 40, (0.85f - tt) * 40}) > 1.5f ? 1.0f : 0.5f;
  return std::max(roller, plate_edge);
}

void paint_chain(Canvas& c, const PxRect& r, Rgb plates) {
  fill(c, r, [&](float s, float t) {
    // The rect's pixel width keeps the link pitch at 16 pixels. The normal map doubles this same
    // height.
    const float h = chain_height(s, t, r.fw());
    if (h <= 0) return rgb8(20, 20, 20);
    // Links alternate between the livery's plate colour and steel grey, indexed by pixel x / 16.
    const int link = static_cast<int>(s * r.fw() / 16);
    // Height 1 shades at 1.0 and the 0.5 edges at 0.8, which darkens the bevels.
    return scaled(link % 2 ? plates : rgb8(120, 122, 126), 0.6f + 0.4f * h);
  });
}

void paint_disc(Canvas& c, const PxRect& r, Rgb carrier) {
  const P2 centre{r.px(0.5f), r.py(0.5f)};
  const float rx = r.fw() * 0.5f, ry = r.fh() * 0.5f;
  fill(c, r, [&](float s, float t) {
    const float dx = s - 0.5f, dy = t - 0.5f;
    // Radius normalised so that 1 is the ellipse inscribed in the rect; the factor 4 undoes the
    // 0.5 half-extent.
    const float d = std::sqrt(dx * dx * 4 + dy * dy * 4);
    const float ang = std::atan2(dy, dx);
    // A wavy outer edge: 12 lobes between radius 0.90 and 0.98. Outside it is dark background.
    const float wave = 0.94f + 0.04f * std::sin(ang * 12);
    if (d > wave) return rgb8(40, 40, 42);
    // Inside radius 0.62 is the carrier in the livery colour, and inside 0.25 it is 30 percent
    // darker, forming the hub.
    if (d < 0.62f) return d < 0.25f ? scaled(carrier, 0.7f) : carrier;
    // The braking ring is brushed with noise over angle and radius.
    const float brushed = value_noise(ang * 30, d * 80, 5) * 0.05f;
    return scaled(rgb8(170, 172, 176), 0.95f + brushed);
  });
  // Drilled holes in the braking ring.
  for (int i = 0; i < 18; ++i) {
    // 18 holes evenly spaced by angle; this angle and the radii below are in the same normalised
    // units as d.
    const float a = 2 * kPi * fl(i) / 18;
    // Holes alternate between radius 0.72 and 0.82, both inside the ring between 0.62 and the wavy
    // edge.
    const float rr = i % 2 ? 0.72f : 0.82f;
    fill_ellipse(c, r, P2{centre.x + rx * rr * std::cos(a), centre.y + ry * rr * std::sin(a)}, 2.4f,
                 2.4f, rgb8(20, 20, 22));
  }
  // Carrier bolts.
  for (int i = 0; i < 6; ++i) {
    // Six bolts at radius 0.45, inside the carrier.
    const float a = 2 * kPi * fl(i) / 6;
    fill_ellipse(c, r, P2{centre.x + rx * 0.45f * std::cos(a), centre.y + ry * 0.45f * std::sin(a)},
                 2.0f, 2.0f, kChrome);
  }
}

// Paints a whole atlas for one livery: each UV region of bike_uv gets its surface painter and its
// own seed offset.
Canvas paint_bike(const Livery& l) {
  Canvas c(kB, kB);
  // Converts a UV rect to a pixel rect of the kB atlas.
  auto R = [](const UvRect& u) { return rect_of(u, kB); };
  // The main plastic, the accent and the plate background all use paint_plastic, but with
  // different colours and seeds.
  paint_plastic(c, R(bike_uv::plastic), l.plastic, l.seed);
  paint_graphic(c, R(bike_uv::graphic), l, false);
  paint_plastic(c, R(bike_uv::accent), l.accent, l.seed + 1);
  paint_seat(c, R(bike_uv::seat), l);
  paint_frame(c, R(bike_uv::frame), l);
  paint_engine(c, R(bike_uv::engine), l);
  paint_header(c, R(bike_uv::metal), l.seed + 2);
  paint_silencer(c, R(bike_uv::silencer), l.seed + 3);
  paint_radiator(c, R(bike_uv::radiator));
  paint_fork(c, R(bike_uv::fork_tube), l.fork);
  paint_rubber(c, R(bike_uv::black), l.seed + 4);
  paint_bars(c, R(bike_uv::bars), l.bars);
  paint_plastic(c, R(bike_uv::plate), l.plate_bg, l.seed + 6);
  paint_swingarm(c, R(bike_uv::swingarm), l.seed + 7);
  paint_chain(c, R(bike_uv::chain), l.chain);
  paint_disc(c, R(bike_uv::disc), l.carrier);
  // The side graphic is the only one painted wide, with six speed blocks and the brand and model
  // side by side.
  paint_graphic(c, R(bike_uv::side_graphic), l, true);
  return c;
}

// ---- maps ---------------------------------------------------------------------------------

std::vector<uint8_t> bike_normal_map() {
  // A height field over the bike atlas; each region's height comes from the same function, or the
  // same numbers, that its painter uses, so bumps sit on painted detail.
  Relief h(kB, kB);
  auto R = [](const UvRect& u) { return rect_of(u, kB); };
  const PxRect seat = R(bike_uv::seat), grill = R(bike_uv::radiator), engine = R(bike_uv::engine);
  const PxRect chain = R(bike_uv::chain), silencer = R(bike_uv::silencer),
               frame = R(bike_uv::frame);
  // The seat side (t > 0.72) stays flat; only the gripper top gets relief.
  h.set(seat, [](float s, float t) { return t > 0.72f ? 0.0f : gripper(s, t) * 1.2f; });
  // grill is captured because grille needs the rect's pixel size to keep its 4-by-3-pixel pitch.
  h.set(grill, [&](float s, float t) { return grille(s, t, grill.fw(), grill.fh()) * 1.5f; });
  h.set(engine, [](float, float t) {
    if (t >= 0.5f) return 0.0f;
    // Same 32 periods and 0.55 split as the fins in paint_engine.
    return std::fmod(t * 32, 1.0f) < 0.55f ? 1.2f : 0.0f;
  });
  h.set(chain, [&](float s, float t) { return chain_height(s, t, chain.fw()) * 2; });
  h.set(silencer, [](float s, float t) {
    // The weave is raised at 0.6 of its shading value, and the clamp band at 1.
    if (t >= 0.82f) return carbon(s, t) * 0.6f;
    return (t > 0.05f && t < 0.09f) ? 1.0f : 0.0f;
  });
  h.set(frame, [](float s, float t) {
    float w = 0;
    for (float tw : {0.12f, 0.5f, 0.88f}) {
      // Weld beads at the same three positions as paint_frame, with the same ripple and a 2.5-unit
      // fade.
      const float d = std::fabs(t - tw) * 64;
      if (d < 2.5f) w = std::max(w, (1 - d / 2.5f) * (0.7f + 0.3f * std::sin(s * 140)));
    }
    return w;
  });
  // Only these six rects are passed to normal_map, together with the strength 1.4.
  return h.normal_map({seat, grill, engine, chain, silencer, frame}, 1.4f);
}

std::vector<uint8_t> bike_specular_map() {
  // Two values per region, in the same order for every entry. The fork tubes get the highest of
  // both (0.95, 100), and the seat and the black parts among the lowest.
  Canvas c = specular_canvas(kB, {{bike_uv::plastic, 0.55f, 64},
                                  {bike_uv::graphic, 0.6f, 72},
                                  {bike_uv::accent, 0.55f, 64},
                                  {bike_uv::seat, 0.06f, 6},
                                  {bike_uv::frame, 0.5f, 40},
                                  {bike_uv::engine, 0.3f, 24},
                                  {bike_uv::metal, 0.7f, 48},
                                  {bike_uv::silencer, 0.75f, 56},
                                  {bike_uv::radiator, 0.1f, 10},
                                  {bike_uv::fork_tube, 0.95f, 100},
                                  {bike_uv::black, 0.05f, 6},
                                  {bike_uv::bars, 0.6f, 48},
                                  {bike_uv::plate, 0.45f, 48},
                                  {bike_uv::swingarm, 0.4f, 28},
                                  {bike_uv::chain, 0.45f, 32},
                                  {bike_uv::disc, 0.6f, 40},
                                  {bike_uv::side_graphic, 0.6f, 72}});
  // The carbon end cap is duller than the sleeve.
  PxRect cap = rect_of(bike_uv::silencer, kB);
  // Moves only the top edge to 82 percent of the original height (fh is read before the change),
  // leaving the carbon cap below.
  cap.y0 += static_cast<int>(cap.fh() * 0.82f);
  // This runs after the table fill, so it overrides the silencer's values for the cap.
  fill_specular(c, cap, 0.4f, 30);
  return c.bytes(4);
}

// ---- wheels -------------------------------------------------------------------------------

constexpr int kW = kWheelAtlas;

// Knob height on the tread: v runs around the tyre section from the crown (0 and 1) past
// the sidewalls (0.25, 0.75) to the rim (0.5); u runs around the wheel, 32 rows of knobs.
float tread_height(float s, float t) {
  // Distance from the crown in turns of the section, 0 at the crown and 0.5 at the rim.
  const float d = std::min(t, 1 - t);  // distance from the crown, in turns of the section
  // Beyond 0.2 from the crown is smooth casing and sidewall.
  if (d > 0.2f) return 0.0f;
  // row counts knob rows around the wheel, and fr is the position within the row.
  const float row = s * 32;
  const int ir = static_cast<int>(std::floor(row));
  const float fr = row - fl(ir);
  auto block = [](float f, float c, float half) { return std::fabs(f - c) < half; };
  // Even rows carry the centre and shoulder knobs and odd rows the intermediate ones, which
  // staggers the pattern. For example, s = 0.516 gives row 16.51: an even row with fr 0.51, so a
  // point with d < 0.055 is a centre knob.
  if (ir % 2 == 0) {
    // Centre knob across the crown.
    if (d < 0.055f && block(fr, 0.5f, 0.3f)) return 1.0f;
    // Shoulder knobs on both sides.
    if (d > 0.12f && d < 0.19f && block(fr, 0.5f, 0.28f)) return 1.0f;
  } else if (d > 0.06f && d < 0.115f && block(fr, 0.5f, 0.26f)) {
    // Intermediate knobs fill the d range from 0.06 to 0.115, between the centre (below 0.055) and
    // the shoulders (0.12 to 0.19).
    return 1.0f;  // intermediate knobs
  }
  return 0.0f;
}

void paint_wheels(Canvas& c, Rgb rim, Rgb hub, uint32_t seed) {
  auto R = [](const UvRect& u) { return rect_of(u, kW); };
  // Knob tops are lighter, the grooves between them within 0.2 of the crown are darkest, and the
  // rest is casing. The colours follow tread_height, as the relief does.
  fill(c, R(wheel_uv::tread), [&](float s, float t) {
    const float n = fractal_noise(s * 64, t * 32, seed, 3, 64) * 0.06f;
    if (tread_height(s, t) > 0) return scaled(rgb8(62, 60, 58), 1 + n);  // worn knob tops
    const float d = std::min(t, 1 - t);
    return scaled(d < 0.2f ? rgb8(14, 14, 14) : rgb8(30, 30, 30), 1 + n);  // grooves, casing
  });
  const PxRect side = R(wheel_uv::sidewall);
  fill(c, side, [&](float s, float t) {
    return scaled(rgb8(30, 30, 30), 1 + 0.08f * fractal_noise(s * 32, t * 16, seed + 1, 2));
  });
  // Sidewall lettering over the middle half of the sidewall rect's height.
  draw_text(c, side.sub(0.05f, 0.25f, 0.95f, 0.75f), "KESSRA MX", rgb8(80, 80, 80), TextStyle{},
            0.7f);
  fill(c, R(wheel_uv::rim), [&](float s, float t) {
    // Anodised rim: bright beads at both edges, the spoke bed in the middle.
    const float bead = std::max(0.0f, 1 - std::min(t, 1 - t) * 8);
    const float brushed = value_noise(s * 200, t * 4, seed + 2) * 0.04f;
    return add(scaled(rim, 0.85f + brushed), Rgb{0.2f * bead, 0.2f * bead, 0.2f * bead});
  });
  fill(c, R(wheel_uv::hub), [&](float s, float t) {
    const float cast = fractal_noise(s * 40, t * 20, seed + 3, 2) * 0.04f;
    return scaled(hub, 0.9f + cast);
  });
  // Spokes are shaded across s only, as round wire.
  fill(c, R(wheel_uv::spoke), [&](float s, float) {
    return scaled(rgb8(170, 172, 178), 0.8f + 0.25f * std::cos(2 * kPi * s));
  });
}

std::vector<uint8_t> wheel_normal_map() {
  Relief h(kW, kW);
  const PxRect tread = rect_of(wheel_uv::tread, kW);
  // Only the tread gets relief, from the same tread_height the painter uses, so the light knob
  // tops are also the raised ones.
  h.set(tread, tread_height);
  return h.normal_map({tread}, 2.0f);
}

std::vector<uint8_t> wheel_specular_map() {
  return specular_canvas(kW, {{wheel_uv::tread, 0.04f, 4},
                              {wheel_uv::sidewall, 0.06f, 6},
                              {wheel_uv::rim, 0.7f, 48},
                              {wheel_uv::hub, 0.5f, 32},
                              {wheel_uv::spoke, 0.8f, 64}})
      .bytes(4);
}

// ---- staging ------------------------------------------------------------------------------

std::string plate_text(const char* key, Rgb c) {
  char buf[96];
  // Formats "[key:r,g,b]" with three decimals; for example, Rgb{1, 0, 0} under "numberbackground"
  // gives "[numberbackground:1.000,0.000,0.000]". snprintf truncates anything past the 96 bytes.
  std::snprintf(buf, sizeof buf, "[%s:%.3f,%.3f,%.3f]", key, c.r, c.g, c.b);
  return buf;
}

}  // namespace

const std::vector<std::string>& bike_texture_families() {
  // Built once on the first call, in catalog order, from each model's texture file name.
  static const std::vector<std::string> families = [] {
    std::vector<std::string> f;
    for (int i = 0; i < kBikeModelCount; ++i) {
      std::string name = bike_model(i).file(kBikeTexture);
      // "@crf450.png" becomes "crf450". The size check keeps at least one character between '@'
      // and ".png". A name without both is kept as it is.
      if (name.size() > 5 && name[0] == '@' && name.compare(name.size() - 4, 4, ".png") == 0)
        name = name.substr(1, name.size() - 5);
      // Models that share a texture yield one family, so each livery is painted once.
      if (std::find(f.begin(), f.end(), name) == f.end()) f.push_back(name);
    }
    return f;
  }();
  return families;
}

bool write_bike_textures(const Output& out) {
  // The normal and specular maps are encoded once and reused under every livery. If encoding
  // fails, ok starts false and no livery is painted.
  const SurfaceMaps maps = encode_surface_maps(out, bike_normal_map(), bike_specular_map(), kB);
  bool ok = maps.ok();
  // Each inner loop checks ok, so after the first failed stage no further variant of any family is
  // painted.
  for (const std::string& family : bike_texture_families())
    for (int v = 0; v < 3 && ok; ++v) {
      const Livery l = make_livery(family, v);
      // Each variant is staged under the family name plus its suffix, along with the shared maps
      // and the plate colours as text entries.
      ok = stage_with_maps(out, family + kVariantSuffixes[v], paint_bike(l), maps,
                           {plate_text("numberbackground", l.plate_bg),
                            plate_text("numberforeground", l.plate_fg)}) &&
           ok;
    }
  // True only if the maps and every staged livery succeeded.
  return ok;
}

bool write_wheel_textures(const Output& out) {
  // One set of wheel maps serves all three wheel variants.
  const SurfaceMaps maps = encode_surface_maps(out, wheel_normal_map(), wheel_specular_map(), kW);
  bool ok = maps.ok();
  // Rims and hubs pair by index: variant 0 has a dark rim with an aluminium hub, and the other two
  // use one colour for both.
  const Rgb rims[3] = {rgb8(28, 28, 30), rgb8(200, 150, 50), rgb8(30, 80, 190)};
  const Rgb hubs[3] = {kAluminium, rgb8(200, 150, 50), rgb8(30, 80, 190)};
  for (int v = 0; v < 3 && ok; ++v) {
    Canvas c(kW, kW);
    // A fresh canvas for each variant, with seeds 40, 41 and 42 and the painters' own offsets
    // added.
    paint_wheels(c, rims[v], hubs[v], 40u + static_cast<uint32_t>(v));
    // As with the liveries, the loop stops at the first failure, and the result is true only if
    // every stage succeeded.
    ok = stage_with_maps(out, std::string("wheels") + kVariantSuffixes[v], c, maps) && ok;
  }
  return ok;
}

}  // namespace ks::mkdata

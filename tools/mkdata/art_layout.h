// Where each surface sits in the generated texture atlases. Models map their faces into
// these rectangles and the texture painters fill them, so that a livery or a gear set is
// a repaint of the same layout and every "-alt" variant fits every model of its kind.
#pragma once

namespace ks::mkdata {

// A rectangle in texture coordinates: u to the right, v downwards from the image's top row
// (as the pixels are stored). Models turn it into file coordinates themselves.
struct UvRect {
  float u0, v0, u1, v1;
  // A point of the rectangle from local coordinates 0..1.
  float u(float s) const { return u0 + (u1 - u0) * s; }
  float v(float t) const { return v0 + (v1 - v0) * t; }
};

constexpr UvRect px(int x0, int y0, int x1, int y1, int atlas) {
  const auto size = static_cast<float>(atlas);
  return {static_cast<float>(x0) / size, static_cast<float>(y0) / size,
          static_cast<float>(x1) / size, static_cast<float>(y1) / size};
}

// ---- bike: "@<family>.png", 512 x 512 -------------------------------------------------
constexpr int kBikeAtlas = 512;
namespace bike_uv {
constexpr UvRect plastic = px(0, 0, 256, 128, kBikeAtlas);      // the brand colour
constexpr UvRect graphic = px(256, 0, 512, 128, kBikeAtlas);    // shroud and tank graphic
constexpr UvRect accent = px(0, 128, 128, 192, kBikeAtlas);     // second plastic colour
constexpr UvRect seat = px(128, 128, 256, 192, kBikeAtlas);
constexpr UvRect frame = px(256, 128, 384, 192, kBikeAtlas);    // frame tubes
constexpr UvRect engine = px(384, 128, 512, 192, kBikeAtlas);   // cases, cylinder, fins
constexpr UvRect metal = px(0, 192, 128, 256, kBikeAtlas);      // header and chamber
constexpr UvRect silencer = px(128, 192, 256, 256, kBikeAtlas);
constexpr UvRect radiator = px(256, 192, 384, 256, kBikeAtlas); // the grille
constexpr UvRect fork_tube = px(384, 192, 512, 256, kBikeAtlas);// stanchions
constexpr UvRect black = px(0, 256, 128, 320, kBikeAtlas);      // rubber, grips, black parts
constexpr UvRect bars = px(128, 256, 256, 320, kBikeAtlas);     // handlebar, levers
constexpr UvRect plate = px(256, 256, 384, 320, kBikeAtlas);    // number-plate background
constexpr UvRect swingarm = px(384, 256, 512, 320, kBikeAtlas); // aluminium
constexpr UvRect chain = px(0, 320, 128, 384, kBikeAtlas);
constexpr UvRect disc = px(128, 320, 256, 384, kBikeAtlas);     // brake discs
constexpr UvRect side_graphic = px(0, 384, 512, 512, kBikeAtlas);  // side panels, fenders
}  // namespace bike_uv

// ---- wheels: "@wheels.png", 256 x 256 -------------------------------------------------
constexpr int kWheelAtlas = 256;
namespace wheel_uv {
constexpr UvRect tread = px(0, 0, 256, 128, kWheelAtlas);  // u around the tyre, v across
constexpr UvRect sidewall = px(0, 128, 128, 192, kWheelAtlas);
constexpr UvRect rim = px(128, 128, 256, 192, kWheelAtlas);
constexpr UvRect hub = px(0, 192, 128, 256, kWheelAtlas);
constexpr UvRect spoke = px(128, 192, 256, 256, kWheelAtlas);
}  // namespace wheel_uv

// ---- rider gear: "@rider_body.png", 512 x 512 -----------------------------------------
constexpr int kRiderAtlas = 512;
namespace rider_uv {
constexpr UvRect jersey = px(0, 0, 256, 192, kRiderAtlas);       // torso, front and back
constexpr UvRect sleeve = px(256, 0, 512, 96, kRiderAtlas);      // u around, v along
constexpr UvRect jersey_accent = px(256, 96, 512, 192, kRiderAtlas);
constexpr UvRect pants = px(0, 192, 256, 320, kRiderAtlas);
constexpr UvRect pants_accent = px(256, 192, 512, 256, kRiderAtlas);
constexpr UvRect boots = px(256, 256, 512, 320, kRiderAtlas);
constexpr UvRect gloves = px(0, 320, 128, 384, kRiderAtlas);
constexpr UvRect chest = px(128, 320, 256, 384, kRiderAtlas);    // chest protector
constexpr UvRect knee = px(256, 320, 384, 384, kRiderAtlas);     // knee braces
constexpr UvRect neck = px(384, 320, 512, 384, kRiderAtlas);     // neck brace, collar
constexpr UvRect back_number = px(0, 384, 256, 512, kRiderAtlas);// name panel on the back
constexpr UvRect skin = px(256, 384, 512, 512, kRiderAtlas);
}  // namespace rider_uv

// ---- helmet: "@rider_head.png", 256 x 256 ---------------------------------------------
constexpr int kHeadAtlas = 256;
namespace head_uv {
constexpr UvRect shell = px(0, 0, 256, 128, kHeadAtlas);    // u around the shell, v down
constexpr UvRect peak = px(0, 128, 128, 192, kHeadAtlas);
constexpr UvRect chin = px(128, 128, 256, 192, kHeadAtlas); // chin bar and vents
constexpr UvRect lens = px(0, 192, 128, 256, kHeadAtlas);   // goggle lens
constexpr UvRect strap = px(128, 192, 256, 256, kHeadAtlas);// goggle frame and strap
}  // namespace head_uv

// ---- track objects, 256 x 256 each ----------------------------------------------------
constexpr int kObjectAtlas = 256;
namespace haybale_uv {  // "@haybale.png"
constexpr UvRect side = px(0, 0, 256, 160, kObjectAtlas);  // straw, u around, v across
constexpr UvRect end = px(0, 160, 128, 256, kObjectAtlas); // cut ends
constexpr UvRect twine = px(128, 160, 256, 256, kObjectAtlas);
}  // namespace haybale_uv
namespace tuffblock_uv {  // "@tuffblock.png"
constexpr UvRect face = px(0, 0, 256, 128, kObjectAtlas);  // long sides, with a logo
constexpr UvRect top = px(0, 128, 256, 192, kObjectAtlas);
constexpr UvRect end = px(0, 192, 128, 256, kObjectAtlas);
}  // namespace tuffblock_uv
namespace startgate_uv {  // "@startgate.png"
constexpr UvRect plate = px(0, 0, 256, 128, kObjectAtlas); // the gate face, with a number
constexpr UvRect steel = px(0, 128, 128, 192, kObjectAtlas);
constexpr UvRect frame = px(128, 128, 256, 192, kObjectAtlas);
constexpr UvRect pad = px(0, 192, 256, 256, kObjectAtlas); // the ground plate
}  // namespace startgate_uv

}  // namespace ks::mkdata

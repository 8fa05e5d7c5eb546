// The placeholder frame: the height field as a shaded texture seen from above, bikes as
// dots; and reading the frame back.
#include "gfx/placeholder_view.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/math.h"
#include "fs/messages.h"
#include "gfx/terrain_render.h"
#include "image/image_io.h"
#include "race/race_state.h"
#include "physics/bike_state.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {

namespace {

// Kept across frames: the texture is rebuilt only when `field` or `changes` no longer match the
// height field being drawn.
struct PlaceholderState {
  GLuint texture = 0;
  const HeightField* field = nullptr;  // the field the texture was made from
  // The field's height_changes when the texture was last built; a different count means the
  // heights were edited since.
  uint32_t changes = 0;
};

// Made on the first call; release_placeholder resets it to the defaults.
PlaceholderState& state() {
  static PlaceholderState s;
  return s;
}

// Grass-to-dirt by height, lit from the north-west by the slope.
std::vector<uint8_t> shaded_heights(const HeightField& hf) {
  const int n = hf.size;
  std::vector<uint8_t> rgb(static_cast<size_t>(n) * static_cast<size_t>(n) * 3);
  // The span is at least 1, so a flat field (max equal to min) gives t = 0 everywhere instead of
  // dividing by zero.
  const float lo = hf.min_height, span = std::max(1.0f, hf.max_height - hf.min_height);
  // Indices are clamped, so samples past an edge repeat the border height; heights are stored row
  // by row, j * n + i.
  auto h = [&](int i, int j) {
    i = std::clamp(i, 0, n - 1);
    j = std::clamp(j, 0, n - 1);
    return hf.heights[static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(i)];
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const float t = (h(i, j) - lo) / span;
      // Difference of the two diagonal neighbours over 2 * spacing. It is positive where the
      // ground rises towards +i, +j, and that brightens the texel.
      const float slope = (h(i + 1, j + 1) - h(i - 1, j - 1)) / (2 * hf.spacing);
      // Example: slope 0 gives 0.8; slope 1 gives 1.4, clamped to 1.2; slope -1 gives 0.2, clamped
      // to 0.35.
      const float light = std::clamp(0.8f + 0.6f * slope, 0.35f, 1.2f);
      // At light 1, t = 0 (lowest) gives 70, 120, 50 and t = 1 (highest) gives 160, 160, 80.
      const float r = (70 + 90 * t) * light, g = (120 + 40 * t) * light, b = (50 + 30 * t) * light;
      uint8_t* p = &rgb[(static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(i)) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0.0f, 255.0f));
      p[2] = static_cast<uint8_t>(std::clamp(b, 0.0f, 255.0f));
    }
  }
  return rgb;
}

void update_texture(const HeightField& hf) {
  PlaceholderState& s = state();
  // Skip the rebuild while the texture exists for this same field object with an unchanged change
  // count.
  if (s.texture != 0 && s.field == &hf && s.changes == hf.height_changes) return;
  if (s.texture == 0) glGenTextures(1, &s.texture);
  const std::vector<uint8_t> rgb = shaded_heights(hf);
  glBindTexture(GL_TEXTURE_2D, s.texture);
  // Rows are 3 * n bytes, which need not be a multiple of the default 4-byte alignment.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, hf.size, hf.size, 0, GL_RGB, GL_UNSIGNED_BYTE,
               rgb.data());
  s.field = &hf;
  s.changes = hf.height_changes;
}

// Every bike as a dot over the field's square, the viewed one larger and red.
void draw_bike_dots(const HeightField& hf, double x0, double y0, double side) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  const RaceState& race = race_state();
  // Maps world units on the field to pixels, with an extent of at least 1. Example: extent 1000
  // and side 950 give 0.95 pixel per unit.
  const double scale = side / std::max(1.0f, hf.extent);
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    const BikeState* b = slot_bike(race, slot);
    // Empty slots and bikes without a frame body get no dot.
    if (b == nullptr || b->bodies[kFrameBody] == nullptr) continue;
    const dReal* p = dBodyGetPosition(b->bodies[kFrameBody]);
    const bool viewed = slot == race.viewed_slot;
    glPointSize(viewed ? 9.0f : 6.0f);
    if (viewed) glColor3f(1.0f, 0.15f, 0.1f);
    else glColor3f(1.0f, 0.9f, 0.2f);
    glBegin(GL_POINTS);
    // World x goes right and world z goes along screen y, which is downwards under the
    // top-left-origin projection that the texture path sets.
    glVertex2d(x0 + p[0] * scale, y0 + p[2] * scale);
    glEnd();
  }
}

// Two bars in the corner until the HUD's text can say "Paused".
void draw_pause_bars() {
  glColor3f(1, 1, 1);
  // Pixel rectangles measured from the top-left corner under that same y-down projection.
  glRectd(20, 20, 32, 60);
  glRectd(42, 20, 54, 60);
}

}  // namespace

void draw_placeholder_frame(int width, int height, bool paused) {
  glViewport(0, 0, width, height);
  glClearColor(0.196078f, 0.6f, 0.8f, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const Track* t = current_track();
  // Without a track or terrain, the frame stays cleared and nothing else is drawn.
  if (t == nullptr || t->terrain == nullptr || t->terrain->size <= 0) return;
  HeightField& hf = *t->terrain;

  // The field as a square in the middle of the view, x to the right, z downwards: drawn by
  // the terrain renderer when it has the field, else as one shaded texture.
  const double side = std::min(width, height) * 0.95;
  const double x0 = (width - side) / 2, y0 = (height - side) / 2;
  // When the terrain renderer draws the field, the dots and bars go over it and the shaded texture
  // is neither built nor used.
  if (draw_terrain_from_above(hf, width, height, x0, y0, side)) {
    draw_bike_dots(hf, x0, y0, side);
    if (paused) draw_pause_bars();
    return;
  }
  update_texture(hf);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Top is 0 and bottom is height, so y grows downwards. Texture row 0 (j = 0) lands at the top
  // edge, next to texture coordinate t = 0.
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Depth and culling are off, so the quad shows whatever its winding under the flipped
  // projection.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, state().texture);
  glColor3f(1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2d(x0, y0);
  glTexCoord2f(1, 0);
  glVertex2d(x0 + side, y0);
  glTexCoord2f(1, 1);
  glVertex2d(x0 + side, y0 + side);
  glTexCoord2f(0, 1);
  glVertex2d(x0, y0 + side);
  glEnd();
  glDisable(GL_TEXTURE_2D);

  draw_bike_dots(hf, x0, y0, side);
  if (paused) draw_pause_bars();
}

void draw_loading_spinner(int width, int height, unsigned counter) {
  glViewport(0, 0, width, height);
  glClearColor(0.196078f, 0.6f, 0.8f, 0);
  // Only colour is cleared; the spinner draws with depth testing off.
  glClear(GL_COLOR_BUFFER_BIT);
  draw_spinner(width, height, counter);
}

void draw_spinner(int width, int height, unsigned counter) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  // Centre 40 pixels in from the bottom-right corner; each mark runs from radius 12 to radius 28.
  const double cx = width - 40.0, cy = height - 40.0, r0 = 12, r1 = 28;
  for (int k = 0; k < 32; ++k) {
    // Each mark covers 0.7 of its 1/32 of the circle, which leaves a gap before the next one.
    const double a0 = k * 2 * kPi / 32, a1 = (k + 0.7) * 2 * kPi / 32;
    // Mark k is bright when bit k of the counter is set. Example: counter 5 lights marks 0 and 2.
    const float grey = (counter >> (k % 32)) & 1u ? 0.9f : 0.45f;
    glColor3f(grey, grey, grey);
    glBegin(GL_QUADS);
    glVertex2d(cx + r0 * std::cos(a0), cy + r0 * std::sin(a0));
    glVertex2d(cx + r1 * std::cos(a0), cy + r1 * std::sin(a0));
    glVertex2d(cx + r1 * std::cos(a1), cy + r1 * std::sin(a1));
    glVertex2d(cx + r0 * std::cos(a1), cy + r0 * std::sin(a1));
    glEnd();
  }
}

void release_placeholder() {
  PlaceholderState& s = state();
  if (s.texture != 0) glDeleteTextures(1, &s.texture);
  // Clearing the field pointer and the count makes the next draw rebuild the texture.
  s = PlaceholderState{};
}

bool read_frame_rgb(int width, int height, std::vector<uint8_t>& rgb) {
  if (width <= 0 || height <= 0) return false;
  // Pack alignment 1 keeps rows tight at width * 3 bytes. Example: width 101 gives rows of 303
  // bytes with no padding.
  rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL returns rows from the bottom-left origin, so the buffer runs bottom to top.
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return true;
}

void save_screenshot(int width, int height, int number) {
  char name[64];
  // %03d pads the number. Example: 7 gives "screenshot007.png".
  std::snprintf(name, sizeof name, "screenshot%03d.png", number);
  std::vector<uint8_t> rgb;
  if (read_frame_rgb(width, height, rgb))
    write_png_rgb((std::string("@") + name).c_str(), rgb.data(), width, height);
  // Posted whether or not the read succeeded.
  post_messagef("Saved \"%s\"", name);
}

bool write_video_frame(int width, int height, std::FILE* out) {
  std::vector<uint8_t> rgb;
  if (!read_frame_rgb(width, height, rgb)) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", width, height);
  const size_t row = static_cast<size_t>(width) * 3;
  // Rows go out last to first, turning the bottom-up read-back into the top-down order that P6
  // stores.
  for (int y = height - 1; y >= 0; --y)
    if (std::fwrite(&rgb[static_cast<size_t>(y) * row], 1, row, out) != row) return false;
  // A failed flush is reported like a short write, as false.
  return std::fflush(out) == 0;
}

}  // namespace ks

// Flat 2D drawing for the menus.
#include "gfx/canvas_2d.h"

#include <GL/gl.h>

#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "gfx/text.h"

namespace ks {

// Saves every server and client attribute for end_canvas to restore, drops to the fixed-function
// pipeline, and turns off 2D texturing on every unit above 0 so texture state left by the 3D scene
// cannot tint the quads; unit 0 is left active. The ortho projection puts (0, 0) at the window's
// top-left with y growing downwards, matching the pixel coordinates the other calls take. Both
// matrices are pushed, so each call must be paired with exactly one end_canvas.
void begin_canvas(int width, int height) {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  if (bound_program() != kFixedFunction) use_program(kFixedFunction);
  const GlProcs& procs = gl_procs();
  if (procs.active_texture != nullptr) {
    for (int unit = gl_capabilities().texture_units - 1; unit >= 1; --unit) {
      procs.active_texture(static_cast<GLenum>(GL_TEXTURE0 + unit));
      glDisable(GL_TEXTURE_2D);
    }
    procs.active_texture(GL_TEXTURE0);
  }
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Undoes begin_canvas in reverse: both matrix stacks first, each after selecting its mode, then
// the client and server attributes, which also bring back the matrix mode, blending, depth test
// and texture enables.
void end_canvas() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopClientAttrib();
  glPopAttrib();
}

void canvas_fill(float x0, float y0, float x1, float y1, const CanvasColour& c) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(c.r, c.g, c.b, c.a);
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x0, y1);
  glVertex2f(x1, y1);
  glVertex2f(x1, y0);
  glEnd();
}

// The top and bottom bars span the full width and the side bars only the height between them, so
// no corner is covered twice; this matters with translucent colours. For (0, 0)-(100, 50) at
// thickness 2: top rows 0..2, bottom 48..50, sides 2..48.
void canvas_frame(float x0, float y0, float x1, float y1, float thickness, const CanvasColour& c) {
  canvas_fill(x0, y0, x1, y0 + thickness, c);
  canvas_fill(x0, y1 - thickness, x1, y1, c);
  canvas_fill(x0, y0 + thickness, x0 + thickness, y1 - thickness, c);
  canvas_fill(x1 - thickness, y0 + thickness, x1, y1 - thickness, c);
}

float canvas_text_width(const char* text, float size) {
  return text != nullptr ? text_width(text) * size : 0;
}

// The measured width moves x for alignment: 80 pixels of text centred on x = 400 starts at 360.
// The translation to top + size and the scale of (size, -size) make one text unit `size` pixels
// and turn the text's upward axis towards the top of the y-down canvas.
void canvas_text(float x, float top, float size, const CanvasColour& c, const char* text,
                 CanvasAlign align, bool shadow) {
  if (text == nullptr || *text == '\0' || size <= 0) return;
  const float w = canvas_text_width(text, size);
  if (align == CanvasAlign::centre) x -= w / 2;
  if (align == CanvasAlign::right) x -= w;
  glPushMatrix();
  glTranslatef(x, top + size, 0);
  glScalef(size, -size, 1);
  if (shadow) draw_text_shadowed(c.r, c.g, c.b, c.a, text);
  else draw_text(c.r, c.g, c.b, c.a, text, kTextDefaultColour);
  glPopMatrix();
}

}  // namespace ks

// Flat 2D drawing over the window for the menus: pixels with y down, filled rectangles and
// lines of text in the text font. Everything between begin_canvas and end_canvas; the GL
// state is restored afterwards.
#pragma once

namespace ks {

struct CanvasColour {
  float r = 1, g = 1, b = 1, a = 1;
};

enum class CanvasAlign { left, centre, right };

void begin_canvas(int width, int height);
void end_canvas();
void canvas_fill(float x0, float y0, float x1, float y1, const CanvasColour& c);
// A frame `thickness` pixels wide just inside the rectangle.
void canvas_frame(float x0, float y0, float x1, float y1, float thickness, const CanvasColour& c);
// One line of text, its top at y and `size` pixels high; x is its left end, centre or right
// end as `align` says. Shadowed unless `shadow` is false.
void canvas_text(float x, float top, float size, const CanvasColour& c, const char* text,
                 CanvasAlign align = CanvasAlign::left, bool shadow = true);
// The width in pixels of the text at that size.
float canvas_text_width(const char* text, float size);

}  // namespace ks

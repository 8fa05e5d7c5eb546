// Drawing the open menu page over the race or the title picture.
//
// Sections: colours and text - widgets - tables - the page.
#include <algorithm>
#include <cstdio>
#include <string>

#include "game/menus.h"
#include "gfx/canvas_2d.h"
#include "race/series.h"

namespace ks {

namespace {

// ---- colours and text ------------------------------------------------------------------

constexpr CanvasColour kText{0.92f, 0.92f, 0.92f, 1};
// The highlighted item's label and value, and the status line.
constexpr CanvasColour kLit{1.0f, 0.95f, 0.55f, 1};  // the highlighted item
// Labels, arrows, the slider's "-" and the scroll hints.
constexpr CanvasColour kDim{0.6f, 0.6f, 0.6f, 1};
// The page title, table headers, and a binding that is waiting for a key.
constexpr CanvasColour kTitle{1.0f, 0.82f, 0.3f, 1};
constexpr CanvasColour kValue{0.7f, 0.86f, 1.0f, 1};
// A note shows in kGood unless the item is dimmed, in which case it shows in kBad. A "selected"
// button shows in kGood when it is not lit.
constexpr CanvasColour kGood{0.55f, 0.95f, 0.55f, 1};
constexpr CanvasColour kBad{1.0f, 0.5f, 0.45f, 1};
constexpr CanvasColour kHighlight{0.22f, 0.42f, 0.8f, 0.6f};
constexpr CanvasColour kPanel{0.0f, 0.0f, 0.0f, 0.45f};
// The slider's trough, its filled part and its outline.
constexpr CanvasColour kBarBack{0.1f, 0.1f, 0.12f, 0.9f};
constexpr CanvasColour kBarFill{0.35f, 0.62f, 1.0f, 0.95f};
constexpr CanvasColour kBarEdge{0.8f, 0.8f, 0.85f, 0.6f};

// The size at which `text` fits `width` pixels, at most `size`.
float fitted(const std::string& text, float size, float width) {
  const float w = canvas_text_width(text.c_str(), size);
  // The size scales down in proportion. Text 200 px wide at size 20 in 150 px gets size 15.
  // Zero-width text keeps `size`.
  return w > width && w > 0 ? size * width / w : size;
}

// A line of text vertically centred in the row from y0 to y1.
void row_text(float x, float y0, float y1, float size, const CanvasColour& c,
              const std::string& text, CanvasAlign align = CanvasAlign::left) {
  // The text's top sits half the spare height down. A row from 100 to 140 at size 20 starts at
  // 110.
  canvas_text(x, (y0 + y1 - size) / 2, size, c, text.c_str(), align);
}

// ---- widgets ---------------------------------------------------------------------------

void draw_item(const MenuItem& item, const MenuBox& b, const MenuLayout& l, bool lit,
               bool big) {
  const float u = l.unit;
  const float size = item.grid ? l.text_size * 0.85f : l.text_size;
  const CanvasColour& label_colour = lit ? kLit : (item.dim ? kDim : kText);
  // Big buttons lose 22% of the row width on each side, keeping the middle 56%.
  const float inset = big && item.kind == ItemKind::button ? (b.x1 - b.x0) * 0.22f : 0;
  if (lit) canvas_fill(b.x0 + inset, b.y0 + 1, b.x1 - inset, b.y1 - 1, kHighlight);
  const float pad = 8 * u;
  const float label_room = b.split - b.x0 - pad * 1.5f;
  switch (item.kind) {
    case ItemKind::button: {
      if (big) {
        // The button's own fill is fainter when lit, so the highlight shows through.
        canvas_fill(b.x0 + inset, b.y0 + 2 * u, b.x1 - inset, b.y1 - 2 * u,
                    CanvasColour{0.05f, 0.08f, 0.14f, lit ? 0.2f : 0.55f});
        canvas_frame(b.x0 + inset, b.y0 + 2 * u, b.x1 - inset, b.y1 - 2 * u, 1,
                     CanvasColour{0.6f, 0.7f, 0.9f, 0.5f});
      }
      const float s = fitted(item.label, size, b.x1 - b.x0 - 2 * pad);
      const CanvasColour& c = item.note == "selected" && !lit ? kGood : label_colour;
      row_text((b.x0 + b.x1) / 2, b.y0, b.y1, s, c, item.label, CanvasAlign::centre);
      return;
    }
    case ItemKind::label:
      row_text(b.x0 + pad, b.y0, b.y1, size, kDim, item.label);
      return;
    default:
      break;
  }
  // The label on the left, a note (availability) at the end of its half.
  float note_w = 0;
  // Only choices draw their note here, right-aligned at the split. Its width plus padding is taken
  // from the label's room so the two don't overlap.
  if (!item.note.empty() && item.kind == ItemKind::choice) {
    const float ns = size * 0.75f;
    note_w = canvas_text_width(item.note.c_str(), ns) + pad;
    row_text(b.split - pad, b.y0, b.y1, ns, item.dim ? kBad : kGood, item.note, CanvasAlign::right);
  }
  row_text(b.x0 + pad, b.y0, b.y1, fitted(item.label, size, label_room - note_w), label_colour,
           item.label);

  const std::string value = widget_text(item);
  switch (item.kind) {
    case ItemKind::slider: {
      const MenuBox bar = slider_bar(b, l);
      const SliderSetting& s = *item.slider;
      // The value's place in the range. With min 0, max 10 and value 2.5 it is 0.25, so a quarter
      // of the bar is filled. An empty or inverted range gives 0, and the clamp below keeps
      // out-of-range values inside the bar.
      const float f = s.max > s.min ? static_cast<float>((s.value - s.min) / (s.max - s.min)) : 0;
      canvas_fill(bar.x0, bar.y0, bar.x1, bar.y1, kBarBack);
      canvas_fill(bar.x0, bar.y0, bar.x0 + (bar.x1 - bar.x0) * std::clamp(f, 0.0f, 1.0f), bar.y1,
                  kBarFill);
      canvas_frame(bar.x0, bar.y0, bar.x1, bar.y1, 1, kBarEdge);
      row_text(bar.x0 - 4 * u, b.y0, b.y1, size * 0.8f, kDim, "-", CanvasAlign::right);
      row_text(b.x1 - pad, b.y0, b.y1, size, lit ? kLit : kValue, value, CanvasAlign::right);
      // A slider's note is centred over its bar, not beside the label.
      if (!item.note.empty())
        row_text((bar.x0 + bar.x1) / 2, b.y0, b.y1, size * 0.72f, kText, item.note,
                 CanvasAlign::centre);
      return;
    }
    case ItemKind::choice: {
      // Four paddings are reserved so the value doesn't run into the < and > arrows.
      const float room = b.x1 - b.split - 4 * pad;
      const float s = fitted(value, size, room);
      row_text(b.split + pad * 0.5f, b.y0, b.y1, size * 0.8f, kDim, "<");
      row_text(b.x1 - pad * 0.5f, b.y0, b.y1, size * 0.8f, kDim, ">", CanvasAlign::right);
      row_text((b.split + b.x1) / 2, b.y0, b.y1, s, lit ? kLit : kValue, value,
               CanvasAlign::centre);
      return;
    }
    case ItemKind::text_field: {
      canvas_fill(b.split, b.y0 + 2 * u, b.x1 - pad, b.y1 - 2 * u,
                  CanvasColour{0, 0, 0, 0.7f});
      canvas_frame(b.split, b.y0 + 2 * u, b.x1 - pad, b.y1 - 2 * u, 1, kBarEdge);
      // The underscore marks the cursor when the field is lit.
      std::string shown = value + (lit ? "_" : "");
      // The end of a long text stays in view.
      const float room = b.x1 - b.split - 3 * pad;
      // Leading characters are dropped until the text fits, keeping at least one.
      while (shown.size() > 1 && canvas_text_width(shown.c_str(), size) > room)
        shown.erase(0, 1);
      row_text(b.split + pad * 0.5f, b.y0, b.y1, size, kText, shown);
      return;
    }
    case ItemKind::binding: {
      const bool capturing = item.value == "<<PRESS A KEY>>";
      const float s = fitted(item.value, size, b.x1 - b.split - pad);
      row_text(b.split + pad * 0.5f, b.y0, b.y1, s, capturing ? kTitle : (lit ? kLit : kValue),
               item.value);
      return;
    }
    default:
      return;
  }
}

// ---- tables ----------------------------------------------------------------------------

// One block of up to eight rounds: its header row and a row per rider, `line` pixels apart.
float draw_standings_block(const StandingsBlock& block, const MenuLayout& l, float top,
                           float line, float bottom) {
  const float u = l.unit;
  const float left = l.left, right = l.right;
  // The number of columns is at least 1. The first two columns are 70u wide and the rounds share
  // the rest: 700u across 10 columns gives each round (700 − 140) / 8, which is 70u.
  const size_t columns = std::max<size_t>(block.header.size(), 1);
  // "No." and "Total" narrow, the rounds share the rest.
  const float first = 70 * u;
  const float rest = (right - left - 2 * first) / static_cast<float>(std::max<size_t>(columns - 2, 1));
  auto column_x = [&](size_t c) {
    return c < 2 ? left + first * static_cast<float>(c) : left + 2 * first + rest * static_cast<float>(c - 2);
  };
  auto column_w = [&](size_t c) { return c < 2 ? first : rest; };
  const float size = line * 0.85f;
  // The backdrop covers the header and every row, but stops at `bottom`.
  canvas_fill(left - 6 * u, top - 2 * u, right + 6 * u,
              std::min(bottom, top + line * static_cast<float>(block.rows.size() + 1) + 2 * u),
              CanvasColour{0, 0, 0, 0.5f});
  for (size_t c = 0; c < block.header.size(); ++c)
    canvas_text(column_x(c) + column_w(c) / 2, top, size, kTitle, block.header[c].c_str(),
                CanvasAlign::centre);
  float y = top + line;
  for (const StandingsRow& row : block.rows) {
    // Rows that would cross `bottom` are left out. The returned y is just below the last row
    // drawn.
    if (y + line > bottom) break;
    if (row.shaded) canvas_fill(left - 4 * u, y, right + 4 * u, y + line, CanvasColour{1, 1, 1, 0.08f});
    // Cells past the header's column count are not drawn.
    for (size_t c = 0; c < row.cells.size() && c < columns; ++c) {
      const StandingsCell& cell = row.cells[c];
      const CanvasColour colour{cell.colour.r, cell.colour.g, cell.colour.b, cell.colour.a};
      const float s = fitted(cell.text, size, column_w(c) - 4 * u);
      canvas_text(column_x(c) + column_w(c) / 2, y + (line - s) / 2, s, colour, cell.text.c_str(),
                  CanvasAlign::centre);
    }
    y += line;
  }
  return y;
}

// The blocks one below the other. When they can't all fit, the earliest go, so that the
// latest block, whose totals are the championship's, is always shown.
float draw_standings(const PageView& page, const MenuLayout& l, float top, int height) {
  const StandingsTable& t = *page.standings;
  if (t.blocks.empty()) return top;
  const float u = l.unit;
  const float bottom = static_cast<float>(height) - 24 * u;
  const float gap = 8 * u;
  // Each block needs its rows plus a header line.
  auto lines_from = [&](size_t first) {
    size_t n = 0;
    for (size_t b = first; b < t.blocks.size(); ++b) n += t.blocks[b].rows.size() + 1;
    return static_cast<float>(n);
  };
  auto room_from = [&](size_t first) {
    // Gaps sit only between the blocks that are shown.
    return bottom - top - gap * static_cast<float>(t.blocks.size() - first - 1);
  };
  size_t first = 0;
  while (first + 1 < t.blocks.size() && room_from(first) / lines_from(first) < 9 * u) ++first;
  const float line = std::clamp(room_from(first) / lines_from(first), 9 * u, 15 * u);
  float y = top;
  // A block starts only if at least two lines remain above the bottom.
  for (size_t b = first; b < t.blocks.size() && y + 2 * line <= bottom; ++b)
    y = draw_standings_block(t.blocks[b], l, y, line, bottom) + gap;
  // The gap after the last block is removed from the returned position.
  return y - gap;
}

float draw_slot_table(const PageView& page, const MenuLayout& l, float top) {
  const float u = l.unit;
  // The columns share the width equally. The caller draws this table only when the header is
  // non-empty.
  const float w = (l.right - l.left) / static_cast<float>(page.table_header.size());
  canvas_fill(l.left - 6 * u, top - 2 * u, l.right + 6 * u, top + 2 * l.line_size + 4 * u,
              CanvasColour{0, 0, 0, 0.5f});
  for (size_t c = 0; c < page.table_header.size(); ++c)
    canvas_text(l.left + w * (static_cast<float>(c) + 0.5f), top, l.line_size, kTitle,
                page.table_header[c].c_str(), CanvasAlign::centre);
  canvas_text((l.left + l.right) / 2, top + l.line_size * 1.1f, l.line_size * 0.9f, kDim,
              "Not connected", CanvasAlign::centre);
  // Below the header and status lines, plus 8u of space.
  return top + 2 * l.line_size + 8 * u;
}

}  // namespace

// ---- the page --------------------------------------------------------------------------

void draw_menus(int width, int height, bool over_race) {
  MenuState& m = menu_state();
  // Nothing is drawn when the menu is closed or the window has no area. Otherwise the size is kept
  // in the menu state.
  if (!m.open || width <= 0 || height <= 0) return;
  m.width = width;
  m.height = height;
  // The console page is drawn entirely by its hook, outside the canvas.
  if (m.page == MenuPage::console) {
    if (menu_hooks().draw_console) menu_hooks().draw_console(width, height);
    return;
  }
  const PageView page = build_page(m.page);
  const MenuLayout l = layout_page(page, width, height, m.scroll);
  // The layout settles the scroll position, and it is written back so the next frame starts from
  // it.
  m.scroll = l.first_row;
  const float u = l.unit;
  const float w = static_cast<float>(width), h = static_cast<float>(height);

  begin_canvas(width, height);
  // The veil is a little darker over a running race than over the title picture.
  canvas_fill(0, 0, w, h, CanvasColour{0, 0, 0, over_race ? 0.55f : 0.5f});
  canvas_fill(l.left - 14 * u, l.title_top - 6 * u, l.right + 14 * u, h - 8 * u, kPanel);

  const float title = fitted(page.title, l.title_size, l.right - l.left);
  canvas_text(w / 2, l.title_top + (l.title_size - title) / 2, title, kTitle, page.title.c_str(),
              CanvasAlign::centre);
  canvas_fill(l.left, l.title_top + l.title_size + 5 * u, l.right,
              l.title_top + l.title_size + 6.5f * u, CanvasColour{1.0f, 0.82f, 0.3f, 0.5f});

  // The quit page shows only its first line, centred. It needs at least one line.
  if (m.page == MenuPage::quit) {
    const float s = fitted(page.lines.front(), 22 * u, l.right - l.left);
    canvas_text(w / 2, h / 2 - s / 2, s, kText, page.lines.front().c_str(), CanvasAlign::centre);
    end_canvas();
    return;
  }

  for (size_t i = 0; i < page.items.size(); ++i) {
    // Boxes scrolled out of view are skipped. The highlight is matched by item index.
    if (!l.boxes[i].shown) continue;
    draw_item(page.items[i], l.boxes[i], l, static_cast<int>(i) == m.highlight, page.big_buttons);
  }
  // More rows above or below the ones shown.
  const float small = l.line_size * 0.8f;
  if (l.first_row > 0)
    canvas_text(l.right, l.title_top + l.title_size + 7 * u, small, kDim, "more above",
                CanvasAlign::right);
  // Hints appear when rows are scrolled off above or remain below.
  if (l.first_row + l.rows_shown < l.rows)
    canvas_text(l.right, l.lines_top - 8 * u, small, kDim, "more below (Page Down)",
                CanvasAlign::right);

  float y = l.lines_top;
  for (const std::string& line : page.lines) {
    // A prefix test: lines beginning with "Current Settings: " take the value colour.
    const bool preset = line.rfind("Current Settings: ", 0) == 0;
    const float s = fitted(line, l.line_size, l.right - l.left);
    canvas_text(w / 2, y, s, preset ? kValue : kText, line.c_str(), CanvasAlign::centre);
    y += l.line_size;
  }
  // The slot table and the standings stack below the text lines, each returning the y where the
  // next part starts.
  if (!page.table_header.empty()) y = draw_slot_table(page, l, y + 4 * u);
  if (page.standings != nullptr) y = draw_standings(page, l, y + 4 * u, height);
  if (!m.status.empty()) {
    const float s = fitted(m.status, l.line_size, l.right - l.left);
    // The status message sits one line above the bottom margin.
    canvas_text(w / 2, h - 10 * u - l.line_size, s, kLit, m.status.c_str(), CanvasAlign::centre);
  }
  end_canvas();
}

}  // namespace ks

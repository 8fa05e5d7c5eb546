// The menus' widgets, presets, graphics choices, state, input and layout. The pages
// themselves are menu_pages.cpp's, the drawing menu_draw.cpp's.
//
// Sections: widgets - presets - graphics choices - state - input - layout.
#include "game/menus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fs/vfs.h"
#include "game/config.h"
#include "game/startup_lists.h"
#include "platform/vant.h"
#include "ui/bindings.h"

namespace ks {

// ---- widgets ---------------------------------------------------------------------------

bool widget_set_from_text(MenuItem& item, const char* text) {
  // The checks run in the order slider, choice, text. An item with more than one of these pointers
  // set is handled as the first one found. Buttons, bindings and labels return false.
  if (item.slider != nullptr) return set_slider_from_text(*item.slider, text);
  if (item.choice != nullptr) return set_choice_by_text(*item.choice, text);
  if (item.text != nullptr) return set_text(item.text, item.text_max, text);
  return false;
}

std::string widget_text(const MenuItem& item) {
  if (item.slider != nullptr) {
    char buf[64];
    // Sliders show two decimals, so a value of 1000 reads "1000.00".
    std::snprintf(buf, sizeof buf, "%.2f", item.slider->value);
    return buf;
  }
  if (item.choice != nullptr) return item.choice->text();
  if (item.text != nullptr) return item.text;
  // Items without a widget show their stored value string, for example a binding row's key text.
  return item.value;
}

void widget_step(MenuItem& item, int direction) {
  // A zero direction returns before the changed callback, so nothing is reported.
  if (direction == 0) return;
  if (SliderSetting* s = item.slider) {
    // The slider moves one step and is clamped to its range. With value 9.5, step 1 and max 10, it
    // gives 10.5, which clamps to 10.
    const double v = s->value + (direction < 0 ? -s->step : s->step);
    s->value = std::clamp(v, s->min, s->max);
  } else if (ChoiceSetting* c = item.choice) {
    // An empty choice returns here, before the modulo below would divide by zero.
    if (c->count() == 0) return;
    // Adding count before the second modulo wraps negative results. With index 0, count 3 and
    // direction -1, this is (-1 % 3 + 3) % 3 = 2, the last item.
    c->index = ((c->index + (direction < 0 ? -1 : 1)) % c->count() + c->count()) % c->count();
  } else {
    return;
  }
  // The callback runs after the new value is stored. It runs even when clamping left a slider
  // where it was.
  if (item.changed) item.changed();
}

// ---- presets ---------------------------------------------------------------------------

namespace {

// One row of the preset table: a widget and its value in each column (Compatibility,
// High FPS, Normal, High Detail). Choices hold item texts.
struct PresetRow {
  // Each row sets exactly one of these member pointers. preset_matches treats a null slider as a
  // set choice.
  SliderSetting Settings::*slider = nullptr;
  ChoiceSetting Settings::*choice = nullptr;
  // The columns are indexed by the GraphicsPreset value cast to an integer, so their order must
  // follow that enum's order.
  std::array<const char*, 4> values;
};

const std::vector<PresetRow>& preset_rows() {
  using S = Settings;
  // The table is a function-local static, built once on the first call and shared afterwards.
  static const std::vector<PresetRow> rows = {
      {&S::reshade_delay, nullptr, {"8", "10", "8", "0"}},
      {&S::roost_density, nullptr, {"1000", "0", "1000", "1000"}},
      {nullptr, &S::reflections, {"Yes", "No", "Yes", "Yes"}},
      {nullptr, &S::lens_flare, {"Yes", "No", "Yes", "Yes"}},
      {&S::model_texture_detail, nullptr, {"9", "7", "9", "10"}},
      {&S::model_detail, nullptr, {"50", "25", "50", "75"}},
      {nullptr, &S::render_texture,
       {"Software", "Hardware/Direct", "Shaders/Direct", "Shaders/Direct"}},
      {nullptr, &S::use_shader, {"Yes", "No", "Yes", "Yes"}},
      {nullptr, &S::texture_compress, {"No", "Yes", "Yes", "No"}},
      {nullptr, &S::ground_mipmaps, {"Yes", "Yes", "Yes", "Yes"}},
      {nullptr, &S::ground_texture_dim, {"64x64", "64x64", "128x128", "256x256"}},
      {&S::ground_texture_detail, nullptr, {"9", "7", "9", "10"}},
      {&S::ground_detail, nullptr, {"70", "50", "70", "90"}},
  };
  return rows;
}

bool preset_matches(const Settings& s, int column) {
  for (const PresetRow& r : preset_rows()) {
    const char* want = r.values[static_cast<size_t>(column)];
    if (r.slider != nullptr) {
      // Sliders must equal the column's number exactly. A slider dragged to 9.5 matches no column
      // whose text is "9".
      if ((s.*r.slider).value != std::atof(want)) return false;
    } else if (std::strcmp((s.*r.choice).text(), want) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

void apply_preset(GraphicsPreset preset) {
  Settings& s = settings();
  const size_t column = static_cast<size_t>(preset);
  for (const PresetRow& r : preset_rows()) {
    // This writes the settings directly, not through MenuItems, so no item changed callback runs.
    if (r.slider != nullptr) set_slider_from_text(s.*r.slider, r.values[column]);
    else set_choice_by_text(s.*r.choice, r.values[column]);
  }
}

std::string current_preset_name() {
  const Settings& s = settings();
  struct Named {
    GraphicsPreset preset;
    const char* name;
  };
  // This array sets which preset name is reported first. No two columns of the table are
  // identical, so at most one can match.
  static const Named kOrder[] = {{GraphicsPreset::normal, "Normal"},
                                 {GraphicsPreset::high_fps, "High FPS"},
                                 {GraphicsPreset::compatibility, "Compatibility"},
                                 {GraphicsPreset::high_detail, "High Detail"}};
  for (const Named& n : kOrder)
    if (preset_matches(s, static_cast<int>(n.preset)))
      return std::string("Current Settings: ") + n.name;
  return "Current Settings: Custom";
}

// ---- graphics choices ------------------------------------------------------------------

std::vector<std::string> list_graphics_choices(const char* prefix) {
  // The file index is rebuilt on each call, so the list reflects the files as they are now.
  const TextureVariantList list = build_texture_variants(build_index(), prefix);
  return {list.names.begin(), list.names.end()};
}

// ---- state -----------------------------------------------------------------------------

MenuHooks& menu_hooks() {
  // Each of these accessors returns one function-local instance, created on first use and kept for
  // the program's life.
  static MenuHooks h;
  return h;
}

MenuKeys& menu_keys() {
  static MenuKeys k;
  return k;
}

MenuState& menu_state() {
  static MenuState m;
  return m;
}

// Only the menu state is reset. Hooks and keys keep their values.
void reset_menus() { menu_state() = MenuState{}; }

// ---- input -----------------------------------------------------------------------------

namespace {

// Labels are the only kind the highlight, clicks and hovering skip.
bool selectable(const MenuItem& item) { return item.kind != ItemKind::label; }

// On these pages, list_page chooses which slice of names is built. Page Up and Page Down change
// that slice instead of scrolling.
bool paged(MenuPage p) {
  switch (p) {
    case MenuPage::playback:
    case MenuPage::series_list:
    case MenuPage::choose_bike:
    case MenuPage::choose_riding_gear:
    case MenuPage::choose_helmet:
    case MenuPage::choose_bike_graphics:
    case MenuPage::choose_wheel_graphics:
      return true;
    default:
      return false;
  }
}

ControlState* capture_controls() {
  // A capture is possible only when a ControlState with bindings has been lent. Otherwise callers
  // see null.
  ControlState* c = menu_hooks().controls;
  return c != nullptr && c->bindings != nullptr ? c : nullptr;
}

// Without a clock hook, time reads as 0.
double hook_now() { return menu_hooks().now ? menu_hooks().now() : 0; }

// The row of every item, as layout_page counts them.
int item_row(const PageView& page, int item) {
  // This counts rows the same way layout_page does, so the scroll target matches the drawn boxes.
  // Take 4 columns and the items plain, 6 grid, plain. The plain item is row 0, the grid items are
  // rows 1, 1, 1, 1, 2, 2, and the last plain item is row 3.
  int row = 0, in_grid = 0;
  for (int i = 0; i < static_cast<int>(page.items.size()); ++i) {
    const MenuItem& it = page.items[static_cast<size_t>(i)];
    if (it.grid) {
      if (i == item) return row + in_grid / page.grid_columns;
      ++in_grid;
      continue;
    }
    if (in_grid > 0) {
      row += (in_grid + page.grid_columns - 1) / page.grid_columns;
      in_grid = 0;
    }
    if (i == item) return row;
    ++row;
  }
  // An index past the end yields the total row count.
  return row;
}

// Scrolls a page taller than the window so that the highlighted item shows.
void keep_highlight_shown(const PageView& page) {
  MenuState& m = menu_state();
  const MenuLayout l = layout_page(page, m.width, m.height, m.scroll);
  // The old scroll is clamped first, so a window that grew cannot keep blank rows at the bottom.
  m.scroll = std::clamp(m.scroll, 0, std::max(0, l.rows - l.rows_shown));
  if (m.highlight < 0 || m.highlight >= static_cast<int>(page.items.size())) return;
  const int row = item_row(page, m.highlight);
  if (row < m.scroll) m.scroll = row;
  // With 10 rows shown, scroll 0 and the highlight on row 12, the scroll becomes 3, putting row 12
  // at the bottom.
  if (row >= m.scroll + l.rows_shown) m.scroll = row - l.rows_shown + 1;
}

// Sets a dragged slider from the pointer's x over its bar, on a multiple of its step.
void drag_slider(MenuItem& item, const MenuBox& bar, double x) {
  SliderSetting* s = item.slider;
  // A zero-width bar or an empty range would divide by zero or make no sense, so the slider is
  // left alone.
  if (s == nullptr || bar.x1 <= bar.x0 || s->max <= s->min) return;
  const double f = std::clamp((x - bar.x0) / (bar.x1 - bar.x0), 0.0, 1.0);
  double v = s->min + f * (s->max - s->min);
  // The value snaps to a whole number of steps counted from min. With min 0, max 100 and step 10,
  // a fraction of 0.437 gives 43.7, which rounds to 40.
  if (s->step > 0) v = s->min + std::round((v - s->min) / s->step) * s->step;
  v = std::clamp(v, s->min, s->max);
  // Unlike widget_step, the callback runs only when the value really changes.
  if (v == s->value) return;
  s->value = v;
  if (item.changed) item.changed();
}

void click(double x, double y) {
  MenuState& m = menu_state();
  // The page and its layout are rebuilt so the hit boxes match what was last drawn.
  PageView page = build_page(m.page);
  const MenuLayout l = layout_page(page, m.width, m.height, m.scroll);
  for (size_t i = 0; i < page.items.size(); ++i) {
    const MenuBox& box = l.boxes[i];
    MenuItem& item = page.items[i];
    // Only the first selectable box under the pointer is acted on.
    if (!box.contains(x, y) || !selectable(item)) continue;
    m.highlight = static_cast<int>(i);
    switch (item.kind) {
      case ItemKind::slider: {
        // A click steps by the half it hits; moving with the button held drags the bar.
        const MenuBox bar = slider_bar(box, l);
        // Dragging starts only when the press lands on the bar itself. The step below applies
        // anywhere on the value side.
        if (x >= bar.x0 && x < bar.x1) m.dragging = static_cast<int>(i);
        if (x >= box.split)
          activate_item(static_cast<int>(i), x < (bar.x0 + bar.x1) / 2 ? -1 : 1);
        return;
      }
      case ItemKind::choice:
        // The value's halves step it; the label opens a list's selection page.
        if (x >= box.split)
          activate_item(static_cast<int>(i), x < (box.split + box.x1) / 2 ? -1 : 1);
        else if (item.press)
          activate_item(static_cast<int>(i), 0);
        return;
      case ItemKind::button:
      case ItemKind::binding:
        activate_item(static_cast<int>(i), 0);
        return;
      case ItemKind::text_field:
      case ItemKind::label:
        return;
    }
  }
}

void type_into(MenuItem& item, uint32_t code) {
  // The buffer holds text_max + 1 bytes. Since n stays below text_max, writing at n and n + 1
  // stays inside it.
  const size_t n = std::strlen(item.text);
  // Code 8, ASCII backspace, also deletes, as does the key looked up by name.
  if (code == menu_keys().backspace || code == 8) {
    if (n > 0) item.text[n - 1] = '\0';
    return;
  }
  // Only printable ASCII is typed. Other codes and a full buffer are ignored.
  if (code < 32 || code > 126 || n >= item.text_max) return;
  item.text[n] = static_cast<char>(code);
  item.text[n + 1] = '\0';
}

}  // namespace

namespace {

// Leaving the console page closes the console's line (it keeps its text and history).
void leave_page(MenuPage next, bool open) {
  // This reads the page that is still open, so callers must call it before they change the state.
  const MenuState& m = menu_state();
  const bool was_console = m.open && m.page == MenuPage::console;
  const bool is_console = open && next == MenuPage::console;
  if (was_console && !is_console && menu_hooks().close_console) menu_hooks().close_console();
  if (is_console && !was_console && menu_hooks().open_console) menu_hooks().open_console();
}

}  // namespace

void open_menu(MenuPage page) {
  MenuState& m = menu_state();
  // This runs before page and open are overwritten, because it compares against the old page.
  leave_page(page, true);
  m.open = true;
  m.page = page;
  m.highlight = -1;
  m.scroll = 0;
  m.dragging = -1;
  m.quit = false;
  // The series list keeps its list page when reopened. Other paged lists start at their first
  // page.
  if (paged(page) && page != MenuPage::series_list) m.list_page = 0;
  m.status.clear();
  // The page is built here only to log its title.
  vant_log("Menu page: %s\n", build_page(page).title.c_str());
}

void close_menu() {
  MenuState& m = menu_state();
  // Passing open as false makes is_console false, so leaving the console closes its line.
  leave_page(MenuPage::main, false);
  m.open = false;
  m.page = MenuPage::main;
  m.highlight = -1;
  m.scroll = 0;
  m.dragging = -1;
}

void menu_escape(bool must_stay) {
  MenuState& m = menu_state();
  // While a binding capture runs, Esc only cancels it.
  if (ControlState* c = capture_controls(); c != nullptr && capturing(*c)) {
    cancel_capture(*c);
    return;
  }
  if (!m.open) {
    open_menu(MenuPage::main);
    return;
  }
  const MenuPage p = m.page;
  // These are the top-level pages. With must_stay set, they reopen the main page, which also
  // clears the highlight and scroll.
  if (p == MenuPage::main || p == MenuPage::quit || p == MenuPage::console) {
    if (must_stay) open_menu(MenuPage::main);
    else close_menu();
    return;
  }
  open_menu(parent_page(p));
}

void move_highlight(int step) {
  MenuState& m = menu_state();
  const PageView page = build_page(m.page);
  const int n = static_cast<int>(page.items.size());
  if (n == 0) return;
  int i = m.highlight;
  // With no valid highlight, the start is set to -1 or n, so the first step lands on item 0 or
  // item n - 1.
  if (i < 0 || i >= n) i = step > 0 ? -1 : n;
  // After n tries every item has been visited. On a page of only labels, the highlight stays as it
  // was.
  for (int tries = 0; tries < n; ++tries) {
    i = ((i + step) % n + n) % n;
    if (selectable(page.items[static_cast<size_t>(i)])) {
      m.highlight = i;
      keep_highlight_shown(page);
      return;
    }
  }
}

void activate_item(int i, int direction) {
  MenuState& m = menu_state();
  PageView page = build_page(m.page);
  // An index of -1, meaning no highlight, or one past a rebuilt page does nothing.
  if (i < 0 || i >= static_cast<int>(page.items.size())) return;
  MenuItem& item = page.items[static_cast<size_t>(i)];
  switch (item.kind) {
    case ItemKind::slider:
      widget_step(item, direction);
      return;
    case ItemKind::choice:
      // Left and right step a choice. Enter opens its selection page when it has one, and
      // otherwise steps it forward.
      if (direction != 0) widget_step(item, direction);
      else if (item.press) item.press();
      else widget_step(item, 1);
      return;
    case ItemKind::button:
      // Buttons ignore left and right.
      if (direction == 0 && item.press) item.press();
      return;
    case ItemKind::binding:
      // A capture starts only for a row that names a control and when a ControlState is available.
      if (direction == 0 && item.control >= 0) {
        if (ControlState* c = capture_controls())
          start_capture(*c, static_cast<Control>(item.control), hook_now());
      }
      return;
    case ItemKind::text_field:
    case ItemKind::label:
      return;
  }
}

void menu_key(uint32_t code) {
  MenuState& m = menu_state();
  const MenuKeys& k = menu_keys();
  // This check comes before the zero-code check, so even an unknown key answers the Quit page.
  if (m.page == MenuPage::quit) {
    // Any key but Esc (which the loop gives to menu_escape) ends the game.
    m.quit = true;
    return;
  }
  if (m.page == MenuPage::console) {
    // Every code goes to the console, including 0 and the navigation keys.
    if (menu_hooks().console_key) menu_hooks().console_key(code);
    return;
  }
  // Unresolved MenuKeys entries are 0, so a zero code would otherwise match every unknown key.
  if (code == 0) return;
  if (code == k.cursor_left) {
    // The pointer button comes in as a key code and clicks at the last pointer position.
    click(m.cursor_x, m.cursor_y);
    return;
  }
  PageView page = build_page(m.page);
  const int n = static_cast<int>(page.items.size());
  MenuItem* focused =
      m.highlight >= 0 && m.highlight < n ? &page.items[static_cast<size_t>(m.highlight)] : nullptr;
  // A focused text field takes every code below 256 plus backspace. Codes of 256 and above still
  // reach navigation below.
  if (focused != nullptr && focused->kind == ItemKind::text_field &&
      (code < 256 || code == k.backspace)) {
    type_into(*focused, code);
    return;
  }
  if (code == k.up) {
    move_highlight(-1);
  } else if (code == k.down) {
    move_highlight(1);
  } else if (code == k.left) {
    activate_item(m.highlight, -1);
  } else if (code == k.right) {
    activate_item(m.highlight, 1);
  } else if (code == k.enter || code == k.keypad_enter) {
    activate_item(m.highlight, 0);
  } else if (code == k.page_up || code == k.page_down) {
    const int step = code == k.page_up ? -1 : 1;
    if (paged(m.page)) {
      // The list page never drops below 0. The highlight is cleared because the listed items
      // change.
      m.list_page = std::max(0, m.list_page + step);
      m.highlight = -1;
    } else {
      const MenuLayout l = layout_page(page, m.width, m.height, m.scroll);
      // One page moves by the rows shown minus one, so one row stays in view. With 10 rows shown,
      // the move is 9 rows.
      m.scroll = std::clamp(m.scroll + step * std::max(1, l.rows_shown - 1), 0,
                            std::max(0, l.rows - l.rows_shown));
    }
  }
}

void menu_pointer(double x, double y, bool button_held) {
  MenuState& m = menu_state();
  // The first reading is where the pointer rests, not a move onto an item.
  const bool moved = m.cursor_x >= 0 && (x != m.cursor_x || y != m.cursor_y);
  m.cursor_x = x;
  m.cursor_y = y;
  m.button_held = button_held;
  // Releasing the button ends a drag even while the menu is closed.
  if (!button_held) m.dragging = -1;
  if (!m.open || !moved || m.page == MenuPage::console || m.page == MenuPage::quit) return;
  PageView page = build_page(m.page);
  const MenuLayout l = layout_page(page, m.width, m.height, m.scroll);
  // A drag in progress takes precedence over hover highlighting.
  if (m.dragging >= 0 && m.dragging < static_cast<int>(page.items.size())) {
    MenuItem& item = page.items[static_cast<size_t>(m.dragging)];
    drag_slider(item, slider_bar(l.boxes[static_cast<size_t>(m.dragging)], l), x);
    return;
  }
  // If several boxes contain the point, the last one wins.
  for (size_t i = 0; i < page.items.size(); ++i)
    if (l.boxes[i].contains(x, y) && selectable(page.items[i])) m.highlight = static_cast<int>(i);
}

void menu_pass() {
  MenuState& m = menu_state();
  if (ControlState* c = capture_controls(); c != nullptr && capturing(*c))
    capture_step(*c, hook_now());
  // The preset line goes to the log when it changes, as the page would show it.
  const std::string preset = current_preset_name();
  if (preset != m.preset_logged) {
    // The first line is stored without logging. Only later changes are written.
    if (!m.preset_logged.empty()) vant_log("%s\n", preset.c_str());
    m.preset_logged = preset;
  }
}

void note_race_frame() {
  MenuState& m = menu_state();
  // A start_pressed of -1 means nothing is pending. Resetting it below logs each Start once.
  if (m.start_pressed < 0 || !menu_hooks().now) return;
  vant_log("Race start: %.3f s from Start to the race's first frame\n",
           menu_hooks().now() - m.start_pressed);
  m.start_pressed = -1;
}

// ---- layout ----------------------------------------------------------------------------

MenuLayout layout_page(const PageView& page, int width, int height, int first_row) {
  MenuLayout l;
  // Sizes are at least 1 so the scale below never divides by zero.
  const float w = static_cast<float>(std::max(width, 1));
  const float h = static_cast<float>(std::max(height, 1));
  // One design unit is the smaller of the two scales. At 1280 x 720, that is min(2, 1.5) = 1.5.
  const float u = std::min(w / 640.0f, h / 480.0f);
  l.unit = u;
  l.title_top = 12 * u;
  l.title_size = 30 * u;
  // The column is at most 600 units wide and keeps a 16-unit margin on each side.
  const float column = std::min(w - 32 * u, 600 * u);
  l.left = (w - column) / 2;
  l.right = l.left + column;

  // Rows: every plain item one, the grid items their page's columns to a row.
  int rows = 0, in_grid = 0;
  for (const MenuItem& it : page.items) {
    if (it.grid) {
      ++in_grid;
      continue;
    }
    // Ending a run of grid items counts its rows rounded up. Six items in 4 columns take 2 rows.
    rows += (in_grid + page.grid_columns - 1) / page.grid_columns;
    in_grid = 0;
    ++rows;
  }
  // A grid run at the end of the page is counted here.
  rows += (in_grid + page.grid_columns - 1) / page.grid_columns;
  l.rows = rows;

  // Room below the items: the text lines, a table and the status line.
  l.line_size = 15 * u;
  // The room below holds the text lines, one and a half extra lines, and 8 units of spacing.
  float below = (static_cast<float>(page.lines.size()) + 1.5f) * l.line_size + 8 * u;
  // A standings table claims at least 45 percent of the window height.
  if (page.standings != nullptr) below = std::max(below, h * 0.45f);
  if (!page.table_header.empty()) below += 3 * l.line_size;
  const float top = l.title_top + l.title_size + 14 * u;
  const float room = std::max(h - top - below, 16 * u);
  const float wanted = (page.big_buttons ? 32 : 21) * u;
  // Rows shrink toward 16 units to fit the room before scrolling is needed. With u of 1, room of
  // 300 and 20 rows, 300 / 20 = 15 is raised to 16. Only 18 rows then fit, so the page scrolls.
  l.row = std::min(wanted, std::max(16 * u, room / static_cast<float>(std::max(rows, 1))));
  l.text_size = l.row * (page.big_buttons ? 0.7f : 0.78f);
  l.rows_shown = std::max(1, std::min(rows, static_cast<int>(room / l.row)));
  // The first row is clamped so the last page of rows fills the window.
  l.first_row = std::clamp(first_row, 0, std::max(0, rows - l.rows_shown));

  l.boxes.resize(page.items.size());
  int row = 0;
  in_grid = 0;
  // The max guards the cell width against a column count of 0.
  const float cell = column / static_cast<float>(std::max(page.grid_columns, 1));
  for (size_t i = 0; i < page.items.size(); ++i) {
    const MenuItem& it = page.items[i];
    MenuBox& b = l.boxes[i];
    int r = row;
    if (it.grid) {
      r = row + in_grid / page.grid_columns;
      const int c = in_grid % page.grid_columns;
      b.x0 = l.left + cell * static_cast<float>(c);
      b.x1 = b.x0 + cell;
      // Grid cells put the value split at 40 percent of the cell. Plain rows split at the column's
      // middle.
      b.split = b.x0 + cell * 0.4f;
      ++in_grid;
    } else {
      if (in_grid > 0) {
        row += (in_grid + page.grid_columns - 1) / page.grid_columns;
        in_grid = 0;
        // The item after a grid run starts on the row following that run.
        r = row;
      }
      b.x0 = l.left;
      b.x1 = l.right;
      b.split = l.left + column * 0.5f;
      ++row;
    }
    const int shown_row = r - l.first_row;
    // Rows outside the window still get positions, but shown is false, so contains rejects them.
    b.shown = shown_row >= 0 && shown_row < l.rows_shown;
    b.y0 = top + static_cast<float>(shown_row) * l.row;
    b.y1 = b.y0 + l.row;
  }
  // The text lines start just below the rows actually shown.
  l.lines_top = top + static_cast<float>(std::min(rows, l.rows_shown)) * l.row + 8 * u;
  return l;
}

MenuBox slider_bar(const MenuBox& box, const MenuLayout& l) {
  MenuBox bar = box;
  const float u = l.unit;
  bar.x0 = box.split + 16 * u;
  // The bar ends 64 units before the box's right edge and is never narrower than 8 units.
  bar.x1 = std::max(bar.x0 + 8 * u, box.x1 - 64 * u);
  const float mid = (box.y0 + box.y1) / 2;
  // The bar is 40 percent of the row height, centred on the row.
  bar.y0 = mid - l.row * 0.2f;
  bar.y1 = mid + l.row * 0.2f;
  return bar;
}

}  // namespace ks

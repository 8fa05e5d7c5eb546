// The menus: full-screen pages of buttons and setting widgets over the race or the title
// picture. A page is built from the live settings each time it is shown or drawn, so its
// widgets always point at the settings the rest of the game reads; the menu state keeps
// only which page is open, the highlighted item and the pointer.
//
// The window side (the display switch, the GL strings, quitting, the console) reaches the
// menus through MenuHooks, so that none of this needs a window.
//
// Sections: widgets - pages - presets - graphics choices - state and hooks - input -
// layout - drawing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "race/series.h"
#include "settings/setting_kinds.h"

namespace ks {

struct ControlState;

// ---- widgets ---------------------------------------------------------------------------

enum class ItemKind {
  button,
  slider,
  choice,      // a choice or a list (items filled at run time)
  text_field,
  binding,     // a row of the Customize Controls page
  label,       // text only; the highlight skips it
};

struct MenuItem {
  ItemKind kind = ItemKind::button;
  std::string label;
  SliderSetting* slider = nullptr;
  ChoiceSetting* choice = nullptr;
  char* text = nullptr;  // text fields: a buffer of text_max + 1 bytes
  size_t text_max = 0;
  int control = -1;      // binding rows: the Control
  std::string value;     // shown on the right: a binding's text, a label's second column
  std::string note;      // shown after the value: a physical value, "Available" ...
  bool grid = false;     // laid out in the page's grid (the gate pickers)
  bool dim = false;      // drawn greyed (a feature the driver lacks)
  // Buttons: pressed. Lists with a selection page: enter opens it.
  std::function<void()> press;
  // After a slider or choice changed (the value is already set).
  std::function<void()> changed;
};

// Sets a slider from one number clamped to its range; a choice from its exact item text;
// unreadable text leaves either unchanged.
bool widget_set_from_text(MenuItem& item, const char* text);
// The slider's "%.2f" value, the choice's item text, the text field's text.
std::string widget_text(const MenuItem& item);
// One step down (-1) or up (+1): sliders clamp, choices wrap around.
void widget_step(MenuItem& item, int direction);

// ---- pages -----------------------------------------------------------------------------

enum class MenuPage {
  main,
  new_race,
  playback,
  series_list,
  series,
  time_trial,
  multiplayer,
  bike_setup,
  advanced_stability,
  suspension,
  graphics,
  advanced_graphics,
  controls,
  quit,
  choose_bike,
  choose_riding_gear,
  choose_helmet,
  choose_bike_graphics,
  choose_wheel_graphics,
  console,
};

struct PageView {
  std::string title;
  std::vector<MenuItem> items;
  int grid_columns = 4;
  std::vector<std::string> lines;  // text below the items
  // The series page's table (blocks of columns), drawn below the lines.
  const StandingsTable* standings = nullptr;
  int local_rider = -1;  // the series rider index drawn in the local rider's colour
  // The multiplayer page's slot table header; no rows while there is no server.
  std::vector<std::string> table_header;
  bool big_buttons = false;  // the main menu's larger rows
};

// The page as it is now; its items point into the live settings.
PageView build_page(MenuPage page);
// Where Esc and the "Back to ..." button lead.
MenuPage parent_page(MenuPage page);

// Names on one page of a paged list.
constexpr int kListPageSize = 14;

// ---- presets ---------------------------------------------------------------------------

enum class GraphicsPreset { compatibility, high_fps, normal, high_detail };
void apply_preset(GraphicsPreset preset);
// "Current Settings: Normal" ... when every preset widget equals that column (tried in the
// order Normal, High FPS, Compatibility, High Detail), else "Current Settings: Custom".
std::string current_preset_name();

// ---- graphics choices ------------------------------------------------------------------

// "default", then the name of every qualifying ".png" of the file index whose base name
// starts with `prefix`.
std::vector<std::string> list_graphics_choices(const char* prefix);

// ---- state and hooks -------------------------------------------------------------------

// What the window side lends the menus; every member may be empty.
struct MenuHooks {
  // "Switch To Selected Mode Now": fullscreen at width x height (0 x 0: the desktop) or a
  // window of that size.
  std::function<void(int width, int height, bool fullscreen)> request_display;
  // A setting that takes effect at once changed (lens flares, reshade delay ...).
  std::function<void()> settings_changed;
  // Before a race that the menus start is loaded: the detail levels the next load uses.
  std::function<void()> before_race_load;
  // GL vendor, renderer and version for "Driver info:".
  std::function<std::array<std::string, 3>()> driver_info;
  // What the driver offers, for "Available" / "Not Available".
  std::function<bool(const char* feature)> feature_available;
  // The binding capture of the Customize Controls page.
  ControlState* controls = nullptr;
  std::function<double()> now;  // seconds
  // The console page: keys, drawing, opening.
  std::function<void(uint32_t code)> console_key;
  std::function<void(int width, int height)> draw_console;
  std::function<void()> open_console;
  std::function<void()> close_console;
};
MenuHooks& menu_hooks();

// The fixed menu controls, looked up by name once the window exists (0: unknown).
struct MenuKeys {
  uint32_t up = 0, down = 0, left = 0, right = 0, enter = 0, keypad_enter = 0, esc = 0;
  uint32_t page_up = 0, page_down = 0, cursor_left = 0, backspace = 0;
};
MenuKeys& menu_keys();

struct MenuState {
  bool open = false;
  MenuPage page = MenuPage::main;
  int highlight = -1;   // item index, -1: none
  int scroll = 0;       // first row shown on a page taller than the window
  int list_page = 0;    // the shown page of a paged list
  bool quit = false;    // the Quit screen was answered
  // The pointer, in window pixels (y down), and a slider being dragged.
  double cursor_x = -1, cursor_y = -1;
  bool button_held = false;
  int dragging = -1;
  int width = 640, height = 480;  // the window, for hit testing
  std::string status;             // one line under the page (what a button did)
  // When the last Start was pressed (hooks.now), until the race's first frame; -1: none.
  double start_pressed = -1;
  std::string preset_logged;  // the current-settings line last logged
  int races_started = 0;      // races the menus started, so the loop looks at the new one
};
MenuState& menu_state();
// Back to a closed menu at the main page (tests).
void reset_menus();

// ---- input -----------------------------------------------------------------------------

void open_menu(MenuPage page);
void close_menu();
// Esc: a sub-page goes back to its parent, the main menu closes, unless `must_stay`
// (nothing to show behind it). A running capture is ended instead.
void menu_escape(bool must_stay);
// A pressed key or button while the menu is open.
void menu_key(uint32_t code);
// The pointer moved to (x, y); with the left button held it drags a slider.
void menu_pointer(double x, double y, bool button_held);
// The highlighted item moves by `step` rows, skipping labels.
void move_highlight(int step);
// Acts on item i of the shown page: -1 / +1 steps it, 0 presses it.
void activate_item(int i, int direction);
// Once a pass of the main loop: the binding capture, the preset line's log.
void menu_pass();
// The race's first frame after Start was drawn: logs the time it took.
void note_race_frame();

// ---- layout ----------------------------------------------------------------------------

struct MenuBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float split = 0;  // where the value part begins (sliders, choices, fields, bindings)
  bool shown = false;
  bool contains(double x, double y) const {
    return shown && x >= x0 && x < x1 && y >= y0 && y < y1;
  }
};
struct MenuLayout {
  float unit = 1;  // a pixel of the 640 x 480 design
  float title_top = 0, title_size = 0;
  float text_size = 0, row = 0;
  float left = 0, right = 0;  // the item column
  std::vector<MenuBox> boxes;  // one per item
  float lines_top = 0, line_size = 0;
  int first_row = 0, rows = 0, rows_shown = 0;
};
// Where everything of the page goes in a window of width x height, with rows from
// `first_row` (scrolling) on.
MenuLayout layout_page(const PageView& page, int width, int height, int first_row);
// The slider's bar inside a box.
MenuBox slider_bar(const MenuBox& box, const MenuLayout& l);

// ---- drawing (the game's window side) --------------------------------------------------

// The open menu over the frame just drawn (darkened), or over the title picture in mode 5.
void draw_menus(int width, int height, bool over_race);

}  // namespace ks

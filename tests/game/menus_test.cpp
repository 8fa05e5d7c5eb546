/*
 * Drives the menu module through its free functions, which share global settings, bike setup, menu
 * state, hooks and keys. Pages are rebuilt with build_page on every query, so each item read here
 * points at the live settings. Widgets are changed by text, by steps, by keys and by pointer
 * clicks, and layout_page maps the items to screen boxes for clicks and scrolling. The fixture
 * resets every global before and after each test, so defaults and preset names don't depend on
 * which test ran before. The last tests feed a scripted menu_event hook into loop_pass on a fake
 * clock to check which tics run, which inputs reach the rider and what volume is set while a menu
 * is open.
 */
#include "game/menus.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "game/config.h"
#include "game/main_loop.h"
#include "physics/bike_setup.h"
#include "support/test_support.h"
#include "ui/bindings.h"

namespace ks {
namespace {

// Each test starts from default settings, the first graphics preset, a default bike setup, closed
// menus, empty hooks and a fixed set of menu key codes.
class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings are reset before the first graphics preset is applied, so the advanced graphics
    // widgets start from the Compatibility column that the defaults table below expects.
    reset_settings(settings());
    apply_first_graphics_preset(settings());
    reset_bike_setup(bike_setup());
    reset_menus();
    // Hooks are cleared so a pointer set by one test, such as the ControlState that lives on a
    // test's stack, never reaches the next test.
    menu_hooks() = MenuHooks{};
    MenuKeys& k = menu_keys();
    // Unassigned keys keep their MenuKeys defaults; backspace is given a code only by the test
    // that types into the server field.
    k = MenuKeys{};
    k.up = 0x1001;
    k.down = 0x1002;
    k.left = 0x1003;
    k.right = 0x1004;
    k.enter = 0x1005;
    k.page_down = 0x1006;
    // This code is sent through menu_key after menu_pointer, and then acts as the mouse click at
    // the pointer's position.
    k.cursor_left = 0x2000;
  }
  // Menus, hooks, settings and bike setup are reset again so the globals left behind by a test
  // don't leak into other suites in the same binary.
  void TearDown() override {
    reset_menus();
    menu_hooks() = MenuHooks{};
    reset_settings(settings());
    reset_bike_setup(bike_setup());
  }
  // The item of the page with that label (the page is built afresh, so it points at the
  // live settings).
  static MenuItem item(MenuPage page, const std::string& label) {
    // The MenuItem is returned by value; it is still usable after the PageView is gone only
    // because it refers to the global settings and not to the page.
    for (const MenuItem& i : build_page(page).items)
      if (i.label == label) return i;
    // A missing label records a failure but lets the test go on with an empty item, so the rest of
    // its checks still report.
    ADD_FAILURE() << "no item \"" << label << "\"";
    return {};
  }
  // Returns the item's position in a freshly built page, the number that activate_item and the
  // layout boxes are indexed by, or -1 with a failure when no item has that label.
  static int index_of(MenuPage page, const std::string& label) {
    const PageView v = build_page(page);
    for (size_t i = 0; i < v.items.size(); ++i)
      if (v.items[i].label == label) return static_cast<int>(i);
    ADD_FAILURE() << "no item \"" << label << "\"";
    return -1;
  }
  static std::vector<std::string> labels(MenuPage page) {
    std::vector<std::string> out;
    for (const MenuItem& i : build_page(page).items) out.push_back(i.label);
    return out;
  }
  // A click at the middle of item `label`'s box, at a fraction of its width.
  static void click_at(MenuPage page, const std::string& label, double fraction) {
    // The page is laid out at 640x480 with no scroll, so the item's box index matches its index in
    // the page.
    const PageView v = build_page(page);
    const MenuLayout l = layout_page(v, 640, 480, 0);
    const MenuBox& b = l.boxes[static_cast<size_t>(index_of(page, label))];
    // The last argument false means the button is not held, so a click never starts a drag; the
    // drag test passes true while the pointer moves with the button down.
    menu_pointer(b.x0 + (b.x1 - b.x0) * fraction, (b.y0 + b.y1) / 2, false);
    menu_key(menu_keys().cursor_left);
  }
};

// Text input for a slider is parsed as a number and clamped to the range: "75" becomes the maximum
// of 50, shown as "50.00", "-3" becomes 0, and "abc" is refused and leaves 50 in place.
TEST_F(MenusTest, LapsTakesNumbersClampedAndIgnoresText) {
  MenuItem laps = item(MenuPage::new_race, "Laps");
  ASSERT_TRUE(widget_set_from_text(laps, "75"));
  EXPECT_EQ(settings().laps.value, 50);
  EXPECT_EQ(widget_text(laps), "50.00");
  EXPECT_FALSE(widget_set_from_text(laps, "abc"));
  EXPECT_EQ(settings().laps.value, 50);
  ASSERT_TRUE(widget_set_from_text(laps, "-3"));
  EXPECT_EQ(settings().laps.value, 0);
}

// Choice text must match an item exactly, case included: "Always" is taken, while "Sometimes" and
// "always" are refused and the item keeps "Always"; a config line with an unknown value also
// leaves the setting unchanged.
TEST_F(MenusTest, AnUnknownCompressTexturesTextKeepsTheItem) {
  MenuItem compress = item(MenuPage::advanced_graphics, "Compress Textures");
  ASSERT_TRUE(widget_set_from_text(compress, "Always"));
  EXPECT_FALSE(widget_set_from_text(compress, "Sometimes"));
  EXPECT_FALSE(widget_set_from_text(compress, "always"));
  EXPECT_EQ(widget_text(compress), "Always");
  apply_config_line(settings(), "texture_compress=Maybe");
  EXPECT_STREQ(settings().texture_compress.text(), "Always");
}

// The preset name is worked out from the current widget values, so it is the same whether a preset
// was applied by call or by the page's button.
TEST_F(MenusTest, EachPresetNamesItselfAndOneMovedWidgetMakesItCustom) {
  const struct {
    GraphicsPreset preset;
    const char* shown;
  } cases[] = {{GraphicsPreset::high_fps, "Current Settings: High FPS"},
               {GraphicsPreset::normal, "Current Settings: Normal"},
               {GraphicsPreset::compatibility, "Current Settings: Compatibility"},
               {GraphicsPreset::high_detail, "Current Settings: High Detail"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // Each preset's name appears both from current_preset_name and as the first fixed line of the
    // graphics page.
    apply_preset(c.preset);
    EXPECT_EQ(current_preset_name(), c.shown);
    EXPECT_EQ(build_page(MenuPage::graphics).lines.front(), c.shown);
  }
  // The High FPS button, then one step of any one widget.
  for (const char* moved : {"Reshade Delay", "Enable Lens Flares", "Ground Texture Resolution",
                            "Model Geometric Detail"}) {
    SCOPED_TRACE(moved);
    open_menu(MenuPage::graphics);
    activate_item(index_of(MenuPage::graphics, "Use High FPS Settings"), 0);
    EXPECT_EQ(current_preset_name(), "Current Settings: High FPS");
    MenuItem w = item(MenuPage::advanced_graphics, moved);
    // One step of any one of these four widgets, a slider or a choice, is enough to move the
    // settings off every preset column.
    widget_step(w, 1);
    EXPECT_EQ(current_preset_name(), "Current Settings: Custom");
  }
  // A fresh installation is the Compatibility column.
  reset_settings(settings());
  apply_first_graphics_preset(settings());
  EXPECT_EQ(current_preset_name(), "Current Settings: Compatibility");
}

TEST_F(MenusTest, GraphicsChoicesSkipNormalMaps) {
  // A temporary home and data root hold only the listed files; use_roots points the file system at
  // them and is undone at the end with empty roots.
  test::TempDir home, data;
  test::write_file(data / "rider_body-red.png", "x");
  test::write_file(data / "rider_body-red_norm.png", "x");
  test::write_file(data / "rider_head-blue.png", "x");
  test::use_roots(home.path(), data.path());
  // Files with the prefix give the part after it with the extension dropped, "red" from
  // rider_body-red.png, while the _norm file of the same name is left out; "default" comes first.
  EXPECT_EQ(list_graphics_choices("rider_body-"), (std::vector<std::string>{"default", "red"}));
  // With no file for the prefix the list is still not empty: only "default" is offered.
  EXPECT_EQ(list_graphics_choices("wheels-"), (std::vector<std::string>{"default"}));
  test::use_roots("", "");
}

TEST_F(MenusTest, MainMenuButtonsAndDisclaimer) {
  EXPECT_EQ(labels(MenuPage::main),
            (std::vector<std::string>{"New Race", "Playback Race", "Points Series", "Time Trial",
                                      "Multiplayer", "Bike Setup", "Graphics/Sound Setup",
                                      "Customize Controls", "Quit"}));
  // The main page has no title check here, only its buttons and the two fixed disclaimer lines.
  EXPECT_EQ(build_page(MenuPage::main).lines,
            (std::vector<std::string>{
                "Although this software depicts real objects and places, it is not",
                "endorsed by or affiliated with any of the subjects depicted."}));
}

// Every page's widgets: label, kind, default shown, and for sliders step and range.
TEST_F(MenusTest, PageWidgetsHaveTheirTextsDefaultsAndRanges) {
  // One row per widget; step, min and max are read only for sliders and items only for choices,
  // and an empty items list skips the choice check.
  struct Row {
    MenuPage page;
    const char* label;
    ItemKind kind;
    const char* shown;
    double step, min, max;  // sliders
    std::vector<std::string> items;  // choices; empty: not checked
  };
  // Shared lists for the many yes/no choices and for the gate slots, whose order the mouse-click
  // test also relies on: Empty, Human, Robot.
  const std::vector<std::string> no_yes = {"No", "Yes"};
  const std::vector<std::string> gate = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                         "Robot (4 stroke)"};
  const Row rows[] = {
      {MenuPage::new_race, "Robot Skill", ItemKind::choice, "Novice", 0, 0, 0,
       {"Novice", "Amateur", "Expert"}},
      {MenuPage::new_race, "Laps", ItemKind::slider, "5.00", 1, 0, 50, {}},
      {MenuPage::new_race, "Minutes", ItemKind::slider, "0.00", 1, 0, 60, {}},
      {MenuPage::new_race, "Record Demo", ItemKind::choice, "No", 0, 0, 0, no_yes},
      {MenuPage::new_race, "Gate 1", ItemKind::choice, "Empty", 0, 0, 0, gate},
      {MenuPage::new_race, "Gate 17", ItemKind::choice, "Empty", 0, 0, 0, gate},
      {MenuPage::new_race, "Gate 18", ItemKind::choice, "Robot", 0, 0, 0, gate},
      {MenuPage::new_race, "Gate 20", ItemKind::choice, "Human", 0, 0, 0, gate},
      {MenuPage::new_race, "Gate 23", ItemKind::choice, "Robot", 0, 0, 0, gate},
      {MenuPage::new_race, "Gate 24", ItemKind::choice, "Empty", 0, 0, 0, gate},
      {MenuPage::new_race, "Gate 40", ItemKind::choice, "Empty", 0, 0, 0, gate},
      {MenuPage::new_race, "Start", ItemKind::button, "", 0, 0, 0, {}},
      {MenuPage::playback, "Playback Mode", ItemKind::choice, "Playback Only", 0, 0, 0,
       {"Playback Only", "Race Against"}},
      {MenuPage::time_trial, "Ghost Fade Distance", ItemKind::slider, "10.00", 1, 0, 40, {}},
      {MenuPage::time_trial, "Backing Up Aborts Attempt", ItemKind::choice, "Yes", 0, 0, 0,
       no_yes},
      {MenuPage::multiplayer, "Server", ItemKind::text_field, "localhost", 0, 0, 0, {}},
      {MenuPage::multiplayer, "Connect", ItemKind::button, "", 0, 0, 0, {}},
      {MenuPage::multiplayer, "Request Restart", ItemKind::button, "", 0, 0, 0, {}},
      {MenuPage::bike_setup, "Bike", ItemKind::choice, "yz250f(2017)", 0, 0, 0, {}},
      {MenuPage::bike_setup, "Stability", ItemKind::slider, "100.00", 1, 0, 100, {}},
      {MenuPage::bike_setup, "Riding Gear", ItemKind::button, "", 0, 0, 0, {}},
      {MenuPage::bike_setup, "Helmet", ItemKind::button, "", 0, 0, 0, {}},
      {MenuPage::bike_setup, "Lean Indicator", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::bike_setup, "Reversed Steering", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::bike_setup, "Sticky Sit/Dab", ItemKind::choice, "No", 0, 0, 0, no_yes},
      {MenuPage::bike_setup, "Realign After Fall", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::bike_setup, "Dab When Stopped", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::bike_setup, "Automatic Shifting", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::bike_setup, "Stop Wheelies", ItemKind::choice, "Yes", 0, 0, 0,
       {"No", "Yes", "Front Only"}},
      {MenuPage::bike_setup, "Rear Brake", ItemKind::choice, "Normal", 0, 0, 0,
       {"Normal", "Antilock"}},
      {MenuPage::bike_setup, "Front Brake", ItemKind::choice, "Antilock", 0, 0, 0,
       {"Normal", "Antilock"}},
      {MenuPage::bike_setup, "Arcade Physics", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::bike_setup, "Max Dab Speed (MPH)", ItemKind::slider, "60.00", 1, 5, 60, {}},
      {MenuPage::bike_setup, "Braking Torque (Rear)", ItemKind::slider, "250.00", 10, 0, 500, {}},
      {MenuPage::bike_setup, "Braking Torque (Front)", ItemKind::slider, "500.00", 10, 0, 500, {}},
      {MenuPage::bike_setup, "Auto Clutch RPMs", ItemKind::slider, "5000.00", 100, 0, 5000, {}},
      {MenuPage::advanced_stability, "Leveling", ItemKind::slider, "20.00", 1, 0, 100, {}},
      {MenuPage::advanced_stability, "Roll Damping", ItemKind::slider, "60.00", 1, 0, 100, {}},
      {MenuPage::advanced_stability, "Roll Limit Angle", ItemKind::slider, "45.00", 1, 0, 180, {}},
      {MenuPage::advanced_stability, "Roll Limit Factor", ItemKind::slider, "10.00", 1, 0, 64, {}},
      {MenuPage::advanced_stability, "Steering Damping", ItemKind::slider, "45.00", 1, 0, 100, {}},
      {MenuPage::advanced_stability, "Steering Strength", ItemKind::slider, "75.00", 1, 0, 100, {}},
      {MenuPage::advanced_stability, "Max Steering Force", ItemKind::slider, "400.00", 5, 0, 1000, {}},
      {MenuPage::advanced_stability, "Direct Steering", ItemKind::slider, "1.00", 0.125, 0, 1, {}},
      {MenuPage::advanced_stability, "Slow Damping Speed", ItemKind::slider, "40.00", 1, 0, 100, {}},
      {MenuPage::advanced_stability, "Slow Damping Factor", ItemKind::slider, "2.00", 0.25, 1, 10, {}},
      {MenuPage::advanced_stability, "Landing Damping Falloff", ItemKind::slider, "0.25", 0.0625, 0, 0.5, {}},
      {MenuPage::advanced_stability, "Landing Damping Factor", ItemKind::slider, "2.00", 0.25, 1, 3, {}},
      {MenuPage::advanced_stability, "Full Lock Speed", ItemKind::slider, "10.00", 1, 1, 100, {}},
      {MenuPage::advanced_stability, "Restricted Lock Speed", ItemKind::slider, "50.00", 1, 1, 100, {}},
      {MenuPage::advanced_stability, "Restricted Lock Angle", ItemKind::slider, "7.50", 0.125, 0, 45, {}},
      {MenuPage::suspension, "Fork High Speed Compression Damping", ItemKind::slider, "50.00", 1, 0, 100, {}},
      {MenuPage::suspension, "Fork Oil Level", ItemKind::slider, "50.00", 1, 0, 100, {}},
      {MenuPage::suspension, "Shock High Speed Compression Damping", ItemKind::slider, "75.00", 1, 0, 100, {}},
      {MenuPage::suspension, "Shock High Speed Rebound Damping", ItemKind::slider, "75.00", 1, 0, 100, {}},
      {MenuPage::suspension, "Rider Forward Damping", ItemKind::slider, "50.00", 1, 0, 100, {}},
      {MenuPage::suspension, "Countershaft Sprocket", ItemKind::slider, "0.00", 1, -2, 2, {}},
      {MenuPage::suspension, "Rear Sprocket", ItemKind::slider, "0.00", 1, -2, 2, {}},
      {MenuPage::suspension, "Rider Mass Distribution", ItemKind::slider, "0.33", 0.01, 0.33, 0.5, {}},
      {MenuPage::graphics, "Video Mode", ItemKind::choice, "Default Fullscreen", 0, 0, 0, {}},
      {MenuPage::graphics, "Switch To Selected Mode Now", ItemKind::button, "", 0, 0, 0, {}},
      {MenuPage::graphics, "Hide 1st Person Rider", ItemKind::choice, "No", 0, 0, 0, no_yes},
      {MenuPage::graphics, "Rigid 3rd person camera", ItemKind::choice, "No", 0, 0, 0, no_yes},
      {MenuPage::graphics, "Field Of View", ItemKind::slider, "110.00", 1, 10, 170, {}},
      {MenuPage::graphics, "1st Person Height", ItemKind::slider, "0.00", 0.03125, 0, 1, {}},
      {MenuPage::graphics, "1st Person Angle", ItemKind::slider, "0.00", 1, 0, 40, {}},
      {MenuPage::graphics, "3rd Person Height", ItemKind::slider, "5.00", 1, 0, 20, {}},
      {MenuPage::graphics, "3rd Person Distance", ItemKind::slider, "10.00", 1, 5, 40, {}},
      {MenuPage::graphics, "Volume", ItemKind::slider, "10.00", 1, 0, 10, {}},
      {MenuPage::graphics, "Competitor Volume", ItemKind::slider, "8.00", 1, 0, 10, {}},
      // The graphics widgets as a fresh installation has them: the Compatibility column.
      {MenuPage::advanced_graphics, "Ground Geometric Detail", ItemKind::slider, "70.00", 1, 0, 100, {}},
      {MenuPage::advanced_graphics, "Ground Texture Levels", ItemKind::slider, "9.00", 1, 0, 10, {}},
      {MenuPage::advanced_graphics, "Ground Texture Resolution", ItemKind::choice, "64x64", 0, 0, 0,
       {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"}},
      {MenuPage::advanced_graphics, "Enable Ground Mipmaps", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::advanced_graphics, "Compress Textures", ItemKind::choice, "No", 0, 0, 0,
       {"No", "Yes", "Always"}},
      {MenuPage::advanced_graphics, "Terrain Rendering Method", ItemKind::choice, "Software", 0, 0, 0,
       {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"}},
      {MenuPage::advanced_graphics, "Use Shader Programs", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::advanced_graphics, "Model Geometric Detail", ItemKind::slider, "50.00", 1, 0, 100, {}},
      {MenuPage::advanced_graphics, "Model Texture Detail", ItemKind::slider, "9.00", 1, 0, 10, {}},
      {MenuPage::advanced_graphics, "Roost Density", ItemKind::slider, "1000.00", 10, 0, 1000, {}},
      {MenuPage::advanced_graphics, "Reshade Delay", ItemKind::slider, "8.00", 1, 0, 20, {}},
      {MenuPage::advanced_graphics, "Enable Lens Flares", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
      {MenuPage::advanced_graphics, "Enable Reflections", ItemKind::choice, "Yes", 0, 0, 0, no_yes},
  };
  // Slider values are shown with two decimals, choices by their item text and buttons as an empty
  // string.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const MenuItem i = item(r.page, r.label);
    EXPECT_EQ(i.kind, r.kind);
    EXPECT_EQ(widget_text(i), r.shown);
    // The range is read only when the item really carries a slider, so a wrong kind fails the kind
    // check without a null dereference.
    if (r.kind == ItemKind::slider && i.slider != nullptr) {
      EXPECT_EQ(i.slider->step, r.step);
      EXPECT_EQ(i.slider->min, r.min);
      EXPECT_EQ(i.slider->max, r.max);
    }
    if (!r.items.empty() && i.choice != nullptr) {
      EXPECT_EQ(i.choice->items, r.items);
    }
  }
}

// Every page except Customize Controls ends with its way back, which names the parent page, or
// Cancel on the chooser pages.
TEST_F(MenusTest, PagesEndWithTheirWayBackAndShowTheirFixedTexts) {
  const struct {
    MenuPage page;
    const char* title;
    const char* back;
  } pages[] = {
      {MenuPage::new_race, "New Race", "Back to Main Menu"},
      {MenuPage::playback, "Playback Race", "Back to Main Menu"},
      {MenuPage::series_list, "Points Series", "Back to Main Menu"},
      {MenuPage::time_trial, "Time Trial", "Back to Main Menu"},
      {MenuPage::multiplayer, "Multiplayer", "Back to Main Menu"},
      {MenuPage::bike_setup, "Bike Setup", "Back to Main Menu"},
      {MenuPage::advanced_stability, "Advanced Stability Setup", "Back to Bike Setup Menu"},
      {MenuPage::suspension, "Suspension and Gearing", "Back to Bike Setup Menu"},
      {MenuPage::graphics, "Graphics/Sound Setup", "Back to Main Menu"},
      {MenuPage::advanced_graphics, "Advanced Graphics Setup", "Back to Graphics/Sound Menu"},
      {MenuPage::choose_bike, "Choose Bike", "Cancel"},
      {MenuPage::choose_riding_gear, "Choose Riding Gear", "Cancel"},
      {MenuPage::choose_helmet, "Choose Helmet", "Cancel"},
      {MenuPage::choose_bike_graphics, "Choose Bike Graphics", "Cancel"},
      {MenuPage::choose_wheel_graphics, "Choose Wheel Graphics", "Cancel"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.title);
    const PageView v = build_page(p.page);
    EXPECT_EQ(v.title, p.title);
    ASSERT_FALSE(v.items.empty());
    EXPECT_EQ(v.items.back().label, p.back);
  }
  // The Customize Controls page: the way back first, then the twenty bindings.
  const std::vector<std::string> controls = labels(MenuPage::controls);
  // One back row plus twenty binding rows; the Throttle binding is shown as "x".
  ASSERT_EQ(controls.size(), 21u);
  EXPECT_EQ(controls[0], "Back to Main Menu");
  EXPECT_EQ(controls[1], "Throttle");
  EXPECT_EQ(item(MenuPage::controls, "Throttle").value, "x");
  EXPECT_EQ(build_page(MenuPage::quit).lines,
            (std::vector<std::string>{"Press any key to exit or ESC to keep playing"}));
  const PageView graphics = build_page(MenuPage::graphics);
  // The graphics page's lines are the preset name at index 0, then the restart notice and the
  // driver info heading.
  EXPECT_EQ(graphics.lines[1], "Some settings will not take effect until next restart");
  EXPECT_EQ(graphics.lines[2], "Driver info:");
  // With no series found the list holds a placeholder row before the paging buttons and the way
  // back.
  EXPECT_EQ(labels(MenuPage::series_list),
            (std::vector<std::string>{"(none found)", "Prev Page", "Next Page",
                                      "Back to Main Menu"}));
}

// From the start of the page two downs land on index 1; left from Novice wraps to Expert, the last
// of three, and right wraps back to Novice.
TEST_F(MenusTest, KeyboardMovesChangesAndPresses) {
  open_menu(MenuPage::new_race);
  const MenuKeys& k = menu_keys();
  menu_key(k.down);  // Track
  menu_key(k.down);  // Robot Skill
  EXPECT_EQ(menu_state().highlight, 1);
  menu_key(k.left);  // choices wrap around
  EXPECT_STREQ(settings().skill.text(), "Expert");
  menu_key(k.right);
  EXPECT_STREQ(settings().skill.text(), "Novice");
  menu_key(k.down);  // Laps
  // Laps starts at 5 with step 1, so sixty steps would pass 50, and it stops at 50 without
  // wrapping.
  for (int i = 0; i < 60; ++i) menu_key(k.right);
  EXPECT_EQ(settings().laps.value, 50);  // sliders stop at the end
  // From Laps at index 2, two ups reach index 0 and the third wraps to the last item, Back to Main
  // Menu.
  menu_key(k.up);
  menu_key(k.up);
  menu_key(k.up);  // up from the first item wraps to the last: Back
  EXPECT_EQ(build_page(MenuPage::new_race).items[static_cast<size_t>(menu_state().highlight)].label,
            "Back to Main Menu");
  // Enter on the way back changes the page and keeps the menu open.
  menu_key(k.enter);
  EXPECT_EQ(menu_state().page, MenuPage::main);
  EXPECT_TRUE(menu_state().open);
}

// Escape moves from a page to its parent, Suspension to Bike Setup to Main.
TEST_F(MenusTest, EscapeBacksOutToTheParentThenCloses) {
  open_menu(MenuPage::suspension);
  menu_escape(false);
  EXPECT_EQ(menu_state().page, MenuPage::bike_setup);
  menu_escape(false);
  EXPECT_EQ(menu_state().page, MenuPage::main);
  // With nothing behind it the main menu stays.
  menu_escape(true);
  EXPECT_TRUE(menu_state().open);
  menu_escape(false);
  EXPECT_FALSE(menu_state().open);
  // On a closed menu escape opens it again at the main page.
  menu_escape(false);  // a closed menu opens at the main page
  EXPECT_TRUE(menu_state().open);
  EXPECT_EQ(menu_state().page, MenuPage::main);
  // Esc on the Quit screen keeps playing.
  open_menu(MenuPage::quit);
  menu_escape(false);
  EXPECT_FALSE(menu_state().open);
  EXPECT_FALSE(menu_state().quit);
}

// Quit on the main menu only moves to the confirmation page; the quit flag is set by the next key,
// whatever its code, here 'q'.
TEST_F(MenusTest, AnyKeyOnTheQuitScreenQuits) {
  open_menu(MenuPage::main);
  activate_item(index_of(MenuPage::main, "Quit"), 0);
  EXPECT_EQ(menu_state().page, MenuPage::quit);
  EXPECT_FALSE(menu_state().quit);
  menu_key('q');
  EXPECT_TRUE(menu_state().quit);
}

// A click steps a slider or choice by its half of the value area: right half up, left half down,
// and the label area does nothing. Laps goes 5 to 6 to 7 with two clicks at 95% and back to 6 at
// 55%.
TEST_F(MenusTest, MouseClicksStepByHalvesAndPressButtons) {
  open_menu(MenuPage::new_race);
  click_at(MenuPage::new_race, "Laps", 0.95);
  click_at(MenuPage::new_race, "Laps", 0.95);
  EXPECT_EQ(settings().laps.value, 7);
  click_at(MenuPage::new_race, "Laps", 0.55);
  EXPECT_EQ(settings().laps.value, 6);
  click_at(MenuPage::new_race, "Laps", 0.1);  // the label: no change
  EXPECT_EQ(settings().laps.value, 6);
  // Gate 24 starts Empty; two right-half clicks give Human then Robot, and a click at the middle
  // steps back to Human.
  click_at(MenuPage::new_race, "Gate 24", 0.95);
  click_at(MenuPage::new_race, "Gate 24", 0.95);
  EXPECT_STREQ(settings().slots[23].text(), "Robot");
  click_at(MenuPage::new_race, "Gate 24", 0.5);
  EXPECT_STREQ(settings().slots[23].text(), "Human");
  // A click on a button presses it, as Enter does.
  click_at(MenuPage::new_race, "Back to Main Menu", 0.5);
  EXPECT_EQ(menu_state().page, MenuPage::main);
}

TEST_F(MenusTest, DraggingASliderFollowsThePointerInSteps) {
  open_menu(MenuPage::new_race);
  const PageView v = build_page(MenuPage::new_race);
  const MenuLayout l = layout_page(v, 640, 480, 0);
  // slider_bar gives the bar inside the Minutes row's box, so positions along it map to values
  // from 0 to 60.
  const MenuBox bar = slider_bar(l.boxes[static_cast<size_t>(index_of(MenuPage::new_race, "Minutes"))], l);
  const double y = (bar.y0 + bar.y1) / 2;
  menu_pointer(bar.x0 + 1, y, false);
  // The click near the left end takes a single step and then holds the bar, so later pointer moves
  // with the button down set the value directly.
  menu_key(menu_keys().cursor_left);  // steps once and takes hold of the bar
  // Half way along the bar gives 30, half of the 0 to 60 range.
  menu_pointer(bar.x0 + (bar.x1 - bar.x0) * 0.5, y, true);
  EXPECT_EQ(settings().minutes.value, 30);
  // A pointer past the bar's right end clamps to the maximum of 60.
  menu_pointer(bar.x1 + 50, y, true);
  EXPECT_EQ(settings().minutes.value, 60);
  // Moving with the button up ends the hold: the pointer at a quarter would mean 15, but the value
  // stays at 60.
  menu_pointer(bar.x0 + (bar.x1 - bar.x0) * 0.25, y, false);  // let go: no more dragging
  EXPECT_EQ(settings().minutes.value, 60);
}

// The Bike item opens the chooser page; activating a name sets the bike and returns to Bike Setup.
TEST_F(MenusTest, PickingABikeSetsItAndReturns) {
  open_menu(MenuPage::bike_setup);
  activate_item(index_of(MenuPage::bike_setup, "Bike"), 0);
  ASSERT_EQ(menu_state().page, MenuPage::choose_bike);
  const PageView v = build_page(MenuPage::choose_bike);
  ASSERT_GT(v.items.size(), 3u);
  const std::string third = v.items[2].label;
  activate_item(2, 0);
  EXPECT_EQ(menu_state().page, MenuPage::bike_setup);
  EXPECT_EQ(bike_setup().bike_name(), third);
  // The next page of names starts after the first kListPageSize.
  open_menu(MenuPage::choose_bike);
  // page_down moves the chooser by one page, so its first row is the name at index kListPageSize
  // of the bike list.
  menu_key(menu_keys().page_down);
  EXPECT_EQ(build_page(MenuPage::choose_bike).items[0].label,
            bike_setup().bike.items[kListPageSize]);
}

// Stability starts at 100 with step 1, so a hundred steps down reach 0; at 0 the advanced sliders
// are rewritten, Roll Damping from 60 to 40 and Roll Limit Angle from 45 to 90.
TEST_F(MenusTest, StabilityRewritesTheAdvancedSliders) {
  MenuItem stability = item(MenuPage::bike_setup, "Stability");
  for (int i = 0; i < 100; ++i) widget_step(stability, -1);
  EXPECT_EQ(bike_setup().stability.value, 0);
  EXPECT_EQ(bike_setup().roll_damping.value, 40);
  EXPECT_EQ(bike_setup().roll_limit_angle.value, 90);
}

TEST_F(MenusTest, EnterOnABindingRowStartsItsCapture) {
  // The ControlState reads the bindings stored in settings; it is put in the hooks so that
  // activating a binding row can start a capture on it.
  ControlState controls;
  controls.bindings = &settings().controls;
  menu_hooks().controls = &controls;
  open_menu(MenuPage::controls);
  activate_item(index_of(MenuPage::controls, "Front Brake"), 0);
  EXPECT_TRUE(capturing(controls));
  EXPECT_EQ(item(MenuPage::controls, "Front Brake").value, "<<PRESS A KEY>>");
  // Esc during a capture is taken by the capture: it ends it without changing the binding, "c"
  // stays, and the menu does not go back a page.
  menu_escape(false);  // Esc ends the capture, the page stays
  EXPECT_FALSE(capturing(controls));
  EXPECT_EQ(menu_state().page, MenuPage::controls);
  EXPECT_EQ(item(MenuPage::controls, "Front Brake").value, "c");
}

// Connect only reports through the status text, yet it still records the current server name first
// in the history.
TEST_F(MenusTest, ConnectSaysThereIsNoNetworkPlay) {
  open_menu(MenuPage::multiplayer);
  activate_item(index_of(MenuPage::multiplayer, "Connect"), 0);
  EXPECT_NE(menu_state().status.find("no network play"), std::string::npos) << menu_state().status;
  EXPECT_STREQ(settings().server_name_hist[0].data(), "localhost");
}

// One down from the start of the multiplayer page highlights the Server field.
TEST_F(MenusTest, TypingEditsTheServerField) {
  open_menu(MenuPage::multiplayer);
  menu_key(menu_keys().down);  // Server
  menu_keys().backspace = 0x100E;
  // Nine backspaces erase the nine characters of the default "localhost" before the new name is
  // typed character by character.
  for (int i = 0; i < 9; ++i) menu_key(menu_keys().backspace);
  for (char c : std::string("race.example")) menu_key(static_cast<uint32_t>(c));
  EXPECT_STREQ(settings().server_name.data(), "race.example");
}

// Sixty empty items overflow a 480-pixel window, so only rows_shown rows get a shown box.
TEST_F(MenusTest, RowsPastTheWindowScroll) {
  PageView tall;
  for (int i = 0; i < 60; ++i) tall.items.push_back(MenuItem{});
  const MenuLayout top = layout_page(tall, 640, 480, 0);
  ASSERT_LT(top.rows_shown, 60);
  EXPECT_TRUE(top.boxes[0].shown);
  EXPECT_FALSE(top.boxes[static_cast<size_t>(top.rows_shown)].shown);
  // Scrolled to row 10, row 9 is hidden and row 10 takes the screen position row 0 had.
  const MenuLayout down = layout_page(tall, 640, 480, 10);
  EXPECT_FALSE(down.boxes[9].shown);
  EXPECT_TRUE(down.boxes[10].shown);
  EXPECT_EQ(down.boxes[10].y0, top.boxes[0].y0);
  // Scrolling stops with the last row at the bottom.
  EXPECT_EQ(layout_page(tall, 640, 480, 1000).first_row, 60 - top.rows_shown);
}

// ---- the menus in the main loop ------------------------------------------------------

// A loop on a fake clock whose menus open and close on one key and quit on another.
struct MenuLoop {
  // These codes are private to this loop's menu_event hook, so they need not match the fixture's
  // menu keys.
  static constexpr uint32_t kEsc = 0x1001;
  static constexpr uint32_t kQuit = 0x1010;
  static constexpr uint32_t kThrottle = 0x102D;
  // The fake clock moves only on sleep and at the end of each frame.
  double clock = 10;
  std::deque<uint32_t> keys;  // pressed at the next pass
  RaceView race{true, true, true};
  int race_tics = 0;
  int applied = 0;  // tics whose inputs reached the rider
  // Mirrors the menu state the loop passes in, and is toggled by kEsc before being sent back.
  bool open = false;

  LoopIo io() {
    LoopIo io;
    io.race_view = [this] { return race; };
    io.now = [this] { return clock; };
    io.sleep = [this](double seconds) { clock += seconds; };
    // Every queued key is delivered on the next pass whatever time is asked for, so keys queued
    // together all arrive in the same pass.
    io.next_event = [this](double, uint32_t* code, bool* pressed) {
      if (keys.empty()) return false;
      *code = keys.front();
      *pressed = true;
      keys.pop_front();
      return true;
    };
    io.begin_frame = [](int* width, int* height) {
      *width = 640;
      *height = 480;
      return true;
    };
    io.end_frame = [this] {
      // At 128 tics a second, 1/32 of a second is four tics, which the counts below rely on.
      clock += 1.0 / 32;  // four tics a frame
      return true;
    };
    io.apply_controls = [this](const LocalInputs&) { ++applied; };
    io.race_tic = [this] { ++race_tics; };
    // The hook starts from the loop's own view of whether the menu is open, so the loop and this
    // fake never disagree. kEsc toggles the menu and is marked handled; kQuit asks to quit only
    // while the menu is open.
    io.menu_event = [this](uint32_t code, bool pressed, bool was_open, int) {
      MenuReply r;
      open = was_open;
      if (pressed && code == kEsc) {
        open = !open;
        r.handled = true;
      } else if (pressed && open && code == kQuit) {
        r.quit = true;
      }
      r.open = open;
      return r;
    };
    return io;
  }
};

// Four passes first start the clock and run some race tics.
TEST(MenusInTheLoop, TheRidersOwnRaceStopsBehindTheMenuAndGoesOnWhenItCloses) {
  MenuLoop w;
  LoopIo io = w.io();
  LoopState s;
  const LoopOptions o;
  for (int i = 0; i < 4; ++i) loop_pass(s, o, io);
  const int running = w.race_tics;
  EXPECT_GT(running, 0);
  w.keys.push_back(MenuLoop::kEsc);
  loop_pass(s, o, io);  // the menu opens in this pass's first tic
  EXPECT_TRUE(s.menu_open);
  const int at_open = w.race_tics;
  const int applied = w.applied;
  // While the menu is open over the rider's own race, neither race tics nor applied controls move.
  for (int i = 0; i < 8; ++i) loop_pass(s, o, io);
  EXPECT_EQ(w.race_tics, at_open);
  EXPECT_EQ(w.applied, applied);
  w.keys.push_back(MenuLoop::kEsc);
  // The closing Esc arrives in the first of these passes; the later ones run the race again and
  // apply inputs.
  for (int i = 0; i < 4; ++i) loop_pass(s, o, io);
  EXPECT_FALSE(s.menu_open);
  EXPECT_GT(w.race_tics, at_open);
  EXPECT_GT(w.applied, applied);
}

// While watching, the race keeps running behind the menu: eight passes of four tics each add
// exactly 32 tics, and the engine level is a quarter.
TEST(MenusInTheLoop, RobotsAndDemosRaceOnBehindTheMenuAtAQuarterOfTheVolume) {
  MenuLoop w;
  w.race = {true, true, false};  // watching: the viewed bike is not the local rider's
  LoopIo io = w.io();
  double level = -1;
  io.audio_level = [&level](double l) { level = l; };
  LoopState s;
  const LoopOptions o;
  w.keys.push_back(MenuLoop::kEsc);
  loop_pass(s, o, io);
  ASSERT_TRUE(s.menu_open);
  const int at_open = w.race_tics;
  for (int i = 0; i < 8; ++i) loop_pass(s, o, io);
  EXPECT_EQ(w.race_tics, at_open + 32);
  EXPECT_EQ(level, 0.25);
}

TEST(MenusInTheLoop, AQuitFromTheMenusEndsTheLoop) {
  MenuLoop w;
  LoopIo io = w.io();
  LoopState s;
  const LoopOptions o;
  // Both keys arrive in one pass: Esc opens the menu, so the quit that follows is accepted, and
  // loop_pass returns false for that pass.
  w.keys = {MenuLoop::kEsc, MenuLoop::kQuit};
  EXPECT_FALSE(loop_pass(s, o, io));
}

}  // namespace
}  // namespace ks

// The menus of the real game under a virtual X server, as a player uses them: the mouse on
// buttons, sliders and choices, a bike picked from its page, a preset, a race started and
// the game quit from the menu, then the configuration read back after a restart. Where to
// click comes from the menus' own layout for the window's size.
//
// This program runs under xvfb-run (see CMakeLists.txt) and fails without a display. With
// KS_MENU_SHOTS set to a folder, the pictures it takes are kept there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "game/menus.h"
#include "image/image_files.h"
#include "physics/bike_setup.h"
#include "support/test_support.h"
#include "tools/running_game.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using test::RunningGame;
using test::xdotool;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class MenusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_TRUE(test::has_data("rabbithill.saf"));
    test::write_file(home / "Kessra/config", "video_mode=Windowed\nxres=640\nyres=480\n");
    // The graphics page lays out the driver's three lines as the game shows them.
    menu_hooks().driver_info = [] { return std::array<std::string, 3>{"v", "r", "n"}; };
  }
  void TearDown() override { menu_hooks() = MenuHooks{}; }

  std::string log() const { return test::read_file(home / "Kessra/lastlog.txt"); }
  std::string config() const { return test::read_file(home / "Kessra/config"); }
  // Waits up to `seconds` for the log to hold `text` at least `times` times.
  bool wait_log(const std::string& text, int times = 1, int seconds = 30) {
    for (int i = 0; i < seconds * 10; ++i) {
      const std::string l = log();
      int n = 0;
      for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // A left click at (x, y) of the window; the pointer goes there first, as a hand would.
  void click(double x, double y) {
    xdotool("mousemove --window " + window + " " + std::to_string(static_cast<int>(x)) + " " +
            std::to_string(static_cast<int>(y)));
    std::this_thread::sleep_for(200ms);
    xdotool("click 1");
    std::this_thread::sleep_for(300ms);
  }
  // A click on the item of `page` with that label, at a fraction of its width.
  void click_item(MenuPage page, const std::string& label, double fraction = 0.5) {
    const PageView v = build_page(page);
    const MenuLayout l = layout_page(v, kWidth, kHeight, 0);
    for (size_t i = 0; i < v.items.size(); ++i) {
      if (v.items[i].label != label) continue;
      const MenuBox& b = l.boxes[i];
      ASSERT_TRUE(b.shown) << label;
      click(b.x0 + (b.x1 - b.x0) * fraction, (b.y0 + b.y1) / 2);
      return;
    }
    FAIL() << "no item " << label;
  }
  // The window's picture as a PNG; kept in KS_MENU_SHOTS when that is set.
  void picture(const std::string& name) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window win = static_cast<Window>(std::stoul(window));
    XWindowAttributes a{};
    XGetWindowAttributes(d, win, &a);
    XImage* img = XGetImage(d, win, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    std::vector<uint8_t> rgb(static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 3);
    size_t k = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        rgb[k++] = static_cast<uint8_t>((p & img->red_mask) >> 16);
        rgb[k++] = static_cast<uint8_t>((p & img->green_mask) >> 8);
        rgb[k++] = static_cast<uint8_t>(p & img->blue_mask);
      }
    XDestroyImage(img);
    XCloseDisplay(d);
    const char* keep = std::getenv("KS_MENU_SHOTS");
    const std::string path = (keep != nullptr ? std::string(keep) : home.path()) + "/" + name + ".png";
    EXPECT_TRUE(write_png(path.c_str(), rgb.data(), a.width, a.height, 3)) << path;
    // A menu is drawn: not one flat colour.
    size_t lit = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) lit += rgb[i] > 200 && rgb[i + 1] > 200;
    EXPECT_GT(lit, 200u) << name << ": no bright text";
  }

  test::TempDir home;
  std::string window;
};

TEST_F(MenusWindow, APlayerSetsUpRacesAndQuitsFromTheMenus) {
  std::string bike;
  {
    RunningGame game(home.path(), {});
    window = game.window();
    ASSERT_FALSE(window.empty()) << test::read_file(home / "stderr");
    xdotool("windowfocus --sync " + window);
    // No track on the command line: the game opens on the main menu.
    ASSERT_TRUE(wait_log("Menu page: Kessra")) << log();
    std::this_thread::sleep_for(500ms);
    picture("main");

    // A bike from its selection page.
    click_item(MenuPage::main, "Bike Setup");
    ASSERT_TRUE(wait_log("Menu page: Bike Setup")) << log();
    picture("bike_setup");
    click_item(MenuPage::bike_setup, "Bike", 0.15);  // the list's label opens its page
    ASSERT_TRUE(wait_log("Menu page: Choose Bike")) << log();
    const PageView bikes = build_page(MenuPage::choose_bike);
    bike = bikes.items[2].label;
    picture("choose_bike");
    click_item(MenuPage::choose_bike, bike);
    ASSERT_TRUE(wait_log("Menu page: Bike Setup", 2)) << log();
    click_item(MenuPage::bike_setup, "Back to Main Menu");

    // The High FPS preset, then one widget moved.
    click_item(MenuPage::main, "Graphics/Sound Setup");
    ASSERT_TRUE(wait_log("Menu page: Graphics/Sound Setup")) << log();
    click_item(MenuPage::graphics, "Use High FPS Settings");
    ASSERT_TRUE(wait_log("Current Settings: High FPS")) << log();
    picture("graphics_high_fps");
    click_item(MenuPage::graphics, "Advanced Graphics Setup");
    ASSERT_TRUE(wait_log("Menu page: Advanced Graphics Setup")) << log();
    click_item(MenuPage::advanced_graphics, "Reshade Delay", 0.97);
    ASSERT_TRUE(wait_log("Current Settings: Custom")) << log();
    picture("advanced_graphics_custom");
    click_item(MenuPage::advanced_graphics, "Back to Graphics/Sound Menu");
    click_item(MenuPage::graphics, "Back to Main Menu");

    // A race of 10 robots and the rider: 5 more gates to Robot (Empty, Human, Robot), and
    // 3 more laps with the mouse.
    click_item(MenuPage::main, "New Race");
    ASSERT_TRUE(wait_log("Menu page: New Race")) << log();
    for (int i = 0; i < 3; ++i) click_item(MenuPage::new_race, "Laps", 0.97);
    for (int gate = 24; gate <= 28; ++gate)
      for (int i = 0; i < 2; ++i) click_item(MenuPage::new_race, "Gate " + std::to_string(gate), 0.95);
    picture("new_race");
    click_item(MenuPage::new_race, "Start");
    ASSERT_TRUE(wait_log("Race from the menus on rabbithill: 11 riders, 10 of them robots", 1, 120))
        << log();
    ASSERT_TRUE(wait_log("Race start: ", 1, 60)) << log();
    std::this_thread::sleep_for(2s);

    // Esc over the race, then Quit and any key.
    xdotool("key Escape");
    ASSERT_TRUE(wait_log("Menu page: Kessra", 2)) << log();
    std::this_thread::sleep_for(500ms);
    picture("over_race");
    click_item(MenuPage::main, "Quit");
    ASSERT_TRUE(wait_log("Menu page: Quit")) << log();
    picture("quit");
    xdotool("key q");
    EXPECT_EQ(game.stop(0), 0) << log();
  }
  const struct {
    const char* line;
  } kept[] = {{"laps=8.000000\n"},          {"slot23=Robot\n"},
              {"slot27=Robot\n"},           {"slot28=Empty\n"},
              {"slot19=Human\n"},           {"reshade_delay=11.000000\n"},
              {"roost_density=0.000000\n"}, {"texture_compress=Yes\n"},
              {"render_texture=Hardware/Direct\n"}};
  std::string c = config();
  for (const auto& k : kept) EXPECT_NE(c.find(k.line), std::string::npos) << k.line << c;
  EXPECT_NE(c.find("bike=" + bike + "\n"), std::string::npos) << bike << "\n" << c;

  // After a restart the game reads and writes them back unchanged.
  std::remove((home / "Kessra/lastlog.txt").c_str());
  {
    RunningGame game(home.path(), {});
    window = game.window();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(wait_log("Menu page: Kessra")) << log();
    EXPECT_EQ(game.stop(SIGTERM), 0);
  }
  c = config();
  for (const auto& k : kept) EXPECT_NE(c.find(k.line), std::string::npos) << k.line << c;
  EXPECT_NE(c.find("bike=" + bike + "\n"), std::string::npos) << bike << "\n" << c;
}

}  // namespace
}  // namespace ks

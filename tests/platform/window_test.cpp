// The game window over a real display (ctest runs this program under xvfb-run).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vant.h"
#include "platform/vant_input.h"
#include "platform/vant_window.h"
#include "platform/window_record.h"
#include "support/test_support.h"

namespace {

using ks::test::read_file;
using ks::test::TempDir;

TEST(FullscreenChoice, SmallestModeThatHoldsTheRequest) {
  const VantVideoMode desktop{1280, 1024, 32};
  const std::vector<VantVideoMode> modes = {
      desktop, {800, 600, 32}, {1024, 768, 32}, {1600, 480, 16}};
  struct Case {
    int width, height;
    int want_width, want_height;
  };
  const Case cases[] = {
      {800, 600, 800, 600},
      {900, 700, 1024, 768},
      {3000, 2000, 1280, 1024},  // nothing large enough: the desktop's size
      {1024, 768, 1024, 768},
      {640, 480, 800, 600},
      {1200, 400, 1600, 480},  // the smaller width + height, not the first listed
      {1100, 700, 1280, 1024},
  };
  for (const Case& c : cases) {
    const VantVideoMode got = vant_choose_fullscreen_mode(modes, desktop, c.width, c.height);
    EXPECT_EQ(got.width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(got.height, c.want_height) << c.width << "x" << c.height;
    EXPECT_EQ(got.bits, 32) << "the depth stays the desktop's";
  }
}

TEST(FullscreenChoice, NoModesListedGivesTheDesktop) {
  const VantVideoMode got = vant_choose_fullscreen_mode({}, {1920, 1080, 24}, 800, 600);
  EXPECT_EQ(got.width, 1920);
  EXPECT_EQ(got.height, 1080);
}

TEST(VideoModes, DesktopFirstThenUsableModesWithoutRepeats) {
  const std::vector<VantVideoMode>& modes = vant_list_video_modes();
  ASSERT_FALSE(modes.empty());
  SDL_DisplayMode desktop{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  EXPECT_EQ(modes[0].width, desktop.w);
  EXPECT_EQ(modes[0].height, desktop.h);
  for (size_t i = 0; i < modes.size(); ++i) {
    const int bits = modes[i].bits;
    EXPECT_TRUE(bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32) << bits;
    for (size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(modes[j].width == modes[i].width && modes[j].height == modes[i].height &&
                   modes[j].bits == bits)
          << "mode " << i << " repeats mode " << j;
    }
  }
  EXPECT_EQ(&vant_list_video_modes(), &modes) << "built once and kept";
}

// Each test logs to a file of its own and reads VANT_OPTIONS afresh.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANT_LOGFILE", log_path_.c_str(), 1);
    vant_reset_for_tests();
  }
  void TearDown() override {
    if (window_) vant_close_gl_window(window_);
    unsetenv("VANT_LOGFILE");
    unsetenv("VANT_OPTIONS");
    vant_reset_for_tests();
  }

  PlatformWindow* open(int width = 320, int height = 240) {
    window_ = vant_open_gl_window("window test", width, height, 32, 0, 16, 0, 0);
    return window_;
  }
  void close() {
    vant_close_gl_window(window_);
    window_ = nullptr;
  }

  // The log's messages without their timestamps.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_path_));
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("] ");
      lines.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return lines;
  }
  bool logged(const std::string& message) const {
    for (const std::string& line : log_lines()) {
      if (line == message) return true;
    }
    return false;
  }

  TempDir dir_;
  std::string log_path_ = dir_ / "vant.log";
  PlatformWindow* window_ = nullptr;
};

TEST_F(WindowTest, OpensACompatibilityContextOfTheRequestedSize) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  const GLubyte* version = glGetString(GL_VERSION);
  ASSERT_NE(version, nullptr);
  // The renderer uses the fixed-function pipeline, which a core profile refuses.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << version;
  EXPECT_NE(vant_gl_proc_address("glClear"), nullptr);

  VantFrameInfo info;
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_TRUE(vant_end_frame(window_));
}

// One channel of an X pixel as 0..255, by the image's mask.
int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return -1;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// The window's pixel at x, y as the X server holds it: what was presented.
std::array<int, 3> shown_pixel(PlatformWindow* window, int x, int y) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window->sdl, &wm) || wm.subsystem != SDL_SYSWM_X11) {
    ADD_FAILURE() << "not an X11 window: " << SDL_GetError();
    return {-1, -1, -1};
  }
  XImage* image = XGetImage(wm.info.x11.display, wm.info.x11.window, x, y, 1, 1, AllPlanes,
                            ZPixmap);
  if (!image) {
    ADD_FAILURE() << "XGetImage failed";
    return {-1, -1, -1};
  }
  const unsigned long p = XGetPixel(image, 0, 0);
  const std::array<int, 3> rgb = {channel(p, image->red_mask), channel(p, image->green_mask),
                                  channel(p, image->blue_mask)};
  XDestroyImage(image);
  return rgb;
}

TEST_F(WindowTest, APresentedFrameShowsItsClearColour) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  struct Case {
    float r, g, b;
    std::array<int, 3> want;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 0.0f, {255, 0, 0}},
      {0.0f, 1.0f, 0.0f, {0, 255, 0}},
      {0.2f, 0.4f, 0.6f, {51, 102, 153}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << " " << c.g << " " << c.b);
    VantFrameInfo info;
    ASSERT_TRUE(vant_begin_frame(window_, &info));
    glClearColor(c.r, c.g, c.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {};
    glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), c.want) << "drawn";
    ASSERT_TRUE(vant_end_frame(window_));
    // A software renderer's front buffer can't be read back through GL; the X server's copy
    // of the window is what the player sees anyway.
    EXPECT_EQ(shown_pixel(window_, 160, 120), c.want) << "presented";
  }
}

TEST_F(WindowTest, OpenAndCloseLogTheirSteps) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  close();
  const std::vector<std::string> want = {
      "Options:",          " threaded: [off]",  "Creating OpenGL context",
      "Deleting OpenGL context", "Destroying window", "Window shutdown complete",
  };
  const std::vector<std::string> lines = log_lines();
  size_t at = 0;
  for (const std::string& line : lines) {
    if (at < want.size() && line == want[at]) ++at;
  }
  ASSERT_EQ(at, want.size()) << "missing or out of order: \"" << want[at] << "\"\n"
                             << read_file(log_path_);
}

TEST_F(WindowTest, ThreadedOptionKeepsTheWindowOnTheMainThread) {
  setenv("VANT_OPTIONS", "[threaded:yes]", 1);
  vant_reset_for_tests();
  ASSERT_NE(open(), nullptr) << vant_last_error();
  EXPECT_TRUE(logged(" threaded: [on]")) << read_file(log_path_);
  VantFrameInfo info;
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_TRUE(vant_end_frame(window_));
}

TEST_F(WindowTest, AnImpossiblePixelFormatFailsWithTheReason) {
  EXPECT_EQ(vant_open_gl_window("window test", 320, 240, 32, 0, 64, 0, 0), nullptr);
  const std::string error = vant_last_error();
  EXPECT_EQ(error.rfind("Can't create window! (", 0), 0u) << error;
  EXPECT_TRUE(logged("Error: " + error)) << read_file(log_path_);
  // Everything made was torn down: the next window opens.
  ASSERT_NE(open(), nullptr) << vant_last_error();
}

TEST_F(WindowTest, BusyWindowRefusesFramesAndAFrameHoldsTheLock) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  VantFrameInfo info;
  window_->busy = true;
  EXPECT_FALSE(vant_begin_frame(window_, &info));
  window_->busy = false;

  auto lock_is_free = [this] {
    bool free = false;
    std::thread other([&] {
      free = window_->lock.try_lock();
      if (free) window_->lock.unlock();
    });
    other.join();
    return free;
  };
  EXPECT_TRUE(lock_is_free()) << "a refused frame must not keep the lock";
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_FALSE(lock_is_free());
  EXPECT_TRUE(vant_end_frame(window_));
  EXPECT_TRUE(lock_is_free());
  EXPECT_FALSE(vant_end_frame(window_)) << "no frame was begun";
}

SDL_Event size_event(PlatformWindow* window, int width, int height) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window->sdl);
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.data1 = width;
  e.window.data2 = height;
  return e;
}

TEST_F(WindowTest, SizeMessagesStoreTheClientSize) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  SDL_Event e = size_event(window_, 400, 300);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  window_pump(window_);
  EXPECT_EQ(window_->client_width, 400);
  EXPECT_EQ(window_->client_height, 300);
  EXPECT_TRUE(logged("WM_SIZE message 400x300")) << read_file(log_path_);

  // The pump runs on the drawing thread, in the middle of a frame too.
  VantFrameInfo info;
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  e = size_event(window_, 500, 350);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  window_pump(window_);
  EXPECT_TRUE(vant_end_frame(window_));
  EXPECT_EQ(window_->client_width, 500);
  EXPECT_EQ(window_->client_height, 350);
}

// The title bar's close button, as the window manager sends it.
void send_delete_window(PlatformWindow* window) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window->sdl, &wm) && wm.subsystem == SDL_SYSWM_X11)
      << SDL_GetError();
  Display* display = wm.info.x11.display;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = wm.info.x11.window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, wm.info.x11.window, False, NoEventMask, &e);
  XSync(display, False);  // the message is back in the client's queue before the pump
}

TEST_F(WindowTest, TheCloseButtonGivesOneCloseCodeAndLeavesTheWindowOpen) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  send_delete_window(window_);
  int closes = 0;
  uint32_t code = 0;
  bool pressed = false;
  while (vant_next_event(window_, &code, &pressed)) {
    if (code == kVantClose) {
      ++closes;
      EXPECT_TRUE(pressed);
    }
  }
  EXPECT_EQ(closes, 1);
  VantFrameInfo info;
  ASSERT_TRUE(vant_begin_frame(window_, &info)) << "closing is the game's decision";
  EXPECT_TRUE(vant_end_frame(window_));
}

TEST_F(WindowTest, AWindowedRequestResizesOnTheNextPump) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  vant_request_display(window_, 400, 300, 0);
  VantFrameInfo info;
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_EQ(info.width, 320) << "the request waits for the pump";
  EXPECT_TRUE(vant_end_frame(window_));
  window_pump(window_);
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_EQ(info.width, 400);
  EXPECT_EQ(info.height, 300);
  EXPECT_TRUE(vant_end_frame(window_));
  EXPECT_FALSE(window_->fullscreen);
}

TEST_F(WindowTest, FullscreenAndBackToAWindow) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  const std::vector<VantVideoMode>& modes = vant_list_video_modes();
  ASSERT_FALSE(modes.empty());
  const VantVideoMode want = vant_choose_fullscreen_mode(modes, modes[0], 800, 600);

  vant_request_display(window_, 800, 600, kVantFullscreen);
  window_pump(window_);
  EXPECT_TRUE(window_->fullscreen);
  VantFrameInfo info;
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_EQ(info.width, want.width);
  EXPECT_EQ(info.height, want.height);
  EXPECT_TRUE(vant_end_frame(window_));

  vant_request_display(window_, 320, 240, 0);
  window_pump(window_);
  EXPECT_FALSE(window_->fullscreen);
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_TRUE(vant_end_frame(window_));
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr,
                 "test_window needs an X display: run it through ctest or as "
                 "xvfb-run -a test_window\n");
    return 1;
  }
  // The presented pixels are read back from the X server.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

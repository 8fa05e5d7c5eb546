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
#include "ui/bindings.h"
#include "ui/platform_controls.h"

namespace {

using ks::test::read_file;
using ks::test::TempDir;

// Each case picks, among the modes at least as wide and as tall as the request, the one with the
// smallest width plus height. For 900x700, 1024x768 (sum 1792) beats 1280x1024 (sum 2304), and
// 1600x480 is too short. For 1100x700 only 1280x1024 holds it.
TEST(FullscreenChoice, SmallestModeThatHoldsTheRequest) {
  const VantVideoMode desktop{1280, 1024, 32};
  const std::vector<VantVideoMode> modes = {
      desktop, {800, 600, 32}, {1024, 768, 32}, {1600, 480, 16}};
  struct Case {
    int width, height;
    int want_width, want_height;
  };
  // For 1200x400 both 1600x480 (sum 2080) and the desktop's 1280x1024 (sum 2304) are large enough,
  // so 1600x480 wins even though the desktop comes first in the list. For 640x480, 800x600 is the
  // smallest that holds it.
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
    // This holds for the 1600x480 case too, although that mode is listed at 16 bits: only the
    // width and height come from the chosen mode.
    EXPECT_EQ(got.bits, 32) << "the depth stays the desktop's";
  }
}

// With an empty list no mode can hold the request, so the desktop mode passed in comes back
// unchanged.
TEST(FullscreenChoice, NoModesListedGivesTheDesktop) {
  const VantVideoMode got = vant_choose_fullscreen_mode({}, {1920, 1080, 24}, 800, 600);
  EXPECT_EQ(got.width, 1920);
  EXPECT_EQ(got.height, 1080);
}

// Runs against the real display list, so the only fixed expectation is that entry 0 matches SDL's
// desktop mode for display 0.
TEST(VideoModes, DesktopFirstThenUsableModesWithoutRepeats) {
  const std::vector<VantVideoMode>& modes = vant_list_video_modes();
  ASSERT_FALSE(modes.empty());
  SDL_DisplayMode desktop{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  EXPECT_EQ(modes[0].width, desktop.w);
  EXPECT_EQ(modes[0].height, desktop.h);
  // Every mode must have one of the listed depths, and no width, height and depth triple may
  // appear twice. A repeat is reported with both indices.
  for (size_t i = 0; i < modes.size(); ++i) {
    const int bits = modes[i].bits;
    EXPECT_TRUE(bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32) << bits;
    for (size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(modes[j].width == modes[i].width && modes[j].height == modes[i].height &&
                   modes[j].bits == bits)
          << "mode " << i << " repeats mode " << j;
    }
  }
  // A second call must return the very same vector, not a fresh copy.
  EXPECT_EQ(&vant_list_video_modes(), &modes) << "built once and kept";
}

// Each test logs to a file of its own and reads VANT_OPTIONS afresh.
class WindowTest : public ::testing::Test {
 protected:
  // The log path is set before the reset, so everything logged during the test goes to this test's
  // own file in its temporary directory.
  void SetUp() override {
    setenv("VANT_LOGFILE", log_path_.c_str(), 1);
    vant_reset_for_tests();
  }
  // A test that left a window open has it closed here. The environment is then cleared and the
  // library reset again, so the next test starts with no options and no log file.
  void TearDown() override {
    if (window_) vant_close_gl_window(window_);
    unsetenv("VANT_LOGFILE");
    unsetenv("VANT_OPTIONS");
    vant_reset_for_tests();
  }

  // The window is kept in window_ so that TearDown closes it even when an assertion ends the test
  // early.
  PlatformWindow* open(int width = 320, int height = 240) {
    window_ = vant_open_gl_window("window test", width, height, 32, 0, 16, 0, 0);
    return window_;
  }
  // window_ is set to null so that TearDown does not close the same window a second time.
  void close() {
    vant_close_gl_window(window_);
    window_ = nullptr;
  }

  // The log's messages without their timestamps.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_path_));
    for (std::string line; std::getline(in, line);) {
      // Everything up to and including the first "] " is dropped, so "[t] Options:" becomes
      // "Options:". A line without "] " is kept whole.
      const size_t at = line.find("] ");
      lines.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return lines;
  }
  // Matches whole lines only, after the timestamps are stripped. A message that is merely
  // contained in a longer line does not count.
  bool logged(const std::string& message) const {
    for (const std::string& line : log_lines()) {
      if (line == message) return true;
    }
    return false;
  }

  // Declared before log_path_ because members are initialized in declaration order, and log_path_
  // is built from dir_.
  TempDir dir_;
  std::string log_path_ = dir_ / "vant.log";
  // Null whenever no window is open.
  PlatformWindow* window_ = nullptr;
};

TEST_F(WindowTest, OpensACompatibilityContextOfTheRequestedSize) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  // Kept for the failure message below, so a failure shows which GL version the display gave.
  const GLubyte* version = glGetString(GL_VERSION);
  ASSERT_NE(version, nullptr);
  // The renderer uses the fixed-function pipeline, which a core profile refuses.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Any error from the two fixed-function calls above shows up here.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << version;
  EXPECT_NE(vant_gl_proc_address("glClear"), nullptr);

  VantFrameInfo info;
  // vant_begin_frame reports the drawable size in info. It must match the size the window was
  // opened with.
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_TRUE(vant_end_frame(window_));
}

// One channel of an X pixel as 0..255, by the image's mask.
int channel(unsigned long pixel, unsigned long mask) {
  // A mask of 0 means the image has no such channel. Then -1 is returned, which never equals a
  // wanted value of 0..255. Without this check the shift loop below would never end.
  if (mask == 0) return -1;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // max is the channel's full value. For a mask of 0xFF0000 it is 255; for a 5-bit mask of 0xF800
  // it is 31.
  const unsigned long max = mask >> shift;
  // Scales the channel to 0..255. With mask 0xF800 and masked bits 0x8000, 0x8000 >> 11 = 16, and
  // 16 * 255 / 31 = 131. With 8-bit masks the value is returned unchanged.
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// The window's pixel at x, y as the X server holds it: what was presented.
std::array<int, 3> shown_pixel(PlatformWindow* window, int x, int y) {
  // SDL_VERSION must fill in wm.version before SDL_GetWindowWMInfo, which uses it to know which
  // layout of the struct the caller has.
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  // Anything other than an X11 window records a failure and returns -1s, which can never match a
  // wanted colour.
  if (!SDL_GetWindowWMInfo(window->sdl, &wm) || wm.subsystem != SDL_SYSWM_X11) {
    ADD_FAILURE() << "not an X11 window: " << SDL_GetError();
    return {-1, -1, -1};
  }
  // A 1x1 image of the window at x, y with all planes, in ZPixmap form so XGetPixel can read it.
  XImage* image = XGetImage(wm.info.x11.display, wm.info.x11.window, x, y, 1, 1, AllPlanes,
                            ZPixmap);
  if (!image) {
    ADD_FAILURE() << "XGetImage failed";
    return {-1, -1, -1};
  }
  const unsigned long p = XGetPixel(image, 0, 0);
  const std::array<int, 3> rgb = {channel(p, image->red_mask), channel(p, image->green_mask),
                                  channel(p, image->blue_mask)};
  // The image belongs to the caller and is freed here, after the three channels are taken out of
  // it.
  XDestroyImage(image);
  return rgb;
}

// Checks each colour twice: once as drawn into the back buffer, and once as the X server shows it
// after vant_end_frame.
TEST_F(WindowTest, APresentedFrameShowsItsClearColour) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  struct Case {
    float r, g, b;
    std::array<int, 3> want;
  };
  // The wanted bytes are the floats times 255: 0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153.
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
    // Reads the centre of the 320x240 window before the frame is presented, that is, what was
    // drawn.
    glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), c.want) << "drawn";
    ASSERT_TRUE(vant_end_frame(window_));
    // A software renderer's front buffer can't be read back through GL; the X server's copy
    // of the window is what the player sees anyway.
    EXPECT_EQ(shown_pixel(window_, 160, 120), c.want) << "presented";
  }
}

// The wanted lines must appear in this order, but other log lines may come between them.
TEST_F(WindowTest, OpenAndCloseLogTheirSteps) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  close();
  const std::vector<std::string> want = {
      "Options:",          " threaded: [off]",  "Creating OpenGL context",
      "Deleting OpenGL context", "Destroying window", "Window shutdown complete",
  };
  const std::vector<std::string> lines = log_lines();
  // at counts how many of the wanted lines have been found in order. A line only advances it when
  // it matches the next wanted line.
  size_t at = 0;
  for (const std::string& line : lines) {
    if (at < want.size() && line == want[at]) ++at;
  }
  // gtest builds this message only when the assertion fails, and then at is below want.size(). So
  // want[at] is the first line that was not found.
  ASSERT_EQ(at, want.size()) << "missing or out of order: \"" << want[at] << "\"\n"
                             << read_file(log_path_);
}

// SetUp's reset has already read the options, so the library is reset again after VANT_OPTIONS is
// set. The window then opens with threading on.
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
  // Identical to open() except for the sixth argument. The call must fail and leave its reason in
  // vant_last_error.
  EXPECT_EQ(vant_open_gl_window("window test", 320, 240, 32, 0, 64, 0, 0), nullptr);
  const std::string error = vant_last_error();
  // rfind starting at 0 can only match at position 0, so this checks that the message starts with
  // the prefix.
  EXPECT_EQ(error.rfind("Can't create window! (", 0), 0u) << error;
  // The same message must also be in the log, after "Error: ".
  EXPECT_TRUE(logged("Error: " + error)) << read_file(log_path_);
  // Everything made was torn down: the next window opens.
  ASSERT_NE(open(), nullptr) << vant_last_error();
}

// A window marked busy refuses to begin a frame. A refused frame must not take the window's lock,
// while a begun frame holds it until vant_end_frame.
TEST_F(WindowTest, BusyWindowRefusesFramesAndAFrameHoldsTheLock) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  VantFrameInfo info;
  window_->busy = true;
  EXPECT_FALSE(vant_begin_frame(window_, &info));
  window_->busy = false;

  // The lock is tried from a second thread, so a lock held by this thread shows as taken whatever
  // kind of mutex it is. When the try succeeds the lock is released at once, so the probe itself
  // leaves nothing held.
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
  // After a frame has ended, a second vant_end_frame has no frame to end and returns false.
  EXPECT_FALSE(vant_end_frame(window_)) << "no frame was begun";
}

// Builds the event SDL itself queues when a window's size changes. The window ID ties it to this
// window, and data1 and data2 carry the new client width and height.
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
  // SDL_PushEvent returns 1 once the event is queued. The pump below then takes it like a real
  // resize.
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  window_pump(window_);
  EXPECT_EQ(window_->client_width, 400);
  EXPECT_EQ(window_->client_height, 300);
  EXPECT_TRUE(logged("WM_SIZE message 400x300")) << read_file(log_path_);

  // The pump runs on the drawing thread, in the middle of a frame too.
  VantFrameInfo info;
  // The pump runs while the frame holds the lock, and must still apply the new size.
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
  // Reading the window's X display and X window needs SDL's X11 backend. main selects that backend
  // before any test runs.
  ASSERT_TRUE(SDL_GetWindowWMInfo(window->sdl, &wm) && wm.subsystem == SDL_SYSWM_X11)
      << SDL_GetError();
  Display* display = wm.info.x11.display;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = wm.info.x11.window;
  // A WM_PROTOCOLS client message whose first long is the WM_DELETE_WINDOW atom is the form in
  // which X window managers pass on a press of the close button.
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 is what lets the atom and the time be carried as longs in data.l.
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // The message is sent to the window itself with no event mask, so it is delivered to the client
  // that created the window, that is, to SDL.
  XSendEvent(display, wm.info.x11.window, False, NoEventMask, &e);
  XSync(display, False);  // the message is back in the client's queue before the pump
}

TEST_F(WindowTest, TheCloseButtonGivesOneCloseCodeAndLeavesTheWindowOpen) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  send_delete_window(window_);
  int closes = 0;
  uint32_t code = 0;
  bool pressed = false;
  // Drains every pending event. Exactly one of them must be the close code, and it must be marked
  // pressed.
  while (vant_next_event(window_, &code, &pressed)) {
    if (code == kVantClose) {
      ++closes;
      EXPECT_TRUE(pressed);
    }
  }
  EXPECT_EQ(closes, 1);
  VantFrameInfo info;
  // Getting the close code does not close the window: frames still begin and end afterwards.
  ASSERT_TRUE(vant_begin_frame(window_, &info)) << "closing is the game's decision";
  EXPECT_TRUE(vant_end_frame(window_));
}

TEST_F(WindowTest, AWindowedRequestResizesOnTheNextPump) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  // The request is only recorded here. The frame below must still report the old width.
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
  // Entry 0 of the list is the desktop mode, as the VideoModes test checks. So this is the mode an
  // 800x600 fullscreen request should get on this display.
  const VantVideoMode want = vant_choose_fullscreen_mode(modes, modes[0], 800, 600);

  vant_request_display(window_, 800, 600, kVantFullscreen);
  window_pump(window_);
  EXPECT_TRUE(window_->fullscreen);
  VantFrameInfo info;
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_EQ(info.width, want.width);
  EXPECT_EQ(info.height, want.height);
  EXPECT_TRUE(vant_end_frame(window_));

  // A request without kVantFullscreen goes back to a window of exactly the size asked for.
  vant_request_display(window_, 320, 240, 0);
  window_pump(window_);
  EXPECT_FALSE(window_->fullscreen);
  ASSERT_TRUE(vant_begin_frame(window_, &info));
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_TRUE(vant_end_frame(window_));
}

// ---- joysticks and gamepads --------------------------------------------------------------

// A device of SDL's virtual joystick driver, plugged in and out as real hardware would be.
class VirtualDevice {
 public:
  // The description is copied, so plug() can attach the same device again after unplug(), with the
  // same name and the same counts.
  explicit VirtualDevice(const SDL_VirtualJoystickDesc& desc) : desc_(desc) {}
  // Copying is refused because each copy's destructor would try to detach the same device.
  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;
  // Detaching in the destructor keeps a device from outliving a test that failed partway through.
  ~VirtualDevice() { unplug(); }

  // SDL_JoystickAttachVirtualEx gives a device index, or a negative value on failure. The index is
  // turned into an instance ID, because indices move as devices come and go while the ID stays
  // fixed.
  bool plug() {
    const int index = SDL_JoystickAttachVirtualEx(&desc_);
    instance_ = index < 0 ? -1 : SDL_JoystickGetDeviceInstanceID(index);
    return instance_ >= 0;
  }
  void unplug() {
    // Searches by instance ID, since this device's index may have changed since it was plugged in.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (instance_ >= 0 && SDL_JoystickGetDeviceInstanceID(i) == instance_) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    // Reset in every case, so a second unplug(), as in the destructor after an explicit unplug,
    // finds nothing to detach.
    instance_ = -1;
  }
  SDL_JoystickID instance() const { return instance_; }

  // The virtual driver takes new states through the joystick the window's input opened.
  void set_button(int button, bool down) {
    if (SDL_Joystick* j = joystick()) SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
  }
  void set_axis(int axis, int16_t value) {
    if (SDL_Joystick* j = joystick()) SDL_JoystickSetVirtualAxis(j, axis, value);
  }
  void set_hat(int hat, uint8_t value) {
    if (SDL_Joystick* j = joystick()) SDL_JoystickSetVirtualHat(j, hat, value);
  }

 private:
  // SDL_JoystickFromInstanceID only finds a joystick that something has opened. A null result
  // therefore means the window's input never opened this device, and that is recorded as a
  // failure.
  SDL_Joystick* joystick() {
    SDL_Joystick* j = instance_ < 0 ? nullptr : SDL_JoystickFromInstanceID(instance_);
    if (!j) ADD_FAILURE() << "the window's input has not opened the device";
    return j;
  }

  // The description that every plug() attaches.
  SDL_VirtualJoystickDesc desc_;
  // -1 while the device is not plugged in.
  SDL_JoystickID instance_ = -1;
};

// Axes, buttons and hats are counted exactly as given. The casts narrow them to the struct's
// 16-bit fields.
SDL_VirtualJoystickDesc stick_desc(const char* name, int axes, int buttons, int hats) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // no game-controller mapping: a plain joystick
  d.naxes = static_cast<Uint16>(axes);
  d.nbuttons = static_cast<Uint16>(buttons);
  d.nhats = static_cast<Uint16>(hats);
  d.name = name;
  return d;
}

// The game-controller type gets a mapping from SDL whose raw axes and buttons are in SDL's
// gamepad order, with the triggers resting at their minimum.
SDL_VirtualJoystickDesc pad_desc(const char* name) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  // The raw axis indices are SDL's controller axis values, so the right trigger is raw axis 5.
  // That is why the captured throttle is named "axis 5".
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.name = name;
  return d;
}

struct Event {
  uint32_t code;
  bool pressed;
  // The defaulted equality lets whole event lists be compared with EXPECT_EQ.
  bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Event& e) {
  // Prints an event for failure messages as its code in hex, followed by "down" or "up".
  return out << "0x" << std::hex << e.code << std::dec << (e.pressed ? " down" : " up");
}

// Every event the window has: pumping its messages is how device changes arrive.
std::vector<Event> drain(PlatformWindow* window) {
  std::vector<Event> events;
  uint32_t code = 0;
  bool pressed = false;
  while (vant_next_event(window, &code, &pressed)) events.push_back({code, pressed});
  return events;
}

std::vector<std::string> axis_names(PlatformWindow* window) {
  std::vector<std::string> names;
  // The list of names ends with a null pointer.
  for (const char* const* n = vant_axis_names(window); *n != nullptr; ++n) names.emplace_back(*n);
  return names;
}

// Exact string match against any entry of the list.
bool has(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list) {
    if (s == item) return true;
  }
  return false;
}

TEST_F(WindowTest, AJoystickPluggedInWhileOpenGetsNamedAxesAndButtons) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  VirtualDevice stick(stick_desc("Kessra Test Stick 1.0", 2, 4, 1));
  ASSERT_TRUE(stick.plug()) << SDL_GetError();
  // Plugging the device in must produce no button events, only the new device's names.
  EXPECT_EQ(drain(window_), std::vector<Event>{}) << "plugging in presses nothing";

  // Blanks and "." leave the name.
  const std::vector<std::string> names = axis_names(window_);
  // "Kessra Test Stick 1.0" loses its blanks and its dot and becomes "KessraTestStick10". Only two
  // axes were described, so axis 2 must not exist.
  EXPECT_TRUE(has(names, "KessraTestStick10 axis 0")) << read_file(log_path_);
  EXPECT_TRUE(has(names, "KessraTestStick10 axis 1"));
  EXPECT_FALSE(has(names, "KessraTestStick10 axis 2"));

  uint32_t code = 0;
  ASSERT_TRUE(vant_lookup_button(window_, "KessraTestStick10 button 0", &code));
  // The bits under 0x7FFF0000 must hold the device's id, and the low byte is the button number,
  // which is 0 here.
  EXPECT_NE(code & 0x7FFF0000u, 0u) << "a device button carries its device's id";
  EXPECT_EQ(code & 0xFFu, 0u);
  EXPECT_STREQ(vant_button_name(window_, code), "KessraTestStick10 button 0");
  uint32_t other = 0;
  // The ".key[n]" spelling names the same buttons: key[2] is button 0's code plus 2.
  ASSERT_TRUE(vant_lookup_button(window_, "KessraTestStick10.key[2]", &other));
  EXPECT_EQ(other, code + 2);
  // Four buttons and four hat directions give codes 0 to 7, so there is no button 8.
  EXPECT_FALSE(vant_lookup_button(window_, "KessraTestStick10 button 8", &other))
      << "four buttons and one hat's four directions";

  stick.set_button(0, true);
  EXPECT_EQ(drain(window_), (std::vector<Event>{{code, true}}));
  stick.set_button(0, false);
  EXPECT_EQ(drain(window_), (std::vector<Event>{{code, false}}));

  // The hat's directions follow the buttons: up, right, down, left.
  stick.set_hat(0, SDL_HAT_RIGHT);
  // Right is the second hat direction after four buttons: 4 + 1 = 5. Centring the hat must release
  // that same code.
  EXPECT_EQ(drain(window_), (std::vector<Event>{{code + 5, true}}));
  EXPECT_STREQ(vant_button_name(window_, code + 5), "KessraTestStick10 button 5");
  stick.set_hat(0, SDL_HAT_CENTERED);
  EXPECT_EQ(drain(window_), (std::vector<Event>{{code + 5, false}}));
}

// A device unplugged and plugged in again must get back its old names and button codes, and a
// handle opened before it was unplugged must read it again.
TEST_F(WindowTest, AJoystickPluggedBackInKeepsItsNameAndCodes) {
  ASSERT_NE(open(), nullptr) << vant_last_error();
  VirtualDevice stick(stick_desc("Kessra Test Stick", 2, 4, 0));
  ASSERT_TRUE(stick.plug()) << SDL_GetError();
  drain(window_);
  uint32_t code = 0;
  ASSERT_TRUE(vant_lookup_button(window_, "KessraTestStick button 3", &code));
  AxisHandle* axis = vant_open_axis(window_, "KessraTestStick axis 1");
  ASSERT_NE(axis, nullptr);
  const std::vector<std::string> names = axis_names(window_);

  stick.unplug();
  drain(window_);
  // While the device is unplugged, the open axis handle reads 0.
  EXPECT_EQ(vant_read_axis(axis), 0) << "unplugged";
  ASSERT_TRUE(stick.plug()) << SDL_GetError();
  drain(window_);
  EXPECT_TRUE(logged("KessraTestStick is back")) << read_file(log_path_);
  // Plugging back in must not add a second set of names.
  EXPECT_EQ(axis_names(window_), names);
  uint32_t again = 0;
  ASSERT_TRUE(vant_lookup_button(window_, "KessraTestStick button 3", &again));
  EXPECT_EQ(again, code);

  stick.set_button(3, true);
  EXPECT_EQ(drain(window_), (std::vector<Event>{{code, true}}));
  stick.set_axis(1, 20000);
  drain(window_);
  // After 20000 is set on raw axis 1, the old handle returns exactly that raw value.
  EXPECT_EQ(vant_read_axis(axis), 20000) << "the handle opened before reads the stick again";
  vant_release_axis(axis);
}


// SDL reports raw axes as int16_t, from -32768 to 32767. A trigger at rest sits at the bottom of
// that range and a trigger pulled all the way in sits at the top.
constexpr int16_t kTriggerOut = -32768;  // a trigger's raw rest
constexpr int16_t kTriggerIn = 32767;
constexpr int kRightTrigger = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
constexpr int kButtonA = SDL_CONTROLLER_BUTTON_A;

// A gamepad plugged into an open window, with Upshift bound to its A button by name and
// Throttle to its right trigger by a capture, as the Customize Controls page makes it.
class GamepadTest : public WindowTest {
 protected:
  // The order matters: open the window, plug the pad in, then drain, so the window sees the device
  // before anything is bound to it.
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NE(open(), nullptr) << vant_last_error();
    ASSERT_TRUE(pad_.plug()) << SDL_GetError();
    drain(window_);
    ASSERT_NE(SDL_GameControllerFromInstanceID(pad_.instance()), nullptr)
        << "not opened as a gamepad\n" << read_file(log_path_);

    // upshift is bound by name. resolve_bindings must turn the name into a nonzero key_code, or
    // the pad's button was never registered.
    ks::reset_bindings(bindings_);
    binding(ks::Control::upshift).key_name = "KessraTestPad button 0";
    controls_.bindings = &bindings_;
    controls_.source = ks::window_controls(window_);
    ks::resolve_bindings(controls_);
    ASSERT_NE(binding(ks::Control::upshift).key_code, 0u) << read_file(log_path_);

    // The throttle capture starts at time 0 with the trigger pulled in. The assertions pin the
    // timing: after the steps at 0.1 and 0.3 it is still capturing, and the step at 0.4 ends the
    // capture.
    ks::start_capture(controls_, ks::Control::throttle, 0.0);
    pad_.set_axis(kRightTrigger, kTriggerIn);
    drain(window_);
    ks::capture_step(controls_, 0.1);
    ks::capture_step(controls_, 0.3);
    ASSERT_TRUE(ks::capturing(controls_)) << "held for less than a quarter of a second";
    ks::capture_step(controls_, 0.4);
    ASSERT_FALSE(ks::capturing(controls_));
  }
  // The handles go before the window that owns their devices.
  void TearDown() override {
    // Releasing the bindings first, unplugging the pad second and closing the window last keeps
    // this order.
    ks::release_bindings(controls_);
    pad_.unplug();
    WindowTest::TearDown();
  }

  // Bindings are stored in a table indexed by the Control value.
  ks::InputControl& binding(ks::Control c) { return bindings_[static_cast<size_t>(c)]; }

  // Pumps the window and hands its events to the bindings; the events are returned.
  std::vector<Event> ride() {
    const std::vector<Event> events = drain(window_);
    for (const Event& e : events) ks::control_key_event(controls_, e.code, e.pressed);
    return events;
  }
  // Fresh inputs on each call, read from the bindings' current state.
  ks::LocalInputs inputs() {
    ks::LocalInputs in;
    ks::read_control_inputs(controls_, in);
    return in;
  }

  // The pad's description is built with pad_desc, so the window opens it as a gamepad. TearDown
  // has already unplugged it, so the destructor's unplug finds nothing left to do.
  VirtualDevice pad_{pad_desc("Kessra Test Pad")};
  ks::ControlBindings bindings_;
  ks::ControlState controls_;
};

TEST_F(GamepadTest, TheCapturedRightTriggerDrivesTheThrottle) {
  const ks::InputControl& throttle = binding(ks::Control::throttle);
  // A captured axis leaves the key name empty and fills in axis_name and an open handle.
  EXPECT_EQ(throttle.key_name, "");
  EXPECT_EQ(throttle.axis_name, "KessraTestPad axis 5");
  ASSERT_NE(throttle.axis, nullptr);
  // A sixteenth of the travel cut at each end.
  EXPECT_NEAR(throttle.low, 0.0625, 1e-3);
  EXPECT_NEAR(throttle.high, 0.9375, 1e-3);

  struct Case {
    int16_t raw;
    float throttle;
  };
  // The full and rest positions are each visited twice, to check that the value follows the
  // trigger both ways. With equal cuts at the two ends, raw 0 at mid travel stays 0.5.
  const Case cases[] = {
      {kTriggerIn, 1.0f}, {kTriggerOut, 0.0f}, {0, 0.5f}, {kTriggerIn, 1.0f}, {kTriggerOut, 0.0f},
  };
  for (const Case& c : cases) {
    pad_.set_axis(kRightTrigger, c.raw);
    ride();
    const ks::LocalInputs in = inputs();
    EXPECT_NEAR(in.throttle, c.throttle, 0.01) << "raw " << c.raw;
    // Moving the trigger must change only the throttle.
    EXPECT_EQ(in.front_brake, 0.0f);
    EXPECT_EQ(in.shift, 0.0f);
  }
}

TEST_F(GamepadTest, TheAButtonShiftsUp) {
  const uint32_t code = binding(ks::Control::upshift).key_code;
  EXPECT_STREQ(vant_button_name(window_, code), "KessraTestPad button 0");
  pad_.set_button(kButtonA, true);
  // ride() both returns the events and feeds them to the bindings, so shift follows the A button.
  EXPECT_EQ(ride(), (std::vector<Event>{{code, true}}));
  EXPECT_EQ(inputs().shift, 1.0f);
  pad_.set_button(kButtonA, false);
  EXPECT_EQ(ride(), (std::vector<Event>{{code, false}}));
  EXPECT_EQ(inputs().shift, 0.0f);
}

TEST_F(GamepadTest, UnpluggedAndBackTheBindingsStillWork) {
  const uint32_t code = binding(ks::Control::upshift).key_code;
  const std::vector<std::string> names = axis_names(window_);
  pad_.set_button(kButtonA, true);
  ride();
  ASSERT_EQ(inputs().shift, 1.0f);
  ASSERT_NEAR(inputs().throttle, 1.0f, 0.01);

  // Pulled out with the trigger and the button held: nothing stays on.
  pad_.unplug();
  // Unplugging while the button is held produces a release for its code, and the trigger's axis
  // then reads as rest, so both inputs drop to 0.
  EXPECT_EQ(ride(), (std::vector<Event>{{code, false}}));
  ks::LocalInputs in = inputs();
  EXPECT_EQ(in.shift, 0.0f);
  EXPECT_EQ(in.throttle, 0.0f);
  EXPECT_EQ(axis_names(window_), names) << "an unplugged device stays listed";

  ASSERT_TRUE(pad_.plug()) << SDL_GetError();
  // Plugging the pad back in presses nothing and is logged as the same device coming back.
  EXPECT_EQ(ride(), std::vector<Event>{});
  EXPECT_TRUE(logged("KessraTestPad is back")) << read_file(log_path_);
  EXPECT_EQ(axis_names(window_), names) << "the same device, not a second one";
  uint32_t again = 0;
  ASSERT_TRUE(vant_lookup_button(window_, "KessraTestPad button 0", &again));
  EXPECT_EQ(again, code);

  // The new virtual pad's trigger starts at rest, so the throttle reads 0 until the trigger is
  // moved.
  EXPECT_EQ(inputs().throttle, 0.0f) << "the new trigger rests";
  pad_.set_axis(kRightTrigger, kTriggerIn);
  ride();
  EXPECT_NEAR(inputs().throttle, 1.0f, 0.01) << "the handle opened before reads the pad again";
  pad_.set_button(kButtonA, true);
  EXPECT_EQ(ride(), (std::vector<Event>{{code, true}}));
  EXPECT_EQ(inputs().shift, 1.0f);
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  // DISPLAY unset or empty means there is no X server to open windows on, so the program exits
  // with 1 before any test runs.
  if (!display || !*display) {
    std::fprintf(stderr,
                 "test_window needs an X display: run it through ctest or as "
                 "xvfb-run -a test_window\n");
    return 1;
  }
  // The presented pixels are read back from the X server.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ::testing::InitGoogleTest(&argc, argv);
  // RUN_ALL_TESTS returns 0 only when every test passed, and that becomes the exit status.
  return RUN_ALL_TESTS();
}

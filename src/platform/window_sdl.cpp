// Window, OpenGL context, display modes, frames and the message box over SDL2.
//
// SDL's video calls belong to the thread that initialised video, so the window and its
// events always live on the main thread; the "threaded" option is logged and then served
// the same way. The window lock still guards the client size and the busy flag against a
// drawing thread.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/vant.h"
#include "platform/vant_window.h"
#include "platform/window_record.h"

namespace {

// The window half's own state next to the shared record; every PlatformWindow comes from
// vant_open_gl_window, so the record is always one of these.
struct SdlWindow : PlatformWindow {
  bool request_pending = false;  // a vant_request_display waiting for the next pump
  int request_width = 0;
  int request_height = 0;
  int request_flags = 0;
  bool mode_changed = false;  // the display runs a mode other than the desktop's
  bool input_opened = false;
  std::atomic<std::thread::id> frame_thread{};  // the thread between begin and end frame
};

// The windows made here; a record made elsewhere (a test's, say) has none of our state.
std::vector<SdlWindow*>& open_windows() {
  static std::vector<SdlWindow*> windows;
  return windows;
}

SdlWindow* sdl_window(PlatformWindow* window) {
  for (SdlWindow* w : open_windows()) {
    if (w == window) return w;
  }
  return nullptr;
}

// Takes the window lock unless this thread holds it already for a frame: the pump runs on
// the drawing thread, and the lock must not deadlock it there.
class WindowLock {
 public:
  explicit WindowLock(SdlWindow* w)
      : w_(w), take_(w->frame_thread.load() != std::this_thread::get_id()) {
    if (take_) w_->lock.lock();
  }
  ~WindowLock() {
    if (take_) w_->lock.unlock();
  }
  WindowLock(const WindowLock&) = delete;
  WindowLock& operator=(const WindowLock&) = delete;

 private:
  SdlWindow* w_;
  bool take_;
};

void set_busy(SdlWindow* w, bool busy) {
  WindowLock hold(w);
  w->busy = busy;
}

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wl && *wl);
}

bool sdl_message_box(const char* title, const char* text) {
  if (!display_available()) return false;
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

// Without a display SDL would fall back to drawing off screen (or complain while probing),
// and the game would run with nobody to see it or to close it. A driver named in
// SDL_VIDEODRIVER is taken as asked.
bool display_or_driver() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return display_available() || (driver != nullptr && *driver != '\0');
}

// SDL video, started once per process and kept (the mode list is kept too).
bool video_ready() {
  static bool ready = false;
  if (ready) return true;
  if (!display_or_driver()) return false;
  // Ctrl-C and SIGTERM keep their usual meaning instead of becoming a close request.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The close button reaches the input half as SDL_QUIT, whatever the environment says.
  SDL_SetHintWithPriority(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "1", SDL_HINT_OVERRIDE);
  ready = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  return ready;
}

std::string with_reason(const char* text) {
  std::string s = text;
  const char* why = SDL_GetError();
  if (why && *why) {
    s += " (";
    s += why;
    s += ')';
  }
  return s;
}

bool usable_depth(int bits) {
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

VantVideoMode to_mode(const SDL_DisplayMode& m) {
  return VantVideoMode{m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format))};
}

struct ModeList {
  bool built = false;
  VantVideoMode desktop;
  std::vector<VantVideoMode> modes;
};

ModeList& mode_list() {
  static ModeList list;
  return list;
}

void build_mode_list() {
  ModeList& list = mode_list();
  if (list.built || !video_ready()) return;
  list.built = true;
  SDL_DisplayMode m{};
  if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
    list.desktop = to_mode(m);
    vant_log("Registry mode is %dx%dx%d@%dhz\n", m.w, m.h, list.desktop.bits, m.refresh_rate);
    list.modes.push_back(list.desktop);
  }
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    const VantVideoMode mode = to_mode(m);
    const bool usable = usable_depth(mode.bits);
    vant_log("Found mode %dx%dx%d@%dhz%s\n", m.w, m.h, mode.bits, m.refresh_rate,
             usable ? "" : " (ignored)");
    if (!usable) continue;
    bool repeat = false;
    for (const VantVideoMode& seen : list.modes) {
      repeat = repeat || (seen.width == mode.width && seen.height == mode.height &&
                          seen.bits == mode.bits);
    }
    if (!repeat) list.modes.push_back(mode);
  }
}

const VantVideoMode& desktop_mode() {
  build_mode_list();
  return mode_list().desktop;
}

// Requested colour depth -> minimum red, green and blue bits (32 means 24 colour bits).
void set_colour_attributes(int colour_bits) {
  int r = 0, g = 0, b = 0;
  switch (colour_bits) {
    case 8: r = 3; g = 3; b = 2; break;
    case 15: r = 5; g = 5; b = 5; break;
    case 16: r = 5; g = 6; b = 5; break;
    case 24:
    case 32: r = 8; g = 8; b = 8; break;
    default: return;  // no preference: the display's own depth
  }
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
}

void set_gl_attributes(int colour_bits, int alpha_bits, int depth_bits, int stencil_bits,
                       int accum_bits) {
  SDL_GL_ResetAttributes();
  // The renderer draws with the fixed-function pipeline.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  set_colour_attributes(colour_bits);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
  // The accumulation depth is asked for as a total over the four channels.
  const int accum = accum_bits / 4;
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
}

// Fullscreen at the mode chosen for width x height: the desktop's own size keeps the
// display mode (borderless desktop fullscreen), any other size switches to it.
bool enter_fullscreen(SdlWindow* w, int width, int height) {
  const VantVideoMode& desktop = desktop_mode();
  const VantVideoMode mode =
      vant_choose_fullscreen_mode(mode_list().modes, desktop, width, height);
  if (mode.width == desktop.width && mode.height == desktop.height) {
    if (SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    w->mode_changed = false;
  } else {
    SDL_DisplayMode want{};
    SDL_GetDesktopDisplayMode(0, &want);  // depth and rate stay the desktop's
    want.w = mode.width;
    want.h = mode.height;
    SDL_DisplayMode got{};
    if (SDL_GetClosestDisplayMode(0, &want, &got) == nullptr) return false;
    if (SDL_SetWindowDisplayMode(w->sdl, &got) != 0) return false;
    if (SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN) != 0) return false;
    w->mode_changed = true;
  }
  w->fullscreen = true;
  return true;
}

// Back to the desktop mode in a normal resizable window of width x height client pixels
// (0 x 0: the desktop's size) at 0,0.
void leave_fullscreen(SdlWindow* w, int width, int height) {
  SDL_SetWindowFullscreen(w->sdl, 0);
  w->mode_changed = false;
  w->fullscreen = false;
  const VantVideoMode& desktop = desktop_mode();
  if (width <= 0 || height <= 0) {
    width = desktop.width;
    height = desktop.height;
  }
  SDL_SetWindowBordered(w->sdl, SDL_TRUE);
  SDL_SetWindowResizable(w->sdl, SDL_TRUE);
  SDL_SetWindowSize(w->sdl, width, height);
  SDL_SetWindowPosition(w->sdl, 0, 0);
  SDL_ShowWindow(w->sdl);
}

void carry_out_request(SdlWindow* w) {
  if (!w->request_pending) return;
  w->request_pending = false;
  set_busy(w, true);
  if (w->request_flags & kVantFullscreen) {
    if (!enter_fullscreen(w, w->request_width, w->request_height)) {
      vant_log("%s\n", with_reason("Can't switch to fullscreen").c_str());
    }
  } else {
    leave_fullscreen(w, w->request_width, w->request_height);
  }
  set_busy(w, false);
}

// In fullscreen, losing activation gives the desktop back (SDL restores its mode while the
// window is minimised) and regaining it switches back. Gaining focus already puts the
// window in front, so it is not raised again.
void on_activation(SdlWindow* w, bool active) {
  if (!w->fullscreen) return;
  set_busy(w, true);
  if (active) {
    SDL_RestoreWindow(w->sdl);
  } else {
    SDL_MinimizeWindow(w->sdl);
  }
  set_busy(w, false);
}

void on_window_event(SdlWindow* w, const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      WindowLock hold(w);
      w->client_width = e.data1;
      w->client_height = e.data2;
      vant_log("WM_SIZE message %dx%d\n", e.data1, e.data2);
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      on_activation(w, true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      on_activation(w, false);
      break;
    default:
      break;
  }
}

void destroy(SdlWindow* w) {
  if (w->sdl) {
    if (w->mode_changed) SDL_SetWindowFullscreen(w->sdl, 0);
    SDL_DestroyWindow(w->sdl);
  }
  // Events of the window just gone must not reach a later one.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  std::erase(open_windows(), w);
  delete w;
}

// Logs the failure, keeps it as the last error and tears down what was made.
PlatformWindow* fail(SdlWindow* w, const char* text) {
  vant_error(with_reason(text).c_str());
  if (w->gl) SDL_GL_DeleteContext(w->gl);
  w->gl = nullptr;
  if (w->input_opened) input_close(w);
  destroy(w);
  return nullptr;
}

}  // namespace

void vant_install_window_message_box() { vant_set_message_box_hook(sdl_message_box); }

const std::vector<VantVideoMode>& vant_list_video_modes() {
  build_mode_list();
  return mode_list().modes;
}

VantVideoMode vant_choose_fullscreen_mode(const std::vector<VantVideoMode>& modes,
                                          const VantVideoMode& desktop, int width, int height) {
  const VantVideoMode* best = nullptr;
  for (const VantVideoMode& m : modes) {
    if (m.width < width || m.height < height) continue;
    if (!best || m.width + m.height < best->width + best->height) best = &m;
  }
  if (!best) best = &desktop;
  return VantVideoMode{best->width, best->height, desktop.bits};
}

PlatformWindow* vant_open_gl_window(const char* title, int width, int height, int mode,
                                    int alpha_bits, int depth_bits, int stencil_bits,
                                    int accum_bits) {
  if (!display_or_driver()) {
    vant_error("Can't create window! (no display: DISPLAY and WAYLAND_DISPLAY are not set)");
    return nullptr;
  }
  if (!video_ready()) {
    vant_error(with_reason("Can't create window!").c_str());
    return nullptr;
  }
  build_mode_list();
  SDL_ClearError();  // a failure below names its own reason
  const bool threaded = vant_option_flag("threaded", 0) != 0;
  vant_log("Options:\n");
  vant_log("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
  if (threaded) vant_log("The window and its messages stay on the main thread\n");

  auto* w = new SdlWindow;
  open_windows().push_back(w);
  w->title = title ? title : "";
  w->colour_bits = mode & 0xff;
  const VantVideoMode& desktop = desktop_mode();
  w->requested_width = width > 0 ? width : desktop.width;
  w->requested_height = height > 0 ? height : desktop.height;
  const bool fullscreen = (mode & kVantFullscreen) != 0;

  vant_log("Choosing pixel format\n");
  set_gl_attributes(w->colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits);
  // Created hidden so that a fullscreen window shows only in its final mode.
  w->sdl = SDL_CreateWindow(w->title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                            w->requested_width, w->requested_height,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!w->sdl) return fail(w, "Can't create window!");
  if (fullscreen && !enter_fullscreen(w, w->requested_width, w->requested_height)) {
    return fail(w, "Can't create window!");
  }
  SDL_ShowWindow(w->sdl);
  SDL_RaiseWindow(w->sdl);
  vant_log("Foregrounded\n");

  w->input = input_open(w);
  w->input_opened = true;

  vant_log("Creating OpenGL context\n");
  w->gl = SDL_GL_CreateContext(w->sdl);
  if (!w->gl) return fail(w, "Couldn't create OpenGL context");
  if (SDL_GL_MakeCurrent(w->sdl, w->gl) != 0) return fail(w, "Couldn't create OpenGL context");
  int r = 0, g = 0, b = 0, a = 0, d = 0, s = 0;
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
  SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
  SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
  SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &d);
  SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &s);
  vant_log("Pixel format: %d colour, %d alpha, %d depth, %d stencil bits\n", r + g + b, a, d, s);

  int cw = 0, ch = 0;
  SDL_GL_GetDrawableSize(w->sdl, &cw, &ch);
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->client_width = cw > 0 ? cw : w->requested_width;
    w->client_height = ch > 0 ? ch : w->requested_height;
  }
  return w;
}

void vant_close_gl_window(PlatformWindow* window) {
  SdlWindow* w = sdl_window(window);
  if (!w) return;
  w->closing = true;
  vant_log("Deleting OpenGL context\n");
  if (w->gl) {
    SDL_GL_MakeCurrent(w->sdl, nullptr);
    SDL_GL_DeleteContext(w->gl);
    w->gl = nullptr;
  }
  input_close(w);
  w->input = nullptr;
  vant_log("Destroying window\n");
  destroy(w);
  vant_log("Window shutdown complete\n");
}

void vant_request_display(PlatformWindow* window, int width, int height, int flags) {
  SdlWindow* w = sdl_window(window);
  if (!w) return;
  w->request_pending = true;
  w->request_width = width;
  w->request_height = height;
  w->request_flags = flags;
}

bool vant_begin_frame(PlatformWindow* window, VantFrameInfo* info) {
  SdlWindow* w = sdl_window(window);
  if (!w || !w->gl) return false;
  if (SDL_GetWindowFlags(w->sdl) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return false;
  w->lock.lock();
  if (w->busy) {
    w->lock.unlock();
    return false;
  }
  w->frame_thread = std::this_thread::get_id();
  int cw = 0, ch = 0;
  SDL_GL_GetDrawableSize(w->sdl, &cw, &ch);
  if (info) {
    info->width = cw > 0 ? cw : w->client_width;
    info->height = ch > 0 ? ch : w->client_height;
  }
  return true;
}

bool vant_end_frame(PlatformWindow* window) {
  SdlWindow* w = sdl_window(window);
  if (!w) return false;
  if (w->frame_thread.load() != std::this_thread::get_id()) return false;  // no frame begun
  SDL_GL_SwapWindow(w->sdl);
  w->frame_thread = std::thread::id{};
  w->lock.unlock();
  return true;
}

void* vant_gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

void window_pump(PlatformWindow* window) {
  if (!window) return;
  SdlWindow* w = sdl_window(window);
  if (w) carry_out_request(w);
  const Uint32 id = w ? SDL_GetWindowID(w->sdl) : 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (w && e.type == SDL_WINDOWEVENT && e.window.windowID == id) on_window_event(w, e.window);
    input_on_sdl_event(window, e);
  }
}

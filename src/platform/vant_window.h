// The window side of the platform layer (game only; links SDL2): the one game window with
// its OpenGL compatibility context, display modes, frames and the message box.
#pragma once

#include <vector>

struct PlatformWindow;

constexpr int kVantFullscreen = 0x200;  // mode word and request flag bit

struct VantVideoMode {
  int width = 0;
  int height = 0;
  int bits = 0;  // bits per pixel
};

struct VantFrameInfo {
  int width = 0;  // client pixels of the frame being drawn
  int height = 0;
};

// Installs SDL's message box behind vant_message_box, used where a display exists.
void vant_install_window_message_box();

// Opens the game window with its OpenGL context made current on the calling thread, its
// input devices and the default aliases; nullptr (with vant_last_error saying why) when
// it can't. The low byte of `mode` is the colour depth; kVantFullscreen asks for
// fullscreen. Width or height 0: the desktop's size.
PlatformWindow* vant_open_gl_window(const char* title, int width, int height, int mode,
                                    int alpha_bits, int depth_bits, int stencil_bits,
                                    int accum_bits);
// Deletes the context, closes the input devices, destroys the window and restores the
// desktop mode.
void vant_close_gl_window(PlatformWindow* window);
// Asks, without waiting, for fullscreen at width x height (flags & kVantFullscreen) or for
// a window whose client area is width x height (0 x 0: the desktop's size).
void vant_request_display(PlatformWindow* window, int width, int height, int flags);

// The desktop's mode first, then every listed mode of 8, 15, 16, 24 or 32 bits without
// repeats; built once and kept, each mode logged.
const std::vector<VantVideoMode>& vant_list_video_modes();
// The fullscreen size for a request of width x height: among `modes` those at least that
// large, the one with the smallest width + height; none: the desktop's size.
VantVideoMode vant_choose_fullscreen_mode(const std::vector<VantVideoMode>& modes,
                                          const VantVideoMode& desktop, int width, int height);

// False: don't draw this frame (no context, hidden, or a display switch in progress). True:
// the window lock is held until vant_end_frame and `info` has the client size.
bool vant_begin_frame(PlatformWindow* window, VantFrameInfo* info);
// Presents the frame and releases the window lock; false when it could not be presented.
bool vant_end_frame(PlatformWindow* window);

// The address of an OpenGL entry point of the current context, or nullptr.
void* vant_gl_proc_address(const char* name);

// The window record shared by the window and input halves of the SDL platform layer
// (internal to src/platform).
#pragma once

#include <mutex>
#include <string>

#include <SDL2/SDL.h>

struct InputState;  // the input half's record (input_sdl.cpp)

struct PlatformWindow {
  std::string title;
  int requested_width = 0;
  int requested_height = 0;
  int colour_bits = 0;
  int client_width = 0;  // updated when the system reports a new size
  int client_height = 0;
  bool fullscreen = false;
  bool busy = false;     // a display switch or an interactive move or resize
  bool closing = false;
  std::mutex lock;       // held from vant_begin_frame to vant_end_frame
  SDL_Window* sdl = nullptr;
  SDL_GLContext gl = nullptr;
  InputState* input = nullptr;
};

// ---- between the two halves ------------------------------------------------------------

// Input devices, the cursor pseudo-device and the default aliases (at window creation).
InputState* input_open(PlatformWindow* window);
// "Closing input devices", each device closed and destroyed.
void input_close(PlatformWindow* window);
// Offered every SDL event the window's pump takes; true when it was input (queued as
// events, or a device added or removed).
bool input_on_sdl_event(PlatformWindow* window, const SDL_Event& event);
// Processes every pending SDL event: window events here, the rest to input_on_sdl_event.
void window_pump(PlatformWindow* window);

// The game's window side: the start-up and shutdown steps that need the window, the main
// loop's input, frames and race wired to the platform, bindings and drawing. Lives in the
// game executable only (it links SDL and GL through the platform and drawing layers).
#pragma once

#include "game/game.h"

namespace ks {

// The window's steps of start-up and shutdown, and the main loop.
WindowSteps game_window_steps();

// Ctrl-C and SIGTERM (a desktop logging out) end the loop like the close button does.
void catch_stop_signals();

}  // namespace ks

// The GL state the game sets at start-up and the calls around a frame that need GL.
#pragma once

namespace ks {

// Logs "GL_VENDOR: %s\n", "GL_RENDERER: %s\n", "GL_VERSION: %s\n", "GL_EXTENSIONS: %s\n".
void log_gl_strings();
// Clear colour, back-face culling, row alignment 1, and flat shading when asked.
void set_initial_gl_state(bool flat_shading);
// Waits for the pipeline to finish (--glfinish).
void finish_gl();

}  // namespace ks

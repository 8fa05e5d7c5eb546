/*
 * Logs the driver's identification strings and sets the fixed GL state the game expects from
 * start-up; gl_text substitutes an empty string for a null glGetString result so the log never
 * formats a null pointer.
 */
#include "gfx/gl_state.h"

#include <GL/gl.h>

#include "platform/vant.h"

namespace ks {

namespace {
const char* gl_text(GLenum what) {
  const GLubyte* s = glGetString(what);
  return s != nullptr ? reinterpret_cast<const char*>(s) : "";
}
}  // namespace

void log_gl_strings() {
  vant_log("GL_VENDOR: %s\n", gl_text(GL_VENDOR));
  vant_log("GL_RENDERER: %s\n", gl_text(GL_RENDERER));
  vant_log("GL_VERSION: %s\n", gl_text(GL_VERSION));
  vant_log("GL_EXTENSIONS: %s\n", gl_text(GL_EXTENSIONS));
}

void set_initial_gl_state(bool flat_shading) {
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0.196078f, 0.6f, 0.8f, 0);
  glEnable(GL_CULL_FACE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (flat_shading) glShadeModel(GL_FLAT);
}

void finish_gl() { glFinish(); }

}  // namespace ks

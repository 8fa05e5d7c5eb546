// The preview studio of kessra-view: an offscreen picture of panels, each with its camera,
// a sunny light, a grey floor and a sky for the reflections.
#include "gfx/preview_studio.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cmath>

#include "base/math.h"
#include "gfx/bike_draw.h"
#include "gfx/gl_caps.h"
#include "gfx/models.h"
#include "gfx/shader_programs.h"

namespace ks {

namespace {

// The framebuffer and its colour and depth renderbuffers exist only between begin_studio_frame and
// end_studio_frame. The sky texture stays across frames.
struct Studio {
  GLuint framebuffer = 0, colour = 0, depth = 0;
  GLuint environment = 0;
};
Studio& studio() {
  static Studio s;
  return s;
}

// A studio sky for reflections: the env map's centre is straight up, its rim straight
// down (s, t = normalise(v.xz) * acos(v.y) / 2pi + 0.5), so a light dome over a grey floor.
GLuint studio_environment() {
  Studio& s = studio();
  // glIsTexture also catches a name that no longer refers to a texture in the current context; in
  // that case a new one is made.
  if (s.environment != 0 && glIsTexture(s.environment) == GL_TRUE) return s.environment;
  constexpr int kSize = 64;
  std::array<GLubyte, kSize * kSize * 3> rgb{};
  for (int j = 0; j < kSize; ++j) {
    for (int i = 0; i < kSize; ++i) {
      // x and y run from -0.5 to 0.5 at texel centres. The angle from straight up is the radius
      // times 2π: 0 at the centre, π at radius 0.5. Corners beyond that are held at π by the min.
      const double x = (i + 0.5) / kSize - 0.5, y = (j + 0.5) / kSize - 0.5;
      const double angle = std::sqrt(x * x + y * y) * 2 * kPi;  // from straight up
      // up is 1 at the centre, 0 at radius 0.25 (the horizon) and -1 at radius 0.5 and beyond.
      const double up = std::cos(std::min(angle, kPi));
      double r, g, b;
      if (up > 0) {  // sky: bright at the zenith, paler at the horizon
        // Example: up = 1 gives 150, 180, 235; near the horizon (up close to 0) the colour tends
        // to 230, 240, 225.
        r = 150 + 80 * (1 - up);
        g = 180 + 60 * (1 - up);
        b = 235 - 10 * (1 - up);
      } else {  // floor
        // From 95 just below the horizon down to 65 straight down.
        r = g = b = 95 - 30 * -up;
      }
      GLubyte* p = &rgb[static_cast<size_t>((j * kSize + i) * 3)];
      p[0] = static_cast<GLubyte>(r);
      p[1] = static_cast<GLubyte>(g);
      p[2] = static_cast<GLubyte>(b);
    }
  }
  glGenTextures(1, &s.environment);
  glBindTexture(GL_TEXTURE_2D, s.environment);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kSize, kSize, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return s.environment;
}

void release_framebuffer() {
  Studio& s = studio();
  const GlProcs& e = gl_procs();
  // With no framebuffer there is nothing to free. Otherwise, unbinding first sends drawing back to
  // the window.
  if (s.framebuffer == 0) return;
  e.bind_framebuffer(GL_FRAMEBUFFER_EXT, 0);
  e.delete_framebuffers(1, &s.framebuffer);
  e.delete_renderbuffers(1, &s.colour);
  e.delete_renderbuffers(1, &s.depth);
  s.framebuffer = s.colour = s.depth = 0;
}

bool make_framebuffer(int width, int height) {
  const GlProcs& e = gl_procs();
  // Every entry point is required, including the deletes that the failure path uses; without them
  // the caller draws into the window instead.
  if (e.gen_framebuffers == nullptr || e.bind_framebuffer == nullptr ||
      e.gen_renderbuffers == nullptr || e.renderbuffer_storage == nullptr ||
      e.framebuffer_renderbuffer == nullptr || e.check_framebuffer_status == nullptr ||
      e.delete_framebuffers == nullptr || e.delete_renderbuffers == nullptr ||
      e.bind_renderbuffer == nullptr)
    return false;
  GLint most = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &most);
  // Sizes beyond the renderbuffer limit are refused before anything is generated.
  if (width > most || height > most) return false;
  Studio& s = studio();
  e.gen_framebuffers(1, &s.framebuffer);
  e.bind_framebuffer(GL_FRAMEBUFFER_EXT, s.framebuffer);
  e.gen_renderbuffers(1, &s.colour);
  e.bind_renderbuffer(GL_RENDERBUFFER_EXT, s.colour);
  e.renderbuffer_storage(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
  e.framebuffer_renderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                             s.colour);
  e.gen_renderbuffers(1, &s.depth);
  e.bind_renderbuffer(GL_RENDERBUFFER_EXT, s.depth);
  e.renderbuffer_storage(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, width, height);
  e.framebuffer_renderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                             s.depth);
  // An incomplete framebuffer is freed, so the names go back to 0 and the caller falls back.
  if (e.check_framebuffer_status(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
    release_framebuffer();
    return false;
  }
  return true;
}

std::array<double, 3> unit(std::array<double, 3> v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > 1e-12)) return {0, 0, 0};
  return {v[0] / len, v[1] / len, v[2] / len};
}

std::array<double, 3> cross3(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

bool begin_studio_frame(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // Drops a framebuffer left by an earlier frame before making one of this size.
  release_framebuffer();
  if (!make_framebuffer(width, height)) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The fallback draws into the window's back buffer, and only when the current viewport is at
    // least the requested size.
    if (viewport[2] < width || viewport[3] < height) return false;
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
  }
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  // As a race draws its bikes: cut-out texels pass above 0.75 alpha.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.75f);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_FOG);
  // The shader programs fog whatever GL_FOG says; a density of 0 makes that fog invisible.
  glFogf(GL_FOG_DENSITY, 0);
  glEnable(GL_NORMALIZE);
  glShadeModel(GL_SMOOTH);
  // Back faces are lit as well, with their normals reversed.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The identity stands until the first panel sets the view's own matrix.
  set_bike_environment(studio_environment(), identity);
  return true;
}

void end_studio_frame() {
  release_framebuffer();
  set_bike_environment(0, nullptr);
}

void begin_studio_panel(int x, int y, int width, int height, const float background[3],
                        const StudioCamera& camera) {
  glViewport(x, y, width, height);
  // The scissor limits the clear to this panel, which a viewport alone would not. It is turned off
  // afterwards.
  glScissor(x, y, width, height);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(background[0], background[1], background[2], 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  const double n = camera.near_plane, f = camera.far_plane;
  // Half the height of the near plane. Example: fov_y 60 and near 0.1 give tan 30° × 0.1 ≈ 0.0577.
  // Zero height falls back to an aspect of 1.
  const double t = std::tan(camera.fov_y * kPi / 360.0) * n;
  const double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-t * aspect, t * aspect, -t, t, n, f);
  glMatrixMode(GL_MODELVIEW);

  // Look-at without roll; straight down, "up" on the screen is the bike's front.
  const std::array<double, 3> eye{camera.eye[0], camera.eye[1], camera.eye[2]};
  const std::array<double, 3> fwd =
      unit({camera.target[0] - eye[0], camera.target[1] - eye[1], camera.target[2] - eye[2]});
  std::array<double, 3> side = unit(cross3(fwd, {0, 1, 0}));
  // Looking straight down, fwd × y is zero, so -z is used instead. For fwd (0, -1, 0) this gives
  // side (1, 0, 0) and up (0, 0, -1), so -z points up on the screen.
  if (side == std::array<double, 3>{0, 0, 0}) side = unit(cross3(fwd, {0, 0, -1}));
  const std::array<double, 3> up = cross3(side, fwd);
  // Column-major, so the rows of the rotation are side, up and -fwd; the translation to the eye
  // follows.
  const GLdouble view[16] = {side[0], up[0], -fwd[0], 0, side[1], up[1], -fwd[1], 0,
                             side[2], up[2], -fwd[2], 0, 0,      0,     0,       1};
  glLoadMatrixd(view);
  glTranslated(-eye[0], -eye[1], -eye[2]);

  // A sunny day: the sun high behind the camera's right shoulder.
  const std::array<double, 3> sun =
      unit({0.45 * side[0] - 0.5 * fwd[0], 1.0, 0.45 * side[2] - 0.5 * fwd[2]});
  // w = 0 makes the light directional. GL transforms the direction by the view matrix that is
  // already loaded, so it stays fixed in the world.
  const GLfloat position[4] = {static_cast<GLfloat>(sun[0]), static_cast<GLfloat>(sun[1]),
                               static_cast<GLfloat>(sun[2]), 0};
  const GLfloat sun_colour[4] = {0.9f, 0.87f, 0.8f, 1};
  const GLfloat ambient[4] = {0.34f, 0.36f, 0.4f, 1};
  const GLfloat global_ambient[4] = {0.1f, 0.1f, 0.11f, 1};
  // Unlit parts override these and put them back from the scene's record.
  SceneLighting& scene = scene_lighting();
  // Recorded so that unlit parts restore these values rather than the defaults.
  std::copy(global_ambient, global_ambient + 4, scene.model_ambient);
  std::copy(ambient, ambient + 4, scene.light_ambient);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, sun_colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, sun_colour);
  glEnable(GL_LIGHT0);

  // The environment matrix is the view orientation (rows: the camera's axes in the
  // world), as in a race.
  const float env[9] = {
      static_cast<float>(side[0]), static_cast<float>(side[1]), static_cast<float>(side[2]),
      static_cast<float>(up[0]),   static_cast<float>(up[1]),   static_cast<float>(up[2]),
      static_cast<float>(-fwd[0]), static_cast<float>(-fwd[1]), static_cast<float>(-fwd[2])};
  set_bike_environment(studio_environment(), env);
}

void draw_studio_floor(float y, float cx, float cz, float half_size) {
  // The floor uses fixed-function materials, so any shader program is switched off first.
  if (shaders_in_use()) use_program(kFixedFunction);
  const GLfloat grey[4] = {0.55f, 0.55f, 0.53f, 1};
  const GLfloat none[4] = {0, 0, 0, 1};
  glEnable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, grey);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  glBegin(GL_QUADS);
  // The corners wind counter-clockwise seen from +y, so with back faces culled the floor shows
  // only from above.
  glNormal3f(0, 1, 0);
  glVertex3f(cx - half_size, y, cz - half_size);
  glVertex3f(cx - half_size, y, cz + half_size);
  glVertex3f(cx + half_size, y, cz + half_size);
  glVertex3f(cx + half_size, y, cz - half_size);
  glEnd();
  // Texturing is turned back on for the models drawn after the floor.
  glEnable(GL_TEXTURE_2D);
}

}  // namespace ks

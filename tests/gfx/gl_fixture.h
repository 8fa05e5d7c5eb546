// A GL context for the drawing layer's tests: one small window, opened once per program
// under the virtual X server that ctest starts.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/vant.h"
#include "platform/vant_window.h"

namespace ks {

// The one window of the test program, opened on first use.
inline PlatformWindow* shared_gl_window() {
  static PlatformWindow* window = vant_open_gl_window("gfx test", 256, 256, 32, 0, 24, 0, 0);
  return window;
}

class GlTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 256;

  static void SetUpTestSuite() {
    if (window_ == nullptr) window_ = shared_gl_window();
    ASSERT_NE(window_, nullptr) << "no GL window: " << vant_last_error();
  }
  void SetUp() override { ASSERT_NE(window_, nullptr); }

  // The frame buffer's pixels, RGB, rows bottom to top.
  static std::vector<unsigned char> read_pixels() {
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  }

  // The light that lighting tests work out by hand: from +z of the eye (set it with an
  // identity model-view), light-model ambient 0.2, light ambient 0.1 and diffuse 0.6,
  // material ambient 0.2 and diffuse 0.8.
  static void known_light() {
    const float position[4] = {0, 0, 1, 0};
    const float lm_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    const float l_ambient[4] = {0.1f, 0.1f, 0.1f, 1};
    const float l_diffuse[4] = {0.6f, 0.6f, 0.6f, 1};
    const float m_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    const float m_diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, lm_ambient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, l_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, l_diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m_ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m_diffuse);
  }

  static inline PlatformWindow* window_ = nullptr;
};

}  // namespace ks

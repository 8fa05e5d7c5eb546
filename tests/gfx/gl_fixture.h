// A GL context for the drawing layer's tests: one small window, opened once per program
// under the virtual X server that ctest starts.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/vant.h"
#include "platform/vant_window.h"

namespace ks {

class GlTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 256;

  static void SetUpTestSuite() {
    if (window_ == nullptr)
      window_ = vant_open_gl_window("gfx test", kWidth, kHeight, 32, 0, 24, 0, 0);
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

  static inline PlatformWindow* window_ = nullptr;
};

}  // namespace ks

// The preview studio of kessra-view: an offscreen picture of panels, each with its camera,
// a sunny light, a grey floor and a sky for the reflections.
#pragma once

#include <array>

namespace ks {

struct StudioCamera {
  std::array<float, 3> eye{0, 0, 10};
  std::array<float, 3> target{0, 0, 0};
  float fov_y = 30;  // degrees
  float near_plane = 0.25f, far_plane = 1000;
};

// Starts a width x height picture: an offscreen buffer when the driver offers one (else the
// window's back buffer, which must be that large), depth test, alpha test as in a race and
// the studio's environment. False when no buffer could be had.
bool begin_studio_frame(int width, int height);
// Releases the offscreen buffer (after the pixels are read).
void end_studio_frame();
// One panel of the picture: clears it to `background`, sets its projection and view and a
// sunny light from above behind the camera's right shoulder.
void begin_studio_panel(int x, int y, int width, int height, const float background[3],
                        const StudioCamera& camera);
// A plain grey floor at height y, `half_size` feet each way from (cx, cz).
void draw_studio_floor(float y, float cx, float cz, float half_size);

}  // namespace ks

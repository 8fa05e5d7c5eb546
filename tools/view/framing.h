// Where kessra-view puts its cameras: the named angles, the panels of a contact sheet, a
// camera that fits a box into a panel, and the supersampled picture shrunk to its size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/preview_studio.h"

namespace ks::view {

struct Box {
  std::array<double, 3> lo{1e30, 1e30, 1e30};
  std::array<double, 3> hi{-1e30, -1e30, -1e30};
  void add(const std::array<double, 3>& p, double margin = 0);
  bool empty() const { return lo[0] > hi[0]; }
  std::array<double, 3> centre() const;
};

struct Angle {
  const char* name;
  std::array<double, 3> direction;  // from the subject towards the eye (bike coordinates)
  const char* what;
};
// side, left, front, rear, front34, rear34, top, closeup.
const std::vector<Angle>& angles();
const Angle* find_angle(const std::string& name);

struct Panel {
  int x = 0, y = 0, width = 0, height = 0;  // GL window coordinates (y up)
};
// `count` panels of a width x height picture, in reading order, rows of up to three.
std::vector<Panel> layout_panels(int count, int width, int height);

// A camera looking along -direction at the box, far enough for every corner to fit the
// panel with a margin.
StudioCamera fit_camera(const Box& box, const std::array<double, 3>& direction,
                        double aspect, float fov_y);

// Averages factor x factor blocks of an RGB picture.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& rgb, int width, int height, int factor);

}  // namespace ks::view

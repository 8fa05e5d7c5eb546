/*
 * Provides the geometry for offscreen pictures: a growable axis-aligned box, a fixed table of
 * named view directions, a grid of panels in GL window coordinates, a camera fitted to a box from
 * a direction, and a box filter that shrinks an RGB image. A caller gathers a Box from points and
 * lays out one Panel per angle. It then fits a StudioCamera per panel from the Box and that
 * angle's direction, and after reading back the larger frame shrinks it by the supersample factor.
 */
#include "framing.h"

#include <algorithm>
#include <cmath>

#include "base/math.h"

namespace ks::view {

// A new box starts at lo 1e30 and hi -1e30, so the first call sets both corners: p (1,2,3) with
// margin 0.5 gives lo (0.5,1.5,2.5) and hi (1.5,2.5,3.5).
void Box::add(const std::array<double, 3>& p, double margin) {
  for (size_t k = 0; k < 3; ++k) {
    lo[k] = std::min(lo[k], p[k] - margin);
    hi[k] = std::max(hi[k], p[k] + margin);
  }
}

std::array<double, 3> Box::centre() const {
  return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
}

const std::vector<Angle>& angles() {
  // The bike faces -z with x to the rider's right.
  static const std::vector<Angle> list = {
      {"side", {1, 0.12, 0}, "from the right, slightly above"},
      {"left", {-1, 0.12, 0}, "from the left (chain side)"},
      {"front", {0, 0.15, -1}, "head on"},
      {"rear", {0, 0.15, 1}, "from behind"},
      {"front34", {0.8, 0.4, -0.75}, "front three-quarter, right"},
      {"rear34", {-0.8, 0.4, 0.75}, "rear three-quarter, left"},
      {"top", {0, 1, 0}, "straight down, front up"},
      {"closeup", {-0.55, 0.45, -0.7}, "the cockpit, front left and close"},
  };
  return list;
}

// Linear search of the static table; the pointer stays valid for the whole run, and an unknown
// name gives nullptr.
const Angle* find_angle(const std::string& name) {
  for (const Angle& a : angles())
    if (name == a.name) return &a;
  return nullptr;
}

std::vector<Panel> layout_panels(int count, int width, int height) {
  std::vector<Panel> out;
  if (count <= 0) return out;
  // Four panels make a 2 x 2 grid, otherwise up to three per row: 5 panels give 3 columns and 2
  // rows.
  const int columns = count == 4 ? 2 : std::min(count, 3);
  const int rows = (count + columns - 1) / columns;
  for (int i = 0; i < count; ++i) {
    const int c = i % columns, r = i / columns;
    Panel p;
    // Edges come from integer division of the full size, so neighbours share edges with no gap:
    // 1024 wide in 3 columns gives x 0, 341, 682 and widths 341, 341, 342.
    p.x = width * c / columns;
    p.width = width * (c + 1) / columns - p.x;
    const int top = height * r / rows, bottom = height * (r + 1) / rows;
    p.y = height - bottom;  // GL counts rows from the bottom
    p.height = bottom - top;
    out.push_back(p);
  }
  return out;
}

StudioCamera fit_camera(const Box& box, const std::array<double, 3>& direction, double aspect,
                        float fov_y) {
  const Vec3d c = box.centre();
  Vec3d back = direction;
  const double len = length(back);
  back = len > 0 ? scale(back, 1 / len) : Vec3d{0, 0, 1};
  const Vec3d fwd = scale(back, -1);
  Vec3d side = cross(fwd, {0, 1, 0});
  // Looking straight down, fwd is parallel to world up and the cross product vanishes; crossing
  // with -z gives side +x and up -z, putting the bike's front at the panel's top.
  if (length(side) < 1e-9) side = cross(fwd, {0, 0, -1});
  side = scale(side, 1 / length(side));
  const Vec3d up = cross(side, fwd);

  // Corner by corner, the distance at which it falls inside the frustum, with a margin.
  const double tan_y = std::tan(fov_y * kPi / 360.0) * 0.9;
  const double tan_x = tan_y * aspect;
  double distance = 1;
  for (int i = 0; i < 8; ++i) {
    const Vec3d p{(i & 1) ? box.hi[0] : box.lo[0], (i & 2) ? box.hi[1] : box.lo[1],
                  (i & 4) ? box.hi[2] : box.lo[2]};
    const Vec3d d = sub(p, c);
    const double x = std::fabs(dot(d, side)), y = std::fabs(dot(d, up)), z = dot(d, fwd);
    // The eye sits distance behind the centre along back, so a corner with offset x and depth z
    // along fwd fits when x / (distance + z) <= tan_x, i.e. distance >= x / tan_x - z; the largest
    // over both axes and all eight corners wins, never below 1.
    distance = std::max({distance, x / tan_x - z, y / tan_y - z});
  }
  StudioCamera cam;
  const Vec3d eye = add(c, scale(back, distance));
  for (size_t k = 0; k < 3; ++k) {
    cam.eye[k] = static_cast<float>(eye[k]);
    cam.target[k] = static_cast<float>(c[k]);
  }
  cam.fov_y = fov_y;
  // Far enough for the floor to reach the horizon.
  cam.near_plane = static_cast<float>(std::max(0.05, distance * 0.05));
  cam.far_plane = static_cast<float>(distance * 20 + 5000);
  return cam;
}

std::vector<uint8_t> shrink(const std::vector<uint8_t>& rgb, int width, int height,
                            int factor) {
  if (factor <= 1) return rgb;
  // Rows or columns that do not fill a whole block are dropped by the integer division.
  const int w = width / factor, h = height / factor;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  const int n = factor * factor;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int j = 0; j < factor; ++j)
          for (int i = 0; i < factor; ++i)
            sum += rgb[(static_cast<size_t>(y * factor + j) * width + (x * factor + i)) * 3 + k];
        // Adding n / 2 rounds to nearest: with factor 2, a block of 10, 11, 11, 12 sums to 44 and
        // gives (44 + 2) / 4 = 11.
        out[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

}  // namespace ks::view

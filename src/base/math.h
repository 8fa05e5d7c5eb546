// Small math shared by every layer: pi, the 3-vector of the physics and the ground-plane
// 2-vector of the tools.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace ks {

inline constexpr double kPi = std::numbers::pi;

// ---- 3-vectors ---------------------------------------------------------------------------

using Vec3d = std::array<double, 3>;

inline Vec3d add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3d scale(const Vec3d& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3d cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(const Vec3d& a) { return std::sqrt(dot(a, a)); }

// ---- ground-plane 2-vectors (x and z) -------------------------------------------------------

struct Vec2d {
  double x = 0, z = 0;
};
inline Vec2d operator+(Vec2d a, Vec2d b) { return {a.x + b.x, a.z + b.z}; }
inline Vec2d operator-(Vec2d a, Vec2d b) { return {a.x - b.x, a.z - b.z}; }
inline Vec2d operator*(Vec2d a, double k) { return {a.x * k, a.z * k}; }
inline double dot(Vec2d a, Vec2d b) { return a.x * b.x + a.z * b.z; }
// Positive when b lies to the +z side of a walking along +x.
inline double cross(Vec2d a, Vec2d b) { return a.x * b.z - a.z * b.x; }
inline double length(Vec2d a) { return std::sqrt(dot(a, a)); }

}  // namespace ks

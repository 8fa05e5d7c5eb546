// The scene's cameras as plain numbers: the projection's half-extents, the chase and orbit
// camera, the rider's-eye camera, the aimed track and free cameras, and keyframed camera
// paths with their key files. Nothing here touches GL.
//
// A view is an eye and an orientation whose rows are the camera's right, up and backward
// axes in world coordinates (feet, y up).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/math.h"
#include "track/cameras.h"

namespace ks {

struct BikeState;
struct HeightField;

struct View {
  std::array<double, 3> eye{};
  std::array<double, 9> orientation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // rows: right, up, back
  double fov = 90;  // degrees, for a 4:3 frame
};

// The frustum's half-extents at unit distance. Wider than 4:3 keeps the 4:3 vertical
// extent and sees more to the sides; narrower keeps the horizontal one.
struct Extents {
  double horizontal = 1;
  double vertical = 0.75;
};
Extents projection_extents(int width, int height, double fov_degrees);

// The chase camera (controls active) and the orbit camera (not), about the chase centre
// carried by the frame body.
struct ChaseSettings {
  std::array<double, 3> centre{0, 2.52, 0.52};  // in the frame body's coordinates
  bool controls_active = true;
  bool rigid = false;
  double distance = 10, height = 5;  // third-person distance and height
  double orbit_angle = 0, orbit_height = 5, orbit_distance = 10;
  double fov = 110;
};
View chase_view(const BikeState& bike, const HeightField* hf, const ChaseSettings& s);

// The rider's eye: `height` is the fraction from the head down to the frame's origin,
// `angle_degrees` tips the view down.
View first_person_view(const BikeState& bike, double height, double angle_degrees, double fov);

// A track or free camera looking along its yaw and pitch.
View aimed_view(const Camera& camera);

// ---- keyframed paths ----------------------------------------------------------------------

// Keys kept sorted by tic.
struct CameraPath {
  std::vector<CameraKey> keys;
};
CameraPath& camera_path();

void add_camera_key(CameraPath& path, const CameraKey& key);
// The view along the path at `tic`: Hermite positions, interpolated rotations, the end keys
// held outside. False with no keys.
bool camera_path_at(const CameraPath& path, double tic, View& out);

std::array<float, 4> orientation_to_quaternion(const std::array<double, 9>& m);
std::array<double, 9> quaternion_to_orientation(const std::array<float, 4>& q);

// "@keycam/NAME" (spaces trimmed). Loading replaces the path only when every line reads.
bool save_camera_keys(const CameraPath& path, const std::string& name);
bool load_camera_keys(CameraPath& path, const std::string& name);

}  // namespace ks

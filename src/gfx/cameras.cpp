// Sections: projection - chase and orbit - rider's eye - aimed cameras -
// keyframed paths - key files.
#include "gfx/cameras.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <ode/ode.h>

#include "fs/vfs.h"
#include "physics/bike_catalog.h"
#include "physics/bike_state.h"
#include "track/cameras.h"
#include "track/heightfield.h"

namespace ks {

namespace {

Vec3d unit(const Vec3d& v) {
  const double l = length(v);
  // A zero vector gives zero rather than dividing by zero.
  return l > 0 ? scale(v, 1 / l) : Vec3d{0, 0, 0};
}

// Frame body coordinates to world.
Vec3d body_to_world(dBodyID body, const Vec3d& p) {
  dVector3 out;
  // p is in frame body coordinates.
  dBodyGetRelPointPos(body, p[0], p[1], p[2], out);
  return {out[0], out[1], out[2]};
}

Vec3d vec(const BikeVec3& v) { return {v.x, v.y, v.z}; }

void set_rows(View& v, const Vec3d& right, const Vec3d& up, const Vec3d& back) {
  // The orientation is row-major, with rows right, up and back.
  for (size_t k = 0; k < 3; ++k) {
    v.orientation[k] = right[k];
    v.orientation[3 + k] = up[k];
    v.orientation[6 + k] = back[k];
  }
}

// The view from `eye` towards `at` with no roll.
void look_at(View& v, const Vec3d& at) {
  const Vec3d e = v.eye;
  const Vec3d back = unit(sub(e, at));
  // right is the horizontal vector (dz, 0, −dx) across the line of sight, and up is back × right
  // before normalising. Example: an eye at (0,0,10) looking at the origin gives right (1,0,0) and
  // up (0,1,0). An eye straight above `at` gives a zero right row.
  const Vec3d right = unit({e[2] - at[2], 0, -(e[0] - at[0])});
  const double dx = e[0] - at[0], dy = e[1] - at[1], dz = e[2] - at[2];
  const Vec3d up = unit({dy * (at[0] - e[0]), dz * dz + dx * dx, -dz * dy});
  set_rows(v, right, up, back);
}

}  // namespace

// ---- projection ---------------------------------------------------------------------------

Extents projection_extents(int width, int height, double fov_degrees) {
  // t is the tangent of half the field of view. Screens wider than 4:3 keep the vertical extent at
  // 0.75t and widen the horizontal one; narrower ones keep horizontal t. Example: fov 90 at
  // 1920x1080 gives vertical 0.75 and horizontal 1.333. A height of 0 counts as 4:3.
  const double t = std::tan(fov_degrees * kPi / 360);
  Extents e;
  const double aspect = height > 0 ? static_cast<double>(width) / height : 4.0 / 3.0;
  if (aspect > 4.0 / 3.0) {
    e.vertical = 0.75 * t;
    e.horizontal = e.vertical * aspect;
  } else {
    e.horizontal = t;
    e.vertical = t / aspect;
  }
  return e;
}

// ---- chase and orbit ----------------------------------------------------------------------

View chase_view(const BikeState& bike, const HeightField* hf, const ChaseSettings& s) {
  const dBodyID frame = bike.bodies[kFrameBody];
  const Vec3d p = body_to_world(frame, s.centre);
  Vec3d d;
  double distance, height;
  if (s.controls_active) {
    distance = s.distance;
    height = s.height;
    const dReal* r = dBodyGetRotation(frame);
    // This is the third column of ODE's row-major rotation, negated.
    const Vec3d f{-r[2], -r[6], -r[10]};  // the body's -z axis in the world
    const dReal* lv = dBodyGetLinearVel(frame);
    const Vec3d v{lv[0], 0, lv[2]};
    const double speed = length(v);
    // rigid puts the camera straight behind the bike. At speed 30 or more it trails the horizontal
    // velocity. Below that it blends from behind the bike at speed 10 to the velocity at 30.
    // Example: speed 20 gives weight 0.5, so d = −(f + 0.5(v − f)).
    if (s.rigid) d = {-f[0], 0, -f[2]};
    else if (speed >= 30) d = scale(v, -1);
    else d = scale(add(f, scale(sub(v, f), std::clamp((speed - 10) / 20, 0.0, 1.0))), -1);
  } else {
    distance = s.orbit_distance;
    height = s.orbit_height;
    d = {std::sin(s.orbit_angle), 0, std::cos(s.orbit_angle)};
  }
  View v;
  v.fov = s.fov;
  const double dl = length(d);
  // A zero direction puts the eye at +z from the centre.
  v.eye = dl > 0 ? add(p, scale(d, distance / dl)) : add(p, Vec3d{0, 0, distance});
  const double ground = hf != nullptr ? smoothed_ground_height(*hf, v.eye[0], v.eye[2]) : 0;
  // The eye stays at least 5 above the smoothed ground under it.
  v.eye[1] = std::max(ground + 5, p[1] + height);
  look_at(v, p);
  return v;
}

// ---- rider's eye ---------------------------------------------------------------------------

View first_person_view(const BikeState& bike, double height, double angle_degrees, double fov) {
  const dBodyID frame = bike.bodies[kFrameBody];
  const BikeModelInfo& m = bike_catalog()[static_cast<size_t>(bike.model)];
  // The helmet's eye line above the rider body at rest, in frame coordinates; the lower
  // reference is the frame's own origin.
  const Vec3d head = add(sub(vec(m.rider_pos), vec(m.frame_pos)), Vec3d{0, 1.3, -0.08});
  // A height of 0 puts the eye at the helmet line and a height of 1 at the frame origin; the value
  // is clamped to that range.
  const Vec3d local = scale(head, 1 - std::clamp(height, 0.0, 1.0));
  View v;
  v.fov = fov;
  v.eye = body_to_world(frame, local);
  const dReal* r = dBodyGetRotation(frame);
  const Vec3d x{r[0], r[4], r[8]}, y{r[1], r[5], r[9]}, z{r[2], r[6], r[10]};
  const double a = angle_degrees * kPi / 180, c = std::cos(a), sn = std::sin(a);
  // The x, y and z body axes are the columns of ODE's rotation. The angle tilts up and back about
  // x, so an angle of 0 gives the rows x, y and z.
  set_rows(v, x, sub(scale(y, c), scale(z, sn)), add(scale(z, c), scale(y, sn)));
  return v;
}

// ---- aimed cameras -------------------------------------------------------------------------

View aimed_view(const Camera& camera) {
  View v;
  v.fov = camera.fov;
  v.eye = {camera.position[0], camera.position[1], camera.position[2]};
  const double cp = std::cos(camera.pitch);
  // back points opposite the view direction. Example: yaw 0 and pitch 0 give back (0,0,−1), so the
  // camera looks along +z.
  const Vec3d back{-std::sin(camera.yaw) * cp, -std::sin(camera.pitch),
                   -std::cos(camera.yaw) * cp};
  Vec3d right = unit({back[2], 0, -back[0]});
  // When the camera looks straight up or down, the horizontal right vector vanishes and is taken
  // from yaw alone.
  if (length(right) == 0) right = {std::cos(camera.yaw), 0, -std::sin(camera.yaw)};
  set_rows(v, right, cross(back, right), back);
  return v;
}

// ---- keyframed paths -----------------------------------------------------------------------

CameraPath& camera_path() {
  static CameraPath p;
  return p;
}

void add_camera_key(CameraPath& path, const CameraKey& key) {
  // upper_bound puts a key after every existing key with the same tic, so the keys stay sorted and
  // equal tics keep their order of insertion.
  auto at = std::upper_bound(path.keys.begin(), path.keys.end(), key.tic,
                             [](int tic, const CameraKey& k) { return tic < k.tic; });
  path.keys.insert(at, key);
}

std::array<float, 4> orientation_to_quaternion(const std::array<double, 9>& m) {
  // Rows are the camera axes, so the camera-to-world rotation is the transpose.
  auto r = [&](int i, int j) { return m[static_cast<size_t>(j * 3 + i)]; };
  const double trace = r(0, 0) + r(1, 1) + r(2, 2);
  double x, y, z, w;
  // The branch picks the largest of the trace and the diagonal, which keeps s well away from zero.
  // Example: the identity gives trace 3, s = 4, w = 1 and x = y = z = 0.
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    w = s / 4;
    x = (r(2, 1) - r(1, 2)) / s;
    y = (r(0, 2) - r(2, 0)) / s;
    z = (r(1, 0) - r(0, 1)) / s;
  } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
    const double s = std::sqrt(1 + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
    w = (r(2, 1) - r(1, 2)) / s;
    x = s / 4;
    y = (r(0, 1) + r(1, 0)) / s;
    z = (r(0, 2) + r(2, 0)) / s;
  } else if (r(1, 1) > r(2, 2)) {
    const double s = std::sqrt(1 + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
    w = (r(0, 2) - r(2, 0)) / s;
    x = (r(0, 1) + r(1, 0)) / s;
    y = s / 4;
    z = (r(1, 2) + r(2, 1)) / s;
  } else {
    const double s = std::sqrt(1 + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
    w = (r(1, 0) - r(0, 1)) / s;
    x = (r(0, 2) + r(2, 0)) / s;
    y = (r(1, 2) + r(2, 1)) / s;
    z = s / 4;
  }
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
          static_cast<float>(w)};
}

std::array<double, 9> quaternion_to_orientation(const std::array<float, 4>& q) {
  double x = q[0], y = q[1], z = q[2], w = q[3];
  // A zero quaternion becomes the identity rotation.
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n > 0) {
    x /= n;
    y /= n;
    z /= n;
    w /= n;
  } else {
    w = 1;
  }
  // Camera-to-world rotation R; the orientation's rows are its columns.
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  std::array<double, 9> m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[static_cast<size_t>(j * 3 + i)] = r[i][j];
  return m;
}

namespace {

std::array<double, 4> slerp(std::array<double, 4> a, std::array<double, 4> b, double s) {
  double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  double wa = 1 - s, wb = s;
  // Nearly equal quaternions use linear weights, so nothing is divided by the sine of a tiny
  // angle. The result is normalised later in quaternion_to_orientation.
  if (d < 0.9995) {
    const double angle = std::acos(std::clamp(d, -1.0, 1.0));
    wa = std::sin((1 - s) * angle) / std::sin(angle);
    wb = std::sin(s * angle) / std::sin(angle);
  }
  std::array<double, 4> out{};
  for (size_t k = 0; k < 4; ++k) out[k] = wa * a[k] + wb * b[k];
  return out;
}

std::array<double, 4> quat(const CameraKey& k) {
  return {k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3]};
}

}  // namespace

bool camera_path_at(const CameraPath& path, double tic, View& out) {
  const std::vector<CameraKey>& keys = path.keys;
  if (keys.empty()) return false;
  const int n = static_cast<int>(keys.size());
  // k1: the first key after tic.
  int k1 = 0;
  while (k1 < n && keys[static_cast<size_t>(k1)].tic <= tic) ++k1;
  auto at = [&](int i) -> const CameraKey& { return keys[static_cast<size_t>(i)]; };
  // Before the first key, or at or after the last one, the view holds that end key's eye and
  // orientation.
  if (k1 == 0 || k1 == n) {
    const CameraKey& end = at(k1 == 0 ? 0 : n - 1);
    out.eye = {end.position[0], end.position[1], end.position[2]};
    out.orientation = quaternion_to_orientation(end.rotation);
    return true;
  }
  const int k0 = k1 - 1;
  const double t0 = at(k0).tic, t1 = at(k1).tic;
  const double span = t1 - t0;
  const double s = span > 0 ? std::clamp((tic - t0) / span, 0.0, 1.0) : 0.0;
  // Tangents: half the neighbours' difference, scaled to this segment's length.
  auto tangent = [&](int k, int axis) {
    // End keys get a zero tangent. Example: keys at tics 0, 10 and 30 with x = 0, 10 and 20, in
    // the segment from key 1 to key 2: span 20, own 10, so the tangent at key 1 is 0.5·20·20/10 =
    // 20.
    if (k - 1 < 0 || k + 1 >= n) return 0.0;
    const double before = at(k).tic - at(k - 1).tic, after = at(k + 1).tic - at(k).tic;
    const double own = k == k0 ? before : after;
    if (own <= 0) return 0.0;
    return 0.5 * (at(k + 1).position[static_cast<size_t>(axis)] -
                  at(k - 1).position[static_cast<size_t>(axis)]) * span / own;
  };
  const double s2 = s * s, s3 = s2 * s;
  // These are the cubic Hermite weights. s = 0 gives exactly key k0's position and s = 1 gives key
  // k1's.
  const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2,
               h11 = s3 - s2;
  for (int a = 0; a < 3; ++a)
    out.eye[static_cast<size_t>(a)] = h00 * at(k0).position[static_cast<size_t>(a)] +
                                      h10 * tangent(k0, a) +
                                      h01 * at(k1).position[static_cast<size_t>(a)] +
                                      h11 * tangent(k1, a);
  std::array<double, 4> q0 = quat(at(k0)), q1 = quat(at(k1));
  // If the dot product is negative, q1 is negated so slerp takes the shorter arc.
  if (q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3] < 0)
    for (double& c : q1) c = -c;
  const std::array<double, 4> q = slerp(q0, q1, s);
  out.orientation = quaternion_to_orientation(
      {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
       static_cast<float>(q[3])});
  return true;
}

// ---- key files -------------------------------------------------------------------------------

namespace {

std::string key_file(const std::string& name) {
  // Spaces are trimmed from both ends. A name of only spaces gives "", and both callers then
  // return false.
  const size_t a = name.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  const size_t b = name.find_last_not_of(' ');
  return "@keycam/" + name.substr(a, b - a + 1);
}

}  // namespace

bool save_camera_keys(const CameraPath& path, const std::string& name) {
  const std::string file = key_file(name);
  if (file.empty()) return false;
  VfsFile* f = vfs_open_replace(file.c_str());
  if (f == nullptr) return false;
  write_camera_keys(f, path.keys);
  // The result is that of the commit alone.
  return vfs_commit(f);
}

bool load_camera_keys(CameraPath& path, const std::string& name) {
  const std::string file = key_file(name);
  if (file.empty()) return false;
  VfsFile* f = vfs_open(file.c_str(), "r");
  if (f == nullptr) return false;
  std::vector<CameraKey> keys;
  const bool ok = read_camera_keys(f, keys);
  vfs_close(f);
  if (!ok) return false;  // the path stays as it was
  CameraPath read;
  // Inserting through add_camera_key keeps the path sorted by tic whatever order the file holds.
  for (const CameraKey& k : keys) add_camera_key(read, k);
  // The caller's path is replaced only after the whole file has been read.
  path = std::move(read);
  return true;
}

}  // namespace ks

// Sections: sphere test - shape contacts - bike contacts and the crash rule - knockout.
#include "physics/terrain_contact.h"

#include <algorithm>
#include <cmath>

#include "base/math.h"
#include "physics/bike_catalog.h"
#include "physics/bike_state.h"
#include "physics/rider_pose.h"
#include "physics/terrain_triangles.h"
#include "physics/world.h"
#include "track/collision_shape.h"
#include "track/heightfield.h"

namespace ks {

using namespace contact_detail;

// Extra crash ticks per crash count: set_knockout_ticks writes it, reset_knockout_ticks clears it
// and crash_ticks reads it.
KnockoutTable knockout_ticks;

namespace {


// Body spheres are stiffer than tyres and fixed: spring 2500, damper 250.
constexpr double kShapeSpring = 2500;
constexpr double kShapeDamper = 250;

// The crash rule: the rider lands upside down faster than this.
constexpr double kCrashSpeed = 5.0;
// Every crash lasts at least this many ticks, and crash_ticks adds the table entry on top.
constexpr int kCrashBaseTicks = 512;

// Projects p onto a-b with t clamped to [0, 1]; a zero-length segment gives a. Example: a=(0,0,0),
// b=(2,0,0), p=(3,1,0) gives t=1.5, clamped to 1, so b.
Vec3d closest_on_segment(const Vec3d& p, const Vec3d& a, const Vec3d& b) {
  const Vec3d e = sub(b, a);
  const double ee = dot(e, e);
  const double t = ee > 0 ? std::clamp(dot(sub(p, a), e) / ee, 0.0, 1.0) : 0.0;
  return add(a, scale(e, t));
}

// h is the centre's signed height over the plane. The contact point is placed on the sphere
// surface opposite the normal, and depth is r minus the gap. Example: r=0.5, h=0.2 gives depth
// 0.3.
bool sphere_triangle(const Triangle& tri, const Vec3d& p, double r, GroundHit& hit) {
  const Vec3d& n = tri.normal;
  const double h = dot(n, sub(p, tri.v[0]));
  if (h > r) return false;
  if (projects_inside(tri, p)) {
    if (h < -r) return false;  // passed through from below
    hit = {true, sub(p, scale(n, r)), n, r - h};
    return true;
  }
  // Outside the face: the nearest point of the outline, on an edge or at a corner.
  Vec3d nearest{};
  double best = INFINITY;
  for (int k = 0; k < 3; ++k) {
    const Vec3d x = closest_on_segment(p, tri.v[k], tri.v[(k + 1) % 3]);
    const double d = length(sub(p, x));
    if (d < best) {
      best = d;
      nearest = x;
    }
  }
  // Written negated so that a NaN distance also counts as no contact.
  if (!(best < r)) return false;
  // A centre lying on the outline has no direction to it, so the face normal is used.
  Vec3d normal = best > 1e-12 ? scale(sub(p, nearest), 1.0 / best) : n;
  hit = {true, sub(p, scale(normal, r)), normal, r - best};
  return true;
}

void add_ground_joint(dBodyID body, const GroundHit& hit, double mu, double erp, double cfm,
                      dJointFeedback* feedback) {
  // Without a world or contact group the hit is still detected, but no joint is made.
  if (g_physics.world == nullptr || g_physics.contact_group == nullptr) return;
  dContact c{};
  c.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
  c.surface.mu = mu;
  c.surface.soft_erp = erp;
  c.surface.soft_cfm = cfm;
  for (int k = 0; k < 3; ++k) {
    c.geom.pos[k] = hit.point[static_cast<size_t>(k)];
    c.geom.normal[k] = hit.normal[static_cast<size_t>(k)];
  }
  c.geom.depth = hit.depth;
  add_contact_joint(c, body, nullptr, feedback);
}

// Tests body `which` in its current pose; a missing shape or body means no contact.
bool body_shape_contacts(BikeState& bike, int which, const HeightField& hf) {
  auto& shape = bike.shapes[static_cast<size_t>(which)];
  dBodyID body = bike.bodies[static_cast<size_t>(which)];
  if (!shape || body == nullptr) return false;
  return shape_ground_contacts(*shape, body, dBodyGetPosition(body), dBodyGetRotation(body),
                               hf);
}

}  // namespace

// The rider leaves the bike: the rider joint lets go, and the feet go on from where the
// pose had them, with the rider body's motion there.
void crash_rider_off(BikeState& bike, const HeightField& hf) {
  dJointID rider_joint = bike.joints[kRiderJoint];
  if (rider_joint != nullptr) dJointAttach(rider_joint, nullptr, nullptr);
  dBodyID rider = bike.bodies[kRiderBody];
  // Each foot keeps its pose position and takes the rider body's velocity at that point, or zero
  // if there is no rider body.
  const RiderFeet feet = rider_feet(bike, hf);
  for (size_t k = 0; k < 2; ++k) {
    const Vec3d& p = feet.position[k];
    dVector3 v{0, 0, 0, 0};
    if (rider != nullptr) dBodyGetPointVel(rider, p[0], p[1], p[2], v);
    for (size_t c = 0; c < 3; ++c) {
      bike.rider_feet[k].position[c] = static_cast<float>(p[c]);
      bike.rider_feet[k].velocity[c] = static_cast<float>(v[c]);
    }
  }
  // The counter is set from the count before it is incremented, so the first crash uses entry 0.
  bike.crash.counter = crash_ticks(bike.crash.count);
  ++bike.crash.count;
}


// ---- sphere test --------------------------------------------------------------------------

GroundHit sphere_terrain_test(const HeightField& hf, const Vec3d& centre, double radius) {
  GroundHit best;
  // A default GroundHit means no touch; it is returned for a non-positive or NaN radius and for a
  // non-finite centre.
  if (!(radius > 0)) return best;
  for (double v : centre) {
    if (!std::isfinite(v)) return best;
  }
  // The lowest point of the sphere is centre[1] - radius; if no sample reaches it, the triangle
  // walk is skipped.
  if (!ground_may_reach(hf, centre[0] - radius, centre[0] + radius, centre[2] - radius,
                        centre[2] + radius, centre[1] - radius)) {
    return best;
  }
  for_each_triangle(hf, centre[0] - radius, centre[0] + radius, centre[2] - radius,
                    centre[2] + radius, [&](const Triangle& tri) {
                      GroundHit h;
                      if (sphere_triangle(tri, centre, radius, h) && h.depth > best.depth) {
                        best = h;
                      }
                    });
  // Only the deepest hit is kept, and a zero-depth hit is dropped.
  if (!(best.depth > 0)) return GroundHit{};
  best.normal = upward_normal(best.normal);
  return best;
}

// ---- shape contacts -----------------------------------------------------------------------

bool shape_ground_contacts(CollisionShape& shape, dBodyID body, const dReal* position,
                           const dReal* rotation, const HeightField& hf) {
  // The spring and damper become a per-tick ERP and CFM: hk = dt * spring, erp = hk / (hk +
  // damper), cfm = 1 / (hk + damper).
  const double hk = kTicSeconds * kShapeSpring;
  const double erp = hk / (hk + kShapeDamper);
  const double cfm = 1.0 / (hk + kShapeDamper);
  bool touched = false;
  for (CollisionSphere& s : shape.spheres) {
    const double x = static_cast<double>(s.centre[0]), y = static_cast<double>(s.centre[1]),
                 z = static_cast<double>(s.centre[2]);
    Vec3d w{};
    for (size_t row = 0; row < 3; ++row) {
      // The rotation is row-major with a row stride of 4, so world = R * local + position; this
      // also stores world_centre back into the shape.
      w[row] = rotation[row * 4] * x + rotation[row * 4 + 1] * y + rotation[row * 4 + 2] * z +
               position[row];
      s.world_centre[row] = static_cast<float>(w[row]);
    }
    const GroundHit hit = sphere_terrain_test(hf, w, static_cast<double>(s.radius));
    if (!hit.touches) continue;
    touched = true;
    // Each touching sphere adds its own joint with its own friction, so one shape can add several
    // joints per tick.
    add_ground_joint(body, hit, static_cast<double>(s.friction), erp, cfm, nullptr);
  }
  return touched;
}

// ---- bike contacts and the crash rule -------------------------------------------------

double body_roll_angle(dBodyID body) {
  if (body == nullptr) return 0;
  const dReal* r = dBodyGetRotation(body);
  // Columns of the rotation are the body axes in the world.
  const Vec3d up{r[1], r[5], r[9]};
  const Vec3d fwd{-r[2], -r[6], -r[10]};
  // h is the horizontal length of the forward axis; a forward axis pointing straight up or down
  // gives a roll of 0.
  const double h = std::sqrt(fwd[0] * fwd[0] + fwd[2] * fwd[2]);
  if (!(h > 0)) return 0;
  const Vec3d side{-fwd[2] / h, 0, fwd[0] / h};
  // Upright gives a dot of 0 and a roll of 0. Leaning 30 degrees towards side gives a dot of 0.5,
  // and acos(0.5) - pi/2 = -pi/6.
  return std::acos(std::clamp(dot(up, side), -1.0, 1.0)) - kPi / 2;
}

double arcade_grip_factor(double roll) {
  // Grip falls linearly from 1 at zero roll to 0.625 at |roll| >= pi/4. Example: a roll of pi/8
  // gives 1 - 0.375 * 0.5 = 0.8125.
  return 1.0 - 0.375 * std::clamp(4.0 * std::fabs(roll) / kPi, 0.0, 1.0);
}

bool bike_ground_contacts(BikeState& bike, const HeightField& hf) {
  double grip = 1.0;
  if ((bike.tuning.flags[1] & kFlag2Arcade) != 0) {
    grip = arcade_grip_factor(body_roll_angle(bike.bodies[kFrameBody]));
  }
  bool touched = false;
  if (bike.front_contact.body != nullptr) {
    // The call comes before `|| touched` so that short-circuiting never skips the second wheel.
    touched = wheel_contact(hf, bike.front_contact, grip) || touched;
  }
  if (bike.rear_contact.body != nullptr) {
    touched = wheel_contact(hf, bike.rear_contact, grip) || touched;
  }

  bool body_touched = false;
  for (int which : {kFrameBody, kForkUpperBody, kForkLowerBody, kSwingarmBody}) {
    body_touched = body_shape_contacts(bike, which, hf) || body_touched;
  }
  if (body_shape_contacts(bike, kRiderBody, hf)) {
    body_touched = true;
    dBodyID rider = bike.bodies[kRiderBody];
    const dReal* r = dBodyGetRotation(rider);
    const dReal* v = dBodyGetLinearVel(rider);
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const bool upside_down = r[5] < 0;  // y component of the body's own y axis
    // A crash needs all four at once: upside down, faster than kCrashSpeed, no crash counter still
    // running and a non-negative collision_timer.
    if (upside_down && speed > kCrashSpeed && bike.crash.counter <= 0 &&
        bike.crash.collision_timer >= 0) {
      crash_rider_off(bike, hf);
    }
  }
  // Only body shapes set ground_touch, and nothing here clears it.
  if (body_touched) bike.crash.ground_touch = 1;
  return touched || body_touched;
}

// ---- knockout -----------------------------------------------------------------------------

void set_knockout_ticks(int index, int ticks) {
  // Out-of-range indices are ignored, and ticks are clamped to [0, kMaxKnockoutTicks].
  if (index < 0 || index >= kKnockoutEntries) return;
  knockout_ticks.ticks[static_cast<size_t>(index)] = std::clamp(ticks, 0, kMaxKnockoutTicks);
}

void reset_knockout_ticks() { knockout_ticks = KnockoutTable{}; }

int crash_ticks(int crash_count) {
  // Counts past the table reuse the last entry and negative counts use the first, so the result is
  // always 512 plus one stored entry.
  const int index = std::clamp(crash_count, 0, kKnockoutEntries - 1);
  return kCrashBaseTicks + knockout_ticks.ticks[static_cast<size_t>(index)];
}

}  // namespace ks

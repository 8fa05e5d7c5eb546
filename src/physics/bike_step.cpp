/*
 * Advances one bike by one physics tic. bike_step runs a fixed sequence on the BikeState: it
 * decays the collision timer, tracks airtime, and detects and plays out crashes. It then lets
 * back-up or automatic dabbing override some controls, and applies rider springs, suspension,
 * balance or arcade control, the drivetrain, steering damping, the joint-reaction correction and
 * the dab assist. After that it restores the overridden controls, updates the foot points and
 * records the rider's velocity. The anonymous-namespace helpers each act on that shared state, and
 * their order in bike_step decides which values the later steps see.
 */
#include "physics/bike_step.h"

#include <algorithm>
#include <cmath>

#include "base/math.h"
#include "physics/bike_catalog.h"
#include "physics/bike_contact.h"
#include "physics/bike_state.h"
#include "physics/drivetrain.h"
#include "physics/rider.h"
#include "physics/rider_pose.h"
#include "physics/suspension.h"
#include "physics/terrain_contact.h"
#include "physics/world.h"
#include "track/heightfield.h"

namespace ks {

namespace {

// The tic length in seconds; it integrates the loose feet and paces the dab-pose decay.
constexpr double h = kTicSeconds;


double f(float v) { return static_cast<double>(v); }
bool touches(const WheelContact& w) { return w.depth > 0; }
bool crashed(const BikeState& b) { return b.crash.counter > 0; }
bool arcade(const BikeState& b) { return (b.tuning.flags[1] & kFlag2Arcade) != 0; }

// Adds a one-axis angular motor between the body and the world, driving its spin about world Y
// toward velocity with at most max_torque. The joint goes into the contact group, not into
// bike.joints.
void world_motor_y(dBodyID body, double velocity, double max_torque) {
  const dJointID j = dJointCreateAMotor(g_physics.world, g_physics.contact_group);
  dJointAttach(j, body, nullptr);
  dJointSetAMotorNumAxes(j, 1);
  dJointSetAMotorAxis(j, 0, 0, 0, 1, 0);
  dJointSetAMotorParam(j, dParamVel, velocity);
  dJointSetAMotorParam(j, dParamFMax, max_torque);
}

// The landing_tic < takeoff_tic test marks a jump in progress. A landing is recorded on the first
// tic of contact during a jump. A takeoff is recorded only on the first tic with no wheel down
// while the frame falls. Example: takeoff 100, landing 90, a wheel touching at tic 130 sets
// landing to 130.
void airtime(BikeState& bike, int tic) {
  AssistState& s = bike.assist;
  const bool any = touches(bike.front_contact) || touches(bike.rear_contact);
  if (any && s.landing_tic < s.takeoff_tic) s.landing_tic = tic;
  if (!any && dBodyGetLinearVel(bike.bodies[kFrameBody])[1] < 0 &&
      !(s.landing_tic < s.takeoff_tic))
    s.takeoff_tic = tic;
}

// While the rider still moves at speed 2 or more, he is held to the bars and the counter waits.
// Only once he has slowed does it count down. From 511 down to 1 it runs crash_recovery, and at 0
// the rider is remounted. Example: a counter of 600 needs 89 tics at rest to reach 511.
void crash_phase(BikeState& bike) {
  const BikeModelInfo& m = bike_model(bike.model);
  const dBodyID rider = bike.bodies[kRiderBody];
  const dBodyID fork = bike.bodies[kForkUpperBody];
  const RiderLimbs& l = m.limbs;
  if (length(to_vec3(dBodyGetLinearVel(rider))) >= 2) {
    // Each shoulder is tethered to its grip with 0.875 of the full arm length.
    const double arm = 0.875 * (f(l.upper_arm) + f(l.forearm));
    for (size_t k = 0; k < 2; ++k) {
      const BikeVec3& s = l.shoulder[k];
      const BikeVec3& g = l.grip[k];
      tether(rider, {f(s.x), f(s.y), f(s.z)}, fork, {f(g.x), f(g.y), f(g.z)}, arm);
    }
    // Above 511 an extra tether of length 8 holds the rider's centre near a point 10 back in z
    // from the mid-grip.
    if (bike.crash.counter > 511) {
      const double gx = 0.5 * (f(l.grip[0].x) + f(l.grip[1].x));
      const double gy = 0.5 * (f(l.grip[0].y) + f(l.grip[1].y));
      const double gz = 0.5 * (f(l.grip[0].z) + f(l.grip[1].z));
      tether(rider, {0, 0, 0}, fork, {gx, gy, gz - 10}, 8);
    }
    // The loose rider knocks against his own bike.
    auto& rs = bike.shapes[kRiderBody];
    // Shapes may be missing, so each one is checked before contacts are made.
    if (rs) {
      const ShapePose rp = body_pose(rider);
      for (int part : {kFrameBody, kForkUpperBody}) {
        auto& ps = bike.shapes[static_cast<size_t>(part)];
        const dBodyID pb = bike.bodies[static_cast<size_t>(part)];
        if (ps) shape_shape_contacts(*rs, rider, rp, *ps, pb, body_pose(pb), kContactJoint);
      }
    }
  } else {
    --bike.crash.counter;
  }
  if (bike.crash.counter <= 511 && bike.crash.counter > 0) crash_recovery(bike);
  if (bike.crash.counter <= 0) {
    bike.crash.counter = 0;
    remount_rider(bike);
  }
}

void back_up(BikeState& bike, int tic, int race_start_tic) {
  const dBodyID frame = bike.bodies[kFrameBody];
  // p rises from 0 to 1 and back within each 128-tic cycle, smoothing each push.
  double p = (1 - std::cos((tic % 128) * 0.0494739)) / 2;
  // Rounds the race start up to a multiple of 128, e.g. 200 becomes 256. Before that tic, only the
  // first 128 tics of every 512 push.
  const int start = (race_start_tic + 127) / 128 * 128;
  if (tic < start && tic % 512 >= 128) p = 0;
  if (!crashed(bike)) bike.controls.sit_dab = 1;
  dVector3 fwd;
  dBodyVectorToWorld(frame, 0, 0, 1, fwd);
  // Pushes the frame along its own z axis at up to 4 and turns it about world Y by up to steer
  // times pi/2. sit_dab set above is restored at the end of the tic.
  drive_velocity(frame, 2000, {4 * p * fwd[0], 4 * p * fwd[1], 4 * p * fwd[2]});
  world_motor_y(frame, -f(bike.controls.steer) * p * kPi / 2, 2000);
}

void automatic_dab(BikeState& bike, double v) {
  const BikeAssists& a = bike.tuning.assists;
  BikeControls& c = bike.controls;
  double M = f(a.max_dab_speed);
  // A collision timer at -512 or below lets dabbing work up to at least 75.
  if (bike.crash.collision_timer <= -512) M = std::max(M, 75.0);
  if (v > M) return;
  const double roll = body_roll_angle(bike.bodies[kFrameBody]);
  // Above 15 a lean is ignored while it is below a threshold. The threshold grows from 0 at speed
  // 15 to pi/4 at 30, e.g. pi/8 at 22.5.
  if (v > 15 && std::abs(roll) < kPi / 4 * std::clamp((v - 15) / 15, 0.0, 1.0)) return;
  const bool idle = c.throttle <= 0 || c.clutch <= 0;
  if (idle || v < 5 || std::abs(roll) > kPi / 16) {
    // Sits the rider at least 1 - v/M, e.g. 0.67 at v = 10, M = 30. The value is never lowered
    // from what is set, and is 0 when crashed.
    const double sit = crashed(bike) ? 0.0 : std::clamp(std::max(1 - v / M, f(c.sit_dab)), 0.0, 1.0);
    c.sit_dab = static_cast<float>(sit);
  }
  // Nearly stopped, idle and with both wheels down: full brakes, and the frame is driven toward
  // rest.
  if (v < 5 && idle && touches(bike.front_contact) && touches(bike.rear_contact)) {
    c.front_brake = 1;
    c.rear_brake = 1;
    drive_velocity(bike.bodies[kFrameBody], 1000, {0, 0, 0});
  }
}

// Damps the steering: the front wheel's turning relative to the frame, less its spin.
// The wheel's own rate would also hold the whole bike's yaw and roll, so in every lean the
// bars would be held straight in proportion to speed and the bike could not steer itself
// upright; it would settle into a lean and a slow turn, or fall.
void steering_damping(BikeState& bike) {
  const dBodyID wheel = bike.bodies[kFrontWheelBody];
  const Vec3d ww = to_vec3(dBodyGetAngularVel(wheel));
  const Vec3d wf = to_vec3(dBodyGetAngularVel(bike.bodies[kFrameBody]));
  const Vec3d w{ww[0] - wf[0], ww[1] - wf[1], ww[2] - wf[2]};
  dVector3 ax;
  dBodyVectorToWorld(wheel, 1, 0, 0, ax);
  // The component of the relative rate along the axle is the wheel's spin, which is left undamped.
  const double s = dot(w, to_vec3(ax));
  const double k = f(bike.tuning.assists.steering_damping);
  Vec3d t{};
  for (size_t i = 0; i < 3; ++i) t[i] = k * (s * ax[i] - w[i]);
  dBodyAddTorque(wheel, t[0], t[1], t[2]);
  // The equal and opposite torque on the frame keeps the damping internal to the bike.
  dBodyAddTorque(bike.bodies[kFrameBody], -t[0], -t[1], -t[2]);
}

// The joints' forces on the bike's own bodies should cancel; what the solver leaves over
// would push the bike about, so it is taken back off the frame.
void joint_reaction_correction(BikeState& bike) {
  const dBodyID frame = bike.bodies[kFrameBody];
  const Vec3d o = to_vec3(dBodyGetPosition(frame));
  Vec3d force{}, torque{};
  for (size_t j = 0; j < bike.joints.size(); ++j) {
    const dJointID jt = bike.joints[j];
    if (jt == nullptr) continue;
    const dJointFeedback& fb = bike.joint_feedback[j];
    for (int side = 0; side < 2; ++side) {
      const dBodyID b = dJointGetBody(jt, side);
      if (b == nullptr) continue;
      const dReal* fv = side == 0 ? fb.f1 : fb.f2;
      const dReal* tv = side == 0 ? fb.t1 : fb.t2;
      const Vec3d p = to_vec3(dBodyGetPosition(b));
      const Vec3d r{p[0] - o[0], p[1] - o[1], p[2] - o[2]};
      // The moment of each joint force about the frame's centre.
      const Vec3d m = cross(r, to_vec3(fv));
      for (size_t i = 0; i < 3; ++i) {
        force[i] += fv[i];
        torque[i] += tv[i] + m[i];
      }
    }
  }
  // Non-finite sums are skipped, so a bad solver result is not fed back into the frame.
  if (!std::isfinite(length(force)) || !std::isfinite(length(torque))) return;
  dBodyAddForce(frame, -force[0], -force[1], -force[2]);
  dBodyAddTorque(frame, -torque[0], -torque[1], -torque[2]);
}

void foot_points(BikeState& bike, const HeightField& hf) {
  BikeControls& c = bike.controls;
  // The dab pose decays by 4h each tic and stops at 0.
  c.dab_pose = std::max(0.0f, c.dab_pose - static_cast<float>(4 * h));
  const dBodyID rider = bike.bodies[kRiderBody];
  // Riding: the feet follow the pose's foot points, with velocities taken from the rider body at
  // those points.
  if (!crashed(bike)) {
    const RiderFeet feet = rider_feet(bike, hf);
    for (size_t k = 0; k < 2; ++k) {
      const Vec3d& p = feet.position[k];
      dVector3 v;
      dBodyGetPointVel(rider, p[0], p[1], p[2], v);
      for (size_t i = 0; i < 3; ++i) {
        bike.rider_feet[k].position[i] = static_cast<float>(p[i]);
        bike.rider_feet[k].velocity[i] = static_cast<float>(v[i]);
      }
    }
    return;
  }
  // Crashed: each foot falls freely and loses 1/16 of its velocity per tic. It is kept 0.25 above
  // the ground and within thigh plus shin of its hip. A non-finite foot is reset to its default.
  const BikeModelInfo& m = bike_model(bike.model);
  const double leg = f(m.limbs.thigh) + f(m.limbs.shin);
  for (size_t k = 0; k < 2; ++k) {
    RiderFoot& ft = bike.rider_feet[k];
    ft.velocity[1] -= static_cast<float>(kGravity * h);
    for (size_t i = 0; i < 3; ++i) {
      ft.velocity[i] *= 0.9375f;
      ft.position[i] += static_cast<float>(f(ft.velocity[i]) * h);
    }
    const double ground = f(ground_height_at(hf, f(ft.position[0]), f(ft.position[2]))) + 0.25;
    if (f(ft.position[1]) < ground) {
      ft.position[1] = static_cast<float>(ground);
      ft.velocity[1] = std::max(0.0f, ft.velocity[1]);
    }
    const BikeVec3& hp = m.limbs.hip[k];
    dVector3 hip;
    dBodyGetRelPointPos(rider, f(hp.x), f(hp.y), f(hp.z), hip);
    Vec3d d{f(ft.position[0]) - hip[0], f(ft.position[1]) - hip[1], f(ft.position[2]) - hip[2]};
    const double n = length(d);
    if (n > leg && n > 0) {
      for (size_t i = 0; i < 3; ++i) ft.position[i] = static_cast<float>(hip[i] + d[i] * leg / n);
    }
    for (size_t i = 0; i < 3; ++i)
      if (!std::isfinite(ft.position[i]) || !std::isfinite(ft.velocity[i])) ft = RiderFoot{};
  }
}

}  // namespace


void bike_step(BikeState& bike, const HeightField& hf, int tic, int race_start_tic) {
  // Nothing is stepped unless every body exists. A disabled bike only updates its feet.
  for (dBodyID b : bike.bodies)
    if (b == nullptr) return;
  if (bike.enabled == 0) {
    foot_points(bike, hf);
    return;
  }
  const dBodyID frame = bike.bodies[kFrameBody];
  const dBodyID rider = bike.bodies[kRiderBody];

  // 1. collision timer towards 0
  float& timer = bike.crash.collision_timer;
  // Moves the timer one step toward 0 from either sign and snaps values within 1 to 0, e.g. -3
  // becomes -2 and 0.5 becomes 0.
  timer = std::abs(timer) <= 1 ? 0.0f : timer - (timer > 0 ? 1.0f : -1.0f);

  // 2. airtime
  airtime(bike, tic);

  // 3. crash by violent rider motion
  if (!arcade(bike) && !crashed(bike) && bike.crash.collision_timer >= 0) {
    const double m = rider_crash_tolerance(bike.assist.takeoff_tic, bike.assist.landing_tic, tic);
    if (rider_motion_crashes(bike, tic, m)) crash_rider_off(bike, hf);
  }

  // 4. crash phase
  if (crashed(bike)) crash_phase(bike);

  // 5. the user's inputs, overridden for this tic only
  BikeControls& c = bike.controls;
  // These three are overridden by back_up, automatic_dab or the later steps and restored after
  // dab_assist, so the user's settings survive the tic.
  const float saved_sit = c.sit_dab, saved_front = c.front_brake, saved_rear = c.rear_brake;

  const double v = length(to_vec3(dBodyGetLinearVel(frame)));
  if (c.back_up > 0 && v < 5) {
    back_up(bike, tic, race_start_tic);  // 6.
  } else if ((bike.tuning.flags[0] & kFlagAutoDab) != 0) {
    automatic_dab(bike, v);  // 7.
  }

  if (!crashed(bike)) rider_springs(bike);  // 8.
  fork_force(bike);                         // 9.
  shock_torque(bike);
  if (!arcade(bike)) {  // 10.
    balance_control(bike, hf);
  } else if (!crashed(bike)) {
    arcade_control(bike, hf);
  }
  drivetrain_step(bike, tic);  // 11.
  steering_damping(bike);      // 12.
  // Skipped on the first two tics and while crashed.
  if (tic >= 2 && !crashed(bike)) joint_reaction_correction(bike);  // 13.
  dab_assist(bike, hf);                                             // 14.

  c.sit_dab = saved_sit;  // 15.
  c.front_brake = saved_front;
  c.rear_brake = saved_rear;

  foot_points(bike, hf);  // 16.

  const dReal* rv = dBodyGetLinearVel(rider);  // 17.
  // A ring of four slots indexed by tic & 3, e.g. tic 6 writes slot 2.
  auto& slot = bike.rider_velocity_history[static_cast<size_t>(tic & 3)];
  for (size_t i = 0; i < 3; ++i) slot[i] = static_cast<float>(rv[i]);
}

}  // namespace ks

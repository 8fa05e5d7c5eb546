// Sections: fixed-point codes - encoding - decoding - interpolation - posing.
#include "demo/demo_state.h"

#include <algorithm>
#include <cmath>

#include "base/math.h"
#include "physics/bike_catalog.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {

namespace {

// Radians per second to revolutions per minute, 60 divided by 2π; engine speed is stored in rpm
// and turned back into radians per second when posing.
constexpr double kRadPerSecToRpm = 9.549296585513721;
// Seconds per tic; pose_bike divides pose differences by tics times this to get velocities per
// second.
constexpr double kTic = 1.0 / 128.0;
// Largest 24-, 16- and 8-bit codes; each stored quantity is scaled onto 0..max of its field.
constexpr double kMax24 = 16777215.0;
constexpr double kMax16 = 65535.0;
constexpr double kMax8 = 255.0;

using Vec3 = Vec3d;
using Quat = std::array<double, 4>;

// ---- fixed-point codes ------------------------------------------------------------------

// floor(v * max + 0.5) with v clamped to 0..1 first, so rounding never leaves the range.
uint32_t fix(double v, double max) {
  if (!(v >= 0)) v = 0;  // NaN too
  if (v > 1) v = 1;
  // Example: v = 0.5 with max 255 gives floor(128.0) = 128, and v = 1 gives exactly max, so the
  // cast never exceeds the field.
  return static_cast<uint32_t>(std::floor(v * max + 0.5));
}

// Low byte first: 0x123456 goes in as 56 34 12 from offset at.
void put24(DemoState& s, int at, uint32_t v) {
  const auto i = static_cast<size_t>(at);
  s[i] = static_cast<uint8_t>(v);
  s[i + 1] = static_cast<uint8_t>(v >> 8);
  s[i + 2] = static_cast<uint8_t>(v >> 16);
}
void put16(DemoState& s, int at, uint32_t v) {
  const auto i = static_cast<size_t>(at);
  s[i] = static_cast<uint8_t>(v);
  s[i + 1] = static_cast<uint8_t>(v >> 8);
}
// Reads back what put24 wrote, giving 0..16777215.
uint32_t get24(const DemoState& s, int at) {
  const auto i = static_cast<size_t>(at);
  return uint32_t{s[i]} | uint32_t{s[i + 1]} << 8 | uint32_t{s[i + 2]} << 16;
}
uint32_t get16(const DemoState& s, int at) {
  const auto i = static_cast<size_t>(at);
  return uint32_t{s[i]} | uint32_t{s[i + 1]} << 8;
}
uint32_t get8(const DemoState& s, int at) { return s[static_cast<size_t>(at)]; }
void put8(DemoState& s, int at, uint32_t v) { s[static_cast<size_t>(at)] = static_cast<uint8_t>(v); }

// Each component in -1..1 maps to 0..65535, so -1 gives 0, 0 gives 32768 and +1 gives 65535, in
// ODE's w, x, y, z order.
void put_quat(DemoState& s, int at, const dReal* q) {
  for (int k = 0; k < 4; ++k) put16(s, at + 2 * k, fix((q[k] + 1.0) / 2.0, kMax16));
}
// The rounding is not undone, so each component comes back within about 1/65535 and the result is
// not unit length until normalised.
Quat get_quat(const DemoState& s, int at) {
  Quat q{};
  for (size_t k = 0; k < 4; ++k) q[k] = get16(s, at + 2 * static_cast<int>(k)) / kMax16 * 2.0 - 1.0;
  return q;
}

double f(float v) { return static_cast<double>(v); }
Vec3 vec(const BikeVec3& v) { return {f(v.x), f(v.y), f(v.z)}; }

// A zero-length or NaN quaternion becomes the identity rotation instead of being divided by zero.
Quat normalised(Quat q) {
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(n > 1e-12)) return {1, 0, 0, 0};
  for (double& c : q) c /= n;
  return q;
}

// Hamilton product with w first; the result applies b and then a.
Quat mul(const Quat& a, const Quat& b) {
  return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
          a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
          a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
          a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

// Gives a unit quaternion only when axis is unit length.
Quat axis_angle(const Vec3& axis, double angle) {
  const double s = std::sin(angle / 2);
  return {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

// Rotates v as q·v·q*, which holds only for unit q; callers pass normalised quaternions or
// products of them.
Vec3 rotate(const Quat& q, const Vec3& v) {
  const Quat p{0, v[0], v[1], v[2]};
  const Quat c{q[0], -q[1], -q[2], -q[3]};
  const Quat r = mul(mul(q, p), c);
  return {r[1], r[2], r[3]};
}

// A zero vector yields straight up rather than a division by zero.
Vec3 unit(const Vec3& v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return n > 1e-12 ? scale(v, 1.0 / n) : Vec3{0, 1, 0};
}

}  // namespace

// Takes the terrain's extent and lowest height as the box positions are scaled into; without a
// terrain of positive extent the frame keeps DemoFrame's defaults, and encoding and decoding then
// use a width of 1.
DemoFrame current_demo_frame() {
  DemoFrame frame;
  const Track* t = current_track();
  if (t != nullptr && t->terrain != nullptr && t->terrain->extent > 0) {
    frame.extent = f(t->terrain->extent);
    frame.min_height = f(t->terrain->min_height);
  }
  return frame;
}

// ---- encoding ---------------------------------------------------------------------------

DemoState encode_demo_state(const BikeState& bike, const DemoFrame& frame) {
  DemoState s{};
  const BikeModelInfo& m = bike_model(bike.model);
  // Positions are stored as fractions of a cube of side w, x and z from 0 and height from
  // min_height; anything outside is clamped to its face.
  const double w = frame.extent > 0 ? frame.extent : 1.0;
  const double b = frame.min_height;
  const dBodyID body = bike.bodies[kFrameBody];
  const dReal* p = dBodyGetPosition(body);
  // Example: with w = 1024, x = 512 gives fix(0.5) = 8388608, and one code is 1024/16777215, about
  // 0.00006 units.
  put24(s, kStatePosition, fix(std::clamp(p[0], 0.0, w) / w, kMax24));
  put24(s, kStatePosition + 3, fix((std::clamp(p[1], b, b + w) - b) / w, kMax24));
  put24(s, kStatePosition + 6, fix(std::clamp(p[2], 0.0, w) / w, kMax24));
  put_quat(s, kStateOrientation, dBodyGetQuaternion(body));

  // Steering is limited to ±π/4 and spread over 8 bits: 0 maps to code 128, -π/4 to 0 and +π/4 to
  // 255.
  const double steer = std::clamp(dJointGetHingeAngle(bike.joints[kSteeringJoint]), -kPi / 4, kPi / 4);
  put8(s, kStateSteer, fix((steer + kPi / 4) * 2.0 / kPi, kMax8));
  const double a = f(m.swingarm_travel_angle) > 0 ? f(m.swingarm_travel_angle) : 1.0;
  const double swing = std::clamp(dJointGetHingeAngle(bike.joints[kSwingarmJoint]), -a, 0.0);
  // Only the 7 high bits carry the swingarm and bit 0 is set, which decoding reports as recorded;
  // a swing of 0 gives 255 and decodes to -a/255.
  put8(s, kStateSwingarm, (fix((swing + a) / a, kMax8) & 0xFEu) | 1u);
  const double t = f(m.fork_travel) > 0 ? f(m.fork_travel) : 1.0;
  const double fork = std::clamp(dJointGetSliderPosition(bike.joints[kForkJoint]), -t, 0.0);
  // Bit 0 of the fork byte is cleared, leaving 128 even codes over its travel.
  put8(s, kStateFork, fix((fork + t) / t, kMax8) & 0xFEu);

  // Rider position is stored relative to the frame, ±16 units in 16 bits, about 0.0005 units per
  // code.
  const dReal* r = dBodyGetPosition(bike.bodies[kRiderBody]);
  for (int k = 0; k < 3; ++k) {
    const double d = std::clamp(r[k] - p[k], -16.0, 16.0);
    put16(s, kStateRiderOffset + 2 * k, fix((d + 16.0) / 32.0, kMax16));
  }
  put_quat(s, kStateRiderOrientation, dBodyGetQuaternion(bike.bodies[kRiderBody]));

  // Axle angles cover a full turn in 8 bits, about 1.4 degrees a code; interpolation wraps them.
  const double front = std::clamp(dJointGetHingeAngle(bike.joints[kFrontAxleJoint]), -kPi, kPi);
  const double rear = std::clamp(dJointGetHingeAngle(bike.joints[kRearAxleJoint]), -kPi, kPi);
  put8(s, kStateFrontWheel, fix((front + kPi) / (2 * kPi), kMax8));
  put8(s, kStateRearWheel, fix((rear + kPi) / (2 * kPi), kMax8));

  uint32_t flags = 0;
  // Capped so 15 * c below can't overflow an int.
  const int c = std::min(bike.crash.counter, 1 << 20);
  if (c > 0) {
    // Crashed: gear bits all set, a value no gear takes since gears are clamped to 0..6, and the
    // upper nibble scales the counter, c = 1 giving 0 and c from 128 up giving 15.
    flags = 7u | static_cast<uint32_t>(std::min((15 * c - 15) / 127, 15)) << 4;
  } else {
    // Not crashed: gear in bits 0-2 and throttle in 16 levels above; a throttle of 0.5 gives 7.
    flags = static_cast<uint32_t>(std::clamp(bike.drivetrain.gear, 0, 6));
    // Bit 3 marks an engine effect; this bike model keeps no effect value, so it stays 0.
    const float th = std::clamp(bike.controls.throttle, 0.0f, 1.0f) * 15.0f;
    flags |= static_cast<uint32_t>(std::clamp(static_cast<int>(th), 0, 15)) << 4;
  }
  put8(s, kStateFlags, flags);
  // Example: 1000 rad/s is about 9549 rpm, inside the 0..32768 kept here.
  const double rpm = std::clamp(f(bike.drivetrain.engine_speed) * kRadPerSecToRpm, 0.0, 32768.0);
  put16(s, kStateRpm, fix(rpm / 32768.0, kMax16));
  return s;
}

// ---- decoding ---------------------------------------------------------------------------

DemoState shift_demo_state(const DemoState& s, int x_codes, int z_codes) {
  // Moves x and z by whole codes and leaves height and every other field as it was; fit_to_gate
  // nudges a rebuilt front wheel onto the live wheel's side of a gate with it.
  DemoState out = s;
  const auto shift = [&](int at, int codes) {
    // Widened to 64 bits and clamped, so a shift past either edge stops at code 0 or 0xFFFFFF.
    const int64_t v = std::clamp<int64_t>(int64_t{get24(s, at)} + codes, 0, int64_t{0xFFFFFF});
    put24(out, at, static_cast<uint32_t>(v));
  };
  shift(kStatePosition, x_codes);
  shift(kStatePosition + 6, z_codes);
  return out;
}

DecodedState decode_demo_state(const DemoState& s, const BikeModelInfo& m, const DemoFrame& frame) {
  DecodedState d;
  // Undoes encode_demo_state only when given the same frame and bike model; another frame or model
  // places the same bytes elsewhere.
  const double w = frame.extent > 0 ? frame.extent : 1.0;
  d.position[0] = get24(s, kStatePosition) / kMax24 * w;
  d.position[1] = get24(s, kStatePosition + 3) / kMax24 * w + frame.min_height;
  d.position[2] = get24(s, kStatePosition + 6) / kMax24 * w;
  d.orientation = normalised(get_quat(s, kStateOrientation));
  // Code 128 decodes to about +0.003 rad, not 0, since the encoder's rounding is not undone.
  d.steer = get8(s, kStateSteer) / kMax8 * kPi / 2.0 - kPi / 4;
  const double a = f(m.swingarm_travel_angle) > 0 ? f(m.swingarm_travel_angle) : 1.0;
  // Bit 0 is masked off first, so only the even codes 0..254 scale the travel.
  d.swingarm = (get8(s, kStateSwingarm) & 0xFEu) / kMax8 * a - a;
  // True for states from encode_demo_state; interpolate_demo_states clears this bit, so its states
  // read false.
  d.recorded = (get8(s, kStateSwingarm) & 1u) != 0;
  const double t = f(m.fork_travel) > 0 ? f(m.fork_travel) : 1.0;
  d.fork = (get8(s, kStateFork) & 0xFEu) / kMax8 * t - t;
  for (size_t k = 0; k < 3; ++k)
    d.rider_offset[k] = get16(s, kStateRiderOffset + 2 * static_cast<int>(k)) / kMax16 * 32.0 - 16.0;
  d.rider_orientation = normalised(get_quat(s, kStateRiderOrientation));
  d.front_wheel = get8(s, kStateFrontWheel) / kMax8 * 2 * kPi - kPi;
  d.rear_wheel = get8(s, kStateRearWheel) / kMax8 * 2 * kPi - kPi;
  const uint32_t flags = get8(s, kStateFlags);
  // A gear of 7 here is the crash mark, which pose_bike tests for.
  d.gear = static_cast<int>(flags & 7u);
  d.effect = (flags & 8u) != 0;
  d.throttle = static_cast<int>(flags >> 4);
  d.rpm = get16(s, kStateRpm) / kMax16 * 32768.0;
  return d;
}

// ---- interpolation ----------------------------------------------------------------------

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Rounds the blend to the nearest code and clamps it to 0..max, so a fraction outside 0..1 still
// gives a valid code.
uint32_t lerp_code(uint32_t a, uint32_t b, double t, double max) {
  const double v = std::clamp(lerp(a, b, t), 0.0, max);
  return static_cast<uint32_t>(std::floor(v + 0.5));
}

// b's quaternion is flipped into a's hemisphere, since q and -q are the same rotation, so the
// blend takes the shorter way; unlike the other fields, t is held to 0..1 here.
void lerp_quat(DemoState& out, const DemoState& a, const DemoState& b, int at, double t) {
  const Quat qa = get_quat(a, at);
  Quat qb = get_quat(b, at);
  if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0)
    for (double& c : qb) c = -c;
  const double u = std::clamp(t, 0.0, 1.0);
  const Quat q = normalised({lerp(qa[0], qb[0], u), lerp(qa[1], qb[1], u), lerp(qa[2], qb[2], u),
                             lerp(qa[3], qb[3], u)});
  for (int k = 0; k < 4; ++k)
    put16(out, at + 2 * k, fix((q[static_cast<size_t>(k)] + 1.0) / 2.0, kMax16));
}

// Wheel angles as fractions of a turn; the newer one lies within -1/8 .. +7/8 turn of the
// older, since wheels mostly roll forwards.
uint32_t lerp_wheel(uint32_t a, uint32_t b, double t) {
  // Example: from 250 to 9 the step is +14 codes through 255 and 0, so halfway gives 2; from 10 to
  // 0 the step stays -10, a small backward roll.
  const double fa = a / kMax8;
  double d = b / kMax8 - fa;
  while (d < -0.125) d += 1.0;
  while (d >= 0.875) d -= 1.0;
  double r = fa + d * t;
  r -= std::floor(r);
  return fix(r, kMax8);
}

}  // namespace

// A fraction of 0 gives a and 1 gives b; a non-finite fraction counts as 0.
DemoState interpolate_demo_states(const DemoState& a, const DemoState& b, double fraction) {
  const double t = std::isfinite(fraction) ? fraction : 0.0;
  DemoState out{};
  for (int k = 0; k < 3; ++k)
    put24(out, kStatePosition + 3 * k,
          lerp_code(get24(a, kStatePosition + 3 * k), get24(b, kStatePosition + 3 * k), t, kMax24));
  lerp_quat(out, a, b, kStateOrientation, t);
  put8(out, kStateSteer, lerp_code(get8(a, kStateSteer), get8(b, kStateSteer), t, kMax8));
  // Bit 0 stays clear, so an interpolated state decodes with recorded false.
  put8(out, kStateSwingarm,
       lerp_code(get8(a, kStateSwingarm) & 0xFEu, get8(b, kStateSwingarm) & 0xFEu, t, kMax8) & 0xFEu);
  put8(out, kStateFork,
       lerp_code(get8(a, kStateFork) & 0xFEu, get8(b, kStateFork) & 0xFEu, t, kMax8) & 0xFEu);
  for (int k = 0; k < 3; ++k)
    put16(out, kStateRiderOffset + 2 * k,
          lerp_code(get16(a, kStateRiderOffset + 2 * k), get16(b, kStateRiderOffset + 2 * k), t, kMax16));
  lerp_quat(out, a, b, kStateRiderOrientation, t);
  put8(out, kStateFrontWheel, lerp_wheel(get8(a, kStateFrontWheel), get8(b, kStateFrontWheel), t));
  put8(out, kStateRearWheel, lerp_wheel(get8(a, kStateRearWheel), get8(b, kStateRearWheel), t));
  // Gear, crash and throttle bits are discrete, so they come from a rather than being blended.
  put8(out, kStateFlags, get8(a, kStateFlags));
  put16(out, kStateRpm, lerp_code(get16(a, kStateRpm), get16(b, kStateRpm), t, kMax16));
  return out;
}

// ---- posing -----------------------------------------------------------------------------

BikePose bike_pose_from_state(const DemoState& s, const BikeModelInfo& m, const DemoFrame& frame) {
  const DecodedState d = decode_demo_state(s, m, frame);
  BikePose pose;
  const Vec3 x_axis{1, 0, 0};
  // Bike coordinates of the rest pose map to the world through the frame's pose.
  const Vec3 frame_rest = vec(m.frame_pos);
  const Quat qf = d.orientation;
  const Vec3 pf = d.position;
  // Offsets a rest point from the frame's rest position, turns it by the frame's orientation and
  // adds the recorded frame position.
  auto world = [&](const Vec3& rest) { return add(pf, rotate(qf, sub(rest, frame_rest))); };

  const Vec3 fork_upper = vec(m.fork_upper_pos);
  const Vec3 fork_lower = vec(m.fork_lower_pos);
  // The steering hinge turns about the line from the lower fork point to the upper one.
  const Vec3 steer_axis = unit(sub(fork_upper, fork_lower));
  // Hinge angles are body 1 turned against body 2: the fork upper against the frame, the
  // swingarm against the frame, each axle's carrier against its wheel.
  const Quat q_fork = mul(qf, axis_angle(steer_axis, d.steer));
  const Quat q_swing = mul(qf, axis_angle(x_axis, d.swingarm));
  const Vec3 p_fork_upper = world(fork_upper);
  // Slider position 0 is full extension; compression moves the lower leg up the axis.
  const Vec3 p_fork_lower = sub(add(p_fork_upper, rotate(q_fork, sub(fork_lower, fork_upper))),
                                scale(rotate(q_fork, steer_axis), d.fork));
  // The front wheel hangs off the lower fork leg and the rear wheel off the swingarm pivot, each
  // carried by its part's rotation.
  const Vec3 p_front = add(p_fork_lower, rotate(q_fork, sub(vec(m.front_wheel.pos), fork_lower)));
  const Vec3 pivot = vec(m.swingarm_pivot);
  const Vec3 p_pivot = world(pivot);
  const Vec3 p_swing = add(p_pivot, rotate(q_swing, sub(vec(m.swingarm_pos), pivot)));
  const Vec3 p_rear = add(p_pivot, rotate(q_swing, sub(vec(m.rear_wheel.pos), pivot)));

  pose.position[kFrameBody] = pf;
  pose.orientation[kFrameBody] = qf;
  pose.position[kForkUpperBody] = p_fork_upper;
  pose.orientation[kForkUpperBody] = q_fork;
  pose.position[kForkLowerBody] = p_fork_lower;
  pose.orientation[kForkLowerBody] = q_fork;
  pose.position[kFrontWheelBody] = p_front;
  // Wheel spin is about the x axis with the axle angle negated, since that hinge measures the
  // carrier against the wheel.
  pose.orientation[kFrontWheelBody] = mul(q_fork, axis_angle(x_axis, -d.front_wheel));
  pose.position[kSwingarmBody] = p_swing;
  pose.orientation[kSwingarmBody] = q_swing;
  pose.position[kRearWheelBody] = p_rear;
  pose.orientation[kRearWheelBody] = mul(q_swing, axis_angle(x_axis, -d.rear_wheel));
  // The stored rider offset is in world axes, so it is added without turning it by the frame.
  pose.position[kRiderBody] = add(pf, d.rider_offset);
  pose.orientation[kRiderBody] = d.rider_orientation;
  return pose;
}

// Every body is posed with zero linear and angular velocity.
void pose_bike(BikeState& bike, const DemoState& s, const DemoFrame& frame) {
  pose_bike(bike, s, nullptr, nullptr, 0, frame);
}

void pose_bike(BikeState& bike, const DemoState& s, const DemoState* older, const DemoState* newer,
               int tics, const DemoFrame& frame) {
  const BikeModelInfo& m = bike_model(bike.model);
  const BikePose pose = bike_pose_from_state(s, m, frame);
  std::array<Vec3, kBikeBodyCount> lin{};
  std::array<Vec3, kBikeBodyCount> ang{};
  // With both neighbours and a positive tic gap, velocities are differences between their poses
  // over tics/128 seconds; otherwise they stay zero.
  if (older != nullptr && newer != nullptr && tics > 0) {
    const BikePose a = bike_pose_from_state(*older, m, frame);
    const BikePose b = bike_pose_from_state(*newer, m, frame);
    const double dt = tics * kTic;
    for (size_t i = 0; i < kBikeBodyCount; ++i) {
      lin[i] = scale(sub(b.position[i], a.position[i]), 1.0 / dt);
      // The turn from a to b, as an axis times its angle, per second.
      const Quat& qa = a.orientation[i];
      // b·conj(a) is the world-frame turn from a to b; making w non-negative keeps its angle at
      // most π.
      Quat dq = mul(b.orientation[i], {qa[0], -qa[1], -qa[2], -qa[3]});
      if (dq[0] < 0)
        for (double& c : dq) c = -c;
      const double sn = std::sqrt(dq[1] * dq[1] + dq[2] * dq[2] + dq[3] * dq[3]);
      if (sn > 1e-12) {
        // Example: a quarter turn over 16 tics, 0.125 s, gives about 12.6 rad/s about the turn's
        // axis.
        const double angle = 2.0 * std::atan2(sn, dq[0]);
        ang[i] = scale({dq[1], dq[2], dq[3]}, angle / sn / dt);
      }
    }
  }
  for (size_t i = 0; i < kBikeBodyCount; ++i) {
    const dBodyID body = bike.bodies[i];
    // Bodies this bike lacks are skipped; each present one gets position, orientation and both
    // velocities.
    if (body == nullptr) continue;
    dBodySetPosition(body, pose.position[i][0], pose.position[i][1], pose.position[i][2]);
    const dQuaternion q = {pose.orientation[i][0], pose.orientation[i][1], pose.orientation[i][2],
                           pose.orientation[i][3]};
    dBodySetQuaternion(body, q);
    dBodySetLinearVel(body, lin[i][0], lin[i][1], lin[i][2]);
    dBodySetAngularVel(body, ang[i][0], ang[i][1], ang[i][2]);
  }
  // What sound and drawing read from a replayed bike.
  const uint32_t flags = s[kStateFlags];
  if ((flags & 7u) == 7u) {
    // A rider who goes down in the recording has crashed here too.
    if (bike.crash.counter <= 0) ++bike.crash.count;
    // Nibble 0 gives a counter of 1 and nibble 15 gives 128; staying above 0 keeps the next
    // crashed state from counting again.
    bike.crash.counter = static_cast<int>((flags >> 4) * 127u / 15u) + 1;
    bike.controls.throttle = 0;
  } else {
    // Gear is only read back when not crashed, so a crashed bike keeps the last gear set.
    bike.crash.counter = 0;
    bike.drivetrain.gear = static_cast<int>(flags & 7u);
    bike.controls.throttle = static_cast<float>(flags >> 4) / 15.0f;
  }
  // Stored rpm back to radians per second.
  bike.drivetrain.engine_speed =
      static_cast<float>(get16(s, kStateRpm) / kMax16 * 32768.0 / kRadPerSecToRpm);
}

}  // namespace ks

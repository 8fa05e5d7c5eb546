// The cameras the main loop drives with the riding inputs: the orbit camera (mode 3), and
// the replay and free cameras with their auto-aim (mode 4).
//
// Sections: orbit - aiming - replay and free cameras.
#include <algorithm>
#include <cmath>

#include "base/math.h"
#include "game/main_loop.h"
#include "physics/bike_state.h"
#include "race/race_state.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {

namespace {

// Seconds per tic. Every rate below is per second and is multiplied by this to give one tic's
// change.
constexpr double kTic = 1.0 / kTicsPerSecond;

// std::remainder brings any angle into [-pi, pi], so a difference of two angles takes the short
// way round: 3.5 pi wraps to -0.5 pi.
double wrap(double a) { return std::remainder(a, 2 * kPi); }

}  // namespace

// ---- orbit ---------------------------------------------------------------------------------

void orbit_camera_tic(LoopState& s, const LocalInputs& in) {
  s.orbit_angle = wrap(s.orbit_angle + in.steer * 2 * kPi / 1024);
  // Throttle pulls the camera in by 1/64 per tic (10 becomes 9.84375) but never nearer than 0.25.
  // The front brake pushes it out by the same factor with no upper limit.
  if (in.throttle > 0.5f) s.orbit_distance = std::max(0.25, s.orbit_distance * (1 - 1.0 / 64));
  if (in.front_brake > 0.5f) s.orbit_distance *= 1 + 1.0 / 64;
  s.orbit_height += in.shift * kTic;
}

// ---- aiming --------------------------------------------------------------------------------

namespace {

// Yaw is measured from +z towards +x, which matches the free camera's flight, where x moves by
// sin(yaw) and z by cos(yaw). Pitch is the elevation above the horizontal plane.
double yaw_of(const Vec3d& r) { return std::atan2(r[0], r[2]); }
double pitch_of(const Vec3d& r) { return std::atan2(r[1], std::hypot(r[0], r[2])); }

// Moves `rate` towards `wanted` by at most pi rad/s per second.
float follow_rate(double wanted, float rate) {
  // d is how far the rate overshoots the wanted rate. Its size shrinks by at most one tic's step
  // and never changes sign, so a gap smaller than pi*kTic lands exactly on `wanted`.
  double d = rate - wanted;
  const double most = kPi * kTic;
  d = d > 0 ? std::max(0.0, d - most) : std::min(0.0, d + most);
  return static_cast<float>(wanted + d);
}

// The track camera the viewed bike's next gate names, or -1.
int gate_camera(const Track& t, const RaceState& race) {
  const TimingGates& g = t.gates;
  const int f = static_cast<int>(g.first_lap.size());
  const int n = static_cast<int>(g.normal_lap.size());
  // A lap with no gates would make the modulo below divide by zero.
  if (n < 1) return -1;
  const int c = race.slots[static_cast<size_t>(race.viewed_slot)].timing.gate_count;
  // Gates passed count through the first lap's list, then cycle the normal lap's list. With f=3,
  // n=4 and c=9, k is 3 + 6 % 4 = 5, which gives normal_lap[2].
  const int k = c < f ? c : f + (c - f) % n;
  int checkpoint = k < f ? g.first_lap[static_cast<size_t>(k)]
                         : g.normal_lap[static_cast<size_t>(k - f)];
  // Checkpoints at or above kMarkedGate carry that offset, which is removed before the camera
  // lookup.
  if (checkpoint >= kMarkedGate) checkpoint -= kMarkedGate;
  return camera_for_checkpoint(t.cameras, checkpoint);
}

// Turns the camera's yaw and pitch towards the viewed bike's frame body. In auto-aim it does this
// from the aim error plus the lead of the line of sight; otherwise the steer and shift inputs
// drive it. Each wanted rate is eased in by follow_rate and then advanced one tic.
void aim(Camera& cam, const BikeState& bike, bool auto_aim, bool snap, bool paused,
         const LocalInputs& in) {
  const dBodyID frame = bike.bodies[kFrameBody];
  const dReal* p = dBodyGetPosition(frame);
  const dReal* v = dBodyGetLinearVel(frame);
  // While paused there is no lead, so the camera settles on where the bike is.
  const Vec3d vel = paused ? Vec3d{0, 0, 0} : Vec3d{v[0], v[1], v[2]};
  const Vec3d at{cam.position[0], cam.position[1], cam.position[2]};
  const Vec3d r = sub({p[0], p[1], p[2]}, at);
  double start_yaw = cam.yaw, start_pitch = cam.pitch;
  double a = 0, f = 0;
  if (auto_aim) {
    const Vec3d ahead = add(r, scale(vel, kTic));
    const double psi = yaw_of(r), theta = pitch_of(r);
    // How fast the line of sight turns, found from where the bike will be one tic ahead. It is
    // clamped to ±2 pi rad/s.
    const double omega = std::clamp(wrap(yaw_of(ahead) - psi) / kTic, -2 * kPi, 2 * kPi);
    const double phi = std::clamp((pitch_of(ahead) - theta) / kTic, -2 * kPi, 2 * kPi);
    if (snap) {
      start_yaw = psi;
      start_pitch = theta;
    }
    const double e = std::clamp(wrap(psi - start_yaw), -kPi / 2, kPi / 2);
    // The yaw error, capped at ±pi/2 rad/s. The line-of-sight rate is added only when it is
    // nonzero and has the same sign as the error.
    a = e + ((omega > 0) == (e > 0) && omega != 0 && e != 0 ? omega : 0);
    const double dp = theta - start_pitch;
    // The pitch error scaled by pi/4, plus the pitch lead under the same sign rule as yaw.
    f = ((phi > 0) == (dp > 0) && phi != 0 && dp != 0 ? phi : 0) + dp * kPi / 4;
    if (snap) {
      // On a snap the rates are set straight to the wanted ones, so follow_rate returns them
      // unchanged.
      cam.yaw_rate = static_cast<float>(a);
      cam.pitch_rate = static_cast<float>(f);
    }
    if (cam.auto_fov_size > 0) {
      // The field of view, in degrees, in which auto_fov_size spans the view at the bike's
      // distance. A size of 10 at 10 ft gives 2·atan(1), which is 90°.
      const double wanted = 2 * std::atan(cam.auto_fov_size / length(r)) * 180 / kPi;
      if (snap) {
        cam.fov = static_cast<float>(wanted);
      } else {
        // The limit grows with the gap: (2|gap| + 1) degrees per second. Large gaps therefore
        // close fast but not in one jump.
        const double most = (2 * std::abs(wanted - cam.fov) + 1) * kTic;
        cam.fov += static_cast<float>(std::clamp(wanted - cam.fov, -most, most));
      }
    }
  } else {
    // Full steer asks for 3 pi/8 rad/s of yaw, and full shift asks for pi/4 rad/s of pitch.
    a = in.steer * 3 * kPi / 8;
    f = in.shift * kPi / 4;
  }
  cam.yaw_rate = follow_rate(a, cam.yaw_rate);
  cam.pitch_rate = follow_rate(f, cam.pitch_rate);
  cam.yaw = static_cast<float>(wrap(start_yaw + cam.yaw_rate * kTic));
  // Pitch stops at straight up or straight down, so the view never flips over.
  cam.pitch = static_cast<float>(std::clamp(start_pitch + cam.pitch_rate * kTic, -kPi / 2, kPi / 2));
}

// The free camera flies along its view; it keeps 2 ft above the ground.
void fly_free_camera(FreeCamera& fc, const LocalInputs& in, const Track* t) {
  if (in.throttle > 0.5f) fc.speed = std::min(100.0, fc.speed + 80 * kTic);
  if (in.front_brake > 0.5f) fc.speed = std::max(-100.0, fc.speed - 80 * kTic);
  // A drag of 60 ft/s² pulls the speed towards zero without crossing it. Held throttle therefore
  // gains a net 20 ft/s², up to 100.
  fc.speed = fc.speed > 0 ? std::max(0.0, fc.speed - 60 * kTic) : std::min(0.0, fc.speed + 60 * kTic);
  if (std::abs(fc.speed) <= 0.0001) return;
  Camera& c = fc.view;
  const double d = fc.speed * kTic;
  c.position[0] += static_cast<float>(std::sin(c.yaw) * std::cos(c.pitch) * d);
  c.position[1] += static_cast<float>(std::sin(c.pitch) * d);
  c.position[2] += static_cast<float>(std::cos(c.yaw) * std::cos(c.pitch) * d);
  if (t != nullptr && t->terrain != nullptr) {
    const double ground = smoothed_ground_height(*t->terrain, c.position[0], c.position[2]);
    // This only lifts the camera, never lowers it.
    c.position[1] = std::max(c.position[1], static_cast<float>(ground + 2));
  }
}

}  // namespace

// ---- replay and free cameras ---------------------------------------------------------------

void replay_cameras_tic(LoopState& s, const LocalInputs& in) {
  // Toggles on the rising edge past 0.5, so holding sit/dab toggles auto-aim once.
  if (in.sit_dab >= 0.5f && s.previous_sit < 0.5f) s.auto_aim = !s.auto_aim;
  s.previous_sit = in.sit_dab;
  Track* t = current_track();
  const RaceState& race = race_state();
  const BikeState* bike = slot_bike(race, race.viewed_slot);
  const int cameras = t != nullptr ? static_cast<int>(t->cameras.list.size()) : 0;
  // An index past the track's list, or any index with no track, falls back to the free camera
  // (-1).
  if (s.replay_camera >= cameras) s.replay_camera = -1;
  bool snap = false;
  // Auto-aim only switches between track cameras and never leaves the free camera. Moving to the
  // gate's camera snaps the aim.
  if (s.auto_aim && t != nullptr && bike != nullptr && s.replay_camera >= 0) {
    const int c = gate_camera(*t, race);
    if (c >= 0 && c < cameras && c != s.replay_camera) {
      s.replay_camera = c;
      snap = true;
    }
  }
  // A non-negative index implies the list is non-empty, so t is non-null here.
  Camera& cam = s.replay_camera >= 0 ? t->cameras.list[static_cast<size_t>(s.replay_camera)]
                                     : s.free_camera.view;
  if (bike != nullptr) aim(cam, *bike, s.auto_aim, snap, s.paused, in);
  // The free camera flies on every tic, even while a track camera is viewed.
  fly_free_camera(s.free_camera, in, t);
}

}  // namespace ks

// Roost particles: see roost.h.
//
// Sections: the pool - random draws - emission - update.
#include "physics/roost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <ode/ode.h>

#include "base/math.h"
#include "base/random.h"
#include "physics/bike_state.h"
#include "physics/wheel_contact.h"
#include "physics/world.h"
#include "track/heightfield.h"
#include "track/tileinfo.h"

namespace ks {

// ---- the pool ---------------------------------------------------------------------------

namespace {

// Null when there is no billboard list or the index falls outside it; such a particle still flies
// but is not seen.
Billboard* sprite_of(std::vector<Billboard>* sprites, int index) {
  if (sprites == nullptr || index < 0 || static_cast<size_t>(index) >= sprites->size())
    return nullptr;
  return &(*sprites)[static_cast<size_t>(index)];
}

void put_all_on_the_free_list(RoostState& roost) {
  // Chains the particles 0, 1, ... in order, with the last one ending the list. Each particle's
  // sprite index is its own slot and stays so.
  for (int k = 0; k < kRoostParticles; ++k) {
    RoostParticle& p = roost.particles[static_cast<size_t>(k)];
    p.sprite = k;
    p.type = nullptr;
    p.next = k + 1 < kRoostParticles ? k + 1 : kNoParticle;
  }
  roost.free_head = 0;
  roost.active_head = kNoParticle;
}

bool finite3(const std::array<float, 3>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

RoostState::RoostState() { put_all_on_the_free_list(*this); }

RoostState& roost_state() {
  // Created on the first call and shared by every caller for the rest of the run.
  static RoostState r;
  return r;
}

void reset_roost(RoostState& roost, std::vector<Billboard>* sprites) {
  put_all_on_the_free_list(roost);
  // Texture 0 is what update_roost gives the sprite of a landed particle, so no particle from
  // before the reset stays drawn.
  for (int k = 0; k < kRoostParticles; ++k)
    if (Billboard* s = sprite_of(sprites, k)) s->texture = 0;
}

bool add_particle(RoostState& roost, std::vector<Billboard>* sprites,
                  const std::array<float, 3>& position, const std::array<float, 3>& velocity,
                  const RoostType& type) {
  // The head of the free list is taken, so the most recently retired particle is reused before
  // older ones.
  const int k = roost.free_head;
  if (k == kNoParticle) return false;
  // A blown-up body would throw a particle that never comes down and holds its slot.
  if (!finite3(position) || !finite3(velocity)) return false;
  RoostParticle& p = roost.particles[static_cast<size_t>(k)];
  roost.free_head = p.next;
  p.position = position;
  p.velocity = velocity;
  p.type = &type;
  if (Billboard* s = sprite_of(sprites, p.sprite)) {
    s->position = position;
    s->size = type.size;
    s->texture = type.texture;
    s->r = type.r;
    s->g = type.g;
    s->b = type.b;
    s->a = type.a;
  }
  // Pushed onto the front of the active list.
  p.next = roost.active_head;
  roost.active_head = k;
  return true;
}

int roost_in_flight(const RoostState& roost) {
  int n = 0;
  // The walk stops after at most kRoostParticles + 1 steps, whatever the links hold.
  for (int k = roost.active_head; k != kNoParticle && n <= kRoostParticles;
       k = roost.particles[static_cast<size_t>(k)].next)
    ++n;
  return n;
}

// ---- random draws -----------------------------------------------------------------------

namespace {

uint32_t random_word() { return static_cast<uint32_t>(game_random()()); }
// The low 24 bits scaled by 2^-24: uniform in [0, 1) and exact in a float.
float u24() { return static_cast<float>(random_word() & 0xFFFFFFu) * (1.0f / 16777216.0f); }
// In double: a float would round the largest words up to 1.
double u31() {
  return static_cast<double>(random_word() & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
}

// The random part of a particle's velocity, drawn x, y, z.
std::array<float, 3> jitter(float randomize) {
  std::array<float, 3> j{};
  // Each component is uniform in [-randomize/2, randomize/2).
  for (float& c : j) c = randomize * (u24() - 0.5f);
  return j;
}

// ---- emission ---------------------------------------------------------------------------

using Vec3f = std::array<float, 3>;

Vec3f to_f(const dReal* v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
Vec3f to_f(const Vec3d& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
Vec3d to_d(const Vec3f& v) { return {v[0], v[1], v[2]}; }
float dot3(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The k-th roost type of a material, or null where the list has ended (kind 0, or past
// the types given).
const RoostType* roost_type(const TileInfo& m, int k) {
  // The list ends at roost_count, at the array size, or at the first entry whose kind is neither
  // normal nor splash.
  if (k >= m.roost_count || k >= kMaxRoostTypes) return nullptr;
  const RoostType& t = m.roost[static_cast<size_t>(k)];
  return t.kind == kRoostNormal || t.kind == kRoostSplash ? &t : nullptr;
}

// floor(count), plus one by chance for the fraction; at most b.
int particles_of(const RoostType& t, int b) {
  // A non-finite count throws nothing, and the count is bounded to 0..1000 before rounding.
  const double count = std::isfinite(t.count) ? static_cast<double>(t.count) : 0.0;
  const double whole = std::floor(std::clamp(count, 0.0, 1000.0));
  int n = static_cast<int>(whole);
  // A count of 2.3 gives 2, or 3 with chance 0.3; the result is then capped at b, the emission's
  // per-call cap.
  if (u31() < count - whole) ++n;
  return std::min(n, b);
}

// Replayed bikes have no contact generation: the wheel's ground is asked here.
void query_contact(const HeightField& hf, WheelContact& w) {
  // Fills the wheel's contact record from the terrain. Depth 0 marks no contact, which emit_wheel
  // tests.
  const GroundHit hit = wheel_terrain_test(hf, w);
  if (!hit.touches) {
    w.depth = 0;
    return;
  }
  dVector3 pv;
  // The velocity of the wheel body at the hit point, the slip that emit_wheel compares.
  dBodyGetPointVel(w.body, hit.point[0], hit.point[1], hit.point[2], pv);
  w.point = to_f(hit.point);
  w.normal = to_f(hit.normal);
  w.point_velocity = to_f(pv);
  w.depth = static_cast<float>(hit.depth);
}

// Spray to both sides of the wheel's travel along the ground.
int emit_splash(RoostState& roost, const RoostScene& scene, const WheelContact& w,
                const RoostType& t, int n) {
  const Vec3f g = to_f(dBodyGetLinearVel(w.body));
  const Vec3f& nn = w.normal;
  const float ng = dot3(nn, g);
  // The wheel's velocity with its part along the contact normal removed: its travel over the
  // ground.
  const Vec3f along{g[0] - nn[0] * ng, g[1] - nn[1] * ng, g[2] - nn[2] * ng};
  const float len = std::sqrt(dot3(along, along));
  // A wheel standing still sprays nowhere; the limit of the formula, not 0/0.
  Vec3f side{};
  if (len > 0) {
    const Vec3f u{along[0] / len, along[1] / len, along[2] / len};
    // side = normal x travel direction, square to both.
    side = {nn[1] * u[2] - nn[2] * u[1], nn[2] * u[0] - nn[0] * u[2], nn[0] * u[1] - nn[1] * u[0]};
  }
  // With unit normal and side, |normal ± side| is sqrt 2, so each direction leaves at 45 degrees
  // to the normal with the ground speed: 10 ft/s of travel gives vectors of length 10.
  const float k = len * 0.70710678f;
  const std::array<Vec3f, 2> dirs{
      Vec3f{(nn[0] + side[0]) * k, (nn[1] + side[1]) * k, (nn[2] + side[2]) * k},
      Vec3f{(nn[0] - side[0]) * k, (nn[1] - side[1]) * k, (nn[2] - side[2]) * k}};
  const float f = static_cast<float>(n);
  int added = 0;
  for (int j = 0; j < n; ++j) {
    // The side alternates with j and flips with each tic, so a lone particle does not always go
    // the same way.
    const Vec3f& d = dirs[static_cast<size_t>((j ^ scene.current_tic) & 1)];
    // Particle j starts j/n of a tic along its path, so the batch spreads over the distance one
    // tic covers instead of stacking up.
    const float ahead = static_cast<float>(kTicSeconds) * static_cast<float>(j) / f;
    Vec3f pos{}, vel{};
    for (size_t c = 0; c < 3; ++c) pos[c] = w.point[c] + d[c] * ahead;
    const Vec3f r = jitter(t.randomize);
    // Speed factor uniform in [0, vscale).
    const float speed = static_cast<float>(u31() * static_cast<double>(t.vscale));
    for (size_t c = 0; c < 3; ++c) vel[c] = (d[c] + r[c]) * speed;
    added += add_particle(roost, scene.sprites, pos, vel, t) ? 1 : 0;
  }
  return added;
}

// Thrown off the tyre: points spread from the contact round the axle by up to c.
int emit_normal(RoostState& roost, const RoostScene& scene, const WheelContact& w,
                const RoostType& t, int n, float cap) {
  const Vec3f g = to_f(dBodyGetLinearVel(w.body));
  float spread = kSkidRoostSpread;
  // The contact point moves against the body's travel, meaning the tyre spins faster than the bike
  // moves.
  if (dot3(w.point_velocity, g) < 0) {
    // The tyre surface moves against the travel: the faster the spin, the narrower.
    const Vec3f om = to_f(dBodyGetAngularVel(w.body));
    const float slow2 = t.slow_speed * t.slow_speed;
    const float span = t.fast_speed * t.fast_speed - slow2;
    const float over = dot3(om, om) - slow2;
    // k runs from 0 at slow_speed to 1 at fast_speed, compared against squared angular speed;
    // equal speeds turn it into a step at that speed.
    const float k = span != 0 ? std::clamp(over / span, 0.0f, 1.0f) : (over >= 0 ? 1.0f : 0.0f);
    // The spread is interpolated between slow_angle and fast_angle and capped by the wheel's cap.
    spread = std::min(cap, t.slow_angle + k * (t.fast_angle - t.slow_angle));
  }
  const Vec3d centre = to_vec3(dBodyGetPosition(w.body));
  const dReal* rot = dBodyGetRotation(w.body);
  const Vec3d axle{rot[0], rot[4], rot[8]};  // the body's local x axis
  const Vec3d arm = sub(to_d(w.point), centre);
  const Vec3d across = cross(axle, arm);
  const Vec3d along = scale(axle, dot(axle, arm));
  const float f = static_cast<float>(n);
  int added = 0;
  for (int j = 0; j < n; ++j) {
    const double theta = static_cast<double>(spread * u24());
    const double cs = std::cos(theta), sn = std::sin(theta);
    // Turns arm about the unit axle by theta (Rodrigues' rotation), so the point moves round the
    // tyre from the contact by up to spread.
    const Vec3d turned = add(add(scale(arm, cs), scale(across, sn)), scale(along, 1 - cs));
    const Vec3d p = add(centre, turned);
    dVector3 wv;
    // The rim's velocity at the turned point becomes the particle's base velocity.
    dBodyGetPointVel(w.body, p[0], p[1], p[2], wv);
    const Vec3f pf = to_f(p), v = to_f(wv);
    const float ahead = static_cast<float>(kTicSeconds) * static_cast<float>(j) / f;
    Vec3f pos{}, vel{};
    for (size_t c = 0; c < 3; ++c) pos[c] = pf[c] + v[c] * ahead;
    const Vec3f r = jitter(t.randomize);
    // Jitter is added before scaling, so vscale scales the random part too.
    for (size_t c = 0; c < 3; ++c) vel[c] = (v[c] + r[c]) * t.vscale;
    added += add_particle(roost, scene.sprites, pos, vel, t) ? 1 : 0;
  }
  return added;
}

int emit_wheel(RoostState& roost, const RoostScene& scene, WheelContact& w,
               bool use_stored_contact, float cap, int b) {
  const HeightField& hf = *scene.terrain;
  if (w.body == nullptr) return 0;
  if (!use_stored_contact) query_contact(hf, w);
  // No contact (depth 0, negative or NaN) throws nothing.
  if (!(w.depth > 0)) return 0;
  const TileInfo& m = hf.materials[ground_material_at(hf, w.point[0], w.point[2])];
  if (roost_type(m, 0) == nullptr) return 0;
  // The squared speed of the tyre at the contact, compared with squared thresholds so no root is
  // taken.
  const float slip2 = dot3(w.point_velocity, w.point_velocity);
  int added = 0;
  for (int k = 0; k < kMaxRoostTypes; ++k) {
    const RoostType* t = roost_type(m, k);
    if (t == nullptr) break;
    const int n = particles_of(*t, b);
    if (t->kind == kRoostSplash) {
      added += emit_splash(roost, scene, w, *t, n);
    } else if (!(t->slip_threshold * t->slip_threshold > slip2)) {
      added += emit_normal(roost, scene, w, *t, n, cap);
    }
  }
  return added;
}

}  // namespace

int emit_roost(RoostState& roost, const RoostScene& scene, BikeState& bike,
               bool use_stored_contact) {
  // Without terrain, nothing is drawn from the generator either.
  if (scene.terrain == nullptr) return 0;
  const int frequency = std::clamp(scene.frequency, 0, 1000);
  // Drawn on every call that has terrain, even when b turns out 0, so the number of draws does not
  // depend on the outcome.
  const uint32_t r = random_word();
  // b = frequency/100, plus one with chance (frequency % 100)/100, so 250 gives 2, or 3 half the
  // time.
  const int b = frequency / 100 + (static_cast<int>(r % 100u) < frequency % 100 ? 1 : 0);
  if (b == 0) return 0;
  return emit_wheel(roost, scene, bike.front_contact, use_stored_contact, kFrontRoostCap, b) +
         emit_wheel(roost, scene, bike.rear_contact, use_stored_contact, kRearRoostCap, b);
}

// ---- update -----------------------------------------------------------------------------

namespace {

uint8_t faded(uint8_t byte, int8_t fade) {
  // Adds the signed fade and clamps to a byte: alpha 10 with fade -20 gives 0.
  return static_cast<uint8_t>(std::clamp(int(byte) + int(fade), 0, 255));
}

}  // namespace

void update_roost(RoostState& roost, const RoostScene& scene) {
  const float dt = static_cast<float>(kTicSeconds);
  // The velocity lost to gravity per tic.
  const float fall = static_cast<float>(kGravity) * dt;
  // The last particle kept in the list; a retired particle is cut out by relinking its next. It is
  // kNoParticle while none has been kept.
  int before = kNoParticle;
  int k = roost.active_head;
  while (k != kNoParticle) {
    RoostParticle& p = roost.particles[static_cast<size_t>(k)];
    // Saved first, because retiring p below rewrites p.next.
    const int next = p.next;
    const RoostType& t = *p.type;
    // Moves with the velocity from before this tic's drag and gravity.
    for (size_t c = 0; c < 3; ++c) p.position[c] += p.velocity[c] * dt;
    const float drag = dt * t.drag;
    // Drag removes dt*drag of the velocity each tic, a linear decay.
    for (size_t c = 0; c < 3; ++c) p.velocity[c] -= p.velocity[c] * drag;
    p.velocity[1] -= fall;
    Billboard* s = sprite_of(scene.sprites, p.sprite);
    if (s != nullptr) {
      s->position = p.position;
      s->size += t.grow * dt;
      s->r = faded(s->r, t.fade_r);
      s->g = faded(s->g, t.fade_g);
      s->b = faded(s->b, t.fade_b);
      s->a = faded(s->a, t.fade_a);
    }
    // Only on the way down: a particle thrown from below the surface rises out first.
    const bool landed = p.velocity[1] < 0 && scene.terrain != nullptr &&
                        ground_height_at(*scene.terrain, p.position[0], p.position[2]) >
                            p.position[1];
    if (landed) {
      if (s != nullptr) s->texture = 0;
      // Unlinks p, from the head when no particle before it was kept.
      if (before == kNoParticle) roost.active_head = next;
      else roost.particles[static_cast<size_t>(before)].next = next;
      // Goes back on the front of the free list, so it is the next one add_particle reuses.
      p.next = roost.free_head;
      roost.free_head = k;
    } else {
      before = k;
    }
    k = next;
  }
}

}  // namespace ks

#include "physics/physics_tic.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "physics/bike_contact.h"
#include "physics/bike_state.h"
#include "physics/bike_step.h"
#include "physics/world.h"

namespace ks {

namespace {
double bike_speed(const BikeState& b) {
  const dReal* v = dBodyGetLinearVel(b.bodies[kFrameBody]);
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
}  // namespace

void sort_by_speed(std::vector<BikeState*>& bikes) {
  std::vector<std::pair<double, BikeState*>> keyed;
  keyed.reserve(bikes.size());
  for (BikeState* b : bikes) keyed.emplace_back(bike_speed(*b), b);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < bikes.size(); ++i) bikes[i] = keyed[i].second;
}

namespace {
// What one bike's contacts with the ground and the objects made on a worker thread.
struct FoundContacts {
  ContactBuffer joints;
  std::vector<int> touched_objects;
};

// Each bike's ground and object contacts touch only that bike, so the bikes are tested at
// once; their joints then go into the world bike by bike in slot order, as a single thread
// makes them, and so does everything after: the race is the same for any thread count.
void ground_and_object_contacts(const std::vector<BikeState*>& simulated,
                                const PhysicsGround& ground, int tic) {
  const int n = static_cast<int>(simulated.size());
  if (g_physics.threads <= 1 || n < 2) {
    for (BikeState* b : simulated)
      bike_object_contacts(*b, *ground.terrain, *ground.objects, *ground.grid,
                           ground.world_width, tic);
    return;
  }
  static std::vector<FoundContacts> found;
  if (found.size() < simulated.size()) found.resize(simulated.size());
  parallel_for(n, [&](int i) {
    FoundContacts& f = found[static_cast<size_t>(i)];
    set_contact_buffer(&f.joints);
    bike_object_contacts(*simulated[static_cast<size_t>(i)], *ground.terrain, *ground.objects,
                         *ground.grid, ground.world_width, tic, &f.touched_objects);
    set_contact_buffer(nullptr);
  });
  for (int i = 0; i < n; ++i) {
    FoundContacts& f = found[static_cast<size_t>(i)];
    flush_contact_buffer(f.joints);
    for (int k : f.touched_objects) (*ground.objects)[static_cast<size_t>(k)].touch_tic = tic;
    f.touched_objects.clear();
  }
}
}  // namespace

void contact_pass(const std::vector<BikeState*>& simulated, const PhysicsGround& ground, int tic) {
  ground_and_object_contacts(simulated, ground, tic);
  thread_local std::vector<BikeState*> order;
  thread_local std::vector<BikeReach> reaches;
  thread_local std::vector<std::pair<int, int>> pairs;
  order = simulated;
  sort_by_speed(order);
  // Contacts move no body, so each reach holds for the whole pass. The pairs come in the
  // order of a loop over every pair, which decides what becomes a joint and what a force.
  reaches.clear();
  for (BikeState* b : order) reaches.push_back(bike_reach(*b));
  meeting_pairs(reaches, pairs);
  for (const auto& [i, j] : pairs) {
    const auto a = static_cast<size_t>(i), b = static_cast<size_t>(j);
    bike_bike_contacts(*order[a], reaches[a], *order[b], reaches[b], false, tic);
  }
}

void physics_tic(const std::vector<BikeState*>& simulated, const PhysicsGround& ground, int tic,
                 int race_start_tic, const PhysicsTicSteps& steps) {
  contact_pass(simulated, ground, tic);
  if (steps.after_contacts) steps.after_contacts();
  world_step(kTicSeconds);
  if (steps.after_world_step) steps.after_world_step();
  for (int i = 0; i < steps.bike_count; ++i) {
    BikeState* b = steps.before_bike ? steps.before_bike(i) : nullptr;
    if (b == nullptr) continue;
    bike_step(*b, *ground.terrain, tic, race_start_tic);
    if (steps.after_bike) steps.after_bike(i);
  }
}

}  // namespace ks

// The physics part of one tic, in the race tic's order: each simulated bike's contacts with
// the ground and the track objects, every pair of bikes fastest first, the world step, then
// every bike's own step. The race tic, the soak test and the benchmark all run it; what the
// race does between the phases goes in through PhysicsTicSteps.
#pragma once

#include <functional>
#include <vector>

#include "track/objects.h"

namespace ks {

struct BikeState;
struct HeightField;

// Where the bikes ride.
struct PhysicsGround {
  const HeightField* terrain = nullptr;
  std::vector<TrackObject>* objects = nullptr;  // a touch stamps the object's touch tic
  const ObjectGrid* grid = nullptr;
  float world_width = 0;
};

// All optional.
struct PhysicsTicSteps {
  std::function<void()> after_contacts;    // before the world step
  std::function<void()> after_world_step;  // before the bikes' own steps
  // The bikes' own steps run for i = 0 .. bike_count - 1: before_bike(i) gives the bike to
  // step (null skips it), after_bike(i) follows its step.
  int bike_count = 0;
  std::function<BikeState*(int i)> before_bike;
  std::function<void(int i)> after_bike;
};

// Fastest first; equal speeds keep their order.
void sort_by_speed(std::vector<BikeState*>& bikes);

// `simulated` in slot order: each against the ground and objects (on the world's worker
// threads when it has them, with the same joints in the same order), then every pair,
// fastest first. The joints and forces act in the next world step.
void contact_pass(const std::vector<BikeState*>& simulated, const PhysicsGround& ground, int tic);

// contact_pass, the steps, the world step and the bikes' own steps, at simulation tic `tic`
// of a race that starts at `race_start_tic`.
void physics_tic(const std::vector<BikeState*>& simulated, const PhysicsGround& ground, int tic,
                 int race_start_tic, const PhysicsTicSteps& steps);

}  // namespace ks

// Roost: the dirt that spinning and sliding wheels throw. A fixed pool of particles is
// emitted at each wheel's ground contact once a tic, moved ballistically with drag, faded
// and grown, and retired when it falls back below the ground. Each particle shows through
// one of the first kRoostSprites billboards of the track, which the track loader creates.
//
// Roost has no effect on the physics, but it draws from the program's generator, so it runs
// in the tic, headless as well as in the window: the same seed gives the same race.
#pragma once

#include <array>
#include <vector>

#include "track/objects.h"

namespace ks {

struct BikeState;
struct HeightField;
struct RoostType;
struct WheelContact;

constexpr int kRoostParticles = kRoostSprites;
constexpr int kNoParticle = -1;
// Angle caps of the spread about the axle.
constexpr float kFrontRoostCap = 0.3926991f;  // pi/8
constexpr float kRearRoostCap = 6.2831855f;   // 2 pi
// The spread when the tyre surface moves with the travel (skidding forward).
constexpr float kSkidRoostSpread = 0.049087387f;  // pi/64

struct RoostParticle {
  std::array<float, 3> position{};  // ft
  std::array<float, 3> velocity{};  // ft/s
  int sprite = 0;                   // billboard index, fixed: particle k shows in billboard k
  // The type it was thrown with: a material's entry, which lives as long as the track.
  const RoostType* type = nullptr;
  int next = kNoParticle;
};

// The one pool of the run, with its free and active lists.
struct RoostState {
  RoostState();
  std::array<RoostParticle, kRoostParticles> particles;
  int free_head = 0;
  int active_head = kNoParticle;  // newest first
  // Set while a demo skip catches up: the tics run, but no roost is thrown meanwhile.
  bool emission_held = false;
};
RoostState& roost_state();

// What a tic's roost works on.
struct RoostScene {
  const HeightField* terrain = nullptr;  // thrown from its materials, lands on its heights
  // The track's billboard list (null: nothing shows). Only the first kRoostParticles
  // records are touched.
  std::vector<Billboard>* sprites = nullptr;
  int current_tic = 0;    // picks the side of a splash
  int frequency = 1000;   // particles per wheel, type and tic, in hundredths (0..1000)
};

// Every particle back on the free list in pool order, none active, and the texture of each
// particle's sprite cleared. The race reset calls it.
void reset_roost(RoostState& roost, std::vector<Billboard>* sprites);

// The emission of one bike: front wheel (cap pi/8), then rear wheel (cap 2 pi). With
// use_stored_contact the wheels' contact records of this tic are taken as they are (every
// simulated bike); otherwise each wheel's ground is queried and its record filled (replayed
// bikes). Returns the number of particles added.
int emit_roost(RoostState& roost, const RoostScene& scene, BikeState& bike,
               bool use_stored_contact);

// Moves every active particle one tic, and retires those that fall below the ground.
void update_roost(RoostState& roost, const RoostScene& scene);

// Takes the head of the free list for a particle thrown with `type`; false, and nothing
// is made, when all of them are in flight.
bool add_particle(RoostState& roost, std::vector<Billboard>* sprites,
                  const std::array<float, 3>& position, const std::array<float, 3>& velocity,
                  const RoostType& type);

// Particles now in flight.
int roost_in_flight(const RoostState& roost);

}  // namespace ks

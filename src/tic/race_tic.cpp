// One simulation tic in its fixed order, the hooks the lower layers call back through,
// and the per-phase timing.
//
// Sections: the tic seam - phase timing - contacts - erosion - the bikes - the tic.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "autopilot/autopilot.h"
#include "autopilot/racing_lines.h"
#include "tic/race_internal.h"
#include "demo/demo.h"
#include "physics/bike_contact.h"
#include "physics/bike_setup.h"
#include "physics/bike_step.h"
#include "physics/physics_tic.h"
#include "physics/erosion.h"
#include "physics/rider.h"
#include "physics/roost.h"
#include "physics/world.h"
#include "race/timing.h"
#include "seams/seams.h"
#include "settings/sim_options.h"
#include "track/track.h"

namespace ks {

// ---- the tic seam ----------------------------------------------------------------------------------

namespace {

bool hook_has_finished(BikeState& bike) { return has_finished(race_state(), bike.slot); }

// A robot's path point; else along the fastest racing line of the stretch; else the
// position of the bike's next timing gate.
bool hook_realign_target(const BikeState& bike, Vec3d& target) {
  const Track* t = current_track();
  if (t == nullptr || !t->gates.valid || t->gates.checkpoints.empty()) return false;
  const TimingGates& g = t->gates;
  const int f = static_cast<int>(g.first_lap.size());
  const int n = static_cast<int>(g.normal_lap.size());
  const int slot = bike.slot;
  if (slot < 0 || slot >= kMaxBikes || f == 0 || n == 0) return false;
  std::array<double, 3> p{};
  if (robot_path_target(slot, p)) {
    target = {p[0], p[1], p[2]};
    return true;
  }
  const int k = race_state().slots[static_cast<size_t>(slot)].timing.gate_count;
  if (bike.bodies[kFrameBody] != nullptr) {
    const dReal* at = dBodyGetPosition(bike.bodies[kFrameBody]);
    if (line_realign_target(line_store(), k, {at[0], at[1], at[2]}, p)) {
      target = {p[0], p[1], p[2]};
      return true;
    }
  }
  int cp = k < f ? g.first_lap[static_cast<size_t>(k)]
                 : g.normal_lap[static_cast<size_t>((k - f) % n)];
  if (cp >= kMarkedGate) cp -= kMarkedGate;
  if (cp < 0 || cp >= static_cast<int>(g.checkpoints.size())) return false;
  const auto& gate = g.checkpoints[static_cast<size_t>(cp)].position;
  target = {gate[0], gate[1], gate[2]};
  return true;
}

BikeState* local_bike() {
  RaceState& race = race_state();
  for (int s = kMaxBikes - 1; s >= 0; --s)
    if (race.slots[static_cast<size_t>(s)].kind == SlotKind::local && slot_bike(race, s) != nullptr)
      return race.slots[static_cast<size_t>(s)].bike;
  return nullptr;
}

}  // namespace

void install_tic_seam() {
  TicSeam& seam = tic_seam();
  seam.crossing = line_step_at_crossing;
  seam.replay_active = replay_active;
  seam.erosion_recorded = record_erosion;
  seam.realign_target = hook_realign_target;
  seam.has_finished = hook_has_finished;
  seam.local_bike = local_bike;
}

// ---- phase timing -------------------------------------------------------------------------

namespace {

class PhaseClock {
 public:
  explicit PhaseClock(TicProfile& p) : p_(p) {
    if (p_.enabled) last_ = std::chrono::steady_clock::now();
  }
  // Charges the time since the last mark to the phase.
  void mark(TicPhase phase) {
    if (!p_.enabled) return;
    const auto now = std::chrono::steady_clock::now();
    p_.ns[static_cast<size_t>(phase)] +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_).count();
    last_ = now;
  }

 private:
  TicProfile& p_;
  std::chrono::steady_clock::time_point last_{};
};

// ---- contacts ----------------------------------------------------------------------------

bool simulated_here(const RaceState& race, int slot) {
  return race.slots[static_cast<size_t>(slot)].kind != SlotKind::replayed;
}

void own_contacts(RaceState& race, Track& t, BikeState& bike) {
  bike_object_contacts(bike, *t.terrain, t.objects, t.grid, t.world_width, race.current_tic);
}

bool gate_touch_window(const RaceState& race) {
  return race.current_tic <= race.start_tic + 10 * kTicsPerSecond;
}

// Offline every bike but the replayed ones is simulated here; those only report touching
// the starting gate (a touch-only test: it makes no contacts, so its order doesn't matter).
std::vector<BikeState*> offline_simulated(RaceState& race, Track& t) {
  std::vector<BikeState*> live;
  for (int s = 0; s < kMaxBikes; ++s) {
    BikeState* b = slot_bike(race, s);
    if (b == nullptr) continue;
    if (simulated_here(race, s)) live.push_back(b);
    else if (gate_touch_window(race)) replayed_gate_touch(race, t, *b);
  }
  return live;
}

void online_contacts(RaceState& race, Track& t) {
  RaceModule& m = race_module();
  const bool no_local = race.local_slot < 0 || race.local_slot >= kMaxBikes;
  std::vector<int> remote;
  for (int s = 0; s < kMaxBikes; ++s) {
    if (slot_bike(race, s) == nullptr) continue;
    if (race.slots[static_cast<size_t>(s)].kind != SlotKind::replayed) continue;
    if (no_local || !remote_rider_hidden(race, s)) remote.push_back(s);
  }
  if (race.warmup && gate_touch_window(race))
    for (int s : remote) replayed_gate_touch(race, t, *race.slots[static_cast<size_t>(s)].bike);
  BikeState* local = no_local ? nullptr : slot_bike(race, race.local_slot);
  if (local != nullptr) {
    own_contacts(race, t, *local);
    if (!race.warmup) {
      std::vector<BikeState*> bikes;
      for (int s : remote) bikes.push_back(race.slots[static_cast<size_t>(s)].bike);
      sort_by_speed(bikes);
      for (BikeState* b : bikes) {
        if (bike_bike_contacts(*local, *b, true, race.current_tic) == 0) continue;
        bool& sim = m.remote_simulated[static_cast<size_t>(b->slot)];
        if (!sim) {
          // Taken over from its replay: still, then moved by the contacts.
          enable_bike(*b);
          for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, 0, 0, 0);
            dBodySetAngularVel(body, 0, 0, 0);
          }
          sim = true;
        }
      }
    }
  }
  for (int s : remote)
    if (m.remote_simulated[static_cast<size_t>(s)])
      own_contacts(race, t, *race.slots[static_cast<size_t>(s)].bike);
}

// ---- erosion -------------------------------------------------------------------------------

void erosion_step(RaceState& race, Track& t) {
  if (race.erosion_rate <= 0) return;
  HeightField& hf = *t.terrain;
  std::optional<GuardPosition> guard;
  for (int s = 0; s < kMaxBikes; ++s) {
    BikeState* b = slot_bike(race, s);
    if (b == nullptr || race.slots[static_cast<size_t>(s)].kind == SlotKind::replayed) continue;
    erosion_sample_bike(*b, hf, race.current_tic);
  }
  if (BikeState* local = local_bike(); local != nullptr) {
    const dReal* p = dBodyGetPosition(local->bodies[kFrameBody]);
    guard = GuardPosition{p[0], p[2]};
  }
  // The ruts are the race's own edits of the ground.
  const bool locked = hf.edit_locked;
  hf.edit_locked = false;
  apply_erosion(hf, guard, race.erosion_rate / 1024.0, race.current_tic);
  hf.edit_locked = locked;
}

// ---- the bikes ----------------------------------------------------------------------------

// Before a bike's own step: the autopilot drives a robot; online a local racer is held to
// the false-start rule (remote riders are smoothed by the network client).
BikeState* before_bike_step(RaceState& race, int s, PhaseClock& clock) {
  if (slot_bike(race, s) == nullptr) return nullptr;
  const SlotKind kind = race.slots[static_cast<size_t>(s)].kind;
  if (kind == SlotKind::robot) {
    autopilot_step(race, s);
    clock.mark(kPhaseAutopilot);
  }
  if (race.online && kind == SlotKind::local && !race.warmup) false_start_rule(race, s);
  clock.mark(kPhaseOther);
  return slot_bike(race, s);
}

// After it: gate crossings and racing-line statistics.
void after_bike_step(RaceState& race, int s, PhaseClock& clock) {
  clock.mark(kPhaseBikeStep);
  if (!race.online || race.slots[static_cast<size_t>(s)].kind == SlotKind::local) {
    line_trail_step(race, s);
    gate_step(race, s);
    clock.mark(kPhaseTiming);
  }
}

// Poses every replayed bike (a remote one the local rider has taken over excepted) from
// its history at tic t.
void replay_bikes(RaceState& race, int t) {
  for (int s = 0; s < kMaxBikes; ++s)
    if (slot_bike(race, s) != nullptr &&
        race.slots[static_cast<size_t>(s)].kind == SlotKind::replayed &&
        !race_module().remote_simulated[static_cast<size_t>(s)])
      replay_slot(race, s, t);
}

RoostScene roost_scene(const RaceState& race, Track& t) {
  return RoostScene{t.terrain.get(), &t.billboards, race.current_tic,
                    sim_options().roost_frequency};
}

// Every bike emits roost, starting one further along the list each tic.
void roost_emission(RaceState& race, Track& t) {
  RoostState& roost = roost_state();
  if (roost.emission_held) return;
  const RoostScene scene = roost_scene(race, t);
  std::array<int, kMaxBikes> list{};
  int n = 0;
  for (int s = 0; s < kMaxBikes; ++s)
    if (slot_bike(race, s) != nullptr) list[static_cast<size_t>(n++)] = s;
  for (int i = 0; i < n; ++i) {
    const int s = list[static_cast<size_t>((race.current_tic % n + n + i) % n)];
    emit_roost(roost, scene, *race.slots[static_cast<size_t>(s)].bike,
               race.slots[static_cast<size_t>(s)].kind != SlotKind::replayed);
  }
}

}  // namespace

// ---- the tic ------------------------------------------------------------------------------

void step_one_tic() {
  RaceState& race = race_state();
  Track* t = current_track();
  PhaseClock clock(race.profile);

  race_trace("script");
  if (const ScriptSeam& script = script_seam(); script.tic) script.tic(race.current_tic);

  race_trace("replay");
  const int replay_tic = race.online && race.warmup ? race.current_tic - 127 : race.current_tic;
  replay_bikes(race, replay_tic);

  TimeTrialLaps before;
  if (race.time_trial) before = time_trial_lap_counts(race);
  clock.mark(kPhaseOther);

  if (t != nullptr && t->terrain != nullptr) {
    race_trace("contacts");
    // Online the local rider meets the remote riders by rules of its own.
    std::vector<BikeState*> simulated;
    if (race.online) online_contacts(race, *t);
    else simulated = offline_simulated(race, *t);

    PhysicsTicSteps steps;
    steps.after_contacts = [&] {
      clock.mark(kPhaseContacts);
      race_trace("roost");
      roost_emission(race, *t);
      race_trace("world_step");
    };
    steps.after_world_step = [&] {
      // The world step leaves posed bodies where they were, while the state stamped with
      // the next tic is where that rider stood after this very step (the recorder samples
      // once the tic count has gone up). Moved on to it, a replayed bike meets the gate
      // step where the live one did; else a replay crosses every gate a tic late.
      if (!race.online) replay_bikes(race, replay_tic + 1);
      clock.mark(kPhaseWorldStep);
      race_trace("erosion");
      erosion_step(race, *t);
      clock.mark(kPhaseErosion);
      race_trace("bikes");
    };
    steps.bike_count = kMaxBikes;
    steps.before_bike = [&](int s) { return before_bike_step(race, s, clock); };
    steps.after_bike = [&](int s) { after_bike_step(race, s, clock); };
    const PhysicsGround ground{t->terrain.get(), &t->objects, &t->grid, t->world_width};
    physics_tic(simulated, ground, race.current_tic, race.start_tic, steps);

    race_trace("roost_update");
    update_roost(roost_state(), roost_scene(race, *t));

    race_trace("starting_gate");
    starting_gate_step(race, *t);
  }

  race_trace("advance");
  ++race.current_tic;
  if (race.online && race.current_tic % 512 == 511) compute_running_order(race);

  race_trace("demo");
  record_step(race, false);
  read_ahead_step(race);

  if (race.time_trial) {
    race_trace("time_trial_laps");
    time_trial_lap_handling(race, before);
  }
  if (const DrawingSeam& drawing = drawing_seam(); drawing.telemetry) {
    if (const BikeState* v = slot_bike(race, race.viewed_slot); v != nullptr) drawing.telemetry(*v);
  }
  clock.mark(kPhaseOther);
  if (race.profile.enabled) ++race.profile.tics;
}

}  // namespace ks

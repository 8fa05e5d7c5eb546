// The demo module record, its options and reset, replayed bikes' mode and the playback
// lineup.
#include "demo/demo.h"

#include "demo/demo_list.h"
#include "demo/demo_module.h"
#include "fs/vfs.h"
#include "settings/sim_options.h"
#include "physics/bike.h"

namespace ks {

// Function-local static: one record for the whole program, built on first use and shared by the
// recorder and player code through this accessor.
DemoModule& demo_module() {
  static DemoModule m;
  return m;
}

// The pending name is cleared only after the recording is finished, and histories go last, once
// neither recorder nor player is open.
void reset_demo_module() {
  finish_recording();
  close_playback();
  demo_module().recorder.pending_name.clear();
  clear_histories();
}

// An empty history never counts as active; otherwise the newest entry may lag the race by at most
// 10 seconds of tics.
bool replay_active(const RaceState& race, int slot) {
  int oldest = 0, newest = 0;
  if (!history_bounds(slot, oldest, newest)) return false;
  return newest >= race.current_tic - 10 * kTicsPerSecond;
}

void set_replay_mode(BikeState& bike, bool replayed) {
  if (replayed) {
    disable_bike(bike);
    return;
  }
  // Back to simulation from a posed state: it starts still.
  for (dBodyID body : bike.bodies) {
    if (body == nullptr) continue;
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
  }
  enable_bike(bike);
}

Lineup playback_lineup(PlaybackMode mode, int rider_count) {
  Lineup lineup{};
  if (mode == PlaybackMode::race_against) {
    // The human goes right after the demo riders, clamped into the lineup: 3 riders put it in slot
    // 3, a negative count in slot 0, and a count of kMaxBikes or more in the last slot.
    const int at = rider_count < 0 ? 0 : (rider_count >= kMaxBikes ? kMaxBikes - 1 : rider_count);
    lineup[static_cast<size_t>(at)] = kLineupHuman;
  }
  return lineup;
}

PlaybackMode playback_mode_setting() {
  return sim_options().race_against_demo ? PlaybackMode::race_against
                                             : PlaybackMode::playback_only;
}

std::vector<std::string> demo_menu_names() {
  std::vector<std::string> names;
  for (const DemoEntry& e : build_demo_list(build_index(), 0)) names.push_back(e.name);
  return names;
}

}  // namespace ks

// The options the simulation core reads. The game fills them from its settings and command
// line (kessra-sim from its own options); the core never reads the game's settings itself.
#pragma once

#include <cstdint>
#include <string>

namespace ks {

// Most physics worker threads a world takes, whatever was asked for.
constexpr int kMaxPhysicsThreads = 8;
// One thread per processor, at most kMaxPhysicsThreads.
int default_thread_count();

struct SimOptions {
  int verbose = 0;                 // log detail, 0..2
  bool use_shaders = false;        // objects and decals load their normal maps
  bool practice = false;           // every robot rides as "tester"
  int erosion_rate = 0;            // 1/1024ths of the full rate
  int roost_frequency = 1000;      // roost per wheel, type and tic, in hundredths (0..1000)
  bool learn = false;              // learned racing lines are saved
  std::string track;               // the Track choice: raced when a reset names no track
  bool time_trial_abort = false;   // backing up aborts a time-trial lap
  bool race_against_demo = false;  // Playback Mode "Race Against Demo"
  // Demos.
  std::string play_file;    // the demo to play; empty = the default choice
  std::string record_file;  // overrides "@demos/default.ksdemo" (headless runs)
  int demo_backups = 0;
  bool accurate_skip = false;
  // Worker threads of the physics (1: everything on the calling thread). The race is the
  // same for any count.
  int threads = default_thread_count();
  // Date written to "results.txt", seconds since 1970; < 0 = the environment variable
  // KS_RESULTS_DATE when set, else the current time.
  int64_t results_date = -1;
};

SimOptions& sim_options();

}  // namespace ks

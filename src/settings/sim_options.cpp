/*
 * One shared options record, and a default thread count that stays at least 1 when the processor
 * count is unknown.
 */
#include "settings/sim_options.h"

#include <algorithm>
#include <thread>

namespace ks {

int default_thread_count() {
  const unsigned n = std::thread::hardware_concurrency();  // 0 when unknown
  return std::clamp(static_cast<int>(n), 1, kMaxPhysicsThreads);
}

SimOptions& sim_options() {
  static SimOptions o;
  return o;
}

}  // namespace ks

#include "settings/sim_options.h"

namespace ks {

SimOptions& sim_options() {
  static SimOptions o;
  return o;
}

}  // namespace ks

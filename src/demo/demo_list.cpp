/*
 * Filters a file list down to the demo files under "demos/" and gives each a display name by
 * stripping the folder and the last extension.
 */
#include "demo/demo_list.h"

#include <string_view>

#include "platform/vant.h"

namespace ks {

std::vector<DemoEntry> build_demo_list(const std::vector<const char*>& files, int verbose) {
  std::vector<DemoEntry> demos;
  for (const char* file : files) {
    const std::string_view path(file);
    if (path.substr(0, 6) != "demos/" || !path.ends_with(".ksdemo")) continue;
    // The "demos/" prefix guarantees a '/', so rfind never fails here: "demos/race1.ksdemo" gives
    // "race1".
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos)
      name = name.substr(0, dot);
    DemoEntry e{file, std::string(name)};
    if (verbose >= 1) vant_log("%s -> %s\n", file, e.name.c_str());
    demos.push_back(std::move(e));
  }
  return demos;
}

}  // namespace ks

// The recorded demos of the file list, as the playback menu lists them.
#pragma once

#include <string>
#include <vector>

namespace ks {

struct DemoEntry {
  const char* path;  // the file-list name
  std::string name;  // file name without its folder and extension
};

// Every "demos/....ksdemo" of the file list, in order; logs "path -> name" when verbose.
std::vector<DemoEntry> build_demo_list(const std::vector<const char*>& files, int verbose);

}  // namespace ks

// Lists that start-up builds from the file list: the texture variants offered for the
// rider's gear, helmet, bike and wheels.
#pragma once

#include <string>
#include <vector>

#include "demo/demo_list.h"

namespace ks {

// Entry 0 is "default" with no file; the others hold "@" + file name (without ".scram")
// and the display name. Both texts are interned.
struct TextureVariantList {
  std::vector<const char*> paths;  // nullptr for "default"
  std::vector<const char*> names;
  int selected = 0;
};

// Every ".png" (or ".png.scram") that is not a normal or specular map and whose file name,
// after its last "/", begins with `prefix`, in file-list order.
TextureVariantList build_texture_variants(const std::vector<const char*>& files,
                                          const char* prefix);

}  // namespace ks

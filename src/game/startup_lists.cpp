/*
 * Scans the file list for texture images whose file name, after the last "/", begins with a
 * prefix, and skips normal and specular maps. The matches are returned in file-list order after a
 * fixed "default" entry. The two helpers work on string views into the file names, so nothing is
 * copied until the interned texts are made.
 */
#include "game/startup_lists.h"

#include <cstring>
#include <string_view>

#include "base/memory.h"

namespace ks {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string_view after_last_slash(std::string_view s) {
  const size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

}  // namespace

TextureVariantList build_texture_variants(const std::vector<const char*>& files,
                                          const char* prefix) {
  TextureVariantList list;
  list.paths.push_back(nullptr);
  list.names.push_back(intern("default"));
  const std::string_view pre(prefix);
  for (const char* file : files) {
    std::string_view name(file);
    std::string_view ext;
    if (ends_with(name, ".png.scram")) {
      if (ends_with(name, "_norm.png.scram") || ends_with(name, "_spec.png.scram")) continue;
      name.remove_suffix(6);  // ".scram"
      ext = ".png";
    } else if (ends_with(name, ".png")) {
      if (ends_with(name, "_norm.png") || ends_with(name, "_spec.png")) continue;
      ext = ".png";
    } else {
      continue;
    }
    std::string_view base = after_last_slash(name);
    // With prefix "rider_body-", "bikes/rider_body-red.png.scram" becomes path
    // "@bikes/rider_body-red.png" and display name "red".
    if (base.substr(0, pre.size()) != pre) continue;
    base.remove_prefix(pre.size());
    base.remove_suffix(ext.size());
    list.paths.push_back(intern("@" + std::string(name)));
    list.names.push_back(intern(base));
  }
  return list;
}

}  // namespace ks

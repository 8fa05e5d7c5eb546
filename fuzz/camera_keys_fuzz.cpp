// "@keycam/" key files from hostile bytes: reading stops cleanly, one key at most a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fs/vfs.h"
#include "track/cameras.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ks::CameraKey> keys;
  ks::VfsFile* f = ks::vfs_open_memory(data, size);
  ks::read_camera_keys(f, keys);
  ks::vfs_close(f);
  if (keys.size() > size) std::abort();  // a key takes at least one line
  return 0;
}

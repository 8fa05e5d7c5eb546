// ".jm" models from hostile bytes: whatever is read must index only its own vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fs/vfs.h"
#include "model/jm_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks::JmModel m;
  ks::VfsFile* f = ks::vfs_open_memory(data, size);
  const bool ok = ks::read_jm(f, "fuzz.jm", m);
  ks::vfs_close(f);
  // A successful read must yield at least one part.
  if (ok && m.parts.empty()) std::abort();
  for (const ks::MeshPart& p : m.parts) {
    for (const auto& t : p.triangles) {
      for (uint32_t i : t) {
        // Each triangle corner must index the vertices of its own part.
        if (i >= p.vertices.size()) std::abort();
      }
    }
    // In a skinned part, weights and rest must have one entry per vertex, and every bone index
    // must lie in [0, bone_count).
    if (p.bone_count > 0) {
      if (p.weights.size() != p.vertices.size() || p.rest.size() != p.vertices.size()) std::abort();
      for (const auto& b : p.bones) {
        for (int i : b) {
          if (i < 0 || i >= p.bone_count) std::abort();
        }
      }
    }
  }
  return 0;
}

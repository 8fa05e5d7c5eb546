// "ANIM1" sequences from hostile bytes (the bytes after the token). PNG frames name files
// that won't exist, which must fail cleanly too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fs/vfs.h"
#include "image/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks::ImageSequence seq;
  ks::VfsFile* f = ks::vfs_open_memory(data, size);
  if (ks::read_image_sequence(f, seq)) {
    if (seq.sequence.empty() || seq.images.empty() || seq.tics_per_step < 1) std::abort();
    for (const int index : seq.sequence) {
      if (index < 0 || static_cast<size_t>(index) >= seq.images.size()) std::abort();
    }
    const ks::PixelImage& first = seq.images.front();
    for (const ks::PixelImage& img : seq.images) {
      if (img.width != first.width || img.height != first.height || img.depth != first.depth ||
          !ks::is_power_of_two(img.width) || !ks::is_power_of_two(img.height) ||
          int64_t{img.width} * img.height > 65536 ||
          img.pixels.size() != ks::mip_chain_bytes(img.width, img.height, img.depth)) {
        std::abort();
      }
    }
  }
  ks::vfs_close(f);
  return 0;
}

// "J6" / "J7" predictive images from hostile bytes, into both output depths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fs/vfs.h"
#include "image/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const int depth : {3, 4}) {
    ks::PixelImage img;
    ks::VfsFile* f = ks::vfs_open_memory(data, size);
    const ks::ImageFileKind kind = ks::read_image_token(f);
    // Any other token: the body is still read as one of each kind.
    const int channels = kind == ks::ImageFileKind::kDeltaRgb ? 3 : 4;
    if (ks::read_delta_image(f, channels, depth, img) &&
        (img.depth != depth ||
         img.pixels.size() != ks::mip_chain_bytes(img.width, img.height, depth))) {
      std::abort();
    }
    ks::vfs_close(f);
  }
  return 0;
}

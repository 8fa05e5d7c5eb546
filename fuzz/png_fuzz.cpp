// 8-bit PNG images with their text chunks and custom mip levels, from hostile bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fs/vfs.h"
#include "image/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks::PngImage png;
  ks::VfsFile* f = ks::vfs_open_memory(data, size);
  if (ks::read_png_file(f, png)) {
    const ks::PixelImage& img = png.image;
    if ((img.depth != 3 && img.depth != 4) ||
        img.pixels.size() != ks::mip_chain_bytes(img.width, img.height, img.depth)) {
      std::abort();
    }
  }
  ks::vfs_close(f);
  return 0;
}

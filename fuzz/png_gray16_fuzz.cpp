// 16-bit grey PNG height images from hostile bytes, read through libpng.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The path holds the process id, so parallel fuzzer processes use separate files. It is built
  // once and overwritten on every run.
  static const std::string path = "/tmp/kessra-png-fuzz-" + std::to_string(getpid()) + ".png";
  FILE* out = std::fopen(path.c_str(), "wb");
  // An input is skipped when the file can't be created.
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  std::vector<uint16_t> samples;
  int width = 0, height = 0;
  // Only a nonzero return is checked: the sample count must then equal width times height.
  if (ks::read_png_gray16(path.c_str(), samples, width, height) != 0 &&
      samples.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    std::abort();
  }
  return 0;
}

// "LINK" alias files and the file-type token from hostile bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fs/vfs.h"
#include "image/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks::VfsFile* f = ks::vfs_open_memory(data, size);
  // The token's result is ignored, so the link reader starts wherever the token reader stopped.
  ks::read_image_token(f);
  const std::string target = ks::read_link_target(f);
  // The target must be at most 1023 characters, hold no NUL, and neither start with a space nor
  // end with a newline.
  if (target.size() > 1023 || target.find('\0') != std::string::npos) std::abort();
  if (!target.empty() && (target.front() == ' ' || target.back() == '\n')) std::abort();
  ks::vfs_close(f);
  return 0;
}

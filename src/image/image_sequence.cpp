// "ANIM1" animation sequences: the header, the step sequence and the frames, each an
// embedded "J7" image or a line naming a PNG file.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fs/vfs.h"
#include "image/image_files.h"
#include "image/image_internal.h"

namespace ks {

namespace {

using image_detail::fail_logged;

constexpr int64_t kLargestFramePixels = 65536;
constexpr int64_t kSmallestDroppedFramePixels = 16384;

std::string frame_error(int index) {
  return "Error reading .seq frame " + std::to_string(index);
}

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The frame after a "PNG" token: the next line that holds anything, trimmed.
bool read_png_frame(VfsFile* f, PixelImage& img) {
  int c = vfs_getc(f);
  while (c >= 0 && is_blank(c)) c = vfs_getc(f);
  if (c < 0) return fail_logged("EOF while reading .seq");
  vfs_ungetc(f, c);
  char line[1024];
  if (vfs_gets(f, line, sizeof line) == nullptr) return fail_logged("EOF while reading .seq");
  std::string name(line);
  while (!name.empty() && is_blank(static_cast<unsigned char>(name.back()))) name.pop_back();
  PngImage png;
  if (!read_png(name.c_str(), png)) {
    char text[1000];
    std::snprintf(text, sizeof text, "Can't read %.900s", name.c_str());
    return fail_logged(text);
  }
  img = std::move(png.image);
  return true;
}

bool read_frames(VfsFile* f, int count, ImageSequence& out) {
  for (int i = 0; i < count; ++i) {
    char token[16] = {};
    PixelImage img;
    if (vfs_scan(f, "%15s", token) == 1 && std::string(token) == "J7") {
      if (!read_delta_image(f, 4, 4, img)) {
        return fail_logged(frame_error(i));
      }
    } else if (std::string(token) == "PNG") {
      if (!read_png_frame(f, img)) return false;
    } else {
      return fail_logged(frame_error(i));
    }
    fit_to_power_of_two(img);
    reduce_to_pixels(img, kLargestFramePixels, kSmallestDroppedFramePixels);
    if (!out.images.empty()) {
      const PixelImage& first = out.images.front();
      if (img.width != first.width || img.height != first.height) {
        return fail_logged("Width/height mismatch reading .seq");
      }
      if (img.depth != first.depth) return fail_logged("Depth mismatch reading .seq");
    }
    out.images.push_back(std::move(img));
  }
  return true;
}

bool read_sequence(VfsFile* f, ImageSequence& out) {
  int head[4];  // sequence length, image count, tics per step, loop flag
  for (int& v : head) {
    v = read_int(f);
    if (v == INT_MIN) return fail_logged("Bad .seq header");
  }
  if (head[0] <= 0 || head[1] <= 0) return fail_logged("Bad .seq header");
  // A step of no tics would divide by zero when the animation runs.
  out.tics_per_step = head[2] > 0 ? head[2] : 1;
  out.loop = head[3] != 0;
  // Grown as indices arrive, so a lying length costs nothing.
  for (int k = 0; k < head[0]; ++k) {
    const int index = read_int(f);
    if (index == INT_MIN) return fail_logged("EOF while reading .seq");
    if (index < 0 || index >= head[1]) {
      return fail_logged("Bad image index " + std::to_string(index) + " in .seq");
    }
    out.sequence.push_back(index);
  }
  return read_frames(f, head[1], out);
}

}  // namespace

bool read_image_sequence(VfsFile* f, ImageSequence& out) {
  out = ImageSequence{};
  if (f == nullptr) return image_detail::fail("EOF while reading .seq");
  if (read_sequence(f, out)) return true;
  out = ImageSequence{};
  return false;
}

int animation_step(int tic, int start_tic, int tics_per_step, int length, bool loop) {
  if (length <= 0) return 0;
  const int64_t step =
      std::max<int64_t>(0, int64_t{tic} - start_tic) / std::max(1, tics_per_step);
  return static_cast<int>(loop ? step % length : std::min<int64_t>(step, length - 1));
}

}  // namespace ks

// The "cameras" file: "fov", "autofovsize", "gate" and "addcamera" lines.
#include "track/cameras.h"

#include <cmath>
#include <cstring>

#include "fs/vfs.h"
#include "platform/vant.h"
#include "settings/sim_options.h"
#include "track/track_text.h"

namespace ks {

// fov and autofovsize values are held as pending settings for the next addcamera line only, then
// reset to their defaults. A gate line maps checkpoints to the index the next camera will get,
// which is list.size() at that moment. Example: "gate 3 5" before any addcamera sets entries 3 and
// 5 to 0.
void read_cameras(VfsFile* f, Cameras& out, const GroundHeight& ground) {
  // Resetting first means a null file leaves no cameras and every gate entry at -1.
  out = Cameras{};
  if (f == nullptr) return;
  float fov = kDefaultCameraFov;
  float auto_fov = 0;
  std::string line;
  while (read_track_line(f, line)) {
    const char* s = skip_blanks(line.c_str());
    const char* end = s;
    while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r') ++end;
    const std::string word(s, static_cast<size_t>(end - s));
    float v = 0;
    if (word == "addcamera") {
      Camera c;
      float x = 0, h = 0, z = 0;
      // A line with fewer than three numbers is skipped, and the pending fov and autofovsize stay
      // for the next addcamera.
      if (scan_text(end, " %f %f %f", &x, &h, &z) != 3) continue;
      c.height = h;
      // The height above ground is kept separately so that writing can give back the height as
      // given rather than the world y.
      c.position = {x, ground_at(ground, x, z) + h, z};
      c.fov = fov;
      c.auto_fov_size = auto_fov;
      out.list.push_back(c);
      fov = kDefaultCameraFov;
      auto_fov = 0;
    } else if (word == "fov") {
      // A negative value is stored as its magnitude.
      if (scan_text(end, " %f", &v) == 1) fov = std::fabs(v);
    } else if (word == "autofovsize") {
      if (scan_text(end, " %f", &v) == 1) auto_fov = std::fabs(v);
    } else if (word == "gate") {
      // Integers after the word; the first that doesn't scan or is out of range ends them.
      const char* p = end;
      int n = 0, used = 0;
      // %n gives the characters consumed, so p steps past each number. Example: "gate 2 300 4"
      // maps 2, stops at 300 and never reads 4. A later gate line for the same checkpoint
      // overrides the earlier one.
      while (scan_text(p, " %d%n", &n, &used) == 1 && n >= 0 && n < kCameraGateEntries) {
        out.gate_camera[static_cast<size_t>(n)] = static_cast<int>(out.list.size());
        p += used;
      }
    }
  }
  if (sim_options().verbose >= 1) vant_log("%d cameras found\n", int(out.list.size()));
}

int camera_for_checkpoint(const Cameras& c, int n) {
  if (n < 0 || n >= kCameraGateEntries) return -1;
  const int cam = c.gate_camera[static_cast<size_t>(n)];
  // A gate line after the last addcamera names a camera that never came.
  if (cam < 0 || cam >= static_cast<int>(c.list.size())) return -1;
  return cam;
}

bool write_cameras(VfsFile* f, const Cameras& c) {
  if (f == nullptr) return false;
  // The loop runs one step past the last camera so that entries pointing at list.size() are
  // written too. Each camera's gate line is written before its fov, autofovsize and addcamera
  // lines, matching how read_cameras assigns indices.
  for (size_t i = 0; i <= c.list.size(); ++i) {
    bool any = false;
    for (int n = 0; n < kCameraGateEntries; ++n) {
      if (c.gate_camera[static_cast<size_t>(n)] != static_cast<int>(i)) continue;
      vfs_printf(f, any ? " %d" : "gate %d", n);
      any = true;
    }
    if (any) vfs_puts(f, "\n");
    if (i == c.list.size()) break;
    const Camera& cam = c.list[i];
    // Only values that differ from the defaults are written; because reading resets after each
    // addcamera, a missing line reads back as the default.
    if (cam.fov != kDefaultCameraFov) vfs_printf(f, "fov %f\n", double(cam.fov));
    if (cam.auto_fov_size != 0) vfs_printf(f, "autofovsize %f\n", double(cam.auto_fov_size));
    vfs_printf(f, "addcamera %f %f %f\n", double(cam.position[0]), double(cam.height),
               double(cam.position[2]));
  }
  return !vfs_write_failed(f);
}

bool write_cameras_file(const char* path, const Cameras& c) {
  return write_track_output(path, "cameras",
                            [&](VfsFile* f) { return write_cameras(f, c); });
}

// Appends to out without clearing it first.
bool read_camera_keys(VfsFile* f, std::vector<CameraKey>& out) {
  if (f == nullptr) return false;
  char line[512];
  while (vfs_gets(f, line, sizeof line) != nullptr) {
    CameraKey k;
    if (scan_text(line, "%f %f %f %f %f %f %f %f %d", &k.position[0], &k.position[1],
                  &k.position[2], &k.rotation[0], &k.rotation[1], &k.rotation[2],
                  &k.rotation[3], &k.extra, &k.tic) != 9)
      return false;
    out.push_back(k);
  }
  return true;
}

bool write_camera_keys(VfsFile* f, const std::vector<CameraKey>& keys) {
  if (f == nullptr) return false;
  for (const CameraKey& k : keys)
    vfs_printf(f, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", k.position[0], k.position[1],
               k.position[2], k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3],
               k.extra, k.tic);
  return !vfs_write_failed(f);
}

}  // namespace ks

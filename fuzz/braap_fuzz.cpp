// ".braap" engine sound files from hostile bytes: the parameters stay usable by the synthesis.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/sound_files.h"
#include "fs/messages.h"
#include "fs/vfs.h"

// Starts from the state engine_sound_create_for gives an engine before it reads a file: a
// template, then a pipe set with these same arguments, so the file's own "pipe" line, if any,
// replaces it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks::EngineSoundParams p = ks::engine_template(ks::EngineTemplate::four_stroke);
  ks::engine_sound_set_pipe(p, 1.0, 1.0, 0.0, 0, 15);
  ks::VfsFile* f = ks::vfs_open_memory(data, size);
  ks::read_engine_sound_file(f, p);
  ks::vfs_close(f);
  // Clears whatever the reader posted, so messages don't pile up over many fuzzer runs.
  ks::clear_messages();
  // fire takes the firing counter modulo bias_count and scale_count, and fresh_engine reads
  // cells[0], so an empty table or a zero count must never come out of the reader.
  if (p.table == nullptr || p.table->cells.empty()) std::abort();
  if (p.bias_count < 1 || p.bias_count > ks::kSoundListMax) std::abort();
  if (p.scale_count < 1 || p.scale_count > ks::kSoundListMax) std::abort();
  for (int k = 0; k < ks::kPipeTaps; ++k) {
    // Every tap's delay must stay inside the stream ring, [0, kStreamRing).
    const int d = ks::tap_delay_samples(p, k);
    if (d < 0 || d >= ks::kStreamRing) std::abort();
    if (!std::isfinite(p.tap_gain[static_cast<size_t>(k)])) std::abort();
  }
  // fire clamps rpm to min_rpm, and update_engine makes the load fraction from low_torque and
  // high_torque.
  if (!std::isfinite(p.min_rpm) || !std::isfinite(p.low_torque) || !std::isfinite(p.high_torque))
    std::abort();
  return 0;
}

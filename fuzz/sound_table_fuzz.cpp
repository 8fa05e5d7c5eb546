// Sound tables from hostile bytes: the text up to the first NUL is the table, every waveform
// it names is the bytes after it. A table that reads has only cells the synthesis can play.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/sound_files.h"
#include "fs/messages.h"
#include "fs/vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t text = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  std::vector<float> samples;
  bool have = false;
  if (nul != nullptr) {
    ks::VfsFile* w = ks::vfs_open_memory(nul + 1, size - text - 1);
    have = ks::read_waveform(w, samples);
    ks::vfs_close(w);
  }
  ks::SoundTable t;
  ks::VfsFile* f = ks::vfs_open_memory(data, text);
  const bool ok = ks::read_sound_table(f, t, [&](const char*) { return have ? &samples : nullptr; });
  ks::vfs_close(f);
  ks::clear_messages();
  if (!ok) return 0;
  if (t.rows < 1 || t.columns < 1 || t.cells.size() != static_cast<size_t>(t.rows * t.columns))
    std::abort();
  for (const ks::SoundCell& c : t.cells) {
    if (c.samples == nullptr || c.samples->empty()) std::abort();
    if (c.cycles < 1 || static_cast<size_t>(c.cycles) > c.samples->size()) std::abort();
    for (int m : c.remap)
      if (m < 0 || m >= c.cycles) std::abort();
  }
  return 0;
}

// The engine sound's data: parameter blocks, sound tables of recorded firing cycles, the
// waveform cache, the two generated tables and three templates, and the readers of the
// ".braap" engine sound file and the sound table file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ks {

struct VfsFile;

constexpr int kSynthRate = 44100;            // samples per second
constexpr double kSpeedOfSound = 1140.63;    // distance units (ft) per second
constexpr int kPipeTaps = 16;
constexpr int kStreamRing = 32768;           // ring and voice length, samples
constexpr int kSoundListMax = 100;           // bias and scale entries
constexpr int kBraapLineChars = 1024;

// Bounds a sound table must keep; anything past them is an error of the table.
constexpr int kMaxTableSide = 1024;          // rows, columns
constexpr int kMaxTableCells = 65536;        // rows x columns
constexpr int kMaxRemapEntries = 4096;       // per cell
constexpr size_t kMaxWaveformSamples = size_t(1) << 22;  // about 95 s at the synthesis rate

// One recorded waveform of K firing cycles at one engine speed and load.
struct SoundCell {
  const std::vector<float>* samples = nullptr;  // shared, never empty
  int cycles = 1;                               // K, 1..samples->size()
  std::vector<int> remap;                       // each in 0..K-1; empty: none
  float row_key = 0;                            // rpm of its row
  float column_key = 0;                         // load 0..1 of its column
};

struct SoundTable {
  std::string name;
  int rows = 0;
  int columns = 0;
  std::vector<SoundCell> cells;  // rows x columns, row-major
  const SoundCell& cell(int row, int column) const {
    return cells[static_cast<size_t>(row * columns + column)];
  }
};

struct EngineSoundParams {
  const SoundTable* table = nullptr;
  float firings_per_rev = 0.5f;
  float low_torque = -2.5f;
  float high_torque = 2.5f;
  float closed_volume = 0.5f;
  float open_volume = 1.0f;
  float min_rpm = 1000;
  // Each stored as kStreamRing minus the delay in samples, so that write position plus the
  // stored value, modulo the ring, is the sample written `delay` samples ago.
  std::array<int32_t, kPipeTaps> tap_delay{};
  std::array<float, kPipeTaps> tap_gain{};
  std::array<float, kSoundListMax> bias{};
  int bias_count = 0;
  std::array<float, kSoundListMax> scale{};
  int scale_count = 0;
};

enum class EngineTemplate { four_stroke, two_stroke, class_50 };

// The template of a kind (the built-in tables and templates are made on first use).
const EngineSoundParams& engine_template(EngineTemplate which);
// Four-stroke for no class; "50" exactly; a class ending in "f"; else two-stroke.
EngineTemplate template_for_class(const char* bike_class);
// "@default50.braap" ... for the five classes, else nullptr.
const char* class_sound_file(const char* bike_class);

// Recomputes the taps first..last of a pipe of the length, spread and gain; false (and
// nothing changed) when a value is not finite.
bool engine_sound_set_pipe(EngineSoundParams& p, double length, double spread, double gain,
                           int first_tap, int last_tap);
// The delay of tap k in samples, as the synthesis applies it.
int tap_delay_samples(const EngineSoundParams& p, int k);

// Reads a ".braap" file into p; "soundtable" lines load tables through find_sound_table.
void read_engine_sound_file(VfsFile* f, EngineSoundParams& p);

// The samples of a waveform file by path, or nullptr when it can't be read or is empty.
using WaveformSource = std::function<const std::vector<float>*(const char* path)>;
// Raw signed 16-bit little-endian samples as value / 32768; at most kMaxWaveformSamples.
// False (out untouched) on an empty or oversized file.
bool read_waveform(VfsFile* f, std::vector<float>& out);
// Through the run-long cache: each path is read once and kept.
const std::vector<float>* cached_waveform(const char* path);

// Reads a sound table; every fault posts its message and returns false (out is then
// unspecified). Waveforms come from `waveforms` (the cache when empty).
bool read_sound_table(VfsFile* f, SoundTable& out, const WaveformSource& waveforms = {});
// The table of that name: already loaded (the built-in ones included), else read from the
// file of that name now and kept. nullptr when it can't be read.
const SoundTable* find_sound_table(const char* name);

}  // namespace ks

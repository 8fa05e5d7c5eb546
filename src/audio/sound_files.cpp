// Engine sound data: templates, generated tables, the waveform cache and the two readers.
#include "audio/sound_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "base/math.h"
#include "fs/messages.h"
#include "fs/vfs.h"

namespace ks {

namespace {

// ---- built-in tables and templates ---------------------------------------------------------

struct Builtins {
  // A deque keeps the address of every element when more are pushed at the back, so the SoundTable
  // pointers held by templates, engine parameters and find_sound_table's callers stay valid as
  // tables are loaded.
  std::deque<SoundTable> tables;  // every table of the run, built-in first; never moves
  // Keyed by path; cells keep raw pointers to these vectors, so an entry must live as long as any
  // table using it, and the unique_ptr keeps each vector at one address.
  std::map<std::string, std::unique_ptr<std::vector<float>>> waveforms;
  std::array<std::vector<float>, 4> generated;  // four-stroke 1/4, 1, two-stroke 1/4, 1
  // Indexed by the EngineTemplate value, cast to size_t in engine_template.
  std::array<EngineSoundParams, 3> templates;
};

// Builds a one-row, two-column table whose column keys 0 and 1 select the quarter-amplitude or the
// full waveform; it stores pointers only, so both vectors must outlive the table, as the ones in
// Builtins do.
SoundTable generated_table(const char* name, const std::vector<float>* quarter,
                           const std::vector<float>* full) {
  SoundTable t;
  t.name = name;
  t.rows = 1;
  t.columns = 2;
  t.cells.resize(2);
  t.cells[0].samples = quarter;
  t.cells[0].column_key = 0;
  t.cells[1].samples = full;
  t.cells[1].column_key = 1;
  return t;
}

EngineSoundParams make_template(const SoundTable* table, float firings, float low, float high,
                                float closed, double pipe_length, double spread,
                                double gain) {
  EngineSoundParams p;
  p.table = table;
  p.firings_per_rev = firings;
  p.low_torque = low;
  p.high_torque = high;
  p.closed_volume = closed;
  p.open_volume = 1.0f;
  p.min_rpm = 1000;
  engine_sound_set_pipe(p, pipe_length, spread, gain, 0, 15);
  p.bias[0] = 0;
  p.bias_count = 1;
  p.scale[0] = 1;
  p.scale_count = 1;
  return p;
}

Builtins& builtins() {
  // Built once on first use and never deleted, so the tables, waveforms and templates are not
  // destroyed while other static objects still point into them.
  static Builtins* b = [] {
    auto* n = new Builtins;
    constexpr int kLength = 1024;
    for (auto& w : n->generated) w.resize(kLength);
    for (int i = 0; i < kLength; ++i) {
      // x runs from 0 at the first sample to exactly 1 at sample 1023.
      const double x = i / 1023.0;
      // Rectified sine |sin| lies in 0..1; shifted by -0.5 and halved, the four-stroke base stays
      // within -0.25..0.25.
      double four = 0.5 * (std::fabs(std::sin(3 * kPi * x + 0.5246)) - 0.5);
      double two = 0;
      // Only the first quarter of the cycle gets a burst, faded linearly by (1 - 4x) from 1 at x =
      // 0 to 0 at x = 0.25: two periods of sin(16πx) for the four-stroke, one of sin(8πx) for the
      // two-stroke, which is silent for the rest of the cycle.
      if (x < 0.25) {
        four += std::sin(16 * kPi * x) * (1 - 4 * x);
        two = std::sin(8 * kPi * x) * (1 - 4 * x);
      }
      const auto k = static_cast<size_t>(i);
      n->generated[0][k] = static_cast<float>(four * 0.25);
      n->generated[1][k] = static_cast<float>(four);
      n->generated[2][k] = static_cast<float>(two * 0.25);
      n->generated[3][k] = static_cast<float>(two);
    }
    n->tables.push_back(generated_table("default_four_stroke", &n->generated[0], &n->generated[1]));
    n->tables.push_back(generated_table("default_two_stroke", &n->generated[2], &n->generated[3]));
    const SoundTable* four = &n->tables[0];
    const SoundTable* two = &n->tables[1];
    // The four-stroke fires 0.5 times per revolution, once every two turns; the two-stroke
    // templates fire once per revolution.
    n->templates[0] = make_template(four, 0.5f, -2.5f, 2.5f, 0.5f, 5.0, 0.9182072, -0.85);
    n->templates[1] = make_template(two, 1.0f, -3.5f, 3.5f, 0.75f, 1.75, 0.3, -0.75);
    // Same as the previous two-stroke template except that high_torque is 1.5 instead of 3.5.
    n->templates[2] = make_template(two, 1.0f, -3.5f, 1.5f, 0.75f, 1.75, 0.3, -0.75);
    return n;
  }();
  return *b;
}

// ---- the ".braap" reader -------------------------------------------------------------------

// Reads one line of at most kBraapLineChars characters without its line break; the rest of
// a longer line is skipped and `overlong` set. False at the end of the file.
bool read_braap_line(VfsFile* f, std::string& line, bool& overlong) {
  // The '\r' of a CRLF line stays in the text. An empty line still returns true; false comes only
  // when the very first read is already at the end, so a last line without '\n' is still returned.
  line.clear();
  overlong = false;
  int c = vfs_getc(f);
  if (c < 0) return false;
  // Characters beyond the limit are still read and dropped, so the next call starts at the
  // following line.
  while (c >= 0 && c != '\n') {
    if (line.size() < static_cast<size_t>(kBraapLineChars))
      line.push_back(static_cast<char>(c));
    else
      overlong = true;
    c = vfs_getc(f);
  }
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// "bias 1 2 3": the numbers after the keyword, or false when the line is not one.
bool read_list_line(const char* line, const char* keyword, std::array<float, kSoundListMax>& list,
                    int& count) {
  // Returns true even when no number follows, and count is then 0; a bare "bias" line therefore
  // empties the list until read_engine_sound_file restores {0}. Example: "bias 1 2 x 3" gives
  // count 2.
  const char* s = line;
  while (is_blank(*s)) ++s;
  const size_t n = std::strlen(keyword);
  if (std::strncmp(s, keyword, n) != 0) return false;
  s += n;
  // The keyword must be a whole word: "biasx 1" is not a bias line.
  if (*s != '\0' && !is_blank(*s)) return false;
  count = 0;
  while (count < kSoundListMax) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s) break;
    // A value no synthesis can use ends the list, like any other non-number.
    if (!std::isfinite(v) || std::fabs(v) > 1e9) break;
    list[static_cast<size_t>(count++)] = static_cast<float>(v);
    s = end;
  }
  return true;
}

bool finite_value(float v) { return std::isfinite(v); }

}  // namespace

// ---- templates -------------------------------------------------------------------------------

const EngineSoundParams& engine_template(EngineTemplate which) {
  return builtins().templates[static_cast<size_t>(which)];
}

// nullptr gives the four-stroke template, exactly "50" the class-50 one, a name ending in 'f'
// ("250f", "450f") the four-stroke one, and anything else, "" included, the two-stroke one.
EngineTemplate template_for_class(const char* bike_class) {
  if (bike_class == nullptr) return EngineTemplate::four_stroke;
  if (std::strcmp(bike_class, "50") == 0) return EngineTemplate::class_50;
  const size_t n = std::strlen(bike_class);
  if (n > 0 && bike_class[n - 1] == 'f') return EngineTemplate::four_stroke;
  return EngineTemplate::two_stroke;
}

const char* class_sound_file(const char* bike_class) {
  if (bike_class == nullptr) return nullptr;
  static const char* const kFiles[][2] = {{"50", "@default50.braap"},
                                          {"125", "@default125.braap"},
                                          {"250f", "@default250f.braap"},
                                          {"250", "@default250.braap"},
                                          {"450f", "@default450f.braap"}};
  // Exact comparison, so "250f" and "250" pick different files; an unlisted class gives nullptr.
  for (const auto& row : kFiles)
    if (std::strcmp(bike_class, row[0]) == 0) return row[1];
  return nullptr;
}

// Taps outside first..last keep their earlier values. With n > 1, tap distances fall from length
// at the first tap to length - m at the last, where q² curves the steps. Example: length 5, spread
// 0.9182072, taps 0..15 (n = 16): tap 0 is at 5 and tap 15 at 5 - 0.9182072 = 4.0817928. Each tap
// gets gain/n, so the taps sum to gain: -0.85 becomes -0.053125 each.
bool engine_sound_set_pipe(EngineSoundParams& p, double length, double spread, double gain,
                           int first_tap, int last_tap) {
  // Rejects before writing, so p is left unchanged on false.
  if (!std::isfinite(length) || !std::isfinite(spread) || !std::isfinite(gain)) return false;
  const int f = std::clamp(first_tap, 0, kPipeTaps - 1);
  // The range is at least one tap: a last_tap below first_tap gives the single tap first_tap.
  const int t = last_tap < f ? f : std::min(last_tap, kPipeTaps - 1);
  const int n = t - f + 1;
  // Taking the smaller of length and spread keeps the shortest tap, length - m, at or above zero
  // whenever length is not negative.
  const double m = std::min(length, spread);
  for (int k = f; k <= t; ++k) {
    const int d = k - f;
    double distance = length;
    if (n > 1) {
      const double q = double(d) / double(t - f);
      distance = length - m * (d + q * q) / n;
    }
    // Taps only reach back one ring; a longer or negative pipe is held at its ends.
    double delay = std::round(2 * distance / kSpeedOfSound * kSynthRate);
    if (!(delay >= 0)) delay = 0;
    if (delay > kStreamRing - 1) delay = kStreamRing - 1;
    // Stored as kStreamRing minus the delay, so the value lies in 1..kStreamRing;
    // tap_delay_samples undoes this.
    p.tap_delay[static_cast<size_t>(k)] = kStreamRing - static_cast<int32_t>(delay);
    p.tap_gain[static_cast<size_t>(k)] = static_cast<float>(gain / n);
  }
  return true;
}

int tap_delay_samples(const EngineSoundParams& p, int k) {
  return kStreamRing - p.tap_delay[static_cast<size_t>(k)];
}

// Changes p in place, so any field the file doesn't set keeps the value p already had. Line
// numbers in messages count every line, including skipped and comment lines.
void read_engine_sound_file(VfsFile* f, EngineSoundParams& p) {
  if (f == nullptr) return;
  std::string line;
  bool overlong = false;
  int number = 0;
  while (read_braap_line(f, line, overlong)) {
    ++number;
    if (overlong) {
      // Half a line could read as a different, valid line: drop it whole.
      post_messagef("Engine sound line %d longer than %d characters ignored", number,
                    kBraapLineChars);
      continue;
    }
    // A '#' starts a comment that runs to the end of the line; a line holding only a comment
    // matches no keyword.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    const char* s = line.c_str();
    // Values a short "pipe" line leaves unset: "pipe 3" gives length 3, spread 0.9182072, gain
    // -0.85 and taps 0..15, the four-stroke template's pipe, whatever template p came from.
    float a = 5.0f, spread = 0.9182072f, gain = -0.85f, v = 0;
    int first = 0, last = 15;
    if (scan_text(s, "pipe %f %f %f %d %d", &a, &spread, &gain, &first, &last) >= 1) {
      engine_sound_set_pipe(p, a, spread, gain, first, last);
    } else if (scan_text(s, "minrpm %f", &v) == 1) {
      // A non-finite value leaves the field unchanged and posts no message.
      if (finite_value(v)) p.min_rpm = v;
    } else if (scan_text(s, "lowtorque %f", &v) == 1) {
      if (finite_value(v)) p.low_torque = v;
    } else if (scan_text(s, "hightorque %f", &v) == 1) {
      if (finite_value(v)) p.high_torque = v;
    } else if (read_list_line(s, "bias", p.bias, p.bias_count)) {
    } else if (read_list_line(s, "scale", p.scale, p.scale_count)) {
    } else if (std::strncmp(s, "soundtable", 10) == 0) {
      std::string name(s + 10);
      size_t b = 0;
      while (b < name.size() && is_blank(name[b])) ++b;
      size_t e = name.size();
      while (e > b && is_blank(name[e - 1])) --e;
      name = name.substr(b, e - b);
      // Built-in names such as "default_two_stroke" match first; if no table is found, p.table
      // keeps its earlier value.
      if (const SoundTable* t = find_sound_table(name.c_str()))
        p.table = t;
      else
        post_messagef("Error reading '%.512s'", name.c_str());
    }
  }
  // On return both lists hold at least one entry.
  if (p.bias_count < 1) {
    p.bias[0] = 0;
    p.bias_count = 1;
  }
  if (p.scale_count < 1) {
    p.scale[0] = 1;
    p.scale_count = 1;
  }
}

// ---- waveforms -------------------------------------------------------------------------------

bool read_waveform(VfsFile* f, std::vector<float>& out) {
  // Reads the file as little-endian signed 16-bit samples scaled by 1/32768; pending pairs bytes
  // across buffer reads, and an odd trailing byte is dropped. Example: bytes 0x00 0x80 give
  // -32768, which is -1.0. out is replaced only on success.
  if (f == nullptr) return false;
  std::vector<float> samples;
  unsigned char buf[8192];
  int pending = -1;  // a low byte waiting for its high byte
  for (;;) {
    const size_t got = vfs_read(f, buf, sizeof buf);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (pending < 0) {
        pending = buf[i];
        continue;
      }
      // A file with more samples than the limit fails as a whole rather than being cut short.
      if (samples.size() >= kMaxWaveformSamples) return false;
      const auto value = static_cast<int16_t>(static_cast<uint16_t>(pending | (buf[i] << 8)));
      samples.push_back(static_cast<float>(value) / 32768.0f);
      pending = -1;
    }
  }
  if (samples.empty()) return false;
  out = std::move(samples);
  return true;
}

// Only successful reads are cached, so a missing or unreadable path is opened again on every call.
const std::vector<float>* cached_waveform(const char* path) {
  auto& cache = builtins().waveforms;
  if (auto it = cache.find(path); it != cache.end()) return it->second.get();
  VfsFile* f = vfs_open(path, "rb");
  if (f == nullptr) return nullptr;
  auto samples = std::make_unique<std::vector<float>>();
  const bool ok = read_waveform(f, *samples);
  vfs_close(f);
  if (!ok) return nullptr;
  return cache.emplace(path, std::move(samples)).first->second.get();
}

// ---- sound tables ----------------------------------------------------------------------------

namespace {

// Keys must be finite and not descending; equal neighbours pass. Example: 1000 2000 2000 is
// accepted, while 3000 1000 fails at key 1, counted from 0.
bool read_keys(VfsFile* f, int count, std::vector<float>& keys, const char* what) {
  keys.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    float v = 0;
    if (vfs_scan(f, " %f", &v) != 1 || !std::isfinite(v)) {
      post_messagef("Sound table: %s key %d is not a number", what, i);
      return false;
    }
    if (i > 0 && v < keys[static_cast<size_t>(i - 1)]) {
      post_messagef("Sound table: %s keys not ascending at key %d", what, i);
      return false;
    }
    keys[static_cast<size_t>(i)] = v;
  }
  return true;
}

// True when the next character ends a token (blank or the end of the input).
bool token_ended(VfsFile* f) {
  const int c = vfs_peekc(f);
  return c < 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A cell is remap integers ended by -1, then a cycle count and a waveform path, for example "2 0
// -1 4 pipe.raw". waveforms, when set, replaces the cache lookup.
bool read_cell(VfsFile* f, int row, int column, SoundCell& cell,
               const WaveformSource& waveforms) {
  std::vector<int> remap;
  for (;;) {
    int entry = 0;
    if (vfs_scan(f, " %d", &entry) != 1) {
      post_messagef("(%d, %d) Bad remap entry", row, column);
      return false;
    }
    if (entry == -1) break;
    if (remap.size() >= static_cast<size_t>(kMaxRemapEntries)) {
      post_messagef("(%d, %d) More than %d remap entries", row, column, kMaxRemapEntries);
      return false;
    }
    remap.push_back(entry);
  }
  float cycles = 0;
  char path[1024] = {};
  const int got = vfs_scan(f, " %f", &cycles);
  const int got_path = got == 1 ? vfs_scan(f, " %1023s", path) : 0;
  if (got != 1 || got_path != 1 || !token_ended(f)) {
    post_messagef("(%d, %d) Error reading '%.512s'", row, column, path);
    return false;
  }
  const std::vector<float>* samples = waveforms ? waveforms(path) : cached_waveform(path);
  if (samples == nullptr || samples->empty()) {
    post_messagef("(%d, %d) Error reading '%.512s'", row, column, path);
    return false;
  }
  // Each cycle must hold at least one sample.
  if (!(cycles >= 1) || cycles > static_cast<float>(samples->size())) {
    post_messagef("(%d, %d) Bad cycle count %g for %zu samples of '%.512s'", row, column,
                  double(cycles), samples->size(), path);
    return false;
  }
  // The cycle count is truncated (4.7 becomes 4) only after the check, so k is at least 1 and the
  // modulo below never divides by zero. Remap entries wrap into 0..k-1, negatives included: -5
  // with k 4 gives 3.
  const int k = static_cast<int>(cycles);
  for (int& e : remap) e = ((e % k) + k) % k;
  cell.samples = samples;
  cell.cycles = k;
  cell.remap = std::move(remap);
  return true;
}

}  // namespace

// Cells follow the keys in row-major order, so in a 2 x 3 table cell (1, 2) sits at index 5. On
// failure, out may already hold the new size and some cells; the name is set by the caller.
bool read_sound_table(VfsFile* f, SoundTable& out, const WaveformSource& waveforms) {
  if (f == nullptr) return false;
  int rows = 0, columns = 0;
  if (vfs_scan(f, " SOUNDTABLE %d %d", &rows, &columns) != 2) {
    post_message("Sound table: no \"SOUNDTABLE rows columns\" header");
    return false;
  }
  if (rows < 1 || columns < 1 || rows > kMaxTableSide || columns > kMaxTableSide ||
      rows * columns > kMaxTableCells) {
    post_messagef("Sound table: bad size %d x %d", rows, columns);
    return false;
  }
  std::vector<float> row_keys, column_keys;
  if (!read_keys(f, rows, row_keys, "row")) return false;
  if (!read_keys(f, columns, column_keys, "column")) return false;
  out.rows = rows;
  out.columns = columns;
  // assign drops any cells a reused table held before.
  out.cells.assign(static_cast<size_t>(rows * columns), SoundCell{});
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      SoundCell& cell = out.cells[static_cast<size_t>(r * columns + c)];
      if (!read_cell(f, r, c, cell, waveforms)) return false;
      cell.row_key = row_keys[static_cast<size_t>(r)];
      cell.column_key = column_keys[static_cast<size_t>(c)];
    }
  }
  return true;
}

// Searches every table already known, built-in or loaded, before treating name as a file path. A
// loaded table is kept under that name, while a failed load is not remembered and is retried. name
// must not be null.
const SoundTable* find_sound_table(const char* name) {
  Builtins& b = builtins();
  for (const SoundTable& t : b.tables)
    if (t.name == name) return &t;
  // An empty name never opens a file.
  if (name[0] == '\0') return nullptr;
  VfsFile* f = vfs_open(name, "rb");
  if (f == nullptr) return nullptr;
  SoundTable t;
  const bool ok = read_sound_table(f, t);
  vfs_close(f);
  if (!ok) return nullptr;
  t.name = name;
  b.tables.push_back(std::move(t));
  return &b.tables.back();
}

}  // namespace ks

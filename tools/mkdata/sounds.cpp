// The engine sounds: for every engine class of the bike catalog a ".braap" file, its sound
// table and the table's waveforms ("@default<class>.braap", "sounds/<class>.table",
// "sounds/<class>/r<row>c<column>.raw"). They are packed with the art: racing never reads
// them.
//
//   classes    idle, rev limit and the torque range of each class, read from the catalog
//   voices     how each class sounds: its firing pulse and its exhaust's fixed resonances
//   firing     a cell's waveform: K firing cycles of one row rpm and one load
//   files      the table, the waveforms and the ".braap"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mkdata.h"
#include "physics/bike_catalog.h"

namespace ks::mkdata {

namespace {

constexpr double kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kPeak = 0.88;  // loudest sample of a class, of full scale
const double kLoads[] = {0, 0.5, 1};

// ---- classes ----------------------------------------------------------------------------

struct EngineClass {
  std::string name;
  bool four_stroke = false;
  double idle = 1e9;        // rpm where the closed-throttle torque stops driving
  double rev_limit = 0;     // rpm where the full-throttle torque has run out
  double low_torque = 0;    // most negative closed-throttle torque up to the rev limit
  double high_torque = 0;   // full-throttle peak
};

double rpm_of(int i) { return i * static_cast<double>(kTorqueRpmStep); }

// Every class of the catalog in catalog order; the envelope over its models.
std::vector<EngineClass> engine_classes() {
  std::vector<EngineClass> out;
  for (const BikeModelInfo& m : bike_catalog()) {
    const std::string name = m.bike_class.data();
    if (name.empty()) continue;
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const EngineClass& c) { return c.name == name; });
    if (it == out.end()) {
      EngineClass c;
      c.name = name;
      c.four_stroke = name.back() == 'f';
      out.push_back(c);
      it = out.end() - 1;
    }
    int idle = 0;
    while (idle + 1 < kTorqueEntries && m.closed_throttle_torque[idle] > 0) ++idle;
    int peak = 0;
    for (int i = 1; i < kTorqueEntries; ++i)
      if (m.full_throttle_torque[i] > m.full_throttle_torque[peak]) peak = i;
    int limit = peak;
    while (limit + 1 < kTorqueEntries && m.full_throttle_torque[limit] > 0) ++limit;
    float low = 0;
    for (int i = 0; i <= limit; ++i) low = std::min(low, m.closed_throttle_torque[i]);
    it->idle = std::min(it->idle, rpm_of(idle));
    it->rev_limit = std::max(it->rev_limit, rpm_of(limit));
    it->low_torque = std::min(it->low_torque, static_cast<double>(low));
    it->high_torque = std::max(it->high_torque, static_cast<double>(m.full_throttle_torque[peak]));
  }
  for (EngineClass& c : out) c.idle = std::max(c.idle, 500.0);
  return out;
}

double firings_per_rev(const EngineClass& c) { return c.four_stroke ? 0.5 : 1.0; }

// Samples per firing cycle at `rpm`.
double cycle_samples(const EngineClass& c, double rpm) {
  return kRate * 60 / (rpm * firings_per_rev(c));
}

// The row rpms: idle to a little past the rev limit, evenly on a log scale (steps of at most
// about a third, so that a cycle played between rows is not stretched far). Each is
// moved to the nearest whole rpm whose cycle is a whole number of samples.
std::vector<int> row_rpms(const EngineClass& c) {
  const double top = c.rev_limit * 1.08;
  const int rows = 1 + static_cast<int>(std::ceil(std::log(top / c.idle) / std::log(1.34)));
  const long per_minute = static_cast<long>(std::lround(kRate * 60 / firings_per_rev(c)));
  std::vector<int> out;
  for (int r = 0; r < rows; ++r) {
    const double want = c.idle * std::pow(top / c.idle, r / static_cast<double>(rows - 1));
    long best = 0;
    for (long lc = 8; lc <= per_minute / 200; ++lc) {
      if (per_minute % lc != 0) continue;
      const long rpm = per_minute / lc;
      const double off = std::abs(static_cast<double>(rpm) - want);
      if (best == 0 || off < std::abs(static_cast<double>(best) - want)) best = rpm;
    }
    if (out.empty() || best > out.back()) out.push_back(static_cast<int>(best));
  }
  return out;
}

// ---- voices -----------------------------------------------------------------------------

// A resonance of the exhaust or intake: fixed in Hz whatever the rpm.
struct Mode {
  double hz, decay_ms, gain;
};

struct Voice {
  int displacement;
  bool four_stroke;
  double attack_ms, decay_ms;  // the pressure pulse as the exhaust port opens
  double direct;               // pulse heard straight, unfiltered by the pipe
  std::vector<Mode> modes;
  double bright_hz;            // the pipe's roll-off at full load
  double noise;                // mechanical noise
  double crackle;              // chance of a pop per closed-throttle firing
};

// Two-strokes: short sharp pulses into a ringing expansion chamber; four-strokes: longer,
// rounder pulses into a header and a silencer, lower the bigger the engine.
const Voice kVoices[] = {
    // A 50: a small, buzzy, thin pulse; little below 500 Hz.
    {50, false, 0.05, 0.35, 0.55,
     {{640, 5, 0.18}, {1350, 4, 0.5}, {2700, 2.5, 0.45}, {4600, 1.5, 0.3}},
     9500, 0.035, 0.30},
    // A 125: bright and ringy, the chamber's ring-ding over a snappy pulse.
    {125, false, 0.07, 0.6, 0.45,
     {{330, 12, 0.55}, {880, 7, 0.4}, {1850, 5, 0.5}, {3300, 2.5, 0.3}},
     8000, 0.04, 0.35},
    // A 250 two-stroke: the same ring, lower and fatter.
    {250, false, 0.09, 0.9, 0.45,
     {{210, 11, 0.6}, {620, 8, 0.45}, {1450, 5, 0.45}, {2700, 2.5, 0.25}},
     7000, 0.04, 0.35},
    // A 250 four-stroke: between, crisp.
    {250, true, 0.14, 1.3, 0.35,
     {{150, 6, 0.5}, {430, 5, 0.5}, {1150, 3.5, 0.35}, {2500, 2, 0.2}},
     6000, 0.03, 0.45},
    // A 450 four-stroke: a deep, heavy thump that dies slowly.
    {450, true, 0.4, 3.2, 0.3,
     {{62, 9, 0.85}, {140, 7, 0.55}, {380, 5, 0.22}, {1100, 3, 0.07}},
     2800, 0.015, 0.45},
};

// The voice of the same stroke nearest in displacement, so that any class gets one.
const Voice& voice_of(const EngineClass& c) {
  const double cc = std::max(1.0, std::atof(c.name.c_str()));
  const Voice* best = nullptr;
  double best_d = 0;
  for (const Voice& v : kVoices) {
    const double d = std::abs(std::log(cc / v.displacement)) +
                     (v.four_stroke != c.four_stroke ? 100 : 0);
    if (!best || d < best_d) best = &v, best_d = d;
  }
  return *best;
}

// ---- firing -----------------------------------------------------------------------------

// Filters run around the loop twice so that the waveform joins itself without a click.
template <class Step>
void circular(std::vector<double>& x, Step step) {
  for (int pass = 0; pass < 2; ++pass)
    for (double& v : x) {
      const double y = step(v);
      if (pass == 1) v = y;
    }
}

// One-pole low-pass at `hz`.
void low_pass(std::vector<double>& x, double hz) {
  const double a = 1 - std::exp(-2 * kPi * hz / kRate);
  double y = 0;
  circular(x, [&](double v) { return y += a * (v - y); });
}

// A two-pole resonator ringing at `hz`; an impulse of 1 rings with amplitude about `gain`.
std::vector<double> resonate(const std::vector<double>& x, double hz, double decay_ms,
                             double gain) {
  const double w = 2 * kPi * hz / kRate;
  const double r = std::exp(-1000 / (decay_ms * kRate));
  const double a1 = 2 * r * std::cos(w), a2 = -r * r, g = gain * std::sin(w);
  std::vector<double> y = x;
  double y1 = 0, y2 = 0;
  circular(y, [&](double v) {
    const double o = a1 * y1 + a2 * y2 + g * v;
    y2 = y1;
    y1 = o;
    return o;
  });
  return y;
}

// The pulse: a sharp rise and an exponential fall, peak 1.
std::vector<double> pulse(double attack_ms, double decay_ms) {
  const double ta = attack_ms * kRate / 1000, td = decay_ms * kRate / 1000;
  const int n = static_cast<int>(std::ceil(10 * td + 4 * ta)) + 1;
  std::vector<double> p(n);
  double peak = 0;
  for (int i = 0; i < n; ++i) {
    p[i] = (1 - std::exp(-i / ta)) * std::exp(-i / td);
    peak = std::max(peak, p[i]);
  }
  for (double& v : p) v /= peak;
  return p;
}

// How strongly a pulse drives a resonance at `hz` (its spectrum's magnitude there).
double drive_at(const std::vector<double>& p, double hz) {
  const double w = 2 * kPi * hz / kRate;
  double re = 0, im = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    re += p[i] * std::cos(w * static_cast<double>(i));
    im -= p[i] * std::sin(w * static_cast<double>(i));
  }
  return std::hypot(re, im);
}

// K cycles of `lc` samples at `load`, unscaled.
std::vector<double> cell_waveform(const Voice& v, int lc, int k, double load, Draw& d) {
  const int n = lc * k;
  const double shut = 1 - load;
  // A closed throttle fires weak, slow-burning charges: a quieter, rounder pulse.
  const std::vector<double> shape =
      pulse(v.attack_ms * (1 + 2.5 * shut), v.decay_ms * (1 + 0.5 * shut));
  const std::vector<double> full = pulse(v.attack_ms, v.decay_ms);
  const double level = 0.2 + 0.8 * std::pow(load, 1.3);
  std::vector<double> drive(n, 0), mech(n, 0);
  for (int cyc = 0; cyc < k; ++cyc) {
    const int start = cyc * lc + d.below(3);
    const double amp = level * d.range(0.92, 1.08);
    const double stretch = d.range(0.94, 1.06);
    for (size_t i = 0; i < shape.size(); ++i) {
      const double t = static_cast<double>(i) / stretch;
      const size_t i0 = static_cast<size_t>(t);
      if (i0 + 1 >= shape.size()) break;
      const double s = shape[i0] + (shape[i0 + 1] - shape[i0]) * (t - static_cast<double>(i0));
      drive[(start + i) % n] += amp * s;
      // Combustion is rough: noise that rides on the pulse.
      mech[(start + i) % n] += amp * s * d.range(-0.15, 0.15);
    }
    // Unburnt mixture popping in the pipe on a shut throttle.
    if (d.unit() < v.crackle * shut * shut) {
      const int pops = 1 + d.below(2);
      for (int p = 0; p < pops; ++p) {
        const int at = cyc * lc + lc / 6 + d.below(std::max(1, lc * 2 / 3));
        const double a = d.range(0.25, 0.5);
        const int len = static_cast<int>(kRate * 0.0025);
        for (int i = 0; i < len; ++i)
          mech[(at + i) % n] += a * std::exp(-i / (kRate * 0.0005)) * d.range(-1, 1);
      }
    }
    // A four-stroke's valve train ticks twice a cycle.
    if (v.four_stroke)
      for (double f : {0.3, 0.8}) {
        const int at = cyc * lc + static_cast<int>(f * lc);
        for (int i = 0; i < 40; ++i)
          mech[(at + i) % n] += 0.08 * std::exp(-i / 6.0) * d.range(-1, 1);
      }
  }
  for (double& m : mech) m += v.noise * (0.4 + 0.6 * load) * d.range(-1, 1);

  std::vector<double> out = drive;
  for (double& o : out) o *= v.direct;
  for (const Mode& m : v.modes) {
    const std::vector<double> ring =
        resonate(drive, m.hz, m.decay_ms, m.gain / drive_at(full, m.hz));
    for (int i = 0; i < n; ++i) out[i] += ring[i];
  }
  // The mechanical noise, partly rung through the pipe's highest resonance.
  const Mode& top = v.modes.back();
  const std::vector<double> hiss = resonate(mech, top.hz, 1.0, 0.3);
  for (int i = 0; i < n; ++i) out[i] += 0.6 * mech[i] + hiss[i];
  // A muffled pipe at closed throttle.
  const double bright = v.bright_hz * (0.3 + 0.7 * load);
  low_pass(out, bright);
  low_pass(out, bright * 1.5);
  double mean = 0;
  for (double o : out) mean += o;
  mean /= n;
  for (double& o : out) o -= mean;
  return out;
}

// The order the cycles play in: each cycle equally often, none twice in a row inside the
// list.
std::vector<int> remap_list(int k, Draw& d) {
  std::vector<int> out;
  while (out.size() < 24) {
    std::vector<int> block(k);
    for (int i = 0; i < k; ++i) block[i] = i;
    for (int i = k - 1; i > 0; --i) std::swap(block[i], block[d.below(i + 1)]);
    if (!out.empty() && block[0] == out.back()) std::swap(block[0], block[k - 1]);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// ---- files ------------------------------------------------------------------------------

// `v` with `places` decimals (the C locale's point: mkdata never sets a locale).
std::string fixed(double v, int places) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}

std::string list_line(const char* key, const std::vector<double>& v, int places) {
  std::string s = key;
  for (double x : v) s += " " + fixed(x, places);
  return s + "\n";
}

uint32_t seed_of(const std::string& name) {
  uint32_t h = 2166136261u;
  for (char ch : name) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
  return h;
}

// The exhaust's reflections, as the synthesiser's pipe taps (lengths in feet).
std::string pipe_lines(const EngineClass& c, const Voice& v) {
  // Pipes grow with the cylinder, though far slower than its volume.
  const double size = std::cbrt(v.displacement / (c.four_stroke ? 250.0 : 125.0));
  std::string s;
  if (!c.four_stroke) {
    s += "# The expansion chamber: its diffuser cone sends back a suction wave...\n";
    s += "pipe " + fixed(1.6 * size, 2) + " 0.5 -0.4 0 9\n";
    s += "# ...and its baffle cone a pressure wave from further down: the ring.\n";
    s += "pipe " + fixed(2.9 * size, 2) + " 0.4 0.45 10 15\n";
  } else {
    s += "# The header's open end into the silencer reflects inverted.\n";
    s += "pipe " + fixed(2.7 * size, 2) + " 0.6 -0.5 0 10\n";
    s += "# The silencer's packing leaves only a faint echo from the tailpipe.\n";
    s += "pipe " + fixed(4.6 * size, 2) + " 0.8 -0.2 11 15\n";
  }
  return s;
}

std::string braap_text(const EngineClass& c, const Voice& v, const std::string& table, Draw& d) {
  std::string s = "# Engine sound of the " + c.name + " class (" +
                  (c.four_stroke ? "four-stroke" : "two-stroke") + ").\n";
  s += "# The table of firing-cycle waveforms by rpm and load.\n";
  s += "soundtable " + table + "\n";
  s += pipe_lines(c, v);
  s += "# Idle: the engine never sounds slower.\n";
  s += "minrpm " + fixed(c.idle, 0) + "\n";
  s += "# The torques at load 0 (closed throttle at the rev limit) and at load 1\n";
  s += "# (the full-throttle peak).\n";
  s += "lowtorque " + fixed(c.low_torque, 2) + "\n";
  s += "hightorque " + fixed(c.high_torque, 2) + "\n";
  // Lengths 11 and 7 share no factor, so the pattern repeats only every 77 firings.
  std::vector<double> bias(11), scale(7);
  const double lope = c.four_stroke ? 0.06 * c.idle : 0.015 * c.idle;
  const double waver = c.four_stroke ? 0.006 : (v.displacement < 100 ? 0.008 : 0.004);
  for (double& b : bias) b = std::round(d.range(-lope, lope)) + 0.0;  // no "-0"
  for (double& x : scale) x = 1 + d.range(-waver, waver);
  s += c.four_stroke ? "# rpm added firing by firing: the uneven lope of a big single at idle.\n"
                     : "# rpm added firing by firing: a little unsteadiness at idle.\n";
  s += list_line("bias", bias, 0);
  s += "# Factors on the rpm firing by firing: no two firings quite alike at any speed.\n";
  s += list_line("scale", scale, 4);
  return s;
}

std::string pcm_bytes(const std::vector<double>& x, double gain) {
  std::string b;
  b.reserve(x.size() * 2);
  for (double v : x) {
    const long s = std::clamp(std::lround(v * gain * 32768), -32768L, 32767L);
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(s));
    b.push_back(static_cast<char>(u & 0xff));
    b.push_back(static_cast<char>(u >> 8));
  }
  return b;
}

}  // namespace

bool write_sounds(const Output& out) {
  bool ok = true;
  for (const EngineClass& c : engine_classes()) {
    const Voice& v = voice_of(c);
    Draw d(seed_of(c.name));
    const std::vector<int> rows = row_rpms(c);
    const int cols = static_cast<int>(std::size(kLoads));
    struct Cell {
      int k = 0;
      std::vector<int> remap;
      std::vector<double> wave;
      std::string path;
    };
    std::vector<Cell> cells;
    double peak = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      const int lc = static_cast<int>(std::lround(cycle_samples(c, rows[r])));
      // More cycles where they are short, so that a loop of them lasts.
      const int k = lc < 1000 ? 8 : 6;
      for (int col = 0; col < cols; ++col) {
        Cell cell;
        cell.k = k;
        cell.wave = cell_waveform(v, lc, k, kLoads[col], d);
        cell.remap = remap_list(k, d);
        cell.path = "sounds/" + c.name + "/r" + std::to_string(r) + "c" + std::to_string(col) +
                    ".raw";
        cells.push_back(std::move(cell));
      }
      // The resonances make some rpms louder than others; an engine that got quieter as it
      // revved would sound wrong, so each row is levelled to rise smoothly with the rpm,
      // its loads keeping their balance.
      const std::vector<double>& loud = cells.back().wave;
      double sum = 0;
      for (double x : loud) sum += x * x;
      const double rms = std::sqrt(sum / static_cast<double>(loud.size()));
      const double level = std::pow(rows[r] / c.idle, 0.4) / std::max(rms, 1e-9);
      for (int col = 0; col < cols; ++col)
        for (double& x : cells[cells.size() - 1 - col].wave) {
          x *= level;
          peak = std::max(peak, std::abs(x));
        }
    }
    const double gain = peak > 0 ? kPeak / peak : 1;
    const std::string table = "sounds/" + c.name + ".table";
    std::string t = "SOUNDTABLE " + std::to_string(rows.size()) + " " + std::to_string(cols) + "\n";
    for (size_t r = 0; r < rows.size(); ++r) t += (r ? " " : "") + std::to_string(rows[r]);
    t += "\n";
    for (int col = 0; col < cols; ++col) t += (col ? " " : "") + fixed(kLoads[col], 1);
    t += "\n";
    for (const Cell& cell : cells) {
      for (int m : cell.remap) t += std::to_string(m) + " ";
      t += "-1 " + std::to_string(cell.k) + " @" + cell.path + "\n";
      ok = stage_file(out, cell.path, pcm_bytes(cell.wave, gain)) && ok;
    }
    ok = stage_file(out, table, t) && ok;
    ok = stage_file(out, "default" + c.name + ".braap", braap_text(c, v, "@" + table, d)) && ok;
  }
  return ok;
}

}  // namespace ks::mkdata

// The generated engine sounds, read back through the file system and measured as a listener
// would hear them: every class of the bike catalog has its ".braap" file, sound table and
// waveforms; each cell's cycles, played in the table's order at the row's rpm, repeat at
// the engine's firing frequency; full throttle is louder than a shut one; a two-stroke is
// brighter than the big four-stroke. The measurements are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "physics/bike_catalog.h"
#include "support/test_support.h"

namespace ks {
namespace {

constexpr double kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// The build's own tree, made by this same program.
class MkdataSounds : public test::DataTreeTest {};

std::vector<std::string> catalog_classes() {
  std::vector<std::string> out;
  for (const BikeModelInfo& m : bike_catalog())
    if (std::find(out.begin(), out.end(), m.bike_class.data()) == out.end())
      out.emplace_back(m.bike_class.data());
  return out;
}

double firings_per_rev(const std::string& cls) { return cls.back() == 'f' ? 0.5 : 1.0; }

// keyword -> the rest of each line that starts with it, comments removed.
std::multimap<std::string, std::string> braap_lines(const std::string& text) {
  std::multimap<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string key, rest;
    if (!(words >> key)) continue;
    std::getline(words, rest);
    out.emplace(key, rest);
  }
  return out;
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double x; in >> x;) out.push_back(x);
  return out;
}

struct Cell {
  std::vector<int> remap;
  int cycles = 0;
  std::string path;
};

struct Table {
  std::vector<double> rows, cols;
  std::vector<Cell> cells;  // row-major
};

// The sound table file's tokens; nullopt (and a failure) when it is malformed.
std::optional<Table> read_table(const std::string& name) {
  const std::optional<std::string> text = file_to_string(name.c_str());
  if (!text) {
    ADD_FAILURE() << name << " can't be read";
    return std::nullopt;
  }
  std::istringstream in(*text);
  std::string magic;
  int r = 0, c = 0;
  if (!(in >> magic >> r >> c) || magic != "SOUNDTABLE" || r < 1 || c < 1) {
    ADD_FAILURE() << name << " has no \"SOUNDTABLE R C\" head";
    return std::nullopt;
  }
  Table t;
  t.rows.resize(r);
  t.cols.resize(c);
  for (double& x : t.rows) in >> x;
  for (double& x : t.cols) in >> x;
  for (int i = 0; i < r * c; ++i) {
    Cell cell;
    for (int m; in >> m && m != -1;) cell.remap.push_back(m);
    if (!(in >> cell.cycles >> cell.path)) {
      ADD_FAILURE() << name << ": cell " << i << " is cut short";
      return std::nullopt;
    }
    t.cells.push_back(cell);
  }
  return t;
}

std::vector<double> read_waveform(const std::string& name) {
  std::vector<double> out;
  const std::optional<std::string> bytes = file_to_string(name.c_str());
  if (!bytes) return out;
  for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
    const auto lo = static_cast<unsigned char>((*bytes)[i]);
    const auto hi = static_cast<unsigned char>((*bytes)[i + 1]);
    out.push_back(static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8)) / 32768.0);
  }
  return out;
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

struct Measure {
  double pitch = 0;       // Hz, from the autocorrelation
  double periodicity = 0; // normalised autocorrelation at that lag
  double rms = 0, peak = 0;
  double centroid = 0;    // Hz, magnitude-weighted
  double low_share = 0;   // share of the power below 250 Hz
};

// One whole pass of the remap list (the synthesiser plays cycle remap[m mod n] at firing m).
std::vector<double> looped_cycles(const std::vector<double>& wave, const Cell& cell) {
  const size_t lc = wave.size() / static_cast<size_t>(cell.cycles);
  const size_t n = cell.remap.empty() ? static_cast<size_t>(cell.cycles) : cell.remap.size();
  std::vector<double> out;
  for (size_t m = 1; m <= n; ++m) {
    const size_t c = cell.remap.empty() ? m % cell.cycles : cell.remap[m % n] % cell.cycles;
    out.insert(out.end(), wave.begin() + static_cast<long>(c * lc),
               wave.begin() + static_cast<long>((c + 1) * lc));
  }
  return out;
}

Measure measure(const std::vector<double>& wave, const Cell& cell) {
  Measure m;
  double sum = 0;
  for (double x : wave) {
    sum += x * x;
    m.peak = std::max(m.peak, std::abs(x));
  }
  m.rms = std::sqrt(sum / static_cast<double>(wave.size()));

  std::vector<double> seq = looped_cycles(wave, cell);
  double mean = 0;
  for (double x : seq) mean += x;
  mean /= static_cast<double>(seq.size());
  const size_t p = seq.size();
  size_t n = 1;
  while (n < 2 * p) n <<= 1;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < p; ++i) a[i] = seq[i] - mean;
  fft(a);
  double num = 0, den = 0, low = 0, power = 0;
  for (size_t k = 1; k <= n / 2; ++k) {
    const double f = static_cast<double>(k) * kRate / static_cast<double>(n);
    const double mag = std::abs(a[k]);
    num += mag * f;
    den += mag;
    power += mag * mag;
    if (f < 250) low += mag * mag;
  }
  m.centroid = den > 0 ? num / den : 0;
  m.low_share = power > 0 ? low / power : 0;

  // The autocorrelation is the transform of the power spectrum (zero padding keeps it
  // linear); each lag is normalised by its overlap.
  for (auto& z : a) z = std::norm(z);
  fft(a);
  auto r = [&](size_t lag) {
    return a[(n - lag) % n].real() / static_cast<double>(p - lag) /
           (a[0].real() / static_cast<double>(p));
  };
  // Pitches from 8 Hz to 1 kHz; the first peak that comes near the highest one, so that a
  // multiple of the period is not taken for it.
  const size_t lo_lag = static_cast<size_t>(kRate / 1000), hi_lag = std::min(
      static_cast<size_t>(kRate / 8), p / 2);
  double top = -1;
  for (size_t lag = lo_lag; lag <= hi_lag; ++lag) top = std::max(top, r(lag));
  for (size_t lag = lo_lag; lag <= hi_lag; ++lag) {
    const double y0 = r(lag - 1), y1 = r(lag), y2 = r(lag + 1);
    if (y1 < 0.9 * top || y1 < y0 || y1 < y2) continue;
    const double bend = y0 - 2 * y1 + y2;
    const double shift = bend != 0 ? 0.5 * (y0 - y2) / bend : 0;
    m.pitch = kRate / (static_cast<double>(lag) + shift);
    m.periodicity = y1;
    break;
  }
  return m;
}

struct ClassSound {
  std::string cls;
  Table table;
  std::vector<std::vector<double>> waves;  // per cell
  std::vector<Measure> measures;           // per cell
};

// Every class's table and waveforms through its ".braap" file, measured.
std::vector<ClassSound> load_sounds() {
  std::vector<ClassSound> out;
  for (const std::string& cls : catalog_classes()) {
    const std::string braap = "@default" + cls + ".braap";
    const std::optional<std::string> text = file_to_string(braap.c_str());
    if (!text) {
      ADD_FAILURE() << braap << " is missing";
      continue;
    }
    const auto lines = braap_lines(*text);
    const auto it = lines.find("soundtable");
    if (it == lines.end()) {
      ADD_FAILURE() << braap << " names no sound table";
      continue;
    }
    std::istringstream name_in(it->second);
    std::string name;
    name_in >> name;
    const std::optional<Table> table = read_table(name);
    if (!table) continue;
    ClassSound s;
    s.cls = cls;
    s.table = *table;
    for (const Cell& cell : s.table.cells) {
      s.waves.push_back(read_waveform(cell.path));
      s.measures.push_back(cell.cycles > 0 && !s.waves.back().empty()
                               ? measure(s.waves.back(), cell)
                               : Measure{});
    }
    out.push_back(std::move(s));
  }
  return out;
}

TEST_F(MkdataSounds, EveryCatalogClassHasAnEngineSoundFile) {
  const std::vector<std::string> classes = catalog_classes();
  for (const char* cls : {"50", "125", "250", "250f", "450f"})
    EXPECT_NE(std::find(classes.begin(), classes.end(), cls), classes.end()) << cls;
  for (const std::string& cls : classes) {
    SCOPED_TRACE(cls);
    const std::optional<std::string> text = file_to_string(("@default" + cls + ".braap").c_str());
    ASSERT_TRUE(text.has_value());
    const auto lines = braap_lines(*text);
    for (const char* key : {"soundtable", "pipe", "minrpm", "lowtorque", "hightorque", "bias",
                            "scale"})
      EXPECT_EQ(lines.count(key) > 0, true) << key;
    // Every pipe line has a length and taps inside 0..15; the reflections together stay
    // below 1 so that the pipe can't ring up without end.
    double gains = 0;
    for (auto [b, e] = lines.equal_range("pipe"); b != e; ++b) {
      const std::vector<double> v = numbers(b->second);
      ASSERT_EQ(v.size(), 5u) << b->second;
      EXPECT_GT(v[0], 0);
      EXPECT_GE(v[3], 0);
      EXPECT_LE(v[4], 15);
      gains += std::abs(v[2]);
    }
    EXPECT_LT(gains, 1.0);
    const std::vector<double> bias = numbers(lines.find("bias")->second);
    const std::vector<double> scale = numbers(lines.find("scale")->second);
    EXPECT_GE(bias.size(), 2u);
    EXPECT_LE(bias.size(), 100u);
    EXPECT_GE(scale.size(), 2u);
    EXPECT_LE(scale.size(), 100u);
    for (double s : scale) EXPECT_NEAR(s, 1.0, 0.02);

    // Load 1 is the class's full-throttle peak; load 0 a closed-throttle torque that the
    // class reaches, below the closed-throttle torque anywhere up to the rev limit.
    const double low = numbers(lines.find("lowtorque")->second).at(0);
    const double high = numbers(lines.find("hightorque")->second).at(0);
    double peak = 0, last_driving_rpm = 0;
    bool low_reached = false;
    for (const BikeModelInfo& m : bike_catalog()) {
      if (cls != m.bike_class.data()) continue;
      for (int i = 0; i < kTorqueEntries; ++i) {
        peak = std::max(peak, static_cast<double>(m.full_throttle_torque[i]));
        if (std::abs(m.closed_throttle_torque[i] - low) < 0.01) low_reached = true;
        if (m.full_throttle_torque[i] > 0) {
          EXPECT_LE(low, m.closed_throttle_torque[i] + 0.01) << m.name.data() << " at " << i * 500;
          last_driving_rpm = std::max(last_driving_rpm, i * 500.0);
        }
      }
    }
    EXPECT_NEAR(high, peak, 0.01);
    EXPECT_TRUE(low_reached) << low;
    EXPECT_LT(low, 0);

    // The table runs from the idle floor to past the rev limit.
    std::istringstream name_in(lines.find("soundtable")->second);
    std::string table_name;
    name_in >> table_name;
    const std::optional<Table> table = read_table(table_name);
    ASSERT_TRUE(table.has_value());
    const double minrpm = numbers(lines.find("minrpm")->second).at(0);
    EXPECT_GT(minrpm, 0);
    EXPECT_LE(table->rows.front(), minrpm);
    EXPECT_GT(table->rows.back(), last_driving_rpm);
  }
}

TEST_F(MkdataSounds, EachCellFiresAtItsRowsRpmAndFullThrottleIsLouder) {
  const std::vector<ClassSound> sounds = load_sounds();
  ASSERT_EQ(sounds.size(), catalog_classes().size());
  std::printf("%-5s %6s %4s %2s %5s %6s %8s %8s %7s %5s %6s %5s %6s %5s\n", "class", "rpm",
              "load", "K", "Lc", "L", "f_fire", "f0", "err%", "r0", "rms", "peak", "cntrd",
              "<250");
  for (const ClassSound& s : sounds) {
    SCOPED_TRACE(s.cls);
    const Table& t = s.table;
    const size_t cols = t.cols.size();
    ASSERT_GE(t.rows.size(), 2u);
    ASSERT_GE(cols, 2u);
    EXPECT_EQ(t.cols.front(), 0.0);
    EXPECT_EQ(t.cols.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(t.rows.begin(), t.rows.end()));
    EXPECT_TRUE(std::is_sorted(t.cols.begin(), t.cols.end()));
    const double fpr = firings_per_rev(s.cls);
    for (size_t i = 0; i < t.cells.size(); ++i) {
      const Cell& cell = t.cells[i];
      const double rpm = t.rows[i / cols], load = t.cols[i % cols];
      const std::vector<double>& wave = s.waves[i];
      const Measure& m = s.measures[i];
      SCOPED_TRACE(cell.path);
      ASSERT_FALSE(wave.empty());
      ASSERT_GE(cell.cycles, 4);
      ASSERT_LE(cell.cycles, 8);
      // At the row's rpm a cycle plays unstretched: one firing period long.
      const double lc = kRate * 60 / (rpm * fpr);
      EXPECT_NEAR(static_cast<double>(wave.size()), cell.cycles * lc, 0.5);
      // The remap list plays every cycle.
      std::set<int> used;
      for (int r : cell.remap) {
        EXPECT_GE(r, 0);
        EXPECT_LT(r, cell.cycles);
        used.insert(r);
      }
      EXPECT_EQ(static_cast<int>(used.size()), cell.cycles);
      const double firing = rpm * fpr / 60;
      EXPECT_NEAR(m.pitch, firing, 0.05 * firing);
      EXPECT_LE(m.peak, 0.9);
      std::printf("%-5s %6.0f %4.2f %2d %5.0f %6zu %8.2f %8.2f %+7.2f %5.2f %6.4f %5.3f %6.0f "
                  "%5.2f\n",
                  s.cls.c_str(), rpm, load, cell.cycles, lc, wave.size(), firing, m.pitch,
                  100 * (m.pitch / firing - 1), m.periodicity, m.rms, m.peak, m.centroid,
                  m.low_share);
    }
    for (size_t r = 0; r < t.rows.size(); ++r)
      EXPECT_GT(s.measures[r * cols + cols - 1].rms, s.measures[r * cols].rms)
          << "at " << t.rows[r] << " rpm";
  }
}

TEST_F(MkdataSounds, TwoStrokesSoundBrighterThanTheBigFourStroke) {
  const std::vector<ClassSound> sounds = load_sounds();
  std::map<std::string, double> centroid, low_share;
  for (const ClassSound& s : sounds) {
    for (const Measure& m : s.measures) {
      centroid[s.cls] += m.centroid / static_cast<double>(s.measures.size());
      low_share[s.cls] += m.low_share / static_cast<double>(s.measures.size());
    }
    std::printf("%-5s mean spectral centroid %6.0f Hz, power below 250 Hz %4.1f %%\n",
                s.cls.c_str(), centroid[s.cls], 100 * low_share[s.cls]);
  }
  ASSERT_EQ(centroid.count("450f"), 1u);
  int two_strokes = 0;
  for (const auto& [cls, c] : centroid) {
    if (cls.back() == 'f') continue;
    ++two_strokes;
    EXPECT_GT(c, centroid["450f"]) << cls;
    EXPECT_LT(low_share[cls], low_share["450f"]) << cls;
  }
  EXPECT_GE(two_strokes, 3);
}

}  // namespace
}  // namespace ks

// Helpers of the audio tests: a scratch file system, the posted messages, waveform files,
// a readback recording of the engine voices and a pitch estimate by autocorrelation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/engine_sound.h"
#include "fs/messages.h"
#include "platform/vant_audio.h"
#include "support/test_support.h"

namespace ks::test {

// Everything posted since clear_messages, oldest first.
inline std::vector<std::string> posted_messages() {
  std::vector<std::string> out;
  const MessageList& m = message_list();
  for (int i = 0; i < m.next; ++i) out.emplace_back(m.lines[static_cast<size_t>(i)].data());
  return out;
}

inline bool was_posted(const std::string& text) {
  for (const std::string& line : posted_messages())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Raw signed 16-bit little-endian samples of the values (-1..1).
inline std::string waveform_bytes(const std::vector<double>& values) {
  std::string out;
  for (double v : values) {
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 32767 / 32768.0) * 32768));
    const auto u = static_cast<uint16_t>(s);
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// A home and a data folder of their own; no sounds of the data tree are found.
class AudioFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_roots(home_.path(), data_.path());
    clear_messages();
  }
  void TearDown() override {
    release_all_sounds();
    use_roots("", "");
  }
  // Writes `bytes` as "@rel" of the home folder.
  void put(const std::string& rel, const std::string& bytes) { write_file(home_ / rel, bytes); }
  TempDir home_;
  TempDir data_;
};

// Mixed output of the engine voices through the readback driver: stereo 8-bit at 44100 Hz,
// one block of 735 frames (1/60 s) a frame of the game.
class Recorder {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kBlock = 735;
  Recorder() { audio_ = vant_audio_open_readback(nullptr, kRate, kBlock); }
  ~Recorder() {
    release_all_sounds();
    if (audio_ != nullptr) vant_audio_close(audio_);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  bool open() const { return audio_ != nullptr; }

  // Runs `frames` game frames: the callback sets this frame's inputs and listener, the
  // sound pass runs, then one block is mixed and kept.
  using Frame = std::function<void(int frame, std::vector<EngineInput>& in, SoundListener& l)>;
  void run(int frames, const Frame& frame, int viewed_slot = 0) {
    for (int f = 0; f < frames; ++f) {
      frame(f, inputs, listener);
      sound_update_sources(1.0, listener, levels, viewed_slot, inputs);
      vant_audio_update(audio_);
      const unsigned char* block = vant_audio_render(audio_);
      ASSERT_NE(block, nullptr);
      for (int i = 0; i < kBlock; ++i) {
        left.push_back(block[2 * i] - 128);
        right.push_back(block[2 * i + 1] - 128);
      }
    }
  }
  // Advances the mixer without a sound pass (a stalled game).
  void stall(int blocks) {
    for (int b = 0; b < blocks; ++b) vant_audio_render(audio_);
  }
  // Left plus right, from sample `from` for `count` samples.
  std::vector<double> mono(size_t from, size_t count) const {
    std::vector<double> out;
    for (size_t i = from; i < from + count && i < left.size(); ++i) out.push_back(left[i] + right[i]);
    return out;
  }

  std::vector<EngineInput> inputs = std::vector<EngineInput>(kSoundSlots);
  SoundListener listener;
  SoundLevels levels;
  std::vector<int> left, right;

 private:
  VantAudio* audio_ = nullptr;
};

inline double rms(const std::vector<int>& v, size_t from, size_t count) {
  double sum = 0, mean = 0;
  size_t n = 0;
  for (size_t i = from; i < from + count && i < v.size(); ++i, ++n) mean += v[i];
  if (n == 0) return 0;
  mean /= double(n);
  for (size_t i = from; i < from + count && i < v.size(); ++i) sum += (v[i] - mean) * (v[i] - mean);
  return std::sqrt(sum / double(n));
}

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * kPi / double(len);
    const std::complex<double> w(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk(1, 0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

// The first peak of r[lo..hi] that comes within `share` of the highest, refined by a
// parabola through its neighbours; -1 when there is none.
inline double first_strong_peak(const std::vector<double>& r, int lo, int hi, double share) {
  double best = 0;
  for (int i = lo; i <= hi; ++i) best = std::max(best, r[static_cast<size_t>(i)]);
  if (best <= 0) return -1;
  for (int i = lo; i <= hi; ++i) {
    const double a = r[static_cast<size_t>(i - 1)], b = r[static_cast<size_t>(i)],
                 c = r[static_cast<size_t>(i + 1)];
    if (b >= share * best && b >= a && b >= c) {
      const double denom = a - 2 * b + c;
      return i + (denom < 0 ? 0.5 * (a - c) / denom : 0);
    }
  }
  return -1;
}

// The spacing of the harmonics, in Hz: the first strong peak of the autocorrelation of the
// magnitude spectrum (Hann window, power-of-two length, up to 1.5 kHz). A pipe resonance
// shapes the lines' heights but not where they stand, so it can't pass for the fundamental.
inline double line_spacing_hz(const std::vector<double>& x, double rate) {
  size_t n = 1;
  while (n * 2 <= x.size()) n *= 2;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i)
    a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n)));
  fft(a);
  const double bin = rate / double(n);
  const auto top = static_cast<size_t>(1500 / bin);
  std::vector<double> mag(top);
  for (size_t k = 1; k < top; ++k) mag[k] = std::abs(a[k]);
  const int lo = std::max(2, static_cast<int>(6 / bin)), hi = static_cast<int>(450 / bin);
  std::vector<double> r(static_cast<size_t>(hi + 2), 0.0);
  for (int lag = lo - 1; lag <= hi + 1; ++lag)
    for (size_t k = 1; k + static_cast<size_t>(lag) < top; ++k)
      r[static_cast<size_t>(lag)] += mag[k] * mag[k + static_cast<size_t>(lag)];
  const double peak = first_strong_peak(r, lo, hi, 0.85);
  return peak < 0 ? 0 : peak * bin;
}

// The fundamental in Hz: the harmonics' spacing, then the period in the time domain. Weak
// odd harmonics can make the spacing read an octave high, so one, two and three times its
// period are tried, each at the peak of the normalised autocorrelation within 5 %, and the
// shortest that correlates nearly as well as the best is the period. 0 when silent.
inline double fundamental_hz(const std::vector<double>& x_in, double rate) {
  const double coarse = line_spacing_hz(x_in, rate);
  if (coarse <= 0) return 0;
  std::vector<double> x = x_in;
  double mean = 0;
  for (double v : x) mean += v;
  mean /= double(x.size());
  for (double& v : x) v -= mean;
  const double period = rate / coarse;
  const int longest = static_cast<int>(3 * period * 1.05) + 2;
  const int window = static_cast<int>(x.size()) - longest;
  if (window <= 0) return coarse;
  auto correlation = [&](int lag) {
    double s = 0, e0 = 0, e1 = 0;
    for (int i = 0; i < window; ++i) {
      const double u = x[static_cast<size_t>(i)], v = x[static_cast<size_t>(i + lag)];
      s += u * v;
      e0 += u * u;
      e1 += v * v;
    }
    return e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0.0;
  };
  double lags[3] = {}, values[3] = {};
  for (int m = 1; m <= 3; ++m) {
    const int lo = static_cast<int>(m * period / 1.05), hi = static_cast<int>(m * period * 1.05);
    std::vector<double> r(static_cast<size_t>(hi + 2), 0.0);
    for (int lag = std::max(1, lo - 1); lag <= hi + 1; ++lag) r[static_cast<size_t>(lag)] = correlation(lag);
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
      if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]) best = lag;
    const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
                 c = r[static_cast<size_t>(best + 1)];
    const double denom = a - 2 * b + c;
    lags[m - 1] = best + (denom < 0 ? 0.5 * (a - c) / denom : 0);
    values[m - 1] = b;
  }
  const double top = std::max({values[0], values[1], values[2]});
  for (int m = 0; m < 3; ++m)
    if (values[m] >= 0.75 * top) return rate / lags[m];
  return coarse;
}

}  // namespace ks::test

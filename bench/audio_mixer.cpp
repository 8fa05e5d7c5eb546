// Audio figures: the software mixer's CPU for one second of sound with 16 looping voices
// (at the real-time 22050 Hz in 1/64 s blocks, and at the recording 88320 Hz in 1/128 s
// blocks), and the real-time driver's latency under SDL's dummy output.
//
// Latency: every 10 ms for two seconds (after half a second to fill the queue) it samples
// vant_audio_latency, i.e. the frames queued on the device plus SDL's device buffer, in ms.
// A voice change goes into the next block mixed, which is queued behind exactly that much.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/vant.h"
#include "platform/vant_audio.h"

namespace {

// 16 looping voices of noise at pitches spread like a field of engines.
std::vector<VantVoice*> make_voices(VantAudio* audio, int rate) {
  std::mt19937 rng(7);
  std::vector<unsigned char> noise(4096);
  for (auto& b : noise) b = static_cast<unsigned char>(rng());
  std::vector<VantVoice*> voices;
  for (int i = 0; i < 16; ++i) {
    VantVoice* v = vant_sound_create(audio, static_cast<int>(noise.size()), noise.data(), 22050);
    vant_sound_set_loop(v, 1);
    vant_sound_set_rate(v, rate / 2 + i * rate / 20);
    vant_sound_set_pan(v, (i % 5 - 2) * 12000);
    vant_sound_set_volume(v, 20000 + i * 800);
    vant_sound_play(v);
    voices.push_back(v);
  }
  return voices;
}

// One iteration mixes one second of sound. Arguments: rate, blocks a second, voice limit.
void BM_MixOneSecond(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int blocks = static_cast<int>(state.range(1));
  const std::string opts = "[sound-channels:" + std::to_string(state.range(2)) + "]";
  setenv("VANT_OPTIONS", opts.c_str(), 1);
  vant_reset_for_tests();
  VantAudio* audio = vant_audio_open_readback(nullptr, rate, rate / blocks);
  if (!audio) {
    state.SkipWithError("no readback audio");
    return;
  }
  std::vector<VantVoice*> voices = make_voices(audio, rate);
  unsigned sum = 0;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) sum += vant_audio_render(audio)[0];
  }
  benchmark::DoNotOptimize(sum);
  state.counters["percent_of_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (VantVoice* v : voices) vant_sound_free(v);
  vant_audio_close(audio);
  unsetenv("VANT_OPTIONS");
  vant_reset_for_tests();
}
BENCHMARK(BM_MixOneSecond)
    ->Args({22050, 64, 16})
    ->Args({22050, 64, 32})
    ->Args({88320, 128, 16})
    ->Args({88320, 128, 32})
    ->Unit(benchmark::kMicrosecond);

#ifdef KS_HAVE_REALTIME_AUDIO
void BM_RealtimeLatency(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string opts = "[sound-mixahead:" + std::to_string(state.range(0)) + "]";
  setenv("VANT_OPTIONS", opts.c_str(), 1);
  vant_reset_for_tests();
  VantAudio* audio = vant_audio_open(nullptr);
  if (!audio) {
    state.SkipWithError("no real-time audio under SDL's dummy driver");
    return;
  }
  std::vector<VantVoice*> voices = make_voices(audio, 22050);
  std::vector<int> samples;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 200; ++i) {
      samples.push_back(vant_audio_latency(audio));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  double mean = 0;
  for (int s : samples) mean += s;
  mean /= static_cast<double>(samples.size());
  state.counters["latency_ms_min"] = *std::min_element(samples.begin(), samples.end());
  state.counters["latency_ms_mean"] = mean;
  state.counters["latency_ms_max"] = *std::max_element(samples.begin(), samples.end());
  for (VantVoice* v : voices) vant_sound_free(v);
  vant_audio_close(audio);
  unsetenv("VANT_OPTIONS");
  unsetenv("SDL_AUDIODRIVER");
  vant_reset_for_tests();
}
BENCHMARK(BM_RealtimeLatency)->Arg(125)->Arg(31)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

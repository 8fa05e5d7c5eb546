// Engine sound synthesis: one game frame (1/60 s) of the sound pass for 1, 20 and 40 bikes,
// the readback driver open so that every bike has a voice. The mixer's block between frames
// is not timed. "cpu_per_bike_second" is the CPU time one bike's second of sound costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/engine_sound.h"
#include "platform/vant_audio.h"

namespace {

void BM_engine_sound_frame(benchmark::State& state) {
  const int bikes = static_cast<int>(state.range(0));
  VantAudio* audio = vant_audio_open_readback(nullptr, 44100, 735);
  if (audio == nullptr) {
    state.SkipWithError("no readback driver");
    return;
  }
  const char* classes[] = {"250f", "125", "450f", "250", "50"};
  std::vector<ks::EngineInput> inputs(ks::kSoundSlots);
  for (int slot = 0; slot < bikes; ++slot) {
    ks::engine_sound_create_for(slot, classes[slot % 5], nullptr);
    ks::EngineInput& in = inputs[static_cast<size_t>(slot)];
    in.present = true;
    in.throttle = 1;
    in.torque = 10;
    in.position = {10.0 * slot, 0, -20};
    in.velocity = {0, 0, 40};
  }
  ks::SoundListener listener;
  ks::SoundLevels levels;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vant_audio_render(audio);
    for (int slot = 0; slot < bikes; ++slot)  // every engine revving up and down
      inputs[static_cast<size_t>(slot)].rpm = 2000 + (frame * 37 + slot * 400) % 9000;
    ++frame;
    state.ResumeTiming();
    ks::sound_update_sources(1.0, listener, levels, 0, inputs);
  }
  state.counters["cpu_per_bike_second"] = benchmark::Counter(
      double(state.iterations()) * bikes / 60.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ks::release_all_sounds();
  vant_audio_close(audio);
}
BENCHMARK(BM_engine_sound_frame)->Arg(1)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace

// Real-time audio over SDL2: our own thread mixes 1/64 s blocks with the software mixer and
// queues them on the device (SDL_QueueAudio), never more than the mix-ahead blocks at once;
// SDL's audio thread plays the queue. Voice changes are heard after at most that queue plus
// the device's own buffer.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "platform/audio_mixer.h"
#include "platform/vant.h"

namespace ks {

extern const SoundDriver kWaveOutDriver;

namespace {

struct SdlAudio : VantAudio {
  SDL_AudioDeviceID device = 0;
  int device_frames = 0;  // SDL's buffer
  int channels = 2;
  int block_bytes = 0;
  int blocks_ahead = 8;
  std::atomic<bool> stop{false};
  std::atomic<bool> error{false};
  std::thread thread;
};

void audio_thread(SdlAudio* a) {
  const auto limit = static_cast<Uint32>(a->blocks_ahead * a->block_bytes);
  const auto block = static_cast<Uint32>(a->block_bytes);
  // A quarter block between looks at the queue, so a short mix-ahead still keeps up.
  const auto wait_ms = static_cast<Uint32>(std::max(1, 1000 / 64 / 4));
  long written = 0;
  Uint32 last_queued = 0;
  Uint64 last_progress = SDL_GetTicks64();
  while (!a->stop.load()) {
    const Uint32 queued = SDL_GetQueuedAudioSize(a->device);
    if (queued + block <= limit) {
      mixer_render(a->mixer);
      if (SDL_QueueAudio(a->device, a->mixer.output.data(), block) != 0 && !a->error.exchange(true)) {
        vant_log("Audio thread: Write error\n");
      }
      ++written;
      last_queued = queued + block;
      last_progress = SDL_GetTicks64();
      continue;
    }
    // Wait until the block written mix-ahead blocks earlier has gone to the device.
    const Uint64 now = SDL_GetTicks64();
    if (queued != last_queued) {
      last_queued = queued;
      last_progress = now;
    } else if (now - last_progress > 1000) {
      vant_log("Audio thread: Timeout on fragment %ld\n", written);
      SDL_ClearQueuedAudio(a->device);
      last_progress = now;
    }
    SDL_Delay(wait_ms);
  }
}

int sdl_close(VantAudio* audio) {
  auto* a = static_cast<SdlAudio*>(audio);
  if (a->thread.joinable()) {
    a->stop = true;
    a->thread.join();
    vant_log("Audio thread end\n");
  }
  SDL_CloseAudioDevice(a->device);
  vant_log("Closing audio\n");
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  mixer_shutdown(a->mixer);
  audio_set_current(nullptr);
  delete a;
  return 1;
}

VantAudio* sdl_open(PlatformWindow* /*window*/) {
  vant_log("Opening waveOut audio...\n");
  if (audio_current()) {
    vant_log("Audio already open\n");
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    vant_log("No audio device\n");
    return nullptr;
  }
  std::string name = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "unknown";
  name += " output";
  if (SDL_GetNumAudioDevices(0) > 0) {
    if (const char* dev = SDL_GetAudioDeviceName(0, 0)) name = dev;
  }
  vant_log("Found a %s\n", name.c_str());

  int rate = vant_option_int("sound-rate", 22050);
  if (rate < 4000 || rate > 192000) {
    vant_log("Bad sound-rate %d, using 22050\n", rate);
    rate = 22050;
  }
  const int block_frames = rate / 64;

  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = 2;
  want.samples = static_cast<Uint16>(block_frames);
  want.callback = nullptr;  // we queue
  SDL_AudioSpec got{};
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device != 0 && got.channels != 1 && got.channels != 2) {
    // More than two speakers: let SDL spread our stereo over them.
    SDL_CloseAudioDevice(device);
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  }
  if (device == 0) {
    vant_log("Can't open waveOut\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }

  auto* a = new SdlAudio;
  a->driver = &kWaveOutDriver;
  a->device = device;
  a->device_frames = got.samples;
  a->channels = got.channels;
  a->blocks_ahead = mixahead_blocks(vant_option_int("sound-mixahead", 125));
  a->block_bytes = block_frames * a->channels;
  mixer_init(a->mixer, rate, block_frames, a->channels == 2);
  vant_log("Waveout rate: %d\n", rate);
  vant_log("Waveout channels: %d\n", a->mixer.voice_limit);
  vant_log("Waveout mixahead: %d\n", a->blocks_ahead * 1000 / 64);

  try {
    a->thread = std::thread(audio_thread, a);
  } catch (const std::system_error&) {
    vant_log("Can't create thread\n");
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete a;
    return nullptr;
  }
  SDL_PauseAudioDevice(device, 0);
  audio_set_current(a);
  return a;
}

}  // namespace

const SoundDriver kWaveOutDriver = {
    sdl_open,       nullptr,        sdl_close,      mixer_update,   nullptr,        mixer_create,
    mixer_clone,    mixer_free,     mixer_play,     mixer_stop,     mixer_set_rate, mixer_set_volume,
    mixer_set_pan,  mixer_set_loop, mixer_position, mixer_write,
};

}  // namespace ks

VantAudio* vant_audio_open(PlatformWindow* window) {
  // No per-voice hardware mixing under SDL: "dsnd" has nothing to choose.
  (void)vant_option_flag("dsnd", 1);
  if (!vant_option_flag("waveout", 1)) {
    vant_log("No audio output enabled\n");
    return nullptr;
  }
  return ks::kWaveOutDriver.open_realtime(window);
}

int vant_audio_latency(VantAudio* audio) {
  if (!audio || audio != ks::audio_current() || audio->driver != &ks::kWaveOutDriver) return 0;
  const auto* a = static_cast<const ks::SdlAudio*>(audio);
  const Uint32 queued = SDL_GetQueuedAudioSize(a->device) / static_cast<Uint32>(a->channels);
  return static_cast<int>((static_cast<long>(queued) + a->device_frames) * 1000 / a->mixer.rate);
}

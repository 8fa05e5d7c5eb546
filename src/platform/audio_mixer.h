// Inside the audio side of the platform layer: the driver table, the software mixer that the
// real-time and readback drivers share, and the voice operations of that mixer.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/vant_audio.h"

namespace ks {

// Sixteen operations, in this order; a slot a driver lacks is null and the call returns 0.
struct SoundDriver {
  VantAudio* (*open_realtime)(PlatformWindow* window);
  VantAudio* (*open_readback)(PlatformWindow* window, int rate, int frames_per_block);
  int (*close)(VantAudio* audio);
  int (*update)(VantAudio* audio);
  const unsigned char* (*render)(VantAudio* audio);
  VantVoice* (*create)(VantAudio* audio, int length, const unsigned char* bytes, int rate);
  VantVoice* (*clone)(VantVoice* voice);
  int (*free)(VantVoice* voice);
  int (*play)(VantVoice* voice);
  int (*stop)(VantVoice* voice);
  int (*set_rate)(VantVoice* voice, int samples_per_second);
  int (*set_volume)(VantVoice* voice, int volume);
  int (*set_pan)(VantVoice* voice, int pan);
  int (*set_loop)(VantVoice* voice, int loop);
  int (*position)(VantVoice* voice);
  int (*write)(VantVoice* voice, int length, const unsigned char* bytes, int offset);
};

constexpr int kLevels = 32;  // 0 (silent) .. 31

// Samples shared by a voice and its clones: unsigned 8-bit, 128 is silence.
struct SampleData {
  int refs = 1;
  std::vector<unsigned char> bytes;
};

struct VoiceNode {
  VantVoice* voice = nullptr;
  VoiceNode* prev = nullptr;
  VoiceNode* next = nullptr;
  int list = -1;  // the level list it sits in, -1 when unlinked
  uint32_t pos = 0;
  uint32_t frac = 0;
  int prev_level = 0;  // level used in the previous block
};

struct Mixer {
  std::mutex lock;  // every voice operation and every block's mix
  int rate = 22050;
  int frames_per_block = 0;
  int voice_limit = 16;
  bool stereo = true;
  std::vector<int32_t> acc[2];        // one value per frame and channel
  std::vector<unsigned char> output;  // the mixed block, interleaved when stereo
  VoiceNode* head[2][kLevels] = {};
  VoiceNode* tail[2][kLevels] = {};
  std::vector<VantVoice*> voices;  // every live voice, so close can detach them
};

}  // namespace ks

// An open driver. The real-time driver extends it with its device state.
struct VantAudio {
  const ks::SoundDriver* driver = nullptr;
  ks::Mixer mixer;
};

struct VantVoice {
  ks::Mixer* mixer = nullptr;  // null once the driver has closed
  ks::SampleData* data = nullptr;
  int base_rate = 0;
  int rate = 0;
  int volume = 32767;
  int pan = 0;
  int level[2] = {0, 0};
  bool loop = false;
  bool playing = false;
  bool stereo = true;
  bool restart = false;
  bool finished = false;
  ks::VoiceNode node[2];
};

namespace ks {

// Sets up the mixer for an output format; the voice limit comes from "sound-channels".
void mixer_init(Mixer& mixer, int rate, int frames_per_block, bool stereo);
// Detaches every voice (they stay valid for vant_sound_free) and empties the lists.
void mixer_shutdown(Mixer& mixer);
// Mixes one block into mixer.output (frames_per_block frames, 1 or 2 bytes each); takes the lock.
void mixer_render(Mixer& mixer);

// The software mixer's voice operations, shared by the real-time and readback tables.
VantVoice* mixer_create(VantAudio* audio, int length, const unsigned char* bytes, int rate);
VantVoice* mixer_clone(VantVoice* voice);
int mixer_free(VantVoice* voice);
int mixer_play(VantVoice* voice);
int mixer_stop(VantVoice* voice);
int mixer_set_rate(VantVoice* voice, int samples_per_second);
int mixer_set_volume(VantVoice* voice, int volume);
int mixer_set_pan(VantVoice* voice, int pan);
int mixer_set_loop(VantVoice* voice, int loop);
int mixer_position(VantVoice* voice);
int mixer_write(VantVoice* voice, int length, const unsigned char* bytes, int offset);
int mixer_update(VantAudio* audio);

// Blocks of mix-ahead for "sound-mixahead" milliseconds of 1/64 s blocks: 1..32.
int mixahead_blocks(int milliseconds);

// The readback table; the real-time table lives with the device code.
extern const SoundDriver kReadbackDriver;

// The open driver (at most one).
VantAudio* audio_current();
void audio_set_current(VantAudio* audio);

}  // namespace ks

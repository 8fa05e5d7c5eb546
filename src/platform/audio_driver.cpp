// The generic audio calls, which go through the current driver's table, and the readback
// driver, which mixes only when the game asks (recording the game's sound into a file).
#include "platform/audio_mixer.h"
#include "platform/vant.h"

namespace ks {
namespace {

// The one open driver's audio; null while nothing is open, which makes every vant_ call below that
// goes through current_driver return 0 or null.
VantAudio* g_current = nullptr;

// Refuses a second open and any non-positive rate or block size; the mixer is always stereo here,
// so each rendered block holds 2 × frames_per_block bytes.
VantAudio* readback_open(PlatformWindow* /*window*/, int rate, int frames_per_block) {
  if (g_current) {
    vant_log("Audio already open\n");
    return nullptr;
  }
  vant_log("Opening readback audio...\n");
  if (rate <= 0 || frames_per_block <= 0) {
    vant_log("Can't open readback audio at rate %d with %d frames per block\n", rate, frames_per_block);
    return nullptr;
  }
  auto* audio = new VantAudio;
  audio->driver = &kReadbackDriver;
  mixer_init(audio->mixer, rate, frames_per_block, true);
  g_current = audio;
  return audio;
}

// The mixer only detaches the voices, so the game's voices stay valid until vant_sound_free.
int readback_close(VantAudio* audio) {
  mixer_shutdown(audio->mixer);
  vant_log("Closing audio\n");
  g_current = nullptr;
  delete audio;
  return 1;
}

// The returned pointer is the mixer's own output buffer, which the next render overwrites.
const unsigned char* readback_render(VantAudio* audio) {
  mixer_render(audio->mixer);
  return audio->mixer.output.data();
}

const SoundDriver* current_driver() { return g_current ? g_current->driver : nullptr; }

}  // namespace

// Slots follow SoundDriver's order; open_realtime is null because this driver opens only through
// open_readback.
const SoundDriver kReadbackDriver = {
    nullptr,        readback_open,  readback_close,   mixer_update,     readback_render, mixer_create,
    mixer_clone,    mixer_free,     mixer_play,       mixer_stop,       mixer_set_rate,  mixer_set_volume,
    mixer_set_pan,  mixer_set_loop, mixer_position,   mixer_write,
};

VantAudio* audio_current() { return g_current; }
void audio_set_current(VantAudio* audio) { g_current = audio; }

}  // namespace ks

using ks::current_driver;

// Goes straight through the readback table, since no driver is current before anything is open.
VantAudio* vant_audio_open_readback(PlatformWindow* window, int rate, int frames_per_block) {
  return ks::kReadbackDriver.open_readback(window, rate, frames_per_block);
}

// Only the current audio can be closed; any other pointer, null included, is logged and ignored.
void vant_audio_close(VantAudio* audio) {
  if (!audio || audio != ks::audio_current()) {
    vant_log("Can't close audio, not open\n");
    return;
  }
  audio->driver->close(audio);
}

VantAudio* vant_audio_current() { return ks::audio_current(); }

// Returns 0 when nothing is open, the driver has no update slot or audio is null.
int vant_audio_update(VantAudio* audio) {
  const ks::SoundDriver* d = current_driver();
  return d && d->update && audio ? d->update(audio) : 0;
}

const unsigned char* vant_audio_render(VantAudio* audio) {
  const ks::SoundDriver* d = current_driver();
  return d && d->render && audio ? d->render(audio) : nullptr;
}

VantVoice* vant_sound_create(VantAudio* audio, int length, const unsigned char* bytes, int rate) {
  const ks::SoundDriver* d = current_driver();
  return d && d->create ? d->create(audio, length, bytes, rate) : nullptr;
}

VantVoice* vant_sound_clone(VantVoice* voice) {
  const ks::SoundDriver* d = current_driver();
  return d && d->clone ? d->clone(voice) : nullptr;
}

void vant_sound_free(VantVoice* voice) {
  if (!voice) return;
  // A voice that outlived its driver still owns its samples.
  const ks::SoundDriver* d = current_driver();
  if (d && d->free) {
    d->free(voice);
  } else {
    // mixer_free skips the list removal when the voice's mixer is null and only drops its share of
    // the samples.
    ks::mixer_free(voice);
  }
}

// Each voice call returns 0 when nothing is open or the driver lacks the slot, and otherwise
// returns the slot's own result.
#define KS_VOICE_CALL(slot, ...)                         \
  const ks::SoundDriver* d = current_driver();           \
  return d && d->slot ? d->slot(__VA_ARGS__) : 0

int vant_sound_play(VantVoice* voice) { KS_VOICE_CALL(play, voice); }
int vant_sound_stop(VantVoice* voice) { KS_VOICE_CALL(stop, voice); }
int vant_sound_set_rate(VantVoice* voice, int samples_per_second) { KS_VOICE_CALL(set_rate, voice, samples_per_second); }
int vant_sound_set_volume(VantVoice* voice, int volume) { KS_VOICE_CALL(set_volume, voice, volume); }
int vant_sound_set_pan(VantVoice* voice, int pan) { KS_VOICE_CALL(set_pan, voice, pan); }
int vant_sound_set_loop(VantVoice* voice, int loop) { KS_VOICE_CALL(set_loop, voice, loop); }
int vant_sound_position(VantVoice* voice) { KS_VOICE_CALL(position, voice); }
int vant_sound_write(VantVoice* voice, int length, const unsigned char* bytes, int offset) {
  KS_VOICE_CALL(write, voice, length, bytes, offset);
}

#undef KS_VOICE_CALL

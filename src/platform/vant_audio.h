// The audio side of the platform layer: voices of unsigned 8-bit samples mixed in software,
// behind one table of driver operations. The real-time driver (SDL's audio thread) lives in
// the window library; the readback driver and the mixer need no device, so the engine-sound
// code and its tests link them alone.
//
// Every call works on the current driver (at most one is open). A voice handle passed in is
// never null. Calls that a driver does not support return 0.
#pragma once

struct PlatformWindow;
struct VantAudio;  // an open driver
struct VantVoice;  // one playable sound

// Real-time output; nullptr (logged once) when no device can be opened: the game runs silent.
VantAudio* vant_audio_open(PlatformWindow* window);
// No device: the caller pulls mixed blocks of `frames_per_block` stereo frames at `rate`.
VantAudio* vant_audio_open_readback(PlatformWindow* window, int rate, int frames_per_block);
// Closes the driver; afterwards no driver is current.
void vant_audio_close(VantAudio* audio);
// The driver that is open, or nullptr.
VantAudio* vant_audio_current();
// Ends the game's per-frame batch of voice changes.
int vant_audio_update(VantAudio* audio);
// Readback only: mixes the next block and returns frames_per_block frames of unsigned 8-bit
// stereo, left first; nullptr for other drivers.
const unsigned char* vant_audio_render(VantAudio* audio);
// Real-time only: milliseconds of sound mixed but not yet played (the queued blocks plus the
// device's buffer), i.e. how late a voice change is heard; 0 for other drivers.
int vant_audio_latency(VantAudio* audio);

// Copies `length` unsigned 8-bit mono samples at `rate` (0: already at the output rate) and
// converts them to the output rate. Volume 32767, pan 0, no loop, not playing.
VantVoice* vant_sound_create(VantAudio* audio, int length, const unsigned char* bytes, int rate);
// A new voice sharing the samples, with the settings copied, not playing.
VantVoice* vant_sound_clone(VantVoice* voice);
void vant_sound_free(VantVoice* voice);
// Starts from the first sample; a playing voice restarts.
int vant_sound_play(VantVoice* voice);
int vant_sound_stop(VantVoice* voice);
int vant_sound_set_rate(VantVoice* voice, int samples_per_second);
int vant_sound_set_volume(VantVoice* voice, int volume);  // 0..32767, clamped
int vant_sound_set_pan(VantVoice* voice, int pan);        // -32767 left .. 32767 right
int vant_sound_set_loop(VantVoice* voice, int loop);
// Byte offset of the play position; 0 when not playing or a restart is pending.
int vant_sound_position(VantVoice* voice);
// Writes into the samples as into a ring, from `offset` on (streamed sound).
int vant_sound_write(VantVoice* voice, int length, const unsigned char* bytes, int offset);

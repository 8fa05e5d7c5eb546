// Every bike's engine sound, made while the game runs: at each firing one recorded firing
// cycle per grain, four grains blended by engine speed and load, a pipe of delayed
// reflections, streamed into a looping voice ahead of its play position; then Doppler,
// distance and pan against the camera. The same pass places the script sound slots.
//
// Everything here runs on the main thread. Without an open audio driver no voice is made
// and nothing is synthesised.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "audio/sound_files.h"
#include "base/math.h"

struct VantVoice;

namespace ks {

struct BikeState;

constexpr int kSoundSlots = 160;        // one engine sound per race slot
constexpr int kScriptSoundSlots = 256;
constexpr int kWriteAhead = 4410;       // samples ahead of the play position
constexpr int kMaxBatch = 8820;         // samples synthesised per bike per frame at most
constexpr int kGrainFraction = 10;      // fraction bits of a grain's position and step
constexpr uint32_t kPhaseOne = 1u << 24;

struct SoundListener {
  Vec3d position{};
  Vec3d velocity{};
  Vec3d right{1, 0, 0};  // the camera's sideways axis
};

struct SoundLevels {
  double volume = 10;       // the "volume" setting
  double comp_volume = 8;   // the "comp_volume" setting: other bikes and script sounds
};

// What the update needs of a slot's bike this frame.
struct EngineInput {
  bool present = false;  // the slot has a bike
  double rpm = 0;
  double throttle = 0;   // 0..1
  double torque = 0;     // lb ft
  Vec3d position{};      // chassis body
  Vec3d velocity{};
  bool hidden = false;
};

struct SoundGrain {
  const std::vector<float>* waveform = nullptr;
  float gain = 0;
  int64_t position = 0;  // samples, kGrainFraction fraction bits
  int64_t step = 0;
};

struct EngineSound {
  VantVoice* voice = nullptr;  // none: the slot is silent and skipped
  EngineSoundParams params;
  std::vector<float> ring;     // kStreamRing samples while the voice lives
  float firing_hz = 10;
  float audible = 1;
  float previous_rpm = 1000;
  int write_position = 11025;
  uint32_t phase = 0;
  uint32_t counter = 0;
  float throttle_volume = 1;   // closed..open by throttle, worked out at each firing
  std::array<SoundGrain, 4> grains{};
};

// ---- engine sounds ---------------------------------------------------------------------------

// Builds the slot's engine sound (even without audio, so its parameters can be read) for a bike of the class (nullptr: no bike). The ".braap" file
// is searched from sound_name, falling back to the class file; nullptr or "" names none.
void engine_sound_create_for(int slot, const char* bike_class, const char* sound_name);
// For a bike: its class, and sound_name or else the slot's bike texture (the model's
// default texture when the slot names none).
void engine_sound_create(int slot, const BikeState* bike, const char* sound_name = nullptr);
// Frees the slot's voice; the slot is skipped until created again.
void engine_sound_release(int slot);
// The slot's engine sound (with or without a voice), or nullptr when none is created.
EngineSound* engine_sound(int slot);
// The demo player's factor for a replayed bike without recorded state (0) or with it (1).
void engine_sound_set_audible(int slot, double factor);
// The console's "pipe" on a slot; false when the slot has no engine sound or a value isn't
// finite.
bool engine_sound_set_slot_pipe(int slot, double length, double spread, double gain,
                                int first_tap, int last_tap);

// The ".braap" names tried for a sound name, in order ("a/yz-2017.png" -> "a/yz-2017.braap",
// "a/yz.braap").
std::vector<std::string> braap_candidates(const char* sound_name);

// ---- the per-frame pass ----------------------------------------------------------------------

// Doppler factor of a source heard by the listener.
double doppler_factor(const Vec3d& listener_position, const Vec3d& listener_velocity,
                      const Vec3d& source_position, const Vec3d& source_velocity);

// Synthesises n (at most kMaxBatch) samples into the ring from the write position on, then
// takes rpm as the previous rpm. Needs no voice; sound_update_sources calls it.
void synthesize_engine(EngineSound& e, double rpm, double throttle, double load, int n);

// The whole pass from plain inputs: inputs[slot] for slots 0..size-1, the rest absent.
void sound_update_sources(double master, const SoundListener& listener,
                          const SoundLevels& levels, int viewed_slot,
                          std::span<const EngineInput> inputs);
// The pass over race_state(): each slot's bike, slot_hidden and the viewed slot.
void sound_update(double master, const SoundListener& listener, const SoundLevels& levels);

// ---- script sound slots ----------------------------------------------------------------------

// The new slot's index; -1 when all slots are made; 0 and no slot when the file can't be
// read or holds no sample. A name already added clones that slot's voice.
int add_sound(const char* name);
int script_sound_count();
bool start_sound(int slot);
bool stop_sound(int slot);
bool set_sound_loop(int slot, bool loop);
bool set_sound_freq(int slot, double rate);
bool set_sound_vol(int slot, double gain);
bool set_sound_pos(int slot, double x, double y, double z);
bool set_sound_vel(int slot, double x, double y, double z);
// The slot's voice (tests), nullptr outside the slots made or without audio.
VantVoice* script_sound_voice(int slot);

// ---- lifecycle -------------------------------------------------------------------------------

// Frees the script sound slots (race reset).
void free_cached_sounds();
// Frees every engine voice and script slot; call before the driver closes.
void release_all_sounds();
// Fills sound_seam(): engine set-up and release by the bike's slot, and the cached sounds.
void install_sound_seam();

}  // namespace ks

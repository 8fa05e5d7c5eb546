// Engine sound synthesis, the per-frame placement of every voice, and the script sounds.
#include "audio/engine_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fs/messages.h"
#include "fs/vfs.h"
#include "physics/bike_catalog.h"
#include "physics/bike_state.h"
#include "physics/drivetrain.h"
#include "platform/vant.h"
#include "platform/vant_audio.h"
#include "race/race_state.h"
#include "seams/seams.h"
#include "tic/race.h"

namespace ks {

namespace {

// Ring indices are wrapped with & kRingMask, which equals modulo kStreamRing only while
// kStreamRing is a power of two.
constexpr int kRingMask = kStreamRing - 1;
// These bound every playback rate given to a voice, for engines and script sounds alike.
constexpr double kMinRate = 100;
constexpr double kMaxRate = 1000000;

// A script sound's voice and placement. Each frame, place_script scales base_rate by the Doppler
// factor and divides gain by the distance attenuation.
struct ScriptSound {
  VantVoice* voice = nullptr;
  std::string name;
  Vec3d position{};
  Vec3d velocity{};
  double base_rate = 0;
  double gain = 0;
};

// Shared state for every engine slot and script sound. created marks the slots engine_sound hands
// out, and bytes is a buffer of kMaxBatch bytes reused to convert each synthesized batch for
// vant_sound_write.
struct AudioRecord {
  std::array<EngineSound, kSoundSlots> engines{};
  std::array<bool, kSoundSlots> created{};
  std::vector<ScriptSound> scripts;
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kMaxBatch);
};

// Made on first call and never destroyed.
AudioRecord& record() {
  static AudioRecord* r = new AudioRecord;
  return *r;
}

bool valid_slot(int slot) { return slot >= 0 && slot < kSoundSlots; }

// A NaN fails the first comparison and becomes lo, so round_clamped(NaN, 100, 1e6) is 100 and
// round_clamped(40000.6, 0, 32767) is 32767.
int round_clamped(double v, double lo, double hi) {
  if (!(v >= lo)) v = lo;  // NaN goes low
  if (v > hi) v = hi;
  return static_cast<int>(std::lround(v));
}

// The step of a phase accumulator, where kPhaseOne is one firing period. At hz equal to kSynthRate
// the step is kPhaseOne, which is one firing each sample.
uint32_t phase_increment(double hz) {
  return static_cast<uint32_t>(std::lround(hz / kSynthRate * kPhaseOne));
}

// The first key greater than v (count when none), then the pair around it and its weight.
template <typename Key>
void bracket(int count, Key key, double v, int& lower, int& upper, double& weight) {
  // Keys must ascend. With keys {1000, 3000, 6000} and v = 4500, i stops at 2, giving lower 1,
  // upper 2 and weight (4500 - 3000) / 3000 = 0.5. A v below every key or above every key gives
  // lower == upper and weight 1, so the nearest end row plays alone.
  int i = 0;
  while (i < count && !(key(i) > v)) ++i;
  lower = std::clamp(i - 1, 0, count - 1);
  upper = std::clamp(i, 0, count - 1);
  const double span = double(key(upper)) - double(key(lower));
  if (lower == upper || !(span > 0)) {
    weight = 1;
    return;
  }
  weight = std::clamp((v - key(lower)) / span, 0.0, 1.0);
}

// One firing: picks the rpm for this instant, brackets it in the table's rows and the load in its
// columns, and points the four grains at the bracketing cells with bilinear gains. It also sets
// firing_hz, which synthesize_engine uses for the next phase step.
void fire(EngineSound& e, double rpm_now, double throttle, double load, double fraction) {
  const EngineSoundParams& p = e.params;
  const SoundTable& t = *p.table;
  const uint32_t c = e.counter;
  // rpm moves linearly across the batch: with a previous rpm of 2000, a current one of 3000 and a
  // fraction of 0.25, this gives 2250.
  double rpm = e.previous_rpm + (rpm_now - e.previous_rpm) * fraction;
  // Bias and scale cycle with the counter: with bias_count 3, firings 0, 1, 2 and 3 use entries 0,
  // 1, 2 and 0.
  rpm = (rpm + p.bias[c % static_cast<uint32_t>(p.bias_count)]) *
        p.scale[c % static_cast<uint32_t>(p.scale_count)];
  if (!(rpm >= p.min_rpm)) rpm = p.min_rpm;

  int row0 = 0, row1 = 0, col0 = 0, col1 = 0;
  double fr = 1, fc = 1;
  bracket(t.rows, [&](int r) { return t.cell(r, 0).row_key; }, rpm, row0, row1, fr);
  bracket(t.columns, [&](int k) { return t.cell(0, k).column_key; }, load, col0, col1, fc);

  // The counter advances before the grains pick their cycles, so remap and the cycle index both
  // see the new count.
  e.counter = c + 1;
  // At 6000 rpm with one firing a revolution this gives 100 Hz. Below 5 Hz, or on NaN, it is held
  // at 5.
  double hz = rpm * p.firings_per_rev / 60;
  if (!(hz >= 5)) hz = 5;
  // One firing a sample at most keeps the phase arithmetic in range.
  if (hz > kSynthRate) hz = kSynthRate;
  e.firing_hz = static_cast<float>(hz);
  e.throttle_volume =
      static_cast<float>(p.closed_volume + (p.open_volume - p.closed_volume) * throttle);

  const SoundCell* cells[4] = {&t.cell(row0, col0), &t.cell(row1, col0), &t.cell(row0, col1),
                               &t.cell(row1, col1)};
  // The four gains always sum to 1. For example, fr 0.25 and fc 0.5 give 0.375, 0.125, 0.375 and
  // 0.125.
  const double gains[4] = {(1 - fr) * (1 - fc), fr * (1 - fc), (1 - fr) * fc, fr * fc};
  for (int g = 0; g < 4; ++g) {
    const SoundCell& cell = *cells[g];
    SoundGrain& grain = e.grains[static_cast<size_t>(g)];
    uint32_t m = e.counter;
    // remap chooses which of the cell's cycles this firing plays. Without it, the counter picks
    // the cycle directly.
    if (!cell.remap.empty())
      m = static_cast<uint32_t>(cell.remap[m % static_cast<uint32_t>(cell.remap.size())]);
    const auto k = static_cast<uint32_t>(cell.cycles);
    // cycle is the number of samples in one cycle. With 4000 samples and 4 cycles it is 1000, so m
    // = 6 starts at 6 % 4 = 2, at sample 2000, in fixed point with kGrainFraction fraction bits.
    const double cycle = double(cell.samples->size()) / k;
    grain.waveform = cell.samples;
    grain.gain = static_cast<float>(gains[g]);
    grain.position = std::llround((m % k) * cycle) << kGrainFraction;
    // The step makes one cycle last one firing period: hz / kSynthRate of a cycle per output
    // sample.
    grain.step = std::llround(hz / kSynthRate * cycle * (1 << kGrainFraction));
  }
}

// Resets an engine to silence. The ring is zeroed, and every grain points at the first cell with
// all its other fields zero, so it adds nothing until the first firing. params.table must hold at
// least one cell.
void fresh_engine(EngineSound& e, const EngineSoundParams& params) {
  e.params = params;
  e.ring.assign(kStreamRing, 0.0f);
  e.firing_hz = 10;
  e.audible = 1;
  e.previous_rpm = 1000;
  e.write_position = 11025;
  e.phase = 0;
  e.counter = 0;
  e.throttle_volume = 1;
  for (SoundGrain& g : e.grains) g = SoundGrain{params.table->cells[0].samples, 0, 0, 0};
}

// The search of step 5 of the creation: the name's candidates, else the class file.
VfsFile* open_engine_sound_file(const char* bike_class, const char* sound_name) {
  // braap_candidates lists the most specific name first, and the first one that opens is used.
  for (const std::string& name : braap_candidates(sound_name))
    if (VfsFile* f = vfs_open(name.c_str(), "rb")) return f;
  if (const char* file = class_sound_file(bike_class)) return vfs_open(file, "rb");
  return nullptr;
}

// No attenuation up to 1 ft; beyond that it grows linearly, reaching 2 at 49 ft and 3 at 97 ft.
double attenuation(double distance) { return std::max(1.0, 1 + (distance - 1) / 48); }

// The unit direction to the source, projected on the listener's right and scaled to ±32767. A
// source directly to the right pans fully right, and one nearer than 1/32 ft pans to the centre.
int pan_towards(const SoundListener& l, const Vec3d& source) {
  const Vec3d d = sub(source, l.position);
  const double len = length(d);
  if (!(len >= 1.0 / 32)) return 0;
  return round_clamped(32767 * dot(scale(d, 1 / len), l.right), -32767, 32767);
}

void place_engine(EngineSound& e, const SoundListener& l, const EngineInput& in,
                  double gain) {
  // The Doppler factor scales the synthesis rate, so the stream plays faster as the bike
  // approaches.
  const double rate = doppler_factor(l.position, l.velocity, in.position, in.velocity) * kSynthRate;
  vant_sound_set_rate(e.voice, round_clamped(rate, kMinRate, kMaxRate));
  const double distance = length(sub(in.position, l.position));
  // For example, gain 0.5 with audible 1 at 49 ft gives 32767 × 0.5 / 2, about 8192.
  const double volume = 32767 * gain * e.audible / attenuation(distance);
  vant_sound_set_volume(e.voice, round_clamped(volume, 0, 32767));
  vant_sound_set_pan(e.voice, pan_towards(l, in.position));
}

// Streams one frame of an engine: it finds how far the writer trails the voice's play position
// plus kWriteAhead, synthesizes that many samples, writes them as bytes at the same ring offset,
// and then places the voice.
void update_engine(EngineSound& e, const EngineInput& in, double gain,
                   const SoundListener& l, std::vector<unsigned char>& bytes) {
  const double rpm = std::isfinite(in.rpm) ? in.rpm : 0;
  const double throttle = std::isfinite(in.throttle) ? std::clamp(in.throttle, 0.0, 1.0) : 0;
  const EngineSoundParams& p = e.params;
  // With low_torque 10 and high_torque 50, a torque of 30 gives a load of 0.5. Equal torques give
  // NaN, which becomes 0.
  double load = (in.torque - p.low_torque) / (double(p.high_torque) - p.low_torque);
  if (!(load >= 0)) load = 0;
  if (load > 1) load = 1;

  const int play = vant_sound_position(e.voice);
  // In C++, % can return a negative value, so adding kStreamRing and taking % again keeps n in [0,
  // kStreamRing). If the writer is 300 samples short of play + kWriteAhead, n is 300; if it is
  // already there, n is 0.
  int n = ((play + kWriteAhead - e.write_position) % kStreamRing + kStreamRing) % kStreamRing;
  n = std::min(n, kMaxBatch);
  if (n > 0) {
    synthesize_engine(e, rpm, throttle, load, n);
    // synthesize_engine advanced write_position by n, so the new samples start n back.
    const int start = (e.write_position - n) & kRingMask;
    for (int j = 0; j < n; ++j) {
      const float s = e.ring[static_cast<size_t>((start + j) & kRingMask)];
      // A sample of 0 becomes byte 127 and ±1 spans 0 to 254. Anything louder, up to the ±16
      // clamp, saturates at 0 or 255.
      bytes[static_cast<size_t>(j)] =
          static_cast<unsigned char>(round_clamped(127.0 * s + 127.0, 0, 255));
    }
    vant_sound_write(e.voice, n, bytes.data(), start);
  }
  // This is set here as well, so the rpm is remembered even in a frame where n was 0 and nothing
  // was synthesized.
  e.previous_rpm = static_cast<float>(rpm);
  place_engine(e, l, in, gain);
}

// A slot with no voice is skipped. The volume combines the attenuated gain with comp_volume and
// volume, scaled by 0.01.
void place_script(ScriptSound& s, const SoundListener& l, const SoundLevels& levels) {
  if (s.voice == nullptr) return;
  const double rate =
      doppler_factor(l.position, l.velocity, s.position, s.velocity) * s.base_rate;
  vant_sound_set_rate(s.voice, round_clamped(rate, kMinRate, kMaxRate));
  const double g =
      std::clamp(s.gain / attenuation(length(sub(s.position, l.position))), 0.0, 1.0);
  const double volume = 32767 * g * levels.comp_volume * levels.volume * 0.01;
  vant_sound_set_volume(s.voice, round_clamped(volume, 0, 32767));
  vant_sound_set_pan(s.voice, pan_towards(l, s.position));
}

ScriptSound* script_slot(int slot) {
  std::vector<ScriptSound>& s = record().scripts;
  if (slot < 0 || slot >= static_cast<int>(s.size())) return nullptr;
  return &s[static_cast<size_t>(slot)];
}

// Raw signed 16-bit samples as unsigned bytes: the high byte with its top bit inverted.
bool read_script_sound(const char* name, std::vector<unsigned char>& out) {
  VfsFile* f = vfs_open(name, "rb");
  if (f == nullptr) return false;
  out.clear();
  unsigned char buf[8192];
  bool odd = false;
  for (;;) {
    const size_t got = vfs_read(f, buf, sizeof buf);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (odd) out.push_back(static_cast<unsigned char>(buf[i] ^ 0x80));
      odd = !odd;
    }
  }
  vfs_close(f);
  return !out.empty();
}

}  // namespace

// ---- engine sounds ---------------------------------------------------------------------------

std::vector<std::string> braap_candidates(const char* sound_name) {
  // Candidates drop one dash suffix at a time, and only dots and dashes after the last slash
  // count. "skins/x-red-2.png" gives "skins/x-red-2.braap", then "skins/x-red.braap", then
  // "skins/x.braap". A null or empty name gives none.
  std::vector<std::string> out;
  if (sound_name == nullptr || sound_name[0] == '\0') return out;
  std::string stem(sound_name);
  const size_t slash = stem.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (const size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot >= base)
    stem.resize(dot);
  for (;;) {
    out.push_back(stem + ".braap");
    const size_t dash = stem.find_last_of('-');
    if (dash == std::string::npos || dash < base) break;
    stem.resize(dash);
  }
  return out;
}

// Releasing first frees any earlier voice in the slot. Without a current audio device the voice
// stays null, and sound_update_sources then skips the slot.
void engine_sound_create_for(int slot, const char* bike_class, const char* sound_name) {
  if (!valid_slot(slot)) return;
  AudioRecord& r = record();
  engine_sound_release(slot);
  EngineSound& e = r.engines[static_cast<size_t>(slot)];
  fresh_engine(e, engine_template(template_for_class(bike_class)));
  if (VantAudio* audio = vant_audio_current()) {
    // 128 is the midpoint of unsigned bytes, so the looping voice starts silent at volume 0 and is
    // already playing when update_engine streams into it.
    const std::vector<unsigned char> silence(kStreamRing, 128);
    e.voice = vant_sound_create(audio, kStreamRing, silence.data(), 0);
    if (e.voice != nullptr) {
      vant_sound_set_loop(e.voice, 1);
      vant_sound_set_volume(e.voice, 0);
      vant_sound_play(e.voice);
    }
  }
  if (VfsFile* f = open_engine_sound_file(bike_class, sound_name)) {
    // A file describes its own pipe: none unless it has a "pipe" line.
    engine_sound_set_pipe(e.params, 1.0, 1.0, 0.0, 0, 15);
    read_engine_sound_file(f, e.params);
    vfs_close(f);
  }
  // The grains are set again because the file may have replaced the table they pointed into.
  for (SoundGrain& g : e.grains) g = SoundGrain{e.params.table->cells[0].samples, 0, 0, 0};
  r.created[static_cast<size_t>(slot)] = true;
}

// The sound name is taken from the argument if given, else from the slot's bike_texture, else from
// the model's texture file.
void engine_sound_create(int slot, const BikeState* bike, const char* sound_name) {
  if (bike == nullptr) {
    engine_sound_create_for(slot, nullptr, sound_name);
    return;
  }
  const BikeModelInfo& m = bike_model(bike->model);
  std::string name;
  if (sound_name != nullptr && sound_name[0] != '\0') {
    name = sound_name;
  } else {
    const RaceState& race = race_state();
    if (valid_slot(slot)) name = race.slots[static_cast<size_t>(slot)].bike_texture;
    if (name.empty()) name = m.file(kBikeTexture);
  }
  engine_sound_create_for(slot, m.bike_class.data(), name.c_str());
}

void engine_sound_release(int slot) {
  if (!valid_slot(slot)) return;
  AudioRecord& r = record();
  EngineSound& e = r.engines[static_cast<size_t>(slot)];
  if (e.voice != nullptr) vant_sound_free(e.voice);
  e.voice = nullptr;
  // Assigning an empty vector drops the ring's storage, and synthesize_engine then returns at once
  // because of its size check.
  e.ring = std::vector<float>();
  r.created[static_cast<size_t>(slot)] = false;
}

// Returns null for a slot out of range or one not created since its last release.
EngineSound* engine_sound(int slot) {
  if (!valid_slot(slot) || !record().created[static_cast<size_t>(slot)]) return nullptr;
  return &record().engines[static_cast<size_t>(slot)];
}

void engine_sound_set_audible(int slot, double factor) {
  if (EngineSound* e = engine_sound(slot)) e->audible = static_cast<float>(factor);
}

// Returns false when the slot has no engine or when engine_sound_set_pipe returns false.
bool engine_sound_set_slot_pipe(int slot, double length, double spread, double gain,
                                int first_tap, int last_tap) {
  EngineSound* e = engine_sound(slot);
  return e != nullptr &&
         engine_sound_set_pipe(e->params, length, spread, gain, first_tap, last_tap);
}

// ---- synthesis -------------------------------------------------------------------------------

double doppler_factor(const Vec3d& listener_position, const Vec3d& listener_velocity,
                      const Vec3d& source_position, const Vec3d& source_velocity) {
  // u points from the source to the listener. A source moving toward a still listener at a tenth
  // of kSpeedOfSound gives 1 / 0.9, about 1.11. Positions closer than 1/32 ft give 1.
  const Vec3d d = sub(listener_position, source_position);
  const double d2 = dot(d, d);
  if (!(d2 >= 1.0 / 1024)) return 1;
  const Vec3d u = scale(d, 1 / std::sqrt(d2));
  const double q = 1 - dot(listener_velocity, u) / kSpeedOfSound;
  const double s = 1 - dot(source_velocity, u) / kSpeedOfSound;
  // When q exceeds 8 × s, which includes s ≤ 0 with q positive, the factor is fixed at 0.125.
  return q <= 8 * s ? q / s : 0.125;
}

// Each output sample sums the pipe taps read back from the ring with the four grains, clamps the
// total to ±16 and stores it. A phase accumulator calls fire once per firing period.
void synthesize_engine(EngineSound& e, double rpm, double throttle, double load, int n) {
  // A released engine, or one with no table, has nothing to synthesize.
  if (e.ring.size() != static_cast<size_t>(kStreamRing) || e.params.table == nullptr) return;
  n = std::clamp(n, 0, kMaxBatch);
  float* ring = e.ring.data();
  const EngineSoundParams& p = e.params;
  int wp = e.write_position & kRingMask;
  uint32_t phase = e.phase;
  uint32_t increment = phase_increment(e.firing_hz);
  for (int j = 0; j < n; ++j) {
    float s = 0;
    // A tap at delay d reads the slot written kStreamRing - d samples earlier, so d = kStreamRing
    // - 1 reads the previous sample.
    for (int k = 0; k < kPipeTaps; ++k)
      s += p.tap_gain[static_cast<size_t>(k)] *
           ring[(wp + p.tap_delay[static_cast<size_t>(k)]) & kRingMask];
    for (SoundGrain& g : e.grains) {
      const std::vector<float>& w = *g.waveform;
      // Rounding of the step can carry a grain past the last cycle before the next firing:
      // it wraps round to the first, where the waveform's cycles continue.
      auto i = static_cast<size_t>(g.position >> kGrainFraction);
      if (i >= w.size()) i %= w.size();
      s += g.gain * w[i];
      g.position += g.step;
    }
    s = s > 16.0f ? 16.0f : (s >= -16.0f ? s : -16.0f);
    ring[wp] = s;
    phase += increment;
    if (phase >= kPhaseOne) {
      phase -= kPhaseOne;
      // The fraction locates the firing within the batch: at j = n / 2, fire interpolates rpm
      // halfway between the previous and the current value.
      fire(e, rpm, throttle, load, double(j) / n);
      // The new firing_hz takes effect from the next sample on.
      increment = phase_increment(e.firing_hz);
    }
    wp = (wp + 1) & kRingMask;
  }
  e.phase = phase;
  e.write_position = wp;
  e.previous_rpm = static_cast<float>(rpm);
}

// Only the first min(inputs.size(), kSoundSlots) slots are updated, and a slot with no voice or no
// present input is skipped.
void sound_update_sources(double master, const SoundListener& listener,
                          const SoundLevels& levels, int viewed_slot,
                          std::span<const EngineInput> inputs) {
  AudioRecord& r = record();
  const int count = std::min(static_cast<int>(inputs.size()), kSoundSlots);
  for (int slot = 0; slot < count; ++slot) {
    EngineSound& e = r.engines[static_cast<size_t>(slot)];
    const EngineInput& in = inputs[static_cast<size_t>(slot)];
    if (e.voice == nullptr || !in.present) continue;
    // The viewed bike uses volume × master × 0.1, while every other bike also takes comp_volume
    // and a smaller 0.01 factor.
    double gain = slot == viewed_slot ? levels.volume * master * 0.1
                                      : levels.comp_volume * levels.volume * master * 0.01;
    // A hidden bike still streams at zero gain, so its ring and phase keep pace and it resumes
    // cleanly.
    if (in.hidden) gain = 0;
    update_engine(e, in, gain, listener, r.bytes);
  }
  for (ScriptSound& s : r.scripts) place_script(s, listener, levels);
}

void sound_update(double master, const SoundListener& listener, const SoundLevels& levels) {
  // Reused every frame. Each entry is reset first, so a slot without a bike, an engine or a frame
  // body stays not present.
  static std::array<EngineInput, kSoundSlots> inputs;
  const RaceState& race = race_state();
  for (int slot = 0; slot < kSoundSlots; ++slot) {
    EngineInput& in = inputs[static_cast<size_t>(slot)];
    in = EngineInput{};
    const BikeState* bike = slot_bike(race, slot);
    if (bike == nullptr || engine_sound(slot) == nullptr || engine_sound(slot)->voice == nullptr)
      continue;
    dBodyID frame = bike->bodies[kFrameBody];
    if (frame == nullptr) continue;
    in.present = true;
    // The engine speed, held in radians a second, is converted to rpm for the table rows.
    in.rpm = bike->drivetrain.engine_speed * kRadPerSecToRpm;
    in.throttle = bike->controls.throttle;
    in.torque = engine_torque(*bike);
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    in.position = {p[0], p[1], p[2]};
    in.velocity = {v[0], v[1], v[2]};
    in.hidden = slot_hidden(slot);
  }
  sound_update_sources(master, listener, levels, race.viewed_slot, inputs);
}

// ---- script sound slots ----------------------------------------------------------------------

int add_sound(const char* name) {
  // Returns the new slot index. It returns 0 for a null name or an unreadable file, and -1 when
  // all kScriptSoundSlots are taken.
  AudioRecord& r = record();
  if (name == nullptr) return 0;
  if (static_cast<int>(r.scripts.size()) >= kScriptSoundSlots) return -1;
  ScriptSound s;
  s.name = name;
  const auto same = std::find_if(r.scripts.begin(), r.scripts.end(),
                                 [&](const ScriptSound& o) { return o.name == s.name; });
  if (same != r.scripts.end()) {
    // A name already loaded clones the existing voice instead of reading the file again.
    if (same->voice != nullptr) s.voice = vant_sound_clone(same->voice);
  } else {
    std::vector<unsigned char> bytes;
    if (!read_script_sound(name, bytes)) {
      post_messagef("Can't read the sound '%s'", message_excerpt(name, 200).c_str());
      return 0;
    }
    if (VantAudio* audio = vant_audio_current())
      s.voice = vant_sound_create(audio, static_cast<int>(bytes.size()), bytes.data(), 0);
  }
  // Script voices start one-shot and silent; place_script sets their volume every frame.
  if (s.voice != nullptr) {
    vant_sound_set_loop(s.voice, 0);
    vant_sound_set_volume(s.voice, 0);
  }
  // The slot is kept even without a voice, so start_sound and the other setters still accept its
  // index.
  r.scripts.push_back(std::move(s));
  return static_cast<int>(r.scripts.size()) - 1;
}

int script_sound_count() { return static_cast<int>(record().scripts.size()); }

bool start_sound(int slot) {
  ScriptSound* s = script_slot(slot);
  if (s == nullptr) return false;
  if (s->voice != nullptr) vant_sound_play(s->voice);
  return true;
}

bool stop_sound(int slot) {
  ScriptSound* s = script_slot(slot);
  if (s == nullptr) return false;
  if (s->voice != nullptr) vant_sound_stop(s->voice);
  return true;
}

bool set_sound_loop(int slot, bool loop) {
  ScriptSound* s = script_slot(slot);
  if (s == nullptr) return false;
  if (s->voice != nullptr) vant_sound_set_loop(s->voice, loop ? 1 : 0);
  return true;
}

bool set_sound_freq(int slot, double rate) {
  ScriptSound* s = script_slot(slot);
  if (s == nullptr) return false;
  s->base_rate = std::isfinite(rate) ? rate : 0;
  return true;
}

bool set_sound_vol(int slot, double gain) {
  ScriptSound* s = script_slot(slot);
  if (s == nullptr) return false;
  s->gain = std::isfinite(gain) ? gain : 0;
  return true;
}

bool set_sound_pos(int slot, double x, double y, double z) {
  ScriptSound* s = script_slot(slot);
  // The sum is not finite whenever any coordinate is NaN or infinite, so such a position is
  // refused.
  if (s == nullptr || !std::isfinite(x + y + z)) return false;
  s->position = {x, y, z};
  return true;
}

bool set_sound_vel(int slot, double x, double y, double z) {
  ScriptSound* s = script_slot(slot);
  if (s == nullptr || !std::isfinite(x + y + z)) return false;
  s->velocity = {x, y, z};
  return true;
}

VantVoice* script_sound_voice(int slot) {
  ScriptSound* s = script_slot(slot);
  return s == nullptr ? nullptr : s->voice;
}

// ---- lifecycle -------------------------------------------------------------------------------

void free_cached_sounds() {
  AudioRecord& r = record();
  for (ScriptSound& s : r.scripts)
    if (s.voice != nullptr) vant_sound_free(s.voice);
  // Clearing the slots makes add_sound number its slots from 0 again.
  r.scripts.clear();
}

void release_all_sounds() {
  for (int slot = 0; slot < kSoundSlots; ++slot) engine_sound_release(slot);
  free_cached_sounds();
}

void install_sound_seam() {
  SoundSeam& s = sound_seam();
  // Setup and release key the engine by the bike's slot.
  s.setup_engine = [](BikeState& bike) { engine_sound_create(bike.slot, &bike); };
  s.release_engine = [](BikeState& bike) { engine_sound_release(bike.slot); };
  s.free_cached_sounds = [] { free_cached_sounds(); };
}

}  // namespace ks

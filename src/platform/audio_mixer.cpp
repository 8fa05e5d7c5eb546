// The software mixer: level lists, scaling tables and the block mix, integer arithmetic only.
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cstring>

#include "platform/vant.h"

namespace ks {
namespace {

// Level L maps an unsigned sample byte to its signed value times L/32, rounded towards zero.
int8_t g_scale[kLevels][256];
// The tables are built on the first mixer_create, once per process, before any voice can be mixed.
std::once_flag g_scale_built;

// Example: byte 0 is -128, which at level 31 becomes -(128 × 31 / 32) = -124, while byte 255 gives
// 123; level 0 maps every byte to 0.
void build_scale_tables() {
  for (int level = 0; level < kLevels; ++level) {
    for (int u = 0; u < 256; ++u) {
      const int s = u - 128;
      const int mag = (s < 0 ? -s : s) * level / 32;
      g_scale[level][u] = static_cast<int8_t>(s < 0 ? -mag : mag);
    }
  }
}

// How far a voice moves through its samples per output frame: whole samples plus a 32-bit
// fraction.
struct Step {
  uint32_t whole;
  uint32_t frac;  // of 2^32
};

// Example: base 22050 and rate 11025 give whole 0 and frac 2 × 11025 × 97391, just under half of
// 2^32; since rem < base, the product stays below 2^32.
Step voice_step(const VantVoice& v) {
  const auto base = static_cast<uint32_t>(v.base_rate);
  const auto rate = static_cast<uint32_t>(v.rate);
  return {rate / base, 2u * (rate % base) * (0x80000000u / base)};
}

inline void step_once(VoiceNode& n, const Step& st) {
  const uint32_t f = n.frac + st.frac;
  n.pos += st.whole + (f < n.frac ? 1u : 0u);
  n.frac = f;
}

// Brings the position back inside the samples; false when a non-looping voice has run out.
bool wrap(VoiceNode& n, const VantVoice& v) {
  const auto len = static_cast<uint32_t>(v.data->bytes.size());
  if (n.pos < len) return true;
  if (!v.loop) return false;
  // A looping voice that overshoots the end by k samples lands k samples into the start.
  n.pos %= len;
  return true;
}

void link(Mixer& m, VoiceNode& n, int channel, int level) {
  n.list = level;
  n.next = nullptr;
  n.prev = m.tail[channel][level];
  if (n.prev) {
    n.prev->next = &n;
  } else {
    m.head[channel][level] = &n;
  }
  m.tail[channel][level] = &n;
}

// Unlinking a node that sits in no list does nothing, so halt can unlink both channels even for a
// mono voice.
void unlink(Mixer& m, VoiceNode& n, int channel) {
  if (n.list < 0) return;
  (n.prev ? n.prev->next : m.head[channel][n.list]) = n.next;
  (n.next ? n.next->prev : m.tail[channel][n.list]) = n.prev;
  n.prev = n.next = nullptr;
  n.list = -1;
}

void compute_levels(VantVoice& v) {
  // Mono output puts everything on the one (left) channel.
  const uint32_t pan = static_cast<uint32_t>(v.stereo ? v.pan : -32768);
  const auto vol = static_cast<uint32_t>(v.volume);
  // Volume 32767 at pan 0 gives (32767 × 32767) >> 26 = 15 per side; full left (-32767) gives 31
  // and 0, and mono gives 31 on the left only.
  v.level[0] = static_cast<int>(((32767u - pan) * vol) >> 26);
  v.level[1] = static_cast<int>(((pan + 32768u) * vol) >> 26);
}

// A playing voice whose level changed moves to the end of its new list at once.
void relink(Mixer& m, VantVoice& v) {
  const int channels = v.stereo ? 2 : 1;
  for (int c = 0; c < channels; ++c) {
    if (v.node[c].list == v.level[c]) continue;
    unlink(m, v.node[c], c);
    link(m, v.node[c], c, v.level[c]);
  }
}

void start(Mixer& m, VantVoice& v) {
  for (VoiceNode& n : v.node) {
    n.pos = 0;
    n.frac = 0;
    n.prev_level = 0;
  }
  v.playing = true;
  v.restart = false;
  v.finished = false;
  link(m, v.node[0], 0, v.level[0]);
  if (v.stereo) link(m, v.node[1], 1, v.level[1]);
}

void halt(Mixer& m, VantVoice& v) {
  unlink(m, v.node[0], 0);
  unlink(m, v.node[1], 1);
  v.playing = false;
  v.restart = false;
  v.finished = false;
}

// The last voice or clone to go deletes the shared samples.
void release_data(SampleData* data) {
  if (--data->refs == 0) delete data;
}

// One node through one block. `audible` says whether it has a unit of the voice limit.
void advance(Mixer& m, VoiceNode& n, int channel, int level, bool audible) {
  VantVoice& v = *n.voice;
  const int frames = m.frames_per_block;
  int32_t* acc = m.acc[channel].data();
  const unsigned char* d = v.data->bytes.data();
  const auto len = static_cast<uint32_t>(v.data->bytes.size());
  const Step st = voice_step(v);
  int f = 0;

  // A level change or restart waits for the next sign change so that it does not click.
  const int prev = n.prev_level;
  // Only a node heard last block fades: it keeps its old level until the sample's top bit, its
  // sign around 128, flips.
  if (prev != 0 && (level != prev || v.restart) && n.pos < len) {
    const int8_t* t = g_scale[prev];
    const unsigned sign = d[n.pos] & 0x80u;
    while (f < frames && n.pos < len && (d[n.pos] & 0x80u) == sign) {
      if (audible) acc[f] += t[d[n.pos]];
      ++f;
      step_once(n, st);
    }
  }
  n.prev_level = level;
  bool ended = false;
  // A restart takes effect only here, after the fade, and sends this channel back to the first
  // sample.
  if (v.restart) {
    n.pos = 0;
    n.frac = 0;
  } else {
    ended = !wrap(n, v);
  }
  if (ended || f == frames) {
    if (ended) v.finished = true;
    return;
  }

  if (audible && level > 0) {
    const int8_t* t = g_scale[level];
    for (; f < frames; ++f) {
      // The position is checked before each read, so a voice that ends mid-block adds nothing for
      // the remaining frames.
      if (n.pos >= len && !wrap(n, v)) {
        ended = true;
        break;
      }
      acc[f] += t[d[n.pos]];
      step_once(n, st);
    }
    if (!ended) ended = !wrap(n, v);
  } else {
    // Unheard: the same position as frame-by-frame stepping, in one step.
    const auto rest = static_cast<uint64_t>(frames - f);
    // Example: 256 frames with whole 0 and frac 2^31 add 128 samples to pos; 64-bit sums keep the
    // jump from overflowing.
    const uint64_t fr = n.frac + rest * st.frac;
    uint64_t pos = n.pos + rest * st.whole + (fr >> 32);
    n.frac = static_cast<uint32_t>(fr);
    if (pos >= len) {
      if (v.loop) {
        pos %= len;
      } else {
        ended = true;
      }
    }
    n.pos = static_cast<uint32_t>(ended ? len : pos);
  }
  if (ended) v.finished = true;
}

}  // namespace

// Example: 100 ms gives 100 × 64 / 1000 = 6 blocks; 0 ms gives 1, and anything from 500 ms up
// gives 32.
int mixahead_blocks(int milliseconds) {
  const long blocks = static_cast<long>(milliseconds) * 64 / 1000;
  return static_cast<int>(std::clamp(blocks, 1L, 32L));
}

void mixer_init(Mixer& m, int rate, int frames_per_block, bool stereo) {
  m.rate = rate;
  m.frames_per_block = frames_per_block;
  m.stereo = stereo;
  m.voice_limit = std::clamp(vant_option_int("sound-channels", 16), 0, 4096);
  for (auto& a : m.acc) a.assign(static_cast<size_t>(frames_per_block), 0);
  m.output.assign(static_cast<size_t>(frames_per_block) * (stereo ? 2 : 1), 128);
}

void mixer_shutdown(Mixer& m) {
  std::lock_guard<std::mutex> hold(m.lock);
  for (VantVoice* v : m.voices) {
    halt(m, *v);
    // A null mixer makes later voice calls return 0 and lets mixer_free skip the list removal; the
    // voices themselves are not deleted.
    v->mixer = nullptr;
  }
  m.voices.clear();
}

void mixer_render(Mixer& m) {
  std::lock_guard<std::mutex> hold(m.lock);
  const int frames = m.frames_per_block;
  for (auto& a : m.acc) std::fill(a.begin(), a.end(), 0);

  // used counts voice-limit units across both channels, so a stereo voice playing on both channels
  // takes two.
  int used = 0;
  auto visit = [&](VoiceNode* n, int channel, int level) {
    // A node still fading out at its old level needs a unit too.
    const bool fading = n->prev_level != 0 && (n->prev_level != level || n->voice->restart);
    const bool audible = used < m.voice_limit && (level >= 1 || fading);
    if (audible) ++used;
    advance(m, *n, channel, level, audible);
  };
  // Lists are walked from the loudest level down, so when more voices play than the limit allows,
  // the quietest go unheard.
  for (int level = kLevels - 1; level >= 0; --level) {
    VoiceNode* a = m.head[0][level];
    VoiceNode* b = m.stereo ? m.head[1][level] : nullptr;
    while (a || b) {
      if (a) {
        visit(a, 0, level);
        a = a->next;
      }
      if (b) {
        visit(b, 1, level);
        b = b->next;
      }
    }
  }

  // The right node takes the left node's position so both channels of a voice stay in step, and
  // restart is cleared only after both have seen it.
  for (VantVoice* v : m.voices) {
    if (!v->playing) continue;
    v->restart = false;
    v->node[1].pos = v->node[0].pos;
    v->node[1].frac = v->node[0].frac;
    if (v->finished) halt(m, *v);
  }

  unsigned char* out = m.output.data();
  for (int f = 0; f < frames; ++f) {
    *out++ = static_cast<unsigned char>(std::clamp(m.acc[0][f], -128, 127) + 128);
    if (m.stereo) *out++ = static_cast<unsigned char>(std::clamp(m.acc[1][f], -128, 127) + 128);
  }
}

VantVoice* mixer_create(VantAudio* audio, int length, const unsigned char* bytes, int rate) {
  if (!audio || !bytes || length <= 0 || rate < 0) {
    vant_log("Can't create a sound of %d bytes at rate %d\n", length, rate);
    return nullptr;
  }
  Mixer& m = audio->mixer;
  std::call_once(g_scale_built, build_scale_tables);

  // Nearest earlier input sample for each output sample, no interpolation.
  const auto in_len = static_cast<uint64_t>(length);
  // Rate 0 keeps the bytes as given; otherwise, for example, 100 bytes at 11025 into a 22050 mixer
  // become 200. The cap keeps lengths within int.
  const uint64_t out_len = rate == 0 ? in_len : in_len * static_cast<uint64_t>(m.rate) / static_cast<uint64_t>(rate);
  if (out_len == 0 || out_len > 0x7fffffff) {
    vant_log("Can't create a sound of %d bytes at rate %d\n", length, rate);
    return nullptr;
  }
  auto* data = new SampleData;
  data->bytes.resize(out_len);
  const uint64_t whole = in_len / out_len;
  const uint64_t rem = in_len % out_len;
  uint64_t src = 0;
  uint64_t carry = 0;
  // src advances by whole each sample, plus one whenever the carried remainder reaches out_len;
  // for 100 to 200 bytes, every input byte is used twice.
  for (uint64_t i = 0; i < out_len; ++i) {
    data->bytes[i] = bytes[src];
    src += whole;
    carry += rem;
    if (carry >= out_len) {
      carry -= out_len;
      ++src;
    }
  }

  auto* v = new VantVoice;
  v->mixer = &m;
  v->data = data;
  v->base_rate = m.rate;
  v->rate = m.rate;
  v->stereo = m.stereo;
  for (VoiceNode& n : v->node) n.voice = v;
  compute_levels(*v);
  std::lock_guard<std::mutex> hold(m.lock);
  m.voices.push_back(v);
  return v;
}

// The clone shares the samples and copies rate, volume, pan and loop, but starts stopped.
VantVoice* mixer_clone(VantVoice* voice) {
  Mixer* m = voice->mixer;
  if (!m) return nullptr;
  std::lock_guard<std::mutex> hold(m->lock);
  auto* v = new VantVoice;
  v->mixer = m;
  v->data = voice->data;
  ++v->data->refs;
  v->base_rate = voice->base_rate;
  v->rate = voice->rate;
  v->volume = voice->volume;
  v->pan = voice->pan;
  v->loop = voice->loop;
  v->stereo = voice->stereo;
  for (VoiceNode& n : v->node) n.voice = v;
  compute_levels(*v);
  m->voices.push_back(v);
  return v;
}

int mixer_free(VantVoice* voice) {
  if (Mixer* m = voice->mixer) {
    std::lock_guard<std::mutex> hold(m->lock);
    halt(*m, *voice);
    m->voices.erase(std::find(m->voices.begin(), m->voices.end(), voice));
  }
  release_data(voice->data);
  delete voice;
  return 1;
}

int mixer_play(VantVoice* voice) {
  Mixer* m = voice->mixer;
  if (!m) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  // Playing a voice that is already playing doesn't reset it at once: restart makes the next block
  // fade out the old sound first.
  if (voice->playing) {
    voice->restart = true;
    voice->finished = false;
  } else {
    start(*m, *voice);
  }
  return 1;
}

int mixer_stop(VantVoice* voice) {
  Mixer* m = voice->mixer;
  if (!m) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  halt(*m, *voice);
  return 1;
}

int mixer_set_rate(VantVoice* voice, int samples_per_second) {
  Mixer* m = voice->mixer;
  if (!m) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  voice->rate = std::max(samples_per_second, 0);
  return 1;
}

int mixer_set_volume(VantVoice* voice, int volume) {
  Mixer* m = voice->mixer;
  if (!m) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  voice->volume = std::clamp(volume, 0, 32767);
  compute_levels(*voice);
  if (voice->playing) relink(*m, *voice);
  return 1;
}

int mixer_set_pan(VantVoice* voice, int pan) {
  Mixer* m = voice->mixer;
  if (!m) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  voice->pan = std::clamp(pan, -32767, 32767);
  compute_levels(*voice);
  if (voice->playing) relink(*m, *voice);
  return 1;
}

int mixer_set_loop(VantVoice* voice, int loop) {
  Mixer* m = voice->mixer;
  if (!m) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  voice->loop = loop != 0;
  return 1;
}

int mixer_position(VantVoice* voice) {
  Mixer* m = voice->mixer;
  if (!m) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  // During a pending restart the position reads 0, since the next block starts from the first
  // sample; positions count mixer-rate samples.
  if (!voice->playing || voice->restart) return 0;
  return static_cast<int>(voice->node[0].pos);
}

int mixer_write(VantVoice* voice, int length, const unsigned char* bytes, int offset) {
  Mixer* m = voice->mixer;
  if (!m) return 0;
  if (!bytes || length < 0) {
    vant_log("Can't write %d bytes into a sound\n", length);
    return 0;
  }
  std::lock_guard<std::mutex> hold(m->lock);
  std::vector<unsigned char>& s = voice->data->bytes;
  const auto size = static_cast<int64_t>(s.size());
  int64_t n = length;
  int64_t at = offset;
  // Example: 250 bytes into 100 samples at offset 0 skip the first 150 bytes and write the rest
  // from 150 % 100 = 50.
  if (n > size) {
    // Only the newest bytes fit.
    bytes += n - size;
    at += n - size;
    n = size;
  }
  // Writes wrap around: 30 bytes at offset 90 of 100 put 10 at the end and 20 at the start, and
  // negative offsets count back from the end.
  at %= size;
  if (at < 0) at += size;
  const int64_t first = std::min(n, size - at);
  std::memcpy(s.data() + at, bytes, static_cast<size_t>(first));
  std::memcpy(s.data(), bytes + first, static_cast<size_t>(n - first));
  return 1;
}

int mixer_update(VantAudio* /*audio*/) { return 1; }

}  // namespace ks

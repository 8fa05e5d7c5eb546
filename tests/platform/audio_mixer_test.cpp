/*
 * Drives the audio layer through its readback driver, which renders one block on demand, so each
 * test can play 8-bit voices and compare the exact bytes that come out. A fixture owns the driver
 * and every voice made through it, frees them in teardown and clears the options around each test.
 * Samples are unsigned with 128 as silence. The expected bytes follow from a level per side
 * applied to the signed value, sums clamped to the 8-bit range, a limited pool of voice units, and
 * level or restart changes that wait for the sample's sign to flip. Ring writes, resampling at
 * creation, cloning, option parsing and the one-driver rule are checked too, and, when built with
 * real-time audio, an SDL device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio_mixer.h"
#include "platform/vant.h"
#include "platform/vant_audio.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ks::test::LogCapture;

// Keeps a list of every voice it creates so that TearDown can free them after the driver is
// closed, since voices stay alive without their driver.
class AudioMixer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears any options a previous test or the shell may have set, then resets the library so the
    // next driver opens with its defaults.
    unsetenv("VANT_OPTIONS");
    vant_reset_for_tests();
  }
  void TearDown() override {
    // Closes whatever driver a test left open; tests that closed it themselves leave nothing
    // current, so the close is skipped.
    if (VantAudio* a = vant_audio_current()) vant_audio_close(a);
    // Voices outlive their driver until freed.
    for (VantVoice* v : voices_) vant_sound_free(v);
    unsetenv("VANT_OPTIONS");
    vant_reset_for_tests();
  }
  void options(const char* text) {
    setenv("VANT_OPTIONS", text, 1);
    // The reset is what makes the new option text take effect for the next driver opened.
    vant_reset_for_tests();
  }
  // Readback at 22050 frames per second.
  VantAudio* open(int frames) {
    // A second open fails while a driver is current, so each test holds at most one, and loops
    // close theirs before opening the next.
    VantAudio* a = vant_audio_open_readback(nullptr, 22050, frames);
    EXPECT_NE(a, nullptr);
    return a;
  }
  VantVoice* voice(VantAudio* a, const Bytes& samples, bool loop, int rate = 0) {
    // A rate of 0 keeps the samples as they are; any other rate is converted to the output rate at
    // creation (see CreationConvertsToTheOutputRate).
    VantVoice* v = vant_sound_create(a, static_cast<int>(samples.size()), samples.data(), rate);
    EXPECT_NE(v, nullptr);
    if (v) {
      vant_sound_set_loop(v, loop);
      // Only voices that were created are tracked, so a failed create never reaches
      // vant_sound_free.
      voices_.push_back(v);
    }
    return v;
  }
  VantVoice* clone(VantVoice* v) {
    // The clone shares the original's sample data but is tracked on its own, so each of the two is
    // freed exactly once.
    VantVoice* twin = vant_sound_clone(v);
    EXPECT_NE(twin, nullptr);
    if (twin) voices_.push_back(twin);
    return twin;
  }
  void free_voice(VantVoice* v) {
    // v must be a voice this fixture made; taking it off the list first keeps TearDown from
    // freeing it a second time.
    voices_.erase(std::find(voices_.begin(), voices_.end(), v));
    vant_sound_free(v);
  }
  // One block split into its channels.
  static void render(VantAudio* a, int frames, Bytes* left, Bytes* right) {
    // The readback block interleaves one unsigned byte per channel per frame, left first, so frame
    // f sits at bytes 2f and 2f+1.
    const unsigned char* out = vant_audio_render(a);
    ASSERT_NE(out, nullptr);
    left->assign(static_cast<size_t>(frames), 0);
    right->assign(static_cast<size_t>(frames), 0);
    for (int f = 0; f < frames; ++f) {
      (*left)[f] = out[2 * f];
      (*right)[f] = out[2 * f + 1];
    }
  }

 private:
  std::vector<VantVoice*> voices_;
};

// The results match the signed sample times the level over 32, truncated: 10*15/32 = 4.69 gives 4.
// Frame 0 adds 4 and 30 to 34, byte 162, and frame 1 gives -34, byte 94. Both voices loop, so the
// pattern repeats every four frames.
TEST_F(AudioMixer, TwoVoicesAddUp) {
  VantAudio* a = open(8);
  // Signed 10, -10, 100, -100 and 64, -64 at level 15 give 4, -4, 46, -46 and 30, -30.
  VantVoice* v1 = voice(a, {138, 118, 228, 28}, true);
  VantVoice* v2 = voice(a, {192, 64}, true);
  vant_sound_play(v1);
  vant_sound_play(v2);
  Bytes l, r;
  render(a, 8, &l, &r);
  const Bytes want = {162, 94, 204, 52, 162, 94, 204, 52};
  EXPECT_EQ(l, want);
  EXPECT_EQ(r, want);
}

// Each voice gives 123 on the left, 246 together, held at 127 for byte 255. Likewise -124 twice is
// -248, held at -128 for byte 0. Level 0 on the right leaves silence at 128.
TEST_F(AudioMixer, SumsClampAtTheEightBitRange) {
  VantAudio* a = open(2);
  // Full left: level 31, so 127 -> 123 and -128 -> -124 each; two of them overflow.
  for (int i = 0; i < 2; ++i) {
    VantVoice* v = voice(a, {255, 0}, true);
    vant_sound_set_pan(v, -32767);
    vant_sound_play(v);
  }
  Bytes l, r;
  render(a, 2, &l, &r);
  EXPECT_EQ(l, (Bytes{255, 0}));
  EXPECT_EQ(r, (Bytes{128, 128}));
}

TEST_F(AudioMixer, VolumeAndPanSetTheLevels) {
  struct Case {
    int volume;
    int pan;
    unsigned char sample;
    unsigned char left;
    unsigned char right;
  };
  // Worked levels: 100*15/32 = 46.875 gives 46; at half volume 100*7/32 gives 21 on the left and
  // 100*8/32 = 25 on the right. A volume of 0 or below silences both sides.
  const Case cases[] = {
      {32767, 0, 228, 174, 174},       // centred: level 15 both sides, 100 -> 46
      {32767, 0, 28, 82, 82},          // -100 -> -46: rounds towards zero
      {32767, -32767, 228, 224, 128},  // full left: 31 and 0
      {32767, 32767, 228, 128, 224},   // full right
      {32767, -32767, 0, 4, 128},      // -128 at level 31 is -124
      {16384, 0, 228, 149, 153},       // half volume: levels 7 and 8
      {40000, 0, 228, 174, 174},       // volume clamped to 32767
      {32767, -40000, 228, 224, 128},  // pan clamped to full left
      {0, 0, 228, 128, 128},
      {-5, 0, 228, 128, 128},
  };
  for (const Case& c : cases) {
    VantAudio* a = open(1);
    VantVoice* v = voice(a, {c.sample}, true);
    vant_sound_set_volume(v, c.volume);
    vant_sound_set_pan(v, c.pan);
    vant_sound_play(v);
    Bytes l, r;
    render(a, 1, &l, &r);
    EXPECT_EQ(l[0], c.left) << c.volume << " " << c.pan << " " << int(c.sample);
    EXPECT_EQ(r[0], c.right) << c.volume << " " << c.pan << " " << int(c.sample);
    // Each case frees its voice and closes its driver so the next case can open a fresh one.
    free_voice(v);
    vant_audio_close(a);
  }
}

TEST_F(AudioMixer, MonoPutsTheWholeVolumeOnOneChannel) {
  // The readback driver is always stereo, so set up a mono mixer directly.
  VantAudio audio;
  audio.driver = &ks::kReadbackDriver;
  ks::mixer_init(audio.mixer, 22050, 2, false);
  const unsigned char samples[] = {228, 28};
  VantVoice* v = ks::mixer_create(&audio, 2, samples, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->level[0], 31);
  ks::mixer_set_pan(v, 32767);  // pan means nothing in mono
  EXPECT_EQ(v->level[0], 31);
  ks::mixer_play(v);
  ks::mixer_render(audio.mixer);
  // A single channel means one byte per frame, so two frames make two bytes.
  ASSERT_EQ(audio.mixer.output.size(), 2u);
  EXPECT_EQ(audio.mixer.output[0], 224);  // 100 at level 31 -> 96
  EXPECT_EQ(audio.mixer.output[1], 32);
  ks::mixer_free(v);
  ks::mixer_shutdown(audio.mixer);
}

// The samples are +40 three times and -40 three times, looping. After the volume change, frame 0
// of the second block still uses level 15, because the positive half-wave is not over. Frame 1
// turns negative and gets levels 7 and 8: -40*7/32 = -8.75 gives -8, byte 120, on the left, and
// -10, byte 118, on the right.
TEST_F(AudioMixer, LevelChangeWaitsForTheSignToChange) {
  VantAudio* a = open(8);
  VantVoice* v = voice(a, {168, 168, 168, 88, 88, 88}, true);  // +40 x3, -40 x3
  vant_sound_play(v);
  Bytes l, r;
  render(a, 8, &l, &r);
  EXPECT_EQ(l, (Bytes{146, 146, 146, 110, 110, 110, 146, 146}));  // level 15: 18
  // Levels 7 and 8 from here, but only once the positive half-wave is over.
  vant_sound_set_volume(v, 16384);
  render(a, 8, &l, &r);
  EXPECT_EQ(l, (Bytes{146, 120, 120, 120, 136, 136, 136, 120}));
  EXPECT_EQ(r, (Bytes{146, 118, 118, 118, 138, 138, 138, 118}));
}

// A restart asked for mid half-wave waits. The position reads 0 at once, but the last positive
// sample, 40 (byte 166), plays first, and the start replaces the sample that would turn negative.
// The third play comes with 30 and 40 still ahead, so the block is 157, 166, then 137 from the
// start, leaving position 1.
TEST_F(AudioMixer, RestartWaitsForTheSignToChange) {
  VantAudio* a = open(3);
  VantVoice* v = voice(a, {138, 148, 158, 168, 98, 88, 78, 68}, false);  // 10..40, then -30..-60
  vant_sound_set_pan(v, -32767);
  vant_sound_play(v);
  Bytes l, r;
  render(a, 3, &l, &r);
  EXPECT_EQ(l, (Bytes{137, 147, 157}));  // level 31: 9, 19, 29
  vant_sound_play(v);
  EXPECT_EQ(vant_sound_position(v), 0);  // restart pending
  // The positive half-wave ends first (40 -> 38), then it starts over.
  render(a, 3, &l, &r);
  EXPECT_EQ(l, (Bytes{166, 137, 147}));
  EXPECT_EQ(vant_sound_position(v), 2);
  vant_sound_play(v);
  render(a, 3, &l, &r);
  EXPECT_EQ(l, (Bytes{157, 166, 137}));
  EXPECT_EQ(vant_sound_position(v), 1);
}

// Twenty looping voices are started: the first eight quiet (+8, giving 3 a side) and the rest
// loud. With sixteen units and two per centred voice, only the first eight are heard: 128 + 8*3 =
// 152 on both sides.
TEST_F(AudioMixer, VoiceLimitHearsTheFirstEightCentredVoices) {
  VantAudio* a = open(8);
  std::vector<VantVoice*> voices;
  const Bytes quiet(100, 136);  // +8 at level 15: 3
  const Bytes loud(100, 168);   // +40 at level 15: 18
  for (int i = 0; i < 20; ++i) {
    voices.push_back(voice(a, i < 8 ? quiet : loud, true));
    vant_sound_play(voices.back());
  }
  // Each centred voice uses two of the sixteen units; ties go in the order they were played.
  vant_sound_set_rate(voices[0], 33075);
  vant_sound_set_rate(voices[19], 33075);
  Bytes l, r;
  render(a, 8, &l, &r);
  EXPECT_EQ(l, Bytes(8, 152));
  EXPECT_EQ(r, Bytes(8, 152));
  // 1.5 is 1 + 2147471550/2^32 a frame: three carries in eight frames, seven in sixteen.
  EXPECT_EQ(vant_sound_position(voices[0]), 11);
  EXPECT_EQ(vant_sound_position(voices[5]), 8);
  // Voice 12 is not heard but still moves on one sample a frame, like the heard voice 5; voice 19
  // likewise keeps its 1.5 step while unheard.
  EXPECT_EQ(vant_sound_position(voices[12]), 8);
  EXPECT_EQ(vant_sound_position(voices[19]), 11);
  render(a, 8, &l, &r);
  // Sixteen frames at 1.5 with seven carries: 16 + 7 = 23.
  EXPECT_EQ(vant_sound_position(voices[19]), 23);
  // Panned hard left, voice 12 is walked first and takes a unit: voice 7 loses its right side.
  // Its samples never change sign, so it stays at level 15 for this block.
  vant_sound_set_pan(voices[12], -32767);
  render(a, 8, &l, &r);
  // The left gets the eight quiet voices plus voice 12 at level 15 (18); the right keeps only
  // seven quiet voices.
  EXPECT_EQ(l, Bytes(8, 128 + 8 * 3 + 18));
  EXPECT_EQ(r, Bytes(8, 128 + 7 * 3));
  render(a, 8, &l, &r);
  EXPECT_EQ(l, Bytes(8, 128 + 8 * 3 + 38));  // 40 at level 31 -> 38
  EXPECT_EQ(r, Bytes(8, 128 + 7 * 3));
}

// Three looping samples over eight frames wrap twice, and 8 mod 3 leaves the position at 2. At
// level 31 the samples 10, 20 and 30 give 9, 19 and 29.
TEST_F(AudioMixer, LoopingVoiceWrapsAtTheEnd) {
  VantAudio* a = open(8);
  VantVoice* v = voice(a, {138, 148, 158}, true);
  vant_sound_set_pan(v, -32767);
  vant_sound_play(v);
  Bytes l, r;
  render(a, 8, &l, &r);
  EXPECT_EQ(l, (Bytes{137, 147, 157, 137, 147, 157, 137, 147}));
  EXPECT_EQ(r, Bytes(8, 128));
  EXPECT_EQ(vant_sound_position(v), 2);
}

// A non-looping voice plays its three samples and then silence. It stops, its position returns to
// 0, and it is unlinked from every per-channel list the mixer keeps in head.
TEST_F(AudioMixer, FinishedVoiceStopsAndLeavesTheLists) {
  VantAudio* a = open(8);
  VantVoice* v = voice(a, {138, 148, 158}, false);
  vant_sound_set_pan(v, -32767);
  vant_sound_play(v);
  Bytes l, r;
  render(a, 8, &l, &r);
  EXPECT_EQ(l, (Bytes{137, 147, 157, 128, 128, 128, 128, 128}));
  EXPECT_EQ(vant_sound_position(v), 0);
  EXPECT_FALSE(v->playing);
  for (const auto& channel : a->mixer.head) {
    for (const ks::VoiceNode* head : channel) EXPECT_EQ(head, nullptr);
  }
  render(a, 8, &l, &r);
  EXPECT_EQ(l, Bytes(8, 128));
  // It can be played again from the start.
  vant_sound_play(v);
  render(a, 8, &l, &r);
  EXPECT_EQ(l, (Bytes{137, 147, 157, 128, 128, 128, 128, 128}));
}

// floor(2^31 / 22050) is 97391, and 2 * 11025 * 97391 = 2147471550, just under 2^31. So at 11025
// the first sample is held for three frames before the fraction carries. At 44100 the remainder is
// 0 and the step is a whole 2, so 16 steps over four samples end at position 0. A rate of 0 never
// advances.
TEST_F(AudioMixer, PitchStepsThroughTheSamples) {
  struct Case {
    int rate;
    Bytes left;
    int position;
  };
  const Case cases[] = {
      // The fraction step is 2 * (rate mod base) * floor(2^31 / base): a shade under a half.
      {11025, {137, 137, 137, 147, 147, 157, 157, 166}, 3},
      {44100, {137, 157, 137, 157, 137, 157, 137, 157}, 0},
      {33075, {137, 147, 157, 137, 147, 166, 137, 157}, 3},
      {0, {137, 137, 137, 137, 137, 137, 137, 137}, 0},
  };
  for (const Case& c : cases) {
    VantAudio* a = open(8);
    VantVoice* v = voice(a, {138, 148, 158, 168}, true);
    vant_sound_set_pan(v, -32767);
    vant_sound_set_rate(v, c.rate);
    vant_sound_play(v);
    Bytes l, r;
    render(a, 8, &l, &r);
    EXPECT_EQ(l, c.left) << c.rate;
    EXPECT_EQ(vant_sound_position(v), c.position) << c.rate;
    free_voice(v);
    vant_audio_close(a);
  }
}

TEST_F(AudioMixer, RingWriteWrapsAndKeepsTheNewestBytes) {
  struct Case {
    Bytes bytes;
    int offset;
    Bytes want;
  };
  // The offset wraps modulo the eight-byte ring, so 17 starts at 1. A write longer than the ring
  // keeps only its last eight bytes, placed where they would land: 11 bytes from offset 0 put 4 to
  // 8 at 3 to 7 and 9, 10, 11 at 0 to 2.
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 6, {3, 4, 5, 6, 7, 8, 9, 10}},
      {{1, 2, 3, 4}, 6, {3, 4, 0, 0, 0, 0, 1, 2}},
      {{1, 2, 3}, 17, {0, 1, 2, 3, 0, 0, 0, 0}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, {9, 10, 11, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    VantAudio* a = open(8);
    VantVoice* v = voice(a, Bytes(8, 0), true);
    VantVoice* twin = clone(v);
    EXPECT_EQ(vant_sound_write(v, static_cast<int>(c.bytes.size()), c.bytes.data(), c.offset), 1);
    EXPECT_EQ(v->data->bytes, c.want) << c.offset;
    EXPECT_EQ(twin->data->bytes, c.want) << "clones share the samples";
    free_voice(twin);
    free_voice(v);
    vant_audio_close(a);
  }
}

TEST_F(AudioMixer, CreationConvertsToTheOutputRate) {
  struct Case {
    Bytes in;
    int rate;
    Bytes want;
  };
  // Each output byte takes the input byte at the source position rounded down. So 11025 doubles
  // every byte, 44100 takes every second one, and 33075 takes bytes 0, 1 and 3 (positions 0, 1.5
  // and 3). The stored rate is 22050 in every case.
  const Case cases[] = {
      {{1, 2, 3, 4}, 11025, {1, 1, 2, 2, 3, 3, 4, 4}},
      {{1, 2, 3, 4, 5, 6}, 44100, {1, 3, 5}},
      {{1, 2, 3, 4, 5}, 33075, {1, 2, 4}},  // 5 * 22050 / 33075 = 3 bytes
      {{1, 2, 3}, 0, {1, 2, 3}},
      {{1, 2, 3}, 22050, {1, 2, 3}},
  };
  VantAudio* a = open(8);
  for (const Case& c : cases) {
    VantVoice* v = voice(a, c.in, false, c.rate);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data->bytes, c.want) << c.rate;
    EXPECT_EQ(v->rate, 22050);
    free_voice(v);
  }
}

TEST_F(AudioMixer, BadVoicesAreRefusedWithAMessage) {
  VantAudio* a = open(8);
  LogCapture log;
  const unsigned char one = 200;
  // Zero length, a negative rate, and one byte at 44100 (which shrinks to nothing) are each
  // refused and logged once.
  EXPECT_EQ(vant_sound_create(a, 0, &one, 0), nullptr);
  EXPECT_EQ(vant_sound_create(a, 1, &one, -3), nullptr);
  EXPECT_EQ(vant_sound_create(a, 1, &one, 44100), nullptr);  // nothing left at 22050
  EXPECT_EQ(log.count("Can't create a sound of"), 3);
}

// The clone copies pan and rate but starts stopped. Freeing the original drops the shared count
// from 2 to 1, and the clone still plays. At 11025 the first sample is held three frames, as in
// PitchStepsThroughTheSamples.
TEST_F(AudioMixer, CloneSharesSamplesAndOutlivesTheOriginal) {
  VantAudio* a = open(4);
  VantVoice* v = voice(a, {138, 148, 158, 168}, true);
  vant_sound_set_pan(v, -32767);
  vant_sound_set_rate(v, 11025);
  VantVoice* twin = clone(v);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->data, v->data);
  EXPECT_EQ(v->data->refs, 2);
  EXPECT_FALSE(twin->playing);
  free_voice(v);
  EXPECT_EQ(twin->data->refs, 1);
  vant_sound_play(twin);
  Bytes l, r;
  render(a, 4, &l, &r);
  EXPECT_EQ(l, (Bytes{137, 137, 137, 147}));  // pan and rate were copied
  EXPECT_EQ(r, Bytes(4, 128));
}

// Two units fit only one centred voice, so of three identical voices only one is heard.
TEST_F(AudioMixer, VoiceLimitComesFromTheOptions) {
  options("[sound-channels:2]");
  VantAudio* a = open(1);
  for (int i = 0; i < 3; ++i) {
    VantVoice* v = voice(a, {168}, true);
    vant_sound_play(v);
  }
  Bytes l, r;
  render(a, 1, &l, &r);
  EXPECT_EQ(l[0], 146);  // one centred voice: 18 on each side
  EXPECT_EQ(r[0], 146);
}

// A second open fails and logs while a driver is current, closing twice logs a message, and an
// open at rate 0 is refused.
TEST_F(AudioMixer, OnlyOneDriverAtATime) {
  LogCapture log;
  VantAudio* a = open(8);
  EXPECT_EQ(vant_audio_current(), a);
  EXPECT_EQ(vant_audio_open_readback(nullptr, 22050, 8), nullptr);
  EXPECT_TRUE(log.has("Audio already open\n"));
  EXPECT_EQ(vant_audio_update(a), 1);
  vant_audio_close(a);
  EXPECT_EQ(vant_audio_current(), nullptr);
  vant_audio_close(a);
  EXPECT_TRUE(log.has("Can't close audio, not open\n"));
  EXPECT_EQ(vant_audio_open_readback(nullptr, 0, 8), nullptr);
}

// After the driver closes, play returns 0 and the position stays 0, but the voice still has to be
// freed.
TEST_F(AudioMixer, VoicesOutliveTheirDriver) {
  VantAudio* a = open(8);
  VantVoice* v = voice(a, {1, 2, 3}, true);
  vant_sound_play(v);
  vant_audio_close(a);
  EXPECT_EQ(vant_sound_play(v), 0);
  EXPECT_EQ(vant_sound_position(v), 0);
  free_voice(v);  // still releases its samples (the sanitizer build checks)
}

// The mixahead in milliseconds becomes a block count held between 1 and 32; 125 ms gives 8, and
// 500 ms already reaches the top.
TEST(AudioMixahead, ClampsToOneToThirtyTwoBlocks) {
  struct Case {
    int ms;
    int blocks;
  };
  const Case cases[] = {{-50, 1}, {0, 1}, {16, 1}, {32, 2}, {125, 8}, {500, 32}, {1000, 32}};
  for (const Case& c : cases) EXPECT_EQ(ks::mixahead_blocks(c.ms), c.blocks) << c.ms;
}

#ifdef KS_HAVE_REALTIME_AUDIO
// SDL's dummy output lets the real-time driver run without hardware. It mixes on its own thread,
// so render returns null, and the test only checks that the voice position moves during the sleep.
TEST_F(AudioMixer, RealTimeDriverPlaysUnderSdlDummyOutput) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  LogCapture log;
  VantAudio* a = vant_audio_open(nullptr);
  ASSERT_NE(a, nullptr) << log.text();
  EXPECT_EQ(vant_audio_current(), a);
  EXPECT_EQ(vant_audio_render(a), nullptr);  // real-time output mixes by itself
  EXPECT_EQ(vant_audio_open(nullptr), nullptr);
  EXPECT_TRUE(log.has("Audio already open\n"));
  EXPECT_TRUE(log.has("Waveout rate: 22050\n"));
  EXPECT_TRUE(log.has("Waveout channels: 16\n"));
  EXPECT_TRUE(log.has("Waveout mixahead: 125\n"));

  Bytes tone(22050);
  // A square wave that switches between 100 and 156 every 50 samples, one second long at 22050.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 50) % 2 ? 100 : 156;
  VantVoice* v = voice(a, tone, true);
  vant_sound_play(v);
  const int before = vant_sound_position(v);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(vant_sound_position(v), before);
  EXPECT_GT(vant_audio_latency(a), 0);

  vant_audio_close(a);
  EXPECT_EQ(vant_audio_current(), nullptr);
  EXPECT_TRUE(log.has("Audio thread end\n"));
  EXPECT_TRUE(log.has("Closing audio\n"));
  free_voice(v);
  unsetenv("SDL_AUDIODRIVER");
}

// An unknown SDL driver leaves no device: open fails, logs once and leaves nothing current.
TEST_F(AudioMixer, RealTimeDriverWithoutADeviceRunsSilent) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  LogCapture log;
  EXPECT_EQ(vant_audio_open(nullptr), nullptr);
  EXPECT_EQ(log.count("No audio device\n"), 1);
  EXPECT_EQ(vant_audio_current(), nullptr);
  unsetenv("SDL_AUDIODRIVER");
}
#endif

}  // namespace

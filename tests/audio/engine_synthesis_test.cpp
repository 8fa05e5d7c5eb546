// The synthesis without a device: firing, the row and column search, grains, Doppler, the
// write-ahead through the readback driver, and the script sound slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/engine_sound.h"
#include "audio_test_util.h"
#include "fs/vfs.h"

namespace ks {
namespace {

using test::AudioFilesTest;
using test::Recorder;
using test::waveform_bytes;

constexpr int kRingMask = kStreamRing - 1;

// A table of 3 rows (2000, 4000, 6000 rpm) by 2 columns (load 0, 1) whose cells are
// constant: 0.1 x (row + 1) + 0.4 x column, so the blend shows in every sample.
class GridTest : public AudioFilesTest {
 protected:
  void SetUp() override {
    AudioFilesTest::SetUp();
    std::string table = "SOUNDTABLE 3 2\n2000 4000 6000\n0 1\n";
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 2; ++c) {
        const std::string name = "g/r" + std::to_string(r) + "c" + std::to_string(c) + ".raw";
        put(name, waveform_bytes(std::vector<double>(8, 0.1 * (r + 1) + 0.4 * c)));
        table += "-1 1 @" + name + "\n";
      }
    }
    put(table_name(), table);
  }
  std::string table_name() const { return "grid" + std::to_string(serial_) + ".tab"; }

  // A four-stroke engine on the grid, held at the rpm since the last frame.
  EngineSound& engine(const std::string& extra, double rpm) {
    put("grid.braap", "soundtable @" + table_name() + "\nminrpm 100\n" + extra);
    engine_sound_create_for(0, "250f", "@grid.png");
    EngineSound* e = engine_sound(0);
    EXPECT_NE(e, nullptr);
    e->previous_rpm = static_cast<float>(rpm);
    return *e;
  }
  static float last_sample(const EngineSound& e) {
    return e.ring[static_cast<size_t>((e.write_position - 1) & kRingMask)];
  }
  static inline int serial_ = 0;
};

TEST_F(GridTest, RowAndColumnSearch) {
  struct Case {
    double rpm, load;
    float expected;
  };
  const Case cases[] = {
      {1500, 0, 0.1f},     // below the first row: the first row only
      {9000, 1, 0.7f},     // above the last row: the last row only
      {3000, 0.5, 0.35f},  // half way between rows 0 and 1 and between the columns
      {4000, 0.25, 0.3f},  // on a key: that row with weight 1
      {5000, -2, 0.25f},   // load clamped to 0
      {5000, 7, 0.65f},    // and to 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rpm << " rpm, load " << c.load);
    EngineSound& e = engine("", c.rpm);
    // 10 Hz at creation: the first firing comes at sample 4410 of the batch.
    synthesize_engine(e, c.rpm, 1, c.load, 8820);
    EXPECT_NEAR(last_sample(e), c.expected, 1e-3);
    EXPECT_FLOAT_EQ(e.firing_hz, static_cast<float>(c.rpm * 0.5 / 60));
  }
  ++serial_;
}

TEST_F(GridTest, RowsBelowTheFirstKeyUseTheFirstRowOnly) {
  EngineSound& e = engine("", 1500);
  synthesize_engine(e, 1500, 1, -1, 4411);  // below the first column too
  const SoundTable& t = *e.params.table;
  for (const SoundGrain& g : e.grains) EXPECT_EQ(g.waveform, t.cell(0, 0).samples);
  EngineSound& f = engine("", 20000);
  synthesize_engine(f, 20000, 1, 1, 4411);
  for (const SoundGrain& g : f.grains) EXPECT_EQ(g.waveform, t.cell(2, 1).samples);
}

TEST_F(GridTest, BiasScaleAndMinimumRpm) {
  struct Case {
    const char* extra;
    double rpm;
    float expected;
    float hz;
  };
  const Case cases[] = {
      {"bias 1000\nscale 2\n", 1500, 0.25f, 5000 * 0.5f / 60},   // (1500 + 1000) x 2
      {"minrpm 4000\n", 1500, 0.2f, 4000 * 0.5f / 60},           // raised to the minimum
      {"minrpm 10\n", 50, 0.1f, 5},                               // at least 5 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    EngineSound& e = engine(c.extra, c.rpm);
    synthesize_engine(e, c.rpm, 1, 0, 8820);
    EXPECT_NEAR(last_sample(e), c.expected, 1e-3);
    EXPECT_FLOAT_EQ(e.firing_hz, c.hz);
  }
  ++serial_;
}

TEST_F(GridTest, RpmBlendsAcrossTheBatch) {
  // The first firing is at sample 4410 of 8820: half way from 600 to 1000 rpm, slow enough
  // that no second firing follows in the batch.
  EngineSound& e = engine("", 600);
  synthesize_engine(e, 1000, 1, 0, 8820);
  EXPECT_EQ(e.counter, 1u);
  EXPECT_NEAR(e.firing_hz, 800 * 0.5 / 60, 1e-4);
  EXPECT_EQ(e.previous_rpm, 1000.0f);
  ++serial_;
}

TEST_F(AudioFilesTest, GrainsStepThroughCyclesAndRemap) {
  // 8 samples of 4 cycles (2 samples each), played in the order the remap list gives.
  put("c/w.raw", waveform_bytes({0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}));
  put("cycles.tab", "SOUNDTABLE 1 1\n0\n0\n3 1 -1 4 @c/w.raw\n");
  put("cycles.braap", "soundtable @cycles.tab\n");
  engine_sound_create_for(0, "250f", "@cycles.png");
  EngineSound& e = *engine_sound(0);
  e.previous_rpm = 6000;
  synthesize_engine(e, 6000, 1, 1, 4411);  // ends on the first firing
  ASSERT_EQ(e.counter, 1u);
  // Counter 1 -> remap[1 mod 2] = 1 -> cycle 1 at sample 2; 50 Hz over 2-sample cycles.
  for (const SoundGrain& g : e.grains) {
    EXPECT_EQ(g.position, 2 * 1024);
    EXPECT_EQ(g.step, 2);  // 50 / 44100 x 2 x 1024 = 2.32
  }
  synthesize_engine(e, 6000, 1, 1, 882);  // ends on the second firing
  ASSERT_EQ(e.counter, 2u);
  for (const SoundGrain& g : e.grains) EXPECT_EQ(g.position, 3 * 2 * 1024);  // remap[0] = 3
}

TEST_F(AudioFilesTest, GrainPastTheEndWrapsToTheStart) {
  put("c/w.raw", waveform_bytes({0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}));
  put("wrap.tab", "SOUNDTABLE 1 1\n0\n0\n-1 1 @c/w.raw\n");
  put("wrap.braap", "soundtable @wrap.tab\n");
  engine_sound_create_for(0, "250f", "@wrap.png");
  EngineSound& e = *engine_sound(0);
  e.grains[0].gain = 1;
  e.grains[0].position = int64_t{8 * 5 + 3} << 10;  // five waveforms past the start
  e.grains[0].step = 1 << 10;
  synthesize_engine(e, 1000, 0, 0, 3);
  EXPECT_NEAR(e.ring[11025], 0.3, 1e-3);
  EXPECT_NEAR(e.ring[11026], 0.4, 1e-3);
  EXPECT_NEAR(e.ring[11027], 0.5, 1e-3);
}

TEST_F(AudioFilesTest, PipeEchoesTheRing) {
  // One tap 77 samples back with gain 0.5: an impulse comes back halved 77 samples later.
  put("echo.braap", "pipe 1 1 0.5 0 0\n");
  engine_sound_create_for(0, "250f", "@echo.png");
  EngineSound& e = *engine_sound(0);
  for (SoundGrain& g : e.grains) g.gain = 0;
  e.ring[static_cast<size_t>((11025 - 77) & kRingMask)] = 0.8f;
  e.ring[static_cast<size_t>((11025 - 1) & kRingMask)] = 100;  // the clamp holds at 16
  synthesize_engine(e, 1000, 0, 0, 80);
  EXPECT_FLOAT_EQ(e.ring[11025], 0.4f);
  EXPECT_FLOAT_EQ(e.ring[11025 + 77], 0.2f);
  EXPECT_FLOAT_EQ(e.ring[11025 + 76], 16.0f);  // 100 x 0.5, clamped
}

TEST(Doppler, Factor) {
  struct Case {
    const char* what;
    Vec3d listener_velocity, source_position, source_velocity;
    double factor;
  };
  const Case cases[] = {
      {"still", {0, 0, 0}, {-100, 0, 0}, {0, 0, 0}, 1},
      {"approaching at 60", {0, 0, 0}, {-100, 0, 0}, {60, 0, 0}, 1.055523167041448},
      {"receding at 60", {0, 0, 0}, {-100, 0, 0}, {-60, 0, 0}, 0.9500262362259814},
      {"listener approaching at 60", {-60, 0, 0}, {-100, 0, 0}, {0, 0, 0}, 1.052602509139686},
      {"passing sideways", {0, 0, 0}, {0, 0, -100}, {60, 0, 0}, 1},
      {"approaching faster than sound", {0, 0, 0}, {-100, 0, 0}, {2000, 0, 0}, 0.125},
      {"approaching at the speed of sound", {0, 0, 0}, {-100, 0, 0}, {1140.63, 0, 0}, 0.125},
      {"at the listener", {0, 0, 0}, {0.01, 0.01, 0}, {900, 0, 0}, 1},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(doppler_factor({0, 0, 0}, c.listener_velocity, c.source_position, c.source_velocity),
                c.factor, 1e-12)
        << c.what;
}

// ---- through the readback driver -----------------------------------------------------------

TEST_F(AudioFilesTest, WriteAheadAndTheCapAfterAStall) {
  Recorder r;
  ASSERT_TRUE(r.open());
  engine_sound_create_for(0, "250f", nullptr);
  EngineSound& e = *engine_sound(0);
  ASSERT_NE(e.voice, nullptr);
  auto idle = [](int, std::vector<EngineInput>& in, SoundListener&) {
    in[0].present = true;
    in[0].rpm = 3000;
    in[0].position = {0, 0, -10};
  };
  // First frame: the play position is 0 and the write position 11025, so the cap applies.
  r.run(1, idle);
  EXPECT_EQ(e.write_position, 11025 + kMaxBatch);
  // Steady frames keep the write position 4410 ahead of where the frame found the voice.
  r.run(30, idle);
  EXPECT_EQ((e.write_position - vant_sound_position(e.voice) + kStreamRing) % kStreamRing,
            kWriteAhead - Recorder::kBlock);
  // A stall of a second: the next frame still makes at most 8820 samples.
  r.stall(60);
  const int before = e.write_position;
  r.run(1, idle);
  EXPECT_EQ((e.write_position - before + kStreamRing) % kStreamRing, kMaxBatch);
}

TEST_F(AudioFilesTest, NoDriverNoVoice) {
  ASSERT_EQ(vant_audio_current(), nullptr);
  engine_sound_create_for(0, "125", nullptr);
  ASSERT_NE(engine_sound(0), nullptr);
  EXPECT_EQ(engine_sound(0)->voice, nullptr);
  std::vector<EngineInput> in(kSoundSlots);
  in[0].present = true;
  in[0].rpm = 5000;
  sound_update_sources(1, SoundListener{}, SoundLevels{}, 0, in);
  EXPECT_EQ(engine_sound(0)->write_position, 11025);  // skipped
  engine_sound_release(0);
  EXPECT_EQ(engine_sound(0), nullptr);
}

TEST_F(AudioFilesTest, LevelsHiddenAndAudible) {
  struct Case {
    const char* what;
    int slot;  // slot 0 is viewed
    bool hidden;
    double audible;
    bool heard;
  };
  const Case cases[] = {
      {"viewed", 0, false, 1, true},  {"another rider", 1, false, 1, true},
      {"hidden", 0, true, 1, false},  {"no recorded state", 1, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    ASSERT_TRUE(r.open());
    engine_sound_create_for(c.slot, "250f", nullptr);
    engine_sound_set_audible(c.slot, c.audible);
    r.run(40, [&](int, std::vector<EngineInput>& in, SoundListener&) {
      in[static_cast<size_t>(c.slot)].present = true;
      in[static_cast<size_t>(c.slot)].rpm = 6000;
      in[static_cast<size_t>(c.slot)].torque = 10;
      in[static_cast<size_t>(c.slot)].hidden = c.hidden;
    });
    const double level = test::rms(r.left, 20 * Recorder::kBlock, 20 * Recorder::kBlock);
    if (c.heard)
      EXPECT_GT(level, 2);
    else
      EXPECT_EQ(level, 0);
  }
}

// ---- script sounds ---------------------------------------------------------------------------

TEST_F(AudioFilesTest, ScriptSlotsRunOut) {
  put("beep.raw", waveform_bytes({0.5, -0.5, 0.5, -0.5}));
  for (int i = 0; i < kScriptSoundSlots; ++i) ASSERT_EQ(add_sound("@beep.raw"), i);
  EXPECT_EQ(add_sound("@beep.raw"), -1);
  EXPECT_EQ(script_sound_count(), kScriptSoundSlots);
  free_cached_sounds();
  EXPECT_EQ(script_sound_count(), 0);
  EXPECT_EQ(add_sound("@beep.raw"), 0);
}

TEST_F(AudioFilesTest, ScriptSlotCalls) {
  put("beep.raw", waveform_bytes({0.5, -0.5}));
  EXPECT_EQ(add_sound("@missing.raw"), 0);  // no slot made
  EXPECT_EQ(script_sound_count(), 0);
  EXPECT_TRUE(test::was_posted("Can't read the sound '@missing.raw'"));
  put("empty.raw", "\x01");
  EXPECT_EQ(add_sound("@empty.raw"), 0);
  EXPECT_EQ(script_sound_count(), 0);
  ASSERT_EQ(add_sound("@beep.raw"), 0);
  for (int slot : {-1, 1}) {
    EXPECT_FALSE(start_sound(slot));
    EXPECT_FALSE(stop_sound(slot));
    EXPECT_FALSE(set_sound_loop(slot, true));
    EXPECT_FALSE(set_sound_freq(slot, 22050));
    EXPECT_FALSE(set_sound_vol(slot, 1));
    EXPECT_FALSE(set_sound_pos(slot, 1, 2, 3));
    EXPECT_FALSE(set_sound_vel(slot, 1, 2, 3));
  }
  EXPECT_TRUE(start_sound(0));
  EXPECT_TRUE(stop_sound(0));
  EXPECT_TRUE(set_sound_loop(0, true));
  EXPECT_TRUE(set_sound_freq(0, 22050));
  EXPECT_TRUE(set_sound_vol(0, 1));
  EXPECT_TRUE(set_sound_pos(0, 1, 2, 3));
  EXPECT_TRUE(set_sound_vel(0, 1, 2, 3));
}

TEST_F(AudioFilesTest, SameFileTwiceSharesItsSamples) {
  Recorder r;
  ASSERT_TRUE(r.open());
  std::vector<double> tone;  // a 441 Hz pulse train
  for (int i = 0; i < 4410; ++i) tone.push_back(i % 100 < 20 ? 0.8 : -0.2);
  put("tone.raw", waveform_bytes(tone));
  ASSERT_EQ(add_sound("@tone.raw"), 0);
  std::remove((home_ / "tone.raw").c_str());  // the second add must not need the file
  ASSERT_EQ(add_sound("@tone.raw"), 1);
  ASSERT_NE(script_sound_voice(1), nullptr);
  EXPECT_NE(script_sound_voice(1), script_sound_voice(0));
  set_sound_freq(1, 44100);
  set_sound_vol(1, 1);
  set_sound_loop(1, true);
  set_sound_pos(1, 0, 0, -1);
  start_sound(1);
  r.run(20, [](int, std::vector<EngineInput>&, SoundListener&) {});
  // The clone plays the first file's 441 Hz pulses.
  EXPECT_GT(test::rms(r.left, 5 * Recorder::kBlock, 10 * Recorder::kBlock), 5);
  EXPECT_NEAR(test::fundamental_hz(r.mono(5 * Recorder::kBlock, 12000), 44100), 441, 441 * 0.01);
}

}  // namespace
}  // namespace ks

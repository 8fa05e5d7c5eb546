// What the engines sound like, recorded through the readback driver: pitch against the
// firing frequency while revving, load, Doppler and pan.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/engine_sound.h"
#include "audio_test_util.h"
#include "fs/vfs.h"

namespace ks {
namespace {

using test::Recorder;

// rev measures the last 32768 samples of each step, so a step of kFramesPerStep frames must span
// at least that many samples or the window would reach back into the previous rpm.
constexpr int kFramesPerStep = 60;  // 1 s at each rpm
// Frame f runs at kRevSteps[f / kFramesPerStep], so frames 0 to 59 run at 2000 rpm and frames 60
// to 119 at 3500 rpm, giving 360 frames for the six steps.
const double kRevSteps[] = {2000, 3500, 5000, 6500, 8000, 9500};

// Both vectors hold one entry per rpm step in kRevSteps order, so index i of each refers to the
// same step.
struct Revving {
  std::vector<double> expected_hz, measured_hz;
};

// One engine in front of the camera at full load, held at each rpm of the staircase; the
// fundamental of the last 0.74 s of each step.
Revving rev(const char* bike_class, const char* sound_name) {
  Revving out;
  Recorder r;
  EXPECT_TRUE(r.open());
  // If the recorder doesn't open, the empty vectors are returned and the size assertion in
  // expect_follows_firing fails instead of reading them.
  if (!r.open()) return out;
  engine_sound_create_for(0, bike_class, sound_name);
  // This is read after creation, so it is the engine's loaded value from a class template or a
  // found ".braap" file.
  const double firings = engine_sound(0)->params.firings_per_rev;
  r.run(kFramesPerStep * static_cast<int>(std::size(kRevSteps)),
        [](int frame, std::vector<EngineInput>& in, SoundListener&) {
          in[0].present = true;
          in[0].rpm = kRevSteps[frame / kFramesPerStep];
          in[0].throttle = 1;
          in[0].torque = 100;
          in[0].position = {0, 0, -10};
        });
  for (size_t step = 0; step < std::size(kRevSteps); ++step) {
    // This is one past the step's last sample; the window ends here, in the step's settled tail.
    const size_t end = (step + 1) * kFramesPerStep * Recorder::kBlock;
    const size_t length = 32768;
    // For example, a four-stroke at 0.5 firings per rev turns 6000 rpm into 50 Hz, and a
    // two-stroke at 1 turns it into 100 Hz.
    out.expected_hz.push_back(kRevSteps[step] * firings / 60);
    out.measured_hz.push_back(test::fundamental_hz(r.mono(end - length, length), Recorder::kRate));
  }
  return out;
}

void expect_follows_firing(const Revving& v) {
  // The check is fatal so that the loop below never indexes a short result.
  ASSERT_EQ(v.expected_hz.size(), std::size(kRevSteps));
  // The tolerance is 5% of the expected value: at 9500 rpm on a four-stroke, 79.2 Hz may be off by
  // 3.96 Hz.
  for (size_t i = 0; i < v.expected_hz.size(); ++i)
    EXPECT_NEAR(v.measured_hz[i], v.expected_hz[i], 0.05 * v.expected_hz[i])
        << kRevSteps[i] << " rpm";
}

class EngineRecording : public test::AudioFilesTest {};

TEST_F(EngineRecording, TemplatesFollowTheFiringFrequency) {
  // A null sound name leaves the search to the class; "250f" takes the four-stroke template, while
  // "125" and "50" take the two-stroke one.
  for (const char* bike_class : {"250f", "125", "50"}) {
    SCOPED_TRACE(bike_class);
    expect_follows_firing(rev(bike_class, nullptr));
  }
}

class DataTreeRecording : public ::testing::Test {
 protected:
  // The roots are pointed at the empty temporary home and the data tree before the index is built
  // over them.
  void SetUp() override {
    ASSERT_TRUE(test::has_data("art.saf"));
    test::use_roots(home_.path(), test::data_dir());
    build_index();
  }
  void TearDown() override {
    // The teardown releases the engines and clears the roots, so later tests load nothing from
    // this data tree.
    release_all_sounds();
    test::use_roots("", "");
  }
  test::TempDir home_;
};

TEST_F(DataTreeRecording, ClassFilesFollowTheFiringFrequency) {
  struct Case {
    const char* bike_class;
    const char* file;
  };
  const Case cases[] = {{"50", "@default50.braap"},
                        {"125", "@default125.braap"},
                        {"250", "@default250.braap"},
                        {"250f", "@default250f.braap"},
                        {"450f", "@default450f.braap"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    VfsFile* f = vfs_open(c.file, "rb");
    ASSERT_NE(f, nullptr) << "the data tree has no " << c.file;
    vfs_close(f);
    // The message list is emptied so that the check below sees only what this case's file posted.
    clear_messages();
    // The class file is found by the class alone, and again by its own name.
    for (const char* name : {static_cast<const char*>(nullptr), c.file}) {
      const Revving v = rev(c.bike_class, name);
      expect_follows_firing(v);
    }
    EXPECT_TRUE(test::posted_messages().empty())
        << ::testing::PrintToString(test::posted_messages());
  }
}

TEST_F(EngineRecording, OpenThrottleIsLouder) {
  double level[2] = {};
  for (int open = 0; open < 2; ++open) {
    Recorder r;
    ASSERT_TRUE(r.open());
    engine_sound_create_for(0, "250f", nullptr);
    r.run(60, [&](int, std::vector<EngineInput>& in, SoundListener&) {
      in[0].present = true;
      in[0].rpm = 5000;
      in[0].throttle = open;
      // The closed run also gets negative torque, so throttle and load both differ between the two
      // runs.
      in[0].torque = open ? 20 : -20;
    });
    // The level is measured over frames 30 to 59, the second half of the run.
    level[open] = test::rms(r.left, 30 * Recorder::kBlock, 30 * Recorder::kBlock);
  }
  // The closed throttle must be audible, so the ratio below compares two real sounds.
  EXPECT_GT(level[0], 1);
  EXPECT_GT(level[1], 2 * level[0]);
}

TEST_F(EngineRecording, PassingSourceDropsByTheDopplerRatio) {
  Recorder r;
  ASSERT_TRUE(r.open());
  r.levels.volume = 100;  // full volume out to 480 ft, so distance doesn't quantise the wave
  engine_sound_create_for(0, "250f", nullptr);
  // At 60 units per second and 60 frames per second the source moves one unit a frame, from x =
  // -330 to +329, passing the camera at frame 330.
  constexpr double kSpeed = 60, kStart = -330;
  r.run(660, [&](int frame, std::vector<EngineInput>& in, SoundListener&) {
    in[0].present = true;
    in[0].rpm = 6000;
    in[0].throttle = 1;
    in[0].torque = 20;
    in[0].position = {kStart + kSpeed * frame / 60.0, 0, -5};
    in[0].velocity = {kSpeed, 0, 0};
  });
  // Around x = -240 (1.5 s in) and x = +240 (9.5 s in): the source's line of flight points
  // at the camera to within a thousandth.
  const double approach = test::fundamental_hz(r.mono(66150 - 16384, 32768), Recorder::kRate);
  const double recession = test::fundamental_hz(r.mono(418950 - 16384, 32768), Recorder::kRate);
  const double c = kSpeedOfSound;
  // This guards the division below.
  ASSERT_GT(recession, 0);
  // A source heading at a still listener sounds at f·c/(c−v), and one heading away at f·c/(c+v),
  // so the ratio is (c+v)/(c−v) for any f.
  EXPECT_NEAR(approach / recession, (c + kSpeed) / (c - kSpeed), 0.005);
  // 50 Hz is the 250f four-stroke at 6000 rpm (6000 × 0.5 / 60), raised here by the approach
  // factor.
  EXPECT_NEAR(approach, 50 * c / (c - kSpeed), 0.5);
}

TEST_F(EngineRecording, SourceOnTheLeftIsLouderOnTheLeft) {
  struct Case {
    Vec3d position;
    bool left_louder;
  };
  const Case cases[] = {{{-30, 0, 0}, true}, {{30, 0, 0}, false}, {{-20, 0, -20}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position[0]);
    Recorder r;
    ASSERT_TRUE(r.open());
    engine_sound_create_for(0, "125", nullptr);
    r.run(40, [&](int, std::vector<EngineInput>& in, SoundListener&) {
      in[0].present = true;
      in[0].rpm = 7000;
      in[0].torque = 20;
      in[0].position = c.position;
    });
    const size_t from = 20 * Recorder::kBlock, n = 20 * Recorder::kBlock;
    const double left = test::rms(r.left, from, n), right = test::rms(r.right, from, n);
    // The "+ 1" stops two silent channels from passing.
    if (c.left_louder)
      EXPECT_GT(left, 2 * right + 1);
    else
      EXPECT_GT(right, 2 * left + 1);
  }
}

}  // namespace
}  // namespace ks

/*
 * Tests for bike setups. They read key=value lines into a BikeSetup of slider, choice and text
 * settings, and convert a setup into a BikeTuning for one bike model's row. They also write and
 * read named setup files under the home root's setups folder, and apply a setup to a live bike
 * whose bodies are ODE bodies. Every case starts from fresh_setup, so defaults are known and no
 * earlier case leaks in. File tests point the roots at temporary directories and reset the
 * simulation around each test. Status messages are checked through last_message.
 */
#include "base/math.h"
#include "physics/bike_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include <ode/ode.h>

#include "fs/messages.h"
#include "fs/vfs.h"
#include "physics/bike_state.h"
#include "support/test_support.h"
#include "seams/seams.h"
#include "tic/race.h"

namespace ks {
namespace {


std::string last_message() {
  const char* line = message_line(0);
  return line ? line : "";
}

// Starts from the reset_bike_setup defaults. read_setup_line changes the setup in place, so each
// case takes its own copy instead of sharing one.
BikeSetup fresh_setup() {
  BikeSetup s;
  reset_bike_setup(s);
  return s;
}

// Every numeric key: member, default, range and step; reading far outside the range clamps.
TEST(BikeSetup, SliderKeysDefaultsRangesSteps) {
  using S = BikeSetup;
  // The pointer to member lets one loop check any SliderSetting field of BikeSetup, given only its
  // key and its row.
  struct Case {
    const char* key;
    SliderSetting S::*member;
    double def, min, max, step;
  };
  // Each row is key, member, default, min, max and step. For example, max_steering_force starts at
  // 400 in 0..1000 and moves in steps of 5.
  const Case cases[] = {
      {"stability", &S::stability, 100, 0, 100, 1},
      {"leveling", &S::leveling, 20, 0, 100, 1},
      {"roll_damping", &S::roll_damping, 60, 0, 100, 1},
      {"roll_limit_angle", &S::roll_limit_angle, 45, 0, 180, 1},
      {"roll_limit_factor", &S::roll_limit_factor, 10, 0, 64, 1},
      {"steering_damping", &S::steering_damping, 45, 0, 100, 1},
      {"steering_strength", &S::steering_strength, 75, 0, 100, 1},
      {"max_steering_force", &S::max_steering_force, 400, 0, 1000, 5},
      {"direct_steering", &S::direct_steering, 1, 0, 1, 0.125},
      {"slow_damping_speed", &S::slow_damping_speed, 40, 0, 100, 1},
      {"slow_damping_factor", &S::slow_damping_factor, 2, 1, 10, 0.25},
      {"land_damping_falloff", &S::land_damping_falloff, 0.25, 0, 0.5, 0.0625},
      {"land_damping_factor", &S::land_damping_factor, 2, 1, 3, 0.25},
      {"full_lock_speed", &S::full_lock_speed, 10, 1, 100, 1},
      {"restricted_lock_speed", &S::restricted_lock_speed, 50, 1, 100, 1},
      {"restricted_lock", &S::restricted_lock, 7.5, 0, 45, 0.125},
      {"auto_clutch_rpms", &S::auto_clutch_rpms, 5000, 0, 5000, 100},
      {"brake_torque", &S::brake_torque, 500, 0, 500, 10},
      {"rear_brake_torque", &S::rear_brake_torque, 250, 0, 500, 10},
      {"max_dab_speed", &S::max_dab_speed, 60, 5, 60, 1},
      {"front_sprocket_adjustment", &S::front_sprocket_adjustment, 0, -2, 2, 1},
      {"rear_sprocket_adjustment", &S::rear_sprocket_adjustment, 0, -2, 2, 1},
      {"fork_compression_adjustment", &S::fork_compression_adjustment, 50, 0, 100, 1},
      {"fork_slow_compression_adjustment", &S::fork_slow_compression_adjustment, 50, 0, 100, 1},
      {"fork_rebound_adjustment", &S::fork_rebound_adjustment, 50, 0, 100, 1},
      {"fork_slow_rebound_adjustment", &S::fork_slow_rebound_adjustment, 50, 0, 100, 1},
      {"fork_spring_rate_adjustment", &S::fork_spring_rate_adjustment, 50, 0, 100, 1},
      {"fork_preload_adjustment", &S::fork_preload_adjustment, 50, 0, 100, 1},
      {"fork_oil_level_adjustment", &S::fork_oil_level_adjustment, 50, 0, 100, 1},
      {"shock_compression_adjustment", &S::shock_compression_adjustment, 75, 0, 100, 1},
      {"shock_slow_compression_adjustment", &S::shock_slow_compression_adjustment, 50, 0, 100, 1},
      {"shock_rebound_adjustment", &S::shock_rebound_adjustment, 75, 0, 100, 1},
      {"shock_slow_rebound_adjustment", &S::shock_slow_rebound_adjustment, 50, 0, 100, 1},
      {"shock_spring_rate_adjustment", &S::shock_spring_rate_adjustment, 50, 0, 100, 1},
      {"shock_preload_adjustment", &S::shock_preload_adjustment, 50, 0, 100, 1},
      {"rider_yspring", &S::rider_yspring, 50, 0, 100, 1},
      {"rider_ydamping", &S::rider_ydamping, 50, 0, 100, 1},
      {"rider_zspring", &S::rider_zspring, 50, 0, 100, 1},
      {"rider_zdamping", &S::rider_zdamping, 50, 0, 100, 1},
      {"rider_mass_distribution", &S::rider_mass_distribution, 0.33, 0.33, 0.5, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    BikeSetup s = fresh_setup();
    // sl refers into s itself, so after each read_setup_line below it shows the updated value
    // without being fetched again.
    const SliderSetting& sl = s.*c.member;
    EXPECT_DOUBLE_EQ(sl.value, c.def);
    EXPECT_DOUBLE_EQ(sl.min, c.min);
    EXPECT_DOUBLE_EQ(sl.max, c.max);
    EXPECT_DOUBLE_EQ(sl.step, c.step);
    EXPECT_FALSE(sl.label.empty());
    // read_setup_line returns true for any known key, even when the value clamps or can't be read.
    // The clamp is checked through the value, not the return.
    EXPECT_TRUE(read_setup_line(s, c.key, "1e9"));
    EXPECT_DOUBLE_EQ(sl.value, c.max);
    EXPECT_TRUE(read_setup_line(s, c.key, "-1e9"));
    EXPECT_DOUBLE_EQ(sl.value, c.min);
    EXPECT_TRUE(read_setup_line(s, c.key, "junk"));  // unreadable: unchanged
    // Expected to equal min because the -1e9 line just left it there. Checking against the default
    // instead would not show that the unreadable value was ignored.
    EXPECT_DOUBLE_EQ(sl.value, c.min);
  }
}

TEST(BikeSetup, ChoiceAndTextKeys) {
  using S = BikeSetup;
  // Each row is a choice member with its default item and one other valid item. The test switches
  // to that item, then feeds an unknown item.
  struct Case {
    const char* key;
    ChoiceSetting S::*member;
    const char* def;
    const char* other;
  };
  const Case cases[] = {
      {"arcade", &S::arcade, "Yes", "No"},
      {"front_brake", &S::front_brake, "Antilock", "Normal"},
      {"rear_brake", &S::rear_brake, "Normal", "Antilock"},
      {"stop_wheelies", &S::stop_wheelies, "Yes", "Front Only"},
      {"auto_shift", &S::auto_shift, "Yes", "No"},
      {"auto_dab", &S::auto_dab, "Yes", "No"},
      {"auto_align", &S::auto_align, "Yes", "No"},
      {"sticky_dab", &S::sticky_dab, "No", "Yes"},
      {"reverse_steering", &S::reverse_steering, "Yes", "No"},
      {"lean_indicator", &S::lean_indicator, "Yes", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    BikeSetup s = fresh_setup();
    // text() gives the label of the item currently chosen. It is compared as a C string.
    EXPECT_STREQ((s.*c.member).text(), c.def);
    EXPECT_TRUE(read_setup_line(s, c.key, c.other));
    EXPECT_STREQ((s.*c.member).text(), c.other);
    EXPECT_TRUE(read_setup_line(s, c.key, "maybe"));  // not an item: unchanged
    EXPECT_STREQ((s.*c.member).text(), c.other);
  }

  BikeSetup s = fresh_setup();
  // bike_name carries the model's year in brackets. Reading "crf250" picks "crf250(2008)". An
  // unknown bike name still returns true and leaves the earlier model.
  EXPECT_STREQ(s.bike_name(), "yz250f(2017)");
  EXPECT_STREQ(s.name.data(), "Joe Motocross");
  EXPECT_STREQ(s.number.data(), "999");
  EXPECT_TRUE(read_setup_line(s, "bike", "crf250"));
  EXPECT_STREQ(s.bike_name(), "crf250(2008)");
  EXPECT_TRUE(read_setup_line(s, "bike", "nosuchbike"));
  EXPECT_STREQ(s.bike_name(), "crf250(2008)");
  EXPECT_TRUE(read_setup_line(s, "name", "Ann Rider"));
  EXPECT_STREQ(s.name.data(), "Ann Rider");
  // 3000 characters against a fixed buffer. The stored texture is cut to kSetupTextureChars, so
  // strlen equals that exactly.
  const std::string long_texture(3000, 't');
  EXPECT_TRUE(read_setup_line(s, "bike_texture", long_texture.c_str()));
  EXPECT_EQ(std::strlen(s.bike_texture.data()), kSetupTextureChars);
  // Keys match exactly.
  EXPECT_FALSE(read_setup_line(s, " leveling", "5"));
  // A leading blank or a different case gives no match. False comes only for an unknown key, as
  // "fov" shows, unlike bad values, which still return true.
  EXPECT_FALSE(read_setup_line(s, "Leveling", "5"));
  EXPECT_FALSE(read_setup_line(s, "fov", "5"));
}

// What every key hands to a cr125, whose row has 52 / 13 teeth, fork compression 60 and
// rebound 30 (the slow ones the same), shock compression 800, slow compression 200 and
// rebound 600, and spring rates 322.545 .. 860.12 (fork) and 1814.32 .. 4502.19 (shock).
TEST(BikeSetup, Conversions) {
  // The cr125 row, found by exact name. Its figures are the ones the comment above the test lists.
  const BikeModelInfo& m = bike_model(find_bike_model_exact("cr125"));
  struct Case {
    const char* key;
    const char* value;
    // Reads one field out of the tuning. A single loop can then check assists, the drive ratio,
    // suspension and rider fields alike.
    std::function<float(const BikeTuning&)> get;
    double expected;
  };
  // Builds a getter that reads one Assist through assist_value, so the assist rows stay short.
  auto assist = [](Assist a) {
    return [a](const BikeTuning& t) { return assist_value(t, a); };
  };
  // Worked conversions. Angles in degrees become radians (90 to pi/2). max_dab_speed scales by
  // 22/15, the mph to ft/s factor, so 30 gives 44 and 5 gives 7.33. Fork compression runs from a
  // quarter to four times the row's 60 (0 gives 15, 100 gives 240). Shock compression 75 doubles
  // 800 to 1600. Spring rate 50 is the midpoint (1814.32 + 4502.19) / 2 = 3158.255. Rider springs
  // are the slider over 100.
  const Case cases[] = {
      {"leveling", "33", assist(Assist::leveling), 33},
      {"roll_damping", "70", assist(Assist::roll_damping), 70},
      {"roll_limit_angle", "90", assist(Assist::roll_limit_angle), kPi / 2},
      {"roll_limit_factor", "64", assist(Assist::roll_limit_factor), 64},
      {"steering_damping", "12", assist(Assist::steering_damping), 12},
      {"steering_strength", "13", assist(Assist::steering_strength), 13},
      {"max_steering_force", "995", assist(Assist::max_steering_force), 995},
      {"direct_steering", "0.375", assist(Assist::direct_steering), 0.375},
      {"slow_damping_speed", "14", assist(Assist::slow_damping_speed), 14},
      {"slow_damping_factor", "9.5", assist(Assist::slow_damping_factor), 9.5},
      {"land_damping_falloff", "0.5", assist(Assist::land_damping_falloff), 0.5},
      {"land_damping_factor", "1.25", assist(Assist::land_damping_factor), 1.25},
      {"full_lock_speed", "1", assist(Assist::full_lock_speed), 1},
      {"restricted_lock_speed", "99", assist(Assist::restricted_lock_speed), 99},
      {"restricted_lock", "45", assist(Assist::restricted_lock_angle), kPi / 4},
      {"auto_clutch_rpms", "1200", assist(Assist::auto_clutch_rpm), 1200},
      {"brake_torque", "310", assist(Assist::front_brake_torque), 310},
      {"rear_brake_torque", "120", assist(Assist::rear_brake_torque), 120},
      {"max_dab_speed", "30", assist(Assist::max_dab_speed), 44.000001},
      {"max_dab_speed", "5", assist(Assist::max_dab_speed), 7.3333335},
      {"front_sprocket_adjustment", "1", [](const BikeTuning& t) { return t.final_drive_ratio; },
       3.7142857},  // 52 / 14
      {"rear_sprocket_adjustment", "-2", [](const BikeTuning& t) { return t.final_drive_ratio; },
       3.8461538},  // 50 / 13
      {"fork_compression_adjustment", "0", [](const BikeTuning& t) { return t.fork.compression; },
       15},
      {"fork_compression_adjustment", "100",
       [](const BikeTuning& t) { return t.fork.compression; }, 240},
      {"fork_slow_compression_adjustment", "0",
       [](const BikeTuning& t) { return t.fork.slow_compression; }, -60},
      {"fork_rebound_adjustment", "75", [](const BikeTuning& t) { return t.fork.rebound; },
       60},
      {"fork_slow_rebound_adjustment", "100",
       [](const BikeTuning& t) { return t.fork.slow_rebound; }, 30},
      {"fork_spring_rate_adjustment", "0", [](const BikeTuning& t) { return t.fork.spring_rate; },
       322.545},
      {"fork_spring_rate_adjustment", "100",
       [](const BikeTuning& t) { return t.fork.spring_rate; }, 860.12},
      {"fork_preload_adjustment", "100", [](const BikeTuning& t) { return t.fork.preload; },
       0.083333},
      {"fork_oil_level_adjustment", "100", [](const BikeTuning& t) { return t.fork.air_gap; },
       0.25},
      {"fork_oil_level_adjustment", "0", [](const BikeTuning& t) { return t.fork.air_gap; },
       0.416667},
      {"shock_compression_adjustment", "75",
       [](const BikeTuning& t) { return t.shock.compression; }, 1600},
      {"shock_slow_compression_adjustment", "75",
       [](const BikeTuning& t) { return t.shock.slow_compression; }, 100},
      {"shock_rebound_adjustment", "25", [](const BikeTuning& t) { return t.shock.rebound; },
       300},
      {"shock_slow_rebound_adjustment", "50",
       [](const BikeTuning& t) { return t.shock.slow_rebound; }, 0},
      {"shock_spring_rate_adjustment", "50",
       [](const BikeTuning& t) { return t.shock.spring_rate; }, 3158.255},
      {"shock_preload_adjustment", "100", [](const BikeTuning& t) { return t.shock.preload; },
       0.333333},
      {"rider_yspring", "30", [](const BikeTuning& t) { return t.rider_springs.vertical_spring; },
       0.3},
      {"rider_ydamping", "40",
       [](const BikeTuning& t) { return t.rider_springs.vertical_damping; }, 0.4},
      {"rider_zspring", "60", [](const BikeTuning& t) { return t.rider_springs.forward_spring; },
       0.6},
      {"rider_zdamping", "100",
       [](const BikeTuning& t) { return t.rider_springs.forward_damping; }, 1},
      {"rider_mass_distribution", "0.45",
       [](const BikeTuning& t) { return t.rider_mass_distribution; }, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    BikeSetup s = fresh_setup();
    ASSERT_TRUE(read_setup_line(s, c.key, c.value));
    BikeTuning t;
    setup_to_tuning(s, m, t);
    // The tolerance is relative above 1: 1e-4 times the expected value, but never below 1e-4. For
    // 3158.255 it allows about ±0.32, room for float rounding.
    EXPECT_NEAR(c.get(t), c.expected, 1e-4 * std::max(1.0, std::fabs(c.expected)));
  }
}

// Choice settings end up as bits in the tuning's flags bytes, on model 0. The byte field picks
// which flags byte; arcade is the only case in the second one.
TEST(BikeSetup, ChoiceFlags) {
  const BikeModelInfo& m = bike_model(0);
  struct Case {
    const char* key;
    const char* value;
    int byte;
    uint8_t set;    // bits that must be set
    uint8_t clear;  // bits that must be clear
  };
  const Case cases[] = {
      {"stop_wheelies", "No", 0, 0, kFlagStopWheelies | kFlagStopFrontFlips},
      {"stop_wheelies", "Yes", 0, kFlagStopWheelies | kFlagStopFrontFlips, 0},
      {"stop_wheelies", "Front Only", 0, kFlagStopFrontFlips, kFlagStopWheelies},
      {"front_brake", "Normal", 0, 0, kFlagFrontAntilock},
      {"front_brake", "Antilock", 0, kFlagFrontAntilock, 0},
      {"rear_brake", "Antilock", 0, kFlagRearAntilock, 0},
      {"auto_shift", "No", 0, kFlagDirectSteering, kFlagAutoShift},
      {"auto_dab", "Yes", 0, kFlagAutoDab, 0},
      {"auto_align", "No", 0, 0, kFlagRealign},
      {"arcade", "Yes", 1, kFlag2Arcade, 0},
      {"arcade", "No", 1, 0, kFlag2Arcade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    BikeSetup s = fresh_setup();
    // The return is ignored because every key and item here is valid.
    read_setup_line(s, c.key, c.value);
    BikeTuning t;
    setup_to_tuning(s, m, t);
    // Bits named in set must all be on and bits in clear all off. Other bits in the byte are not
    // checked. For example, "Front Only" needs the front flip bit and forbids the wheelie bit.
    const uint8_t bits = t.flags[static_cast<size_t>(c.byte)];
    EXPECT_EQ(bits & c.set, c.set);
    EXPECT_EQ(bits & c.clear, 0);
  }
}

// The setters clamp on their own, apart from the setup's slider ranges. Here 1 ft/s of dab speed
// rises to 7, 3 rad of lock drops to pi/4, 10 rad of roll limit drops to pi, a factor of 0 rises
// to 1, and NaN leveling becomes 0.
TEST(BikeSetup, SettersClamp) {
  BikeTuning t;
  set_assist(t, Assist::max_dab_speed, 1);
  EXPECT_FLOAT_EQ(t.assists.max_dab_speed, 7);
  set_assist(t, Assist::restricted_lock_angle, 3);
  EXPECT_FLOAT_EQ(t.assists.restricted_lock_angle, static_cast<float>(kPi / 4));
  set_assist(t, Assist::roll_limit_angle, 10);
  EXPECT_FLOAT_EQ(t.assists.roll_limit_angle, static_cast<float>(kPi));
  set_assist(t, Assist::slow_damping_factor, 0);
  EXPECT_FLOAT_EQ(t.assists.slow_damping_factor, 1);
  set_assist(t, Assist::leveling, std::nan(""));
  EXPECT_FLOAT_EQ(t.assists.leveling, 0);
  const BikeModelInfo& m = bike_model(0);  // cr125: fork compression 60, shock slow rebound 150
  set_fork(t, m, Suspension::compression, 100);
  // Fork compression is capped at four times the row's 60, so 100 gives 240.
  EXPECT_FLOAT_EQ(t.fork.compression, 240);  // at most four times the row's
  set_shock(t, m, Suspension::slow_rebound, -5);
  // The floor for shock slow rebound is the negative of the row's 150, so -5 gives -150.
  EXPECT_FLOAT_EQ(t.shock.slow_rebound, -150);
  set_rider_mass_distribution(t, 0.9);
  EXPECT_FLOAT_EQ(t.rider_mass_distribution, 0.5f);
  set_rider_spring(t, RiderSpring::forward_damping, -1);
  EXPECT_FLOAT_EQ(t.rider_springs.forward_damping, 0);
}

// Sprocket teeth. The adjustment is clamped to ±2 and floored, and the count never drops below 3.
// For 13 / 52: -9 gives 13 - 2 = 11, +9 gives 52 + 2 = 54, and 0.75 floors to 13.
TEST(BikeSetup, SprocketsNeverBelowThreeTeeth) {
  BikeModelInfo m = bike_model(0);  // 13 / 52
  EXPECT_EQ(countershaft_teeth(m, -9), 11);  // adjustment clamped to -2
  EXPECT_EQ(rear_sprocket_teeth(m, 9), 54);
  EXPECT_EQ(countershaft_teeth(m, 0.75), 13);  // floor
  m.countershaft_teeth = 4;
  m.rear_sprocket_teeth = 3;
  // 4 - 2 = 2 teeth would fall below the floor, so the result is 3. On the rear, 3 - 1 also gives
  // 3.
  EXPECT_EQ(countershaft_teeth(m, -2), 3);
  EXPECT_EQ(rear_sprocket_teeth(m, -1), 3);
  BikeTuning t;
  set_sprockets(t, m, -2, -2);
  // Both sprockets sit at the 3-tooth floor, so the ratio is 3 / 3 = 1. The front adjustment is
  // still stored as the -2 given.
  EXPECT_FLOAT_EQ(t.final_drive_ratio, 1);
  EXPECT_FLOAT_EQ(t.front_sprocket_adjustment, -2);
}

// The stability preset rewrites the steering and roll sliders from one number. Inputs below 0 act
// like 0 (-20 matches 0) and inputs above 100 act like 100 (500 matches 100). Leveling and
// max_steering_force keep their defaults in every case.
TEST(BikeSetup, StabilityPreset) {
  struct Case {
    double stability;
    double roll_damping, steering_damping, roll_limit_factor, restricted_lock, direct_steering,
        roll_limit_angle;
  };
  const Case cases[] = {
      {50, 65, 45, 21, 7.5, 1, 45},   {0, 40, 45, 0, 45, 1, 90},
      {100, 80, 60, 32, 1, 0.125, 45}, {90, 77.5, 55, 32, 1.75, 0.5625, 45},
      {-20, 40, 45, 0, 45, 1, 90},    {500, 80, 60, 32, 1, 0.125, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stability);
    BikeSetup s = fresh_setup();
    apply_stability_preset(s, c.stability);
    EXPECT_DOUBLE_EQ(s.roll_damping.value, c.roll_damping);
    EXPECT_DOUBLE_EQ(s.steering_damping.value, c.steering_damping);
    EXPECT_DOUBLE_EQ(s.roll_limit_factor.value, c.roll_limit_factor);
    EXPECT_DOUBLE_EQ(s.restricted_lock.value, c.restricted_lock);
    EXPECT_DOUBLE_EQ(s.direct_steering.value, c.direct_steering);
    EXPECT_DOUBLE_EQ(s.roll_limit_angle.value, c.roll_limit_angle);
    EXPECT_DOUBLE_EQ(s.leveling.value, 20);
    EXPECT_DOUBLE_EQ(s.max_steering_force.value, 400);
  }
  // The stability key runs the preset; later lines override single values.
  BikeSetup s = fresh_setup();
  // Reading the stability key runs the preset, so roll_damping follows the 50 row's 65. A later
  // roll_damping line then overrides that single value.
  read_setup_line(s, "stability", "50");
  EXPECT_DOUBLE_EQ(s.stability.value, 50);
  EXPECT_DOUBLE_EQ(s.roll_damping.value, 65);
  read_setup_line(s, "roll_damping", "12");
  EXPECT_DOUBLE_EQ(s.roll_damping.value, 12);
  read_setup_line(s, "stability", "junk");  // unreadable: no preset
  EXPECT_DOUBLE_EQ(s.roll_damping.value, 12);
}

// Points the home and data roots at fresh temporary directories and resets the simulation before
// and after each test. TearDown clears the roots, so nothing keeps referring to these directories
// afterwards.
class SetupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_roots(home_.path(), data_.path());
    reset_simulation();
  }
  void TearDown() override {
    reset_simulation();
    test::use_roots("", "");
  }
  // Created with the fixture, before SetUp runs. They last for the whole test, so files written
  // under home_ can be checked at its end.
  test::TempDir home_, data_;
};

// Serializes a setup through write_setup into a temporary file and returns the text. Two setups
// can then be compared as whole files.
std::string setup_text(const BikeSetup& s) {
  test::TempDir dir;
  const std::string path = dir / "s";
  VfsFile* f = vfs_open(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(write_setup(s, f));
  vfs_close(f);
  return test::read_file(path);
}

TEST_F(SetupFiles, WriteOrderAndFormat) {
  const std::string text = setup_text(fresh_setup());
  // rfind with position 0 can only match at the start, so this checks that the file begins with
  // exactly these lines in this order. Numbers are written with six decimals.
  EXPECT_EQ(text.rfind("bike=yz250f(2017)\nname=Joe Motocross\nnumber=999\nrider_texture=\n"
                       "head_texture=\nbike_texture=\nwheel_texture=\nstability=100.000000\n"
                       "leveling=20.000000\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\nrestricted_lock=7.500000\narcade=Yes\nfront_brake=Antilock\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nlean_indicator=Yes\nauto_clutch_rpms=5000.000000\n"),
            std::string::npos);
  const std::string tail = "rider_mass_distribution=0.330000\n";
  // The file ends with the rider_mass_distribution line, so it is the last key written.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // Each line ends in a line feed, so counting them counts keys. The default setup writes 57.
  EXPECT_EQ(lines, 57);
}

TEST_F(SetupFiles, NamedRoundTrip) {
  BikeSetup s = fresh_setup();
  read_setup_line(s, "bike", "kx125");
  read_setup_line(s, "name", "Ann Rider");
  read_setup_line(s, "number", "42");
  read_setup_line(s, "bike_texture", "@kx125-alt1.png");
  read_setup_line(s, "stability", "30");
  read_setup_line(s, "roll_limit_angle", "33");
  read_setup_line(s, "stop_wheelies", "Front Only");
  read_setup_line(s, "rear_sprocket_adjustment", "-1");
  read_setup_line(s, "shock_preload_adjustment", "12");
  read_setup_line(s, "rider_mass_distribution", "0.41");

  // Trailing blanks are removed from the name, so the file lands at setups/mine under home.
  ASSERT_TRUE(write_named_setup(s, "mine  "));  // trailing blanks removed
  EXPECT_EQ(last_message(), "Setup written");
  EXPECT_TRUE(test::file_exists(home_ / "setups/mine"));

  BikeSetup back = fresh_setup();
  bool lists_rebuilt = false;
  // The seam hook records whether reading a named setup asks for the texture lists to be rebuilt.
  game_seam().texture_lists_changed = [&](BikeSetup&) { lists_rebuilt = true; };
  ASSERT_TRUE(read_named_setup(back, "mine"));
  EXPECT_EQ(last_message(), "Setup updated");
  EXPECT_TRUE(lists_rebuilt);
  // Comparing the written texts checks every key at once, not just the ones set above.
  EXPECT_EQ(setup_text(back), setup_text(s));
  EXPECT_STREQ(back.bike_name(), "kx125");
  EXPECT_DOUBLE_EQ(back.roll_limit_angle.value, 33);

  // A missing file returns false and leaves the error message.
  EXPECT_FALSE(read_named_setup(back, "missing"));
  EXPECT_EQ(last_message(), "Error reading setup");
}

// Names with a parent step, a slash or backslash, a leading dot, or nothing but blanks are refused
// with the same message. The config file beside the setups folder must keep its contents, which
// shows nothing was written outside.
TEST_F(SetupFiles, NamesThatLeaveTheSetupsFolderAreRefused) {
  test::write_file(home_ / "config", "xres=800\n");
  const BikeSetup s = fresh_setup();
  for (const char* name : {"../config", "a/b", "..", ".hidden", "", "  ", "x\\y"}) {
    EXPECT_FALSE(write_named_setup(s, name)) << name;
    EXPECT_EQ(last_message(), "Error writing setup") << name;
  }
  EXPECT_EQ(test::read_file(home_ / "config"), "xres=800\n");
}

TEST_F(SetupFiles, ReaderSkipsBadLines) {
  // The bad lines are: no '=', an empty key, a CRLF ending, a 5000-character name followed by a
  // second '=', a carriage return inside a value, and a last line with no line feed.
  const std::string text = std::string("no equals sign\n=5\nleveling=33\r\n") +
                           "name=" + std::string(5000, 'x') + "=leveling\n" +
                           "roll_damping=7\rjunk\n" + "steering_damping=12";
  test::write_file(home_ / "setups/odd", text);
  BikeSetup s = fresh_setup();
  ASSERT_TRUE(read_named_setup(s, "odd"));
  EXPECT_DOUBLE_EQ(s.leveling.value, 33);
  // The long name is cut to kSetupNameChars.
  EXPECT_EQ(std::strlen(s.name.data()), kSetupNameChars);
  EXPECT_DOUBLE_EQ(s.roll_damping.value, 7);  // "%f" stops at the carriage return
  EXPECT_DOUBLE_EQ(s.steering_damping.value, 12);  // last line without a line feed
}

// Adds an ODE world with frame and rider bodies for a cr125 BikeState. SetupFiles::SetUp runs
// first and SetupFiles::TearDown last, so the roots outlive the world.
class Mechanic : public SetupFiles {
 protected:
  void SetUp() override {
    SetupFiles::SetUp();
    dInitODE();
    world_ = dWorldCreate();
    bike_.model = find_bike_model_exact("cr125");
    bike_.bodies[kFrameBody] = dBodyCreate(world_);
    bike_.bodies[kRiderBody] = dBodyCreate(world_);
  }
  void TearDown() override {
    dWorldDestroy(world_);  // ODE itself stays initialised for the other tests
    SetupFiles::TearDown();
  }
  dWorldID world_ = nullptr;
  BikeState bike_;
};

TEST_F(Mechanic, MovingBikeRefusesTheSetup) {
  BikeSetup s = fresh_setup();
  read_setup_line(s, "leveling", "77");
  read_setup_line(s, "rider_mass_distribution", "0.5");
  const std::string refused = "Settings not applied.  Mechanic can't keep up error.";

  dBodySetLinearVel(bike_.bodies[kFrameBody], 0, 0, -0.2);
  // The frame moves at 0.2 ft/s, so the setup is refused. At 0.1 ft/s further down it is accepted,
  // so the limit lies between the two.
  EXPECT_FALSE(apply_setup(bike_, s, 100.0));
  EXPECT_EQ(last_message(), "");  // a first refusal is silent
  EXPECT_FALSE(apply_setup(bike_, s, 105.0));
  // The refusal message shows when a refusal follows another one soon enough. At 105 it is 5 s
  // after 100 and shown. At 115.5 it is 10.5 s after 105 and silent. At 125 it is 9.5 s after
  // 115.5 and shown again.
  EXPECT_EQ(last_message(), refused);
  clear_messages();
  EXPECT_FALSE(apply_setup(bike_, s, 115.5));  // 10.5 s after the last refusal
  EXPECT_EQ(last_message(), "");
  EXPECT_FALSE(apply_setup(bike_, s, 125.0));
  EXPECT_EQ(last_message(), refused);
  // Refused calls leave the tuning as it was, with leveling still at the default 20.
  EXPECT_FLOAT_EQ(bike_.tuning.assists.leveling, 20);  // nothing applied

  dBodySetLinearVel(bike_.bodies[kFrameBody], 0.1, 0, 0);
  EXPECT_TRUE(apply_setup(bike_, s, 126.0));
  EXPECT_FLOAT_EQ(bike_.tuning.assists.leveling, 77);
  // Half of the cr125 rider's 4.6875 now rides on the 3.65375 frame.
  dMass frame, rider;
  dBodyGetMass(bike_.bodies[kFrameBody], &frame);
  dBodyGetMass(bike_.bodies[kRiderBody], &rider);
  // 3.65375 + 0.5 × 4.6875 = 5.9975 on the frame. The rider keeps 4.6875 − 2.34375 = 2.34375.
  EXPECT_NEAR(frame.mass, 5.9975, 1e-6);
  EXPECT_NEAR(rider.mass, 2.34375, 1e-6);
}

TEST_F(Mechanic, ReadingASetupAppliesItToTheLocalBike) {
  test::write_file(home_ / "setups/fast", "brake_torque=120\n");
  // The seam returns the fixture's own bike as the local one, so read_named_setup applies the file
  // to bike_.
  tic_seam().local_bike = [this] { return &bike_; };
  BikeSetup s = fresh_setup();
  ASSERT_TRUE(read_named_setup(s, "fast"));
  // The brake_torque key lands in the front brake torque assist.
  EXPECT_FLOAT_EQ(bike_.tuning.assists.front_brake_torque, 120);
}

// Display texts for sliders with physical units, worked out from the cr125 row. Keys without a
// unit, such as leveling, give an empty string. The rear sprocket at -2 shows 52 - 2 = 50 teeth.
TEST(BikeSetup, DisplayTextsAndDefaultTextures) {
  const BikeModelInfo& m = bike_model(find_bike_model_exact("cr125"));
  BikeSetup s = fresh_setup();
  read_setup_line(s, "fork_spring_rate_adjustment", "100");
  read_setup_line(s, "rear_sprocket_adjustment", "-2");
  const char* cases[][2] = {
      {"fork_spring_rate_adjustment", "0.640 kg/mm"},
      {"shock_spring_rate_adjustment", "4.70 kg/mm"},
      {"fork_preload_adjustment", "12.70 mm"},
      {"shock_preload_adjustment", "50.80 mm"},
      {"fork_oil_level_adjustment", "101.60 mm"},
      {"front_sprocket_adjustment", "13.00 teeth"},
      {"rear_sprocket_adjustment", "50.00 teeth"},
      {"leveling", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(setup_display_text(s, m, c[0]), c[1]) << c[0];

  // An empty or null texture gives the model's default for that slot. A given texture is returned
  // unchanged.
  EXPECT_STREQ(setup_texture_or_default("", m, kBikeTexture), "@cr125.png");
  EXPECT_STREQ(setup_texture_or_default("@cr125-alt1.png", m, kBikeTexture), "@cr125-alt1.png");
  EXPECT_STREQ(setup_texture_or_default(nullptr, m, kRiderHeadTexture), "@rider_head.png");
}

TEST(PlateColours, Tags) {
  struct Case {
    const char* text;
    std::array<uint8_t, 3> background, foreground;
  };
  const Case cases[] = {
      {"", {255, 255, 255}, {0, 0, 0}},
      {"[numberbackground:1,0,0]", {255, 0, 0}, {0, 0, 0}},
      {"x [numberforeground:0,0.5,1] [numberbackground:0,0,0]", {0, 0, 0}, {0, 127, 255}},
      {"[numberbackground:2,-1,0.5]", {255, 0, 127}, {0, 0, 0}},
      {"[numberbackground:1,0]", {255, 255, 255}, {0, 0, 0}},
      {"[numberforeground:abc", {255, 255, 255}, {0, 0, 0}},
      {"[numberforeground:nan,nan,nan]", {255, 255, 255}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PlateColours p = number_plate_colours(c.text);
    EXPECT_EQ(p.background, c.background);
    EXPECT_EQ(p.foreground, c.foreground);
  }
  // Null text also gives the default white background.
  EXPECT_EQ(number_plate_colours(nullptr).background, (std::array<uint8_t, 3>{255, 255, 255}));
}

}  // namespace
}  // namespace ks

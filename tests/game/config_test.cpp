/*
 * Tests the config file and the settings code around it. read_config parses "key=value" lines into
 * a Settings record and into the shared bike setup, posting one numbered message for each rejected
 * line. write_config writes every key in a fixed order with the bike setup block in the middle,
 * and the round-trip tests feed its output back into read_config. The fixture points the roots at
 * two temporary folders and resets the record and the bike setup around each test. Later tests
 * check the setters, binding text, server history, video modes and derived detail settings
 * directly.
 */
#include "game/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fs/messages.h"
#include "fs/vfs.h"
#include "game/detail_settings.h"
#include "physics/bike_setup.h"
#include "support/test_support.h"

namespace ks {
namespace {

namespace fsys = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  // The bike setup is reset here and again in TearDown because read_config writes into it, so a
  // block read by one test cannot carry into the next.
  void SetUp() override {
    test::use_roots(home_.path(), data_.path());
    reset_settings(s_);
    reset_bike_setup(bike_setup());
  }
  void TearDown() override {
    reset_bike_setup(bike_setup());
    // Empty roots afterwards, so nothing run after the test resolves "@" names into the deleted
    // temporary folders.
    test::use_roots("", "");
  }
  std::string config_path() const { return home_ / "config"; }
  // Reads `text` as the config file into a fresh record.
  Settings read_text(const std::string& text) {
    test::write_file(config_path(), text);
    Settings s;
    reset_settings(s);
    read_config(s);
    return s;
  }
  std::string written(const Settings& s) {
    EXPECT_TRUE(write_config(s));
    return test::read_file(config_path());
  }
  // Reads `text` as read_text does, and returns what the reading posted, oldest first.
  std::vector<std::string> said_reading(const std::string& text, Settings* out = nullptr) {
    // Messages from earlier readings are cleared so that only this reading's messages are
    // returned.
    clear_messages();
    const Settings s = read_text(text);
    if (out != nullptr) *out = s;
    std::vector<std::string> said;
    // message_line(0) is the newest message, so walking from next - 1 down to 0 lists them oldest
    // first.
    for (int k = message_list().next - 1; k >= 0; --k) said.emplace_back(message_line(k));
    return said;
  }

  test::TempDir home_;
  test::TempDir data_;
  Settings s_;
};

// getline drops each newline. A last line without one still counts, and a trailing newline adds no
// empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The whole file a fresh installation writes: every key, in order, with its default.
std::string default_file() {
  std::string t =
      "xres=640\nyres=480\ndraw_fps=0\ndraw_time=0\ndraw_ping=1\ndraw_speed=0\nspy=0\n"
      "track=rabbithill\nrecord=No\nskill=Novice\nminutes=0.000000\nlaps=5.000000\n";
  // Slot keys count from 00 while gates count from 1, so i = 19 is gate 20 and is written as
  // slot19=Human. slot17, slot18 and slot20 to slot22 hold robots, and every other slot is empty.
  for (int i = 0; i < 40; ++i) {
    const int gate = i + 1;
    const char* v = "Empty";
    if (gate == 18 || gate == 19 || gate == 21 || gate == 22 || gate == 23) v = "Robot";
    if (gate == 20) v = "Human";
    char line[64];
    std::snprintf(line, sizeof line, "slot%02d=%s\n", i, v);
    t += line;
  }
  t += "ghost_fade_distance=10.000000\ntime_trial_abort=Yes\n";
  // The fresh bike setup's block.
  t +=
      "bike=yz250f(2017)\nname=Joe Motocross\nnumber=999\nrider_texture=\n"
      "head_texture=\nbike_texture=\nwheel_texture=\nstability=100.000000\n"
      "leveling=20.000000\nroll_damping=60.000000\nroll_limit_angle=45.000000\n"
      "roll_limit_factor=10.000000\nsteering_damping=45.000000\n"
      "steering_strength=75.000000\nmax_steering_force=400.000000\n"
      "direct_steering=1.000000\nslow_damping_speed=40.000000\n"
      "slow_damping_factor=2.000000\nland_damping_falloff=0.250000\n"
      "land_damping_factor=2.000000\nfull_lock_speed=10.000000\n"
      "restricted_lock_speed=50.000000\nrestricted_lock=7.500000\narcade=Yes\n"
      "front_brake=Antilock\nrear_brake=Normal\nstop_wheelies=Yes\nauto_shift=Yes\n"
      "auto_dab=Yes\nauto_align=Yes\nsticky_dab=No\nreverse_steering=Yes\n"
      "lean_indicator=Yes\nauto_clutch_rpms=5000.000000\nbrake_torque=500.000000\n"
      "rear_brake_torque=250.000000\nmax_dab_speed=60.000000\n"
      "front_sprocket_adjustment=0.000000\nrear_sprocket_adjustment=0.000000\n"
      "fork_compression_adjustment=50.000000\n"
      "fork_slow_compression_adjustment=50.000000\nfork_rebound_adjustment=50.000000\n"
      "fork_slow_rebound_adjustment=50.000000\nfork_spring_rate_adjustment=50.000000\n"
      "fork_preload_adjustment=50.000000\nfork_oil_level_adjustment=50.000000\n"
      "shock_compression_adjustment=75.000000\n"
      "shock_slow_compression_adjustment=50.000000\n"
      "shock_rebound_adjustment=75.000000\nshock_slow_rebound_adjustment=50.000000\n"
      "shock_spring_rate_adjustment=50.000000\nshock_preload_adjustment=50.000000\n"
      "rider_yspring=50.000000\nrider_ydamping=50.000000\nrider_zspring=50.000000\n"
      "rider_zdamping=50.000000\nrider_mass_distribution=0.330000\n";
  t += "video_mode=Default Fullscreen\n";
  // The server name's default comes from kDefaultServerName, not from a copy of its text.
  t += std::string("server_name=") + kDefaultServerName + "\n";
  for (int i = 0; i < 16; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "server_name_hist%02d=\n", i);
    t += line;
  }
  t +=
      "ground_detail=70.000000\nground_texture_detail=9.000000\nground_texture_dim=64x64\n"
      "ground_mipmaps=Yes\ntexture_compress=No\nrender_texture=Software\nuse_shader=Yes\n"
      "roost_density=1000.000000\nreshade_delay=8.000000\nlens_flare=Yes\nreflections=Yes\n"
      "hide_rider=No\nrigid_camera=No\nmodel_detail=50.000000\n"
      "model_texture_detail=9.000000\nfov=110.000000\nfirst_person_height=0.000000\n"
      "first_person_angle=0.000000\nthird_person_height=5.000000\n"
      "third_person_distance=10.000000\nvolume=10.000000\ncomp_volume=8.000000\n"
      "playback_mode=Playback Only\nbillboard_optimize_lookahead=8\nmessage_lines=5\n"
      "demo_backups=0\nmap_scale=1.000000\n"
      "throttle_key=(k)x\nfront_brake_key=(k)c\nrear_brake_key=(k)v\nleft_key=(k)left\n"
      "right_key=(k)right\nclutch_key=(k)z\nupshift_key=(k)up\ndownshift_key=(k)down\n"
      "dab_key=(k)right ctrl\nback_up_key=(k)b\nlean_forward_key=(k)n\n"
      "lean_backward_key=(k)m\npause_key=(k)pause\nstep_key=(k).\nrewind_key=(k)\\\n"
      "skip_key=(k)/\nprev_key=(k)[\nnext_key=(k)]\nconsole_key=(k)t\nscreenshot_key=(k)s\n";
  return t;
}

TEST_F(ConfigTest, FreshInstallationWritesEveryKeyInOrderWithItsDefault) {
  EXPECT_EQ(written(s_), default_file());
}

// A missing file changes nothing, not even a value that differs from the default, and reading does
// not create the file.
TEST_F(ConfigTest, MissingFileLeavesTheDefaults) {
  Settings s;
  reset_settings(s);
  s.xres = 1;
  read_config(s);
  EXPECT_EQ(s.xres, 1);
  EXPECT_FALSE(test::file_exists(config_path()));
}

// Graphics values are moved away from the fresh ones, and the first preset must bring back a file
// identical to a fresh one.
TEST_F(ConfigTest, FirstGraphicsPresetRestoresTheFreshValues) {
  Settings s;
  reset_settings(s);
  s.ground_detail.value = 3;
  set_choice_by_text(s.render_texture, "Shaders/Direct");
  s.model_texture_detail.value = 1;
  s.roost_density.value = 10;
  set_choice_by_text(s.ground_texture_dim, "1024x1024");
  apply_first_graphics_preset(s);
  EXPECT_EQ(written(s), default_file());
}

struct LineCase {
  const char* text;
  std::function<bool(const Settings&)> holds;
};

TEST_F(ConfigTest, LineEdgeCases) {
  // Each text is read into a fresh record. fov is held to 10..170 and an unreadable value leaves
  // 110. A trailing "\r", even two, is dropped, but keys and choice texts must match exactly, with
  // no spaces trimmed and no case folding. map_scale is held to 0.125..8. Unknown keys such as
  // ground_texture_distance are skipped, the last line needs no newline, values may hold "=", and
  // slot and video_mode texts must be listed choices.
  const LineCase cases[] = {
      {"fov=500\n", [](const Settings& s) { return s.fov.value == 170; }},
      {"fov=5\n", [](const Settings& s) { return s.fov.value == 10; }},
      {"fov=abc\n", [](const Settings& s) { return s.fov.value == 110; }},
      {"fov=33.5\r\n", [](const Settings& s) { return s.fov.value == 33.5; }},
      {" fov=20\n", [](const Settings& s) { return s.fov.value == 110; }},
      {"FOV=20\n", [](const Settings& s) { return s.fov.value == 110; }},
      {"fov 20\n", [](const Settings& s) { return s.fov.value == 110; }},
      {"skill=expert\n", [](const Settings& s) { return s.skill.index == 0; }},
      {"skill=Expert\n", [](const Settings& s) { return s.skill.index == 2; }},
      {"skill=Expert \n", [](const Settings& s) { return s.skill.index == 0; }},
      {"skill=Amateur\r\r\n", [](const Settings& s) { return s.skill.index == 1; }},
      {"throttle_key=x\n",
       [](const Settings& s) {
         // A bare name and one with the "(k)" prefix both bind a key, and spaces before the prefix
         // are skipped.
         return s.controls[0].key_name == "x" && s.controls[0].axis_name.empty();
       }},
      {"throttle_key=(k)x\n", [](const Settings& s) { return s.controls[0].key_name == "x"; }},
      {"throttle_key=  (k)right ctrl\n",
       [](const Settings& s) { return s.controls[0].key_name == "right ctrl"; }},
      {"throttle_key=(-1.0,1.0)joy0 axis 1\n",
       [](const Settings& s) {
         // "(low,high)name" binds an axis with that range and clears the key. A range that does
         // not parse, such as "(1,2" or "(a,b)z", keeps the whole text as a key name.
         const InputControl& c = s.controls[0];
         return c.key_name.empty() && c.axis_name == "joy0 axis 1" && c.low == -1.0f &&
                c.high == 1.0f;
       }},
      {"throttle_key=(1,2\n", [](const Settings& s) { return s.controls[0].key_name == "(1,2"; }},
      {"throttle_key=(a,b)z\n",
       [](const Settings& s) { return s.controls[0].key_name == "(a,b)z"; }},
      {"map_scale=20\n", [](const Settings& s) { return s.map_scale == 8; }},
      {"map_scale=0\n", [](const Settings& s) { return s.map_scale == 0.125; }},
      {"map_scale=2.5\n", [](const Settings& s) { return s.map_scale == 2.5; }},
      {"map_scale=big\n", [](const Settings& s) { return s.map_scale == 1; }},
      {"use_fbo=Yes\n",
       [](const Settings& s) { return std::string(s.render_texture.text()) == "Hardware/Direct"; }},
      {"use_fbo=No\n",
       [](const Settings& s) { return std::string(s.render_texture.text()) == "Hardware/Copy"; }},
      {"use_fbo=maybe\n",
       [](const Settings& s) { return std::string(s.render_texture.text()) == "Software"; }},
      {"use_fbo=Yes\nrender_texture=Software\n",
       [](const Settings& s) { return std::string(s.render_texture.text()) == "Software"; }},
      {"render_texture=Shaders/Copy\nuse_fbo=No\n",
       [](const Settings& s) { return std::string(s.render_texture.text()) == "Hardware/Copy"; }},
      {"ground_texture_distance=5\n", [](const Settings& s) { return s.xres == 640; }},
      {"xres=1024\nyres=768", [](const Settings& s) { return s.xres == 1024 && s.yres == 768; }},
      {"xres=wide\n", [](const Settings& s) { return s.xres == 640; }},
      {"track=a=b\n", [](const Settings& s) { return std::string(s.track.data()) == "a=b"; }},
      {"track=\n", [](const Settings& s) { return s.track[0] == '\0'; }},
      {"slot19=Empty\nslot00=Robot (4 stroke)\n",
       [](const Settings& s) { return s.slots[19].index == 0 && s.slots[0].index == 4; }},
      {"video_mode=Windowed\n", [](const Settings& s) { return s.video_mode.index == 1; }},
      {"video_mode=800x600\n", [](const Settings& s) { return s.video_mode.index == 0; }},
      {"server_name_hist03=race.example\n",
       [](const Settings& s) { return std::string(s.server_name_hist[3].data()) == "race.example"; }},
      {"=5\n\n\n=\nnonsense\n", [](const Settings& s) { return s.xres == 640; }},
  };
  // The older use_fbo key maps Yes and No to the two hardware choices, and whichever of use_fbo
  // and render_texture comes later wins. Each case is read into a fresh record, so no case affects
  // another.
  for (const LineCase& c : cases) {
    EXPECT_TRUE(c.holds(read_text(c.text))) << c.text;
  }
}

TEST_F(ConfigTest, ServerNamesAreBounded) {
  const std::string n126(126, 'a');
  const std::string n127(127, 'b');
  const std::string n200(200, 'c');
  // A history entry of 126 characters is kept and one of 127 or more is ignored, while a longer
  // server_name is cut to 127 characters.
  const Settings s = read_text("server_name_hist00=" + n126 + "\nserver_name_hist01=" + n127 +
                               "\nserver_name=" + n200 + "\n");
  EXPECT_EQ(std::string(s.server_name_hist[0].data()), n126);
  EXPECT_EQ(std::string(s.server_name_hist[1].data()), "");  // 127 or more: ignored
  EXPECT_EQ(std::string(s.server_name.data()), std::string(127, 'c'));
}

TEST_F(ConfigTest, OverlongLinesNeverTurnIntoKeys) {
  // The continuation of the first line starts exactly where a 1024-byte buffer ends.
  const std::string head = "track=";
  // "track=" plus 1017 bytes is 1023 bytes, exactly what a 1024-byte buffer holds with its
  // terminator, so "xres=5" begins the continuation, which must be dropped instead of being read
  // as a line.
  const std::string first = head + std::string(1023 - head.size(), 'a') + "xres=5\n";
  const std::string second = "server_name=" + std::string(10000, 's') + "\n";
  // The third line has no "=" in its first 1023 bytes, so it is rejected whole and its tail
  // "yres=7" goes with it, while draw_fps after it still reads.
  const std::string third = std::string(10000, 'q') + "yres=7\n";  // no "=" in the buffer
  const Settings s = read_text(first + second + third + "draw_fps=3\n");
  EXPECT_EQ(s.xres, 640);
  EXPECT_EQ(s.yres, 480);
  EXPECT_EQ(s.draw_fps, 3);
  // Overlong values are cut to the widths of their fields.
  EXPECT_EQ(std::string(s.track.data()), std::string(kTrackNameChars, 'a'));
  EXPECT_EQ(std::string(s.server_name.data()), std::string(kServerNameChars, 's'));
}

TEST_F(ConfigTest, LineOfExactlyTheBufferSizeIsWhole) {
  // With its newline the line is 1023 bytes and fits the buffer, so it counts as whole and the
  // next line reads normally.
  const std::string line = "track=" + std::string(1022 - 6, 't') + "\n";  // 1023 bytes
  ASSERT_EQ(line.size(), 1023u);
  const Settings s = read_text(line + "xres=800\n");
  EXPECT_EQ(s.xres, 800);
  EXPECT_EQ(std::string(s.track.data()), std::string(kTrackNameChars, 't'));
}

// Changes every written key away from its default.
void change_everything(Settings& s) {
  // Every value moves off its default, so a key missing from either writing or reading shows up. A
  // slot's index becomes (index + 1 + i % 3) % 5, and adding 1 to 3 modulo 5 moves any index from
  // 0 to 4; for example, Empty 0 at i = 2 becomes 3.
  s.xres = 1280;
  s.yres = 1024;
  s.draw_fps = 1;
  s.draw_time = 2;
  s.draw_ping = 0;
  s.draw_speed = 3;
  s.spy = 1;
  set_text(s.track.data(), kTrackNameChars, "dunes");
  s.record.index = 1;
  s.skill.index = 2;
  s.minutes.value = 12;
  s.laps.value = 7;
  for (size_t i = 0; i < s.slots.size(); ++i)
    s.slots[i].index = (s.slots[i].index + 1 + static_cast<int>(i % 3)) % 5;
  s.ghost_fade_distance.value = 23;
  s.time_trial_abort.index = 0;
  // Two sizes are listed so that "1024x768" is a valid choice, at index 3 after the two fixed
  // items and 800x600.
  set_video_modes(s, {{800, 600, 32}, {1024, 768, 32}});
  set_choice_by_text(s.video_mode, "1024x768");
  set_text(s.server_name.data(), kServerNameChars, "race.example:4444");
  for (size_t i = 0; i < s.server_name_hist.size(); ++i)
    set_text(s.server_name_hist[i].data(), kServerNameChars,
             ("host" + std::to_string(i)).c_str());
  s.ground_detail.value = 33;
  s.ground_texture_detail.value = 4;
  s.ground_texture_dim.index = 5;
  s.ground_mipmaps.index = 0;
  s.texture_compress.index = 2;
  s.render_texture.index = 4;
  s.use_shader.index = 0;
  s.roost_density.value = 420;
  s.reshade_delay.value = 19;
  s.lens_flare.index = 0;
  s.reflections.index = 0;
  s.hide_rider.index = 1;
  s.rigid_camera.index = 1;
  s.model_detail.value = 99;
  s.model_texture_detail.value = 2;
  s.fov.value = 75;
  // 0.40625 is 13/32, exact in binary and printed with six decimals as 0.406250, so it reads back
  // equal.
  s.first_person_height.value = 0.40625;
  s.first_person_angle.value = 13;
  s.third_person_height.value = 11;
  s.third_person_distance.value = 6;
  s.volume.value = 3;
  s.comp_volume.value = 1;
  s.playback_mode.index = 1;
  s.billboard_optimize_lookahead = 2;
  s.message_lines = 9;
  s.demo_backups = 4;
  s.map_scale = 0.25;
  // Even-numbered controls get key names f1, f3 and so on, and odd ones get an axis with the range
  // -0.5..0.75 and no key.
  for (size_t i = 0; i < s.controls.size(); ++i) {
    InputControl& c = s.controls[i];
    if (i % 2 == 0) {
      c.key_name = "f" + std::to_string(i + 1);
    } else {
      c.key_name.clear();
      c.axis_name = "joy0 axis " + std::to_string(i);
      c.low = -0.5f;
      c.high = 0.75f;
    }
  }
}

TEST_F(ConfigTest, EveryKeyRoundTrips) {
  change_everything(s_);
  const std::string first = written(s_);
  // The bike setup block has tests of its own.
  auto settings_lines = [](const std::string& text) {
    std::vector<std::string> out;
    bool in_setup = false;
    for (const std::string& l : lines_of(text)) {
      // The flag is set before the push on the bike= line and cleared after it on
      // rider_mass_distribution=, so both boundary lines and everything between them are left out.
      if (l.rfind("bike=", 0) == 0) in_setup = true;
      if (!in_setup) out.push_back(l);
      if (l.rfind("rider_mass_distribution=", 0) == 0) in_setup = false;
    }
    return out;
  };
  const std::vector<std::string> changed = settings_lines(first);
  const std::vector<std::string> fresh = settings_lines(default_file());
  ASSERT_EQ(changed.size(), fresh.size());
  // Line by line, the keys must match the fresh file in order while every value differs.
  for (size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_NE(changed[i], fresh[i]);
    EXPECT_EQ(changed[i].substr(0, changed[i].find('=')), fresh[i].substr(0, fresh[i].find('=')));
  }

  Settings back;
  reset_settings(back);
  // The record must list the same sizes, or "video_mode=1024x768" would match no choice and stay
  // at its default.
  set_video_modes(back, {{800, 600, 32}, {1024, 768, 32}});
  read_config(back);
  // Writing out what was read must reproduce the first file byte for byte.
  EXPECT_EQ(written(back), first);
  EXPECT_EQ(back.video_mode.index, 3);
  EXPECT_EQ(back.first_person_height.value, 0.40625);
  EXPECT_EQ(back.controls[1].axis_name, "joy0 axis 1");
  EXPECT_EQ(back.controls[1].low, -0.5f);
  EXPECT_EQ(back.controls[2].key_name, "f3");
}

TEST_F(ConfigTest, BindingWithNeitherKeyNorAxisWritesNoLine) {
  // Index 3 is written as left_key; with both names empty it gets no line at all, while its
  // neighbour right_key is still written.
  s_.controls[3].key_name.clear();
  const std::string text = written(s_);
  EXPECT_EQ(text.find("left_key="), std::string::npos);
  EXPECT_NE(text.find("right_key=(k)right\n"), std::string::npos);
  // Read back, the binding keeps its default since the line is missing.
  const Settings back = read_text(text);
  EXPECT_EQ(back.controls[3].key_name, "left");
}

// A config file may carry bike setup keys among the settings. They land in bike_setup(), the short
// bike name resolves to its full name, and write_config puts the whole block between
// time_trial_abort and video_mode.
TEST_F(ConfigTest, ConfigFileCarriesTheSetupBlock) {
  test::write_file(home_ / "config",
                   "laps=7\nbike=rmz250\nleveling=33\nstop_wheelies=No\nfov=100\n");
  Settings st;
  reset_settings(st);
  read_config(st);
  EXPECT_DOUBLE_EQ(st.laps.value, 7);
  EXPECT_DOUBLE_EQ(st.fov.value, 100);
  EXPECT_STREQ(bike_setup().bike_name(), "rmz250(2008)");
  EXPECT_DOUBLE_EQ(bike_setup().leveling.value, 33);
  EXPECT_STREQ(bike_setup().stop_wheelies.text(), "No");

  ASSERT_TRUE(write_config(st));
  const std::string text = test::read_file(home_ / "config");
  const size_t before = text.find("\ntime_trial_abort=");
  const size_t bike = text.find("\nbike=rmz250(2008)\n");
  const size_t last = text.find("\nrider_mass_distribution=");
  const size_t after = text.find("\nvideo_mode=");
  ASSERT_NE(before, std::string::npos);
  ASSERT_NE(bike, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  EXPECT_LT(before, bike);
  EXPECT_LT(bike, last);
  EXPECT_LT(last, after);
  EXPECT_NE(text.find("\nleveling=33.000000\n"), std::string::npos);
}

TEST_F(ConfigTest, WriteReplacesTheWholeFileAndLeavesNoTemporary) {
  // Old content far longer than the new file must not survive past its end, and afterwards the
  // home folder holds config alone, with no temporary or backup.
  test::write_file(config_path(), std::string(50000, '#') + "\nold=1\n");
  EXPECT_EQ(written(s_), default_file());
  std::vector<std::string> names;
  for (const auto& e : fsys::directory_iterator(home_.path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config"});
}

TEST_F(ConfigTest, UnwritableHomeWritesNothing) {
  // The home root lies below a regular file and cannot be created, so write_config returns false.
  test::write_file(home_ / "blocker", "a file, not a folder");
  test::use_roots(home_ / "blocker/home", home_ / "blocker/data");
  EXPECT_FALSE(write_config(s_));
}

// ---- hostile files --------------------------------------------------------------------

TEST_F(ConfigTest, ValidFilesSayNothing) {
  // A fresh file and a fully changed one produce no messages. So do blank lines, a line of "\r" or
  // spaces, and the older keys ground_texture_distance and use_fbo.
  EXPECT_EQ(said_reading(default_file()), std::vector<std::string>{});
  change_everything(s_);
  set_video_modes(s_, {});  // the read-back record lists no sizes: keep a listed mode
  EXPECT_EQ(said_reading(written(s_) + "\n\r\n  \nground_texture_distance=3\nuse_fbo=No\n"),
            std::vector<std::string>{});
}

// Each bad line gives exactly one message and leaves its setting as it was. Unknown keys are
// quoted as they stand, leading space included; values over 40 characters are cut to 40 with
// "..."; an escape byte shows as '?'; and binding ranges beyond the float range, 1e999 or 1e39,
// are refused.
TEST_F(ConfigTest, EachUnreadableLineSaysWhyAndKeepsTheSetting) {
  struct Case {
    std::string text;
    std::string says;  // the one message, after "config line N: "
    std::function<bool(const Settings&)> kept;
  };
  const std::string hist127(127, 'h');
  const Case cases[] = {
      {"colour=red\n", "unknown key \"colour\" ignored",
       [](const Settings& s) { return s.xres == 640; }},
      {" fov=20\n", "unknown key \" fov\" ignored",
       [](const Settings& s) { return s.fov.value == 110; }},
      {"=5\n", "unknown key \"\" ignored", [](const Settings& s) { return s.xres == 640; }},
      {"xres=wide\n", "can't read xres=\"wide\"; it stays as it was",
       [](const Settings& s) { return s.xres == 640; }},
      {"fov=abc\n", "can't read fov=\"abc\"; it stays as it was",
       [](const Settings& s) { return s.fov.value == 110; }},
      {"skill=expert\n", "can't read skill=\"expert\"; it stays as it was",
       [](const Settings& s) { return s.skill.index == 0; }},
      {"map_scale=big\n", "can't read map_scale=\"big\"; it stays as it was",
       [](const Settings& s) { return s.map_scale == 1; }},
      {"use_fbo=maybe\n", "can't read use_fbo=\"maybe\"; it stays as it was",
       [](const Settings& s) { return std::string(s.render_texture.text()) == "Software"; }},
      {"server_name_hist01=" + hist127 + "\n",
       "can't read server_name_hist01=\"" + std::string(40, 'h') + "...\"; it stays as it was",
       [](const Settings& s) { return s.server_name_hist[1][0] == '\0'; }},
      {"throttle_key=(1e999,1)Joy1 axis 0\n",
       "can't read throttle_key=\"(1e999,1)Joy1 axis 0\"; it stays as it was",
       [](const Settings& s) {
         return s.controls[0].key_name == "x" && s.controls[0].axis_name.empty();
       }},
      {"left_key=(-1,1e39)Joy1 axis 0\n",
       "can't read left_key=\"(-1,1e39)Joy1 axis 0\"; it stays as it was",
       [](const Settings& s) { return s.controls[3].key_name == "left"; }},
      {"nonsense\n", "no \"=\" in the line; ignored",
       [](const Settings& s) { return s.xres == 640; }},
      {"\033[31mxres=1\n", "unknown key \"?[31mxres\" ignored",
       [](const Settings& s) { return s.xres == 640; }},
  };
  for (const Case& c : cases) {
    Settings s;
    // A valid line before it: the message counts lines from 1.
    const std::vector<std::string> said = said_reading("yres=600\n" + c.text, &s);
    EXPECT_EQ(said, std::vector<std::string>{std::string("config line 2: ") + c.says}) << c.text;
    EXPECT_TRUE(c.kept(s)) << c.text;
    EXPECT_EQ(s.yres, 600) << c.text;
  }
}

TEST_F(ConfigTest, CutLinesSaySo) {
  const std::string first = "track=" + std::string(2000, 'a') + "xres=5\n";
  // 1023 characters and the newline: the buffer holds all of it but the newline.
  const std::string whole = "server_name=" + std::string(1023 - 12, 's') + "\n";
  const std::string third = std::string(5000, 'q') + "yres=7\n";
  Settings s;
  const std::vector<std::string> said = said_reading(first + whole + third + "draw_fps=3", &s);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "config line 1: longer than 1023 characters; the rest of it is ignored",
                      "config line 3: longer than 1023 characters; the rest of it is ignored",
                      "config line 3: no \"=\" in the line; ignored"}));
  EXPECT_EQ(std::string(s.track.data()), std::string(kTrackNameChars, 'a'));
  EXPECT_EQ(s.xres, 640);
  EXPECT_EQ(s.yres, 480);
  EXPECT_EQ(s.draw_fps, 3);
}

TEST_F(ConfigTest, AFileOfJunkSaysAFewThingsAndCountsTheRest) {
  std::string junk;
  // Of 100 unknown keys, the first 16 get a message each and one summary counts the other 84. The
  // valid xres line adds nothing, giving 17 messages in all.
  for (int i = 0; i < 100; ++i) junk += "junk" + std::to_string(i) + "=1\n";
  const std::vector<std::string> said = said_reading(junk + "xres=800\n");
  ASSERT_EQ(said.size(), 17u);
  EXPECT_EQ(said[0], "config line 1: unknown key \"junk0\" ignored");
  EXPECT_EQ(said[15], "config line 16: unknown key \"junk15\" ignored");
  EXPECT_EQ(said[16], "config: 84 more lines could not be read");
}

TEST_F(ConfigTest, ALineOnItsOwnSaysWhyWithoutANumber) {
  clear_messages();
  Settings s;
  reset_settings(s);
  // Applied outside a file reading, a bad line's message has no line number, and laps stays at 5.
  apply_config_line(s, "laps=many\n");
  EXPECT_EQ(s.laps.value, 5);
  EXPECT_STREQ(message_line(0), "config: can't read laps=\"many\"; it stays as it was");
}

TEST_F(ConfigTest, HostileBindingsStartWithWhatCanBeResolved) {
  Settings s;
  // The nan and inf ranges read without a message and are kept as key names, as the checks below
  // show. Only left_key's 1e400, beyond the float range, is refused, so left keeps its default.
  const std::vector<std::string> read_said = said_reading(
      "throttle_key=(nan,1)Joy1 axis 0\nclutch_key=(k)no such key\n"
      "front_brake_key=(inf,1)Joy1 axis 0\nleft_key=(1e400,-1)Joy1 axis 0\n",
      &s);
  EXPECT_EQ(read_said.size(), 1u);  // the left key's range; the others are names
  // The platform knows every default name and nothing else.
  ControlState state;
  state.bindings = &s.controls;
  // The fake lookup knows only the default key names, giving control i the code 0x1000 + i and
  // refusing anything else.
  state.source.lookup_button = [](const char* name, uint32_t* code) {
    for (size_t i = 0; i < control_table().size(); ++i) {
      if (std::string(control_table()[i].default_key) == name) {
        *code = 0x1000u + static_cast<uint32_t>(i);
        return true;
      }
    }
    return false;
  };
  clear_messages();
  // Each unresolved name posts a message and leaves code 0. Messages come in control order,
  // throttle oldest and clutch newest, which puts the throttle at index 2.
  resolve_bindings(state);
  EXPECT_EQ(s.controls[0].key_name, "(nan,1)Joy1 axis 0");
  EXPECT_EQ(s.controls[0].key_code, 0u);
  EXPECT_EQ(s.controls[5].key_code, 0u);
  EXPECT_EQ(s.controls[3].key_code, 0x1003u);  // the default stayed
  for (size_t i = 6; i < s.controls.size(); ++i) EXPECT_EQ(s.controls[i].key_code, 0x1000u + i);
  ASSERT_EQ(message_list().next, 3);
  EXPECT_NE(std::string(message_line(2)).find("(nan,1)Joy1 axis 0"), std::string::npos);
  EXPECT_NE(std::string(message_line(1)).find("(inf,1)Joy1 axis 0"), std::string::npos);
  EXPECT_NE(std::string(message_line(0)).find("no such key"), std::string::npos);
  // What the file said is what is written back, even where it could not be resolved.
  const std::string text = written(s);
  // The unresolved text is written back under the "(k)" prefix exactly as it was read.
  EXPECT_NE(text.find("\nthrottle_key=(k)(nan,1)Joy1 axis 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nleft_key=(k)left\n"), std::string::npos);
}

TEST(ConfigBindings, ARangeThatIsNotFiniteChangesNothing) {
  InputControl c;
  c.key_name = "q";
  // 1e999 does not fit a double, and 3.5e38 and 1e39 exceed the largest float, about 3.4e38.
  // Leading spaces are skipped before the range, so the fourth case fails on 1e39 too. Each is
  // refused, and the binding stays "q" with no axis.
  const char* const bad[] = {"(1e999,1)a", "(0,-1e999)a", "(3.5e38,0)a", "  (1,1e39)a"};
  for (const char* v : bad) {
    EXPECT_FALSE(parse_binding(c, v)) << v;
    EXPECT_EQ(c.key_name, "q") << v;
    EXPECT_TRUE(c.axis_name.empty()) << v;
  }
  // 3.4e38 lies just inside the float range, so this range is accepted and replaces the key with
  // the axis "a".
  EXPECT_TRUE(parse_binding(c, "(3.4e38,-3.4e38)a"));
  EXPECT_EQ(c.axis_name, "a");
  EXPECT_TRUE(c.key_name.empty());
}

TEST(ConfigSetters, SliderAndTextAndChoice) {
  // The slider starts at 5 within 0..10 with a step of 1. Values are clamped but not rounded to
  // the step, and empty text is refused without any change.
  SliderSetting sl{"s", 5, 1, 0, 10};
  EXPECT_TRUE(set_slider_from_text(sl, "-3"));
  EXPECT_EQ(sl.value, 0);
  EXPECT_TRUE(set_slider_from_text(sl, "7.25"));
  EXPECT_EQ(sl.value, 7.25);  // the step is not applied
  EXPECT_FALSE(set_slider_from_text(sl, ""));
  EXPECT_EQ(sl.value, 7.25);

  char buf[6];
  // At most 5 characters are copied into the 6-byte buffer, which leaves room for the terminator.
  set_text(buf, 5, "abcdefgh");
  EXPECT_STREQ(buf, "abcde");

  // With "B" listed twice, the first match, index 1, is taken, and matching is case-sensitive.
  ChoiceSetting c{"c", {"A", "B", "B"}, 0};
  EXPECT_TRUE(set_choice_by_text(c, "B"));
  EXPECT_EQ(c.index, 1);
  EXPECT_FALSE(set_choice_by_text(c, "b"));
  EXPECT_EQ(c.index, 1);
}

TEST(ConfigSetters, VideoModesKeepTheChoiceWhileListed) {
  Settings s;
  reset_settings(s);
  // The list is the two fixed items followed by one item per listed size, with 640x480 left out.
  // When a new list arrives, the choice is kept by its text while that text is still listed, and
  // video_mode_sizes is indexed by the choice index. With no sizes, the choice falls back to the
  // first item.
  set_video_modes(s, {{800, 600, 32}, {640, 480, 16}, {1024, 768, 32}});
  ASSERT_EQ(s.video_mode.items,
            (std::vector<std::string>{"Default Fullscreen", "Windowed", "800x600", "1024x768"}));
  s.video_mode.index = 2;
  set_video_modes(s, {{640, 480, 16}, {800, 600, 16}});
  EXPECT_STREQ(s.video_mode.text(), "800x600");
  EXPECT_EQ(s.video_mode_sizes[static_cast<size_t>(s.video_mode.index)].width, 800);
  set_video_modes(s, {});
  EXPECT_STREQ(s.video_mode.text(), "Default Fullscreen");
}

TEST(ConfigSetters, ServerHistory) {
  Settings s;
  reset_settings(s);
  // The history holds 16 names, newest first, so the 17th push drops the oldest, h0.
  for (int i = 0; i < 17; ++i) push_server_history(s, ("h" + std::to_string(i)).c_str());
  EXPECT_STREQ(s.server_name_hist[0].data(), "h16");
  EXPECT_STREQ(s.server_name_hist[15].data(), "h1");  // h0 dropped
  // Pushing the name that is already first changes nothing, an empty name is ignored, and an older
  // name moves to the front instead of appearing twice.
  push_server_history(s, "h16");
  EXPECT_STREQ(s.server_name_hist[1].data(), "h15");  // already first: unchanged
  push_server_history(s, "");
  EXPECT_STREQ(s.server_name_hist[0].data(), "h16");
  push_server_history(s, "h3");  // an older entry moves to the front as a new one
  EXPECT_STREQ(s.server_name_hist[0].data(), "h3");
  EXPECT_STREQ(s.server_name_hist[1].data(), "h16");
  clear_server_history(s);
  for (const auto& h : s.server_name_hist) EXPECT_EQ(h[0], '\0');
}

TEST(ConfigBindings, FormatAndParse) {
  InputControl c;
  // Parsing strips one "(k)" and formatting adds it back to every key name, so "(k)(k)x" survives
  // a round trip.
  parse_binding(c, "(k)(k)x");
  EXPECT_EQ(c.key_name, "(k)x");  // one prefix only
  EXPECT_EQ(format_binding(c), "(k)(k)x");
  parse_binding(c, "(-1.0,1.0)cursor-x");
  // Ranges print with six decimals and an axis leaves key_code at 0. Empty text resets the range
  // to 0..1 and formats as empty.
  EXPECT_EQ(format_binding(c), "(-1.000000,1.000000)cursor-x");
  EXPECT_EQ(c.key_code, 0);
  parse_binding(c, "");
  EXPECT_EQ(format_binding(c), "");
  EXPECT_EQ(c.low, 0.0f);
  EXPECT_EQ(c.high, 1.0f);
}

TEST(DetailSettingsTest, FreshDefaultsFollowFromTheSettings) {
  Settings s;
  reset_settings(s);
  DetailSettings d;
  // The stale values set in d must all be overwritten from the settings.
  d.xres = 1;
  d.ground_texture_size = 1;
  d.lod_scale = 5;
  compute_detail_settings(s, d);
  const DetailSettings fresh;
  EXPECT_EQ(d.xres, 640);
  EXPECT_EQ(d.yres, 480);
  EXPECT_EQ(d.roost_frequency, fresh.roost_frequency);
  EXPECT_EQ(d.model_texture_reduction, 1);
  EXPECT_EQ(d.ground_texture_reduction, 1);
  EXPECT_EQ(d.ground_texture_size, 64);
  EXPECT_EQ(d.texture_compression, 0);
  EXPECT_EQ(d.reflections, 1);
  EXPECT_FLOAT_EQ(d.terrain_detail_factor, 0.00178571429f);  // 0.125 over the detail of 70
  EXPECT_FLOAT_EQ(d.lod_bias, 0);
  EXPECT_FLOAT_EQ(d.lod_scale, 1);
  EXPECT_TRUE(d.use_mipmaps);
}

TEST(DetailSettingsTest, DerivedValues) {
  struct Case {
    double model_detail, texture_detail, ground_levels, ground_detail;
    int dim, reduction_model, reduction_ground, size;
    float bias, scale, factor;
  };
  // In these rows, size is 32 doubled for each dim step: 0 gives 32, 2 gives 128 and 5 gives 1024.
  // Both reductions fall as their details rise: 0 gives 10, 10 gives 0, 3.7 gives 6 and 6.2 gives
  // 3. The terrain factor is 0.125 over the ground detail, so 0.125 / 50 = 0.0025, and a detail of
  // 0 gives 0.125, the same as 1.
  const Case cases[] = {
      {0, 0, 10, 100, 0, 10, 0, 32, 50, 8, 0.00125f},
      {100, 10, 0, 1, 5, 0, 10, 1024, 0, 0, 0.125f},
      {20, 3.7, 6.2, 50, 2, 6, 3, 128, 25, 4.096f, 0.0025f},
      {60, 9, 9, 0, 3, 1, 1, 256, 0, 0.8f, 0.125f},  // a detail of 0 stays finite
  };
  for (const Case& c : cases) {
    Settings s;
    reset_settings(s);
    s.model_detail.value = c.model_detail;
    s.model_texture_detail.value = c.texture_detail;
    s.ground_texture_detail.value = c.ground_levels;
    s.ground_detail.value = c.ground_detail;
    s.ground_texture_dim.index = c.dim;
    DetailSettings d;
    compute_detail_settings(s, d);
    EXPECT_EQ(d.model_texture_reduction, c.reduction_model) << c.model_detail;
    EXPECT_EQ(d.ground_texture_reduction, c.reduction_ground) << c.model_detail;
    EXPECT_EQ(d.ground_texture_size, c.size);
    EXPECT_NEAR(d.lod_bias, c.bias, 1e-4) << c.model_detail;
    EXPECT_NEAR(d.lod_scale, c.scale, 1e-4) << c.model_detail;
    EXPECT_NEAR(d.terrain_detail_factor, c.factor, 1e-7) << c.ground_detail;
  }
  Settings s;
  reset_settings(s);
  set_choice_by_text(s.ground_mipmaps, "No");
  DetailSettings d;
  compute_detail_settings(s, d);
  EXPECT_TRUE(d.use_mipmaps);  // decided once the window exists
  // The window step is what takes the "No" into use_mipmaps.
  apply_window_detail_settings(s, d);
  EXPECT_FALSE(d.use_mipmaps);
}

}  // namespace
}  // namespace ks

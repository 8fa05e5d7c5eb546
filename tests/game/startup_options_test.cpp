/*
 * Tests the command-line parser, which fills settings, detail settings and start-up options, and
 * the option matcher beneath it. The matcher walks a cursor over the arguments: each call either
 * consumes an option and any value it takes, or leaves the cursor alone. A value option that meets
 * "--" ends option parsing, after which everything left is a file. parse_command_line reports one
 * of run, exit (with a status and error text), help, version or open_home. The tables check
 * accepted values and their clamping, each failure's exact message, and how --connect fills the
 * server history.
 */
#include "game/startup_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/config.h"
#include "game/detail_settings.h"

namespace ks {
namespace {

// Everything one parse writes to, so each case starts from fresh state.
struct Parsed {
  Settings s;
  DetailSettings d;
  StartupOptions o;
  CommandLineResult r;
};

// Puts a program name first, as a real argv has. The strings in args outlive the call, so their
// c_str() pointers stay valid while it parses.
Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  reset_settings(p.s);
  p.o.no_mmx = true;  // as on a processor without MMX: --nommx logs nothing
  std::vector<const char*> argv = {"kessra"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  p.r = parse_command_line(static_cast<int>(argv.size()), argv.data(), p.s, p.d, p.o);
  return p;
}

// Brackets each argument so a failure message shows where one argument ends and the next begins.
std::string join(const std::vector<std::string>& args) {
  std::string t;
  for (const std::string& a : args) t += "[" + a + "]";
  return t;
}

// ---- the matcher -----------------------------------------------------------------------

TEST(OptionMatcher, Rules) {
  const char* args[] = {"--width", "800", "--width=640", "--width", "--", "--fugly"};
  // Six arguments are left and option parsing is still open. Each match consumes from the front
  // and lowers count.
  ArgCursor c{6, args, false};
  // An option that does not match leaves the cursor where it was.
  EXPECT_FALSE(match_option(c, "--height", true).matched);
  EXPECT_EQ(c.count, 6);
  // "--width" with a separate value consumes two arguments, so count goes from 6 to 4.
  OptionMatch m = match_option(c, "--width", true);
  EXPECT_TRUE(m.matched);
  EXPECT_STREQ(m.value, "800");
  EXPECT_EQ(c.count, 4);
  // The "=" form carries its value inside one argument, so count goes from 4 to 3.
  m = match_option(c, "--width", true);
  EXPECT_STREQ(m.value, "640");
  EXPECT_EQ(c.count, 3);
  // The value of "--width" here is the next argument even though it is "--".
  m = match_option(c, "--width", true);
  EXPECT_STREQ(m.value, "--");
  EXPECT_EQ(c.count, 1);
  // A flag option written with "=" does not match.
  EXPECT_FALSE(match_option(c, "--fugly=", false).matched);
  EXPECT_TRUE(match_option(c, "--fugly", false).matched);
  EXPECT_EQ(c.count, 0);
  EXPECT_FALSE(match_option(c, "--fugly", false).matched);  // nothing left
}

TEST(OptionMatcher, DoubleDashEndsOptions) {
  const char* args[] = {"--", "--fugly"};
  ArgCursor c{2, args, false};
  // A flag option standing at "--" neither matches nor consumes it.
  EXPECT_FALSE(match_option(c, "--fugly", false).matched);  // only value options see "--"
  EXPECT_EQ(c.count, 2);
  // A value option at "--" consumes it and sets end_of_options. From then on no option matches,
  // and the "--fugly" left behind stays in place as a file.
  EXPECT_FALSE(match_option(c, "--track", true).matched);
  EXPECT_TRUE(c.end_of_options);
  EXPECT_EQ(c.count, 1);
  EXPECT_FALSE(match_option(c, "--fugly", false).matched);
  EXPECT_EQ(c.count, 1);
}

TEST(OptionMatcher, ValueMissingAtTheEnd) {
  const char* args[] = {"--track"};
  ArgCursor c{1, args, false};
  // A value option given as the last argument still matches, but with a null value.
  // parse_command_line reports that as a bad arg.
  const OptionMatch m = match_option(c, "--track", true);
  EXPECT_TRUE(m.matched);
  EXPECT_EQ(m.value, nullptr);
  EXPECT_EQ(c.count, 0);
}

TEST(OptionMatcher, PrefixIsNotAMatch) {
  const char* args[] = {"--tracks=a", "--trac=a"};
  ArgCursor c{2, args, false};
  // The option part of the argument must equal the name exactly: "--tracks" is too long and
  // "--trac" too short.
  EXPECT_FALSE(match_option(c, "--track", true).matched);
  // Steps past the first argument by hand so the second is tested on its own.
  c.args++;
  c.count--;
  EXPECT_FALSE(match_option(c, "--track", true).matched);
}

// ---- accepted values -------------------------------------------------------------------

struct Accepted {
  std::vector<std::string> args;
  // Predicate over the whole parse result that must be true for the row's arguments.
  std::function<bool(const Parsed&)> holds;
};

TEST(CommandLine, AcceptedValues) {
  // The expected numbers show the clamping. --erode scales by 1024 and caps at 100 (150 gives
  // 102400, 0.5 gives 512, 0.0009 falls below one and gives 0). --fake-lag turns milliseconds into
  // seconds capped at 1 (250 gives 0.25). Roost frequency stays within 0 to 1000, lod scale within
  // 1e-6 to 1e6, and max detail distance 30 sets fade-out to 35. When an option repeats, the later
  // one wins.
  const Accepted cases[] = {
      {{}, [](const Parsed& p) { return p.o.file.empty() && p.d.verbose == 0; }},
      {{"--fugly"}, [](const Parsed& p) { return p.d.flat_shading; }},
      {{"--nosound"}, [](const Parsed& p) { return p.o.no_sound; }},
      {{"--novertexarrays"}, [](const Parsed& p) { return p.d.no_vertex_arrays; }},
      {{"--learn"}, [](const Parsed& p) { return p.o.learn; }},
      {{"--learn", "--nolearn"}, [](const Parsed& p) { return !p.o.learn; }},
      {{"--nommx"}, [](const Parsed& p) { return p.o.no_mmx; }},
      {{"--debug"}, [](const Parsed& p) { return p.d.verbose == 1; }},
      {{"--super-debug"}, [](const Parsed& p) { return p.d.verbose == 2; }},
      {{"--super-debug", "--debug"}, [](const Parsed& p) { return p.d.verbose == 1; }},
      {{"--practice"}, [](const Parsed& p) { return p.d.practice; }},
      {{"--warp"}, [](const Parsed& p) { return p.o.warp; }},
      {{"--texture-detail=7"},
       [](const Parsed& p) {
         // Both texture reductions are kept within 0 to 4, so 7 becomes 4.
         return p.d.model_texture_reduction == 4 && p.d.ground_texture_reduction == 4;
       }},
      {{"--texture-detail", "-2"},
       [](const Parsed& p) {
         // -2 is raised to the lower bound 0 for both reductions.
         return p.d.model_texture_reduction == 0 && p.d.ground_texture_reduction == 0;
       }},
      {{"--ground-texture-detail", "3"},
       [](const Parsed& p) {
         // The ground option touches only the ground reduction; the model reduction keeps its
         // starting value of 1.
         return p.d.ground_texture_reduction == 3 && p.d.model_texture_reduction == 1;
       }},
      {{"--ground-texture-detail=9"}, [](const Parsed& p) { return p.d.ground_texture_reduction == 4; }},
      {{"--roostfrequency", "5000"}, [](const Parsed& p) { return p.d.roost_frequency == 1000; }},
      {{"--roostfrequency", "-5"}, [](const Parsed& p) { return p.d.roost_frequency == 0; }},
      {{"--roostfrequency", "250"}, [](const Parsed& p) { return p.d.roost_frequency == 250; }},
      {{"--erode", "150"}, [](const Parsed& p) { return p.o.erosion_rate == 102400; }},
      {{"--erode", "-3"}, [](const Parsed& p) { return p.o.erosion_rate == 0; }},
      {{"--erode", "0.5"}, [](const Parsed& p) { return p.o.erosion_rate == 512; }},
      {{"--erode", "0.0009"}, [](const Parsed& p) { return p.o.erosion_rate == 0; }},
      {{"--detail", "0.01"}, [](const Parsed& p) { return p.d.terrain_detail_factor == 0.01f; }},
      {{"--max-detail-distance", "30"},
       [](const Parsed& p) { return p.d.max_detail_distance == 30 && p.d.fade_out_distance == 35; }},
      {{"--lod-scale", "0"}, [](const Parsed& p) { return p.d.lod_scale == 1e-6f; }},
      {{"--lod-scale", "1e9"}, [](const Parsed& p) { return p.d.lod_scale == 1e6f; }},
      {{"--lod-scale", "2.5"}, [](const Parsed& p) { return p.d.lod_scale == 2.5f; }},
      {{"--lod-bias", "-12.5"}, [](const Parsed& p) { return p.d.lod_bias == -12.5f; }},
      {{"--lock-fps", "60"}, [](const Parsed& p) { return p.o.lock_fps == 60; }},
      {{"--fake-lag", "2500"}, [](const Parsed& p) { return p.o.fake_lag == 1; }},
      {{"--fake-lag", "250"}, [](const Parsed& p) { return p.o.fake_lag == 0.25; }},
      {{"--fake-lag", "-1"}, [](const Parsed& p) { return p.o.fake_lag == 0; }},
      {{"--fake-loss", "101"}, [](const Parsed& p) { return p.o.fake_loss == 100; }},
      {{"--fake-loss", "7"}, [](const Parsed& p) { return p.o.fake_loss == 7; }},
      {{"--record-audio", "out.raw"}, [](const Parsed& p) { return p.o.record_audio == "out.raw"; }},
      {{"--record-video"}, [](const Parsed& p) { return p.o.record_video; }},
      {{"--rotate-lineup", "3"}, [](const Parsed& p) { return p.o.rotate_lineup == 3; }},
      {{"--rotate-lineup", "x"}, [](const Parsed& p) { return p.o.rotate_lineup == 0; }},
      {{"--editor"}, [](const Parsed& p) { return p.o.editor; }},
      {{"--hidden-pause"}, [](const Parsed& p) { return !p.o.show_pause && p.o.show_hud; }},
      {{"--hidden-hud"}, [](const Parsed& p) { return p.o.show_pause && !p.o.show_hud; }},
      {{"--bikes", "8"},
       [](const Parsed& p) { return p.r.err == "--bikes doesn't do anything anymore\n"; }},
      {{"--width", "1024", "--height=768"},
       [](const Parsed& p) { return p.d.xres == 1024 && p.d.yres == 768; }},
      {{"--depth", "32", "--zdepth", "24"},
       [](const Parsed& p) { return p.o.colour_bits == 32 && p.o.depth_bits == 24; }},
      {{"--draw-fps", "1", "--draw-time", "2", "--draw-ping", "0", "--draw-speed", "4",
        "--draw-render-stats", "5"},
       [](const Parsed& p) {
         // The four --draw-* values land in the settings, while render stats goes to the start-up
         // options.
         return p.s.draw_fps == 1 && p.s.draw_time == 2 && p.s.draw_ping == 0 &&
                p.s.draw_speed == 4 && p.o.draw_render_stats == 5;
       }},
      {{"--accurate-skip"}, [](const Parsed& p) { return p.o.accurate_skip; }},
      {{"--track", "dunes"}, [](const Parsed& p) { return p.o.track == "dunes"; }},
      {{"--password=s3cret"}, [](const Parsed& p) { return p.o.password == "s3cret"; }},
      {{"--chase-center", "1,2.5,-3"},
       [](const Parsed& p) {
         // Three comma-separated numbers fill the three components in order, and fractions and
         // signs are read.
         return p.o.chase_center[0] == 1 && p.o.chase_center[1] == 2.5f &&
                p.o.chase_center[2] == -3;
       }},
      {{"--glfinish"}, [](const Parsed& p) { return p.o.glfinish; }},
      {{"--print-orientation"}, [](const Parsed& p) { return p.o.print_orientation; }},
      {{"demo.ksdemo"}, [](const Parsed& p) { return p.o.file == "demo.ksdemo"; }},
      {{"--", "-x"}, [](const Parsed& p) { return p.o.file == "-x"; }},
      {{"--"}, [](const Parsed& p) { return p.o.file.empty(); }},
      {{"--fugly", "--", "--fugly"},
       [](const Parsed& p) { return p.d.flat_shading && p.o.file == "--fugly"; }},
      {{"--track", "--", "x"}, [](const Parsed& p) { return p.o.track == "--" && p.o.file == "x"; }},
      {{"a.ksdemo", "--debug"}, [](const Parsed& p) { return p.o.file == "a.ksdemo" && p.d.verbose == 1; }},
  };
  // --bikes and an unreadable --rotate-lineup still give action run. The first only leaves a note
  // in err; the second leaves the value at 0.
  for (const Accepted& c : cases) {
    const Parsed p = parse(c.args);
    // err is printed so that an unexpected refusal shows its message.
    EXPECT_EQ(p.r.action, CommandLineAction::run) << join(c.args) << " " << p.r.err;
    EXPECT_TRUE(c.holds(p)) << join(c.args);
  }
}

TEST(CommandLine, DefaultsOfStartupOptions) {
  // A parse starts from these defaults wherever no option overrides them.
  const StartupOptions o;
  EXPECT_EQ(o.colour_bits, 16);
  EXPECT_EQ(o.depth_bits, 16);
  EXPECT_TRUE(o.show_pause);
  EXPECT_TRUE(o.show_hud);
  EXPECT_FALSE(o.learn);
  EXPECT_EQ(o.chase_center[1], 2.52f);
  EXPECT_EQ(o.chase_center[2], 0.52f);
}

// ---- errors ----------------------------------------------------------------------------

struct Failing {
  std::vector<std::string> args;
  // The full error text expected, including each trailing newline.
  const char* err;
};

TEST(CommandLine, ErrorsExitWithStatusOne) {
  // A bad value names its option. A flag with "=", a single-dash word and a lone "-" are bad
  // options. A second file is too many, even after "--". Messages accumulate, so the --bikes note
  // comes before the later error.
  const Failing cases[] = {
      {{"--texture-detail", "x"}, "Bad arg for --texture-detail\n"},
      {{"--texture-detail="}, "Bad arg for --texture-detail\n"},
      {{"--ground-texture-detail", "x"}, "Bad arg for --ground-texture-detail\n"},
      {{"--roostfrequency", "x"}, "Bad arg for --roostfrequency\n"},
      {{"--erode", "x"}, "Bad arg for --erode\n"},
      {{"--detail", "x"}, "Bad arg for --detail\n"},
      {{"--max-detail-distance", "x"}, "Bad arg for --max-detail-distance\n"},
      {{"--lod-scale", "x"}, "Bad arg for --lod-scale\n"},
      {{"--lod-bias", "x"}, "Bad arg for --lod-bias\n"},
      {{"--lock-fps", "x"}, "Bad arg for --lock-fps\n"},
      {{"--fake-lag", "x"}, "Bad arg for --fake-lag\n"},
      {{"--fake-loss", "x"}, "Bad arg for --fake-loss\n"},
      {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
      {{"--chase-center", "1;2;3"}, "Bad arg for --chase-center\n"},
      {{"--width", "wide"}, "Bad arg for --width\n"},
      {{"--fugly=1"}, "bad option '--fugly=1'\n"},
      {{"-x"}, "bad option '-x'\n"},
      {{"--unknown"}, "bad option '--unknown'\n"},
      {{"-"}, "bad option '-'\n"},
      {{"a", "b"}, "Too many files!\n"},
      {{"--", "-a", "-b"}, "Too many files!\n"},
      {{"--bikes", "2", "--fugly=1"},
       "--bikes doesn't do anything anymore\nbad option '--fugly=1'\n"},
  };
  // Every failing row must give exit with status 1 and exactly the expected text.
  for (const Failing& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.r.action, CommandLineAction::exit) << join(c.args);
    EXPECT_EQ(p.r.status, 1) << join(c.args);
    EXPECT_EQ(p.r.err, c.err) << join(c.args);
  }
}

TEST(CommandLine, EveryValueOptionGivenLastIsABadArg) {
  const char* names[] = {"--texture-detail", "--ground-texture-detail", "--roostfrequency",
                         "--erode", "--detail", "--max-detail-distance", "--lod-scale",
                         "--lod-bias", "--lock-fps", "--fake-lag", "--fake-loss",
                         "--record-audio", "--rotate-lineup", "--bikes", "--width", "--height",
                         "--depth", "--zdepth", "--draw-fps", "--draw-time", "--draw-ping",
                         "--draw-speed", "--draw-render-stats", "--track", "--connect",
                         "--password", "--chase-center"};
  // Every option that takes a value, --connect and --chase-center included, is given last with
  // nothing after it.
  for (const char* name : names) {
    // The missing value is reported with the same text as an unreadable value.
    const Parsed p = parse({"--fugly", name});
    EXPECT_EQ(p.r.status, 1) << name;
    EXPECT_EQ(p.r.err, std::string("Bad arg for ") + name + "\n");
  }
}

TEST(CommandLine, OpenHomeHelpAndVersionStopParsing) {
  // --open-home stops parsing at once: the earlier --debug has already taken effect, and the bad
  // option after it raises no error.
  Parsed p = parse({"--debug", "--open-home", "--fugly=1"});
  EXPECT_EQ(p.r.action, CommandLineAction::open_home);
  EXPECT_EQ(p.d.verbose, 1);
  EXPECT_EQ(parse({"--help"}).r.action, CommandLineAction::help);
  // --version also stops parsing, so the two words after it are never counted as files.
  EXPECT_EQ(parse({"--version", "x", "y"}).r.action, CommandLineAction::version);
  // Here "--help" is taken as the value of --track, or as a file after "--", so parsing goes on to
  // run.
  EXPECT_EQ(parse({"--track", "--help"}).r.action, CommandLineAction::run);
  EXPECT_EQ(parse({"--", "--help"}).r.action, CommandLineAction::run);
  // The help text shows value options with a placeholder for the value.
  EXPECT_NE(help_text().find("--texture-detail N"), std::string::npos);
  EXPECT_NE(help_text().find("--print-orientation"), std::string::npos);
}

// ---- --connect and the server history --------------------------------------------------

TEST(CommandLine, ConnectStripsThePrefixAndFillsTheHistory) {
  // The "kessra:" prefix is removed. The rest becomes the server name and the connect address, and
  // goes to the front of the history.
  Parsed p = parse({"--connect", "kessra:race.example:3000"});
  EXPECT_TRUE(p.o.connect);
  EXPECT_STREQ(p.s.server_name.data(), "race.example:3000");
  EXPECT_EQ(p.o.connect_address, "race.example:3000");
  EXPECT_STREQ(p.s.server_name_hist[0].data(), "race.example:3000");
  EXPECT_STREQ(p.s.server_name_hist[1].data(), "");

  // A value without the prefix is used as it stands.
  p = parse({"--connect=plain.host"});
  EXPECT_STREQ(p.s.server_name.data(), "plain.host");

  // Already first in the history: nothing moves.
  Settings s;
  // A separate settings object in which "a.host" was pushed last, so it is first in the history
  // and "old" second.
  reset_settings(s);
  push_server_history(s, "old");
  push_server_history(s, "a.host");
  DetailSettings d;
  StartupOptions o;
  const char* argv[] = {"kessra", "--connect", "kessra:a.host"};
  // The address equals the first history entry, so the order stays the same and no duplicate is
  // added.
  parse_command_line(3, argv, s, d, o);
  EXPECT_STREQ(s.server_name_hist[0].data(), "a.host");
  EXPECT_STREQ(s.server_name_hist[1].data(), "old");
  EXPECT_STREQ(s.server_name_hist[2].data(), "");

  // An empty address leaves the history alone; a long one is cut to 127 characters.
  p = parse({"--connect", "kessra:"});
  EXPECT_TRUE(p.o.connect);
  EXPECT_STREQ(p.s.server_name_hist[0].data(), "");
  // A 300-character address is cut to 127 characters, both in the server name and in the history
  // entry.
  p = parse({"--connect", std::string(300, 'h')});
  EXPECT_EQ(std::string(p.s.server_name.data()), std::string(127, 'h'));
  EXPECT_EQ(std::string(p.s.server_name_hist[0].data()), std::string(127, 'h'));
}

}  // namespace
}  // namespace ks

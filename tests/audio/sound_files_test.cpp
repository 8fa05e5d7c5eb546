// The engine sound's files: templates, the pipe, ".braap" lines, sound tables and their
// faults, the search for a bike's file, and the waveform cache.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/engine_sound.h"
#include "audio/sound_files.h"
#include "audio_test_util.h"
#include "fs/vfs.h"

namespace ks {
namespace {

using test::AudioFilesTest;
using test::posted_messages;
using test::was_posted;
using test::waveform_bytes;

// Collects every tap's delay in order, so that a whole pipe can be compared with one list.
std::vector<int> delays(const EngineSoundParams& p) {
  std::vector<int> out;
  for (int k = 0; k < kPipeTaps; ++k) out.push_back(tap_delay_samples(p, k));
  return out;
}

// Each class maps to a template; "500" falls among the two-stroke classes with high torque 3.5,
// because only exactly "50" gets 1.5.
TEST(EngineTemplates, ChosenByClass) {
  struct Case {
    const char* bike_class;
    float firings, low, high, closed;
    const char* table;
  };
  const Case cases[] = {
      {nullptr, 0.5f, -2.5f, 2.5f, 0.5f, "default_four_stroke"},
      {"250f", 0.5f, -2.5f, 2.5f, 0.5f, "default_four_stroke"},
      {"450f", 0.5f, -2.5f, 2.5f, 0.5f, "default_four_stroke"},
      {"125", 1.0f, -3.5f, 3.5f, 0.75f, "default_two_stroke"},
      {"250", 1.0f, -3.5f, 3.5f, 0.75f, "default_two_stroke"},
      {"50", 1.0f, -3.5f, 1.5f, 0.75f, "default_two_stroke"},
      {"500", 1.0f, -3.5f, 3.5f, 0.75f, "default_two_stroke"},  // only exactly "50"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bike_class == nullptr ? "no bike" : c.bike_class);
    // template_for_class picks the template, and engine_template returns that template's
    // parameters.
    const EngineSoundParams& p = engine_template(template_for_class(c.bike_class));
    EXPECT_EQ(p.firings_per_rev, c.firings);
    EXPECT_EQ(p.low_torque, c.low);
    EXPECT_EQ(p.high_torque, c.high);
    EXPECT_EQ(p.closed_volume, c.closed);
    EXPECT_EQ(p.open_volume, 1.0f);
    // Every template shares open volume 1, min rpm 1000 and a single bias 0 and scale 1, which
    // leave the rpm unchanged, since BiasScaleAndMinimumRpm shows the bias is added and the scale
    // multiplied.
    EXPECT_EQ(p.min_rpm, 1000.0f);
    ASSERT_NE(p.table, nullptr);
    EXPECT_EQ(p.table->name, c.table);
    EXPECT_EQ(p.bias_count, 1);
    EXPECT_EQ(p.bias[0], 0.0f);
    EXPECT_EQ(p.scale_count, 1);
    EXPECT_EQ(p.scale[0], 1.0f);
  }
}

TEST(EngineTemplates, FourStrokePipe) {
  const EngineSoundParams& p = engine_template(EngineTemplate::four_stroke);
  // The sixteen delays fall almost evenly, from 387 at tap 0 to 316 at tap 15.
  EXPECT_EQ(delays(p), (std::vector<int>{387, 382, 378, 373, 369, 364, 359, 355, 350, 345, 340,
                                         335, 331, 326, 321, 316}));
  // -0.053125 is -0.85 split over 16 taps; the Taps case with gain -0.85 over taps 0 to 15 gives
  // the same value.
  for (float g : p.tap_gain) EXPECT_FLOAT_EQ(g, -0.053125f);
}

// Each built-in table has one row and two columns keyed by load 0 and 1, and each cell is 1024
// samples of a single cycle.
TEST(EngineTemplates, GeneratedTables) {
  const SoundTable* four = find_sound_table("default_four_stroke");
  const SoundTable* two = find_sound_table("default_two_stroke");
  ASSERT_NE(four, nullptr);
  ASSERT_NE(two, nullptr);
  for (const SoundTable* t : {four, two}) {
    ASSERT_EQ(t->rows, 1);
    ASSERT_EQ(t->columns, 2);
    EXPECT_EQ(t->cell(0, 0).column_key, 0.0f);
    EXPECT_EQ(t->cell(0, 1).column_key, 1.0f);
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(t->cell(0, c).samples->size(), 1024u);
      EXPECT_EQ(t->cell(0, c).cycles, 1);
    }
  }
  // w(x) at x = 0.125 (i = 127.875 → nearest sample 128, x = 128/1023): the burst's peak.
  const auto& f = *four->cell(0, 1).samples;
  const auto& fq = *four->cell(0, 0).samples;
  // The x value is the sample index over the last index, 1023, so sample 128 lies just past x =
  // 0.125.
  const double x = 128 / 1023.0;
  const double w = 0.5 * (std::fabs(std::sin(3 * kPi * x + 0.5246)) - 0.5) +
                   std::sin(16 * kPi * x) * (1 - 4 * x);
  EXPECT_NEAR(f[128], w, 1e-6);
  // At this sample the load-0 column holds a quarter of the load-1 waveform.
  EXPECT_NEAR(fq[128], w / 4, 1e-6);
  // The two-stroke pulse is silent after the first quarter.
  EXPECT_EQ((*two->cell(0, 1).samples)[600], 0.0f);
  // sin(8πx)(1 − 4x) reaches zero at x = 0.25, the end of the pulse's first quarter.
  EXPECT_NEAR((*two->cell(0, 1).samples)[32], std::sin(8 * kPi * 32 / 1023.0) * (1 - 4 * 32 / 1023.0), 1e-6);
}

TEST(EnginePipe, Taps) {
  struct Case {
    const char* what;
    double length, spread, gain;
    int first, last;
    std::vector<int> taps;        // taps checked
    std::vector<int> delays;      // their delays
    std::vector<float> gains;     // their gains
  };
  // A section's gain is split evenly over its taps: -0.4 over taps 14 and 15 gives -0.2 each. The
  // first tap's delay grows with length (1 gives 77, 2 gives 155, 5 gives 387), and the delays
  // fall linearly to the delay of length minus spread at the last tap. Spread 3 on length 1 gives
  // a negative value, which is clamped to 0.
  const Case cases[] = {
      {"single tap, last raised to first", 1, 1, 0.5, 4, 2, {4}, {77}, {0.5f}},
      {"first clamped to 0", 2, 0.9182072, -0.85, -3, 15, {0, 15}, {155, 84}, {-0.053125f, -0.053125f}},
      {"last clamped to 15", 5, 0.5, -0.4, 14, 99, {14, 15}, {387, 348}, {-0.2f, -0.2f}},
      {"spread longer than the pipe", 1, 3, 1, 0, 1, {0, 1}, {77, 0}, {0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineSoundParams p;
    // Finite values are accepted; out-of-range tap indices are clamped, and a last tap below the
    // first is raised to the first.
    ASSERT_TRUE(engine_sound_set_pipe(p, c.length, c.spread, c.gain, c.first, c.last));
    for (size_t i = 0; i < c.taps.size(); ++i) {
      EXPECT_EQ(tap_delay_samples(p, c.taps[i]), c.delays[i]) << "tap " << c.taps[i];
      EXPECT_FLOAT_EQ(p.tap_gain[static_cast<size_t>(c.taps[i])], c.gains[i]);
    }
  }
}

TEST(EnginePipe, OtherTapsKeepTheirValues) {
  EngineSoundParams p = engine_template(EngineTemplate::four_stroke);
  // Only tap 4 is set, so taps 3 and 5 keep the four-stroke template's 373 and 364.
  ASSERT_TRUE(engine_sound_set_pipe(p, 1, 1, 0.5, 4, 4));
  EXPECT_EQ(tap_delay_samples(p, 3), 373);
  EXPECT_EQ(tap_delay_samples(p, 5), 364);
  EXPECT_FLOAT_EQ(p.tap_gain[3], -0.053125f);
}

TEST(EnginePipe, UnusableValuesChangeNothing) {
  EngineSoundParams p = engine_template(EngineTemplate::four_stroke);
  EXPECT_FALSE(engine_sound_set_pipe(p, NAN, 1, 0.5, 0, 15));
  EXPECT_FALSE(engine_sound_set_pipe(p, 1, INFINITY, 0.5, 0, 15));
  EXPECT_FALSE(engine_sound_set_pipe(p, 1, 1, -INFINITY, 0, 15));
  // The three rejected calls leave the template's first delay as it was.
  EXPECT_EQ(tap_delay_samples(p, 0), 387);
  // Delays stay inside one ring, whatever the length.
  ASSERT_TRUE(engine_sound_set_pipe(p, 1e12, 0, 0.5, 0, 0));
  EXPECT_EQ(tap_delay_samples(p, 0), kStreamRing - 1);
  ASSERT_TRUE(engine_sound_set_pipe(p, -40, 0, 0.5, 1, 1));
  // A negative length clamps the delay to zero.
  EXPECT_EQ(tap_delay_samples(p, 1), 0);
}

// ---- ".braap" files --------------------------------------------------------------------------

TEST(BraapCandidates, DotThenDashes) {
  struct Case {
    const char* name;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {"yz250f-2017-blue", {"yz250f-2017-blue.braap", "yz250f-2017.braap", "yz250f.braap"}},
      {"@crf250.png", {"@crf250.braap"}},
      {"@crf250-red.png", {"@crf250-red.braap", "@crf250.braap"}},
      {"@bikes/kx-2.0/a.b.png", {"@bikes/kx-2.0/a.b.braap"}},  // dots and dashes of folders stay
      {"@default50.braap", {"@default50.braap"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(braap_candidates(c.name), c.tried) << c.name;
  EXPECT_TRUE(braap_candidates(nullptr).empty());
}

struct BraapCase {
  const char* what;
  const char* text;  // nullptr: no file
  std::vector<int> taps;
  std::vector<int> delays;  // empty: only the gains are checked
  std::vector<float> gains;
};

class BraapFileTest : public AudioFilesTest, public ::testing::WithParamInterface<BraapCase> {};

TEST_P(BraapFileTest, Pipe) {
  const BraapCase& c = GetParam();
  // A null text writes nothing, so the 250f four-stroke template's pipe stays, as the first case
  // expects.
  if (c.text != nullptr) put("pipes.braap", c.text);
  engine_sound_create_for(0, "250f", "@pipes.png");
  const EngineSound* e = engine_sound(0);
  ASSERT_NE(e, nullptr);
  for (size_t i = 0; i < c.taps.size(); ++i) {
    const int k = c.taps[i];
    if (!c.delays.empty()) {
      EXPECT_EQ(tap_delay_samples(e->params, k), c.delays[i]) << "tap " << k;
    }
    EXPECT_FLOAT_EQ(e->params.tap_gain[static_cast<size_t>(k)], c.gains[i]) << "tap " << k;
  }
}

const std::vector<int> kEveryTap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// A file without a usable pipe line leaves every gain at zero, unlike having no file at all.
const std::vector<float> kSilentTaps(16, 0.0f);

// A lone "pipe 2.0" gives the same taps as the Taps case with spread 0.9182072, gain -0.85 and
// taps 0 to 15. In "pipe 1 1 0.5 4 2" only tap 4 sounds, and its neighbours keep gain 0. CRLF line
// ends are read like LF.
INSTANTIATE_TEST_SUITE_P(
    Files, BraapFileTest,
    ::testing::Values(
        BraapCase{"no file: the template's pipe", nullptr, {0, 15}, {387, 316}, {-0.053125f, -0.053125f}},
        BraapCase{"no pipe line: no reflections", "minrpm 1200\n", kEveryTap, {}, kSilentTaps},
        BraapCase{"commented pipe line", "# pipe 2.0\nhightorque 3 # pipe 2.0\n", kEveryTap, {}, kSilentTaps},
        BraapCase{"pipe 2.0", "pipe 2.0\n", {0, 15}, {155, 84}, {-0.053125f, -0.053125f}},
        BraapCase{"pipe 1 1 0.5 4 2", "pipe 1 1 0.5 4 2\n", {3, 4, 5}, {63, 77, 53}, {0, 0.5f, 0}},
        BraapCase{"two sections", "pipe 5 0.9 -0.8 0 7\r\npipe 3 0.5 -0.4 8 15\r\n", {0, 7, 8},
                  {387, 317, 232}, {-0.1f, -0.1f, -0.05f}},
        BraapCase{"no number after pipe", "pipe\npipe x\n", kEveryTap, {}, kSilentTaps}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// Leading blanks, tabs between values and a trailing "#" comment are all accepted, and keywords
// must match whole, so "biased" and "scales" set nothing.
TEST_F(AudioFilesTest, BraapValuesAndLists) {
  put("values.braap",
      "minrpm 1500\n"
      "lowtorque -12.5\n"
      "hightorque 30 # full load\n"
      "   bias 100 -50\t0\n"
      "scale 1.5 1\n"
      "biased 7\n"         // not the keyword
      "scales 2\n"
      "minrpm nan\n");     // not a number: ignored
  engine_sound_create_for(3, "125", "@values.png");
  const EngineSound* e = engine_sound(3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->params.min_rpm, 1500.0f);
  EXPECT_EQ(e->params.low_torque, -12.5f);
  EXPECT_EQ(e->params.high_torque, 30.0f);
  ASSERT_EQ(e->params.bias_count, 3);
  EXPECT_EQ(e->params.bias[0], 100.0f);
  EXPECT_EQ(e->params.bias[1], -50.0f);
  EXPECT_EQ(e->params.bias[2], 0.0f);
  ASSERT_EQ(e->params.scale_count, 2);
  EXPECT_EQ(e->params.scale[0], 1.5f);
  // The file never sets firings, so the value stays as the "125" class template had it.
  EXPECT_EQ(e->params.firings_per_rev, 1.0f);  // from the two-stroke template
}

TEST_F(AudioFilesTest, BraapListEdges) {
  struct Case {
    const char* text;
    int bias_count;
    float first;
  };
  const Case cases[] = {
      {"bias\n", 1, 0.0f},                 // empty list: the single value 0
      {"bias 4 x 5\n", 1, 4.0f},           // a non-number ends the list
      {"bias 3 inf 2\n", 1, 3.0f},         // so does a value no synthesis can use
      {"bias 1 2\nbias 9\n", 1, 9.0f},     // a later line replaces the list
  };
  // Each case uses a new slot from 10 upward, so each engine is created from this case's file
  // alone.
  int slot = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put("list.braap", c.text);
    engine_sound_create_for(slot, "125", "@list.png");
    const EngineSound* e = engine_sound(slot++);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->params.bias_count, c.bias_count);
    EXPECT_EQ(e->params.bias[0], c.first);
  }
  std::string many = "scale";
  for (int i = 0; i < 150; ++i) many += " 2";
  put("many.braap", many + "\n");
  engine_sound_create_for(slot, "125", "@many.png");
  // The 150 values are capped at kSoundListMax entries.
  EXPECT_EQ(engine_sound(slot)->params.scale_count, kSoundListMax);
}

TEST_F(AudioFilesTest, OverlongLineIsDroppedWhole) {
  put("long.braap", "minrpm 3000" + std::string(1100, ' ') + "5\nlowtorque -7\n");
  engine_sound_create_for(0, "250f", "@long.png");
  const EngineSound* e = engine_sound(0);
  ASSERT_NE(e, nullptr);
  // The whole first line is dropped, so min_rpm stays at the template's 1000 rather than taking
  // the 3000 at its start, and the next line is still read.
  EXPECT_EQ(e->params.min_rpm, 1000.0f);
  EXPECT_EQ(e->params.low_torque, -7.0f);
  EXPECT_TRUE(was_posted("Engine sound line 1 longer than 1024 characters ignored"));
}

// Each file's minrpm is 2000 plus its index, so min_rpm shows which file won: in "the name wins
// over the class" the 2001 means kx.braap beat default250.braap.
TEST_F(AudioFilesTest, SearchOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // written, each with "minrpm <index+2000>"
    const char* bike_class;
    const char* sound_name;
    float min_rpm;  // 1000: none found
  };
  const Case cases[] = {
      {"exact name", {"yz-2017-blue.braap", "yz.braap"}, "250f", "@yz-2017-blue.png", 2000},
      {"dash rule", {"yz.braap"}, "250f", "@yz-2017-blue.png", 2000},
      {"middle dash", {"yz-2017.braap", "yz.braap"}, "250f", "@yz-2017-blue.png", 2000},
      {"class file", {"default450f.braap"}, "450f", "@yz-2017-blue.png", 2000},
      {"class file without a name", {"default125.braap"}, "125", nullptr, 2000},
      {"the name wins over the class", {"default250.braap", "kx.braap"}, "250", "@kx.png", 2001},
      {"an unknown class has no file", {"default250f.braap"}, "300", nullptr, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir home;
    // Each case gets a fresh home, so files written by earlier cases are never found.
    test::use_roots(home.path(), data_.path());
    for (size_t i = 0; i < c.files.size(); ++i)
      test::write_file(home / c.files[i], "minrpm " + std::to_string(2000 + i) + "\n");
    engine_sound_create_for(5, c.bike_class, c.sound_name);
    ASSERT_NE(engine_sound(5), nullptr);
    EXPECT_EQ(engine_sound(5)->params.min_rpm, c.min_rpm);
  }
}

// ---- sound tables ----------------------------------------------------------------------------

class SoundTableTest : public AudioFilesTest {
 protected:
  void SetUp() override {
    AudioFilesTest::SetUp();
    put("w/a.raw", waveform_bytes({0.5, -0.5, 0.25, -0.25, 0.125, 0, 0, 0}));
    put("w/b.raw", waveform_bytes({0.75, 0.75, -1, 1}));
    put("w/empty.raw", "");
  }
  // Loads table text through a ".braap" line and returns the table the engine got.
  const SoundTable* load_through_braap(const std::string& name, const std::string& text,
                                       int slot = 0) {
    put(name, text);
    // The doubled space and the trailing blank around the path are tolerated; the table keeps the
    // name "@" + name, as ReadsCells checks.
    put("t.braap", "soundtable  @" + name + " \n");
    engine_sound_create_for(slot, "250f", "@t.png");
    return engine_sound(slot)->params.table;
  }
};

TEST_F(SoundTableTest, ReadsCells) {
  // After the header and the key lines, the cells follow in row-major order, one line each: remap
  // entries ended by -1, then the cycle count and the path.
  const SoundTable* t = load_through_braap(
      "good.tab",
      "SOUNDTABLE 2 2\n 1000 6000\n 0 1\n"
      "-1 1 @w/a.raw\n"
      "5 0 -4 -1 3 @w/b.raw\n"
      "-1 2 @w/a.raw\n"
      "-1 4.9 @w/a.raw\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "@good.tab");
  ASSERT_EQ(t->rows, 2);
  ASSERT_EQ(t->columns, 2);
  EXPECT_EQ(t->cell(1, 0).row_key, 6000.0f);
  EXPECT_EQ(t->cell(1, 1).column_key, 1.0f);
  EXPECT_EQ(t->cell(0, 1).cycles, 3);
  // Entries are reduced modulo the cycle count, with negatives wrapped: -4 modulo 3 is 2.
  EXPECT_EQ(t->cell(0, 1).remap, (std::vector<int>{2, 0, 2}));  // 5, 0, -4 modulo 3
  // 4.9 is truncated to 4.
  EXPECT_EQ(t->cell(1, 1).cycles, 4);                           // a number used as an integer
  EXPECT_TRUE(t->cell(0, 0).remap.empty());
  ASSERT_EQ(t->cell(0, 1).samples->size(), 4u);
  EXPECT_FLOAT_EQ((*t->cell(0, 1).samples)[2], -1.0f);
  // One cache entry per path: cells naming the same file share its samples.
  EXPECT_EQ(t->cell(0, 0).samples, t->cell(1, 0).samples);
  EXPECT_EQ(t->cell(0, 0).samples, cached_waveform("@w/a.raw"));
  // A second engine naming the table gets the same one.
  put("t2.braap", "soundtable @good.tab\n");
  engine_sound_create_for(1, "125", "@t2.png");
  // Tables are found by name, so the second engine shares the first engine's table pointer.
  EXPECT_EQ(engine_sound(1)->params.table, t);
  EXPECT_TRUE(posted_messages().empty());
}

struct TableFault {
  const char* what;
  const char* text;
  const char* message;  // posted before "Error reading '<name>'"
};

class SoundTableFaultTest : public SoundTableTest,
                            public ::testing::WithParamInterface<TableFault> {};

TEST_P(SoundTableFaultTest, FallsBackToTheTemplatesTable) {
  const TableFault& c = GetParam();
  static int serial = 0;
  // The serial gives each case its own file name, so a table loaded in an earlier case under that
  // name is never reused.
  const std::string file = "bad" + std::to_string(serial++) + ".tab";
  const SoundTable* t = load_through_braap(file, c.text);
  // On any fault the 250f engine keeps its four-stroke template table.
  EXPECT_EQ(t, engine_template(EngineTemplate::four_stroke).table);
  EXPECT_TRUE(was_posted(c.message)) << ::testing::PrintToString(posted_messages());
  EXPECT_TRUE(was_posted("Error reading '@" + file + "'"));
}

// With "missing cells", the second cell line is absent, so its remap read fails at (0, 1). A cycle
// count must be at least 1 and at most the sample count, so 5 cycles over 4 samples fail.
INSTANTIATE_TEST_SUITE_P(
    Faults, SoundTableFaultTest,
    ::testing::Values(
        TableFault{"remap entry not a number", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @w/a.raw\n1 x -1 1 @w/a.raw\n",
                   "(0, 1) Bad remap entry"},
        TableFault{"missing waveform", "SOUNDTABLE 2 1\n0 100\n0\n-1 1 @w/a.raw\n-1 1 @w/none.raw\n",
                   "(1, 0) Error reading '@w/none.raw'"},
        TableFault{"empty waveform", "SOUNDTABLE 1 1\n0\n0\n-1 1 @w/empty.raw\n",
                   "(0, 0) Error reading '@w/empty.raw'"},
        TableFault{"cycle count not a number", "SOUNDTABLE 1 1\n0\n0\n-1 many @w/a.raw\n",
                   "(0, 0) Error reading ''"},
        TableFault{"path missing", "SOUNDTABLE 1 1\n0\n0\n-1 1\n", "(0, 0) Error reading ''"},
        // Faults beyond the format's own messages: each one an error of the table.
        TableFault{"missing cells", "SOUNDTABLE 2 2\n0 1\n0 1\n-1 1 @w/a.raw\n",
                   "(0, 1) Bad remap entry"},
        TableFault{"no header", "SOUNDTABLES 1 1\n", "Sound table: no \"SOUNDTABLE rows columns\" header"},
        TableFault{"absurd size", "SOUNDTABLE 100000 100000\n", "Sound table: bad size 100000 x 100000"},
        TableFault{"too many cells", "SOUNDTABLE 1024 1024\n", "Sound table: bad size 1024 x 1024"},
        TableFault{"no rows", "SOUNDTABLE 0 2\n", "Sound table: bad size 0 x 2"},
        TableFault{"negative size", "SOUNDTABLE -3 2\n", "Sound table: bad size -3 x 2"},
        TableFault{"infinite key", "SOUNDTABLE 2 1\n0 1e999\n0\n", "Sound table: row key 1 is not a number"},
        TableFault{"nan key", "SOUNDTABLE 1 2\n0\n0 nan\n", "Sound table: column key 1 is not a number"},
        TableFault{"keys not ascending", "SOUNDTABLE 3 1\n1000 3000 2000\n0\n",
                   "Sound table: row keys not ascending at key 2"},
        TableFault{"cycle count 0", "SOUNDTABLE 1 1\n0\n0\n-1 0 @w/a.raw\n",
                   "(0, 0) Bad cycle count 0 for 8 samples of '@w/a.raw'"},
        TableFault{"huge cycle count", "SOUNDTABLE 1 1\n0\n0\n-1 1e30 @w/a.raw\n",
                   "(0, 0) Bad cycle count 1e+30 for 8 samples of '@w/a.raw'"},
        TableFault{"waveform shorter than its cycles", "SOUNDTABLE 1 1\n0\n0\n-1 5 @w/b.raw\n",
                   "(0, 0) Bad cycle count 5 for 4 samples of '@w/b.raw'"},
        TableFault{"nan cycle count", "SOUNDTABLE 1 1\n0\n0\n-1 nan @w/a.raw\n", "(0, 0) Error reading"}),
    [](const auto& p) { return "fault" + std::to_string(p.index); });

TEST_F(SoundTableTest, OverlongPathAndRemapList) {
  const std::string long_path = "@w/" + std::string(1500, 'p') + ".raw";
  const SoundTable* t =
      load_through_braap("longpath.tab", "SOUNDTABLE 1 1\n0\n0\n-1 1 " + long_path + "\n", 0);
  EXPECT_EQ(t, engine_template(EngineTemplate::four_stroke).table);
  EXPECT_TRUE(was_posted("(0, 0) Error reading '@w/ppp"));

  std::string remap = "SOUNDTABLE 1 1\n0\n0\n";
  for (int i = 0; i < 5000; ++i) remap += "1 ";
  // 5000 remap entries are over the 4096 limit; slot 1 keeps this load apart from slot 0.
  t = load_through_braap("longremap.tab", remap + "-1 1 @w/a.raw\n", 1);
  EXPECT_EQ(t, engine_template(EngineTemplate::four_stroke).table);
  EXPECT_TRUE(was_posted("(0, 0) More than 4096 remap entries"));
}

TEST_F(SoundTableTest, MissingTableKeepsTheTemplate) {
  put("t.braap", "soundtable @nowhere.tab\nminrpm 1400\n");
  engine_sound_create_for(0, "125", "@t.png");
  EXPECT_EQ(engine_sound(0)->params.table, engine_template(EngineTemplate::two_stroke).table);
  // The failed table leaves the two-stroke template's table, while the file's other lines, such as
  // minrpm, still apply.
  EXPECT_EQ(engine_sound(0)->params.min_rpm, 1400.0f);
  EXPECT_TRUE(was_posted("Error reading '@nowhere.tab'"));
}

TEST_F(SoundTableTest, BuiltInTablesByName) {
  put("t.braap", "soundtable default_two_stroke\n");
  engine_sound_create_for(0, "250f", "@t.png");
  // A built-in table is named without "@" and can be given to an engine of the other stroke.
  EXPECT_EQ(engine_sound(0)->params.table, engine_template(EngineTemplate::two_stroke).table);
}

TEST(SoundTableMemory, WaveformsFromTheSource) {
  const std::string text = "SOUNDTABLE 1 1\n500\n0\n-1 2 one\n";
  std::vector<float> samples = {0.1f, 0.2f, 0.3f};
  std::vector<std::string> asked;
  SoundTable t;
  VfsFile* f = vfs_open_memory(text.data(), text.size());
  // read_sound_table passes each cell's path exactly as written to the callback and stores the
  // returned pointer in the cell.
  EXPECT_TRUE(read_sound_table(f, t, [&](const char* path) {
    asked.emplace_back(path);
    return &samples;
  }));
  vfs_close(f);
  EXPECT_EQ(asked, std::vector<std::string>{"one"});
  EXPECT_EQ(t.cell(0, 0).samples, &samples);
  EXPECT_EQ(t.cell(0, 0).cycles, 2);
}

TEST(Waveform, BytesToSamples) {
  // The trailing byte is too short for a sample.
  const std::string bytes = waveform_bytes({0.5, -1, 0}) + "\x7f";  // an odd byte is dropped
  std::vector<float> out;
  VfsFile* f = vfs_open_memory(bytes.data(), bytes.size());
  ASSERT_TRUE(read_waveform(f, out));
  vfs_close(f);
  EXPECT_EQ(out, (std::vector<float>{0.5f, -1.0f, 0.0f}));
  std::vector<float> none;
  f = vfs_open_memory("\x01", 1);
  // A single byte holds no whole sample, so read_waveform returns false.
  EXPECT_FALSE(read_waveform(f, none));
  vfs_close(f);
}

}  // namespace
}  // namespace ks

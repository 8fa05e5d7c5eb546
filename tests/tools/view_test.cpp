// kessra-view under a virtual X server: every bike family drawn in its maker's colours, the
// rider on a bike, the track objects and rider models, and the command line's refusals.
// This program runs under xvfb-run (see CMakeLists.txt) and fails without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_files.h"
#include "support/test_support.h"

namespace ks {
namespace {

// The panel colour the runs ask for: a pure magenta nothing in the art uses.
constexpr std::array<int, 3> kBackground = {255, 0, 255};
const char* const kBackgroundArg = "1,0,1";

enum Hue { kRed, kOrange, kYellow, kGreen, kBlue, kHueCount };
const char* const kHueNames[] = {"red", "orange", "yellow", "green", "blue"};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
  }
  bool background(int x, int y) const {
    const uint8_t* p = at(x, y);
    return std::abs(p[0] - kBackground[0]) + std::abs(p[1] - kBackground[1]) +
               std::abs(p[2] - kBackground[2]) < 40;
  }
};

::testing::AssertionResult read_picture(const std::string& path, Picture& out) {
  PngImage png;
  if (!read_png(path.c_str(), png)) return ::testing::AssertionFailure() << "no PNG " << path;
  out.width = png.image.width;
  out.height = png.image.height;
  const int depth = png.image.depth;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(out.width) * out.height; i < n; ++i)
    for (size_t k = 0; k < 3; ++k) out.rgb[i * 3 + k] = png.image.pixels[i * depth + k];
  return ::testing::AssertionSuccess();
}

// Pixels that are not the panel colour, in rows [y0, y1).
int subject_pixels(const Picture& p, int y0 = 0, int y1 = -1) {
  if (y1 < 0) y1 = p.height;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < p.width; ++x) n += p.background(x, y) ? 0 : 1;
  return n;
}

// Clearly coloured subject pixels by hue.
std::array<int, kHueCount> hue_counts(const Picture& p) {
  std::array<int, kHueCount> counts{};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (p.background(x, y)) continue;
      const uint8_t* c = p.at(x, y);
      const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
      if (hi < 60 || hi - lo < 50) continue;  // dark, grey or white
      double h;
      const double d = hi - lo;
      if (hi == c[0]) h = 60 * std::fmod((c[1] - c[2]) / d + 6, 6.0);
      else if (hi == c[1]) h = 60 * ((c[2] - c[0]) / d + 2);
      else h = 60 * ((c[0] - c[1]) / d + 4);
      if (h < 14 || h >= 335) ++counts[kRed];
      else if (h < 38) ++counts[kOrange];
      else if (h < 68) ++counts[kYellow];
      else if (h < 165) ++counts[kGreen];
      else if (h >= 190 && h < 265) ++counts[kBlue];
    }
  }
  return counts;
}

std::string describe(const std::array<int, kHueCount>& c) {
  std::string s;
  for (int h = 0; h < kHueCount; ++h)
    s += std::string(kHueNames[h]) + " " + std::to_string(c[static_cast<size_t>(h)]) + "  ";
  return s;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::has_data()); }

  test::RunResult view(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", test::data_dir(), "--home", home.path(), "--quiet",
                               "--background", kBackgroundArg});
    return test::run_program(test::bin_dir() + "/kessra-view", args,
                             {"XDG_DATA_HOME=" + home.path()});
  }

  test::TempDir home;
  test::TempDir out;
};

TEST_F(ViewTest, EveryFamilyIsDrawnInItsMakersColours) {
  constexpr unsigned kAll = (1u << kHueCount) - 1;
  struct Family {
    const char* name;
    Hue hue;             // the main plastic's
    int per_mille;       // at least this much of the picture in that hue
    unsigned rivals;     // hues it must outnumber
  };
  // The Yamaha special edition is white with red blocks and gold forks: it only has to be
  // more red than blue.
  const Family families[] = {
      {"cr125", kRed, 10, kAll},       {"crf250", kRed, 10, kAll},
      {"cr250", kRed, 10, kAll},       {"crf450", kRed, 10, kAll},
      {"kx125", kGreen, 10, kAll},     {"kx250f", kGreen, 10, kAll},
      {"kx250", kGreen, 10, kAll},     {"kx450f", kGreen, 10, kAll},
      {"rm125", kYellow, 10, kAll},    {"rmz250", kYellow, 10, kAll},
      {"rm250", kYellow, 10, kAll},    {"rmz450", kYellow, 10, kAll},
      {"yz125", kBlue, 10, kAll},      {"yz250f", kBlue, 10, kAll},
      {"yz250f_se", kRed, 2, 1u << kBlue}, {"yz250", kBlue, 10, kAll},
      {"yz450f", kBlue, 10, kAll},     {"125sx", kOrange, 10, kAll},
      {"250sxf", kOrange, 10, kAll},   {"250sx", kOrange, 10, kAll},
      {"350sxf", kOrange, 10, kAll},   {"450sxf", kOrange, 10, kAll},
      {"fc250", kBlue, 5, kAll},       {"fc450", kBlue, 5, kAll},
      {"rs50cr", kRed, 10, kAll},      {"rs50kx", kGreen, 10, kAll},
      {"rs50rm", kYellow, 10, kAll},   {"rs50yz", kBlue, 10, kAll},
  };
  ASSERT_EQ(std::size(families), 28u);
  std::string list;
  for (const Family& f : families) list += (list.empty() ? "" : ",") + std::string(f.name);
  const test::RunResult r = view({"--bike", list, "--no-rider", "--no-floor", "--angles",
                                  "side,front34", "--width", "320", "--height", "160",
                                  "--supersample", "1", "--out", out / "%s.png"});
  ASSERT_EQ(r.status, 0) << r.err;

  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    Picture p;
    ASSERT_TRUE(read_picture(out / (std::string(f.name) + ".png"), p));
    ASSERT_EQ(p.width, 320);
    ASSERT_EQ(p.height, 160);
    const int area = p.width * p.height;
    // Two views of a bike fill a good part of the picture.
    EXPECT_GT(subject_pixels(p), area / 8);
    const std::array<int, kHueCount> counts = hue_counts(p);
    const int mine = counts[f.hue];
    EXPECT_GT(mine * 1000, area * f.per_mille) << describe(counts);
    for (int h = 0; h < kHueCount; ++h) {
      if (h == f.hue || (f.rivals & (1u << h)) == 0) continue;
      EXPECT_GT(mine, counts[static_cast<size_t>(h)]) << kHueNames[h] << ": " << describe(counts);
    }
  }
}

TEST_F(ViewTest, TheRiderSitsOnTheBike) {
  auto draw = [&](const char* file, bool rider) {
    std::vector<std::string> args = {"--bike", "kx450f", "--no-floor", "--angles", "side",
                                     "--width", "256", "--height", "256", "--supersample",
                                     "1", "--out", out / file};
    if (!rider) args.push_back("--no-rider");
    const test::RunResult r = view(args);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  draw("rider.png", true);
  draw("bare.png", false);
  Picture with, without;
  ASSERT_TRUE(read_picture(out / "rider.png", with));
  ASSERT_TRUE(read_picture(out / "bare.png", without));
  // Both framed alike: the rider's helmet and shoulders fill the top third, where the bike
  // alone leaves the panel nearly empty; lower down the rider hides little of the bike.
  const int top = with.height / 3;
  const int band = with.width * top;
  EXPECT_GT(subject_pixels(with, 0, top), band / 25);
  EXPECT_LT(subject_pixels(without, 0, top), band / 100);
  EXPECT_GT(subject_pixels(with, top, with.height), subject_pixels(without, top, with.height));
}

TEST_F(ViewTest, TheTextureChoicesReachTheDrawnBike) {
  struct Case {
    const char* bike_texture;
    Hue hue;
  };
  // Every family's texture shares one layout, so a Yamaha wears a Kawasaki's colours; a
  // texture that isn't there leaves the Yamaha's own.
  const Case cases[] = {{"", kBlue}, {"@kx450f.png", kGreen}, {"@nothing_like_it.png", kBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bike_texture);
    const std::string file = out / "choice.png";
    const test::RunResult r =
        view({"--bike", "yz450f", "--bike-texture", c.bike_texture, "--no-rider", "--no-floor",
              "--angles", "side", "--width", "200", "--height", "120", "--supersample", "1",
              "--out", file});
    ASSERT_EQ(r.status, 0) << r.err;
    Picture p;
    ASSERT_TRUE(read_picture(file, p));
    const std::array<int, kHueCount> counts = hue_counts(p);
    EXPECT_EQ(std::max_element(counts.begin(), counts.end()) - counts.begin(), c.hue)
        << describe(counts);
  }
}

TEST_F(ViewTest, ModelsAloneFillTheirPanelsInTheirColours) {
  struct Case {
    const char* model;
    int min_percent;  // of the picture that is not the panel colour
    Hue hue;          // its most common clear colour
    int per_mille;    // at least this much of the picture in it
  };
  const Case cases[] = {
      {"@haybale.jm", 15, kYellow, 100},     // straw
      {"@tuffblock.jm", 10, kBlue, 5},       // white with the blue name
      {"@startgate.jm", 5, kYellow, 10},     // the yellow name board
      {"@rider_body.jm", 8, kRed, 10},       // the default gear
      {"@rider_head.jm", 15, kRed, 20},      // the default helmet
      {"@yz250f_frame.jm", 8, kBlue, 20},    // a bike part takes its family's texture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string file = out / "model.png";
    const test::RunResult r = view({"--model", c.model, "--no-floor", "--angles", "front34",
                                    "--width", "200", "--height", "200", "--supersample", "1",
                                    "--out", file});
    ASSERT_EQ(r.status, 0) << r.err;
    Picture p;
    ASSERT_TRUE(read_picture(file, p));
    const int area = p.width * p.height;
    EXPECT_GT(subject_pixels(p) * 100, area * c.min_percent);
    const std::array<int, kHueCount> counts = hue_counts(p);
    EXPECT_GT(counts[c.hue] * 1000, area * c.per_mille) << describe(counts);
    EXPECT_EQ(std::max_element(counts.begin(), counts.end()) - counts.begin(), c.hue)
        << describe(counts);
  }
}

TEST_F(ViewTest, BadRequestsAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--bike", "cr999", "--out", out / "x.png"}, 1, "no bike 'cr999'"},
      {{"--model", "@nothing_here.jm", "--out", out / "x.png"}, 1, "can't load model"},
      {{"--bike", "cr125"}, 2, "--out FILE.png is needed"},
      {{"--bike", "cr125,kx125", "--out", out / "x.png"}, 2, "must hold %s"},
      {{"--bike", "cr125", "--model", "@haybale.jm", "--out", out / "x.png"}, 2,
       "give one of --bike or --model"},
      {{"--bike", "cr125", "--pose", "wheelie", "--out", out / "x.png"}, 2, "bad value"},
      {{"--bike", "cr125", "--angles", "sideways", "--out", out / "x.png"}, 2, "bad value"},
      {{"--frobnicate"}, 2, "unknown option"},
      {{"--bench", "--out", out / "x.png"}, 2, "--bench draws nothing"},
      {{"--bench-race", "161"}, 2, "bad value"},
  };
  for (const Case& c : cases) {
    const test::RunResult r = view(c.args);
    EXPECT_EQ(r.status, c.status) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(test::file_exists(out / "x.png"));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first line that starts with `prefix` and holds `part`, empty when none does.
std::string line_starting(const std::vector<std::string>& lines, const std::string& prefix,
                          const std::string& part = "") {
  for (const std::string& l : lines)
    if (l.starts_with(prefix) && l.find(part) != std::string::npos) return l;
  return "";
}

struct TextureFigures {
  int textures = -1, plates = -1;
  double bytes = -1;
};

// "...: 75 distinct textures and 40 number plates, texture memory 20.4 MB (21408290 bytes)"
TextureFigures texture_figures(const std::string& line) {
  TextureFigures f;
  const size_t colon = line.find(": ");
  const size_t open = line.rfind('(');
  if (colon == std::string::npos || open == std::string::npos) return f;
  std::sscanf(line.c_str() + colon + 2, "%d distinct textures and %d number plates", &f.textures,
              &f.plates);
  std::sscanf(line.c_str() + open, "(%lf bytes)", &f.bytes);
  return f;
}

TEST_F(ViewTest, BenchTablesEveryFamilysTrianglesAndTheTextureMemory) {
  const test::RunResult r = view({"--bench"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  // The game's default detail, whatever the pictures use.
  EXPECT_NE(line_starting(lines, "bench: ").find("model texture reduction 1,"),
            std::string::npos)
      << r.out;

  const char* const families[] = {
      "cr125",  "crf250", "cr250",  "crf450", "kx125",  "kx250f",    "kx250",
      "kx450f", "rm125",  "rmz250", "rm250",  "rmz450", "yz125",     "yz250f",
      "yz250f_se", "yz250", "yz450f", "125sx", "250sxf", "250sx",    "350sxf",
      "450sxf", "fc250",  "fc450",  "rs50cr", "rs50kx", "rs50rm",    "rs50yz"};
  const auto header = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("family"); });
  ASSERT_NE(header, lines.end()) << r.out;
  std::istringstream columns(*header);
  std::vector<std::string> names;
  for (std::string c; columns >> c;) names.push_back(c);
  EXPECT_EQ(names, (std::vector<std::string>{"family", "load_ms", "bike_base", "bike_lod5",
                                             "bike_lod7", "rider_base", "rider_lod5",
                                             "rider_lod7"}));
  ASSERT_GE(lines.end() - header, 1 + static_cast<long>(std::size(families))) << r.out;
  for (size_t i = 0; i < std::size(families); ++i) {
    const std::string& row = header[static_cast<long>(i) + 1];
    SCOPED_TRACE(row);
    std::istringstream in(row);
    std::string family;
    double load_ms = -1;
    std::array<long, 6> tris{};
    in >> family >> load_ms;
    for (long& t : tris) in >> t;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(family, families[i]);
    EXPECT_GE(load_ms, 0);
    // Bike then rider: every level has triangles and each farther one fewer.
    for (size_t who : {0u, 3u}) {
      EXPECT_GT(tris[who], tris[who + 1]);
      EXPECT_GT(tris[who + 1], tris[who + 2]);
      EXPECT_GT(tris[who + 2], 0);
    }
  }
  EXPECT_NE(line_starting(lines, "all art: 36 bikes (28 families, 8 robot liveries) loaded in"),
            "")
      << r.out;
  const TextureFigures all =
      texture_figures(line_starting(lines, "all art: ", "distinct textures"));
  // A livery per family, the wheels, the gear and the helmet, and their robot variants.
  EXPECT_GE(all.textures, 28 + 3 + 8 + 6) << r.out;
  EXPECT_EQ(all.plates, 36);
  EXPECT_GT(all.bytes, 0);

  // The race of 40 robots uses some of the liveries, so less memory than all of them.
  const TextureFigures race =
      texture_figures(line_starting(lines, "race of 40 robots: ", "distinct textures"));
  EXPECT_EQ(race.plates, 40) << r.out;
  EXPECT_GT(race.textures, 0);
  EXPECT_LT(race.textures, all.textures);
  EXPECT_GT(race.bytes, 0);
  EXPECT_LT(race.bytes, all.bytes);
}

TEST_F(ViewTest, HelpListsTheOptionsAndAngles) {
  const test::RunResult r =
      test::run_program(test::bin_dir() + "/kessra-view", {"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"--data", "--bike", "--model", "--texture", "--number", "--pose",
                           "--angles", "--no-shaders", "--bench", "--bench-race", "front34",
                           "closeup"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(ViewTest, MissingDataIsAnErrorNotAnEmptyPicture) {
  test::TempDir empty;
  const test::RunResult r = test::run_program(
      test::bin_dir() + "/kessra-view",
      {"--data", empty.path(), "--home", home.path(), "--bike", "cr125", "--out",
       out / "x.png"},
      {"XDG_DATA_HOME=" + home.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no game data"), std::string::npos) << r.err;

  // Data without the bike's art.
  test::write_file(empty / "readme.txt", "not a bike\n");
  const test::RunResult bare = test::run_program(
      test::bin_dir() + "/kessra-view",
      {"--data", empty.path(), "--home", home.path(), "--bike", "cr125", "--out",
       out / "x.png"},
      {"XDG_DATA_HOME=" + home.path()});
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.err.find("none of the models of cr125 is in the data"),
            std::string::npos)
      << bare.err;
  EXPECT_FALSE(test::file_exists(out / "x.png"));
}

}  // namespace
}  // namespace ks

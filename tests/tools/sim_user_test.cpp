// kessra-sim as a new user meets it: results.txt kept when a race has none to report, a home
// that can't be written or a track that can't be loaded reported with the reason, bench
// figures with their units, counts in good English and the data found without --data.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ks {
namespace {

class SimUserTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::has_data()); }

  test::RunResult run(std::vector<std::string> args, const std::string& home = "") {
    args.insert(args.begin(), {"--data", test::data_dir(), "--home", home.empty() ? home_.path() : home});
    return run_without_data(args);
  }
  test::RunResult run_without_data(const std::vector<std::string>& args) {
    return test::run_program(test::bin_dir() + "/kessra-sim", args,
                             {"XDG_DATA_HOME=" + xdg_.path(), "KS_HOME=", "VANT_LOGFILE="});
  }
  std::string results() const { return test::read_file(home_ / "results.txt"); }

  test::TempDir home_;
  test::TempDir xdg_;
};

// The line of `text` that begins with `prefix`, or "".
std::string line_starting(const std::string& text, const std::string& prefix) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) return line;
    at = end + 1;
  }
  return {};
}

TEST_F(SimUserTest, ARaceStoppedBeforeItsEndKeepsTheLastResults) {
  test::write_file(home_ / "results.txt", "the last race\r\n");
  const test::RunResult r = run({"--track", "rabbithill", "--max-seconds", "5", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Unofficial results: stopped after 5.0 simulated seconds"), std::string::npos)
      << r.out;
  EXPECT_EQ(results(), "the last race\r\n");
  EXPECT_NE(r.err.find("kessra-sim: no final results (stopped after 5.0 simulated seconds, "
                       "before the race was over): results.txt left as it was\n"),
            std::string::npos)
      << r.err;
}

// A home below a plain file can't be made, even by root. The race still runs and prints its
// results; the home is reported before it, and the failed write after it, each with the
// path and the system's reason.
TEST_F(SimUserTest, AHomeThatCantBeWrittenIsReportedBeforeTheRace) {
  test::write_file(home_ / "plain", "");
  const std::string home = home_ / "plain/home";
  const test::RunResult r =
      run({"--track", "rabbithill", "--lineup", "1", "--laps", "1", "--max-seconds", "240"}, home);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Final results"), std::string::npos) << r.out;
  const std::string reason = std::strerror(ENOTDIR);
  const size_t early = r.err.find("kessra-sim: can't write in the home folder " + home + "/: " +
                                  reason + "; " + home + "/results.txt will not be saved\n");
  const size_t lap = r.err.find("lap 1: leader #999");
  const size_t late = r.err.find("kessra-sim: could not write " + home + "/results.txt: " + reason + "\n");
  ASSERT_NE(early, std::string::npos) << r.err;
  ASSERT_NE(lap, std::string::npos) << r.err;
  ASSERT_NE(late, std::string::npos) << r.err;
  EXPECT_LT(early, lap) << r.err;
  EXPECT_LT(lap, late) << r.err;
}

TEST_F(SimUserTest, ATrackThatFailsToLoadSaysWhy) {
  // The home folder is searched first: a damaged height field there hides the good one.
  test::write_file(home_ / "rabbithill/terrain.hf", "not a height field\n");
  const test::RunResult r = run({"--track", "rabbithill", "--max-seconds", "1", "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kessra-sim: the race on 'rabbithill' could not be reset: Bad height field "
                       "parameters (more in " + home_.path() + "/lastlog.txt)\n"),
            std::string::npos)
      << r.err;
}

TEST_F(SimUserTest, BenchFiguresCarryTheirUnits) {
  const test::RunResult r =
      run({"--track", "rabbithill", "--lineup", "1", "--max-seconds", "4", "--bench", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  double cpu = -1, cpu_realtime = -1, wall = -1, realtime = -1;
  char end[64] = "";
  EXPECT_EQ(std::sscanf(line_starting(r.out, "bench: cpu=").c_str(),
                        "bench: cpu=%lf s cpu_realtime=%lfx (simulated seconds per processor %63[^\n]",
                        &cpu, &cpu_realtime, end),
            3)
      << r.out;
  EXPECT_STREQ(end, "second)");
  EXPECT_EQ(std::sscanf(line_starting(r.out, "bench: bikes=").c_str(),
                        "bench: bikes=1 tics=512 (4.0 simulated s) wall=%lf s realtime=%lfx "
                        "(simulated seconds per %63[^\n]",
                        &wall, &realtime, end),
            3)
      << r.out;
  EXPECT_STREQ(end, "second)");
  EXPECT_GE(cpu, 0);
  EXPECT_GE(wall, 0);
}

// Every count with its noun in the number it takes.
TEST_F(SimUserTest, CountsAreSingularForOne) {
  struct Case {
    std::vector<std::string> args;
    const char* header;
  };
  const Case cases[] = {
      {{"--laps", "1"}, "Track: rabbithill, 1 lap, seed 0"},
      {{"--laps", "2"}, "Track: rabbithill, 2 laps, seed 0"},
      {{"--minutes", "1", "--laps", "1"}, "Track: rabbithill, 1 minute + 1 lap, seed 0"},
      {{"--minutes", "2.5", "--laps", "3"}, "Track: rabbithill, 2.5 minutes + 3 laps, seed 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--track", "rabbithill", "--max-seconds", "1", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line_starting(r.out, "Track: "), c.header) << r.out;
    // The controller alone, a second after the start.
    EXPECT_EQ(line_starting(r.out, "Field: ").rfind("Field: 1 rider, 0 finished, 0 crashes, "
                                                    "0 stuck events (",
                                                    0),
              0u)
        << r.out;
  }
  const test::RunResult r =
      run({"--track", "rabbithill", "--lineup", "1,2", "--max-seconds", "1", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(line_starting(r.out, "Field: ").rfind("Field: 2 riders, ", 0), 0u) << r.out;
  EXPECT_NE(line_starting(r.out, "Robots ").find(": 1, 0 laps, "), std::string::npos) << r.out;
}

// A built program finds the data tree beside its own folder (build/bin, build/data).
TEST_F(SimUserTest, TheBuiltProgramFindsTheGeneratedDataWithoutDataOption) {
  ASSERT_TRUE(std::filesystem::equivalent(test::bin_dir() + "/../data", test::data_dir()))
      << "the data tree " << test::data_dir() << " is not beside " << test::bin_dir();
  const test::RunResult r =
      run_without_data({"--home", home_.path(), "--track", "rabbithill", "--max-seconds", "1", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(line_starting(r.out, "Track: "), "Track: rabbithill, 3 laps, seed 0") << r.out;
}

}  // namespace
}  // namespace ks

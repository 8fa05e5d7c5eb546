// --threads sets the physics worker threads that the world is made with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/config.h"
#include "game/detail_settings.h"
#include "game/startup_options.h"
#include "settings/sim_options.h"

namespace ks {
namespace {

// Parses into throwaway settings. The thread count lands in the global sim_options, which the
// callers reset.
CommandLineResult parse(const std::vector<std::string>& args) {
  Settings s;
  DetailSettings d;
  StartupOptions o;
  reset_settings(s);
  o.no_mmx = true;
  std::vector<const char*> argv = {"kessra"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), s, d, o);
}

TEST(ThreadsOption, SetsTheSimulationsThreadCountWithinItsRange) {
  // 0 and -4 are raised to 1, and 99 is cut to kMaxPhysicsThreads.
  const struct {
    std::vector<std::string> args;
    int threads;
  } cases[] = {
      {{"--threads", "1"}, 1},
      {{"--threads", "2"}, 2},
      {{"--threads=3"}, 3},
      {{"--threads", "0"}, 1},
      {{"--threads", "-4"}, 1},
      {{"--threads", "99"}, kMaxPhysicsThreads},
  };
  for (const auto& c : cases) {
    // Resets before each case so one case's count cannot satisfy the next case.
    sim_options() = SimOptions{};
    const CommandLineResult r = parse(c.args);
    EXPECT_EQ(r.action, CommandLineAction::run) << c.args[0];
    EXPECT_EQ(sim_options().threads, c.threads) << c.args.back();
  }
  // Leaves the defaults in place for later tests.
  sim_options() = SimOptions{};
}

TEST(ThreadsOption, DefaultsToOnePerProcessorWithinTheLimit) {
  const int n = SimOptions{}.threads;
  EXPECT_GE(n, 1);
  EXPECT_LE(n, kMaxPhysicsThreads);
  // The default is default_thread_count(), and it lies within 1 to kMaxPhysicsThreads.
  EXPECT_EQ(n, default_thread_count());
}

TEST(ThreadsOption, AnUnreadableCountIsAnError) {
  sim_options() = SimOptions{};
  const int before = sim_options().threads;
  const CommandLineResult r = parse({"--threads", "many"});
  // A count that cannot be read ends the parse with something other than run.
  EXPECT_NE(r.action, CommandLineAction::run);
  // A failed parse leaves the thread count as it was.
  EXPECT_EQ(sim_options().threads, before);
}

}  // namespace
}  // namespace ks

// Small helpers shared by the test suites: scratch folders, files and running programs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ks::test {

// A fresh folder under the system's temporary folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Writes bytes to a file, creating the folders along the path.
void write_file(const std::string& path, const std::string& bytes);
// The whole file, or an empty string when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Points the file system at a home and a data folder (and forgets the index and log).
void use_roots(const std::string& home, const std::string& data);

// Sends the log to a scratch file while it lives, then back where it went before.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // What the log has received (closing the file flushes it; the next record reopens it).
  std::string text();
  bool has(const std::string& line) { return text().find(line) != std::string::npos; }
  // How many times `line` stands in the log.
  int count(const std::string& line);

 private:
  TempDir dir_;
  std::string old_;
  bool had_ = false;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs a program with arguments; `env` entries are "NAME=value" added to the environment.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});

// The generated default data tree and the folder of the built programs.
std::string data_dir();
std::string bin_dir();

// Success when the generated data tree holds `rel`; else a failure naming the folder. Every
// build generates the tree, so a test that needs it asserts this instead of skipping.
::testing::AssertionResult has_data(const std::string& rel = "zzzz.saf");

// A test on the data tree the build made (its archives, `rel` among them), indexed through
// the file system as the game reads it, with a home folder of its own.
class DataTreeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual const char* needed_file() const { return "art.saf"; }
  TempDir home_;
};

// True when the environment has CI=true.
bool in_ci();

// Whether this build learns and ships racing lines beside its tracks: every build but the
// sanitized ones (the sanitizer and fuzz builds), where learning would take minutes.
bool build_ships_lines();

}  // namespace ks::test

// Skips a test that lacks something optional, except under CI, where it fails: CI's
// machine must have everything, so a skip there would hide a broken setup.
#define KS_SKIP_OPTIONAL(why)                                              \
  do {                                                                     \
    if (::ks::test::in_ci()) GTEST_FAIL() << (why) << " (CI=true: no skips)"; \
    GTEST_SKIP() << (why);                                                 \
  } while (0)

// For a test that needs the shipped racing lines at `path`: fails when a build that ships
// lines lacks them; a sanitized build has them only when it was given a regular build's
// (scripts/sanitize.sh does), and without them skips, except under CI, where it fails.
#define KS_NEED_SHIPPED_LINES(path)                                                    \
  do {                                                                                 \
    const std::string ks_lines_path_ = (path);                                         \
    if (!::ks::test::file_exists(ks_lines_path_)) {                                    \
      if (::ks::test::build_ships_lines())                                             \
        GTEST_FAIL() << "no shipped racing lines at " << ks_lines_path_                \
                     << " (the shipped-lines target learns them)";                     \
      KS_SKIP_OPTIONAL("this sanitized build was given no racing lines");              \
    }                                                                                  \
  } while (0)

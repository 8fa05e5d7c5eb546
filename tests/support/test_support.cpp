/*
 * Test helpers: temporary directories removed on destruction, whole-file writes and reads, and
 * switching of the file roots. They also capture the log through the VANT_LOGFILE variable and run
 * a child program with its output captured. Data and binary folders can be overridden from the
 * environment, and DataTreeTest combines these to stop early when no generated data tree exists.
 * The vant_log(nullptr) call comes before every change of roots or log file and before every read
 * of the log.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fs/vfs.h"
#include "platform/vant.h"

extern char** environ;

namespace ks::test {

namespace fsys = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fsys::temp_directory_path() / "kessra-test-XXXXXX").string();
  // mkdtemp fills in the X's; if it fails the test process aborts, so path_ always names a created
  // directory.
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors from removal are kept in ec and ignored, so the destructor never throws.
  fsys::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  // Parent folders are created first, so a file can be written into a fresh home or data root.
  fsys::create_directories(fsys::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string& path) { return fsys::exists(path); }

void use_roots(const std::string& home, const std::string& data) {
  vant_log(nullptr);
  ks::vfs_set_roots(home, data);
}

LogCapture::LogCapture() {
  // Any previous value is saved so the destructor can put it back.
  if (const char* old = std::getenv("VANT_LOGFILE")) old_ = old, had_ = true;
  vant_log(nullptr);
  setenv("VANT_LOGFILE", (dir_ / "log.txt").c_str(), 1);
}

LogCapture::~LogCapture() {
  vant_log(nullptr);
  if (had_) {
    setenv("VANT_LOGFILE", old_.c_str(), 1);
  } else {
    unsetenv("VANT_LOGFILE");
  }
}

std::string LogCapture::text() {
  vant_log(nullptr);
  return read_file(dir_ / "log.txt");
}

int LogCapture::count(const std::string& line) {
  const std::string t = text();
  int n = 0;
  // Searching again from at + 1 counts overlapping matches, so "aa" is found twice in "aaa".
  for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1)) ++n;
  return n;
}

namespace {
std::string slurp_fd(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // End of file and a read error both end the loop, so a failed read just gives a shorter
    // string.
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}
}  // namespace

// In the child, stdout and stderr go to temporary files and stdin comes from /dev/null. env
// entries of the form NAME=value are added on top of the inherited environment. If either
// temporary file cannot be made, a default result is returned and nothing runs.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  RunResult r;
  char out_tmpl[] = "/tmp/kessra-out-XXXXXX";
  char err_tmpl[] = "/tmp/kessra-err-XXXXXX";
  int out_fd = mkstemp(out_tmpl);
  int err_fd = mkstemp(err_tmpl);
  if (out_fd < 0 || err_fd < 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    // putenv keeps the pointer it is given, so each entry is duplicated first; the child never
    // frees them.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), environ);
    // 127 reports that execve failed.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that did not exit normally, for example one killed by a signal, gets status -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Both files are rewound, because the child's writes left the shared offsets at their ends.
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  r.out = slurp_fd(out_fd);
  r.err = slurp_fd(err_fd);
  close(out_fd);
  close(err_fd);
  unlink(out_tmpl);
  unlink(err_tmpl);
  return r;
}

std::string data_dir() {
  const char* d = std::getenv("KS_TEST_DATA");
  // KS_TEST_DATA overrides the folder fixed at build time.
  return d ? d : KS_DATA_DIR;
}

std::string bin_dir() {
  const char* d = std::getenv("KS_BIN_DIR");
  return d ? d : KS_BIN_DIR;
}

::testing::AssertionResult has_data(const std::string& rel) {
  const std::string dir = data_dir();
  // An empty folder name counts as missing data.
  if (!dir.empty() && file_exists(dir + "/" + rel)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no generated data tree: " << (dir.empty() ? "(no folder)" : dir) << "/" << rel
         << " is missing (build the default-data target, or point KS_TEST_DATA at a tree)";
}

void DataTreeTest::SetUp() {
  // Fails before the roots change when the tree lacks the file this test needs; home is a fresh
  // directory for each test.
  ASSERT_TRUE(has_data(needed_file()));
  use_roots(home_.path(), data_dir());
  build_index();
}

void DataTreeTest::TearDown() { free_roots_and_index(); }

bool in_ci() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts.
  return ci != nullptr && std::string(ci) == "true";
}

// The build leaves the lines out exactly when it adds the sanitizers, and the sanitizer
// flags reach this file too.
bool build_ships_lines() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

}  // namespace ks::test

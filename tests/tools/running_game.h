// The real game started in the background under the test's virtual X server, with a home
// of its own, and the xdotool calls that drive it: shared by the window tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace ks::test {

// The game started in the background with its own home; stopped by a signal.
class RunningGame {
 public:
  RunningGame(const std::string& home, const std::vector<std::string>& args) {
    out_path_ = home + "/stdout";
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open((home + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      setenv("XDG_DATA_HOME", home.c_str(), 1);
      setenv("KS_HOME", data_dir().c_str(), 1);
      const std::string program = bin_dir() + "/kessra";
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~RunningGame() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The game's window id, waiting up to 20 s for it to appear.
  std::string window() {
    for (int i = 0; i < 200; ++i) {
      const std::string id = command_output("xdotool search --name '^Kessra$' 2>/dev/null");
      if (!id.empty()) return id.substr(0, id.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }
  // The exit status after `sig` (0: none, the game ends by itself), waiting up to 30 s; -1
  // when it did not exit.
  int stop(int sig) {
    kill(pid_, sig);
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
  static std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
      pclose(p);
    }
    return out;
  }
  const std::string& out_path() const { return out_path_; }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string out_path_;
};

inline void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << "xdotool " << args;
}

}  // namespace ks::test

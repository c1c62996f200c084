// A program started by a test as a process of its own, its standard output and error in files: its
// process id for signals and memory, its exit status waited for with a deadline, and SIGKILL at the
// end of the object's life if it still runs.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qor::testing {

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ChildOptions {
  std::vector<int> blocked;  // signals the child starts with blocked, as some supervisors start theirs
  std::vector<std::pair<std::string, std::string>> set;  // environment set in the child
  std::vector<std::string> unset;                         // and taken away
  rlim_t maxFiles = 0;  // the child's descriptor limit (soft and hard) when not 0
};

class ChildProcess {
 public:
  using Options = ChildOptions;

  // args[0] is the program's path.
  ChildProcess(std::string out, std::string err, std::vector<std::string> args, const Options& options = {})
      : out_(std::move(out)), err_(std::move(err)) {
    // Blocked across the fork, so that a signal sent at once finds the child with them blocked.
    sigset_t set, saved;
    sigemptyset(&set);
    for (int s : options.blocked) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &saved);
    std::fflush(stdout);  // or the child's freopen writes the test's pending output a second time
    std::fflush(stderr);
    pid_ = ::fork();
    if (pid_ != 0) ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid_ == 0) {
      ::sigprocmask(SIG_SETMASK, &set, nullptr);
      if (!std::freopen(out_.c_str(), "w", stdout) || !std::freopen(err_.c_str(), "w", stderr)) ::_exit(126);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (const auto& [name, value] : options.set) ::setenv(name.c_str(), value.c_str(), 1);
      for (const std::string& name : options.unset) ::unsetenv(name.c_str());
      if (options.maxFiles != 0) {
        const rlimit few{options.maxFiles, options.maxFiles};
        ::setrlimit(RLIMIT_NOFILE, &few);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int s) { ::kill(pid_, s); }
  std::string StandardOutput() const { return FileText(out_); }
  std::string StandardError() const { return FileText(err_); }
  const std::string& OutputPath() const { return out_; }
  // The exit status (128 + the signal for one that ended it), or -1 when it has not ended within `most`.
  int Wait(std::chrono::milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
};

}  // namespace qor::testing

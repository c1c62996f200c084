/*
 * Runs built tools as child processes for tests. RunTool forks through Spawn with stdout and
 * stderr on pipes, drains both with poll until each reaches end of file, then reaps the child for
 * its exit status. BackgroundTool sends the child's output to files in a temporary folder of its
 * own instead, so a test can poll them while the child runs; Stop or the destructor kills and
 * reaps it. TempDir, CopyForOtherUser, ReadFile and WriteFile prepare files and folders for the
 * tests.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace qor::tools::testing {

namespace {

// The test's environment with the options' entries set over it.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
  // An inherited entry is dropped when its name, up to and including "=", matches an override. The
  // overrides are then appended, so "PATH=/y" replaces an inherited "PATH=/x".
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& o : overrides)
      if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The pointers point into the strings, so they stay valid only while those strings live unchanged.
// The closing null is what execve needs.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Forks a child that runs `program` with stdin, stdout and stderr on the given descriptors.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options, int out,
            int err) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = Environment(options.env);
  // Everything is built before fork so the child only duplicates descriptors, changes ids and
  // calls exec, avoiding allocation after fork.
  std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
  pid_t pid = ::fork();
  if (pid == 0) {
    // 126 reports a failed setup of the descriptors or the user; 127 reports a failed execve.
    int in = ::open(options.stdinFile.c_str(), O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    // A user of -1 leaves the identity unchanged. Groups and gid are set before uid because after
    // setuid the process may no longer change them.
    if (options.user != static_cast<uid_t>(-1) &&
        (::setgroups(0, nullptr) != 0 || ::setgid(options.user) != 0 || ::setuid(options.user) != 0))
      ::_exit(126);
    ::execve(program.c_str(), argp.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Returns -1 for a child killed by a signal or a failed waitpid, otherwise its exit code.
int ExitStatus(pid_t pid) {
  int st = 0;
  if (::waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options) {
  int out[2], err[2];
  // O_CLOEXEC keeps these ends out of other children; dup2 onto 0, 1 and 2 clears the flag, so the
  // tool still gets its copies.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  pid_t pid = Spawn(program, args, options, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  ToolResult r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int open = 2;
  // The -1 timeout means no time limit, so this waits as long as the child or anything it started
  // keeps a write end open.
  while (open > 0 && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // At end of file, revents carries POLLHUP and read returns 0. That case, or a read error,
      // closes the pipe and counts it as done.
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // A failed fork gives status -1, with whatever was read (nothing) in out and err.
  r.status = pid > 0 ? ExitStatus(pid) : -1;
  return r;
}

BackgroundTool::BackgroundTool(const std::string& program, const std::vector<std::string>& args,
                               const ToolOptions& options) {
  // mkdtemp fills in the XXXXXX in place and makes the folder.
  std::string t = (std::filesystem::temp_directory_path() / "qor-tool-XXXXXX").string();
  dir_ = ::mkdtemp(t.data());
  // The files are new in a fresh folder, so no truncation is needed. The parent closes its copies
  // after Spawn, and the child keeps its own.
  int out = ::open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int err = ::open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  pid_ = Spawn(program, args, options, out, err);
  ::close(out);
  ::close(err);
}

int BackgroundTool::Stop() { return Stop(SIGTERM); }

int BackgroundTool::Stop(int signal) {
  // pid_ becomes -1 after reaping, so a second Stop or the destructor never signals a pid that may
  // since have been reused.
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  const int status = ExitStatus(pid_);
  pid_ = -1;
  return status;
}

BackgroundTool::~BackgroundTool() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ExitStatus(pid_);
  }
  std::filesystem::remove_all(dir_);
}

std::string BackgroundTool::Output() const { return ReadFile(dir_ + "/out"); }
std::string BackgroundTool::Errors() const { return ReadFile(dir_ + "/err"); }

namespace {

bool WaitFor(const std::string& file, const std::string& what) {
  // Up to 500 tries at 20 ms is about 10 s, and the whole file is read again on each try.
  for (int i = 0; i < 500; ++i) {
    if (ReadFile(file).find(what) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

bool BackgroundTool::WaitForOutput(const std::string& what) const { return WaitFor(dir_ + "/out", what); }
bool BackgroundTool::WaitForErrors(const std::string& what) const { return WaitFor(dir_ + "/err", what); }

TempDir::TempDir() {
  std::string t = (std::filesystem::temp_directory_path() / "qor-tools-XXXXXX").string();
  path_ = ::mkdtemp(t.data());
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

namespace {

// The libraries `file` loads, as the dynamic loader finds them (ldd's "name => path" lines).
std::vector<std::string> LoadedLibraries(const std::string& file) {
  // Default options, so ldd inherits the test's environment and stdin file.
  ToolOptions quiet;
  const ToolResult r = RunTool("/usr/bin/ldd", {file}, quiet);
  std::vector<std::string> libraries;
  std::size_t at = 0;
  // For "libx.so => /opt/q/libx.so (…)", start lands on the "/" and the path runs to the next
  // space. Lines like "=> not found" lack the slash and are skipped.
  while ((at = r.out.find("=> /", at)) != std::string::npos) {
    const std::size_t start = at + 3;
    const std::size_t end = r.out.find_first_of(" \n", start);
    // If no space or newline follows, end is npos and the substring runs to the end of the output.
    libraries.push_back(r.out.substr(start, end - start));
    at = end;
  }
  return libraries;
}

bool InSystemFolder(const std::string& path) {
  for (const char* folder : {"/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/", "/usr/local/lib/"})
    if (path.rfind(folder, 0) == 0) return true;
  return false;
}

}  // namespace

std::string CopyForOtherUser(const std::string& file, const std::string& folder, ToolOptions& options,
                             std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0755);
  // Every folder on the way must let others through.
  for (fs::path p = fs::absolute(folder); !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      why = p.string() + " is closed to other users, so no copy there can be run by one";
      return {};
    }
    // The root's parent_path is the root itself, so without this break the loop would never end.
    if (p == p.root_path()) break;
  }
  auto copy = [&](const std::string& from) {
    const std::string to = (fs::path(folder) / fs::path(from).filename()).string();
    // Copy errors land in ec and are not checked here; chmod 0755 lets the other user read and run
    // the copy.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    ::chmod(to.c_str(), 0755);
    return to;
  };
  // Libraries outside the system folders are copied next to the tool, and LD_LIBRARY_PATH points
  // the loader at them.
  for (const std::string& library : LoadedLibraries(file))
    if (!InSystemFolder(library)) copy(library);
  options.env.push_back("LD_LIBRARY_PATH=" + folder);
  return copy(file);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  // The file is created or truncated, then written in binary mode.
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace qor::tools::testing

// Running the built tools as a user runs them: a real process, real files, a pinned locale.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qor::tools::testing {

struct ToolResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct ToolOptions {
  std::string stdinFile = "/dev/null";
  // Set in the program's environment over the test's own. The locale is pinned, so the tools'
  // text conversion is tested, not the machine's settings.
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
  uid_t user = static_cast<uid_t>(-1);  // run as this user (the test must be root); -1: as the test
};

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options = {});

// A tool left running (a listener) with its standard output and error in files; stopped with
// SIGTERM when it goes.
class BackgroundTool {
 public:
  BackgroundTool(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options = {});
  ~BackgroundTool();
  BackgroundTool(const BackgroundTool&) = delete;
  BackgroundTool& operator=(const BackgroundTool&) = delete;

  std::string Output() const;
  std::string Errors() const;
  // Sends SIGTERM (or `signal`) and waits for the tool to end; its exit status (-1 when it did not
  // exit normally). Its output stays to be read.
  int Stop();
  int Stop(int signal);
  // Waits (up to ten seconds) until `what` shows in the output or errors; false when it does not.
  bool WaitForOutput(const std::string& what) const;
  bool WaitForErrors(const std::string& what) const;

 private:
  pid_t pid_ = -1;
  std::string dir_;
};

// A folder of its own under the temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// For a test that runs a tool as another user: that user may not reach the build (a checkout in a
// private folder, mode 0700). Copies `file` (a program or a component library) and the libraries it
// loads from outside the system's folders into `folder`, readable and runnable by everyone, and
// points `options` at the copied libraries. Returns the copy's path, or empty with `why` set when
// the other user could not reach `folder` either (the test then skips, saying so).
std::string CopyForOtherUser(const std::string& file, const std::string& folder, ToolOptions& options,
                             std::string& why);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace qor::tools::testing

// QorRelay's log file (--log FILE): every event log line appended as it comes, the file opened and
// closed for each, so a file that logrotate moved away is made again by the next line. A line that
// cannot be written does not end the file for good: the failure is said once (on standard error,
// the journal under systemd), every further line tries the file again, and the lines that could not
// go are counted. When one goes in again, a line of QorRelay's own in the file and a message on
// standard error say how many are missing and from when to when; lines still missing when the
// writer goes are said too. Nothing is dropped without a word.
//
// The file, the clock and standard error are the caller's (Edges), so the rules run without them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qor::router {

class LogFileWriter {
 public:
  struct Edges {
    // Appends one whole line to the file: empty when it is in, else why not ("Permission denied").
    std::function<std::string(std::string_view line)> append;
    // A warning line of QorRelay's own, timed now, as the file has its lines.
    std::function<std::string(const std::string& text)> ownLine;
    // One message for standard error: a problem, or news that it is over.
    std::function<void(bool problem, const std::string& text)> say;
  };

  LogFileWriter(std::string file, Edges edges) : file_(std::move(file)), edges_(std::move(edges)) {}
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  // `when` is the line's time as the file shows it, for the count of missing lines.
  void Write(std::string_view line, const std::string& when);
  // Lines not written since the file last took one.
  std::size_t Missing() const { return missing_; }

 private:
  // "3 lines of the event log from 10:00:00-13.12.2026 to 10:00:09-13.12.2026"
  std::string Gap() const;

  std::string file_;
  Edges edges_;
  std::size_t missing_ = 0;
  std::string firstMissing_, lastMissing_, why_;
};

}  // namespace qor::router

// What QorRelay says about its serial line: one line per change of the line's state (opened, cannot
// be opened and why, lost, back), never repeated while the state stays, and checksum errors counted
// and said at most once a minute with their count. The caller tells what it sees; the time is
// passed in, so the rules run without a clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qor::router {

class LineStateLog {
 public:
  struct Line {
    bool trouble;  // level 0; else level 1
    std::string text;
  };
  static constexpr int64_t kChecksumInterval = 60000;

  // `port` names the line as the log shows it ("COM7 (/dev/ttyS6)").
  std::optional<Line> Opened(const std::string& port);
  std::optional<Line> OpenFailed(const std::string& port, const std::string& reason);
  std::optional<Line> Lost(const std::string& port, const std::string& reason);
  // Closed on purpose (the input switched off, another port chosen): nothing to say; the next open
  // is news again.
  void Closed();
  std::optional<Line> ChecksumError(int64_t nowMs);
  bool IsOpen() const { return state_ == State::Open; }

 private:
  enum class State { Unknown, Open, CannotOpen, Lost };
  State state_ = State::Unknown;
  bool wasOpen_ = false;  // open before, since the last Closed: a new open is "back"
  std::string reason_;
  int64_t checksumSaid_ = 0;
  bool checksumEverSaid_ = false;
  int checksumPending_ = 0;
};

}  // namespace qor::router

/*
 * Turns what the caller sees of the serial line into one log line per change: the line methods
 * share state_ and reason_ and return nullopt while nothing has changed. ChecksumError batches its
 * errors separately from them.
 */
#include "router/LineState.h"

namespace qor::router {

std::optional<LineStateLog::Line> LineStateLog::Opened(const std::string& port) {
  if (state_ == State::Open) return std::nullopt;
  const bool back = wasOpen_;
  state_ = State::Open;
  wasOpen_ = true;
  reason_.clear();
  return Line{false, back ? "The line is back: " + port : "The line is open: " + port};
}

std::optional<LineStateLog::Line> LineStateLog::OpenFailed(const std::string& port, const std::string& reason) {
  // A lost line that cannot be opened again is still the same trouble; a new reason is news.
  if (state_ == State::Lost || (state_ == State::CannotOpen && reason_ == reason)) return std::nullopt;
  state_ = State::CannotOpen;
  reason_ = reason;
  return Line{true, "Cannot open the line " + port + ": " + reason};
}

std::optional<LineStateLog::Line> LineStateLog::Lost(const std::string& port, const std::string& reason) {
  // Only an open line can be lost; a second loss is silent.
  if (state_ != State::Open) return std::nullopt;
  state_ = State::Lost;
  reason_ = reason;
  return Line{true, "The line is lost: " + port + (reason.empty() ? std::string() : ": " + reason) +
                        " (trying again every 2 seconds)"};
}

void LineStateLog::Closed() {
  state_ = State::Unknown;
  wasOpen_ = false;
  reason_.clear();
}

std::optional<LineStateLog::Line> LineStateLog::ChecksumError(int64_t nowMs) {
  ++checksumPending_;
  // Errors at 0, 10000, 30000 and 61000 ms: the first says 1 frame, the next two wait, and 61000
  // says 3 frames; a clock that went back reports at once.
  if (checksumEverSaid_ && nowMs - checksumSaid_ < kChecksumInterval && nowMs >= checksumSaid_) return std::nullopt;
  const int count = checksumPending_;
  checksumPending_ = 0;
  checksumSaid_ = nowMs;
  const bool first = !checksumEverSaid_;
  checksumEverSaid_ = true;
  return Line{true, std::to_string(count) + (count == 1 ? " frame" : " frames") + " with a checksum error" +
                        (first ? "" : " since the last report") + " (said at most once a minute)"};
}

}  // namespace qor::router

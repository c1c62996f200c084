/*
 * Passes each line to edges_.append; after a failure it counts lines instead, with the first and
 * last time and the reason, and before the next line that goes in it appends a note of the gap;
 * the destructor reports any gap still left.
 */
#include "router/LogFileWriter.h"

namespace qor::router {

LogFileWriter::~LogFileWriter() {
  if (missing_ > 0) edges_.say(true, file_ + ": " + Gap() + " never went into the file (" + why_ + ")");
}

std::string LogFileWriter::Gap() const {
  if (missing_ == 1) return "1 line of the event log at " + firstMissing_;
  return std::to_string(missing_) + " lines of the event log from " + firstMissing_ + " to " + lastMissing_;
}

void LogFileWriter::Write(std::string_view line, const std::string& when) {
  if (missing_ > 0) {
    // The file first says what it lacks, so that its reader sees the gap where it is.
    const std::string gap = Gap();
    // If the note fails too, this line joins the gap without being tried.
    if (!edges_.append(edges_.ownLine("This file misses " + gap + " (" + why_ + ")")).empty()) {
      ++missing_;
      lastMissing_ = when;
      return;
    }
    missing_ = 0;
    edges_.say(false, file_ + ": the event log is written again; the file misses " + gap + " (" + why_ + ")");
  }
  const std::string why = edges_.append(line);
  if (why.empty()) return;
  edges_.say(true, file_ + ": the event log cannot be written: " + why +
                       "; every further line tries again, and the lines that could not go are counted");
  missing_ = 1;
  firstMissing_ = lastMissing_ = when;
  why_ = why;
}

}  // namespace qor::router

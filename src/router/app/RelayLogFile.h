// QorRelay's --log FILE: the event log's lines in the log file's form and code page, written by
// LogFileWriter's rules to the file itself, its problems on standard error (the journal's priority
// in front when that is the journal).
#pragma once

#include <string>

#include "hosts/EventLog.h"
#include "platform/datetime/DateTime.h"
#include "router/LogFileWriter.h"

namespace qor::router {

class RelayLogFile {
 public:
  explicit RelayLogFile(const std::string& file);
  void Add(const hosts::EventLog::Event& event);

 private:
  platform::LocaleFormats locale_;  // the event log control's, so the file reads as it wrote it
  LogFileWriter writer_;
};

}  // namespace qor::router

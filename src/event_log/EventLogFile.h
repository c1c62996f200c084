// The event log file: one line per event, "level;time;sender;description;" and CR LF, in the
// system code page, nothing quoted or escaped (other programs read these files). The pure part
// formats and parses lines; the rest opens, appends and closes the file for every line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "event_log/EventListCore.h"

namespace qor::eventlog {

// The time of a line: "hh:nn:ss-dd.mm.yyyy" with the locale's time separator.
inline constexpr const char* kLogTimeFormat = "hh:nn:ss-dd.mm.yyyy";

// The whole line, CR LF included.
std::string FormatLogLine(const TEventRec& event, const platform::LocaleFormats& locale);
// A time field: a text that is not 19 characters long gives 1900-01-01 00:00:00; otherwise hour,
// minutes, seconds, day, month and year from characters 1-2, 4-5, 7-8, 10-11, 13-14 and 16-19 (the
// others are not looked at). Throws platform::EConvertError when a part is not a decimal number or
// the parts make no date and time.
double ParseLogTime(std::string_view text);
// A decimal integer: an optional sign and digits, nothing else, within 32 bits. Throws
// platform::EConvertError "'<text>' is not a valid integer value".
int32_t ParseDecimal(std::string_view text);

enum class AppendResult { Ok, OpenFailed, WriteFailed };
// Opens (creating it when missing; its directory must exist), appends the whole line and closes.
// A write or close that fails takes the file back to its length before the line, so a failed line
// leaves no fragment for the next to run into. "\" in the name is read as "/".
AppendResult AppendLogLine(const std::string& fileName, std::string_view line);
// A regular file of that name exists (devices and pipes are never read as log files).
bool LogFileExists(const std::string& fileName);
// The folder part of a file name ("" for a bare name), with "\" read as "/".
std::string DirectoryPart(const std::string& fileName);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; failures are left for the first write to meet.
void CreateDirectories(const std::string& path);
bool DeleteLogFile(const std::string& fileName);

}  // namespace qor::eventlog

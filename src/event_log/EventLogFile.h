// The event log file: one line per event, "level;time;sender;description;" and CR LF, in the
// system code page, nothing quoted or escaped (other programs read these files). The pure part
// formats and parses lines; the rest opens, appends and closes the file for every line, and reads
// lines back from the end of the file without holding the whole file.
//
// Every open goes through platform::RegularFile: a named pipe, a device, a socket or a folder under
// the log file's name is a failed open, never a wait and never a file to read or delete.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "event_log/EventListCore.h"
#include "platform/fs/RegularFile.h"

namespace qor::eventlog {

// The time of a line: "hh:nn:ss-dd.mm.yyyy" with the locale's time separator.
inline constexpr const char* kLogTimeFormat = "hh:nn:ss-dd.mm.yyyy";

// A text on one line: CR LF, CR and LF each become one blank, and so does every other control
// character (below 32, and 127), as the list's view shows them. Texts come from serial lines and
// TCP peers; a line break written as it is would end the line early and let the rest pass for a
// line of its own.
std::string OneLineText(std::string_view text);
// The whole line, CR LF included; sender and description as OneLineText gives them.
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
// leaves no fragment for the next to run into. "\" in the name is read as "/". `why`, when given,
// takes the system's reason for a failure ("Permission denied").
AppendResult AppendLogLine(const std::string& fileName, std::string_view line, std::string* why = nullptr);
// A regular file of that name exists (devices and pipes are never read as log files).
bool LogFileExists(const std::string& fileName);
// Opens a log file for reading. Not open and Missing() when there is nothing of that name; throws
// std::runtime_error "Cannot open file "<name>": <reason>" for anything else that cannot be read
// as a file (a folder, a pipe, a device, no permission).
platform::RegularFile OpenLogFileForReading(const std::string& fileName);

// Lines as the file format ends them: CR, LF or CR LF end a line, and a final line break adds no
// empty line. Read errors throw std::runtime_error.
//
// Where the newest `count` lines begin and how many there are (fewer when the file has fewer); the
// file is read backwards from `end` only as far as those lines reach.
struct LogFileTail {
  off_t begin = 0;
  int64_t lines = 0;
};
LogFileTail FindNewestLines(const platform::RegularFile& file, off_t end, int64_t count);
// Hands over the lines between `begin` (the start of a line) and `end`, oldest first. A line longer
// than kMaxReadLine is handed over as its first kMaxReadLine bytes, so a file that is one huge line
// costs no more memory than that.
inline constexpr std::size_t kMaxReadLine = 1 << 20;
void ReadLogLines(const platform::RegularFile& file, off_t begin, off_t end,
                  const std::function<void(std::string_view line)>& onLine);
// The number of lines, read through once in blocks.
int64_t CountLogLines(const platform::RegularFile& file);
// The folder part of a file name ("" for a bare name), with "\" read as "/".
std::string DirectoryPart(const std::string& fileName);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; failures are left for the first write to meet.
void CreateDirectories(const std::string& path);
bool DeleteLogFile(const std::string& fileName);

}  // namespace qor::eventlog

#include "event_log/EventLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>

namespace qor::eventlog {

namespace {

std::string Native(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A part of a time field; a number outside the parts' ranges fails in EncodeDateTime.
int TimePart(std::string_view text, std::size_t from, std::size_t count) {
  return ParseDecimal(text.substr(from, count));
}

}  // namespace

std::string FormatLogLine(const TEventRec& event, const platform::LocaleFormats& locale) {
  std::string line = std::to_string(event.Level);
  line += ';';
  line += platform::FormatDateTime(kLogTimeFormat, event.When, locale);
  line += ';';
  line += event.Sender;
  line += ';';
  line += event.Description;
  line += ";\r\n";
  return line;
}

int32_t ParseDecimal(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int64_t value = 0;
  bool ok = !digits.empty() && digits.size() <= 10;
  for (char c : digits) {
    if (!ok || c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (!ok || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw platform::EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

double ParseLogTime(std::string_view text) {
  if (text.size() != 19) return 2.0;  // 1900-01-01 00:00:00
  platform::DateParts p;
  p.hour = TimePart(text, 0, 2);
  p.minute = TimePart(text, 3, 2);
  p.second = TimePart(text, 6, 2);
  p.day = TimePart(text, 9, 2);
  p.month = TimePart(text, 12, 2);
  p.year = TimePart(text, 15, 4);
  return platform::EncodeDateTime(p);
}

AppendResult AppendLogLine(const std::string& fileName, std::string_view line) {
  const std::string path = Native(fileName);
  if (path.empty()) return AppendResult::OpenFailed;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return AppendResult::OpenFailed;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else ok = false;
  }
  // A partial line would run into the next one: the file goes back to where it was (best effort;
  // the failure is reported either way).
  struct stat after {};
  if (!ok && done > 0 && ::fstat(fd, &after) == 0 && S_ISREG(after.st_mode) &&
      ::ftruncate(fd, after.st_size - static_cast<off_t>(done)) != 0)
    ok = false;
  if (::close(fd) != 0) ok = false;
  return ok ? AppendResult::Ok : AppendResult::WriteFailed;
}

bool LogFileExists(const std::string& fileName) {
  struct stat st {};
  return !fileName.empty() && ::stat(Native(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DirectoryPart(const std::string& fileName) {
  const std::string path = Native(fileName);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateDirectories(const std::string& path) {
  const std::string p = Native(path);
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    const std::string prefix = p.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return;
  }
}

bool DeleteLogFile(const std::string& fileName) {
  return !fileName.empty() && ::unlink(Native(fileName).c_str()) == 0;
}

}  // namespace qor::eventlog

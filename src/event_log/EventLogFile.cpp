#include "event_log/EventLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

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

constexpr std::size_t kReadBlock = 64 * 1024;

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// Reads `size` bytes at `at`, all of them unless the file ended; returns how many came.
std::size_t ReadAt(const platform::RegularFile& file, char* into, std::size_t size, off_t at) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(file.Fd(), into + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("Cannot read the log file: ") + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

std::string OneLineText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!IsControl(c)) {
      out += c;
      continue;
    }
    out += ' ';
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string FormatLogLine(const TEventRec& event, const platform::LocaleFormats& locale) {
  auto clean = [](const std::string& s) {
    return std::none_of(s.begin(), s.end(), IsControl) ? s : OneLineText(s);
  };
  std::string line = std::to_string(event.Level);
  line += ';';
  line += platform::FormatDateTime(kLogTimeFormat, event.When, locale);
  line += ';';
  line += clean(event.Sender);
  line += ';';
  line += clean(event.Description);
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

AppendResult AppendLogLine(const std::string& fileName, std::string_view line, std::string* why) {
  platform::RegularFile file = platform::RegularFile::Open(Native(fileName), O_WRONLY | O_APPEND | O_CREAT);
  if (!file.IsOpen()) {
    if (why) *why = file.Error();
    return AppendResult::OpenFailed;
  }
  const int fd = file.Fd();
  bool ok = true;
  int error = 0;
  std::size_t done = 0;
  while (ok && done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else {
      ok = false;
      error = n < 0 ? errno : ENOSPC;
    }
  }
  // A partial line would run into the next one: the file goes back to where it was (best effort;
  // the failure is reported either way).
  struct stat after {};
  if (!ok && done > 0 && ::fstat(fd, &after) == 0 && ::ftruncate(fd, after.st_size - static_cast<off_t>(done)) != 0)
    ok = false;
  if (!file.Close() && ok) {
    ok = false;
    error = errno;
  }
  if (!ok && why) *why = std::strerror(error ? error : EIO);
  return ok ? AppendResult::Ok : AppendResult::WriteFailed;
}

bool LogFileExists(const std::string& fileName) { return platform::IsRegularFile(Native(fileName)); }

platform::RegularFile OpenLogFileForReading(const std::string& fileName) {
  const std::string path = Native(fileName);
  platform::RegularFile file = platform::RegularFile::Open(path, O_RDONLY);
  if (!file.IsOpen() && !file.Missing())
    throw std::runtime_error("Cannot open file \"" + path + "\": " + file.Error());
  return file;
}

LogFileTail FindNewestLines(const platform::RegularFile& file, off_t end, int64_t count) {
  LogFileTail tail{end, 0};
  if (count <= 0 || end <= 0) return tail;
  // Backwards, each LF and each CR not followed by LF ends a line; the line after it starts one
  // byte on, unless that is the end of the file (a final line break adds no empty line).
  std::vector<char> block(kReadBlock);
  off_t at = end;
  bool haveNext = false;
  char next = 0;
  while (at > 0) {
    const auto n = static_cast<std::size_t>(std::min<off_t>(at, static_cast<off_t>(block.size())));
    at -= static_cast<off_t>(n);
    if (ReadAt(file, block.data(), n, at) != n) throw std::runtime_error("The log file was cut short while it was read");
    for (std::size_t i = n; i-- > 0;) {
      const char c = block[i];
      if (c == '\n' || (c == '\r' && !(haveNext && next == '\n'))) {
        const off_t start = at + static_cast<off_t>(i) + 1;
        if (start < end) {
          tail.begin = start;
          if (++tail.lines == count) return tail;
        }
      }
      next = c;
      haveNext = true;
    }
  }
  tail.begin = 0;  // the first line, which no line break announces
  ++tail.lines;
  return tail;
}

void ReadLogLines(const platform::RegularFile& file, off_t begin, off_t end,
                  const std::function<void(std::string_view line)>& onLine) {
  std::vector<char> block(kReadBlock);
  std::string line;
  bool afterCr = false;
  off_t at = begin;
  while (at < end) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(block.size())));
    const std::size_t n = ReadAt(file, block.data(), want, at);
    if (n == 0) break;  // shorter than it was
    at += static_cast<off_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      const char c = block[i];
      if (c == '\n' && afterCr) {
        afterCr = false;  // the LF of a CR LF
        continue;
      }
      afterCr = c == '\r';
      if (c == '\r' || c == '\n') {
        onLine(line);
        line.clear();
      } else if (line.size() < kMaxReadLine) {
        line += c;
      }
    }
  }
  if (!line.empty()) onLine(line);
}

int64_t CountLogLines(const platform::RegularFile& file) {
  std::vector<char> block(kReadBlock);
  int64_t lines = 0;
  bool afterCr = false;  // the last byte seen was a CR
  char last = '\n';      // an empty file has no unfinished line
  off_t at = 0;
  for (;;) {
    const std::size_t n = ReadAt(file, block.data(), block.size(), at);
    if (n == 0) break;
    at += static_cast<off_t>(n);
    const char* b = block.data();
    // Most blocks hold no CR: their LFs are their line ends.
    if (!std::memchr(b, '\r', n)) {
      lines += std::count(b, b + n, '\n');
      if (afterCr && b[0] == '\n') --lines;  // the LF of a CR LF split between two blocks
      afterCr = false;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (b[i] == '\r' || (b[i] == '\n' && !afterCr)) ++lines;
        afterCr = b[i] == '\r';
      }
    }
    last = b[n - 1];
  }
  if (last != '\r' && last != '\n') ++lines;  // a last line without a line break
  return lines;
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

bool DeleteLogFile(const std::string& fileName) { return platform::DeleteRegularFile(Native(fileName)); }

}  // namespace qor::eventlog

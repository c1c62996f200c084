// Files that must be regular files: a log or data file named by a user may turn out to be a named
// pipe, a device, a socket or a folder. One check decides, for writing, reading, counting and
// deleting alike: the name is opened without blocking (a pipe without its other end would hold the
// caller forever), the open descriptor is asked what it is, and anything but a regular file is a
// failed open with its reason. A name that does not exist is "missing", not a failure of its own.
#pragma once

#include <sys/types.h>

#include <string>

namespace qor::platform {

// An open regular file; the descriptor is closed with the object.
class RegularFile {
 public:
  // Opens `path` with `flags` (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, ...; O_CLOEXEC, O_NOCTTY and
  // O_NONBLOCK are added) and keeps it only when it is a regular file.
  static RegularFile Open(const std::string& path, int flags, mode_t mode = 0666);

  RegularFile() = default;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // The size at the open.
  off_t Size() const { return size_; }
  // The open failed because nothing has that name (or a folder on the way is missing).
  bool Missing() const { return missing_; }
  // Why the open failed: the system's reason, "is a directory" or "is not a regular file".
  const std::string& Error() const { return error_; }
  // Closes now; false (with errno set) when the close reported an error, as a late write error may be.
  bool Close();

 private:
  int fd_ = -1;
  off_t size_ = 0;
  bool missing_ = false;
  std::string error_;
};

// A regular file of that name exists (links followed).
bool IsRegularFile(const std::string& path);
// Removes the name only when it is a regular file (or a link to one): what is never read as a
// file is never deleted as one either. True when it was removed.
bool DeleteRegularFile(const std::string& path);

}  // namespace qor::platform

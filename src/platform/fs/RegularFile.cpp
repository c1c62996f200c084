/*
 * Opens a name once, asks that very descriptor what it is with fstat, and keeps it only for a
 * regular file, so the check and the use concern the same object. On any failure fd_ stays -1 and
 * error_ holds the reason, and missing_ is set only for ENOENT.
 */
#include "platform/fs/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qor::platform {

RegularFile RegularFile::Open(const std::string& path, int flags, mode_t mode) {
  RegularFile f;
  if (path.empty()) {
    f.missing_ = true;
    f.error_ = std::strerror(ENOENT);
    return f;
  }
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) {
    f.missing_ = errno == ENOENT;
    f.error_ = std::strerror(errno);
    return f;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    f.error_ = std::strerror(errno);
    ::close(fd);
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.error_ = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
    ::close(fd);
    return f;
  }
  f.fd_ = fd;
  f.size_ = st.st_size;
  return f;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      missing_(other.missing_),
      error_(std::move(other.error_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    missing_ = other.missing_;
    error_ = std::move(other.error_);
  }
  return *this;
}

RegularFile::~RegularFile() { Close(); }

// fd_ is cleared before the close, so a second Close or the destructor never closes the number
// again.
bool RegularFile::Close() {
  if (fd_ < 0) return true;
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

// stat follows links, so a link to a regular file counts, and unlink then removes the link, not
// its target.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteRegularFile(const std::string& path) { return IsRegularFile(path) && ::unlink(path.c_str()) == 0; }

}  // namespace qor::platform

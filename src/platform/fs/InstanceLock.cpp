#include "platform/fs/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qor::platform {

std::optional<InstanceLock> InstanceLock::Acquire(const std::string& file, Refused& refused) {
  const std::string path = file + ".lock";
  // O_NOFOLLOW makes the open fail on a symbolic link in place of the lock file, rather than lock
  // whatever the link points to.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    refused = {path + ": cannot make the lock file: " + std::strerror(errno), false};
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    std::string holder(32, '\0');
    // At most 31 bytes are read from the start, which is enough for a process id and its line end.
    const ssize_t n = ::pread(fd, holder.data(), holder.size() - 1, 0);
    holder.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0')) holder.pop_back();
    ::close(fd);
    // Only EWOULDBLOCK means another descriptor holds the lock; any other flock error means no
    // lock at all.
    if (error == EWOULDBLOCK) {
      refused = {"in use by process " + (holder.empty() ? std::string("(unknown)") : holder), true};
    } else {
      refused = {path + ": cannot lock: " + std::strerror(error), false};
    }
    return std::nullopt;
  }
  // Truncating first keeps an older, longer id from showing through: writing "42\n" over
  // "987654\n" alone would leave "42\n654\n".
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock holds all the same; only the id a second program would name is missing.
  }
  return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace qor::platform

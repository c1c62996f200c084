// One running program per file: an exclusive lock on "<file>.lock" beside it, held for as long as the
// object lives (and released by the system when the process ends, however it ends), with the
// holder's process id written in it so that a second program can say who has the file.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace qor::platform {

class InstanceLock {
 public:
  struct Refused {
    std::string reason;  // "in use by process 1234", or why the lock file cannot be made
    bool heldByAnother;  // false: the lock could not be taken for another reason (no lock at all)
  };
  // The lock, or why not.
  static std::optional<InstanceLock> Acquire(const std::string& file, Refused& refused);

  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qor::platform

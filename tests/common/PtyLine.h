// A pseudo-terminal pair standing in for a serial line: the test plays the far side (the PLC) on the
// master, and the port under test opens the slave's device by a port number that the test maps in
// a registry file of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/registry/Registry.h"
#include "platform/serial/ComPort.h"

namespace qor::testing {

class PtyLine {
 public:
  PtyLine() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    device_ = ::ptsname(master_);
    // A slave held open keeps the pair alive while the port under test is closed (the master would
    // read EIO without one) and lets the line start raw, as a serial line does.
    holder_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(holder_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(holder_, TCSANOW, &t);
  }
  ~PtyLine() { CloseFarSide(); }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& Device() const { return device_; }
  int Master() const { return master_; }

  // Writes every byte, waiting for room as a line would.
  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        QCoreApplication::processEvents();
      } else {
        throw std::runtime_error("far side cannot write");
      }
    }
  }
  // What has arrived from the port by now.
  std::string Take() {
    std::string got;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // The far side goes away (a PLC switched off, an adapter unplugged): the device goes with it.
  void CloseFarSide() {
    if (holder_ >= 0) ::close(holder_);
    if (master_ >= 0) ::close(master_);
    holder_ = master_ = -1;
  }

 private:
  int master_ = -1;
  int holder_ = -1;
  std::string device_;
};

// Runs the event loop until `done` or the time is up; whether `done` came.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds most = std::chrono::seconds(5)) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > most.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!done()) ::usleep(1000);
  }
  return true;
}

// A registry file of the test's own for port mappings: a copy of the build's registry (so the
// components registered there still load), named by QOR_REGISTRY while it lives.
class ScopedRegistry {
 public:
  ScopedRegistry() {
    const char* build = std::getenv("QOR_REGISTRY");
    if (build) previous_ = build;
    char pattern[] = "/tmp/qor-registry-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/registry.reg";
    if (!previous_.empty() && std::filesystem::exists(previous_))
      std::filesystem::copy_file(previous_, path_);
    ::setenv("QOR_REGISTRY", path_.c_str(), 1);
  }
  ~ScopedRegistry() {
    if (previous_.empty())
      ::unsetenv("QOR_REGISTRY");
    else
      ::setenv("QOR_REGISTRY", previous_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  void Map(int portNumber, const std::string& device) {
    registry::Registry(path_).Edit([&](registry::RegistryData& d) {
      d.SetText(platform::ComPort::MappingKey(portNumber), "", device);
    });
  }
  const std::string& Path() const { return path_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string previous_, folder_, path_;
};

}  // namespace qor::testing

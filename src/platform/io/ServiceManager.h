// What a program run as a service tells the service manager, through its notify protocol: ready,
// a one-line status, reloading, stopping, and the watchdog's pings from the event loop (so a loop
// that hangs is noticed and the service restarted). Without NOTIFY_SOCKET (not started by systemd
// with Type=notify) every call does nothing.
#pragma once

#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

namespace qor::platform {

class ServiceManager {
 public:
  ServiceManager();
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  bool Notifying() const { return notifying_; }
  void Ready();
  // Sent only when it differs from the last one sent.
  void Status(const std::string& text);
  void Reloading();
  void Stopping();
  // The watchdog's interval when the manager asked for pings (WATCHDOG_USEC), else zero. While it is
  // set, the event loop pings every half of it from the moment the object is made.
  std::chrono::microseconds WatchdogInterval() const { return watchdog_; }

 private:
  void Send(const std::string& state);
  bool notifying_ = false;
  std::chrono::microseconds watchdog_{0};
  std::string status_;
  std::unique_ptr<QTimer> pings_;
};

}  // namespace qor::platform

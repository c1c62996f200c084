/*
 * Sends notify-protocol messages through sd_notify only when NOTIFY_SOCKET is set. When the
 * watchdog is enabled, a QTimer on the owning thread's loop sends WATCHDOG=1 at half the interval.
 */
#include "platform/io/ServiceManager.h"

#include <systemd/sd-daemon.h>
#include <time.h>

#include <cstdlib>

namespace qor::platform {

ServiceManager::ServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  notifying_ = socket && *socket;
  uint64_t usec = 0;
  if (notifying_ && ::sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    watchdog_ = std::chrono::microseconds(usec);
    pings_ = std::make_unique<QTimer>();
    // For example, WATCHDOG_USEC=30000000 gives a ping every 15000 ms, which leaves room for a
    // ping that comes late.
    pings_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(watchdog_ / 2));
    QObject::connect(pings_.get(), &QTimer::timeout, [this] { Send("WATCHDOG=1"); });
    pings_->start();
  }
}

ServiceManager::~ServiceManager() = default;

void ServiceManager::Send(const std::string& state) {
  if (notifying_) ::sd_notify(0, state.c_str());
}

void ServiceManager::Ready() { Send("READY=1"); }

void ServiceManager::Status(const std::string& text) {
  if (text == status_) return;
  status_ = text;
  Send("STATUS=" + text);
}

void ServiceManager::Reloading() {
  // With the monotonic time, as Type=notify-reload asks; plain Type=notify takes it as well.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds and nanoseconds become microseconds: 12 s and 345678901 ns give 12345678.
  const unsigned long long usec =
      static_cast<unsigned long long>(now.tv_sec) * 1000000ull + static_cast<unsigned long long>(now.tv_nsec) / 1000;
  Send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec));
}

void ServiceManager::Stopping() {
  // The pings stop first, so none is sent after STOPPING=1.
  if (pings_) pings_->stop();
  Send("STOPPING=1");
}

}  // namespace qor::platform

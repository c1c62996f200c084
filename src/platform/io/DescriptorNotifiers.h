// The readable and writable notifications of one file descriptor on the owning thread's Qt event
// loop, for the classes that wrap a descriptor (sockets, serial lines). Level-triggered, as the
// descriptor's poll state is: an owner turns a notification off until it can act on it again.
//
// A handler may delete the owner from inside its own notification: closing (which the destructor
// does) disconnects both notifiers at once and deletes them later, so nothing is called after.
#pragma once

#include <functional>

class QSocketNotifier;

namespace qor::io {

class DescriptorNotifiers {
 public:
  DescriptorNotifiers() = default;
  ~DescriptorNotifiers() { Close(); }
  DescriptorNotifiers(const DescriptorNotifiers&) = delete;
  DescriptorNotifiers& operator=(const DescriptorNotifiers&) = delete;

  // Both start turned off. Replaces notifiers of an earlier descriptor.
  void Open(int fd, std::function<void()> readable, std::function<void()> writable);
  void Close();
  bool IsOpen() const { return read_ != nullptr; }
  // Nothing happens while closed.
  void EnableRead(bool on);
  void EnableWrite(bool on);

 private:
  QSocketNotifier* read_ = nullptr;
  QSocketNotifier* write_ = nullptr;
};

}  // namespace qor::io

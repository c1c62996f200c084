/*
 * Wraps one descriptor in two Qt notifiers, one for reading and one for writing, and each calls
 * the owner's function while it is enabled.
 */
#include "platform/io/DescriptorNotifiers.h"

#include <QSocketNotifier>

namespace qor::io {

void DescriptorNotifiers::Open(int fd, std::function<void()> readable, std::function<void()> writable) {
  Close();
  read_ = new QSocketNotifier(fd, QSocketNotifier::Read);
  write_ = new QSocketNotifier(fd, QSocketNotifier::Write);
  // Both are off from the start, so no notification comes before the owner asks for one.
  read_->setEnabled(false);
  write_->setEnabled(false);
  QObject::connect(read_, &QSocketNotifier::activated, std::move(readable));
  QObject::connect(write_, &QSocketNotifier::activated, std::move(writable));
}

void DescriptorNotifiers::Close() {
  for (QSocketNotifier** n : {&read_, &write_}) {
    if (*n) {
      (*n)->setEnabled(false);
      // Disconnecting now, rather than at deletion, keeps an activation already queued from
      // reaching the owner.
      QObject::disconnect(*n, nullptr, nullptr, nullptr);
      (*n)->deleteLater();  // it may be the one whose signal is running now
      *n = nullptr;
    }
  }
}

void DescriptorNotifiers::EnableRead(bool on) {
  if (read_) read_->setEnabled(on);
}

void DescriptorNotifiers::EnableWrite(bool on) {
  if (write_) write_->setEnabled(on);
}

}  // namespace qor::io

// One application for the whole suite: a widget application, since the control's tests need widgets
// and whichever fixture runs first makes it.
#pragma once

#include <QApplication>

namespace qor::serial::test {

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "test_serial_link";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

}  // namespace qor::serial::test

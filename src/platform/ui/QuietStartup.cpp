/*
 * Installs, once per process, a Qt message handler that drops two exact harmless start-up messages
 * and hands every other message to the handler that was installed before it.
 */
#include "platform/ui/QuietStartup.h"

#include <QString>
#include <QtGlobal>

namespace qor::ui {

namespace {

QtMessageHandler previous = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
      message == QLatin1String("This plugin does not support propagateSizeHints()"))
    return;
  if (previous) previous(type, context, message);
}

}  // namespace

void InstallQuietStartupMessages() {
  // Installing twice would make previous point at Filter itself, and every message would then call
  // Filter without end.
  static bool installed = false;
  if (installed) return;
  installed = true;
  previous = qInstallMessageHandler(Filter);
}

}  // namespace qor::ui

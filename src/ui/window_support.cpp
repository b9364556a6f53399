#include "ui/window_support.h"

#include <QDir>
#include <QStandardPaths>

// The resource initialiser lives in the static library, so nothing would pull it into the
// program unless it is called; it must be called outside any namespace.
static void init_resources_once() {
  static const bool done = [] {
    Q_INIT_RESOURCE(windows);
    return true;
  }();
  (void)done;
}

namespace quorvel {

void init_window_resources() { init_resources_once(); }

QIcon program_icon() {
  init_window_resources();
  return QIcon(QStringLiteral(":/images/quorvel.png"));
}

QString documents_folder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return folder.isEmpty() ? QDir::homePath() : folder;
}

}  // namespace quorvel

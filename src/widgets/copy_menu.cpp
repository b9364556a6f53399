#include "widgets/copy_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

namespace quorvel {

void show_copy_menu(QWidget* box, const QString& text, QPoint at) {
  QMenu menu(box);
  menu.addAction("复制", box, [text] { QApplication::clipboard()->setText(text); })
      ->setEnabled(!text.isEmpty());
  menu.exec(at);
}

}  // namespace quorvel

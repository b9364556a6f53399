// The context menu of the read-only boxes the program draws itself.
#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace quorvel {

// 复制 puts `text` on the clipboard; disabled while `text` is empty.
void show_copy_menu(QWidget* box, const QString& text, QPoint at);

}  // namespace quorvel

// Driving widgets the way a user does: answering a modal dialog when it appears, picking an item
// of a context menu.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quorvel::testing {

// Runs `answer` once on the first visible top-level widget of type T named `name`, looking every
// few milliseconds from the event loop (modal dialogs run their own, which serves as well).
template <class T>
void when_shown(const QString& name, std::function<void(T*)> answer) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, name, answer] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* found = qobject_cast<T*>(widget);
      if (!found || !found->isVisible() || (!name.isEmpty() && found->objectName() != name))
        continue;
      poll->stop();
      poll->deleteLater();
      answer(found);
      return;
    }
  });
  poll->start(10);
}

// Opens `target`'s context menu as a right click would and picks the item with `text`; returns
// whether the menu showed that item enabled. Returns once the menu (and what the item opened
// modally) is done.
inline bool pick_context_item(QWidget* target, const QString& text) {
  bool picked = false;
  when_shown<QMenu>({}, [&picked, text](QMenu* menu) {
    for (QAction* action : menu->actions()) {
      if (action->text() != text || !action->isEnabled()) continue;
      menu->setActiveAction(action);
      picked = true;
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
    menu->close();
  });
  // A scroll area takes a mouse's context menu through its viewport.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
  const QPoint inside(target->width() / 2, target->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, inside, target->mapToGlobal(inside));
  QApplication::sendEvent(target, &event);
  return picked;
}

}  // namespace quorvel::testing

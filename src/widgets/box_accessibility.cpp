#include "widgets/box_accessibility.h"

#include "widgets/caption_frame.h"
#include "widgets/counter_box.h"
#include "widgets/summary_box.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace quorvel {

namespace {

// A group box whose caption the frame paints: QGroupBox's own title stays empty.
class caption_accessible : public QAccessibleWidget {
public:
  explicit caption_accessible(caption_frame* frame)
      : QAccessibleWidget(frame, QAccessible::Grouping) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<const caption_frame*>(widget())->caption();
    return QAccessibleWidget::text(kind);
  }
};

// A read-only edit box over the text a box paints: its value and its text interface read the
// box's text when asked; there is no caret nor selection to tell.
class read_only_text_accessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  read_only_text_accessible(QWidget* box, QString (*text_of)(const QWidget*), bool multi_line)
      : QAccessibleWidget(box, QAccessible::EditableText),
        text_of_(text_of),
        multi_line_(multi_line) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = multi_line_;
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return box_text();
    return QAccessibleWidget::text(kind);
  }

  // QAccessibleTextInterface
  QString text(int start, int end) const override { return box_text().mid(start, end - start); }
  int characterCount() const override { return int(box_text().size()); }
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

private:
  QString box_text() const { return text_of_(widget()); }

  QString (*text_of_)(const QWidget*);
  bool multi_line_;
};

QString counter_text(const QWidget* box) { return static_cast<const counter_box*>(box)->text(); }

QString summary_text(const QWidget* box) {
  return static_cast<const summary_box*>(box)->plain_text();
}

// Asked for each class of an object from the most derived one up, until one answers.
QAccessibleInterface* box_interface(const QString& class_name, QObject* object) {
  const auto is = [&class_name](const QMetaObject& meta) {
    return class_name == QLatin1String(meta.className());
  };
  if (is(caption_frame::staticMetaObject))
    return new caption_accessible(static_cast<caption_frame*>(object));
  if (is(counter_box::staticMetaObject))
    return new read_only_text_accessible(static_cast<counter_box*>(object), counter_text, false);
  if (is(summary_box::staticMetaObject))
    return new read_only_text_accessible(static_cast<summary_box*>(object), summary_text, true);
  return nullptr;
}

}  // namespace

void install_box_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(box_interface);
    return true;
  }();
  (void)installed;
}

void announce_text_change(QWidget* box, const QString& before, const QString& after) {
  if (!QAccessible::isActive()) return;
  QAccessibleTextUpdateEvent text_event(box, 0, before, after);
  QAccessible::updateAccessibility(&text_event);
  QAccessibleValueChangeEvent value_event(box, after);
  QAccessible::updateAccessibility(&value_event);
}

void announce_name_change(QWidget* box) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(box, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace quorvel

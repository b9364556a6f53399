#include "widgets/caret_rest.h"

#include <QApplication>
#include <QEvent>

namespace quorvel {

namespace {

bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
      return true;
    default:
      return false;
  }
}

}  // namespace

caret_rest::caret_rest(QObject* parent, int rest_after_ms)
    : QObject(parent), blink_ms_(QApplication::cursorFlashTime()) {
  rest_timer_.setSingleShot(true);
  rest_timer_.setInterval(rest_after_ms);
  connect(&rest_timer_, &QTimer::timeout, this, &caret_rest::rest);
  if (blink_ms_ <= 0) return;
  qApp->installEventFilter(this);
  rest_timer_.start();
}

caret_rest::~caret_rest() {
  if (blink_ms_ > 0) QApplication::setCursorFlashTime(blink_ms_);
}

bool caret_rest::resting() const { return QApplication::cursorFlashTime() <= 0; }

bool caret_rest::eventFilter(QObject* watched, QEvent* event) {
  // Every event passes here: only the input that brings the blink back costs more than a test.
  if (is_user_input(event->type())) wake();
  return QObject::eventFilter(watched, event);
}

void caret_rest::rest() { QApplication::setCursorFlashTime(0); }

void caret_rest::wake() {
  if (resting()) QApplication::setCursorFlashTime(blink_ms_);
  rest_timer_.start();
}

}  // namespace quorvel

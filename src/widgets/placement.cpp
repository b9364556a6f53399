#include "widgets/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace quorvel {

QPoint centred_frame_origin(QSize frame, const QRect& area) {
  const QPoint centred(area.left() + (area.width() - frame.width()) / 2,
                       area.top() + (area.height() - frame.height()) / 2);
  return {std::max(centred.x(), area.left()), std::max(centred.y(), area.top())};
}

namespace {

constexpr int frame_poll_ms = 20;
constexpr int frame_poll_limit = 150;  // three seconds after the window is shown

// Centres a window's frame again once its window manager has told how large the frame is.
class frame_centring : public QObject {
public:
  frame_centring(QWidget* window, const QRect& area)
      : QObject(window), window_(window), area_(area) {
    window->installEventFilter(this);
    timer_.setInterval(frame_poll_ms);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show && !timer_.isActive()) timer_.start();
    return QObject::eventFilter(watched, event);
  }

private:
  void poll() {
    const QWindow* handle = window_->windowHandle();
    const QMargins margins = handle ? handle->frameMargins() : QMargins();
    if (!margins.isNull()) {
      const QSize frame = window_->size().grownBy(margins);
      window_->move(centred_frame_origin(frame, area_));
    }
    if (!margins.isNull() || ++polls_ >= frame_poll_limit) {
      window_->removeEventFilter(this);
      timer_.stop();
      deleteLater();
    }
  }

  QWidget* window_;
  QRect area_;
  QTimer timer_;
  int polls_ = 0;
};

}  // namespace

void centre_on_screen(QWidget* window, QScreen* screen) {
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window->move(centred_frame_origin(window->frameGeometry().size(), area));
  new frame_centring(window, area);
}

void bring_to_front(QWidget* window) {
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace quorvel

#include "ui/tray_keeper.h"

#include "ui/tray_icon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QSystemTrayIcon>
#include <QWidget>

namespace quorvel {

namespace {

// How often a hidden window looks whether its tray is still there: no signal tells.
constexpr int tray_check_ms = 1000;

}  // namespace

tray_keeper::tray_keeper(QWidget* main_window, tray_icon& tray, std::function<bool()> option_on,
                         notify_function notify)
    : QObject(main_window),
      main_window_(main_window),
      tray_(tray),
      option_on_(std::move(option_on)),
      notify_(std::move(notify)) {
  main_window_->installEventFilter(this);
  tray_check_.setInterval(tray_check_ms);
  connect(&tray_check_, &QTimer::timeout, this, [this] { check_tray(); });
}

tray_keeper::~tray_keeper() = default;

QString tray_keeper::hidden_summary() { return QStringLiteral("Quorvel 仍在运行"); }

QString tray_keeper::hidden_body() {
  return QStringLiteral(
      "测试在后台继续。单击系统托盘中的 Quorvel 图标可重新打开主窗口；"
      "要退出程序，请在该图标的菜单中选择“退出”。");
}

bool tray_keeper::tray_available() {
  return QSystemTrayIcon::isSystemTrayAvailable() && tray_.dock();
}

bool tray_keeper::hide_in_tray() {
  if (!tray_available()) return false;
  hidden_ = true;
  // Closing another window (the chart, the floating window) must not end the program now.
  QApplication::setQuitOnLastWindowClosed(false);
  main_window_->hide();
  tray_check_.start();
  return true;
}

bool tray_keeper::hidden_in_tray() const { return hidden_; }

void tray_keeper::bring_back() { tray_.raise_main_window(); }

bool tray_keeper::close_to_tray() {
  if (!option_on_ || !option_on_() || !hide_in_tray()) return false;
  if (!told_ && notify_) notify_(hidden_summary(), hidden_body());
  told_ = true;
  return true;
}

void tray_keeper::check_tray() {
  if (hidden_ && !QSystemTrayIcon::isSystemTrayAvailable()) bring_back();
}

bool tray_keeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched != main_window_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      // Reaches the window only when the focused control did not take the key.
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && close_to_tray())
        return true;
      break;
    }
    case QEvent::Close:
      // The close box comes from the window system; the program's own close (退出 in the tray
      // menu, the end of the session) ends it.
      if (event->spontaneous() && close_to_tray()) {
        event->ignore();
        return true;
      }
      if (hidden_) {
        // A hidden window's close ends no event loop by itself.
        hidden_ = false;
        tray_check_.stop();
        QApplication::setQuitOnLastWindowClosed(true);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      }
      break;
    case QEvent::Show:
      hidden_ = false;
      tray_check_.stop();
      QApplication::setQuitOnLastWindowClosed(true);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quorvel

// Keeps the main window in the system tray: with the tray option on and a tray to go to, the
// close box and Esc hide the window and the run goes on; the program is then ended with 退出 in
// the tray icon's menu. When the tray goes away while the window is hidden, the window comes back.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

namespace quorvel {

class tray_icon;

class tray_keeper : public QObject {
  Q_OBJECT
public:
  using notify_function = std::function<void(const QString& summary, const QString& body)>;

  // `option_on` is asked at each close; `notify` shows a desktop notification.
  tray_keeper(QWidget* main_window, tray_icon& tray, std::function<bool()> option_on,
              notify_function notify);
  ~tray_keeper() override;

  // Whether a system tray is there to hold the icon (docking it there if it was not).
  bool tray_available();
  // Hides the main window in the tray; false, with the window left as it is, without a tray.
  bool hide_in_tray();
  bool hidden_in_tray() const;
  // Shows and raises the main window, as a click on the icon does.
  void bring_back();

  // The notification shown the first time a close hides the window.
  static QString hidden_summary();
  static QString hidden_body();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool close_to_tray();
  void check_tray();

  QWidget* main_window_;
  tray_icon& tray_;
  std::function<bool()> option_on_;
  notify_function notify_;
  bool hidden_ = false;
  bool told_ = false;
  QTimer tray_check_;
};

}  // namespace quorvel

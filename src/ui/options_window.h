// `win_options` "选项": starting at login, hiding in the tray on close, how long the history keeps
// runs. Each change is stored at once.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace quorvel {

struct options_window_setup {
  std::string settings_file;   // ini.ini
  std::string autostart_path;  // autostart::entry_path(); "" when there is no place for it
  std::string program_path;    // what the autostart entry starts
  // Whether the desktop offers a system tray; QSystemTrayIcon's answer when empty.
  std::function<bool()> tray_available;
};

class options_window : public QWidget {
  Q_OBJECT
public:
  options_window(QWidget* owner, options_window_setup setup);

  // Reads the options and the autostart entry again, as the desktop or another copy may have
  // changed them; done each time the window is shown.
  void refresh();

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void build();
  void on_autostart_clicked(bool on);
  bool tray_available() const;

  options_window_setup setup_;
  QCheckBox* autostart_ = nullptr;
  QCheckBox* tray_close_ = nullptr;
  QLabel* tray_note_ = nullptr;
  QSpinBox* history_days_ = nullptr;
};

// Opens the options window over `owner`, or raises it when it is open: one at most.
options_window* show_options_window(QWidget* owner, options_window_setup setup);

}  // namespace quorvel

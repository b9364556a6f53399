// The icon in the desktop's system tray: the worse of both channels' last levels as its colour
// (grey when no test runs), both channels' last results in its tooltip, and a menu of the main
// window's commands.
#pragma once

#include "monitor/latency_stats.h"

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace quorvel {

struct level_colours;

// Level order from best to worst: 1, 2, 3, 4, then 0 (no answer).
int worse_level(int a, int b);

class tray_icon : public QObject {
  Q_OBJECT
public:
  explicit tray_icon(QWidget* main_window);
  ~tray_icon() override;

  // Between a run's start and its stop the icon shows the channels' levels.
  void set_running(bool running);
  void show_result(std::size_t channel, std::int32_t result, int latency_level,
                   const latency_stats& stats);

  // The menu (objectName `menu_tray`); it is built whether or not a tray is offered.
  QMenu* menu() const;
  // The menu's item of that objectName, or nullptr.
  QAction* item(const QString& name) const;
  QColor colour() const;
  QIcon icon() const;
  QString tool_tip() const;
  // nullptr when the desktop offers no system tray.
  QSystemTrayIcon* system_icon() const;
  // Puts the icon in the system tray once the desktop offers one (a panel may come up after the
  // program); returns whether it is there.
  bool dock();
  // A click on the icon.
  void raise_main_window();
  // The menu's items in their order, nullptr for a separator; its own 显示主窗口 and 退出 among
  // them. The menu does not take ownership.
  void set_items(const QList<QAction*>& items);
  QAction* show_item() const { return show_item_; }
  QAction* quit_item() const { return quit_item_; }

private:
  struct channel_state {
    std::optional<std::int32_t> result;
    int latency_level = 0;
    latency_stats stats;
  };

  const level_colours* shown_colours() const;  // nullptr: grey
  void refresh();

  QWidget* main_window_;
  std::unique_ptr<QMenu> menu_;
  QAction* show_item_ = nullptr;
  QAction* quit_item_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> system_icon_;
  std::optional<const level_colours*> icon_colours_;  // of the icon set last; none before
  bool running_ = false;
  std::array<channel_state, 2> channels_;
};

}  // namespace quorvel

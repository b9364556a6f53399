// `win_main`: both channels side by side, the option controls and the run buttons.
#pragma once

#include "export/export_formats.h"

#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QAction;

namespace quorvel {

class run_host;
class tray_icon;

// The program's items beside the window's own in the tray menu and the logs' context menus; any
// may be missing.
struct program_menu_items {
  QAction* history = nullptr;  // 历史记录…
  QAction* report = nullptr;   // 生成报告… of the current run (logs only)
  QAction* options = nullptr;  // 选项…
};

class main_window : public QWidget {
  Q_OBJECT
public:
  // The window's client area; the controls are placed in absolute pixels inside it.
  static constexpr int client_width = 1018;
  static constexpr int client_height = 671;

  // `settings_file`: where the window keeps its options (the program's is settings_path()). The
  // host must outlive the window.
  main_window(run_host& host, std::string settings_file, QWidget* parent = nullptr);
  ~main_window() override;

  // The run this window starts, stops and draws.
  run_host& host();
  // Both channels' probes for "导出数据…"; the run's probe records unless a test sets another.
  void set_probe_rows_source(std::function<probe_rows()> source);
  tray_icon& tray();
  // Puts the program's items in their places in the menus.
  void set_program_items(const program_menu_items& items);

public slots:
  // Opens the latency chart `win_chart`, or raises it when it is open.
  void show_chart();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace quorvel

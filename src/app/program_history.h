// The program's run history: the writer that keeps every run in history.sqlite, following the
// main window's run, the 历史记录… item of the tray menu and the log views, and one notification
// for each cause that stops the writing.
#pragma once

#include "history/history_follower.h"
#include "history/history_writer.h"
#include "ui/main_window.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAction;

namespace quorvel {

class program_history : public QObject {
  Q_OBJECT
public:
  // `path`: the history file; the window's run is followed from now on.
  program_history(main_window& window, std::string path, int history_days, bool at_login);
  ~program_history() override;  // close() unless done

  // Opens `win_history` (one at most).
  void show_window();
  QAction* open_action() const { return open_action_; }
  // 生成报告… of the current run.
  QAction* report_action() const { return report_action_; }
  // What the history window's 选项… opens.
  void set_options_opener(std::function<void()> open_options) {
    open_options_ = std::move(open_options);
  }
  // The run is over and the program ends: writes what is queued, waiting at most 2 s.
  void close();
  history::writer& writer() { return *writer_; }

private:
  void report_new_problems();

  main_window& window_;
  const std::string path_;
  std::unique_ptr<history::writer> writer_;
  std::unique_ptr<history::follower> follower_;
  QAction* open_action_ = nullptr;
  QAction* report_action_ = nullptr;
  std::function<void()> open_options_;
  bool closed_ = false;
};

}  // namespace quorvel

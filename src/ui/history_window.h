// `win_history` "历史记录": the stored runs, newest first, with their figures; for the chosen
// run its chart (`win_chart_run`), its three exports and its deletion; 生成报告… for the selected
// runs or a span. Every read and the deletion run on a pool thread; the window only shows their
// results.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace quorvel {

namespace history {
struct stored_run;
struct run_summary;
}  // namespace history

class export_actions;
class log_view;
class report_actions;
struct report_choice;

// What the window needs of the program.
struct history_access {
  std::string path;                      // the history file
  std::function<std::string()> problem;  // why the writer cannot write now, "" when it can
  std::function<void()> open_options;    // 选项…; no button without it
};

class history_window : public QWidget {
  Q_OBJECT
public:
  history_window(QWidget* owner, history_access access);
  ~history_window() override;

  // Reads the list of runs again (off the GUI thread).
  void reload();

signals:
  // The list on screen is up to date with the file (for tests).
  void list_shown();

private:
  std::int64_t selected_run() const;
  // Loads the chosen run off the GUI thread, then does `then` with it on the GUI thread.
  void with_selected_run(std::function<void(std::shared_ptr<const history::stored_run>)> then);
  void show_chart(std::shared_ptr<const history::stored_run> run);
  void export_with(const char* action_name, std::size_t channel,
                   std::shared_ptr<const history::stored_run> run);
  void export_records(std::shared_ptr<const history::stored_run> run);
  void confirm_delete();
  void update_buttons();
  void show_problem();
  // The selected runs for a report, none when no run is selected.
  std::optional<report_choice> selected_runs_report() const;

  QWidget* owner_;
  history_access access_;
  QLabel* problem_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* chart_button_ = nullptr;
  QPushButton* delete_button_ = nullptr;
  QList<QPushButton*> run_buttons_;
  // The exports go through the log views' own export commands, on views never shown.
  std::shared_ptr<const history::stored_run> export_run_;
  export_actions* exports_ = nullptr;
  log_view* export_views_[2] = {};
  QTimer problem_timer_;
  std::vector<history::run_summary> shown_runs_;  // in the table's order
  report_actions* reports_ = nullptr;
};

// Opens `win_history` owned by `owner`, or raises the one that is open.
history_window* show_history_window(QWidget* owner, history_access access);

}  // namespace quorvel

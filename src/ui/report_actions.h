// "生成报告…": asks for a file name (HTML or PDF, by its suffix), then reads the history, works
// out the figures and writes the report on a pool thread, with a progress dialog when it takes
// longer than a moment. The file is written under a temporary name and renamed once complete; a
// file that cannot be written gets a message and leaves nothing under the chosen name.
#pragma once

#include "report/report_figures.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QPushButton;
class QWidget;

namespace quorvel {

class main_window;
class run_session;

// What a report covers: the stored runs `run_ids`, or every run overlapping `span`; and the live
// run as held in memory, which takes the place of its stored part.
struct report_choice {
  std::vector<std::int64_t> run_ids;
  std::optional<std::pair<time_value, time_value>> span;
  std::optional<report_run> live_run;
  // The span the offered file name shows.
  time_value from;
  time_value to;
};

enum class report_format { html, pdf };
inline const QString html_report_filter = QStringLiteral("HTML 网页 (*.html *.htm)");
inline const QString pdf_report_filter = QStringLiteral("PDF 文档 (*.pdf)");

// The format of a report written to `path`: its suffix's, else the chosen filter's. Returns the
// path too, with the filter's suffix added when it had none.
std::pair<report_format, QString> report_target(const QString& path, const QString& chosen_filter);

// "quorvel-报告-<from>-<to>.html", the times as yyyyMMdd-HHmmss local.
QString report_file_name(time_value from, time_value to);

// The run `session` holds in memory (its probes copied), stored under `run_id`; none before the
// first run.
std::optional<report_run> live_report_run(const run_session& session, std::int64_t run_id);

class report_actions : public QObject {
  Q_OBJECT
public:
  static constexpr int progress_after_ms = 500;

  // `history_path`: the history file the runs are read from.
  report_actions(QObject* owner, std::string history_path);

  // Asks for the file name over `parent`, then makes the report; nothing while one is being made.
  void make_report(QWidget* parent, report_choice choice);
  bool busy() const { return busy_; }

signals:
  void report_finished(bool written);

private:
  void finish(QWidget* parent, const QString& path, const QString& failure);

  const std::string history_path_;
  bool busy_ = false;
};

// "生成报告…" of the log views' context menus: the current run, its probes as held in memory in
// place of its stored part (stored under `live_run_id()`, 0 when it is not).
QAction* current_run_report_action(main_window& window, report_actions& reports,
                                   std::function<std::int64_t()> live_run_id);

// The menu of the history window's "生成报告…": the selected runs (`selected_runs` gives them,
// none when no run is selected), 最近24小时, 最近7天, 最近30天, and 指定时间… (from and to
// asked in a small dialog).
void add_report_menu(QPushButton& button, report_actions& reports,
                     std::function<std::optional<report_choice>()> selected_runs);

}  // namespace quorvel

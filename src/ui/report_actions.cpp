#include "ui/report_actions.h"

#include "desktop/run_host.h"
#include "history/report_source.h"
#include "monitor/run_session.h"
#include "report/report_html.h"
#include "report_pdf/report_pdf.h"
#include "ui/export_actions.h"
#include "ui/main_window.h"
#include "ui/window_support.h"
#include "widgets/log_view.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <memory>
#include <utility>

namespace quorvel {

namespace {

report_input read_report_input(const std::string& history_path, report_choice& choice) {
  const time_value made = time_now();
  report_input input;
  try {
    history::reader stored(history_path);
    input = choice.span
                ? history::report_of_span(stored, choice.span->first, choice.span->second, made)
                : history::report_of_runs(stored, choice.run_ids, made);
  } catch (const std::exception&) {
    // Without the history a report of the live run is still whole in memory.
    if (!choice.live_run) throw;
    input.made = made;
    input.zone_name = history::local_zone_name();
  }
  if (choice.live_run) history::put_live_run(input, std::move(*choice.live_run));
  return input;
}

QString write_report_html(const QString& path, const report_input& input,
                          const report_figures& figures) {
  QSaveFile file(path);
  const std::string page = report_html(input, figures);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(page.data(), static_cast<qint64>(page.size())) !=
          static_cast<qint64>(page.size()) ||
      !file.commit()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return reason;
  }
  return {};
}

// Runs on a pool thread: "" when the file is in place, else why not.
QString make_report_file(const std::string& history_path, report_choice choice, const QString& path,
                         report_format format) {
  try {
    const report_input input = read_report_input(history_path, choice);
    const report_figures figures = compute_report_figures(input);
    return format == report_format::pdf ? write_report_pdf(path, input, figures)
                                        : write_report_html(path, input, figures);
  } catch (const std::exception& failure) {
    return QStringLiteral("无法读取历史记录：%1").arg(QString::fromUtf8(failure.what()));
  }
}

QProgressDialog* progress_dialog(QWidget* parent) {
  auto* progress = new QProgressDialog(QStringLiteral("正在生成报告……"), QString(), 0, 0, parent);
  progress->setObjectName(QStringLiteral("dlg_report_progress"));
  progress->setWindowTitle(QStringLiteral("生成报告"));
  progress->setWindowModality(Qt::WindowModal);
  progress->setMinimumDuration(0);
  progress->setCancelButton(nullptr);
  return progress;
}

// The suffix of a name filter's first pattern: "html" of "HTML 网页 (*.html *.htm)".
QString filter_suffix(const QString& filter) {
  const qsizetype at = filter.indexOf(QStringLiteral("(*."));
  if (at < 0) return {};
  const qsizetype end = filter.indexOf(QRegularExpression(QStringLiteral("[ )]")), at + 3);
  return filter.mid(at + 3, end < 0 ? -1 : end - at - 3);
}

time_value time_of(const QDateTime& moment) {
  return {moment.toSecsSinceEpoch(), moment.offsetFromUtc()};
}

report_choice span_choice(time_value from, time_value to) {
  report_choice choice;
  choice.span = {from, to};
  choice.from = from;
  choice.to = to;
  return choice;
}

// From and to, by default the last day; none when cancelled or to is not after from.
std::optional<report_choice> ask_span(QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("dlg_report_span"));
  dialog.setWindowTitle(QStringLiteral("指定时间"));
  auto* form = new QFormLayout(&dialog);
  const QDateTime now = QDateTime::currentDateTime();
  auto add_edit = [&](const char* name, const char* label, const QDateTime& start) {
    auto* edit = new QDateTimeEdit(start, &dialog);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    form->addRow(QString::fromUtf8(label), edit);
    return edit;
  };
  QDateTimeEdit* from = add_edit("dte_report_from", "从", now.addDays(-1));
  QDateTimeEdit* to = add_edit("dte_report_to", "到", now);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btn_report_span_ok"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  buttons->button(QDialogButtonBox::Cancel)
      ->setObjectName(QStringLiteral("btn_report_span_cancel"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted || from->dateTime() >= to->dateTime()) return std::nullopt;
  return span_choice(time_of(from->dateTime()), time_of(to->dateTime()));
}

}  // namespace

std::pair<report_format, QString> report_target(const QString& path, const QString& chosen_filter) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("pdf")) return {report_format::pdf, path};
  if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
    return {report_format::html, path};
  const bool pdf = chosen_filter == pdf_report_filter;
  const QString with_suffix =
      suffix.isEmpty() ? path + QLatin1Char('.') + filter_suffix(chosen_filter) : path;
  return {pdf ? report_format::pdf : report_format::html, with_suffix};
}

QString report_file_name(time_value from, time_value to) {
  return QStringLiteral("quorvel-报告-%1-%2.html")
      .arg(QString::fromStdString(file_stamp_text(from)),
           QString::fromStdString(file_stamp_text(to)));
}

std::optional<report_run> live_report_run(const run_session& session, std::int64_t run_id) {
  if (!session.run_start()) return std::nullopt;
  report_run run;
  run.id = run_id;
  run.start = *session.run_start();
  const probe_record_list& records = session.probe_records();
  for (std::size_t position = 0; position < records.size(); ++position) {
    const shown_probe probe = records.at(position);
    run.probes.add(probe.channel, probe.result, probe.time);
  }
  const bool going = session.in_run();
  run.end_kind = going ? run_end_kind::running : run_end_kind::stopped;
  // The span ends before its end second: that of the last probe must still lie in it.
  const time_value now = time_now();
  run.end = {now.utc_seconds + 1, now.utc_offset_seconds};
  if (!going && records.size() > 0) {
    const time_value last = records.at(records.size() - 1).time;
    run.end = {last.utc_seconds + 1, last.utc_offset_seconds};
  }
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel)
    run.hosts[channel] = session.target_host(channel);
  return run;
}

report_actions::report_actions(QObject* owner, std::string history_path)
    : QObject(owner), history_path_(std::move(history_path)) {}

void report_actions::make_report(QWidget* parent, report_choice choice) {
  if (busy_) return;
  const QPointer<QWidget> alive(parent);
  const QString default_path =
      QDir(documents_folder()).filePath(report_file_name(choice.from, choice.to));
  QString filter;
  const QString chosen =
      ask_save_path(parent, QStringLiteral("dlg_report"), QStringLiteral("生成报告"), default_path,
                    html_report_filter + QStringLiteral(";;") + pdf_report_filter, &filter);
  if (chosen.isEmpty() || busy_ || !alive) return;
  const auto [format, path] = report_target(chosen, filter);
  busy_ = true;
  // The progress dialog only once the report takes longer than a moment.
  auto* progress_timer = new QTimer(this);
  progress_timer->setSingleShot(true);
  const QPointer<report_actions> self(this);
  auto shown = std::make_shared<QPointer<QProgressDialog>>();
  connect(progress_timer, &QTimer::timeout, this, [alive, shown] {
    if (alive) *shown = progress_dialog(alive);
    if (*shown) (*shown)->show();
  });
  progress_timer->start(progress_after_ms);
  // The pool takes a copyable task; the live run's probes are not.
  auto work = std::make_shared<report_choice>(std::move(choice));
  QThreadPool::globalInstance()->start([self, alive, shown, progress_timer,
                                        history_path = history_path_, work, path = path,
                                        format = format] {
    const QString failure = make_report_file(history_path, std::move(*work), path, format);
    QObject* target = self.data();
    if (target == nullptr) return;
    QMetaObject::invokeMethod(
        target,
        [self, alive, shown, progress_timer, path, failure] {
          if (!self) return;
          delete progress_timer;
          delete shown->data();
          self->finish(alive, path, failure);
        },
        Qt::QueuedConnection);
  });
}

void report_actions::finish(QWidget* parent, const QString& path, const QString& failure) {
  busy_ = false;
  if (!failure.isEmpty())
    show_write_failure(parent, QStringLiteral("msg_report_failed"), QStringLiteral("生成报告失败"),
                       QStringLiteral("没有生成报告"), path, failure);
  emit report_finished(failure.isEmpty());
}

void add_report_menu(QPushButton& button, report_actions& reports,
                     std::function<std::optional<report_choice>()> selected_runs) {
  auto* menu = new QMenu(&button);
  menu->setObjectName(QStringLiteral("menu_history_report"));
  QPointer<QWidget> window(button.window());
  QPointer<report_actions> target(&reports);
  auto make = [window, target](std::optional<report_choice> choice) {
    if (window && target && choice) target->make_report(window, std::move(*choice));
  };
  QAction* runs = menu->addAction(QStringLiteral("所选运行"));
  runs->setObjectName(QStringLiteral("act_report_runs"));
  QObject::connect(runs, &QAction::triggered, &button,
                   [make, selected_runs] { make(selected_runs()); });
  QObject::connect(menu, &QMenu::aboutToShow, &button,
                   [runs, selected_runs] { runs->setEnabled(selected_runs().has_value()); });
  menu->addSeparator();
  const struct {
    const char* name;
    const char* text;
    int days;
  } recent[] = {{"act_report_day", "最近24小时", 1},
                {"act_report_week", "最近7天", 7},
                {"act_report_month", "最近30天", 30}};
  for (const auto& span : recent) {
    QAction* action = menu->addAction(QString::fromUtf8(span.text));
    action->setObjectName(QString::fromUtf8(span.name));
    QObject::connect(action, &QAction::triggered, &button, [make, days = span.days] {
      const QDateTime now = QDateTime::currentDateTime();
      make(span_choice(time_of(now.addDays(-days)), time_of(now)));
    });
  }
  QAction* dates = menu->addAction(QStringLiteral("指定时间…"));
  dates->setObjectName(QStringLiteral("act_report_dates"));
  QObject::connect(dates, &QAction::triggered, &button, [make, window] {
    if (window) make(ask_span(window));
  });
  button.setMenu(menu);
}

QAction* current_run_report_action(main_window& window, report_actions& reports,
                                   std::function<std::int64_t()> live_run_id) {
  auto* action = new QAction(QStringLiteral("生成报告…"), &window);
  action->setObjectName(QStringLiteral("action_report"));
  QPointer<report_actions> target(&reports);
  QObject::connect(action, &QAction::triggered, &window, [&window, target, live_run_id] {
    const std::int64_t id = live_run_id();
    std::optional<report_run> live = live_report_run(window.host().session(), id);
    if (!live || !target) return;
    report_choice choice;
    if (id != 0) choice.run_ids.push_back(id);
    choice.from = live->start;
    choice.to = live->end;
    choice.live_run = std::move(live);
    target->make_report(&window, std::move(choice));
  });
  return action;
}

}  // namespace quorvel

#include "ui/history_window.h"

#include "monitor/channels.h"

#include "history/stored_run.h"
#include "ui/chart_window.h"
#include "ui/export_actions.h"
#include "ui/report_actions.h"
#include "widgets/log_view.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cstdio>

namespace quorvel {

namespace {

using history::run_summary;
using history::stored_run;

const QStringList column_titles{"开始时间", "时长",     "网关地址", "外网地址", "网关丢包",
                                "外网丢包", "中断次数", "最长中断", "结束方式"};

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "1:02:03", with the days in front when there are any: "3天 1:02:03".
QString duration_text(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(0, seconds);
  char text[48];
  const long long days = seconds / 86400;
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld",
                static_cast<long long>(seconds / 3600 % 24),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return days > 0 ? QStringLiteral("%1天 %2").arg(days).arg(text) : QString::fromLatin1(text);
}

QString loss_text(std::int64_t lost, std::int64_t probes) {
  if (probes == 0) return QStringLiteral("0");
  return QStringLiteral("%1 (%2%)").arg(lost).arg(100.0 * lost / probes, 0, 'f', 2);
}

QStringList row_texts(const run_summary& run) {
  return {qs(stamp_text(run.started)),
          duration_text(run.ended.utc_seconds - run.started.utc_seconds),
          qs(run.gateway),
          qs(run.external),
          loss_text(run.figures.lost[0], run.figures.probes[0]),
          loss_text(run.figures.lost[1], run.figures.probes[1]),
          QString::number(run.figures.outages),
          duration_text(run.figures.longest_outage_s),
          qs(end_kind_text(run.end_kind))};
}

// Runs `work` on a pool thread and hands its result to `done` on the window's thread, unless the
// window is gone by then.
template <class Result>
void off_gui_thread(QObject* window, std::function<Result()> work,
                    std::function<void(Result)> done) {
  const QPointer<QObject> alive(window);
  QThreadPool::globalInstance()->start([alive, work = std::move(work), done = std::move(done)] {
    auto result = std::make_shared<Result>(work());
    QObject* target = alive.data();
    if (target == nullptr) return;
    QMetaObject::invokeMethod(
        target,
        [alive, done, result] {
          if (alive) done(std::move(*result));
        },
        Qt::QueuedConnection);
  });
}

struct run_list_result {
  std::vector<run_summary> runs;
  QString failure;
};

}  // namespace

history_window::history_window(QWidget* owner, history_access access)
    : QWidget(owner, Qt::Window), owner_(owner), access_(std::move(access)) {
  setObjectName(QStringLiteral("win_history"));
  setWindowTitle(QStringLiteral("历史记录"));
  setAttribute(Qt::WA_DeleteOnClose);

  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("lbl_history_problem"));
  problem_->setWordWrap(true);
  problem_->hide();

  table_ = new QTableWidget(0, static_cast<int>(column_titles.size()), this);
  table_->setObjectName(QStringLiteral("tbl_history_runs"));
  table_->setHorizontalHeaderLabels(column_titles);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { update_buttons(); });
  connect(table_, &QTableWidget::cellDoubleClicked, this,
          [this] { with_selected_run([this](auto run) { show_chart(run); }); });

  auto* buttons = new QHBoxLayout;
  auto add_button = [&](const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::fromUtf8(name));
    buttons->addWidget(button);
    run_buttons_ << button;
    return button;
  };
  chart_button_ = add_button("btn_history_chart", "查看曲线");
  connect(chart_button_, &QPushButton::clicked, this,
          [this] { with_selected_run([this](auto run) { show_chart(run); }); });
  auto* data_button = add_button("btn_history_export_data", "导出数据…");
  connect(data_button, &QPushButton::clicked, this, [this] {
    with_selected_run([this](auto run) { export_with("act_export_data", 0, run); });
  });
  auto* log_button = add_button("btn_history_export_log", "导出日志…");
  auto* log_menu = new QMenu(log_button);
  log_menu->setObjectName(QStringLiteral("menu_history_export_log"));
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    QAction* action = log_menu->addAction(qs(channel_table[channel].name));
    action->setObjectName(channel == 0 ? QStringLiteral("act_history_log_gateway")
                                       : QStringLiteral("act_history_log_external"));
    connect(action, &QAction::triggered, this, [this, channel] {
      with_selected_run([this, channel](auto run) { export_with("act_export_log", channel, run); });
    });
  }
  log_button->setMenu(log_menu);
  auto* records_button = add_button("btn_history_export_records", "导出全部记录…");
  connect(records_button, &QPushButton::clicked, this,
          [this] { with_selected_run([this](auto run) { export_records(run); }); });
  auto* report_button = new QPushButton(QStringLiteral("生成报告…"), this);
  report_button->setObjectName(QStringLiteral("btn_history_report"));
  buttons->addWidget(report_button);
  reports_ = new report_actions(this, access_.path);
  add_report_menu(*report_button, *reports_, [this] { return selected_runs_report(); });
  buttons->addStretch();
  if (access_.open_options) {
    auto* options_button = new QPushButton(QStringLiteral("选项…"), this);
    options_button->setObjectName(QStringLiteral("btn_history_options"));
    connect(options_button, &QPushButton::clicked, this, [this] { access_.open_options(); });
    buttons->addWidget(options_button);
  }
  delete_button_ = add_button("btn_history_delete", "删除…");
  connect(delete_button_, &QPushButton::clicked, this, [this] { confirm_delete(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(problem_);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  resize(960, 420);

  export_sources sources;
  sources.log_lines = [this](std::size_t channel) {
    return history::stored_log_lines(export_run_, channel);
  };
  sources.run_start = [this] { return std::optional<time_value>(export_run_->summary.started); };
  exports_ = new export_actions(this, std::move(sources));
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    export_views_[channel] = new log_view(this);
    export_views_[channel]->hide();
    const export_log_items items = exports_->log_items(*export_views_[channel], channel);
    export_views_[channel]->set_context_actions({items.log, items.data});
  }

  connect(&problem_timer_, &QTimer::timeout, this, [this] { show_problem(); });
  problem_timer_.start(1000);
  show_problem();
  update_buttons();
  reload();
}

history_window::~history_window() = default;

void history_window::reload() {
  const std::string path = access_.path;
  off_gui_thread<run_list_result>(
      this,
      [path] {
        run_list_result result;
        try {
          history::reader stored(path);
          result.runs = stored.runs();
        } catch (const std::exception&) {
          result.failure = QStringLiteral("还没有历史记录");
        }
        return result;
      },
      [this](run_list_result result) {
        const std::int64_t selected = selected_run();
        shown_runs_ = result.runs;
        table_->setRowCount(static_cast<int>(result.runs.size()));
        for (int row = 0; row < static_cast<int>(result.runs.size()); ++row) {
          const run_summary& run = result.runs[static_cast<std::size_t>(row)];
          const QStringList texts = row_texts(run);
          for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(run.id));
            item->setData(Qt::UserRole + 1, run.end_kind == run_end_kind::running);
            table_->setItem(row, column, item);
          }
          if (run.id == selected) table_->selectRow(row);
        }
        if (!result.failure.isEmpty() && access_.problem && access_.problem().empty()) {
          problem_->setText(result.failure);
          problem_->show();
        }
        update_buttons();
        emit list_shown();
      });
}

std::int64_t history_window::selected_run() const {
  const QList<QTableWidgetItem*> items = table_->selectedItems();
  return items.isEmpty() ? 0 : items.front()->data(Qt::UserRole).toLongLong();
}

std::optional<report_choice> history_window::selected_runs_report() const {
  std::optional<report_choice> choice;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= shown_runs_.size()) continue;
    const run_summary& run = shown_runs_[row];
    const time_value end = run.end_kind == run_end_kind::running ? time_now() : run.ended;
    if (!choice) choice = report_choice{{}, {}, {}, run.started, end};
    choice->run_ids.push_back(run.id);
    if (run.started.utc_seconds < choice->from.utc_seconds) choice->from = run.started;
    if (end.utc_seconds > choice->to.utc_seconds) choice->to = end;
  }
  return choice;
}

// The run buttons act on one run; the report takes any number.
void history_window::update_buttons() {
  const QList<QTableWidgetItem*> items = table_->selectedItems();
  const bool one_run = table_->selectionModel()->selectedRows().size() == 1;
  for (QPushButton* button : run_buttons_) button->setEnabled(one_run);
  const bool live = !items.isEmpty() && items.front()->data(Qt::UserRole + 1).toBool();
  delete_button_->setEnabled(one_run && !live);
}

void history_window::show_problem() {
  const std::string problem = access_.problem ? access_.problem() : std::string();
  if (problem.empty()) return;
  problem_->setText(qs(problem));
  problem_->show();
}

void history_window::with_selected_run(
    std::function<void(std::shared_ptr<const stored_run>)> then) {
  const std::int64_t id = selected_run();
  if (id == 0) return;
  const std::string path = access_.path;
  off_gui_thread<std::shared_ptr<const stored_run>>(
      this,
      [path, id]() -> std::shared_ptr<const stored_run> {
        try {
          history::reader stored(path);
          for (const run_summary& run : stored.runs())
            if (run.id == id) return history::load_run(stored, run);
        } catch (const std::exception&) {
        }
        return nullptr;
      },
      [then](std::shared_ptr<const stored_run> run) {
        if (run) then(std::move(run));
      });
}

// One `win_chart_run` at most, owned by the main window; a new run replaces the one shown.
void history_window::show_chart(std::shared_ptr<const stored_run> run) {
  QWidget* owner = owner_ != nullptr ? owner_ : this;
  if (auto* open = owner->findChild<chart_window*>(QStringLiteral("win_chart_run"),
                                                   Qt::FindDirectChildrenOnly)) {
    open->setObjectName(QString());
    open->close();
  }
  chart_source source;
  source.records = &run->probes;
  source.high_ping_threshold = [run](std::size_t channel) {
    return history::stored_high_ping_threshold(*run, channel);
  };
  source.unmonitored = [run] { return unmonitored_stretches(run->events, run->summary.ended); };
  auto* chart = new chart_window(owner, std::move(source));
  chart->setObjectName(QStringLiteral("win_chart_run"));
  chart->setWindowTitle(QStringLiteral("延迟曲线 - %1").arg(qs(stamp_text(run->summary.started))));
  // The run's probes live as long as the chart that draws them: the connection holds them.
  connect(chart, &QObject::destroyed, [run] {});
  chart->show();
  chart->show_all();
}

void history_window::export_with(const char* action_name, std::size_t channel,
                                 std::shared_ptr<const stored_run> run) {
  if (exports_->busy()) return;
  export_run_ = run;
  exports_->set_probe_rows([run] { return history::stored_probe_rows(run); });
  for (QAction* action : export_views_[channel]->findChildren<QAction*>(action_name)) {
    action->trigger();
    return;
  }
}

void history_window::export_records(std::shared_ptr<const stored_run> run) {
  if (exports_->busy()) return;
  export_run_ = run;
  exports_->export_records(this, history::stored_record_lists(*run));
}

void history_window::confirm_delete() {
  const std::int64_t id = selected_run();
  if (id == 0) return;
  QMessageBox box(QMessageBox::Question, QStringLiteral("删除"),
                  QStringLiteral("删除这次运行的全部记录？删除后无法恢复。"),
                  QMessageBox::Yes | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("msg_history_delete"));
  box.button(QMessageBox::Yes)->setText(QStringLiteral("删除"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  box.setDefaultButton(QMessageBox::Cancel);
  if (box.exec() != QMessageBox::Yes) return;
  const std::string path = access_.path;
  off_gui_thread<bool>(
      this,
      [path, id] {
        try {
          return history::reader(path).delete_run(id);
        } catch (const std::exception&) {
          return false;
        }
      },
      [this](bool) { reload(); });
}

history_window* show_history_window(QWidget* owner, history_access access) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* open = qobject_cast<history_window*>(widget); open && open->isVisible()) {
      if (open->isMinimized()) open->showNormal();
      open->raise();
      open->activateWindow();
      return open;
    }
  auto* window = new history_window(owner, std::move(access));
  window->show();
  return window;
}

}  // namespace quorvel

#include "app/program_history.h"

#include "desktop/run_host.h"
#include "ui/history_window.h"
#include "ui/report_actions.h"
#include "ui/tray_icon.h"
#include "widgets/log_view.h"

#include <QAction>
#include <QMetaObject>

namespace quorvel {

program_history::program_history(main_window& window, std::string path, int history_days,
                                 bool at_login)
    : window_(window),
      path_(std::move(path)),
      writer_(std::make_unique<history::writer>(path_, history_days)),
      follower_(std::make_unique<history::follower>(*writer_)) {
  follower_->set_next_run_at_login(at_login);
  window_.host().session().add_observer(*follower_);
  open_action_ = new QAction(QStringLiteral("历史记录…"), &window_);
  open_action_->setObjectName(QStringLiteral("action_history"));
  connect(open_action_, &QAction::triggered, this, [this] { show_window(); });
  auto* reports = new report_actions(this, path_);
  history::writer* writer = writer_.get();
  report_action_ =
      current_run_report_action(window_, *reports, [writer] { return writer->live_run_id(); });
  // Told by the writer's thread; the notification is sent from this one.
  writer_->set_report_listener([this] {
    QMetaObject::invokeMethod(
        this, [this] { report_new_problems(); }, Qt::QueuedConnection);
  });
}

program_history::~program_history() { close(); }

void program_history::show_window() {
  history::writer* writer = writer_.get();
  show_history_window(&window_, {path_, [writer] { return writer->problem(); }, open_options_});
}

void program_history::report_new_problems() {
  for (const std::string& problem : writer_->take_new_reports())
    window_.host().notifier().notify(QStringLiteral("历史记录未能保存"),
                                     QString::fromStdString(problem));
}

void program_history::close() {
  if (std::exchange(closed_, true)) return;
  writer_->set_report_listener({});
  window_.host().session().remove_observer(*follower_);
  writer_->close();
}

}  // namespace quorvel

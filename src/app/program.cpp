#include "app/program.h"

#include "settings/autostart_entry.h"
#include "settings/history_location.h"
#include "settings/options.h"
#include "ui/tray_icon.h"
#include "widgets/log_view.h"

#include <QAction>
#include <QCoreApplication>
#include <QTimer>

namespace quorvel {

namespace {

constexpr int tray_poll_ms = 250;

}  // namespace

program_setup_options program_setup_for_launch() {
  program_setup_options setup;
  setup.settings_file = settings_path();
  setup.host = echo_run_host_setup();
  setup.options.settings_file = setup.settings_file;
  setup.options.autostart_path = autostart::entry_path(current_settings_environment());
  setup.options.program_path = QCoreApplication::applicationFilePath().toStdString();
  setup.history_file = history_path(setup.settings_file);
  return setup;
}

program::program(program_setup_options setup, launch_options launch, launch_handover* handover)
    : setup_(std::move(setup)), launch_(launch), host_(setup_.host) {
  window_ = std::make_unique<main_window>(host_, setup_.settings_file);
  const std::string settings_file = setup_.settings_file;
  if (!setup_.history_file.empty()) {
    history_ = std::make_unique<program_history>(
        *window_, setup_.history_file, history_days(settings_file), launch.start && launch.tray);
  }
  wire_interruptions();
  keeper_ = new tray_keeper(
      window_.get(), window_->tray(),
      [settings_file] { return read_number_option(settings_file, options::tray_close()) != 0; },
      [this](const QString& summary, const QString& body) {
        host_.notifier().notify(summary, body);
      });
  add_options_item();
  if (history_) history_->set_options_opener([this] { show_options(); });
  if (handover)
    handover->set_handler([this](const launch_request& request) { return take_request(request); });
  begin(launch);
}

// A run still going ends as the program quits (the close box with the tray option on, 退出 in
// the tray menu) and is written as such before the history closes; then the window goes.
program::~program() {
  host_.abandon(run_end_kind::quit);
  if (history_) history_->close();
  window_.reset();
}

// logind's shutdown ends the run as SIGTERM does; before a sleep, the history is made durable
// and only then may the sleep go on.
void program::wire_interruptions() {
  connect(&host_, &run_host::session_ending, this, &program::end_session);
  if (!history_) return;
  host_.interruptions().set_make_durable([this](std::function<void()> done) {
    history_->writer().make_durable([this, done = std::move(done)] {
      QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    });
  });
}

void program::end_session() {
  host_.abandon(run_end_kind::session_end);
  QCoreApplication::quit();
}

run_host& program::host() { return host_; }

main_window& program::window() { return *window_; }

tray_keeper& program::keeper() { return *keeper_; }

program_history* program::history() { return history_.get(); }

const launch_options& program::launched_with() const { return launch_; }

void program::show_options() { show_options_window(window_.get(), setup_.options); }

void program::add_options_item() {
  open_options_ = new QAction(QStringLiteral("选项…"), window_.get());
  open_options_->setObjectName(QStringLiteral("action_options"));
  connect(open_options_, &QAction::triggered, this, [this] { show_options(); });
  program_menu_items items{nullptr, nullptr, open_options_};
  if (history_) {
    items.history = history_->open_action();
    items.report = history_->report_action();
  }
  window_->set_program_items(items);
}

void program::begin(const launch_options& launch) {
  if (launch.tray) {
    wait_for_tray(setup_.tray_wait_ms);
  } else {
    window_->show();
  }
  // Pressed once the event loop runs, so that a refusal's message box has its window up.
  if (launch.start) QTimer::singleShot(0, this, [this] { start_run(); });
}

// At login the panel may come up after the program.
void program::wait_for_tray(int remaining_ms) {
  if (window_->isVisible()) return;  // shown meanwhile, by a later launch
  if (keeper_->hide_in_tray()) return;
  if (remaining_ms <= 0) {
    window_->showMinimized();
    return;
  }
  QTimer::singleShot(tray_poll_ms, this,
                     [this, remaining_ms] { wait_for_tray(remaining_ms - tray_poll_ms); });
}

// A run already on goes on; a refusal is shown by the window.
void program::start_run() {
  if (host_.idle()) host_.start();
}

// Runs within a socket's signal: the answer goes back at once, the window's work comes after.
bool program::take_request(const launch_request& request) {
  if (!request.start && !request.tray) {
    // Hidden in the tray, or at launch still waiting for one: the user wants to see it. Beside a
    // shown window, a second copy is wanted.
    if (window_->isVisible()) return false;
    QTimer::singleShot(0, this, [this] { keeper_->bring_back(); });
    return true;
  }
  QTimer::singleShot(0, this, [this, request] {
    if (!request.tray) keeper_->bring_back();
    if (request.start) start_run();
  });
  return true;
}

}  // namespace quorvel

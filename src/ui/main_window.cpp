#include "ui/main_window.h"

#include "desktop/run_host.h"
#include "settings/high_ping_threshold.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "text/conversions.h"
#include "text/program_version.h"
#include "ui/channel_panel.h"
#include "ui/chart_window.h"
#include "ui/echo_refusal.h"
#include "ui/export_actions.h"
#include "ui/float_window.h"
#include "ui/notes_window.h"
#include "ui/record_window.h"
#include "ui/tray_icon.h"
#include "widgets/address_edit.h"
#include "widgets/caption_frame.h"
#include "widgets/fonts.h"
#include "widgets/paint_pacer.h"
#include "widgets/placement.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

void show_notice(const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, QStringLiteral("温馨提示："), text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

// The window's side of a run: it gives the run model the record options its controls show, sends
// the user's commands to the host, and draws the steps that are not a channel panel's (floating
// window, tray).
struct main_window::impl : run_observer {
  impl(main_window& window, run_host& host, std::string settings_file)
      : window(window), host(host), settings_file(std::move(settings_file)), float_host(&window) {}

  main_window& window;
  run_host& host;
  run_session& session = host.session();
  const std::string settings_file;
  bool closing = false;  // nothing is saved once the window is going away
  float_window_host float_host;
  paint_pacer pacer;
  QPointer<chart_window> chart;  // the live run's chart while it is open
  QLineEdit* address = nullptr;
  QComboBox* host_list = nullptr;
  QPushButton* start_button = nullptr;
  QPushButton* stop_button = nullptr;
  QPushButton* float_button = nullptr;
  QPushButton* readme_button = nullptr;
  std::array<std::unique_ptr<channel_panel>, probe_channel_count> panels;
  export_actions* exports = nullptr;
  tray_icon* tray = nullptr;
  // The commands of the buttons, as menu items, enabled exactly when their buttons are.
  struct {
    QAction* start = nullptr;
    QAction* stop = nullptr;
    QAction* float_window = nullptr;
    QAction* records = nullptr;
  } tray_commands;
  QAction* open_chart = nullptr;
  std::array<export_log_items, probe_channel_count> export_items;
  program_menu_items program_items;
  bool stop_had_focus = false;  // the focus waits on the window until 开始测试 is back

  void build() {
    build_top_bar();
    for (std::size_t i = 0; i < panels.size(); ++i) {
      panels[i] = std::make_unique<channel_panel>(&window, i, session.log(i));
      session.add_observer(*panels[i]);
    }
    session.add_observer(*this);
    host.set_timer_owner(&window);
    pacer.watch(&window);
    open_chart = chart_action();
    build_exports();
    build_tray_commands();
    tray = new tray_icon(&window);
    lay_out_menus();
  }

  // Every item of the tray menu and of the logs' context menus, in its order. The program's own
  // items are there once it has given them.
  void lay_out_menus() {
    const program_menu_items& extra = program_items;
    tray->set_items(present({tray_commands.start, tray_commands.stop, tray_commands.float_window,
                             tray_commands.records, open_chart, extra.history, extra.options,
                             nullptr, tray->show_item(), tray->quit_item()}));
    for (std::size_t i = 0; i < panels.size(); ++i) {
      panels[i]->log()->set_context_actions(
          present({open_chart, export_items[i].log, export_items[i].data, extra.history,
                   extra.report, extra.options}));
    }
  }

  // The items given, less the program's that are not there; a separator stays.
  QList<QAction*> present(std::initializer_list<QAction*> items) const {
    QList<QAction*> shown;
    const std::array<QAction*, 3> optional{program_items.history, program_items.report,
                                           program_items.options};
    for (QAction* item : items) {
      const bool is_program_item =
          std::find(optional.begin(), optional.end(), item) != optional.end();
      if (item || !is_program_item) shown.append(item);
    }
    return shown;
  }

  // The observers go with the window; the run model stays with the host.
  void leave_run() {
    session.remove_observer(*this);
    for (const auto& panel : panels)
      if (panel) session.remove_observer(*panel);
    host.set_timer_owner(nullptr);
  }

  // The tray's items do what the buttons do, and are enabled exactly when those are.
  void build_tray_commands() {
    tray_commands.start = command_action("开始测试", "act_tray_start", [this] { start_run(); });
    tray_commands.stop = command_action("停止测试", "act_tray_stop", [this] { stop_run(); });
    tray_commands.float_window =
        command_action("悬浮窗", "act_tray_window", [this] { toggle_float_window(); });
    tray_commands.records =
        command_action("查记录", "act_tray_records", [this] { open_records(); });
    sync_tray_commands();
  }

  template <class Command>
  QAction* command_action(const char* text, const char* name, Command command) {
    auto* action = new QAction(QString::fromUtf8(text), &window);
    action->setObjectName(QString::fromUtf8(name));
    QObject::connect(action, &QAction::triggered, &window, command);
    return action;
  }

  // By the rules the buttons follow: the run's phase, and whether any episode was recorded.
  void sync_tray_commands() {
    if (!tray_commands.start) return;
    const run_phase phase = host.phase();
    tray_commands.start->setEnabled(phase == run_phase::idle);
    tray_commands.stop->setEnabled(phase == run_phase::running);
    tray_commands.float_window->setEnabled(phase == run_phase::running);
    tray_commands.records->setEnabled(any_records());
  }

  bool any_records() const {
    const auto lists = session.record_lists();
    return std::any_of(lists.begin(), lists.end(), [](const auto* list) { return !list->empty(); });
  }

  // run_observer: what no channel panel draws.
  void run_reset() override {
    exports->abandon();  // its data is gone
    sync_tray_commands();
  }
  void episode_recorded(std::size_t, episode_kind, const episode_record&) override {
    sync_tray_commands();
  }
  void result_shown(std::size_t channel, std::int32_t result, int latency_level) override {
    float_host.show_result(channel, result, latency_level);
  }
  void channel_winding_down(std::size_t) override { float_host.destroy(); }
  void tick_finished(std::size_t channel, const tick_outcome& outcome) override {
    tray->show_result(channel, outcome.result, outcome.latency_level,
                      session.channel(channel).stats);
    if (chart) chart->refresh();
    pacer.result_arrived(channel);
  }
  void run_started(const run_start_info&) override {
    tray->set_running(true);
    pacer.set_run_going(true);
  }
  void run_stopping() override {
    tray->set_running(false);
    pacer.set_run_going(false);
  }

  QAction* chart_action() {
    auto* action = new QAction(QStringLiteral("延迟曲线…"), &window);
    action->setObjectName(QStringLiteral("action_chart"));
    QObject::connect(action, &QAction::triggered, &window, &main_window::show_chart);
    return action;
  }

  chart_source chart_source_of_run() {
    chart_source source;
    source.records = &session.probe_records();
    source.high_ping_threshold = [this](std::size_t channel) -> std::optional<std::int32_t> {
      const tracker_settings& high_ping =
          session.options().at(channel)[kind_index(episode_kind::high_ping)];
      if (!high_ping.enabled) return std::nullopt;
      return high_ping.threshold_ms;
    };
    // A sleep not yet woken from reaches the run's end, or now while it goes on.
    source.unmonitored = [this] {
      return unmonitored_stretches(session.run_events(), session.run_end().value_or(time_now()));
    };
    return source;
  }

  void build_exports() {
    export_sources sources;
    sources.log_lines = [this](std::size_t i) { return lines_of(session.log(i)); };
    sources.run_start = [this] { return session.run_start(); };
    exports = new export_actions(&window, std::move(sources));
    exports->set_probe_rows([this] { return rows_of(session.probe_records()); });
    for (std::size_t i = 0; i < panels.size(); ++i)
      export_items[i] = exports->log_items(*panels[i]->log(), i);
  }

  void build_top_bar() {
    auto* bar = place<caption_frame>(&window, "分组框1", 8, 8, 1005, 48);
    bar->set_caption(QStringLiteral("网关地址"));
    place_label(bar, "标签1", 8, 16, 128, 24, "局域网网关地址：");
    address = place<address_edit>(bar, "编辑框", 116, 16, 252, 24);
    address->setText(QStringLiteral("192.168.0.1"));
    place_label(bar, "标签2", 375, 16, 78, 24, "外网地址：");
    host_list = place<QComboBox>(bar, "组合框", 443, 17, 122, 22);
    for (const char* host : options::external_hosts) host_list->addItem(QString::fromUtf8(host));
    start_button = place_button(bar, "btn_start", 577, "开始测试");
    stop_button = place_button(bar, "btn_stop", 685, "停止测试");
    stop_button->setEnabled(false);
    float_button = place_button(bar, "btn_window", 793, "悬浮窗");
    float_button->setEnabled(false);
    readme_button = place_button(bar, "btn_readme", 904, "程序说明");
  }

  static QPushButton* place_button(QWidget* bar, const char* name, int left, const char* text) {
    auto* button = place<QPushButton>(bar, name, left, 16, 96, 24);
    button->setText(QString::fromUtf8(text));
    return button;
  }

  std::string read(const option_key& option) const { return read_option(settings_file, option); }

  void write(const option_key& option, std::string_view value) const {
    if (!closing) write_option(settings_file, option, value);
  }

  // The window's created handler: every option from the settings file, in the stored order. The
  // handlers are connected only afterwards, so the ones a restore triggers are run here by hand:
  // an equal text would raise no change event, yet the address must be written back.
  void restore_settings() {
    const std::string stored_address = read(options::gateway_address());
    address->setText(QString::fromStdString(stored_address));
    write(options::gateway_address(),
          stored_address);  // the bytes as read, which the box may show otherwise
    restore_index(*host_list, options::external_host());
    for (std::size_t i = 0; i < panels.size(); ++i) restore_channel(i);
    give_targets();
    for_each_option([this](std::size_t channel, record_option& option) {
      give_record_options(channel, option);
    });
  }

  // The host and the run model hold what the controls show, so that a start from the tray or a
  // later launch probes the same targets, and every tick reads the options in force.
  void give_targets() {
    host.set_targets(address->text().toStdString(), host_list->currentText().toStdString());
  }

  void give_record_options(std::size_t channel, const record_option& option) {
    session.set_record_options(channel, option.kind,
                               panels.at(channel)->read_tracker_settings(option.kind));
  }

  void restore_channel(std::size_t index) {
    channel_panel& panel = *panels[index];
    record_option& ping = panel.option(episode_kind::high_ping);
    record_option& timeout = panel.option(episode_kind::timeout);
    ping.threshold->setText(QString::fromStdString(read(ping.threshold_key)));
    restore_index(*ping.ignore_list, ping.ignore_key);
    restore_index(*timeout.ignore_list, timeout.ignore_key);
    for (record_option* option : {&ping, &timeout}) {
      option->record_box->setChecked(text_to_int(read(option->start_key)) != 0);
      on_record_box_clicked(index, *option);
    }
  }

  // An index past the last item selects the last one, a negative one selects nothing.
  static void set_index_clamped(QComboBox& list, int index) {
    list.setCurrentIndex(std::clamp(index, -1, list.count() - 1));
  }

  void restore_index(QComboBox& list, const option_key& key) {
    set_index_clamped(list, text_to_int(read(key)));
  }

  void connect_handlers() {
    connect_option_handlers();
    connect_command_handlers();
  }

  void connect_option_handlers() {
    QObject::connect(address, &QLineEdit::textChanged, &window, [this] {
      save_address();
      give_targets();
    });
    QObject::connect(host_list, &QComboBox::currentIndexChanged, &window,
                     [this] { give_targets(); });
    connect_index_saving(*host_list, options::external_host());
    for_each_option([this](std::size_t i, record_option& option) {
      QObject::connect(option.record_box, &QCheckBox::clicked, &window,
                       [this, i, &option] { on_record_box_clicked(i, option); });
      connect_index_saving(*option.ignore_list, option.ignore_key);
      // Every change the tick would have read from the controls reaches the model at once.
      QObject::connect(option.record_box, &QCheckBox::toggled, &window,
                       [this, i, &option] { give_record_options(i, option); });
      QObject::connect(option.ignore_list, &QComboBox::currentIndexChanged, &window,
                       [this, i, &option] { give_record_options(i, option); });
      if (!option.threshold) return;
      QObject::connect(option.threshold, &QLineEdit::textChanged, &window,
                       [this, i, &option] { give_record_options(i, option); });
      QObject::connect(option.threshold, &integer_edit::focus_lost, &window,
                       [this, &option] { on_threshold_focus_lost(option); });
    });
  }

  // Saved on the user's pick only: writing an index by program must not save it.
  void connect_index_saving(QComboBox& list, option_key key) {
    QObject::connect(&list, &QComboBox::activated, &window, [this, &list, key] {
      write(key, int_to_text(list.currentIndex()));
      session.note_options_changed();
    });
  }

  void save_address() { write(options::gateway_address(), address->text().toStdString()); }

  void on_record_box_clicked(std::size_t channel_index, record_option& option) {
    const bool checked = option.record_box->isChecked();
    if (option.threshold) option.threshold->setEnabled(!checked);
    option.ignore_list->setEnabled(!checked);
    session.drop_open_episode(channel_index, option.kind);
    option.record_box->setEnabled(host.idle());
    write(option.start_key, checked ? "1" : "0");
    session.note_options_changed();
  }

  void on_threshold_focus_lost(record_option& option) {
    if (closing) return;
    if (text_to_int(option.threshold->text().toStdString()) < least_high_ping_threshold_ms)
      option.threshold->setText(QString::number(default_high_ping_threshold_ms));
    write(option.threshold_key, option.threshold->text().toStdString());
    session.note_options_changed();
  }

  void connect_command_handlers() {
    QObject::connect(start_button, &QPushButton::clicked, &window, [this] { start_run(); });
    QObject::connect(stop_button, &QPushButton::clicked, &window, [this] { stop_run(); });
    QObject::connect(float_button, &QPushButton::clicked, &window,
                     [this] { toggle_float_window(); });
    QObject::connect(readme_button, &QPushButton::clicked, &window,
                     [this] { show_notes_window(&window); });
    for (const auto& panel : panels) {
      for (record_option& option : panel->options()) {
        QObject::connect(option.records_button, &QPushButton::clicked, &window,
                         [this] { open_records(); });
      }
    }
    QObject::connect(&host, &run_host::phase_changed, &window,
                     [this](run_phase phase) { show_phase(phase); });
    QObject::connect(&host, &run_host::start_refused, &window,
                     [](const start_refusal& refusal) { show_refusal(refusal); });
  }

  void toggle_float_window() {
    if (host.phase() != run_phase::running) return;
    float_host.toggle();
    if (float_host.exists()) pacer.watch(float_host.window());
  }

  void open_records() {
    if (!any_records()) return;
    show_record_window(&window, session.record_lists(),
                       [this](QWidget* records_window, record_list_copies shown) {
                         exports->export_records(records_window, std::move(shown));
                       });
  }

  template <class Action>
  void for_each_option(Action action) {
    for (std::size_t i = 0; i < panels.size(); ++i)
      for (record_option& option : panels[i]->options()) action(i, option);
  }

  void start_run() {
    if (closing || !host.idle()) return;
    const bool start_had_focus = window.focusWidget() == start_button;
    host.start();
    // The focus goes to the button that now does the job, not on down the tab order.
    if (!host.idle() && start_had_focus) stop_button->setFocus(Qt::OtherFocusReason);
  }

  static void show_refusal(const start_refusal& refusal) {
    if (refusal.why == start_refusal::reason::echo_unavailable) {
      show_echo_refusal(refusal.echo);
    } else {
      show_notice(QStringLiteral("局域网网关不能为空！"), QMessageBox::NoIcon);
    }
  }

  void stop_run() {
    if (host.phase() != run_phase::running) return;
    // Until 开始测试 is back the focus waits on the window itself, where a key does no harm.
    stop_had_focus = window.focusWidget() == stop_button;
    if (stop_had_focus) window.setFocus(Qt::OtherFocusReason);
    host.stop();  // the channels' final ticks run inside its wait
  }

  // The controls follow the run, whoever started or stopped it.
  void show_phase(run_phase phase) {
    if (closing) return;
    const bool idle = phase == run_phase::idle;
    address->setEnabled(idle);
    host_list->setEnabled(idle);
    start_button->setEnabled(idle);
    stop_button->setEnabled(phase == run_phase::running);
    float_button->setEnabled(phase == run_phase::running);
    if (idle) {
      for_each_option(
          [](std::size_t, record_option& option) { option.record_box->setEnabled(true); });
      if (std::exchange(stop_had_focus, false) && window.focusWidget() == &window)
        start_button->setFocus(Qt::OtherFocusReason);
    }
    sync_tray_commands();
  }

  // Closing the window abandons a run at once: no final probe, no stop text.
  void abandon_run() { host.abandon(run_end_kind::quit); }

  void centre_on_screen() { quorvel::centre_on_screen(&window, QGuiApplication::primaryScreen()); }

  void close_owned_windows() {
    float_host.destroy();  // it has no owner, so nothing else would close it
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isWindow()) child->close();
  }
};

main_window::main_window(run_host& host, std::string settings_file, QWidget* parent)
    : QWidget(parent), impl_(std::make_unique<impl>(*this, host, std::move(settings_file))) {
  setObjectName(QStringLiteral("win_main"));
  setWindowTitle(QStringLiteral("Quorvel v") + QString::fromUtf8(program_version()));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(window_font());
  setFixedSize(client_width, client_height);
  impl_->build();
  fit_texts(this);
  impl_->restore_settings();
  impl_->connect_handlers();
  impl_->centre_on_screen();
}

main_window::~main_window() {
  // The controls go first, while the handlers that their last events reach still have their state.
  impl_->closing = true;
  impl_->abandon_run();
  impl_->leave_run();
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

run_host& main_window::host() { return impl_->host; }

void main_window::show_chart() {
  impl_->chart = show_chart_window(this, impl_->chart_source_of_run());
  impl_->pacer.watch(impl_->chart);
}

void main_window::set_probe_rows_source(std::function<probe_rows()> source) {
  impl_->exports->set_probe_rows(std::move(source));
}

tray_icon& main_window::tray() { return *impl_->tray; }

void main_window::set_program_items(const program_menu_items& items) {
  impl_->program_items = items;
  impl_->lay_out_menus();
}

void main_window::keyPressEvent(QKeyEvent* event) {
  // Reaches the window only when the focused control did not take the key.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void main_window::closeEvent(QCloseEvent* event) {
  impl_->closing = true;
  impl_->abandon_run();
  impl_->close_owned_windows();
  event->accept();
}

}  // namespace quorvel

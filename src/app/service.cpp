#include "app/service.h"

#include "monitor/channels.h"
#include "monitor/run_event_lines.h"
#include "text/program_version.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

namespace quorvel {

namespace {

// One line each, flushed at once: the journal shows it as it happens.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void complain(const std::string& line) {
  std::fputs(("quorveld: " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

tracker_settings tracker_of(const service_record_option& option) {
  return {option.enabled, option.threshold_ms, option.ignore_count};
}

}  // namespace

service::service(service_setup setup) : setup_(std::move(setup)), host_(setup_.host) {
  host_.session().add_observer(*this);
  connect(&host_, &run_host::start_refused, this, [](const start_refusal& refusal) {
    if (refusal.why == start_refusal::reason::no_gateway) {
      complain("局域网网关不能为空！");
      return;
    }
    complain(refusal.echo.reason);
    for (const echo_fix& fix : refusal.echo.fixes) complain("  " + fix.command + "  " + fix.note);
  });
  // logind's shutdown ended the run as 注销或关机.
  connect(&host_, &run_host::session_ending, this, [this] {
    close_history();
    emit finished();
  });
}

service::~service() {
  host_.abandon(run_end_kind::quit);
  close_history();
  host_.session().remove_observer(*this);
}

std::optional<service_options> service::read_options(bool at_start) {
  service_options_reading reading = read_service_options(setup_.settings_file);
  for (const std::string& note : reading.notes) complain(note);
  if (setup_.gateway) reading.options.gateway = *setup_.gateway;
  if (setup_.external) reading.options.external = *setup_.external;
  if (reading.refusals.empty()) return reading.options;
  for (const std::string& refusal : reading.refusals) complain(refusal);
  complain(at_start ? "设置有误，未开始监测" : "设置有误，沿用原来的设置");
  return std::nullopt;
}

void service::apply(const service_options& options) {
  options_ = options;
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel)
    for (const episode_kind kind : episode_kinds)
      host_.session().set_record_options(channel, kind,
                                         tracker_of(options.records[channel][kind_index(kind)]));
  host_.set_targets(options.gateway, options.external);
}

bool service::begin() {
  const std::optional<service_options> options = read_options(true);
  if (!options) return false;
  apply(*options);
  open_history();
  if (host_.start()) return true;
  close_history();
  return false;
}

void service::reload() {
  const std::optional<service_options> options = read_options(false);
  if (!options) return;
  const bool targets_changed =
      options->gateway != options_.gateway || options->external != options_.external;
  apply(*options);
  if (!targets_changed) {
    host_.session().note_options_changed();
    return;
  }
  host_.stop();  // a run watches one pair of targets; the new pair is a new run
  host_.start();
}

void service::end() {
  host_.stop();
  close_history();
  emit finished();
}

void service::open_history() {
  if (setup_.history_file.empty() || writer_) return;
  writer_ = std::make_unique<history::writer>(setup_.history_file, options_.history_days);
  follower_ = std::make_unique<history::follower>(*writer_);
  host_.session().add_observer(*follower_);
  // Before a sleep, what the run stored is made durable; only then may the sleep go on.
  host_.interruptions().set_make_durable([this](std::function<void()> done) {
    writer_->make_durable([this, done = std::move(done)] {
      QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    });
  });
}

void service::close_history() {
  if (!writer_) return;
  host_.interruptions().set_make_durable({});
  host_.session().remove_observer(*follower_);
  writer_->close();
  follower_.reset();
  writer_.reset();
}

void service::run_started(const run_start_info& info) {
  say("quorveld " + std::string(program_version()) + " 开始监测：网关 " + info.gateway + "，外网 " +
      info.external + "；历史记录 " +
      (setup_.history_file.empty() ? std::string("不保存") : setup_.history_file));
}

void service::probe_logged(std::size_t channel, std::int32_t, const time_value&) {
  if (!setup_.log_probes) return;
  const probe_log& log = host_.session().log(channel);
  say(std::string(channel_table[channel].name) + " " + log.line(log.line_count() - 1));
}

void service::alert_raised(std::size_t, const episode_alert& alert) {
  say(alert.summary + " " + alert.body);
}

void service::run_event_noted(const run_event& event) {
  const std::string line = event_log_line(event);
  if (!line.empty()) say(line);
}

void service::run_ended(const time_value&, run_end_kind how) {
  say("停止监测（" + std::string(end_kind_text(how)) + "）");
}

}  // namespace quorvel

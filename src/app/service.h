// The headless service: the same run host as the desktop program, from start until it is
// stopped, its options from the settings file, its history written as the desktop program's is,
// and a line to standard output (the journal) for each thing worth telling.
#pragma once

#include "desktop/run_host.h"
#include "history/history_follower.h"
#include "history/history_writer.h"
#include "settings/service_options.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

struct service_setup {
  std::string settings_file;
  std::string history_file;  // "" keeps no history
  bool log_probes = false;   // a line for every probe too
  // What the command line sets over the file.
  std::optional<std::string> gateway;
  std::optional<std::string> external;
  run_host_setup host;
};

class service : public QObject, private run_observer {
  Q_OBJECT
public:
  explicit service(service_setup setup);
  ~service() override;

  // Reads the options and starts the run; false (and the reasons on standard error) when the
  // file is refused or the echo facility is missing.
  bool begin();
  // SIGHUP: the options read again; a refused file changes nothing.
  void reload();
  // SIGTERM, SIGINT: the run stops with its final probes, as 停止.
  void end();
  run_host& host() { return host_; }

signals:
  void finished();  // the run is over and written; the program may quit

private:
  std::optional<service_options> read_options(bool at_start);
  void apply(const service_options& options);
  void open_history();
  void close_history();

  void run_started(const run_start_info& info) override;
  void probe_logged(std::size_t channel, std::int32_t result, const time_value& time) override;
  void alert_raised(std::size_t channel, const episode_alert& alert) override;
  void run_event_noted(const run_event& event) override;
  void run_ended(const time_value& time, run_end_kind how) override;

  service_setup setup_;
  run_host host_;
  std::unique_ptr<history::writer> writer_;
  std::unique_ptr<history::follower> follower_;
  service_options options_;
};

}  // namespace quorvel

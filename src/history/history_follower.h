// The run's observer that hands each step to the history writer: the run as it starts (with its
// record options and whether the autostart entry started it), every probe as it is logged, every
// recorded episode, changes of the options, the run's events and its end.
#pragma once

#include "history/history_writer.h"
#include "monitor/run_session.h"

namespace quorvel::history {

class follower : public run_observer {
public:
  explicit follower(writer& writer) : writer_(writer) {}

  // The next run to start was started at login (--start --tray from the autostart entry).
  void set_next_run_at_login(bool at_login) { next_at_login_ = at_login; }

  void run_started(const run_start_info& info) override;
  void run_ended(const time_value& time, run_end_kind how) override;
  void record_options_changed(const time_value& time, const record_options& options) override;
  void probe_logged(std::size_t channel, std::int32_t result, const time_value& time) override;
  void episode_recorded(std::size_t channel, episode_kind kind,
                        const episode_record& record) override;
  void run_event_noted(const run_event& event) override;

private:
  writer& writer_;
  bool next_at_login_ = false;
};

}  // namespace quorvel::history

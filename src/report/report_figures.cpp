#include "report/report_figures.h"

#include "monitor/channels.h"
#include "settings/high_ping_threshold.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace quorvel {

namespace {

constexpr std::size_t rtt_slots = probe_record_list::longest_result_ms + 1;

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

std::int64_t local_seconds(std::int64_t utc, std::int32_t offset) { return utc + offset; }

time_value at_utc(std::int64_t utc, const time_value& zone_of) {
  return {utc, zone_of.utc_offset_seconds};
}

struct timed_probe {
  std::int64_t utc;
  std::int32_t offset;
  std::int32_t result;
  time_value time() const { return {utc, offset}; }
};

// One channel's probes of a run inside [from, to), in time order.
std::vector<timed_probe> channel_probes(const probe_record_list& probes, std::size_t channel,
                                        std::int64_t from, std::int64_t to) {
  std::vector<timed_probe> out;
  out.reserve(probes.count(channel));
  const std::size_t first = probes.times_ascending() ? probes.first_position_at(from) : 0;
  for (std::size_t position = first; position < probes.size(); ++position) {
    const shown_probe probe = probes.at(position);
    if (probe.time.utc_seconds >= to) {
      if (probes.times_ascending()) break;
      continue;
    }
    if (probe.channel != channel || probe.time.utc_seconds < from) continue;
    out.push_back({probe.time.utc_seconds, probe.time.utc_offset_seconds, probe.result});
  }
  if (!probes.times_ascending()) {
    std::stable_sort(out.begin(), out.end(),
                     [](const timed_probe& a, const timed_probe& b) { return a.utc < b.utc; });
  }
  return out;
}

struct minute_tally {
  std::int64_t utc_start;
  std::int32_t offset;
  std::int64_t probes;
  std::int64_t lost;
};

// What a summary row gathers from its runs before its figures are worked out.
struct row_work {
  channel_figures figures;
  std::vector<std::uint32_t> rtt_counts = std::vector<std::uint32_t>(rtt_slots, 0);
  std::int64_t rtt_sum = 0;
  std::int64_t jitter_sum = 0;
  std::int64_t jitter_pairs = 0;
  std::vector<minute_tally> minutes;
};

class hour_grid {
public:
  hour_cell& cell(std::int64_t utc, std::int32_t offset, std::size_t channel) {
    const std::int64_t hour = floor_div(local_seconds(utc, offset), 3600);
    if (hour != cached_hour_ || channel != cached_channel_) {
      report_day& day = day_of(floor_div(hour, 24));
      cached_ = &day.hours[channel][static_cast<std::size_t>(hour - floor_div(hour, 24) * 24)];
      cached_hour_ = hour;
      cached_channel_ = channel;
    }
    return *cached_;
  }
  report_day& day_of(std::int64_t local_day) {
    auto [place, added] = days_.try_emplace(local_day);
    if (added) place->second.local_day = local_day;
    return place->second;
  }
  std::vector<report_day> days() const {
    std::vector<report_day> out;
    for (const auto& [day, value] : days_) out.push_back(value);
    return out;
  }

private:
  std::map<std::int64_t, report_day> days_;
  std::int64_t cached_hour_ = INT64_MIN;
  std::size_t cached_channel_ = probe_channel_count;
  hour_cell* cached_ = nullptr;
};

// The context of one run while its channels are walked.
struct run_context {
  const report_run& run;
  std::int64_t begin;  // the run clipped to the span
  std::int64_t end;
  std::vector<unmonitored_stretch> stretches;
  std::vector<timed_probe> gateway_probes;
};

// How many stretches start before `utc`: probes with different counts lie on either side of a
// stretch, which breaks a row of losses and the pairs of the jitter.
class segment_walk {
public:
  explicit segment_walk(const std::vector<unmonitored_stretch>& stretches)
      : stretches_(stretches) {}
  std::size_t at(std::int64_t utc) {
    while (next_ < stretches_.size() && stretches_[next_].start.utc_seconds < utc) ++next_;
    return next_;
  }
  // Where a row of losses in segment `segment` ends when no answer follows it.
  std::int64_t end_of(std::size_t segment, std::int64_t run_end) const {
    return segment < stretches_.size() ? stretches_[segment].start.utc_seconds : run_end;
  }

private:
  const std::vector<unmonitored_stretch>& stretches_;
  std::size_t next_ = 0;
};

std::optional<run_event> last_event_before(const report_run& run, run_event_kind kind,
                                           std::int64_t utc) {
  std::optional<run_event> found;
  for (const run_event& event : run.events) {
    if (event.kind == kind && event.time.utc_seconds <= utc &&
        (!found || event.time.utc_seconds >= found->time.utc_seconds))
      found = event;
  }
  return found;
}

outage_mark mark_of(const report_run& run, std::int64_t start) {
  const auto within = [&](run_event_kind kind) {
    const std::optional<run_event> event = last_event_before(run, kind, start);
    return event && start - event->time.utc_seconds <= reconnect_window_s;
  };
  if (within(run_event_kind::wake)) return outage_mark::after_wake;
  if (within(run_event_kind::login_start)) return outage_mark::after_login;
  return outage_mark::none;
}

gateway_share gateway_during(const std::vector<timed_probe>& gateway, std::int64_t from,
                             std::int64_t to) {
  gateway_share share;
  auto probe = std::lower_bound(gateway.begin(), gateway.end(), from,
                                [](const timed_probe& p, std::int64_t utc) { return p.utc < utc; });
  for (; probe != gateway.end() && probe->utc < to; ++probe) {
    ++share.sent;
    if (probe->result >= 0) ++share.answered;
  }
  return share;
}

class channel_walk {
public:
  channel_walk(const run_context& run, std::size_t channel, row_work& row, hour_grid& grid)
      : run_(run),
        channel_(channel),
        row_(row),
        grid_(grid),
        segments_(run.stretches),
        thresholds_(run.run.option_changes, channel) {}

  void walk(const std::vector<timed_probe>& probes) {
    std::size_t segment = probes.empty() ? 0 : segments_.at(probes.front().utc);
    for (const timed_probe& probe : probes) {
      const std::size_t here = segments_.at(probe.utc);
      if (here != segment) {
        close_losses(segments_.end_of(segment, run_.end));
        previous_rtt_.reset();
        segment = here;
      }
      count(probe);
    }
    close_losses(segments_.end_of(segment, run_.end));
  }

private:
  void count(const timed_probe& probe) {
    channel_figures& figures = row_.figures;
    ++figures.probes;
    hour_cell& cell = grid_.cell(probe.utc, probe.offset, channel_);
    ++cell.probes;
    tally_minute(probe);
    if (probe.result < 0) {
      ++figures.lost;
      ++cell.lost;
      if (lost_in_a_row_++ == 0) first_lost_ = probe;
      previous_rtt_.reset();
      return;
    }
    ++figures.answered;
    ++cell.answered;
    if (probe.result > thresholds_.at(probe.utc)) ++cell.high;
    close_losses(probe.utc);
    ++row_.rtt_counts[static_cast<std::size_t>(probe.result)];
    row_.rtt_sum += probe.result;
    if (previous_rtt_) {
      row_.jitter_sum += std::abs(probe.result - *previous_rtt_);
      ++row_.jitter_pairs;
    }
    previous_rtt_ = probe.result;
  }

  void tally_minute(const timed_probe& probe) {
    const std::int64_t start =
        floor_div(local_seconds(probe.utc, probe.offset), 60) * 60 - probe.offset;
    std::vector<minute_tally>& minutes = row_.minutes;
    if (minutes.empty() || minutes.back().utc_start != start)
      minutes.push_back({start, probe.offset, 0, 0});
    ++minutes.back().probes;
    if (probe.result < 0) ++minutes.back().lost;
  }

  void close_losses(std::int64_t end) {
    const std::int64_t lost = lost_in_a_row_;
    lost_in_a_row_ = 0;
    if (lost < outage_least_lost) return;
    report_outage outage;
    outage.run_id = run_.run.id;
    outage.start = first_lost_.time();
    outage.end = at_utc(std::max(end, first_lost_.utc), outage.start);
    outage.lost = lost;
    outage.mark = mark_of(run_.run, outage.start.utc_seconds);
    outage.after_gateway_change =
        last_event_before(run_.run, run_event_kind::gateway_change, outage.start.utc_seconds);
    if (channel_ == 1) {
      outage.gateway =
          gateway_during(run_.gateway_probes, outage.start.utc_seconds, outage.end.utc_seconds);
    }
    if (outage.mark == outage_mark::none) row_.figures.outage_seconds += outage.seconds();
    row_.figures.outages.push_back(std::move(outage));
  }

  const run_context& run_;
  std::size_t channel_;
  row_work& row_;
  hour_grid& grid_;
  segment_walk segments_;
  threshold_in_force thresholds_;
  std::int64_t lost_in_a_row_ = 0;
  timed_probe first_lost_{};
  std::optional<std::int32_t> previous_rtt_;
};

std::optional<std::int32_t> nearest_rank(const row_work& row, std::int64_t percent) {
  const std::int64_t count = row.figures.answered;
  if (count == 0) return std::nullopt;
  const std::int64_t rank = std::max<std::int64_t>(1, (percent * count + 99) / 100);
  std::int64_t seen = 0;
  for (std::size_t ms = 0; ms < rtt_slots; ++ms) {
    seen += row.rtt_counts[ms];
    if (seen >= rank) return static_cast<std::int32_t>(ms);
  }
  return std::nullopt;
}

// Merged [start, end) of a row's outages; an outage of no length still covers its second.
std::vector<std::pair<std::int64_t, std::int64_t>> outage_cover(
    const std::vector<report_outage>& outages) {
  std::vector<std::pair<std::int64_t, std::int64_t>> cover;
  for (const report_outage& outage : outages) {
    cover.emplace_back(outage.start.utc_seconds,
                       std::max(outage.end.utc_seconds, outage.start.utc_seconds + 1));
  }
  std::sort(cover.begin(), cover.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  for (const auto& span : cover) {
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

bool touches_outage(const std::vector<std::pair<std::int64_t, std::int64_t>>& cover,
                    std::int64_t from, std::int64_t to) {
  // The first merged span that ends after `from`; the spans are disjoint and in order.
  const auto span =
      std::upper_bound(cover.begin(), cover.end(), from,
                       [](std::int64_t utc, const std::pair<std::int64_t, std::int64_t>& s) {
                         return utc < s.second;
                       });
  return span != cover.end() && span->first < to;
}

std::vector<degraded_minute> degraded_minutes(std::vector<minute_tally>& minutes,
                                              const std::vector<report_outage>& outages) {
  std::stable_sort(
      minutes.begin(), minutes.end(),
      [](const minute_tally& a, const minute_tally& b) { return a.utc_start < b.utc_start; });
  const auto cover = outage_cover(outages);
  std::vector<degraded_minute> degraded;
  for (std::size_t at = 0; at < minutes.size();) {
    degraded_minute minute{{minutes[at].utc_start, minutes[at].offset}, 0, 0};
    for (; at < minutes.size() && minutes[at].utc_start == minute.start.utc_seconds; ++at) {
      minute.probes += minutes[at].probes;
      minute.lost += minutes[at].lost;
    }
    const bool lossy = minute.lost * 100.0 >= degraded_loss_percent * minute.probes;
    if (minute.lost > 0 && lossy &&
        !touches_outage(cover, minute.start.utc_seconds, minute.start.utc_seconds + 60)) {
      degraded.push_back(minute);
    }
  }
  return degraded;
}

channel_figures finished(row_work& row) {
  std::vector<report_outage>& outages = row.figures.outages;
  std::stable_sort(outages.begin(), outages.end(),
                   [](const report_outage& a, const report_outage& b) {
                     return a.start.utc_seconds < b.start.utc_seconds;
                   });
  row.figures.degraded = degraded_minutes(row.minutes, outages);
  row.figures.median_ms = nearest_rank(row, 50);
  row.figures.p95_ms = nearest_rank(row, 95);
  row.figures.p99_ms = nearest_rank(row, 99);
  const std::int64_t answered = row.figures.answered;
  if (answered > 0)
    row.figures.mean_ms = static_cast<double>(row.rtt_sum) / static_cast<double>(answered);
  if (row.jitter_pairs > 0) {
    row.figures.jitter_ms =
        static_cast<double>(row.jitter_sum) / static_cast<double>(row.jitter_pairs);
  }
  return std::move(row.figures);
}

row_work& row_for(std::vector<row_work>& rows, std::size_t channel, const std::string& address) {
  for (row_work& row : rows) {
    if (row.figures.channel == channel && row.figures.address == address) return row;
  }
  rows.emplace_back();
  rows.back().figures.channel = channel;
  rows.back().figures.address = address;
  return rows.back();
}

std::int64_t total_seconds(const std::vector<unmonitored_stretch>& stretches) {
  std::int64_t total = 0;
  for (const unmonitored_stretch& s : stretches) total += s.end.utc_seconds - s.start.utc_seconds;
  return total;
}

// The stretches of the span in which no run was going.
std::vector<unmonitored_stretch> gaps_between_runs(const report_input& input) {
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  for (const report_run& run : input.runs)
    runs.emplace_back(run.start.utc_seconds, run.end.utc_seconds);
  std::sort(runs.begin(), runs.end());
  std::vector<unmonitored_stretch> gaps;
  std::int64_t covered_until = input.from.utc_seconds;
  time_value zone_of = input.from;
  for (const auto& [start, end] : runs) {
    if (start > covered_until && covered_until < input.to.utc_seconds) {
      gaps.push_back({at_utc(covered_until, zone_of),
                      at_utc(std::min(start, input.to.utc_seconds), zone_of),
                      unmonitored_kind::no_run});
    }
    covered_until = std::max(covered_until, end);
  }
  if (covered_until < input.to.utc_seconds) {
    gaps.push_back({at_utc(covered_until, zone_of), input.to, unmonitored_kind::no_run});
  }
  return gaps;
}

void add_days_of_span(hour_grid& grid, const report_input& input) {
  if (input.to.utc_seconds <= input.from.utc_seconds) return;
  const std::int64_t first =
      floor_div(local_seconds(input.from.utc_seconds, input.from.utc_offset_seconds), 86400);
  const std::int64_t last =
      floor_div(local_seconds(input.to.utc_seconds - 1, input.to.utc_offset_seconds), 86400);
  for (std::int64_t day = first; day <= last; ++day) grid.day_of(day);
}

}  // namespace

std::string_view outage_mark_text(outage_mark mark) {
  switch (mark) {
    case outage_mark::after_wake:
      return "唤醒后重连";
    case outage_mark::after_login:
      return "启动后连接";
    case outage_mark::none:
      break;
  }
  return "";
}

std::optional<double> gateway_share::answered_percent() const {
  if (sent == 0) return std::nullopt;
  return 100.0 * static_cast<double>(answered) / static_cast<double>(sent);
}

std::string_view gateway_state_text(const gateway_share& share) {
  const std::optional<double> percent = share.answered_percent();
  if (!percent) return "网关未探测";
  if (*percent >= 95.0) return "网关正常";
  if (*percent <= 5.0) return "网关也中断";
  return "网关部分中断";
}

std::int32_t threshold_in_force::at(std::int64_t utc) {
  if (changes_.empty()) return default_high_ping_threshold_ms;
  while (next_ < changes_.size() && changes_[next_].time.utc_seconds <= utc) ++next_;
  const record_options& options = changes_[next_ == 0 ? 0 : next_ - 1].options;
  return high_ping_threshold_in_effect(
      options[channel_][kind_index(episode_kind::high_ping)].threshold_ms);
}

std::string_view unmonitored_kind_text(unmonitored_kind kind) {
  switch (kind) {
    case unmonitored_kind::sleep:
      return "休眠";
    case unmonitored_kind::pause:
      return "暂停";
    case unmonitored_kind::no_run:
      break;
  }
  return "未运行";
}

std::optional<double> channel_figures::loss_percent() const {
  if (probes == 0) return std::nullopt;
  return 100.0 * static_cast<double>(lost) / static_cast<double>(probes);
}

std::optional<double> channel_figures::availability_percent() const {
  if (monitored_seconds <= 0) return std::nullopt;
  const std::int64_t up =
      std::clamp<std::int64_t>(monitored_seconds - outage_seconds, 0, monitored_seconds);
  return 100.0 * static_cast<double>(up) / static_cast<double>(monitored_seconds);
}

std::int64_t channel_figures::marked_outage_count() const {
  return std::count_if(outages.begin(), outages.end(),
                       [](const report_outage& o) { return o.mark != outage_mark::none; });
}

std::int64_t channel_figures::unmarked_outage_count() const {
  return static_cast<std::int64_t>(outages.size()) - marked_outage_count();
}

std::int64_t channel_figures::longest_outage_seconds() const {
  std::int64_t longest = 0;
  for (const report_outage& outage : outages) {
    if (outage.mark == outage_mark::none) longest = std::max(longest, outage.seconds());
  }
  return longest;
}

std::vector<unmonitored_stretch> stretches_inside_run(const report_run& run, std::int64_t from,
                                                      std::int64_t to) {
  const std::int64_t begin = std::max(run.start.utc_seconds, from);
  const std::int64_t end = std::max(begin, std::min(run.end.utc_seconds, to));
  std::vector<unmonitored_stretch> inside;
  for (unmonitored_stretch stretch : unmonitored_stretches(run.events, run.end)) {
    stretch.start = at_utc(std::clamp(stretch.start.utc_seconds, begin, end), stretch.start);
    stretch.end = at_utc(std::clamp(stretch.end.utc_seconds, begin, end), stretch.end);
    if (stretch.end.utc_seconds > stretch.start.utc_seconds) inside.push_back(stretch);
  }
  return inside;
}

report_figures compute_report_figures(const report_input& input) {
  const std::int64_t from = input.from.utc_seconds;
  const std::int64_t to = input.to.utc_seconds;
  std::vector<row_work> rows;
  hour_grid grid;
  add_days_of_span(grid, input);
  report_figures figures;
  std::vector<unmonitored_stretch> unmonitored = gaps_between_runs(input);
  for (const report_run& run : input.runs) {
    if (run.end.utc_seconds <= from || run.start.utc_seconds >= to) continue;
    run_context context{run,
                        std::max(run.start.utc_seconds, from),
                        std::max(std::min(run.end.utc_seconds, to), from),
                        stretches_inside_run(run, from, to),
                        {}};
    unmonitored.insert(unmonitored.end(), context.stretches.begin(), context.stretches.end());
    context.gateway_probes = channel_probes(run.probes, 0, from, to);
    // A run whose stored end lies before its start (a clock set back) monitored nothing.
    const std::int64_t monitored =
        std::max<std::int64_t>(0, context.end - context.begin - total_seconds(context.stretches));
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      row_work& row = row_for(rows, channel, run.hosts[channel]);
      row.figures.monitored_seconds += monitored;
      if (channel == 0) {
        channel_walk(context, channel, row, grid).walk(context.gateway_probes);
      } else {
        channel_walk(context, channel, row, grid)
            .walk(channel_probes(run.probes, channel, from, to));
      }
    }
  }
  std::stable_partition(rows.begin(), rows.end(),
                        [](const row_work& row) { return row.figures.channel == 0; });
  for (row_work& row : rows) {
    figures.probes += row.figures.probes;
    figures.rows.push_back(finished(row));
  }
  figures.days = grid.days();
  std::stable_sort(unmonitored.begin(), unmonitored.end(),
                   [](const unmonitored_stretch& a, const unmonitored_stretch& b) {
                     return a.start.utc_seconds < b.start.utc_seconds;
                   });
  figures.unmonitored = std::move(unmonitored);
  return figures;
}

}  // namespace quorvel

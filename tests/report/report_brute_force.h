// The report's figures worked out the slow way, second by second and probe by probe, straight
// from their definitions: what the report room computes in one pass must come out the same.
#pragma once

#include "report_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace quorvel::testing {

// Floors the quotient toward negative infinity, where integer division would truncate toward zero,
// so local seconds before the epoch still land in the right minute, hour or day. The division goes
// through double. Example: floored(-1, 60) is -1, while -1 / 60 gives 0.
inline std::int64_t floored(std::int64_t value, std::int64_t divisor) {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(value) / divisor));
}

// Asleep when some sleep event at or before t has no wake event between it and t, both ends
// included. A wake in the same second as its sleep ends it there. A sleep with no later wake lasts
// for good, which is how an open sleep runs to the run's end. Every sleep is checked against every
// wake, so the events need not be sorted.
inline bool asleep_at(const plain_run& run, std::int64_t t) {
  for (const run_event& sleep : run.events) {
    if (sleep.kind != run_event_kind::sleep || sleep.time.utc_seconds > t) continue;
    const bool woken = std::any_of(run.events.begin(), run.events.end(), [&](const run_event& e) {
      return e.kind == run_event_kind::wake && e.time.utc_seconds >= sleep.time.utc_seconds &&
             e.time.utc_seconds <= t;
    });
    if (!woken) return true;
  }
  return false;
}

// A pause event is stamped at the pause's end and carries its length in seconds as decimal text in
// detail. It covers [time - length, time). Example: a pause at +130 with detail "15" covers +115
// to +129. A detail that std::stoll cannot parse throws.
inline bool paused_at(const plain_run& run, std::int64_t t) {
  return std::any_of(run.events.begin(), run.events.end(), [&](const run_event& e) {
    return e.kind == run_event_kind::pause && e.time.utc_seconds - std::stoll(e.detail) <= t &&
           t < e.time.utc_seconds;
  });
}

// Half-open overlap of the run's [start, end) with the span's [from, to). A run ending exactly at
// from, or starting exactly at to, does not overlap.
inline bool overlaps_span(const plain_run& run, const plain_input& input) {
  return run.end > input.from && run.start < input.to;
}

// Whether second t counts as monitored by `run`.
inline bool monitored_at(const plain_run& run, const plain_input& input, std::int64_t t) {
  // Only seconds inside both the run and the span can count. A second that is both asleep and
  // paused is just unmonitored.
  return t >= std::max(run.start, input.from) && t < std::min(run.end, input.to) &&
         !asleep_at(run, t) && !paused_at(run, t);
}

// The run's unmonitored stretches inside the span, second by second.
inline std::vector<unmonitored_stretch> brute_stretches(const plain_run& run,
                                                        const plain_input& input) {
  // Walks the clipped run second by second, so the stretches come out in time order, each [start,
  // end) in UTC with the run's offset.
  std::vector<unmonitored_stretch> out;
  for (std::int64_t t = std::max(run.start, input.from); t < std::min(run.end, input.to); ++t) {
    if (monitored_at(run, input, t)) continue;
    // Sleep wins when a second is both asleep and paused.
    const unmonitored_kind kind =
        asleep_at(run, t) ? unmonitored_kind::sleep : unmonitored_kind::pause;
    // A stretch grows only when the unmonitored second before it is exactly t - 1. Any monitored
    // second starts a new stretch. A grown stretch keeps the kind of its first second.
    if (!out.empty() && out.back().end.utc_seconds == t) {
      out.back().end.utc_seconds = t + 1;
    } else {
      out.push_back({{t, run.offset}, {t + 1, run.offset}, kind});
    }
  }
  return out;
}

// Keeps the run's probes of one channel that lie in [from, to), in the run's own order.
inline std::vector<plain_probe> brute_channel(const plain_run& run, const plain_input& input,
                                              std::size_t channel) {
  std::vector<plain_probe> out;
  for (const plain_probe& p : run.probes) {
    if (p.channel == channel && p.utc >= input.from && p.utc < input.to) out.push_back(p);
  }
  return out;
}

// The latest event of the kind at or before t, with no limit on how long ago. When times are
// equal, the one later in the vector wins because of >=. Empty when no such event has happened
// yet.
inline std::optional<run_event> brute_last_event(const plain_run& run, run_event_kind kind,
                                                 std::int64_t t) {
  std::optional<run_event> found;
  for (const run_event& e : run.events) {
    if (e.kind == kind && e.time.utc_seconds <= t &&
        (!found || e.time.utc_seconds >= found->time.utc_seconds))
      found = e;
  }
  return found;
}

// Cuts the run at the start of every unmonitored stretch. It then looks for rows of consecutive
// lost probes on the channel that stay inside one piece, and three or more lost make an outage.
inline std::vector<report_outage> brute_outages(const plain_run& run, const plain_input& input,
                                                std::size_t channel) {
  const std::vector<plain_probe> probes = brute_channel(run, input, channel);
  std::vector<std::int64_t> starts;
  // starts is in time order because brute_stretches walks forward.
  for (const unmonitored_stretch& s : brute_stretches(run, input))
    starts.push_back(s.start.utc_seconds);
  // A time's piece is the number of stretch starts strictly before it, so piece k runs from the
  // k-th start to the next. Example: with stretches starting at +70 and +160, a probe at +67 is in
  // piece 0 and one at +91 in piece 1.
  const auto piece_of = [&](std::int64_t t) {
    return std::count_if(starts.begin(), starts.end(), [&](std::int64_t s) { return s < t; });
  };
  std::vector<report_outage> out;
  for (std::size_t i = 0; i < probes.size();) {
    if (probes[i].result >= 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    // The row stops at the first answer, the first probe in another piece, or the list's end, so
    // losses on both sides of a sleep never join. Example: losses at +18, +19 and at +50, +51
    // around a sleep from +20 to +50 make two rows of two, and neither is an outage.
    while (j < probes.size() && probes[j].result < 0 &&
           piece_of(probes[j].utc) == piece_of(probes[i].utc))
      ++j;
    const auto piece = static_cast<std::size_t>(piece_of(probes[i].utc));
    if (j - i >= 3) {
      report_outage outage;
      outage.run_id = run.id;
      outage.start = {probes[i].utc, probes[i].offset};
      // starts[piece] is the first stretch start at or after the row's first loss, so an outage
      // running into a sleep or pause ends there. Past the last stretch it ends at the run's end
      // or the span's end, whichever comes first.
      std::int64_t end = piece < starts.size() ? starts[piece] : std::min(run.end, input.to);
      // Only an answer in the same piece pulls the end back to that answer's time. A row followed
      // by silence keeps the piece's end. Example: losses at +14 to +17 and no probe before the
      // run ends at +20 give an outage from +14 to +20 with 4 lost.
      if (j < probes.size() && probes[j].result >= 0 &&
          static_cast<std::size_t>(piece_of(probes[j].utc)) == piece)
        end = probes[j].utc;
      // The max keeps the end from falling before the first loss. Both ends take the first lost
      // probe's offset.
      outage.end = {std::max(end, probes[i].utc), probes[i].offset};
      outage.lost = static_cast<std::int64_t>(j - i);
      // Looks for an event of the kind no later than the outage's first loss and at most 30 s
      // before it, inclusive. Example: a wake at +60 marks an outage starting at +90, but a wake
      // at +130 does not mark one starting at +161.
      const auto within = [&](run_event_kind kind) {
        return std::any_of(run.events.begin(), run.events.end(), [&](const run_event& e) {
          return e.kind == kind && e.time.utc_seconds <= probes[i].utc &&
                 probes[i].utc - e.time.utc_seconds <= 30;
        });
      };
      // A recent wake takes precedence over a recent login start.
      outage.mark = within(run_event_kind::wake)          ? outage_mark::after_wake
                    : within(run_event_kind::login_start) ? outage_mark::after_login
                                                          : outage_mark::none;
      outage.after_gateway_change =
          brute_last_event(run, run_event_kind::gateway_change, probes[i].utc);
      // Only external outages get gateway counts. They count every gateway probe of the run inside
      // the span whose time falls in the outage's [start, end). Example: an outage from +70 to +75
      // with the gateway lost over +70 to +74 gives 5 sent, 0 answered.
      if (channel == 1) {
        for (const plain_probe& g : brute_channel(run, input, 0)) {
          if (g.utc < outage.start.utc_seconds || g.utc >= outage.end.utc_seconds) continue;
          ++outage.gateway.sent;
          if (g.result >= 0) ++outage.gateway.answered;
        }
      }
      out.push_back(outage);
    }
    // j is always past i, because probes[i] itself passes the loop's test, so the scan always
    // moves on.
    i = j;
  }
  return out;
}

// The threshold in force at t comes from the last option change at or before t. Before the first
// change, the first change is used anyway. An empty list, or a threshold below 1, falls back to
// 500 ms. Only the channel's first option entry is read, and its tick flag is ignored.
inline std::int32_t brute_threshold(const plain_run& run, std::size_t channel, std::int64_t t) {
  if (run.option_changes.empty()) return 500;
  const report_option_change* in_force = &run.option_changes.front();
  for (const report_option_change& c : run.option_changes) {
    if (c.time.utc_seconds <= t) in_force = &c;
  }
  const std::int32_t value = in_force->options[channel][0].threshold_ms;
  return value < 1 ? 500 : value;
}

// Nearest-rank percentile on the copy taken by value and sorted here: the value at rank ceil(p/100
// · n), at least 1. The 1e-9 stops an exact product from rounding up a rank through floating
// error. Example: n = 20 and p = 95 give rank 19; n = 240 and p = 99 give ceil(237.6) = 238.
inline std::optional<std::int32_t> brute_rank(std::vector<std::int32_t> sorted, int percent) {
  if (sorted.empty()) return std::nullopt;
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(
      std::max(1.0, std::ceil(percent / 100.0 * static_cast<double>(sorted.size()) - 1e-9)));
  return sorted[rank - 1];
}

// One row for one channel and one address, adding up every run that overlaps the span and used
// that address on that channel.
inline channel_figures brute_row(const plain_input& input, std::size_t channel,
                                 const std::string& address) {
  channel_figures row;
  row.channel = channel;
  row.address = address;
  std::vector<std::int32_t> answered;
  std::int64_t jitter_sum = 0, jitter_pairs = 0;
  std::map<std::int64_t, degraded_minute> minutes;
  std::set<std::int64_t> down_seconds;
  for (const plain_run& run : input.runs) {
    if (run.hosts[channel] != address || !overlaps_span(run, input)) continue;
    for (std::int64_t t = std::max(run.start, input.from); t < std::min(run.end, input.to); ++t)
      row.monitored_seconds += monitored_at(run, input, t) ? 1 : 0;
    const std::vector<plain_probe> probes = brute_channel(run, input, channel);
    const std::vector<unmonitored_stretch> stretches = brute_stretches(run, input);
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const plain_probe& p = probes[i];
      ++row.probes;
      (p.result < 0 ? row.lost : row.answered) += 1;
      if (p.result >= 0) answered.push_back(p.result);
      // Minutes start on local minute boundaries: the time is floored in local seconds, then the
      // offset is subtracted to get back to UTC. With an offset that is a whole number of minutes,
      // this matches flooring the UTC time to the minute.
      const std::int64_t minute = floored(p.utc + p.offset, 60) * 60 - p.offset;
      // Minutes are shared across runs, so two runs of the address in one minute add up. The first
      // probe seen fixes the minute's offset.
      degraded_minute& m =
          minutes.try_emplace(minute, degraded_minute{{minute, p.offset}, 0, 0}).first->second;
      ++m.probes;
      m.lost += p.result < 0 ? 1 : 0;
      // A pair is two neighbouring probes in one run's channel list that both answered. A loss
      // between two answers leaves no pair, and each run's first probe has no predecessor, so
      // pairs never cross runs.
      if (i == 0 || p.result < 0 || probes[i - 1].result < 0) continue;
      // A pair with a sleep or a pause begun between them is no pair.
      const bool broken =
          std::any_of(stretches.begin(), stretches.end(), [&](const unmonitored_stretch& s) {
            // The stretch start must lie in [earlier probe, later probe).
            return probes[i - 1].utc <= s.start.utc_seconds && s.start.utc_seconds < p.utc;
          });
      if (broken) continue;
      jitter_sum += std::abs(p.result - probes[i - 1].result);
      ++jitter_pairs;
    }
    // Every outage is listed. Only unmarked ones add to outage seconds, and of those only the
    // monitored seconds. The set counts a second once even if outages from two runs cover it.
    for (const report_outage& outage : brute_outages(run, input, channel)) {
      row.outages.push_back(outage);
      if (outage.mark != outage_mark::none) continue;
      for (std::int64_t t = outage.start.utc_seconds; t < outage.end.utc_seconds; ++t) {
        if (monitored_at(run, input, t)) down_seconds.insert(t);
      }
    }
  }
  row.outage_seconds = static_cast<std::int64_t>(down_seconds.size());
  // Outages arrive run by run in input order; the stable sort puts them in start order across
  // runs.
  std::stable_sort(row.outages.begin(), row.outages.end(), [](const auto& a, const auto& b) {
    return a.start.utc_seconds < b.start.utc_seconds;
  });
  for (const auto& [start, m] : minutes) {
    // An outage lies in the minute when it starts before the minute's end and ends after its
    // start. An outage whose end equals its start counts as one second long here.
    const bool outage_in_it =
        std::any_of(row.outages.begin(), row.outages.end(), [&](const auto& o) {
          return o.start.utc_seconds < start + 60 &&
                 std::max(o.end.utc_seconds, o.start.utc_seconds + 1) > start;
        });
    // A minute is degraded with at least one loss, at least 5% lost (lost · 20 ≥ probes) and no
    // outage in it. Example: 3 lost of 60 gives 60 ≥ 60, degraded at exactly 5%.
    if (m.lost > 0 && m.lost * 20 >= m.probes && !outage_in_it) row.degraded.push_back(m);
  }
  // The percentiles and mean stay empty with no answered probe; the jitter stays empty with no
  // pair.
  row.median_ms = brute_rank(answered, 50);
  row.p95_ms = brute_rank(answered, 95);
  row.p99_ms = brute_rank(answered, 99);
  if (!answered.empty()) {
    double sum = 0;
    for (const std::int32_t ms : answered) sum += ms;
    row.mean_ms = sum / static_cast<double>(answered.size());
  }
  if (jitter_pairs > 0)
    row.jitter_ms = static_cast<double>(jitter_sum) / static_cast<double>(jitter_pairs);
  return row;
}

// Builds the whole figure set the slow way: the rows, the hour cells of each local day, and the
// unmonitored stretches, including the time with no run.
inline report_figures brute_figures(const plain_input& input) {
  report_figures figures;
  // Rows go channel by channel. Within a channel there is one row per distinct address, in the
  // order the addresses first appear among runs that overlap the span.
  for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
    std::vector<std::string> seen;
    for (const plain_run& run : input.runs) {
      if (!overlaps_span(run, input) ||
          std::find(seen.begin(), seen.end(), run.hosts[channel]) != seen.end())
        continue;
      seen.push_back(run.hosts[channel]);
      figures.rows.push_back(brute_row(input, channel, run.hosts[channel]));
      figures.probes += figures.rows.back().probes;
    }
  }
  std::map<std::int64_t, report_day> days;
  // Every local day the span touches gets an entry, even one with no probes; to - 1 is the span's
  // last second. Day numbers count local days since the epoch in the span's offset.
  for (std::int64_t day = floored(input.from + input.offset, 86400);
       day <= floored(input.to - 1 + input.offset, 86400); ++day)
    days[day].local_day = day;
  for (const plain_run& run : input.runs) {
    if (!overlaps_span(run, input)) continue;
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      for (const plain_probe& p : brute_channel(run, input, channel)) {
        // A probe's hour and day use the probe's own offset, and a day reached only this way is
        // still added.
        const std::int64_t hour = floored(p.utc + p.offset, 3600);
        const std::int64_t day = floored(hour, 24);
        days[day].local_day = day;
        // hour - day · 24 is the local hour, 0 to 23, because both values are floored.
        hour_cell& cell = days[day].hours[channel][static_cast<std::size_t>(hour - day * 24)];
        ++cell.probes;
        if (p.result < 0) {
          ++cell.lost;
          continue;
        }
        ++cell.answered;
        // A ping is high only when strictly above the threshold in force at its time; lost probes
        // are never high.
        if (p.result > brute_threshold(run, channel, p.utc)) ++cell.high;
      }
    }
    for (const unmonitored_stretch& s : brute_stretches(run, input))
      figures.unmonitored.push_back(s);
  }
  for (const auto& [day, value] : days) figures.days.push_back(value);
  // Every span second outside all runs becomes a no_run second. It is added onto a no_run stretch
  // that ends exactly at t, or starts a new one. Example: a span from -60 to +360 around a run
  // from 0 to +300 gives [-60, 0) and [+300, +360).
  for (std::int64_t t = input.from; t < input.to; ++t) {
    const bool in_run = std::any_of(input.runs.begin(), input.runs.end(),
                                    [&](const plain_run& r) { return t >= r.start && t < r.end; });
    if (in_run) continue;
    bool joined = false;
    for (unmonitored_stretch& s : figures.unmonitored) {
      if (s.kind == unmonitored_kind::no_run && s.end.utc_seconds == t) {
        s.end.utc_seconds = t + 1;
        joined = true;
      }
    }
    if (!joined)
      figures.unmonitored.push_back(
          {{t, input.offset}, {t + 1, input.offset}, unmonitored_kind::no_run});
  }
  // The no_run stretches are appended after all the runs' stretches; the stable sort by start puts
  // them in their place.
  std::stable_sort(
      figures.unmonitored.begin(), figures.unmonitored.end(),
      [](const auto& a, const auto& b) { return a.start.utc_seconds < b.start.utc_seconds; });
  return figures;
}

}  // namespace quorvel::testing

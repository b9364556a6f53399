// Runs for the report tests, made probe by probe, and a plain copy of them for the brute force.
#pragma once

#include "report/report_figures.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quorvel::testing {

// UTC+8 in seconds (8 · 3600), the default offset for runs and spans.
inline constexpr std::int32_t beijing = 28800;

// A UTC second, the offset of its stamp, the channel (0 the gateway, 1 the external host) and the
// round trip in ms, negative when lost.
struct plain_probe {
  std::int64_t utc;
  std::int32_t offset;
  std::size_t channel;
  std::int32_t result;
};

// A run as the tests write it: probes in shown order, events and option changes in time order.
struct plain_run {
  std::int64_t id = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int32_t offset = beijing;
  std::array<std::string, probe_channel_count> hosts{"192.0.2.1", "203.0.113.9"};
  std::vector<plain_probe> probes;
  std::vector<run_event> events;
  std::vector<report_option_change> option_changes;

  // probe, event and thresholds copy the run's offset at the time of the call, so offset must be
  // set before any of them.
  void probe(std::size_t channel, std::int64_t utc, std::int32_t result) {
    probes.push_back({utc, offset, channel, result});
  }
  // For a pause, detail is its length in seconds and the time is its end. For a gateway change,
  // detail is the new address.
  void event(run_event_kind kind, std::int64_t utc, std::string detail = {}) {
    events.push_back({{utc, offset}, kind, std::move(detail)});
  }
  // Writes the first option entry of both channels. The brute force reads only the threshold from
  // it, never the tick flag.
  void thresholds(std::int64_t utc, std::int32_t gateway_ms, std::int32_t external_ms,
                  bool ticked = true) {
    report_option_change change{{utc, offset}, {}};
    change.options[0][0] = {ticked, gateway_ms, 0};
    change.options[1][0] = {ticked, external_ms, 0};
    option_changes.push_back(change);
  }
};

struct plain_input {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int32_t offset = beijing;
  std::vector<plain_run> runs;
};

// The report is stamped as made at the span's end, and the time zone name matches the beijing
// offset. Probes are added in the run's shown order.
inline report_input input_of(const plain_input& plain) {
  report_input input;
  input.from = {plain.from, plain.offset};
  input.to = {plain.to, plain.offset};
  input.made = {plain.to, plain.offset};
  input.zone_name = "Asia/Shanghai";
  for (const plain_run& run : plain.runs) {
    report_run& made = input.runs.emplace_back();
    made.id = run.id;
    made.start = {run.start, run.offset};
    made.end = {run.end, run.offset};
    made.hosts = run.hosts;
    for (const plain_probe& probe : run.probes)
      made.probes.add(probe.channel, probe.result, {probe.utc, probe.offset});
    made.events = run.events;
    made.option_changes = run.option_changes;
  }
  return input;
}

inline constexpr std::int64_t sample_start = 1'796'899'980;  // 2026-12-10 18:53:00 in Beijing

// Some minutes of both channels with bursts of loss, a sleep, a wake and a gateway change.
inline plain_input sample_input(std::uint32_t seed,
                                std::array<std::string, probe_channel_count> hosts = {
                                    "192.0.2.1", "203.0.113.9"}) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> rtt(1, 90), percent(0, 99);
  // The span starts 120 s before the first run and ends 50 s after the second, which runs from
  // +500 to +950.
  plain_input input{sample_start - 120, sample_start + 1000, beijing, {}};
  for (int index = 0; index < 2; ++index) {
    plain_run run;
    run.id = index + 1;
    run.start = sample_start + index * 500;
    run.end = run.start + 450;
    run.hosts = hosts;
    run.thresholds(run.start, 40, 60);
    run.event(run_event_kind::sleep, run.start + 200);
    run.event(run_event_kind::wake, run.start + 260);
    run.event(run_event_kind::gateway_change, run.start + 300, "192.0.2.254");
    bool down = false;
    for (std::int64_t t = run.start; t < run.end; ++t) {
      if (t >= run.start + 200 && t < run.start + 260) continue;
      // A two-state chain: down stays down with chance 79 in 100, and up goes down with chance 2
      // in 100.
      down = down ? percent(random) > 20 : percent(random) < 2;
      // The gateway loses 30% of probes while down and 2% otherwise; the external host loses 95%
      // and 4%.
      run.probe(0, t, percent(random) < (down ? 30 : 2) ? -1 : rtt(random));
      run.probe(1, t, percent(random) < (down ? 95 : 4) ? -1 : rtt(random));
    }
    input.runs.push_back(run);
  }
  return input;
}

}  // namespace quorvel::testing

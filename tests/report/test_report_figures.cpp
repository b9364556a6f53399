// The report's figures: a small run worked out by hand, the wording of the gateway's state, and
// scripted and random runs against a brute-force computation from the definitions.
#include "report/report_figures.h"
#include "report_brute_force.h"
#include "report_fixture.h"

#include <QTest>

#include <map>
#include <random>

using namespace quorvel;
using namespace quorvel::testing;

// Lets plain_input go through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(quorvel::testing::plain_input)

namespace {

// The same second as sample_start, on a minute boundary in the beijing offset.
constexpr std::int64_t minute_start = 1'796'899'980;  // 2026-12-10 18:53:00 in Beijing

// One probe a second from `first` on: '.' answered in rtt(second) ms, 'x' lost, '_' none.
template <class Rtt>
void pattern(plain_run& run, std::size_t channel, std::int64_t first, std::string_view marks,
             Rtt rtt) {
  // Each character is one second; '_' or any other mark leaves that second with no probe.
  for (std::size_t at = 0; at < marks.size(); ++at) {
    const std::int64_t t = first + static_cast<std::int64_t>(at);
    if (marks[at] == '.') run.probe(channel, t, rtt(t));
    if (marks[at] == 'x') run.probe(channel, t, -1);
  }
}

void pattern(plain_run& run, std::size_t channel, std::int64_t first, std::string_view marks) {
  // The default round trip of 5 to 11 ms straddles the scripted thresholds of 8 and 9 ms, so some
  // probes are high.
  pattern(run, channel, first, marks,
          [](std::int64_t t) { return static_cast<std::int32_t>(5 + t % 7); });
}

// Gateway 1-3 ms, external 20-29 ms with one spike; the losses as listed; a sleep from +180 to
// +240.
plain_input hand_made() {
  // The span leaves a minute with no run on each side of the 300 s run.
  plain_input input{minute_start - 60, minute_start + 360, beijing, {}};
  plain_run run;
  run.id = 1;
  run.start = minute_start;
  run.end = minute_start + 300;
  run.thresholds(minute_start, 2, 25);
  // From +120, the external threshold is 500 ms with the tick cleared, and the high counts still
  // use it.
  run.thresholds(minute_start + 120, 2, 500, false);
  run.event(run_event_kind::sleep, minute_start + 180);
  run.event(run_event_kind::wake, minute_start + 240);
  const auto lost = [](int i, std::initializer_list<std::pair<int, int>> spans) {
    for (const auto& [first, last] : spans) {
      if (i >= first && i <= last) return true;
    }
    return false;
  };
  for (int i = 0; i < 300; ++i) {
    if (i >= 180 && i < 240) continue;
    const std::int64_t t = minute_start + i;
    // 1 + 5 + 2 = 8 gateway losses. Only the five at +70 to +74 make a row of three or more.
    run.probe(0, t, lost(i, {{50, 50}, {70, 74}, {101, 102}}) ? -1 : 1 + i % 3);
    // 4 + 5 + 4 + 1 + 1 + 1 + 3 = 19 external losses. The singles at +130, +150 and +170 fill the
    // degraded minute. +241 to +243 start 1 s after the wake.
    const bool external_lost =
        lost(i, {{10, 13}, {70, 74}, {100, 103}, {130, 130}, {150, 150}, {170, 170}, {241, 243}});
    // The 400 ms spike is the largest answer, beyond the 99th percentile's rank of 219 among 221,
    // so it moves only the mean and the jitter.
    run.probe(1, t, external_lost ? -1 : i == 90 ? 400 : 20 + i % 10);
  }
  input.runs.push_back(run);
  return input;
}

plain_run scripted_run(std::int64_t id, std::int64_t start, std::int64_t length) {
  plain_run run;
  run.id = id;
  run.start = start;
  run.end = start + length;
  // 8 ms for the gateway and 9 ms for the external host, in force from the run's start.
  run.thresholds(start, 8, 9);
  return run;
}

// A row of losses running into the end of a run, and the next run starting with two.
plain_input outage_at_run_boundary() {
  plain_input input{minute_start, minute_start + 60, beijing, {}};
  plain_run first = scripted_run(1, minute_start, 20);
  pattern(first, 0, minute_start, "....................");
  // Four losses and then two silent seconds: the outage must end at the run's end, not at an
  // answer.
  pattern(first, 1, minute_start, "..............xxxx__");
  plain_run second = scripted_run(2, minute_start + 20, 40);
  // Two losses in a row are short of three, so the gateway row gets no outage. The external losses
  // at +30 to +32 give its second outage.
  pattern(second, 0, minute_start + 20, "xx......................................");
  pattern(second, 1, minute_start + 20, "xx....x.x.xxx.........x.x...............");
  input.runs = {first, second};
  return input;
}

// Marks of one kind over [first, last] in a line of `length` probes.
std::string marks(std::size_t length,
                  std::initializer_list<std::tuple<std::size_t, std::size_t, char>> spans) {
  std::string line(length, '.');
  // Later spans overwrite earlier ones where they overlap.
  for (const auto& [first, last, mark] : spans)
    line.replace(first, last - first + 1, last - first + 1, mark);
  return line;
}

// Losses on either side of a sleep are no row; losses up to a sleep end there; a pause breaks the
// jitter's pairs; a sleep with no wake lasts to the end of the run.
plain_input sleep_and_pause_inside_runs() {
  plain_input input{minute_start - 30, minute_start + 200, beijing, {}};
  plain_run run = scripted_run(1, minute_start, 180);
  run.event(run_event_kind::sleep, minute_start + 20);
  run.event(run_event_kind::wake, minute_start + 50);
  run.event(run_event_kind::sleep, minute_start + 70);
  run.event(run_event_kind::wake, minute_start + 90);
  // Covers +115 to +129.
  run.event(run_event_kind::pause, minute_start + 130, "15");
  // No wake follows, so this sleep runs to the run's end at +180.
  run.event(run_event_kind::sleep, minute_start + 160);
  const std::tuple<std::size_t, std::size_t, char> quiet[] = {
      {20, 49, '_'}, {70, 89, '_'}, {115, 129, '_'}, {160, 179, '_'}};
  pattern(run, 0, minute_start,
          marks(180, {quiet[0], quiet[1], quiet[2], quiet[3], {100, 104, 'x'}}));
  std::string external = marks(180, {quiet[0],
                                     quiet[1],
                                     quiet[2],
                                     quiet[3],
                                     {18, 19, 'x'},
                                     {50, 51, 'x'},
                                     {67, 69, 'x'},
                                     {154, 159, 'x'}});
  // Single losses on odd seconds from +91 to +113 never make a row of three.
  for (std::size_t at = 91; at < 115; at += 2) external[at] = 'x';
  pattern(run, 1, minute_start, external);
  input.runs = {run};
  return input;
}

// Marks: a start at login; outages 30 s after a wake (marked) and 31 s after (not); a gateway
// change before the third.
plain_input marks_and_gateway_change() {
  plain_input input{minute_start, minute_start + 200, beijing, {}};
  plain_run run = scripted_run(1, minute_start, 200);
  // The outage at +5 starts 5 s after this login start, so it is marked after_login.
  run.event(run_event_kind::login_start, minute_start);
  run.event(run_event_kind::sleep, minute_start + 40);
  run.event(run_event_kind::wake, minute_start + 60);
  run.event(run_event_kind::gateway_change, minute_start + 100, "192.0.2.254");
  run.event(run_event_kind::sleep, minute_start + 120);
  run.event(run_event_kind::wake, minute_start + 130);
  std::string external(200, '.');
  // Outages start at +5, +90, +110 and +161. Only the last two follow the gateway change at +100.
  for (const int first : {5, 90, 110, 161}) external.replace(first, 4, "xxxx");
  external.replace(40, 20, std::string(20, '_'));
  external.replace(120, 10, std::string(10, '_'));
  std::string gateway(200, '.');
  gateway.replace(40, 20, std::string(20, '_'));
  gateway.replace(120, 10, std::string(10, '_'));
  // Gateway losses at +90 and +91 give the outage at +90 2 of 4 gateway probes answered.
  gateway.replace(90, 2, "xx");
  pattern(run, 0, minute_start, gateway);
  pattern(run, 1, minute_start, external);
  input.runs = {run};
  return input;
}

// The span cuts a run inside an outage at both ends; two addresses give two rows.
plain_input span_cuts_runs() {
  // The span keeps 4 of the first run's 14 losses (+10 to +13) and 10 of the second run's 30 (+100
  // to +109), ending that outage at +110.
  plain_input input{minute_start + 10, minute_start + 110, beijing, {}};
  plain_run first = scripted_run(1, minute_start, 60);
  pattern(first, 0, minute_start, std::string(60, '.'));
  pattern(first, 1, minute_start, "xxxxxxxxxxxxxx" + std::string(46, '.'));
  plain_run second = scripted_run(2, minute_start + 70, 60);
  // A second gateway address makes three rows; the shared external address puts both runs in one
  // row.
  second.hosts[0] = "192.0.2.254";
  pattern(second, 0, minute_start + 70, std::string(60, '.'));
  pattern(second, 1, minute_start + 70, std::string(30, '.') + std::string(30, 'x'));
  input.runs = {first, second};
  return input;
}

plain_input random_input(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto chance = [&](double p) {
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
  };
  const auto between = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  plain_input input;
  // Runs start somewhere in the hour after minute_start.
  std::int64_t t = minute_start + between(0, 3600);
  const int runs = static_cast<int>(between(1, 4));
  bool link_down = false;
  std::array<bool, probe_channel_count> bad{};
  for (int index = 0; index < runs; ++index) {
    // About 30% of runs start right where the last one ended.
    t += chance(0.3) ? 0 : between(1, 400);
    plain_run run = scripted_run(index + 1, t, between(150, 1500));
    run.offset = chance(0.2) ? -18000 : beijing;
    run.hosts[0] = chance(0.5) ? "192.0.2.1" : "192.0.2.254";
    run.hosts[1] = chance(0.7) ? "203.0.113.9" : "198.51.100.7";
    // Drops scripted_run's 8/9 ms change. The gateway threshold may now be 0, which falls back to
    // 500 ms.
    run.option_changes.clear();
    run.thresholds(run.start, static_cast<std::int32_t>(between(0, 60)),
                   static_cast<std::int32_t>(between(1, 60)), chance(0.5));
    if (chance(0.5)) {
      run.thresholds(between(run.start, run.end), static_cast<std::int32_t>(between(1, 60)),
                     static_cast<std::int32_t>(between(0, 60)), chance(0.5));
    }
    if (chance(0.3)) run.event(run_event_kind::login_start, run.start);
    // Sleeps, pauses and a gateway change in order; a sleep may last past the run's end.
    std::vector<std::pair<std::int64_t, std::int64_t>> quiet;  // no probe in [first, second)
    for (std::int64_t at = run.start + between(5, 300); at < run.end; at += between(20, 400)) {
      const std::int64_t length = between(1, 120);
      if (chance(0.6)) {
        run.event(run_event_kind::sleep, at);
        // A sleep near the run's end may keep no wake, or get one after the run has ended.
        if (at + length < run.end || chance(0.5)) run.event(run_event_kind::wake, at + length);
        // In 20% of sleeps, the sleep's own second still gets probes even though it is asleep.
        quiet.emplace_back(at + (chance(0.2) ? 1 : 0), at + length);
      } else {
        // The pause is stamped at its end, so it covers [at, at + length).
        run.event(run_event_kind::pause, at + length, std::to_string(length));
        quiet.emplace_back(at, at + length);
      }
      at += length;
      if (chance(0.3)) run.event(run_event_kind::gateway_change, at + between(0, 5), "192.0.2.254");
    }
    // Restores the time order that plain_run expects for events.
    std::stable_sort(run.events.begin(), run.events.end(),
                     [](const run_event& a, const run_event& b) {
                       return a.time.utc_seconds < b.time.utc_seconds;
                     });
    for (std::int64_t second = run.start; second < run.end; ++second) {
      const bool silent = std::any_of(quiet.begin(), quiet.end(), [&](const auto& q) {
        return second >= q.first && second < q.second;
      });
      if (silent) continue;
      // link_down and bad carry over from one run to the next.
      link_down = link_down ? !chance(0.15) : chance(0.01);
      // In 30% of seconds the external probe comes first, so channels interleave in either order.
      const bool external_first = chance(0.3);
      for (std::size_t k = 0; k < probe_channel_count; ++k) {
        const std::size_t channel = external_first ? 1 - k : k;
        bad[channel] = bad[channel] ? !chance(0.3) : chance(0.03);
        // About 5% of probes are skipped, leaving silent seconds outside any sleep or pause.
        if (!chance(0.95)) continue;
        // Loss is 95% on the external host while the link is down, 80% on a channel that is bad,
        // and 4% otherwise.
        const double loss = (channel == 1 && link_down) ? 0.95 : bad[channel] ? 0.8 : 0.04;
        run.probe(channel, second, chance(loss) ? -1 : static_cast<std::int32_t>(between(0, 80)));
      }
    }
    input.runs.push_back(run);
    t = run.end;
  }
  input.from = input.runs.front().start + between(-100, 100);
  // The span may cut into the first and last runs or leave no_run time at either end; it is always
  // at least 1 s long.
  input.to = std::max(input.from + 1, input.runs.back().end + between(-100, 100));
  return input;
}

// The end is compared by UTC second only, and the gateway change by its time only.
void compare_outage(const report_outage& got, const report_outage& want) {
  QCOMPARE(got.run_id, want.run_id);
  QCOMPARE(got.start, want.start);
  QCOMPARE(got.end.utc_seconds, want.end.utc_seconds);
  QCOMPARE(got.lost, want.lost);
  QCOMPARE(got.mark, want.mark);
  QCOMPARE(got.gateway.sent, want.gateway.sent);
  QCOMPARE(got.gateway.answered, want.gateway.answered);
  QCOMPARE(got.after_gateway_change.has_value(), want.after_gateway_change.has_value());
  if (want.after_gateway_change)
    QCOMPARE(got.after_gateway_change->time, want.after_gateway_change->time);
}

void compare_optional(const std::optional<double>& got, const std::optional<double>& want,
                      const char* what) {
  QVERIFY2(got.has_value() == want.has_value(), what);
  if (want) QVERIFY2(std::abs(*got - *want) < 1e-9, what);
}

void compare_row(const channel_figures& got, const channel_figures& want) {
  QCOMPARE(got.channel, want.channel);
  QCOMPARE(got.address, want.address);
  QCOMPARE(got.probes, want.probes);
  QCOMPARE(got.answered, want.answered);
  QCOMPARE(got.lost, want.lost);
  QCOMPARE(got.monitored_seconds, want.monitored_seconds);
  QCOMPARE(got.outage_seconds, want.outage_seconds);
  QCOMPARE(got.outages.size(), want.outages.size());
  for (std::size_t i = 0; i < want.outages.size(); ++i) {
    compare_outage(got.outages[i], want.outages[i]);
    // QCOMPARE returns only from the helper it is in, so the loop checks for failure to stop at
    // the first wrong outage.
    if (QTest::currentTestFailed()) return;
  }
  QCOMPARE(got.degraded.size(), want.degraded.size());
  for (std::size_t i = 0; i < want.degraded.size(); ++i) {
    QCOMPARE(got.degraded[i].start.utc_seconds, want.degraded[i].start.utc_seconds);
    QCOMPARE(got.degraded[i].probes, want.degraded[i].probes);
    QCOMPARE(got.degraded[i].lost, want.degraded[i].lost);
  }
  // Percentiles are whole milliseconds and compared exactly; the mean and jitter are compared
  // within 1e-9.
  QCOMPARE(got.median_ms, want.median_ms);
  QCOMPARE(got.p95_ms, want.p95_ms);
  QCOMPARE(got.p99_ms, want.p99_ms);
  compare_optional(got.mean_ms, want.mean_ms, "mean");
  compare_optional(got.jitter_ms, want.jitter_ms, "jitter");
}

void compare_figures(const report_figures& got, const report_figures& want) {
  QCOMPARE(got.probes, want.probes);
  QCOMPARE(got.rows.size(), want.rows.size());
  for (std::size_t i = 0; i < want.rows.size(); ++i) {
    compare_row(got.rows[i], want.rows[i]);
    if (QTest::currentTestFailed()) return;
  }
  QCOMPARE(got.days.size(), want.days.size());
  for (std::size_t d = 0; d < want.days.size(); ++d) {
    QCOMPARE(got.days[d].local_day, want.days[d].local_day);
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel) {
      for (std::size_t hour = 0; hour < 24; ++hour) {
        const hour_cell& g = got.days[d].hours[channel][hour];
        const hour_cell& w = want.days[d].hours[channel][hour];
        QCOMPARE(g.probes, w.probes);
        QCOMPARE(g.lost, w.lost);
        QCOMPARE(g.answered, w.answered);
        QCOMPARE(g.high, w.high);
      }
    }
  }
  QCOMPARE(got.unmonitored.size(), want.unmonitored.size());
  for (std::size_t i = 0; i < want.unmonitored.size(); ++i) {
    QCOMPARE(got.unmonitored[i].start.utc_seconds, want.unmonitored[i].start.utc_seconds);
    QCOMPARE(got.unmonitored[i].end.utc_seconds, want.unmonitored[i].end.utc_seconds);
    QCOMPARE(got.unmonitored[i].kind, want.unmonitored[i].kind);
  }
}

}  // namespace

class test_report_figures : public QObject {
  Q_OBJECT

private slots:
  void hand_made_run() {
    const report_figures figures = compute_report_figures(input_of(hand_made()));
    QCOMPARE(figures.rows.size(), 2u);
    // 240 probes on each of the two channels.
    QCOMPARE(figures.probes, 480);
    const channel_figures& gateway = figures.rows[0];
    const channel_figures& external = figures.rows[1];
    QCOMPARE(gateway.address, std::string("192.0.2.1"));
    QCOMPARE(external.address, std::string("203.0.113.9"));

    // 300 s of run less 60 s asleep; outages of 5 s (gateway) and 4 + 5 + 4 s (external).
    QCOMPARE(gateway.monitored_seconds, 240);
    QCOMPARE(gateway.probes, 240);
    QCOMPARE(gateway.lost, 8);
    // Availability is expected as monitored seconds minus outage seconds, over monitored seconds:
    // 240 - 5 and 240 - 13.
    QCOMPARE(*gateway.availability_percent(), 235.0 / 240.0 * 100.0);
    QCOMPARE(external.probes, 240);
    QCOMPARE(external.lost, 19);
    QCOMPARE(*external.availability_percent(), 227.0 / 240.0 * 100.0);
    QCOMPARE(*external.loss_percent(), 19.0 / 240.0 * 100.0);

    QCOMPARE(gateway.outages.size(), 1u);
    QCOMPARE(gateway.outages[0].start, (time_value{minute_start + 70, beijing}));
    QCOMPARE(gateway.outages[0].seconds(), 5);
    QCOMPARE(external.outages.size(), 4u);
    struct expected_outage {
      std::int64_t start, seconds, gateway_sent, gateway_answered;
      std::string_view state;
      outage_mark mark;
    };
    // The gateway counts come from the gateway probes inside each outage, such as 2 of 4 answered
    // at +100 to +103.
    const expected_outage expected[] = {
        {10, 4, 4, 4, "网关正常", outage_mark::none},
        {70, 5, 5, 0, "网关也中断", outage_mark::none},
        {100, 4, 4, 2, "网关部分中断", outage_mark::none},
        {241, 3, 3, 3, "网关正常", outage_mark::after_wake},
    };
    for (std::size_t i = 0; i < 4; ++i) {
      const report_outage& outage = external.outages[i];
      QCOMPARE(outage.start.utc_seconds, minute_start + expected[i].start);
      QCOMPARE(outage.seconds(), expected[i].seconds);
      QCOMPARE(outage.gateway.sent, expected[i].gateway_sent);
      QCOMPARE(outage.gateway.answered, expected[i].gateway_answered);
      QCOMPARE(gateway_state_text(outage.gateway), expected[i].state);
      QCOMPARE(outage.mark, expected[i].mark);
    }
    QCOMPARE(external.unmarked_outage_count(), 3);
    QCOMPARE(external.marked_outage_count(), 1);
    // 4 + 5 + 4: the marked outage after the wake does not count.
    QCOMPARE(external.outage_seconds, 13);
    QCOMPARE(external.longest_outage_seconds(), 5);

    // 3 of 60 lost in 18:55 is exactly 5%; 18:57 has as many, but the marked outage lies in it.
    QCOMPARE(gateway.degraded.size(), 0u);
    QCOMPARE(external.degraded.size(), 1u);
    QCOMPARE(stamp_text(external.degraded[0].start), std::string("2026-12-10 18:55:00"));
    QCOMPARE(external.degraded[0].lost, 3);

    QCOMPARE(gateway.median_ms, 2);
    QCOMPARE(gateway.p95_ms, 3);
    QCOMPARE(external.median_ms, 25);
    QCOMPARE(external.p95_ms, 29);
    QCOMPARE(external.p99_ms, 29);
    // 221 answers, which is 240 probes minus 19 lost.
    QCOMPARE(*external.mean_ms, 5852.0 / 221.0);
    // 212 pairs of answers with no loss between, none across the sleep.
    QCOMPARE(*external.jitter_ms, 1080.0 / 212.0);
    QCOMPARE(*gateway.jitter_ms, 301.0 / 227.0);

    // All in 18:00; high pings above 2 ms and above 25 ms, then 500 ms (unticked all the same).
    QCOMPARE(figures.days.size(), 1u);
    const hour_cell& gateway_hour = figures.days[0].hours[0][18];
    const hour_cell& external_hour = figures.days[0].hours[1][18];
    QCOMPARE(gateway_hour.probes, 240);
    QCOMPARE(gateway_hour.high, 76);
    QCOMPARE(external_hour.lost, 19);
    QCOMPARE(external_hour.high, 49);

    QCOMPARE(figures.unmonitored.size(), 3u);
    // Offsets from minute_start, each stretch 60 s long.
    const std::pair<std::int64_t, unmonitored_kind> stretches[] = {{-60, unmonitored_kind::no_run},
                                                                   {180, unmonitored_kind::sleep},
                                                                   {300, unmonitored_kind::no_run}};
    for (std::size_t i = 0; i < 3; ++i) {
      QCOMPARE(figures.unmonitored[i].start.utc_seconds, minute_start + stretches[i].first);
      QCOMPARE(figures.unmonitored[i].end.utc_seconds - figures.unmonitored[i].start.utc_seconds,
               60);
      QCOMPARE(figures.unmonitored[i].kind, stretches[i].second);
    }
  }

  // A gateway answering 95% or more shares the all-answered wording, and 5% or less shares the
  // none-answered wording. Anything between gets the partial wording, and no gateway probe at all
  // gets its own.
  void gateway_state_wording_data() {
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("answered");
    QTest::addColumn<QString>("state");
    QTest::newRow("all answered") << qint64{20} << qint64{20} << "网关正常";
    QTest::newRow("95%") << qint64{20} << qint64{19} << "网关正常";
    QTest::newRow("just under 95%") << qint64{1000} << qint64{949} << "网关部分中断";
    QTest::newRow("just over 5%") << qint64{1000} << qint64{51} << "网关部分中断";
    QTest::newRow("5%") << qint64{20} << qint64{1} << "网关也中断";
    QTest::newRow("none answered") << qint64{3} << qint64{0} << "网关也中断";
    QTest::newRow("no gateway probe") << qint64{0} << qint64{0} << "网关未探测";
  }
  void gateway_state_wording() {
    QFETCH(qint64, sent);
    QFETCH(qint64, answered);
    QFETCH(QString, state);
    const std::string_view text = gateway_state_text({sent, answered});
    QCOMPARE(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), state);
  }

  void figures_match_brute_force_data() {
    QTest::addColumn<plain_input>("input");
    QTest::newRow("hand-made run") << hand_made();
    QTest::newRow("outage at a run's end") << outage_at_run_boundary();
    QTest::newRow("sleep and pause inside runs") << sleep_and_pause_inside_runs();
    QTest::newRow("marks and a gateway change") << marks_and_gateway_change();
    QTest::newRow("span cuts runs") << span_cuts_runs();
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
      QTest::newRow(("random " + std::to_string(seed)).c_str()) << random_input(seed);
  }
  void figures_match_brute_force() {
    QFETCH(plain_input, input);
    // Runs the one-pass computation and the brute force on the same input.
    compare_figures(compute_report_figures(input_of(input)), brute_figures(input));
  }

  // The random runs reach every case the brute force checks.
  void random_runs_reach_every_case() {
    // Counts each kind of case over the same 40 seeds used in figures_match_brute_force_data.
    std::map<std::string, int> seen;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      const report_figures figures = compute_report_figures(input_of(random_input(seed)));
      // More than two rows means some channel saw a second address.
      if (figures.rows.size() > 2) ++seen["more than one address"];
      for (const channel_figures& row : figures.rows) {
        seen["degraded minutes"] += static_cast<int>(row.degraded.size());
        for (const report_outage& outage : row.outages) {
          ++seen[outage.mark == outage_mark::none ? "outages" : "marked outages"];
          if (outage.after_gateway_change) ++seen["after a gateway change"];
          if (row.channel == 1) ++seen[std::string(gateway_state_text(outage.gateway))];
        }
      }
      for (const unmonitored_stretch& stretch : figures.unmonitored)
        ++seen[std::string(unmonitored_kind_text(stretch.kind))];
    }
    // The no-gateway-probe wording is not required; the last three entries are the unmonitored
    // kinds' wordings.
    for (const char* wanted : {"more than one address", "degraded minutes", "outages",
                               "marked outages", "after a gateway change", "网关正常", "网关也中断",
                               "网关部分中断", "休眠", "暂停", "未运行"}) {
      QVERIFY2(seen[wanted] > 0, wanted);
    }
  }

  // The scripted cases show what they are meant to: the brute force alone could agree on nothing.
  void scripted_cases_hold_what_they_show() {
    const report_figures boundary = compute_report_figures(input_of(outage_at_run_boundary()));
    // Row 1 is the external channel: the outage ending at the first run's end and the one at +30
    // to +32.
    QCOMPARE(boundary.rows[1].outages.size(), 2u);
    QCOMPARE(boundary.rows[1].outages[0].end.utc_seconds, minute_start + 20);  // the run's end
    QCOMPARE(boundary.rows[1].outages[0].lost, 4);
    QCOMPARE(boundary.rows[0].outages.size(), 0u);  // two lost at the next run's start

    const report_figures sleeps = compute_report_figures(input_of(sleep_and_pause_inside_runs()));
    const channel_figures& external = sleeps.rows[1];
    QCOMPARE(external.outages.size(), 2u);
    QCOMPARE(external.outages[0].start.utc_seconds, minute_start + 67);
    QCOMPARE(external.outages[0].end.utc_seconds, minute_start + 70);  // the sleep's start
    QCOMPARE(external.outages[1].end.utc_seconds, minute_start + 160);
    QCOMPARE(sleeps.unmonitored.size(), 6u);  // before, three sleeps, the pause, after

    const report_figures marks = compute_report_figures(input_of(marks_and_gateway_change()));
    const std::vector<report_outage>& outages = marks.rows[1].outages;
    QCOMPARE(outages.size(), 4u);
    QCOMPARE(outages[0].mark, outage_mark::after_login);
    QCOMPARE(outages[1].mark, outage_mark::after_wake);
    QCOMPARE(outages[2].mark, outage_mark::none);
    QVERIFY(outages[2].after_gateway_change.has_value());
    QVERIFY(!outages[1].after_gateway_change.has_value());
    QCOMPARE(outages[3].mark, outage_mark::none);  // 31 s after the wake at +130
  }
};

// Runs the tests with no QApplication.
QTEST_APPLESS_MAIN(test_report_figures)
#include "test_report_figures.moc"

// A report over a week-long run (604,800 probes a channel) and over 30 days of runs, one a day
// with a night's sleep in each: the time of the figures, of the HTML page and of the PDF, as the
// CPU of this thread and as wall time (best of three), with the figures themselves and the sizes.
// The PDF is painted offscreen.
#include "report/report_figures.h"
#include "report/report_html.h"
#include "report_pdf/report_pdf.h"

#include <QBuffer>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

using namespace quorvel;

namespace {

constexpr std::int64_t week_start_utc = 1'796'918'400;  // 2026-12-11 00:00:00 in Beijing
constexpr std::int32_t beijing = 8 * 3600;
constexpr std::int64_t day_s = 86'400;

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A line of a few milliseconds to the gateway and some tens to the external host, with bursts of
// loss on the external side now and then and a few true outages.
class line_model {
public:
  std::int32_t next(std::size_t channel) {
    if (channel == 0) {
      gateway_down_ = gateway_down_ ? chance(0.9) : chance(0.00005);
      return gateway_down_ || chance(0.002) ? -1 : 1 + static_cast<std::int32_t>(random_() % 6);
    }
    external_bad_ = external_bad_ ? chance(0.98) : chance(0.0005);
    const bool lost = gateway_down_ || chance(external_bad_ ? 0.3 : 0.005);
    return lost ? -1 : 20 + static_cast<std::int32_t>(random_() % 40) + (chance(0.01) ? 400 : 0);
  }

private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  std::mt19937 random_{7};
  bool gateway_down_ = false;
  bool external_bad_ = false;
};

report_run made_run(std::int64_t id, std::int64_t start, std::int64_t seconds,
                    std::int64_t asleep_from, std::int64_t asleep_s, line_model& line) {
  report_run run;
  run.id = id;
  run.start = {start, beijing};
  run.end = {start + seconds, beijing};
  run.hosts = {"192.168.0.1", "www.example.com"};
  run.option_changes.push_back({run.start, {}});
  run.option_changes.back().options[0][0].threshold_ms = 20;
  run.option_changes.back().options[1][0].threshold_ms = 100;
  if (asleep_s > 0) {
    run.events.push_back({{asleep_from, beijing}, run_event_kind::sleep, {}});
    run.events.push_back({{asleep_from + asleep_s, beijing}, run_event_kind::wake, {}});
  }
  for (std::int64_t t = start; t < start + seconds; ++t) {
    if (t >= asleep_from && t < asleep_from + asleep_s) continue;
    for (std::size_t channel = 0; channel < probe_channel_count; ++channel)
      run.probes.add(channel, line.next(channel), {t, beijing});
  }
  return run;
}

struct timing {
  double figures_cpu = 1e9, figures_wall = 1e9, html_cpu = 1e9, html_wall = 1e9;
  double pdf_cpu = 1e9, pdf_wall = 1e9;
  std::size_t html_bytes = 0;
  qint64 pdf_bytes = 0;
};

template <class Work>
void measure(double& cpu, double& wall, Work&& work) {
  const double cpu_start = thread_cpu_seconds();
  const auto wall_start = std::chrono::steady_clock::now();
  work();
  cpu = std::min(cpu, thread_cpu_seconds() - cpu_start);
  wall = std::min(
      wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
}

void report(const char* title, const report_input& input) {
  timing best;
  report_figures figures;
  for (int round = 0; round < 3; ++round) {
    measure(best.figures_cpu, best.figures_wall, [&] { figures = compute_report_figures(input); });
    std::string html;
    measure(best.html_cpu, best.html_wall, [&] { html = report_html(input, figures); });
    best.html_bytes = html.size();
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    measure(best.pdf_cpu, best.pdf_wall, [&] { paint_report_pdf(pdf, input, figures); });
    best.pdf_bytes = pdf.size();
  }
  std::size_t probes = 0;
  for (const report_run& run : input.runs) probes += run.probes.size();
  std::printf("%s: %zu runs, %zu probes (both channels)\n", title, input.runs.size(), probes);
  std::printf("  figures: %.3f s CPU, %.3f s wall\n", best.figures_cpu, best.figures_wall);
  std::printf("  HTML:    %.3f s CPU, %.3f s wall, %zu bytes\n", best.html_cpu, best.html_wall,
              best.html_bytes);
  std::printf("  PDF:     %.3f s CPU, %.3f s wall, %lld bytes\n", best.pdf_cpu, best.pdf_wall,
              static_cast<long long>(best.pdf_bytes));
  std::printf("  figures and HTML: %.3f s wall; figures and PDF: %.3f s wall\n",
              best.figures_wall + best.html_wall, best.figures_wall + best.pdf_wall);
  for (const channel_figures& row : figures.rows) {
    std::printf(
        "  %s %s: probes %lld lost %lld (%.3f%%) availability %.4f%% outages %lld (+%lld "
        "marked) longest %llds degraded minutes %zu median %dms p95 %dms p99 %dms mean "
        "%.2fms jitter %.2fms\n",
        row.channel == 0 ? "gateway " : "external", row.address.c_str(),
        static_cast<long long>(row.probes), static_cast<long long>(row.lost),
        row.loss_percent().value_or(0), row.availability_percent().value_or(0),
        static_cast<long long>(row.unmarked_outage_count()),
        static_cast<long long>(row.marked_outage_count()),
        static_cast<long long>(row.longest_outage_seconds()), row.degraded.size(),
        row.median_ms.value_or(-1), row.p95_ms.value_or(-1), row.p99_ms.value_or(-1),
        row.mean_ms.value_or(0), row.jitter_ms.value_or(0));
  }
  std::printf("  unmonitored stretches %zu, days %zu\n", figures.unmonitored.size(),
              figures.days.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  line_model line;
  {
    report_input week;
    week.from = {week_start_utc, beijing};
    week.to = {week_start_utc + 7 * day_s, beijing};
    week.made = week.to;
    week.zone_name = "Asia/Shanghai";
    week.runs.push_back(made_run(1, week_start_utc, 7 * day_s, 0, 0, line));
    report("week-long run", week);
  }
  {
    report_input month;
    month.from = {week_start_utc, beijing};
    month.to = {week_start_utc + 30 * day_s, beijing};
    month.made = month.to;
    month.zone_name = "Asia/Shanghai";
    // One run a day from 07:00 to 06:50 the next day, asleep from 01:00 to 06:00.
    for (std::int64_t day = 0; day < 30; ++day) {
      const std::int64_t start = week_start_utc + day * day_s + 7 * 3600;
      month.runs.push_back(
          made_run(day + 1, start, day_s - 600, start + 18 * 3600, 5 * 3600, line));
    }
    report("30 days of runs", month);
  }
  return 0;
}

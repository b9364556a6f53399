// Writes a sample report as report.html and report.pdf into the folder given, for the screenshots:
// an evening and a night of a scripted line (a run stopped and started again, the laptop asleep,
// a wake with the network coming up, outages with the gateway up and with it down, a bad hour).
#include "report/report_html.h"
#include "report_pdf/report_pdf.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <random>

using namespace quorvel;

namespace {

constexpr std::int64_t evening = 1'796'896'800;  // 2026-12-10 18:00:00 in Beijing
constexpr std::int32_t beijing = 8 * 3600;

class scripted_line {
public:
  std::int32_t gateway(std::int64_t t) {
    if (home_down(t)) return -1;
    return chance(0.002) ? -1 : 1 + static_cast<std::int32_t>(random_() % 4);
  }
  std::int32_t external(std::int64_t t) {
    if (home_down(t) || provider_down(t)) return -1;
    const bool bad_hour = t >= evening + 3 * 3600 && t < evening + 4 * 3600;
    if (chance(bad_hour ? 0.06 : 0.004)) return -1;
    const std::int32_t base = bad_hour ? 60 : 28;
    return base + static_cast<std::int32_t>(random_() % 25) + (chance(0.01) ? 180 : 0);
  }

private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  static bool home_down(std::int64_t t) {
    return t >= evening + 5400 && t < evening + 5400 + 75;  // the router restarted
  }
  static bool provider_down(std::int64_t t) {
    return (t >= evening + 2 * 3600 + 600 && t < evening + 2 * 3600 + 600 + 240) ||
           (t >= evening + 3 * 3600 + 1800 && t < evening + 3 * 3600 + 1800 + 40) ||
           (t >= evening + 7 * 3600 + 10 && t < evening + 7 * 3600 + 22);  // after the wake
  }
  std::mt19937 random_{2026};
};

report_run run_of(std::int64_t id, std::int64_t start, std::int64_t end) {
  report_run run;
  run.id = id;
  run.start = {start, beijing};
  run.end = {end, beijing};
  run.end_kind = run_end_kind::stopped;
  run.hosts = {"192.168.0.1", "www.example.com"};
  report_option_change options{run.start, {}};
  options.options[0][0].threshold_ms = 20;
  options.options[1][0].threshold_ms = 100;
  run.option_changes.push_back(options);
  return run;
}

void add_probes(report_run& run, std::int64_t from, std::int64_t to, scripted_line& line) {
  for (std::int64_t t = from; t < to; ++t) {
    run.probes.add(0, line.gateway(t), {t, beijing});
    run.probes.add(1, line.external(t), {t, beijing});
  }
}

bool write_file(const QString& path, const std::string& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
             static_cast<qint64>(bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_sample FOLDER\n");
    return 2;
  }
  scripted_line line;
  report_input input;
  input.from = {evening, beijing};
  input.to = {evening + 9 * 3600, beijing};
  input.made = input.to;
  input.zone_name = "Asia/Shanghai";
  // 18:00 to 20:40, then 20:45 to 03:00 with the laptop asleep from 23:00 to 01:00.
  report_run first = run_of(1, evening, evening + 9600);
  add_probes(first, evening, evening + 9600, line);
  report_run second = run_of(2, evening + 9900, evening + 9 * 3600);
  add_probes(second, evening + 9900, evening + 5 * 3600, line);
  second.events.push_back({{evening + 5 * 3600, beijing}, run_event_kind::sleep, {}});
  second.events.push_back({{evening + 7 * 3600, beijing}, run_event_kind::wake, {}});
  add_probes(second, evening + 7 * 3600, evening + 9 * 3600, line);
  input.runs.push_back(std::move(first));
  input.runs.push_back(std::move(second));

  const report_figures figures = compute_report_figures(input);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!write_file(folder.filePath(QStringLiteral("report.html")), report_html(input, figures)))
    return 1;
  const QString failure =
      write_report_pdf(folder.filePath(QStringLiteral("report.pdf")), input, figures);
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(failure));
    return 1;
  }
  return 0;
}

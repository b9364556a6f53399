// Takes docs/screenshots/history_window.png: the history window over a week of stored runs
// (long runs with a few drops, one that ended abnormally, the live one), on a virtual X screen
// with a window manager; scripts/screenshots-history sets them up. Nothing is sent anywhere.
// Usage: history_screenshot OUTPUT_DIR
#include "history/history_writer.h"
#include "ui/history_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

using namespace quorvel;

namespace {

void wait_ms(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct run_script {
  std::int64_t start_days_ago_s;
  std::int64_t seconds;
  int drops;  // outages of the external host, 10 to 200 s each
  run_end_kind end;
};

void write_run(history::writer& history, std::int64_t now, const run_script& script,
               std::mt19937& random) {
  const std::int64_t start = now - script.start_days_ago_s;
  const time_value start_time{start, 8 * 3600};
  history.run_started(start_time, "192.168.1.1", "114.114.114.114", {}, false);
  std::vector<std::pair<std::int64_t, std::int64_t>> drops;
  for (int i = 0; i < script.drops; ++i) {
    const std::int64_t at =
        static_cast<std::int64_t>(random() % static_cast<unsigned>(script.seconds));
    drops.emplace_back(at, at + 10 + random() % 190);
  }
  for (std::int64_t second = 0; second < script.seconds; ++second) {
    bool dropped = false;
    for (const auto& [from, to] : drops) dropped = dropped || (second >= from && second < to);
    const time_value time{start + second, 8 * 3600};
    history.probe(0, time, random() % 2000 == 0 ? -1 : 1 + static_cast<std::int32_t>(random() % 3));
    history.probe(
        1, time,
        dropped || random() % 500 == 0 ? -1 : 20 + static_cast<std::int32_t>(random() % 40));
  }
  if (script.end != run_end_kind::running && script.end != run_end_kind::abnormal)
    history.run_ended({start + script.seconds, 8 * 3600}, script.end);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QTemporaryDir folder;
  const std::string path = folder.filePath("history.sqlite").toStdString();
  const std::int64_t now = time_now().utc_seconds;
  const std::int64_t day = 86400;
  std::mt19937 random(7);
  {
    history::writer past(path, 0);
    write_run(past, now, {7 * day, 2 * day + 5000, 3, run_end_kind::stopped}, random);
    write_run(past, now, {4 * day + 30000, 31000, 0, run_end_kind::quit}, random);
    write_run(past, now, {3 * day, day + 7200, 5, run_end_kind::session_end}, random);
    write_run(past, now, {day + 40000, 20000, 1, run_end_kind::abnormal}, random);
    past.close(std::chrono::seconds(60));
  }
  history::writer live(path, 0);
  write_run(live, now, {3 * 3600, 3 * 3600, 1, run_end_kind::running}, random);
  live.make_durable();
  while (live.live_run_id() == 0) wait_ms(50);

  QWidget owner;
  owner.setObjectName("win_main");
  history_window* window = show_history_window(&owner, {path, [] { return std::string(); }, {}});
  QSignalSpy shown(window, &history_window::list_shown);
  window->reload();
  if (!shown.wait(30000)) return 1;
  window->findChild<QTableWidget*>("tbl_history_runs")->selectRow(1);
  window->move(40, 40);
  wait_ms(1500);
  const QRect area = window->frameGeometry();
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0).copy(area);
  const QString target = QDir(argv[1]).filePath("history_window.png");
  const bool saved = shot.save(target);
  std::printf("%s %s (%dx%d)\n", saved ? "saved" : "could not save", qPrintable(target),
              shot.width(), shot.height());
  live.run_ended({now, 8 * 3600}, run_end_kind::stopped);
  live.close();
  return saved ? 0 : 1;
}

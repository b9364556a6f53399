// What leaving the program open costs: the whole program (main window, tray, history writer,
// session and network watchers) with the real echo probe, on an X screen under a window manager,
// against the project's responder (in a child process, so that its work is not counted). For
// each state it prints the process's CPU time (getrusage RUSAGE_SELF: all threads, ended ones
// included) as a share of one core, its voluntary context switches (wakeups) a second, and the X
// server's CPU share, then each thread's wakeups and CPU time (schedstat); beside them two
// `ping -i 1` processes measured the same way, and each row as a multiple of theirs. Then the
// longest event-loop gap while the gateway is silent, beside the longest lateness of a thread that
// only sleeps meanwhile (the machine's own). Exits 1 when a state misses its goal.
// With QUORVEL_BENCH_HIDE=win_main, the main window is hidden once the run starts: the running
// rows then tell what painting and sending it to the display cost; other object names hide those
// widgets alone. With QUORVEL_COUNT_PAINTS set, each row lists its most painted widgets. With
// QUORVEL_BENCH_REPEAT=N it only measures the running main window, N times in a row, to compare
// two builds against the machine's own noise.
// Sends echo requests: run it only through scripts/bench-cost (private namespace, loopback only,
// Xvfb and openbox).
#include "app/program.h"
#include "echo_responder.h"
#include "widgets/address_edit.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel;
using steady = std::chrono::steady_clock;

namespace {

constexpr const char* gateway = "127.0.0.5";
constexpr const char* external_host = "127.0.0.6";  // baidu.com in the private hosts file
constexpr int gateway_answer_ms = 2;
constexpr int external_answer_ms = 20;
constexpr int gap_timer_ms = 5;
constexpr double gap_goal_ms = 16;

// The responder runs in a child; a byte 's' on the returned pipe silences the gateway,
// closing the pipe ends the child. -1 when it could not start.
int start_responder() {
  int ready[2];
  int orders[2];
  if (pipe(ready) != 0 || pipe(orders) != 0) return -1;
  if (fork() == 0) {
    close(ready[0]);
    close(orders[1]);
    testing::echo_responder responder;
    responder.set_script(gateway, {testing::echo_action::reply, gateway_answer_ms});
    responder.set_script(external_host, {testing::echo_action::reply, external_answer_ms});
    if (!responder.running()) std::fprintf(stderr, "%s\n", responder.failure().c_str());
    const char ok = responder.running() ? 1 : 0;
    [[maybe_unused]] const auto written = write(ready[1], &ok, 1);
    char order;
    while (read(orders[0], &order, 1) > 0)
      if (order == 's') responder.set_script(gateway, {testing::echo_action::drop});
    _exit(0);
  }
  close(ready[1]);
  close(orders[0]);
  char ok = 0;
  const bool answered = read(ready[0], &ok, 1) == 1 && ok == 1;
  close(ready[0]);
  return answered ? orders[1] : -1;
}

double seconds_of(const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; }

double cpu_seconds_of(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
  return used.tv_sec + used.tv_nsec / 1e9;
}

// Voluntary switches of a single-threaded process.
long voluntary_switches_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return 0;
}

// The X server started beside us by x_session_run (same parent), or 0.
pid_t x_server_pid() {
  const pid_t parent = getppid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string command = text.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (command == "Xvfb" && ppid == parent) return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

struct cost_row {
  std::string state;
  double cpu_share = 0;  // % of one core
  double wakeups = 0;    // a second
  double x_share = 0;    // % of one core
  double cpu_goal = -1;  // -1: none
  double wakeup_goal = -1;
  std::string threads;  // wakeups a second of each live thread
  std::string paints;   // the most painted widgets, paints a second
};

void wait_ms(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Paint events by widget (class and object name), counted while a state is measured.
class paint_counter : public QObject {
public:
  std::map<std::string, long> counts;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType())
      ++counts[std::string(watched->metaObject()->className()) + " " +
               watched->objectName().toStdString()];
    return false;
  }
};

paint_counter* paints = nullptr;

// The most painted widgets, with paints a second.
std::string paint_breakdown(double wall) {
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [name, count] : paints->counts) sorted.push_back({count, name});
  std::sort(sorted.rbegin(), sorted.rend());
  std::string text;
  for (std::size_t i = 0; i < sorted.size() && i < 8; ++i) {
    char part[160];
    std::snprintf(part, sizeof part, " [%s] %.1f/s", sorted[i].second.c_str(),
                  sorted[i].first / wall);
    text += part;
  }
  return text;
}

struct thread_use {
  std::string name;
  long switches = 0;     // voluntary
  long long cpu_ns = 0;  // time on a CPU (schedstat, nanoseconds)
};

// Voluntary switches and CPU time of each live thread of this process, by thread id.
std::map<std::string, thread_use> thread_uses() {
  std::map<std::string, thread_use> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    thread_use use;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, use.name);
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.switches = std::stol(line.substr(24));
    std::ifstream(task.path() / "schedstat") >> use.cpu_ns;
    threads[task.path().filename().string()] = use;
  }
  return threads;
}

// Which threads woke how often and used how much CPU: the rows split up, for finding where the
// cost comes from.
std::string thread_breakdown(const std::map<std::string, thread_use>& before,
                             const std::map<std::string, thread_use>& after, double wall) {
  std::string text;
  for (const auto& [id, thread] : after) {
    const auto earlier = before.find(id);
    const thread_use from = earlier != before.end() ? earlier->second : thread_use{};
    char part[128];
    std::snprintf(part, sizeof part, " %s %.1f/s %.3f%%", thread.name.c_str(),
                  (thread.switches - from.switches) / wall,
                  (thread.cpu_ns - from.cpu_ns) / 1e7 / wall);
    text += part;
  }
  return text;
}

// This process and the X server over `seconds` of the event loop.
cost_row measure(const std::string& state, int seconds, pid_t x_server) {
  const auto threads_before = thread_uses();
  if (paints != nullptr) paints->counts.clear();
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const double x_before = cpu_seconds_of(x_server);
  const auto start = steady::now();
  wait_ms(seconds * 1000);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const double wall = std::chrono::duration<double>(steady::now() - start).count();
  const double cpu = seconds_of(after.ru_utime) + seconds_of(after.ru_stime) -
                     seconds_of(before.ru_utime) - seconds_of(before.ru_stime);
  cost_row row;
  row.state = state;
  row.cpu_share = 100 * cpu / wall;
  row.wakeups = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / wall;
  row.x_share = x_server != 0 ? 100 * (cpu_seconds_of(x_server) - x_before) / wall : -1;
  row.threads = thread_breakdown(threads_before, thread_uses(), wall);
  if (paints != nullptr) row.paints = paint_breakdown(wall);
  return row;
}

// Two `ping -i 1` processes, one a target, measured over the same span.
cost_row measure_pings(int seconds) {
  std::vector<pid_t> pings;
  for (const char* target : {gateway, external_host}) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      execlp("ping", "ping", "-q", "-i", "1", target, static_cast<char*>(nullptr));
      _exit(127);
    }
    pings.push_back(pid);
  }
  wait_ms(1000);  // started and resolved
  double cpu_before = 0;
  long switches_before = 0;
  for (const pid_t pid : pings) {
    cpu_before += cpu_seconds_of(pid);
    switches_before += voluntary_switches_of(pid);
  }
  const auto start = steady::now();
  wait_ms(seconds * 1000);
  double cpu_after = 0;
  long switches_after = 0;
  for (const pid_t pid : pings) {
    cpu_after += cpu_seconds_of(pid);
    switches_after += voluntary_switches_of(pid);
  }
  const double wall = std::chrono::duration<double>(steady::now() - start).count();
  for (const pid_t pid : pings) {
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
  }
  cost_row row;
  row.state = "two ping -i 1 processes";
  row.cpu_share = 100 * (cpu_after - cpu_before) / wall;
  row.wakeups = static_cast<double>(switches_after - switches_before) / wall;
  row.x_share = -1;
  return row;
}

// The longest lateness of something woken every gap_timer_ms, told at each wakeup.
struct lateness_watch {
  steady::time_point last = steady::now();
  double longest_ms = 0;
  void woken() {
    const auto now = steady::now();
    longest_ms = std::max(
        longest_ms, std::chrono::duration<double, std::milli>(now - last).count() - gap_timer_ms);
    last = now;
  }
};

struct gap_figures {
  double event_loop_ms = 0;  // the GUI thread's timer
  double machine_ms = 0;     // a thread that only sleeps, at the same time
};

// The longest lateness of a precise timer on the GUI thread over `seconds`, and meanwhile of a
// thread that does nothing but sleep the same period: what the machine itself makes late (a
// virtual machine whose core is taken away for a moment) shows in both.
gap_figures longest_gaps(int seconds) {
  std::atomic<bool> done{false};
  lateness_watch machine;
  std::thread sleeper([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_timer_ms));
      machine.woken();
    }
  });
  lateness_watch event_loop;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] { event_loop.woken(); });
  ticker.start(gap_timer_ms);
  wait_ms(seconds * 1000);
  done = true;
  sleeper.join();
  return {event_loop.longest_ms, machine.longest_ms};
}

bool meets(const cost_row& row) {
  return (row.cpu_goal < 0 || row.cpu_share <= row.cpu_goal) &&
         (row.wakeup_goal < 0 || row.wakeups <= row.wakeup_goal);
}

void print_row(const cost_row& row) {
  char goal[64] = "";
  if (row.cpu_goal >= 0 && row.wakeup_goal >= 0)
    std::snprintf(goal, sizeof goal, "<= %.2f%%, <= %.0f/s", row.cpu_goal, row.wakeup_goal);
  else if (row.cpu_goal >= 0)
    std::snprintf(goal, sizeof goal, "<= %.2f%%", row.cpu_goal);
  char x_share[16] = "-";
  if (row.x_share >= 0) std::snprintf(x_share, sizeof x_share, "%.3f%%", row.x_share);
  std::printf("%-40s %9.3f%% %10.1f %10s   %-20s %s\n", row.state.c_str(), row.cpu_share,
              row.wakeups, x_share, goal,
              row.cpu_goal < 0 && row.wakeup_goal < 0 ? "" : (meets(row) ? "ok" : "MISSED"));
  if (!row.threads.empty()) std::printf("    by thread:%s\n", row.threads.c_str());
  if (!row.paints.empty()) std::printf("    paints:%s\n", row.paints.c_str());
  std::fflush(stdout);
}

// The goals are absolute figures, but a machine's speed moves every row together: each row as a
// multiple of the two ping processes' CPU tells the program's cost apart from the machine's.
void print_relative_to_pings(const std::vector<cost_row>& rows) {
  const double pings = rows.back().cpu_share;
  if (pings <= 0) return;
  std::printf("CPU as a multiple of the two ping processes':");
  for (std::size_t row = 0; row + 1 < rows.size(); ++row)
    std::printf("%s %s %.1fx", row == 0 ? "" : ";", rows[row].state.c_str(),
                rows[row].cpu_share / pings);
  std::printf("\n");
  std::fflush(stdout);
}

// QUORVEL_BENCH_HIDE: object names, comma-separated, of widgets to hide once the run starts
// (win_main for the window), to tell what each one's painting costs.
void hide_named_widgets(main_window& window) {
  const char* names = std::getenv("QUORVEL_BENCH_HIDE");
  if (names == nullptr) return;
  for (const QString& name : QString::fromLatin1(names).split(QLatin1Char(','))) {
    QWidget* widget = name == window.objectName() ? &window : window.findChild<QWidget*>(name);
    if (widget != nullptr) widget->hide();
  }
}

int measure_running(main_window& window, int times, int seconds, pid_t x_server) {
  window.findChild<QPushButton*>(QStringLiteral("btn_start"))->click();
  hide_named_widgets(window);
  wait_ms(3000);
  for (int i = 0; i < times; ++i)
    print_row(measure("running, main window only", seconds, x_server));
  window.findChild<QPushButton*>(QStringLiteral("btn_stop"))->click();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  const int responder = start_responder();
  if (responder < 0) {
    std::fprintf(stderr, "the echo responder did not start\n");
    return 2;
  }
  const char* hosts = std::getenv("QUORVEL_TEST_HOSTS");
  if (hosts == nullptr) {
    std::fprintf(stderr, "run through scripts/bench-cost (a private namespace)\n");
    return 2;
  }
  std::ofstream(hosts, std::ios::app) << external_host << "\tbaidu.com\n";
  QApplication app(argc, argv);
  QTemporaryDir folder;
  QFile settings(folder.filePath(QStringLiteral("ini.ini")));
  if (!settings.open(QIODevice::WriteOnly)) return 2;
  settings.write(QByteArray("[pingtest]\ngway_ip=") + gateway + "\n");
  settings.close();
  const pid_t x_server = x_server_pid();
  // Counting paints passes every event through a filter: only on request.
  paint_counter counter;
  if (std::getenv("QUORVEL_COUNT_PAINTS") != nullptr) {
    paints = &counter;
    app.installEventFilter(&counter);
  }

  program_setup_options setup;
  setup.settings_file = settings.fileName().toStdString();
  setup.host = echo_run_host_setup();
  setup.options.settings_file = setup.settings_file;
  setup.history_file = folder.filePath(QStringLiteral("history.sqlite")).toStdString();
  program whole(std::move(setup), launch_options{}, nullptr);
  main_window& window = whole.window();
  wait_ms(2000);
  std::printf("%-40s %10s %10s %10s   %s\n",
              ("state (each over " + std::to_string(seconds) + " s)").c_str(), "CPU", "wakeups/s",
              "X server", "goal");
  std::vector<cost_row> rows;
  auto* address = window.findChild<address_edit*>();
  if (address != nullptr) {
    address->activateWindow();
    address->setFocus();
  }
  wait_ms(1000);
  if (const char* repeat = std::getenv("QUORVEL_BENCH_REPEAT"))
    return measure_running(window, std::atoi(repeat), seconds, x_server);
  rows.push_back(measure("idle, address box focused", seconds, x_server));
  rows.back().cpu_goal = 0.03;
  rows.back().wakeup_goal = 3;
  print_row(rows.back());

  window.findChild<QPushButton*>(QStringLiteral("btn_start"))->click();
  hide_named_widgets(window);
  wait_ms(3000);
  rows.push_back(measure("running, main window only", seconds, x_server));
  rows.back().cpu_goal = 0.15;
  rows.back().wakeup_goal = 15;
  print_row(rows.back());

  window.findChild<QPushButton*>(QStringLiteral("btn_window"))->click();
  wait_ms(2000);
  rows.push_back(measure("running, floating window open", seconds, x_server));
  rows.back().cpu_goal = 0.20;
  rows.back().wakeup_goal = 20;
  print_row(rows.back());

  window.show_chart();
  wait_ms(2000);
  rows.push_back(measure("running, floating and chart windows", seconds, x_server));
  rows.back().cpu_goal = 0.25;
  print_row(rows.back());

  // Left alone in the tray: no goal of its own, but the state a monitor spends most days in.
  std::vector<QPointer<QWidget>> shown;  // a window may end itself when hidden
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible()) shown.emplace_back(top);
  for (QWidget* top : shown) top->hide();
  wait_ms(2000);
  rows.push_back(measure("running, every window hidden (tray)", seconds, x_server));
  print_row(rows.back());
  for (QWidget* top : shown)
    if (top != nullptr) top->show();
  wait_ms(2000);

  rows.push_back(measure_pings(seconds));
  print_row(rows.back());
  print_relative_to_pings(rows);

  const char silence = 's';
  [[maybe_unused]] const auto written = write(responder, &silence, 1);
  wait_ms(1000);
  const gap_figures gaps = longest_gaps(seconds);
  const double gap = gaps.event_loop_ms;
  std::printf(
      "longest event-loop gap, gateway silent: %.1f ms (goal < %.0f ms) %s; a thread that only "
      "sleeps, meanwhile: %.1f ms\n",
      gap, gap_goal_ms, gap < gap_goal_ms ? "ok" : "MISSED", gaps.machine_ms);

  const bool all_met =
      std::all_of(rows.begin(), rows.end(), [](const cost_row& row) { return meets(row); }) &&
      gap < gap_goal_ms;
  window.findChild<QPushButton*>(QStringLiteral("btn_stop"))->click();
  close(responder);
  return all_met ? 0 : 1;
}

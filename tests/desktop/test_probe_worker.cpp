// The probe cycle with the real echo probe against the project's responder, in a private
// namespace: over a run the channel keeps one worker thread and one socket, while its probes are
// in flight as much as between them.
#include "desktop/probe_cycle.h"
#include "echo_responder.h"
#include "process_threads.h"

#include <QTest>
#include <QTimer>

#include <arpa/inet.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace quorvel;
using quorvel::testing::echo_action;
using quorvel::testing::echo_responder;
using quorvel::testing::echo_script;

namespace {

constexpr const char* target = "127.0.11.1";
constexpr int hold_ms = 300;

std::set<std::string> open_sockets() {
  std::set<std::string> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string link = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && link.rfind("socket:", 0) == 0) sockets.insert(link);
  }
  return sockets;
}

// What the process held at one moment of the run.
struct sample {
  std::size_t threads;
  std::size_t workers;  // threads named as the channel's worker
  std::set<std::string> sockets;
  bool in_flight;
};

}  // namespace

class test_probe_worker : public QObject {
  Q_OBJECT

private slots:
  void channel_keeps_one_worker_and_one_socket() {
    echo_responder responder;
    QVERIFY2(responder.running(), responder.failure().c_str());
    responder.set_script(target, echo_script{echo_action::reply, hold_ms, 0});
    run_session session;
    const std::size_t threads_before = thread_count();
    const std::set<std::string> sockets_before = open_sockets();
    probe_cycle cycle(session, 0, icmp_channel_probe());
    session.start(target, "127.0.11.2");
    cycle.arm();

    // Sampled every 50 ms from the first result on, through five more probes.
    std::vector<sample> samples;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      if (responder.request_count() == 0 || session.channel(0).stats.probe_count == 0) return;
      std::set<std::string> added;
      for (const auto& socket : open_sockets())
        if (!sockets_before.contains(socket)) added.insert(socket);
      const auto seen = responder.requests();
      samples.push_back(
          {thread_count(), threads_named("probe wg"), added, seen.back().hold_ns < 0});
    });
    sampler.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(session.channel(0).stats.probe_count >= 6, 20000);
    sampler.stop();

    const auto in_flight =
        std::count_if(samples.begin(), samples.end(), [](const sample& s) { return s.in_flight; });
    QVERIFY2(in_flight > 0 && in_flight < static_cast<long>(samples.size()),
             qPrintable(QStringLiteral("%1 of %2 in flight").arg(in_flight).arg(samples.size())));
    for (const sample& s : samples) {
      QCOMPARE(s.threads, threads_before + 1);
      QCOMPARE(s.workers, std::size_t{1});
      QCOMPARE(s.sockets.size(), std::size_t{1});
      QCOMPARE(*s.sockets.begin(), *samples.front().sockets.begin());
    }
  }
};

QTEST_GUILESS_MAIN(test_probe_worker)
#include "test_probe_worker.moc"

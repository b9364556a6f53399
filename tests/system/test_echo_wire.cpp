// Every probe of a run against the packet capture on lo: the figure is the wire's round trip in
// whole milliseconds, from the first probe of a fresh prober on, also while every core is busy.
// Run once per socket kind: plain (datagram) and with --raw (ping_group_range closed first).
#include "echo_responder.h"
#include "system/echo_socket.h"
#include "wire_capture.h"

#include <QtTest>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

using namespace quorvel;
using quorvel::testing::echo_action;
using quorvel::testing::echo_responder;
using quorvel::testing::echo_script;
using quorvel::testing::matches_wire;
using quorvel::testing::wire_capture;

namespace {

constexpr int probes_per_run = 20;
constexpr auto probe_interval = std::chrono::seconds(1);

// Hold times with fractions, so that neither a figure of 0 nor one off by the fraction passes.
struct held_target {
  const char* address;
  int hold_ms;
  int hold_extra_us;
};
constexpr held_target targets[] = {{"127.0.10.1", 20, 300}, {"127.0.10.2", 200, 700}};

// A spinning thread on every core while it lives.
class busy_cores {
public:
  busy_cores() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
      spinners_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~busy_cores() {
    stop_ = true;
    for (auto& spinner : spinners_) spinner.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

}  // namespace

class test_echo_wire : public QObject {
  Q_OBJECT

public:
  explicit test_echo_wire(echo_socket_kind expected) : expected_kind_(expected) {}

private slots:
  void initTestCase() {
    QCOMPARE(check_echo_available().kind, expected_kind_);
    capture_ = std::make_unique<wire_capture>();
    QVERIFY2(capture_->running(), capture_->failure().c_str());
    responder_ = std::make_unique<echo_responder>();
    QVERIFY2(responder_->running(), responder_->failure().c_str());
    for (const auto& target : targets)
      responder_->set_script(
          target.address, echo_script{echo_action::reply, target.hold_ms, 0, target.hold_extra_us});
  }

  void lone_probes_match_the_wire_data() {
    QTest::addColumn<bool>("loaded");
    QTest::newRow("quiet") << false;
    QTest::newRow("every core busy") << true;
  }

  void lone_probes_match_the_wire() {
    QFETCH(bool, loaded);
    std::unique_ptr<busy_cores> load;
    if (loaded) load = std::make_unique<busy_cores>();
    echo_socket prober;  // a fresh socket: the run's first probe is among those checked
    QStringList wrong;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < probes_per_run; ++i) {
      std::this_thread::sleep_until(next);
      next += probe_interval;
      const held_target& target = targets[i % 2];
      const std::size_t before = responder_->request_count();
      const std::int32_t result = prober.probe(target.address, 2000);
      const auto seen = responder_->requests();
      if (seen.size() != before + 1) {
        wrong << QStringLiteral("probe %1: %2 requests").arg(i).arg(seen.size() - before);
        continue;
      }
      const auto wire_ns = capture_->round_trip_ns(seen.back().destination, seen.back().identifier,
                                                   seen.back().sequence);
      if (!wire_ns || result < target.hold_ms || !matches_wire(result, *wire_ns))
        wrong << QStringLiteral("probe %1 to %2: %3 ms, wire %4 µs")
                     .arg(i)
                     .arg(target.address)
                     .arg(result)
                     .arg(wire_ns ? *wire_ns / 1000 : -1);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
  }

private:
  echo_socket_kind expected_kind_;
  std::unique_ptr<wire_capture> capture_;
  std::unique_ptr<echo_responder> responder_;
};

int main(int argc, char** argv) {
  echo_socket_kind expected = echo_socket_kind::datagram;
  if (argc >= 2 && std::strcmp(argv[1], "--raw") == 0) {
    expected = echo_socket_kind::raw;
    std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "1 0";
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  test_echo_wire test(expected);
  return QTest::qExec(&test, argc, argv);
}

#include "test_echo_wire.moc"

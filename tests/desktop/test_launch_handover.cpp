// The hand-over between launches of one session, within one process: the later launch offers
// from a thread of its own while the running copy answers from the event loop, as two
// processes would. Also where the socket lives without XDG_RUNTIME_DIR, and a socket left behind
// by a copy that ended without removing it.
#include "desktop/launch_handover.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>

using namespace quorvel;

Q_DECLARE_METATYPE(quorvel::launch_request)

namespace {

// A later launch's offer, made while the event loop here goes on serving the running copy.
launch_handover::result offer_from_another_launch(const QString& name, launch_request request,
                                                  bool* listens = nullptr) {
  std::future<std::pair<launch_handover::result, bool>> done =
      std::async(std::launch::async, [name, request] {
        launch_handover later(name);
        const launch_handover::result result = later.offer(request);
        return std::pair{result, later.listening()};
      });
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    QCoreApplication::processEvents();
  const auto [result, listening] = done.get();
  if (listens) *listens = listening;
  return result;
}

// A socket file nobody listens on any more, as a killed copy leaves it.
bool leave_dead_socket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

class test_launch_handover : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;
  QString name() const { return dir_.filePath("quorvel-test.socket"); }

private slots:
  void init() { QFile::remove(name()); }

  // The running copy decides; what it was asked arrives whole.
  void offers_data() {
    QTest::addColumn<launch_request>("request");
    QTest::addColumn<bool>("take");
    QTest::newRow("plain, taken") << launch_request{} << true;
    QTest::newRow("plain, declined") << launch_request{} << false;
    QTest::newRow("--start") << launch_request{.start = true} << true;
    QTest::newRow("--tray") << launch_request{.tray = true} << true;
    QTest::newRow("--start --tray") << launch_request{.start = true, .tray = true} << true;
  }

  void offers() {
    QFETCH(launch_request, request);
    QFETCH(bool, take);
    launch_handover first(name());
    QCOMPARE(first.offer({}), launch_handover::result::run_here);
    QVERIFY(first.listening());
    std::optional<launch_request> asked;
    first.set_handler([&](const launch_request& got) {
      asked = got;
      return take;
    });
    bool later_listens = true;
    QCOMPARE(offer_from_another_launch(name(), request, &later_listens),
             take ? launch_handover::result::handed_over : launch_handover::result::run_here);
    QVERIFY(asked);
    QCOMPARE(asked->start, request.start);
    QCOMPARE(asked->tray, request.tray);
    QVERIFY(!later_listens);  // a copy beside the first does not take its socket
    QVERIFY(first.listening());
  }

  // Once the first copy has ended, the next launch answers later ones itself.
  void next_copy_takes_the_socket() {
    {
      launch_handover first(name());
      QCOMPARE(first.offer({}), launch_handover::result::run_here);
    }
    bool listens = false;
    QCOMPARE(offer_from_another_launch(name(), {.start = true}, &listens),
             launch_handover::result::run_here);
    QVERIFY(listens);
  }

  void dead_socket_is_replaced() {
    QVERIFY(leave_dead_socket(name()));
    QVERIFY(QFile::exists(name()));
    launch_handover first(name());
    QCOMPARE(first.offer({.tray = true}), launch_handover::result::run_here);
    QVERIFY(first.listening());
    first.set_handler([](const launch_request&) { return true; });
    QCOMPARE(offer_from_another_launch(name(), {.tray = true}),
             launch_handover::result::handed_over);
  }

  // Without XDG_RUNTIME_DIR the socket goes in a folder of the user's own under the temporary
  // folder; one that others may enter is not used.
  void without_runtime_folder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray temporary = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(dir_.path()));
    qputenv("DISPLAY", ":7");
    const QString folder = dir_.filePath(QStringLiteral("quorvel-%1").arg(::getuid()));
    const QString name = handover_socket_name();
    QCOMPARE(name, folder + "/quorvel-_7.socket");
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    QCOMPARE(handover_socket_name(), QString());
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", temporary);
    if (runtime.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    if (temporary.isEmpty()) qunsetenv("TMPDIR");
  }

  // The name follows the display, so that copies on two displays of one user stay apart.
  void name_per_display_data() {
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("X") << QByteArray() << QByteArray(":0") << "/quorvel-_0.socket";
    QTest::newRow("X with screen") << QByteArray() << QByteArray(":1.0") << "/quorvel-_1.0.socket";
    QTest::newRow("Wayland") << QByteArray("wayland-0") << QByteArray(":0")
                             << "/quorvel-wayland-0.socket";
    QTest::newRow("neither") << QByteArray() << QByteArray() << "/quorvel-none.socket";
  }

  void name_per_display() {
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, x);
    QFETCH(QString, suffix);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    wayland.isEmpty() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", wayland);
    x.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", x);
    QCOMPARE(handover_socket_name(), dir_.path() + suffix);
  }
};

QTEST_GUILESS_MAIN(test_launch_handover)
#include "test_launch_handover.moc"

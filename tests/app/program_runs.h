// Runs the built program as the user would: a copy of its own (a hard link) in a fresh folder,
// so that the ini.ini beside it is the test's, with the test's own runtime and configuration
// folders. Used inside a private network namespace only.
#pragma once

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <memory>
#include <vector>

namespace quorvel::testing {

class program_runs {
public:
  program_runs() {
    runtime_ = folder(QStringLiteral("runtime"));
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    program_ = dir_.filePath(QStringLiteral("quorvel"));
    const QByteArray built = QFile::encodeName(QStringLiteral(QUORVEL_PROGRAM));
    if (::link(built.constData(), QFile::encodeName(program_).constData()) != 0)
      QFile::copy(QStringLiteral(QUORVEL_PROGRAM), program_);
  }

  ~program_runs() {
    for (const auto& process : processes_) {
      if (process->state() == QProcess::NotRunning) continue;
      process->kill();
      process->waitForFinished(5000);
    }
  }

  QString program() const { return program_; }
  QString runtime_folder() const { return runtime_; }
  QString config_folder() const { return dir_.filePath(QStringLiteral("config")); }
  // The options file the program uses: beside it.
  QString settings_file() const { return dir_.filePath(QStringLiteral("ini.ini")); }
  // The run history, beside the options in this folder of the program's own.
  QString history_file() const { return dir_.filePath(QStringLiteral("history.sqlite")); }

  // Whether a copy listens for later launches: it is then up.
  bool answering() const {
    QDir runtime(runtime_);
    for (const QString& name : runtime.entryList({"quorvel-*.socket"}, QDir::System)) {
      QLocalSocket socket;
      socket.connectToServer(runtime.filePath(name));
      if (socket.waitForConnected(1000)) return true;
    }
    return false;
  }

  void write_settings(const QByteArray& text) const {
    QFile file(settings_file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_folder());
    environment.insert(QStringLiteral("HOME"), dir_.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
  }

  // Started with `arguments`; the process is killed at the end of the test at the latest.
  QProcess& start(const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment()) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment.isEmpty() ? this->environment() : environment);
    process->start(program_, arguments);
    process->waitForStarted(10000);
    processes_.push_back(std::move(process));
    return *processes_.back();
  }

  // Runs to its end; -1 when it did not end within `wait_ms`.
  int run(const QStringList& arguments, int wait_ms = 60000,
          const QProcessEnvironment& environment = QProcessEnvironment()) {
    QProcess& process = start(arguments, environment);
    if (!process.waitForFinished(wait_ms)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

private:
  QString folder(const QString& name) {
    const QString path = dir_.filePath(name);
    QDir().mkpath(path);
    return path;
  }

  QTemporaryDir dir_{QStringLiteral(QUORVEL_TEST_WORK "/launch-XXXXXX")};
  QString runtime_;
  QString program_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

// The echo requests this namespace's kernel has answered: only the program under test sends any.
inline long echo_requests_received() {
  QFile snmp(QStringLiteral("/proc/net/snmp"));
  if (!snmp.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> lines = snmp.readAll().split('\n');
  for (int i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].startsWith("Icmp:") || !lines[i + 1].startsWith("Icmp:")) continue;
    const QList<QByteArray> names = lines[i].simplified().split(' ');
    const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
    const auto column = names.indexOf("InEchos");
    if (column > 0 && column < values.size()) return values[column].toLong();
  }
  return -1;
}

}  // namespace quorvel::testing

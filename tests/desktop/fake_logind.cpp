#include "fake_logind.h"

#include <QDBusConnection>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel::testing {

namespace {

const QString logind_path = QStringLiteral("/org/freedesktop/login1");

// Whether every write end of the pipe is closed: the read end then reports end of file.
bool write_ends_closed(int read_end) {
  pollfd watched{read_end, POLLIN, 0};
  if (::poll(&watched, 1, 0) <= 0) return false;
  char byte = 0;
  return ::read(read_end, &byte, 1) == 0;
}

}  // namespace

fake_logind::fake_logind(const QString& bus_address, bool answering)
    : connection_name_(QStringLiteral("fake_logind_%1").arg(reinterpret_cast<quintptr>(this))),
      answering_(answering) {
  QDBusConnection bus = QDBusConnection::connectToBus(bus_address, connection_name_);
  serving_ = bus.isConnected() &&
             bus.registerObject(logind_path, this, QDBusConnection::ExportAllSlots) &&
             bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

fake_logind::~fake_logind() {
  QDBusConnection::disconnectFromBus(connection_name_);
  for (int read_end : lock_read_ends_) {
    if (read_end >= 0) ::close(read_end);
  }
}

int fake_logind::held_locks() {
  int held = 0;
  for (int& read_end : lock_read_ends_) {
    if (read_end < 0) continue;
    if (write_ends_closed(read_end)) {
      ::close(read_end);
      read_end = -1;
      continue;
    }
    ++held;
  }
  return held;
}

QDBusUnixFileDescriptor fake_logind::new_lock() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  lock_read_ends_.append(ends[0]);
  QDBusUnixFileDescriptor lock(ends[1]);  // a copy; ours goes at once
  ::close(ends[1]);
  return lock;
}

QDBusUnixFileDescriptor fake_logind::Inhibit(const QString& what, const QString& who,
                                             const QString& why, const QString& mode) {
  calls_.append({what, who, why, mode});
  if (answering_) return new_lock();
  setDelayedReply(true);
  waiting_.append(message());
  return {};
}

void fake_logind::answer_waiting_calls() {
  answering_ = true;
  for (const QDBusMessage& call : std::exchange(waiting_, {})) {
    QDBusConnection(connection_name_).send(call.createReply(QVariant::fromValue(new_lock())));
  }
}

void fake_logind::send_prepare_for_sleep(bool start) {
  send_signal(QStringLiteral("PrepareForSleep"), start);
}

void fake_logind::send_prepare_for_shutdown(bool start) {
  send_signal(QStringLiteral("PrepareForShutdown"), start);
}

void fake_logind::send_signal(const QString& name, bool start) {
  QDBusMessage signal = QDBusMessage::createSignal(
      logind_path, QStringLiteral("org.freedesktop.login1.Manager"), name);
  signal << start;
  QDBusConnection(connection_name_).send(signal);
}

}  // namespace quorvel::testing

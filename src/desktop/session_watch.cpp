#include "desktop/session_watch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace quorvel {

namespace {

const QString logind_service = QStringLiteral("org.freedesktop.login1");
const QString logind_path = QStringLiteral("/org/freedesktop/login1");
const QString logind_manager = QStringLiteral("org.freedesktop.login1.Manager");

// A wait for a watch thread stuck in connecting to a bus that does not answer; past it the
// thread is left to the end of the process.
constexpr unsigned long thread_end_wait_ms = 200;

std::atomic<int> connection_serial{0};

QDBusMessage inhibit_message() {
  QDBusMessage message = QDBusMessage::createMethodCall(logind_service, logind_path, logind_manager,
                                                        QStringLiteral("Inhibit"));
  message << QStringLiteral("sleep") << QStringLiteral("Quorvel")
          << QStringLiteral("休眠前记下监测的中断并保存历史") << QStringLiteral("delay");
  return message;
}

}  // namespace

// Lives on the watch's thread and owns the bus connection and the lock's descriptor there.
class session_watch::listener : public QObject {
  Q_OBJECT
public:
  explicit listener(QString address)
      : address_(std::move(address)),
        name_(QStringLiteral("quorvel-session-watch-%1").arg(connection_serial.fetch_add(1))) {}
  ~listener() override {
    close_lock();
    if (connected_) QDBusConnection::disconnectFromBus(name_);
  }

  void start() {
    QDBusConnection bus = QDBusConnection::connectToBus(address_, name_);
    connected_ = bus.isConnected();
    emit watching(connected_);
    if (!connected_) {
      QDBusConnection::disconnectFromBus(name_);
      thread()->quit();
      return;
    }
    bus.connect(logind_service, logind_path, logind_manager, QStringLiteral("PrepareForSleep"),
                this, SLOT(prepare_for_sleep(bool)));
    bus.connect(logind_service, logind_path, logind_manager, QStringLiteral("PrepareForShutdown"),
                this, SLOT(prepare_for_shutdown(bool)));
    // logind may start after the program, or restart: each time it appears, ask for the lock.
    auto* service = new QDBusServiceWatcher(
        logind_service, bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(service, &QDBusServiceWatcher::serviceRegistered, this, [this] {
      ask_again_ = inhibit_pending_;
      take_lock();
    });
    connect(service, &QDBusServiceWatcher::serviceUnregistered, this, [this] { close_lock(); });
    take_lock();
  }

  void sleep_work_done() {
    if (asleep_) work_done_ = true;
    close_lock();
  }

signals:
  void watching(bool on_bus);
  void going_to_sleep();
  void woke_up();
  void shutting_down();
  void sleep_lock_changed(bool held);

private slots:
  void prepare_for_sleep(bool start) {
    if (start) {
      asleep_ = true;
      work_done_ = false;
      emit going_to_sleep();
      return;
    }
    asleep_ = false;
    emit woke_up();
    take_lock();
  }

  void prepare_for_shutdown(bool start) {
    if (start) emit shutting_down();
  }

private:
  void take_lock() {
    if (lock_fd_ >= 0 || inhibit_pending_ || asleep_) return;
    inhibit_pending_ = true;
    auto* call =
        new QDBusPendingCallWatcher(QDBusConnection(name_).asyncCall(inhibit_message()), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call] {
      call->deleteLater();
      inhibit_pending_ = false;
      const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
      if (reply.isError()) {
        if (std::exchange(ask_again_, false)) take_lock();
        return;
      }
      hold_lock(reply.value());
    });
  }

  void hold_lock(const QDBusUnixFileDescriptor& granted) {
    if (!granted.isValid()) return;
    // Taken after the sleep's work was done: holding it would only delay the sleep.
    if (asleep_ && work_done_) return;
    close_lock();
    lock_fd_ = ::fcntl(granted.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (lock_fd_ >= 0) emit sleep_lock_changed(true);
  }

  void close_lock() {
    if (lock_fd_ < 0) return;
    ::close(lock_fd_);
    lock_fd_ = -1;
    emit sleep_lock_changed(false);
  }

  const QString address_;
  const QString name_;
  bool connected_ = false;
  int lock_fd_ = -1;
  bool inhibit_pending_ = false;
  bool ask_again_ = false;  // logind appeared while a request was out, which may have failed
  bool asleep_ = false;
  bool work_done_ = false;
};

QString session_watch::system_bus_address() {
  const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  if (!address.isEmpty()) return address;
  const QString socket = QStringLiteral("/run/dbus/system_bus_socket");
  if (!QFileInfo::exists(socket)) return {};
  return QStringLiteral("unix:path=") + socket;
}

session_watch::session_watch(QString bus_address, QObject* parent) : QObject(parent) {
  if (bus_address.isEmpty()) return;
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("session_watch"));
  listener_ = new listener(std::move(bus_address));
  listener_->moveToThread(thread_);
  connect(listener_, &listener::watching, this, &session_watch::watching);
  connect(listener_, &listener::going_to_sleep, this, &session_watch::going_to_sleep);
  connect(listener_, &listener::woke_up, this, &session_watch::woke_up);
  connect(listener_, &listener::shutting_down, this, &session_watch::shutting_down);
  connect(listener_, &listener::sleep_lock_changed, this, [this](bool held) {
    holds_sleep_lock_ = held;
    emit sleep_lock_changed(held);
  });
  thread_->start();
  QMetaObject::invokeMethod(listener_, &listener::start, Qt::QueuedConnection);
}

session_watch::~session_watch() {
  if (!thread_) return;
  thread_->quit();
  if (!thread_->wait(thread_end_wait_ms)) return;  // left running; the process end takes it
  delete listener_;
  delete thread_;
}

void session_watch::sleep_work_done() {
  if (!listener_) return;
  QMetaObject::invokeMethod(listener_, &listener::sleep_work_done, Qt::QueuedConnection);
}

}  // namespace quorvel

#include "session_watch.moc"

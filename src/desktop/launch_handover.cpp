#include "desktop/launch_handover.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace quorvel {

namespace {

constexpr int connect_wait_ms = 1000;
constexpr int answer_wait_ms = 3000;
constexpr int lock_attempts = 100;  // 20 ms apart
constexpr qint64 longest_request = 256;
const QByteArray greeting = "quorvel-launch";
const QByteArray taken = "taken\n";
const QByteArray declined = "declined\n";

// Copies on different displays of one user are different sessions.
QString display_key() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) {
      QString key = value;
      for (QChar& c : key)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-'))
          c = QLatin1Char('_');
      return key;
    }
  }
  return QStringLiteral("none");
}

// A folder that only this user can have made and can enter.
bool private_folder(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  ::mkdir(name.constData(), 0700);
  struct stat status {};
  return ::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

QByteArray request_line(const launch_request& request) {
  QByteArray line = greeting;
  if (request.start) line += " start";
  if (request.tray) line += " tray";
  return line + "\n";
}

launch_request parse_request(const QByteArray& line) {
  launch_request request;
  const QList<QByteArray> words = line.trimmed().split(' ');
  for (const QByteArray& word : words.mid(1)) {
    if (word == "start") request.start = true;
    if (word == "tray") request.tray = true;
  }
  return request;
}

// flock on a file beside the socket, so that two launches at once do not both listen.
class session_lock {
public:
  explicit session_lock(const QString& socket_name) {
    fd_ = ::open(QFile::encodeName(socket_name + QStringLiteral(".lock")).constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    for (int i = 0; fd_ >= 0 && i < lock_attempts; ++i) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~session_lock() {
    if (fd_ >= 0) ::close(fd_);
  }
  session_lock(const session_lock&) = delete;
  session_lock& operator=(const session_lock&) = delete;

private:
  int fd_ = -1;
};

}  // namespace

QString handover_socket_name() {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
    folder = QDir::tempPath() + QStringLiteral("/quorvel-%1").arg(::getuid());
    if (!private_folder(folder)) return {};
  }
  return folder + QStringLiteral("/quorvel-") + display_key() + QStringLiteral(".socket");
}

launch_handover::launch_handover(QString socket_name, QObject* parent)
    : QObject(parent), socket_name_(std::move(socket_name)) {}

launch_handover::~launch_handover() = default;

launch_handover::result launch_handover::offer(const launch_request& request) {
  if (socket_name_.isEmpty()) return result::run_here;
  const session_lock lock(socket_name_);
  QLocalSocket socket;
  socket.connectToServer(socket_name_);
  if (socket.waitForConnected(connect_wait_ms)) {
    socket.write(request_line(request));
    socket.waitForBytesWritten(connect_wait_ms);
    while (!socket.canReadLine() && socket.waitForReadyRead(answer_wait_ms)) {
    }
    // A copy that declines, or does not answer in time, keeps the socket: this one runs beside it.
    return socket.readLine() == taken ? result::handed_over : result::run_here;
  }
  // Nobody answers: what is there is left from a copy that ended without removing it.
  QLocalServer::removeServer(socket_name_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socket_name_)) {
    server_.reset();
    return result::run_here;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] { answer_connection(); });
  return result::run_here;
}

bool launch_handover::listening() const { return server_ && server_->isListening(); }

void launch_handover::set_handler(request_handler handler) { handler_ = std::move(handler); }

void launch_handover::answer_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto read_request = [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > longest_request) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(longest_request);
      const bool take = line.startsWith(greeting) && handler_ && handler_(parse_request(line));
      socket->write(take ? taken : declined);
      socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, read_request);
    if (socket->canReadLine()) read_request();
  }
}

}  // namespace quorvel

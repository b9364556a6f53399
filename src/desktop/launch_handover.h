// One copy per session where the user wants only one: a launch hands its arguments over a local
// socket to a copy already running in the same user session, which then decides whether it
// takes them (the new launch exits) or declines (the new launch runs beside it).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace quorvel {

struct launch_request {
  bool start = false;
  bool tray = false;
};

// The socket for this user and display: in $XDG_RUNTIME_DIR, else in a private folder of the
// user's under the temporary folder. Empty when no safe place is found.
QString handover_socket_name();

class launch_handover : public QObject {
  Q_OBJECT
public:
  enum class result { handed_over, run_here };

  // Whether the running copy took the request, and answers the launch.
  using request_handler = std::function<bool(const launch_request&)>;

  explicit launch_handover(QString socket_name, QObject* parent = nullptr);
  ~launch_handover() override;

  // Offers `request` to a copy listening on the socket; without one, listens on it itself (the
  // check and the listening are one step for all launches in the session). Waits at most a few
  // seconds for a busy copy; before any window exists, so nothing is held up.
  result offer(const launch_request& request);

  // Whether this copy answers later launches.
  bool listening() const;
  void set_handler(request_handler handler);

private:
  void answer_connection();

  QString socket_name_;
  std::unique_ptr<QLocalServer> server_;
  request_handler handler_;
};

}  // namespace quorvel

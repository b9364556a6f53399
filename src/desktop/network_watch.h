// Changes of network for the GUI thread: the route watch's socket watched by the event loop, so
// that a change is told as it happens and nothing polls.
#pragma once

#include "system/route_watch.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace quorvel {

class network_watch : public QObject {
  Q_OBJECT
public:
  explicit network_watch(QObject* parent = nullptr);
  ~network_watch() override;

  // False when the kernel's route announcements cannot be had; then no signal ever comes.
  bool valid() const;
  QString default_gateway() const;
  // Follows the route to an IPv4 address (the external host's); an empty one follows none.
  void follow(const QString& ipv4_address);
  // The followed route as route_path::via_text() writes it.
  QString route_via() const;

signals:
  // The preferred default route's gateway is now `gateway` (empty: no default route).
  void default_gateway_changed(const QString& gateway);
  // The followed address is now reached through `via` (empty: no route).
  void route_changed(const QString& via);

private:
  void read_changes();

  std::unique_ptr<route_watch> routes_;
  QSocketNotifier* readable_ = nullptr;
};

}  // namespace quorvel

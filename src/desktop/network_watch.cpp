#include "desktop/network_watch.h"

#include <QSocketNotifier>

namespace quorvel {

network_watch::network_watch(QObject* parent)
    : QObject(parent), routes_(std::make_unique<route_watch>()) {
  if (!routes_->valid()) return;
  readable_ = new QSocketNotifier(routes_->fd(), QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, &network_watch::read_changes);
}

network_watch::~network_watch() = default;

bool network_watch::valid() const { return routes_->valid(); }

QString network_watch::default_gateway() const {
  return QString::fromStdString(routes_->default_gateway());
}

void network_watch::follow(const QString& ipv4_address) {
  routes_->follow(ipv4_address.toStdString());
}

QString network_watch::route_via() const {
  return QString::fromStdString(routes_->target_route().via_text());
}

void network_watch::read_changes() {
  const route_watch::changes found = routes_->read_changes();
  if (found.default_gateway_changed)
    emit default_gateway_changed(QString::fromStdString(found.default_gateway));
  if (found.target_route_changed)
    emit route_changed(QString::fromStdString(found.target_route.via_text()));
}

}  // namespace quorvel

// A notification service of the test's own, for a private session bus.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quorvel::testing {

// org.freedesktop.Notifications as far as Notify goes: keeps every call.
class fake_notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
  struct call {
    QString app_name;
    uint replaces_id;
    QString app_icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout;
  };
  QList<call> calls;

public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expire_timeout) {
    calls.append({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
    return static_cast<uint>(calls.size());
  }
};

}  // namespace quorvel::testing

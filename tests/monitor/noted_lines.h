// What a run's log says besides its probes: the lines after the start line that are no probe's,
// without their time stamps.
#pragma once

#include "monitor/log_store.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace quorvel::testing {

inline QStringList noted_lines(const probe_log& log) {
  static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d    ");
  QStringList lines;
  for (std::size_t i = 1; i < log.line_count(); ++i) {
    QString line = QString::fromStdString(log.line(i));
    if (line.contains("响应时间") || line.contains("超时或出现故障")) continue;
    lines << line.remove(stamp);
  }
  return lines;
}

}  // namespace quorvel::testing

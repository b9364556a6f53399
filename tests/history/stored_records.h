// Compares the probes a history gave back with the scripted ones, in order.
#pragma once

#include "history_script.h"
#include "monitor/probe_record.h"

#include <QTest>

#include <vector>

namespace quorvel::testing {

inline void compare_records(const probe_record_list& stored,
                            const std::vector<scripted_probe>& probes) {
  QCOMPARE(stored.size(), probes.size());
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const shown_probe got = stored.at(i);
    QCOMPARE(got.channel, probes[i].channel);
    QCOMPARE(got.result, probes[i].result);
    QVERIFY(got.time == probes[i].time);
  }
}

}  // namespace quorvel::testing

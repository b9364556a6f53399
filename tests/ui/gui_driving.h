// Small helpers for driving the real windows: scripted probe results, and those of
// widgets/widget_driving.h (answering a modal dialog, picking a context menu's item).
#pragma once

#include "../widgets/widget_driving.h"
#include "system/channel_probe.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::testing {

// Results per host, handed out in order; the last one repeats. Shared with the probe threads.
class result_script {
public:
  void set(const std::string& host, std::vector<std::int32_t> results) {
    std::lock_guard lock(mutex_);
    results_[host] = std::move(results);
    next_[host] = 0;
  }

  static channel_probe prober(const std::shared_ptr<result_script>& script) {
    return
        [script](const std::string& host, int, const probe_cancel&) { return script->take(host); };
  }

private:
  std::int32_t take(const std::string& host) {
    std::lock_guard lock(mutex_);
    const auto found = results_.find(host);
    if (found == results_.end() || found->second.empty()) return -1;
    std::size_t& next = next_[host];
    return found->second[std::min(next++, found->second.size() - 1)];
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<std::int32_t>> results_;
  std::map<std::string, std::size_t> next_;
};

}  // namespace quorvel::testing

// All state of one probe channel (gateway or external) during a run.
#pragma once

#include "monitor/channels.h"
#include "monitor/episode_recorder.h"
#include "monitor/latency_stats.h"

#include <array>
#include <string>
#include <vector>

namespace quorvel {

struct probe_channel {
  std::string target_host;
  bool stats_reset_pending = false;
  latency_stats stats;
  std::array<episode_tracker, episode_kind_count> trackers;  // by kind_index()
  std::array<std::vector<episode_record>, episode_kind_count> episode_records;

  episode_tracker& tracker(episode_kind kind) { return trackers[kind_index(kind)]; }
  const episode_tracker& tracker(episode_kind kind) const { return trackers[kind_index(kind)]; }
  std::vector<episode_record>& records(episode_kind kind) {
    return episode_records[kind_index(kind)];
  }
  const std::vector<episode_record>& records(episode_kind kind) const {
    return episode_records[kind_index(kind)];
  }
};

}  // namespace quorvel

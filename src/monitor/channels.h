// The twins of a run in one place: the two channels (gateway and external host) with every text
// that tells them apart, the two episode kinds, and the timing and outage rule both channels
// share. Windows keep only their pixel geometry and label names; settings keep their keys.
#pragma once

#include "monitor/episode_recorder.h"
#include "monitor/probe_record.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// A probe waits this long for its answer; the next probe follows this long after a tick ends.
inline constexpr int probe_timeout_ms = 5000;
inline constexpr int probe_period_ms = 1000;
// An outage is this many probes of one channel lost in a row, or more; the history's figures and
// the report count them alike.
inline constexpr int outage_least_lost = 3;

struct channel_texts {
  const char* name;            // "网关": exports, alerts, chart panes, the history's views
  const char* infix;           // "wg": in every control name of the channel
  const char* caption;         // the group caption before a run's first tick
  const char* caption_prefix;  // the caption that the mean follows
  const char* float_prefix;    // the floating window's label before the result
};

// Index 0 is the gateway, 1 the external host, everywhere in the program.
inline constexpr std::array<channel_texts, probe_channel_count> channel_table{{
    {"网关", "wg", "网关测试结果", "网关测试结果   平均速度：", "网关:"},
    {"外网", "ww", "外网测试结果", "外网测试结果   平均速度：", "外网:"},
}};

inline constexpr std::size_t episode_kind_count = 2;

struct episode_kind_texts {
  episode_kind kind;
  const char* name;           // "高延迟" / "超时": the history's views
  const char* infix;          // "ping" / "out": the record lists' control names
  const char* list_title;     // after the channel's name: "网关高ping值列表"
  const char* alert_dropped;  // after the channel's name: "网关延迟过高"
};

// Index 0 is high ping, 1 timeout, everywhere in the program.
inline constexpr std::array<episode_kind_texts, episode_kind_count> episode_kind_table{{
    {episode_kind::high_ping, "高延迟", "ping", "高ping值列表", "延迟过高"},
    {episode_kind::timeout, "超时", "out", "超时/丢包列表", "连接中断"},
}};

inline constexpr std::array<episode_kind, episode_kind_count> episode_kinds{episode_kind::high_ping,
                                                                            episode_kind::timeout};

constexpr std::size_t kind_index(episode_kind kind) {
  return kind == episode_kind::high_ping ? 0 : 1;
}

// The four record lists (both kinds of both channels) in their one order: the gateway's high ping
// and timeout lists, then the external host's. The record window and the exports show them so.
inline constexpr std::size_t record_list_count = probe_channel_count * episode_kind_count;
constexpr std::size_t record_list_index(std::size_t channel, episode_kind kind) {
  return channel * episode_kind_count + kind_index(kind);
}

}  // namespace quorvel

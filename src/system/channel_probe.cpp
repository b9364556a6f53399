#include "system/channel_probe.h"

namespace quorvel {

channel_probe icmp_channel_probe() {
  return [](const std::string& host, int timeout_ms, const probe_cancel& cancel) {
    return pooled_echo_probe(host, timeout_ms, cancel);
  };
}

}  // namespace quorvel

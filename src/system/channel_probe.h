// What a channel calls to probe its target. The program sends ICMP echo requests; tests script
// results.
#pragma once

#include "system/echo_socket.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

// Called off the GUI thread; must return promptly (-1) once `cancel` fires.
using channel_probe = std::function<std::int32_t(const std::string& host, int timeout_ms,
                                                 const probe_cancel& cancel)>;

// ICMP echo requests on the sockets pooled by the process (pooled_echo_probe).
channel_probe icmp_channel_probe();

}  // namespace quorvel

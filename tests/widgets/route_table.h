// Routing tables as /proc/net/route has them, for the address box's default gateways.
#pragma once

#include <arpa/inet.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace quorvel::testing {

// A routing table with default routes via the given addresses (documentation addresses only).
inline std::string route_table(std::initializer_list<const char*> gateways) {
  std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  table += "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n";
  int metric = 100;
  for (const char* gateway : gateways) {
    in_addr address{};
    inet_pton(AF_INET, gateway, &address);
    char line[128];
    std::snprintf(line, sizeof line, "eth0\t00000000\t%08X\t0003\t0\t0\t%d\t00000000\t0\t0\t0\n",
                  address.s_addr, metric++);
    table += line;
  }
  return table;
}

}  // namespace quorvel::testing

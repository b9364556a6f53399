// What a change of network costs the GUI thread: one route query to the kernel (median and worst
// of N), and one read_changes() after a burst of B route announcements (as a VPN coming up may
// send), which drains them all and looks once at the default gateway and the followed route.
// Changes routes, so it runs only inside a private network namespace holding nothing but lo
// (scripts/bench-routes); the gateways are documentation addresses on lo: nothing is sent.
//   route_watch_bench [QUERIES] [BURST]
#include "system/route_watch.h"

#include <net/if.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The interfaces of this process's network namespace (sysfs may show another one's).
bool only_loopback() {
  struct if_nameindex* interfaces = ::if_nameindex();
  if (!interfaces) return false;
  const bool only_lo = interfaces[0].if_name && std::string(interfaces[0].if_name) == "lo" &&
                       interfaces[1].if_name == nullptr;
  ::if_freenameindex(interfaces);
  return only_lo;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// `count` host routes in 198.18.0.0/15 (the benchmarking range) via 192.0.2.1, in one batch.
bool add_routes(int count) {
  const std::string batch = "/tmp/route_watch_bench.batch";
  std::FILE* file = std::fopen(batch.c_str(), "w");
  if (!file) return false;
  for (int i = 0; i < count; ++i)
    std::fprintf(file, "route add 198.18.%d.%d/32 via 192.0.2.1 dev lo onlink\n", i / 250,
                 i % 250 + 1);
  std::fclose(file);
  return std::system(("ip -batch " + batch).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int queries = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int burst = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (!only_loopback() || std::getenv("QUORVEL_IN_TEST_NETNS") == nullptr) {
    std::fprintf(stderr, "route_watch_bench changes routes: run it by scripts/bench-routes\n");
    return 2;
  }
  if (std::system("ip route add default via 192.0.2.1 dev lo onlink") != 0) return 1;

  std::vector<double> ms;
  for (int i = 0; i < queries; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (quorvel::route_to("198.51.100.7").gateway.empty()) return 1;
    ms.push_back(ms_since(start));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("route query: median %.3f ms, worst %.3f ms over %d\n", ms[ms.size() / 2], ms.back(),
              queries);

  quorvel::route_watch watch;
  watch.follow("198.51.100.7");
  if (!add_routes(burst)) return 1;
  pollfd readable{watch.fd(), POLLIN, 0};
  if (::poll(&readable, 1, 10'000) != 1) return 1;
  const auto start = std::chrono::steady_clock::now();
  const quorvel::route_watch::changes found = watch.read_changes();
  std::printf(
      "read_changes after a burst of %d announcements: %.3f ms (gateway %s, route via %s)\n", burst,
      ms_since(start), found.default_gateway.c_str(), found.target_route.via_text().c_str());
  return 0;
}

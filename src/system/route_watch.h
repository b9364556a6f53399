// Changes of the IPv4 routing table, as the kernel announces them on an rtnetlink socket (no
// polling, no privilege needed). The caller watches fd() for reading and calls read_changes();
// after any route message the watch looks again at the default gateway and asks the kernel for
// its route to the followed address (the external host), and reports what differs.
#pragma once

#include <string>

namespace quorvel {

// Where the kernel sends packets for an address: the next hop and the output device. An empty
// gateway is a direct route (a VPN's tunnel, the local network); both empty: no route.
struct route_path {
  std::string gateway;
  std::string device;
  bool operator==(const route_path&) const = default;
  // "192.0.2.1 eth0", or "tun0" for a direct route; empty without a route.
  std::string via_text() const;
};

// The kernel's route to an IPv4 address in dotted form (RTM_GETROUTE); nothing is sent to it.
// Empty when there is none or the address is not an IPv4 address.
route_path route_to(const std::string& ipv4_address);

class route_watch {
public:
  struct changes {
    bool default_gateway_changed = false;
    std::string default_gateway;  // the preferred default route's gateway; empty without one
    bool target_route_changed = false;
    route_path target_route;
  };

  // Opens the socket and reads the present state; valid() is false when the socket could not
  // be opened, and then there is nothing to watch.
  route_watch();
  ~route_watch();
  route_watch(const route_watch&) = delete;
  route_watch& operator=(const route_watch&) = delete;

  bool valid() const { return socket_ >= 0; }
  // Readable when the kernel has announced a change; non-blocking.
  int fd() const { return socket_; }

  // Follows the route to `ipv4_address` (empty: none) from now on; its present route becomes
  // the one later changes are told against.
  void follow(const std::string& ipv4_address);

  // Takes every waiting message off the socket; when any came, compares the default gateway and
  // the followed route with the last ones seen.
  changes read_changes();

  const std::string& default_gateway() const { return default_gateway_; }
  const route_path& target_route() const { return target_route_; }

private:
  bool drain_messages();

  int socket_ = -1;
  std::string target_;
  std::string default_gateway_;
  route_path target_route_;
};

}  // namespace quorvel

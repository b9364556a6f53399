#include "system/route_watch.h"

#include "system/default_gateway.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

// The kernel answers a route query inside the send; the wait only guards against the unforeseen.
constexpr int query_wait_ms = 200;

struct route_query {
  nlmsghdr header;
  rtmsg route;
  rtattr destination_header;
  in_addr destination;
};

int open_query_socket() {
  const int query = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (query < 0) return -1;
  const timeval wait{0, query_wait_ms * 1000};
  ::setsockopt(query, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return query;
}

bool send_route_query(int query, const in_addr& destination) {
  route_query request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = AF_INET;
  request.route.rtm_dst_len = 32;
  request.destination_header.rta_len = RTA_LENGTH(sizeof(in_addr));
  request.destination_header.rta_type = RTA_DST;
  request.destination = destination;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return ::sendto(query, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                  sizeof kernel) == static_cast<ssize_t>(sizeof request);
}

route_path path_of(const nlmsghdr* message) {
  route_path path;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
  int length = static_cast<int>(RTM_PAYLOAD(message));
  for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == RTA_GATEWAY && RTA_PAYLOAD(attribute) == sizeof(in_addr)) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, RTA_DATA(attribute), text, sizeof text);
      path.gateway = text;
    } else if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) == sizeof(int)) {
      int index = 0;
      std::memcpy(&index, RTA_DATA(attribute), sizeof index);
      char name[IF_NAMESIZE] = {};
      if (::if_indextoname(static_cast<unsigned>(index), name)) path.device = name;
    }
  }
  return path;
}

route_path read_route_answer(int query) {
  std::vector<char> buffer(8192);
  const ssize_t length = ::recv(query, buffer.data(), buffer.size(), 0);
  if (length <= 0) return {};
  int remaining = static_cast<int>(length);
  for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
       NLMSG_OK(message, remaining); message = NLMSG_NEXT(message, remaining)) {
    if (message->nlmsg_type == RTM_NEWROUTE) return path_of(message);
    if (message->nlmsg_type == NLMSG_ERROR) return {};  // no route
  }
  return {};
}

std::string preferred_default_gateway() {
  const std::vector<std::string> gateways = default_gateways(read_route_table());
  return gateways.empty() ? std::string() : gateways.front();
}

}  // namespace

std::string route_path::via_text() const {
  if (gateway.empty()) return device;
  if (device.empty()) return gateway;
  return gateway + " " + device;
}

route_path route_to(const std::string& ipv4_address) {
  in_addr destination{};
  if (::inet_pton(AF_INET, ipv4_address.c_str(), &destination) != 1) return {};
  const int query = open_query_socket();
  if (query < 0) return {};
  const route_path path =
      send_route_query(query, destination) ? read_route_answer(query) : route_path{};
  ::close(query);
  return path;
}

route_watch::route_watch() {
  socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (socket_ < 0) return;
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_IPV4_ROUTE;
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
    ::close(socket_);
    socket_ = -1;
    return;
  }
  default_gateway_ = preferred_default_gateway();
}

route_watch::~route_watch() {
  if (socket_ >= 0) ::close(socket_);
}

void route_watch::follow(const std::string& ipv4_address) {
  target_ = ipv4_address;
  target_route_ = target_.empty() ? route_path{} : route_to(target_);
}

bool route_watch::drain_messages() {
  bool any = false;
  char buffer[8192];
  for (;;) {
    const ssize_t length = ::recv(socket_, buffer, sizeof buffer, 0);
    if (length > 0) {
      any = true;
      continue;
    }
    // Messages lost to a full socket were changes all the same.
    if (length < 0 && errno == ENOBUFS) {
      any = true;
      continue;
    }
    if (length < 0 && errno == EINTR) continue;
    return any;
  }
}

route_watch::changes route_watch::read_changes() {
  changes found;
  if (!valid() || !drain_messages()) return found;
  std::string gateway = preferred_default_gateway();
  found.default_gateway_changed = gateway != default_gateway_;
  default_gateway_ = std::move(gateway);
  found.default_gateway = default_gateway_;
  if (!target_.empty()) {
    route_path path = route_to(target_);
    found.target_route_changed = !(path == target_route_);
    target_route_ = std::move(path);
  }
  found.target_route = target_route_;
  return found;
}

}  // namespace quorvel

// The echo probe on Linux: an unprivileged ICMP datagram socket where the system allows it
// (net.ipv4.ping_group_range), else a raw ICMP socket (CAP_NET_RAW); echo_socket_kinds holds what
// differs between the two. Each echo_socket keeps its socket between probes, as long as it works,
// and tells its probes apart by their sequence numbers, which start at random, and by a random
// payload that only a genuine reply brings back; the wait for an answer and its round trip from
// the kernel's stamps are here.
#include "system/echo_socket.h"

#include "system/echo_refusal_text.h"
#include "system/echo_socket_kinds.h"
#include "system/icmp_packet.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

struct probe_cancel::state {
  int event_fd = -1;
  std::atomic<bool> fired{false};
};

probe_cancel::probe_cancel() : state_(std::make_unique<state>()) {
  state_->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

probe_cancel::~probe_cancel() {
  if (state_->event_fd >= 0) close(state_->event_fd);
}

void probe_cancel::cancel() {
  state_->fired.store(true);
  const std::uint64_t one = 1;
  if (state_->event_fd >= 0) {
    [[maybe_unused]] const auto written = write(state_->event_fd, &one, sizeof one);
  }
}

bool probe_cancel::cancelled() const { return state_->fired.load(); }

int probe_cancel::wake_fd() const { return state_->event_fd; }

namespace {

// Large enough for any ICMP message we care about; anything longer is ignored as oversized.
constexpr std::size_t receive_buffer_size = 1024;

// The socket's queue: room for a burst of messages that are not ours ahead of our reply. The
// kernel caps it at net.core.rmem_max.
constexpr int socket_queue_bytes = 1 << 20;

// A socket is renewed before its sequence numbers come round again, so that no reply to one of
// its earlier requests can match a later one by its numbers.
constexpr std::uint32_t requests_per_socket = 1u << 16;

// Before a request, at most this many stale messages are read off each queue: a flood must not
// hold the probe back from sending.
constexpr int stale_messages_read = 4096;

std::optional<in_addr_t> resolve_ipv4(const std::string& host) {
  const in_addr_t numeric = inet_addr(host.c_str());
  if (numeric != INADDR_NONE) return numeric;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  in_addr_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

std::int64_t clock_ns(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::int64_t stamp_ns(const timespec& stamp) {
  return std::int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec;
}

// The kernel's software receive stamp of a datagram, or 0.
std::int64_t receive_stamp_of(msghdr& message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
        c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec stamp;
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      return stamp_ns(stamp);
    }
  }
  return 0;
}

// One datagram with its sender and ancillary data, read without blocking.
struct received_message {
  std::array<std::uint8_t, receive_buffer_size> data;
  alignas(cmsghdr) std::array<char, 512> control;
  sockaddr_in peer{};
  msghdr header{};
  iovec io{};
  std::size_t size = 0;

  // -1 with errno on failure; EAGAIN once nothing is left.
  int read(int fd, int flags) {
    io = iovec{data.data(), data.size()};
    header = msghdr{};
    header.msg_name = &peer;
    header.msg_namelen = sizeof peer;
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    const ssize_t got = recvmsg(fd, &header, flags | MSG_DONTWAIT);
    size = got > 0 ? static_cast<std::size_t>(got) : 0;
    return got < 0 ? -1 : 0;
  }

  // The extended error that came with an error-queue entry, if any, and the address of whoever
  // sent the report (0 when the kernel named none).
  struct extended_error_entry {
    sock_extended_err error;
    std::uint32_t offender = 0;
  };
  std::optional<extended_error_entry> extended_error() {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR ||
          c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
        continue;
      extended_error_entry entry{};
      std::memcpy(&entry.error, CMSG_DATA(c), sizeof entry.error);
      sockaddr_in offender{};
      if (c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof offender)) {
        std::memcpy(&offender, CMSG_DATA(c) + sizeof(sock_extended_err), sizeof offender);
        if (offender.sin_family == AF_INET) entry.offender = offender.sin_addr.s_addr;
      }
      return entry;
    }
    return std::nullopt;
  }

  // The software transmit stamp that came with an error-queue entry, or 0.
  std::int64_t transmit_stamp() {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING &&
          c->cmsg_len >= CMSG_LEN(sizeof(scm_timestamping))) {
        scm_timestamping stamps;
        std::memcpy(&stamps, CMSG_DATA(c), sizeof stamps);
        return stamp_ns(stamps.ts[0]);
      }
    }
    return 0;
  }
};

// The kernel switches receive stamps on for the whole system some time after the first socket
// asks for them; until then a datagram is stamped only when it is read, so a reply that arrives
// early would carry the reader's wake-up delay. A datagram sent to ourselves on loopback shows
// the switch: once on, it is stamped during sendto(), before the clock is read after it.
bool receive_stamps_taken_on_arrival() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t self_size = sizeof self;
  bool on_arrival = false;
  if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
      bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_size) == 0) {
    const char byte = 0;
    if (sendto(fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 1) {
      const std::int64_t after_send_ns = clock_ns(CLOCK_REALTIME);
      pollfd readable{fd, POLLIN, 0};
      received_message message;
      if (poll(&readable, 1, 100) == 1 && message.read(fd, 0) == 0) {
        const std::int64_t stamp = receive_stamp_of(message.header);
        on_arrival = stamp != 0 && stamp <= after_send_ns;
      }
    }
  }
  close(fd);
  return on_arrival;
}

// Called with a socket that asked for receive stamps: returns once the kernel stamps on arrival
// (at once when another socket had them on already), or after a second in which it never did.
void await_receive_stamps() {
  constexpr int attempts = 1000;
  for (int i = 0; i < attempts && !receive_stamps_taken_on_arrival(); ++i) {
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

// Errors that only a fault of our own socket or process gives. Any other error of a call stems
// from the network: a missing route, or a report that the kernel hands to the next call once,
// while the report itself waits in the error queue.
bool is_local_fault(int error) {
  switch (error) {
    case EBADF:
    case ENOTSOCK:
    case EFAULT:
    case EINVAL:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

// Software transmit stamps, read from the error queue, without the packet looped back.
constexpr int transmit_stamp_flags =
    SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY;

// What one probe sent and what it has learnt so far.
struct exchange_state {
  echo_request request;
  std::int64_t sent_monotonic_ns = 0;
  std::int64_t sent_realtime_ns = 0;   // the clock just before sendto()
  std::int64_t transmit_stamp_ns = 0;  // the kernel's, when it gives one
  std::int64_t received_realtime_ns = 0;
  std::int64_t received_monotonic_ns = 0;

  // From the kernel's stamps where it gave them; a stamp outside the window that the monotonic
  // clock saw means the wall clock was stepped meanwhile, and the monotonic reading is used.
  std::int32_t round_trip_ms() const {
    const std::int64_t monotonic_ns = received_monotonic_ns - sent_monotonic_ns;
    const bool stamped_send =
        transmit_stamp_ns >= sent_realtime_ns && transmit_stamp_ns <= received_realtime_ns;
    std::int64_t elapsed_ns =
        received_realtime_ns - (stamped_send ? transmit_stamp_ns : sent_realtime_ns);
    if (received_realtime_ns == 0 || elapsed_ns < 0 || elapsed_ns > monotonic_ns)
      elapsed_ns = monotonic_ns;
    return static_cast<std::int32_t>(elapsed_ns / 1'000'000);
  }
};

std::int64_t remaining_ns(std::int64_t deadline_ns) {
  return deadline_ns - clock_ns(CLOCK_MONOTONIC);
}

}  // namespace

// The socket and what stays the same between its probes.
struct echo_socket::impl {
  const echo_socket_operations* socket_kind = nullptr;
  int fd = -1;
  bool failed = false;  // closed and opened anew at the next probe
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  std::uint32_t requests_sent = 0;  // on this socket
  exchange_state exchange;

  ~impl() { close_socket(); }

  void close_socket() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  bool ensure_socket();
  bool prepare_socket();
  void note_failure(int error);
  std::int32_t probe(in_addr_t target, int timeout_ms, int wake_fd);
  bool send(in_addr_t target);
  std::int32_t await_reply(int timeout_ms, int wake_fd);
  std::optional<std::int32_t> take_queued(short events, int timeout_ms, std::int64_t deadline_ns);
  std::optional<icmp_verdict> receive_one();
  std::optional<icmp_verdict> receive_error();
  icmp_verdict receive_reports();
  void drain_stale();
};

bool echo_socket::impl::ensure_socket() {
  const echo_socket_operations* wanted = chosen_echo_socket().usable;
  if (failed || wanted != socket_kind || requests_sent >= requests_per_socket) close_socket();
  failed = false;
  if (fd >= 0) return true;
  socket_kind = wanted;
  if (socket_kind == nullptr) return false;
  fd = socket_kind->open();
  if (fd < 0) return false;
  if (!prepare_socket()) {
    close_socket();
    return false;
  }
  await_receive_stamps();
  sequence = random_u16();
  requests_sent = 0;
  return true;
}

bool echo_socket::impl::prepare_socket() {
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) return false;
  // Optional: without transmit stamps the clock read just before sendto() stands in.
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &transmit_stamp_flags, sizeof transmit_stamp_flags);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socket_queue_bytes, sizeof socket_queue_bytes);
  if (socket_kind->reports_in_error_queue &&
      setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0)
    return false;
  const auto own_identifier = socket_kind->take_identifier(fd);
  if (!own_identifier) return false;
  identifier = *own_identifier;
  return true;
}

void echo_socket::impl::note_failure(int error) {
  if (is_local_fault(error)) failed = true;
}

// Replies and reports that came after their probe had ended are read and dropped before the next
// request, so that the wait for it starts with empty queues.
void echo_socket::impl::drain_stale() {
  received_message message;
  for (const int flags : {int{MSG_ERRQUEUE}, 0}) {
    for (int read = 0; read < stale_messages_read; ++read) {
      if (message.read(fd, flags) == 0) continue;
      note_failure(errno);
      if (errno == EAGAIN || errno == EWOULDBLOCK || failed) break;
    }
  }
}

bool echo_socket::impl::send(in_addr_t target) {
  exchange = exchange_state{};
  exchange.request = echo_request{target, identifier, ++sequence, {}};
  fill_random(exchange.request.payload);
  ++requests_sent;
  if (!socket_kind->select_messages(fd, identifier, sequence)) {
    failed = true;
    return false;
  }
  const auto packet = echo_request_bytes(exchange.request);
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = target;
  exchange.sent_monotonic_ns = clock_ns(CLOCK_MONOTONIC);
  exchange.sent_realtime_ns = clock_ns(CLOCK_REALTIME);
  const auto sent = sendto(fd, packet.data(), packet.size(), 0,
                           reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  if (sent < 0) note_failure(errno);
  return sent == static_cast<ssize_t>(packet.size());
}

// Reads one datagram; nullopt when there is nothing more to read now.
std::optional<icmp_verdict> echo_socket::impl::receive_one() {
  received_message message;
  if (message.read(fd, 0) != 0) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || is_local_fault(error)) {
      note_failure(error);
      return std::nullopt;
    }
    // A report pending on the socket surfaces once as an error of the next read, even while our
    // reply is queued behind it; the report itself waits in the error queue, to be judged there.
    return error == EINTR ? icmp_verdict::unrelated : receive_reports();
  }
  exchange.received_monotonic_ns = clock_ns(CLOCK_MONOTONIC);
  if ((message.header.msg_flags & MSG_TRUNC) != 0) return icmp_verdict::unrelated;
  const std::span<const std::uint8_t> datagram(message.data.data(), message.size);
  const icmp_verdict result =
      socket_kind->ip_header_received
          ? judge_ip_datagram(datagram, exchange.request)
          : judge_icmp_message(datagram, message.peer.sin_addr.s_addr, exchange.request);
  if (result == icmp_verdict::reply)
    exchange.received_realtime_ns = receive_stamp_of(message.header);
  return result;
}

// The error queue: our request's transmit stamp, and on the datagram path the reports that the
// kernel matched to our socket (checked to quote our request). Every entry is read, also one that
// is ignored: POLLERR stays set while the queue holds any.
std::optional<icmp_verdict> echo_socket::impl::receive_error() {
  received_message message;
  if (message.read(fd, MSG_ERRQUEUE) != 0) {
    if (errno == EINTR) return icmp_verdict::unrelated;
    note_failure(errno);
    return std::nullopt;
  }
  const auto entry = message.extended_error();
  if (!entry) return icmp_verdict::unrelated;
  const sock_extended_err& error = entry->error;
  if (error.ee_origin == SO_EE_ORIGIN_TIMESTAMPING && error.ee_info == SCM_TSTAMP_SND) {
    if (exchange.transmit_stamp_ns == 0) exchange.transmit_stamp_ns = message.transmit_stamp();
    return icmp_verdict::unrelated;
  }
  if (!socket_kind->reports_in_error_queue || error.ee_origin != SO_EE_ORIGIN_ICMP)
    return icmp_verdict::unrelated;
  const error_queue_report report{error.ee_type, error.ee_code, entry->offender,
                                  message.peer.sin_addr.s_addr};
  return judge_queued_report(
      report, std::span<const std::uint8_t>(message.data.data(), message.size), exchange.request);
}

// Every entry of the error queue now: an error when one of them is a report about our request.
icmp_verdict echo_socket::impl::receive_reports() {
  icmp_verdict verdict = icmp_verdict::unrelated;
  while (const auto seen = receive_error())
    if (*seen == icmp_verdict::error) verdict = icmp_verdict::error;
  return verdict;
}

// Reads what is queued now, until the deadline (a flood keeps the queue full); the probe's result
// once a reply or an error report is among it.
std::optional<std::int32_t> echo_socket::impl::take_queued(short events, int timeout_ms,
                                                           std::int64_t deadline_ns) {
  if ((events & POLLERR) != 0) {
    while (const auto seen = receive_error()) {
      if (*seen == icmp_verdict::error) return -1;
      if (remaining_ns(deadline_ns) <= 0) break;
    }
  }
  while (const auto seen = receive_one()) {
    if (*seen == icmp_verdict::error) return -1;
    // A wait may wake late: a reply is judged by its own round trip, not by when it was read.
    if (*seen == icmp_verdict::reply) {
      // The transmit stamp is queued when the request leaves, normally long before the reply.
      if (exchange.transmit_stamp_ns == 0)
        while (receive_error()) {
        }
      const std::int32_t round_trip = exchange.round_trip_ms();
      return round_trip < timeout_ms ? round_trip : -1;
    }
    if (remaining_ns(deadline_ns) <= 0) break;
  }
  return std::nullopt;
}

std::int32_t echo_socket::impl::await_reply(int timeout_ms, int wake_fd) {
  timeout_ms = timeout_ms > 0 ? timeout_ms : 0;
  const std::int64_t deadline_ns =
      exchange.sent_monotonic_ns + std::int64_t{timeout_ms} * 1'000'000;
  for (;;) {
    // At the deadline the queue is looked at once more without waiting.
    const std::int64_t left_ns = std::max<std::int64_t>(remaining_ns(deadline_ns), 0);
    std::array<pollfd, 2> watched{pollfd{fd, POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
    const timespec wait{static_cast<time_t>(left_ns / 1'000'000'000),
                        static_cast<long>(left_ns % 1'000'000'000)};
    const int ready = ppoll(watched.data(), wake_fd >= 0 ? 2 : 1, &wait, nullptr);
    if (ready < 0) {
      if (errno != EINTR) return -1;
      continue;
    }
    if (ready > 0) {
      if (watched[1].revents != 0) return -1;
      if ((watched[0].revents & POLLNVAL) != 0) {
        failed = true;
        return -1;
      }
      if (const auto result = take_queued(watched[0].revents, timeout_ms, deadline_ns))
        return *result;
      if (failed) return -1;
    }
    if (left_ns == 0) return -1;
  }
}

std::int32_t echo_socket::impl::probe(in_addr_t target, int timeout_ms, int wake_fd) {
  if (!ensure_socket()) return -1;
  drain_stale();
  if (failed || !send(target)) return -1;
  return await_reply(timeout_ms, wake_fd);
}

namespace {

// Echo sockets shared by callers that bring none of their own: each call takes one that no other
// call is using, preferring the one its thread used last, so that a thread that keeps probing keeps
// its socket.
class echo_socket_pool {
public:
  std::int32_t probe(std::string_view host, int timeout_ms, const probe_cancel* cancel) {
    entry& mine = take();
    const std::int32_t result = mine.prober.probe(host, timeout_ms, cancel);
    const std::lock_guard lock(mutex_);
    mine.busy = false;
    return result;
  }

private:
  struct entry {
    echo_socket prober;
    std::thread::id last_user;
    bool busy = false;
  };

  entry& take() {
    const std::lock_guard lock(mutex_);
    const auto me = std::this_thread::get_id();
    entry* chosen = nullptr;
    for (auto& candidate : entries_) {
      if (candidate->busy) continue;
      if (chosen == nullptr || candidate->last_user == me) chosen = candidate.get();
    }
    if (chosen == nullptr) chosen = entries_.emplace_back(std::make_unique<entry>()).get();
    chosen->busy = true;
    chosen->last_user = me;
    return *chosen;
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<entry>> entries_;
};

// Kept for the life of the process: probes may still run on detached threads at exit.
echo_socket_pool& shared_pool() {
  static auto* pool = new echo_socket_pool;
  return *pool;
}

}  // namespace

echo_socket::echo_socket() : impl_(std::make_unique<impl>()) {}

echo_socket::~echo_socket() = default;

std::int32_t echo_socket::probe(std::string_view host_text, int timeout_ms,
                                const probe_cancel* cancel) {
  if (chosen_echo_socket().usable == nullptr) return -1;
  if (cancel != nullptr && cancel->cancelled()) return -1;
  const auto target = resolve_ipv4(std::string(host_text));
  if (!target || (cancel != nullptr && cancel->cancelled())) return -1;
  return impl_->probe(*target, timeout_ms, cancel != nullptr ? cancel->wake_fd() : -1);
}

std::int32_t pooled_echo_probe(std::string_view host_text, int timeout_ms) {
  return shared_pool().probe(host_text, timeout_ms, nullptr);
}

std::int32_t pooled_echo_probe(std::string_view host_text, int timeout_ms,
                               const probe_cancel& cancel) {
  return shared_pool().probe(host_text, timeout_ms, &cancel);
}

echo_availability check_echo_available() {
  const echo_socket_choice choice = chosen_echo_socket();
  echo_availability result;
  result.kind = choice.kind();
  result.available = choice.usable != nullptr;
  if (!result.available) {
    result.reason =
        echo_refusal_reason(choice.open_error(echo_socket_kind::datagram),
                            choice.open_error(echo_socket_kind::raw), current_ping_group_range());
    result.fixes = echo_refusal_fixes(own_program_path());
  }
  return result;
}

}  // namespace quorvel

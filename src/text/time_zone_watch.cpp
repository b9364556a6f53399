#include "text/time_zone_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace quorvel {

namespace {

constexpr std::uint32_t link_events =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB;
// IN_ATTRIB includes a change of the link count: the file replaced by a rename over it.
constexpr std::uint32_t target_events =
    IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

time_zone_watch::time_zone_watch(std::string link) : link_(std::move(link)) {
  const std::size_t slash = link_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : link_.substr(0, slash + 1);
  link_name_ = slash == std::string::npos ? link_ : link_.substr(slash + 1);
  descriptor_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor_ < 0) return;
  folder_watch_ = inotify_add_watch(descriptor_, folder.c_str(), link_events | IN_DONT_FOLLOW);
  if (folder_watch_ < 0) {
    close(descriptor_);
    descriptor_ = -1;
    return;
  }
  watch_target();
}

time_zone_watch::~time_zone_watch() {
  if (descriptor_ >= 0) close(descriptor_);
}

// inotify_add_watch follows the link: the watch is on the zone file it names now.
void time_zone_watch::watch_target() {
  const int watch = inotify_add_watch(descriptor_, link_.c_str(), target_events);
  if (target_watch_ >= 0 && target_watch_ != watch) inotify_rm_watch(descriptor_, target_watch_);
  target_watch_ = watch;
}

bool time_zone_watch::read_events() {
  bool relevant = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t size = read(descriptor_, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) break;  // EAGAIN: nothing more
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->wd == folder_watch_ && event->len > 0 && link_name_ == event->name)
        relevant = true;
      if (event->wd == target_watch_ || (event->mask & IN_Q_OVERFLOW) != 0) relevant = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return relevant;
}

bool time_zone_watch::changed() {
  if (descriptor_ < 0) return true;
  const bool relevant = read_events();
  if (relevant) watch_target();
  return std::exchange(first_, false) || relevant;
}

void refresh_time_zone() {
  thread_local time_zone_watch watch;
  thread_local bool zone_variable_was_set = false;
  const bool zone_variable_set = std::getenv("TZ") != nullptr;
  const bool variable_came_or_went = zone_variable_set || zone_variable_was_set;
  zone_variable_was_set = zone_variable_set;
  // The watch is read even when TZ decides, so that it never reports an old change later.
  const bool file_changed = watch.changed();
  if (variable_came_or_went || file_changed) ::tzset();
}

}  // namespace quorvel

// Whether the local time zone may have changed, told without the file check that tzset() makes
// at every call: with TZ unset, glibc stats /etc/localtime each time, a path walk through the
// zone database that costs more than the rest of reading the clock. An inotify watch on the link
// and on the file it names tells the same for a read of an idle descriptor.
#pragma once

#include <string>

namespace quorvel {

class time_zone_watch {
public:
  // `link`: the zone setting, a link to a zone file (or the file itself), possibly missing.
  explicit time_zone_watch(std::string link = "/etc/localtime");
  ~time_zone_watch();
  time_zone_watch(const time_zone_watch&) = delete;
  time_zone_watch& operator=(const time_zone_watch&) = delete;

  // True at the first call, whenever the watch could not be set up, and when the link was made,
  // replaced or removed, or the file it names was written, replaced or removed, since the last
  // call. Changes elsewhere in the link's folder do not count.
  bool changed();

private:
  bool read_events();
  void watch_target();

  std::string link_;
  std::string link_name_;
  int descriptor_ = -1;
  int folder_watch_ = -1;
  int target_watch_ = -1;
  bool first_ = true;
};

// Calls tzset() when the zone may have changed since this thread last asked: always while TZ is
// set (glibc then compares texts only), once when it is unset, and on a change the watch tells.
void refresh_time_zone();

}  // namespace quorvel

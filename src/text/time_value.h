// The one time value of the program: UTC seconds and the local zone's offset from UTC when it was
// taken, so that its time stamp stays the local time it was, whatever the zone does later (a
// daylight-saving change, a move across zones). Probes, episode starts and the run's start keep it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct time_value {
  std::int64_t utc_seconds = 0;
  std::int32_t utc_offset_seconds = 0;
  bool operator==(const time_value&) const = default;
};

// Now, in whole seconds, with the zone as it is now.
time_value time_now();

inline constexpr std::size_t time_stamp_length = 19;  // "yyyy-MM-dd HH:mm:ss"

// The local time stamp of `time`, as the logs and lists write it.
std::string stamp_text(const time_value& time);
// Into a buffer of time_stamp_length characters, without allocating.
void write_stamp_text(const time_value& time, char* out);
// The time whose stamp_text is `stamp` ("yyyy-MM-dd HH:mm:ss") at the given offset; none when
// `stamp` is not such a text.
std::optional<time_value> time_of_stamp(std::string_view stamp,
                                        std::int32_t utc_offset_seconds = 0);
// The local time as yyyyMMdd-HHmmss, for file names.
std::string file_stamp_text(const time_value& time);

}  // namespace quorvel

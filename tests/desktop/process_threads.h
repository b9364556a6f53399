// How many threads the test process has now: a worker that was let go, or one that ended.
#pragma once

#include <cstddef>
#include <filesystem>

inline std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

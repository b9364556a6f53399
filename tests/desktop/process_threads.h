// How many threads the test process has now: a worker that was let go, or one that ended.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

inline std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// How many of them carry this name (their comm, as top and perf show it).
inline std::size_t threads_named(const std::string& name) {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string seen;
    if (std::getline(comm, seen) && seen == name) ++count;
  }
  return count;
}

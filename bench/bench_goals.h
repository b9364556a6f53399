// A benchmark's goals: each figure is printed beside its goal with "ok" or "MISSED", and the
// program exits 1 when any goal was missed, so that the script or the person running it cannot
// overlook a miss among the figures.
#pragma once

namespace quorvel::bench {

class goals {
public:
  // "ok" or "MISSED", to print after the figure; a miss is remembered.
  const char* verdict(bool met) {
    missed_ = missed_ || !met;
    return met ? "ok" : "MISSED";
  }
  // For a failure that is no figure (an export that failed, a list not filled).
  void missed() { missed_ = true; }
  int exit_code() const { return missed_ ? 1 : 0; }

private:
  bool missed_ = false;
};

}  // namespace quorvel::bench

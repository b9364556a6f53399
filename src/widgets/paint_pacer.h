// Lets the two channels' results share one repaint of a window. What a repaint costs is mostly
// its cycle (the backing store's preparation, a round trip to the display, the flush), hardly the
// few widgets a result changes; and the channels tick independently, so each result would repaint
// every window on its own. A repaint that only shows one channel's result is held until the other
// channel's result is in as well, at most `hold_limit`: the window then shows both in one cycle.
// Nothing else waits: input anywhere in the program, a blinking caret in the window, or the run
// winding down lets a held repaint through at once, and no repaint is held outside a run.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <vector>

namespace quorvel {

class paint_pacer : public QObject {
public:
  explicit paint_pacer(QObject* parent = nullptr,
                       std::chrono::milliseconds hold_limit = std::chrono::milliseconds(1000));
  ~paint_pacer() override;

  // A top-level window whose repaints are paced from now on, until it is destroyed.
  void watch(QWidget* window);
  // Results are held only while a run goes on; the end of a run lets held repaints through.
  void set_run_going(bool going);
  // A channel's result has been shown: called after the tick has updated the widgets.
  void result_arrived(std::size_t channel);
  // Whether a repaint of `window` is held now.
  bool holding(const QWidget* window) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct paced_window {
    QPointer<QWidget> window;
    unsigned results = 0;  // one bit per channel whose result came since the window's last paint
    bool held = false;
    bool let_through = false;  // the next repaint request is the release of a held one
  };

  paced_window* find(const QObject* window);
  bool should_hold(const paced_window& paced) const;
  void hold(paced_window& paced);
  void release_all();

  std::vector<paced_window> windows_;
  bool run_going_ = false;
  bool watching_input_ = false;
  QTimer limit_timer_;
};

}  // namespace quorvel

// One probe channel's timer and worker: at each timer event the run model begins a tick, the probe
// runs off the GUI thread, and its result goes back to the model, which says whether to re-arm.
#pragma once

#include "monitor/run_session.h"
#include "system/channel_probe.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <memory>

namespace quorvel {

// The timer (objectName `时钟_wg` / `时钟_ww`, precise, stopped until arm()) and the tick of one
// channel. All program state stays on the GUI thread; only the probe runs elsewhere, on the
// channel's one worker thread, which lives as long as the cycle and so keeps the prober's socket.
class probe_cycle : public QObject {
  Q_OBJECT
public:
  probe_cycle(run_session& session, std::size_t channel, channel_probe prober,
              QObject* parent = nullptr);
  ~probe_cycle() override;  // ends the worker, abandoning a probe under way at once; no late
                            // result is handled

  QTimer& timer();
  // The start button: first tick 1000 ms from now. During a tick it does nothing: the tick's end
  // re-arms the timer while a run is on.
  void arm();
  // The machine goes to sleep: the timer stops, and a probe under way is dropped without a
  // result. Until resume() nothing ticks.
  void hold();
  // After the wake: a channel that was in its run ticks again at once.
  void resume();
  bool busy() const;     // a tick is under way
  bool stopped() const;  // timer stopped and no tick under way

signals:
  void tick_finished();  // after the tick's last step (and the re-arm or the wind-down)
  void wound_down();     // after the stop text was appended

private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace quorvel

// `win_chart`: the round-trip times of the run over time, the gateway above, the external host
// below, drawn from the probe records one pixel column at a time; the stretches not monitored
// (the machine asleep, the program stopped) as grey bands behind them.
#pragma once

#include "monitor/column_extremes.h"
#include "monitor/probe_record.h"
#include "monitor/run_events.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

struct chart_source {
  const probe_record_list* records = nullptr;
  // A channel's high-ping threshold while its recording box is ticked, else nothing.
  std::function<std::optional<std::int32_t>(std::size_t channel)> high_ping_threshold;
  // The stretches not monitored so far, in time order; asked at every repaint, so that one noted
  // while the window is open shows at its next refresh. None when unset.
  std::function<std::vector<unmonitored_stretch>()> unmonitored;
};

class chart_plot;

class chart_window : public QWidget {
  Q_OBJECT
public:
  chart_window(QWidget* owner, chart_source source);

  // The UTC span shown, and whether it follows the end of the run.
  time_span view_span() const;
  bool follows_end() const;
  // The text of the last hover tooltip.
  QString hover_text() const;
  // The chart as a PNG, written to a temporary file and renamed; says why when it fails.
  bool save_image(const QString& path);

  // Where "保存图片…" saves; asks with a file dialog unless set (tests set it). An empty path
  // saves nothing.
  static void set_image_path_chooser(std::function<QString(QWidget* parent)> chooser);

public slots:
  void show_last_5_minutes();
  void show_last_hour();
  void show_all();
  // Follows the end now if it does: the run calls it after each result, the timer a second after
  // the last call.
  void refresh();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void choose_and_save();

  chart_plot* plot_ = nullptr;
  const probe_record_list* records_ = nullptr;
  QTimer refresh_timer_;
};

// Opens `win_chart` owned by `owner`, or raises the one that is open. Returns the window.
chart_window* show_chart_window(QWidget* owner, chart_source source);

}  // namespace quorvel

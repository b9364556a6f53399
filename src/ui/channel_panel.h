// The controls of one probe channel in the main window, built from that channel's table row: it
// draws the steps of the run model for its channel and reads the record options for it.
#pragma once

#include "monitor/episode_recorder.h"
#include "monitor/latency_stats.h"
#include "monitor/run_session.h"
#include "settings/options.h"
#include "widgets/caption_frame.h"
#include "widgets/counter_box.h"
#include "widgets/integer_edit.h"
#include "widgets/log_view.h"
#include "widgets/summary_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace quorvel {

// Where the gateway and the external channel differ in the window; their texts are the
// channel_table's, their keys the settings options'.
struct channel_layout {
  int group_left;  // of `分组框_wg` / `分组框_ww`
  std::array<const char*, latency_class_count> counter_labels;  // label names, class order
  int first_row_label_width;                 // the two first-row labels differ between channels
  std::array<const char*, 4> option_labels;  // per recording row: before its list, after it
  int log_left;
};

extern const std::array<channel_layout, probe_channel_count> channel_layouts;

// One channel's recording of one episode kind: its switch, the options it locks and its keys.
struct record_option {
  episode_kind kind = episode_kind::high_ping;
  QCheckBox* record_box = nullptr;
  integer_edit* threshold = nullptr;  // high ping only
  QComboBox* ignore_list = nullptr;
  QPushButton* records_button = nullptr;
  option_key start_key;
  option_key ignore_key;
  option_key threshold_key;  // high ping only
};

class channel_panel : public run_observer {
public:
  channel_panel(QWidget* window, std::size_t channel_index, const probe_log& log);

  const channel_layout& layout() const { return layout_; }
  const channel_texts& texts() const { return channel_table[channel_index_]; }
  caption_frame* group() const { return group_; }
  log_view* log() const { return log_; }
  record_option& option(episode_kind kind);
  std::array<record_option, episode_kind_count>& options() { return options_; }
  tracker_settings read_tracker_settings(episode_kind kind) const;

  // run_observer, for this panel's channel
  void run_reset() override;
  void class_count_changed(std::size_t channel, int latency_class, std::int32_t count) override;
  void episode_recorded(std::size_t channel, episode_kind kind, const episode_record&) override;
  void summary_changed(std::size_t channel, const std::string& text) override;
  void caption_changed(std::size_t channel, const std::string& text) override;
  void probe_logged(std::size_t channel, std::int32_t result, const time_value&) override;
  void log_text_appended(std::size_t channel, const std::string& text) override;

private:
  void build_counters();
  void build_options();
  void build_log(QWidget* window);

  const std::size_t channel_index_;
  const channel_layout& layout_;
  caption_frame* group_ = nullptr;
  std::array<counter_box*, latency_class_count> counters_{};
  summary_box* summary_ = nullptr;
  log_view* log_ = nullptr;
  std::array<record_option, episode_kind_count> options_;
};

// The program's fonts: 14 px for every control, 19 px for the summary boxes.
QFont window_font(int pixel_size = 14);

// Creates a child with its objectName and absolute geometry.
template <class Widget>
Widget* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* place_label(QWidget* parent, const char* name, int left, int top, int width, int height,
                    const char* text);

}  // namespace quorvel

#include "ui/tray_icon.h"

#include "monitor/channels.h"
#include "text/conversions.h"
#include "ui/float_window.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>

namespace quorvel {

namespace {

constexpr QColor idle_background{0xA0, 0xA0, 0xA0};
constexpr QColor idle_bars{0x50, 0x50, 0x50};
constexpr QColor frame_colour{0x80, 0xA0, 0x80};  // the program icon's frame
constexpr int icon_size = 64;

// Position from best (0) to worst (4).
int badness(int level) { return level <= 0 ? 4 : std::min(level, 4) - 1; }

// The program icon's shape: a framed rounded square with four falling bars, here in one colour
// pair.
QPixmap draw_icon(const QColor& background, const QColor& bars) {
  QPixmap pixmap(icon_size, icon_size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(frame_colour, 3));
  painter.setBrush(background);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
  painter.setPen(Qt::NoPen);
  painter.setBrush(bars);
  for (const QRect& bar : {QRect(11, 14, 9, 38), QRect(22, 26, 9, 26), QRect(33, 36, 9, 16),
                           QRect(44, 44, 9, 8), QRect(9, 52, 46, 2)})
    painter.drawRect(bar);
  return pixmap;
}

std::string loss_percent(const latency_stats& stats) {
  if (stats.probe_count <= 0) return "0.00%";
  const double lost = stats.class_counts[timeout_class];
  return number_to_fixed_text(lost * 100.0 / stats.probe_count, 2) + "%";
}

}  // namespace

int worse_level(int a, int b) { return badness(a) >= badness(b) ? a : b; }

tray_icon::tray_icon(QWidget* main_window)
    : QObject(main_window), main_window_(main_window), menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("menu_tray"));
  show_item_ = new QAction(QStringLiteral("显示主窗口"), this);
  show_item_->setObjectName(QStringLiteral("act_tray_show"));
  connect(show_item_, &QAction::triggered, this, [this] { raise_main_window(); });
  quit_item_ = new QAction(QStringLiteral("退出"), this);
  quit_item_->setObjectName(QStringLiteral("act_tray_quit"));
  connect(quit_item_, &QAction::triggered, main_window_, &QWidget::close);
  dock();
}

bool tray_icon::dock() {
  if (system_icon_) return true;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  system_icon_ = std::make_unique<QSystemTrayIcon>();
  system_icon_->setObjectName(QStringLiteral("tray_icon"));
  system_icon_->setContextMenu(menu_.get());
  connect(system_icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
              raise_main_window();
          });
  refresh();
  system_icon_->show();
  return true;
}

tray_icon::~tray_icon() = default;

void tray_icon::set_items(const QList<QAction*>& items) {
  menu_->clear();
  for (QAction* item : items) {
    if (item) {
      menu_->addAction(item);
    } else {
      menu_->addSeparator();
    }
  }
}

void tray_icon::set_running(bool running) {
  if (running) channels_ = {};
  running_ = running;
  refresh();
}

void tray_icon::show_result(std::size_t channel, std::int32_t result, int latency_level,
                            const latency_stats& stats) {
  channel_state& state = channels_.at(channel);
  state.result = result;
  state.latency_level = latency_level;
  state.stats = stats;
  refresh();
}

const level_colours* tray_icon::shown_colours() const {
  if (!running_) return nullptr;
  std::optional<int> level;
  for (const channel_state& state : channels_)
    if (state.result)
      level = level ? worse_level(*level, state.latency_level) : state.latency_level;
  return level ? colours_of_level(std::min(*level, 4)) : nullptr;
}

QColor tray_icon::colour() const {
  const level_colours* colours = shown_colours();
  return colours ? colours->background : idle_background;
}

QIcon tray_icon::icon() const {
  const level_colours* colours = shown_colours();
  return QIcon(colours ? draw_icon(colours->background, colours->text)
                       : draw_icon(idle_background, idle_bars));
}

QString tray_icon::tool_tip() const {
  QString text = running_ ? QStringLiteral("Quorvel 正在测试") : QStringLiteral("Quorvel 未在测试");
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    const channel_state& state = channels_[i];
    std::string line = channel_table[i].float_prefix;
    if (!state.result) {
      line += "N/A";
    } else {
      line += *state.result < 0 ? "超时" : int_to_text(*state.result) + "ms";
      line += "  丢包: " + loss_percent(state.stats);
    }
    text += QLatin1Char('\n') + QString::fromStdString(line);
  }
  return text;
}

QMenu* tray_icon::menu() const { return menu_.get(); }

QAction* tray_icon::item(const QString& name) const {
  const QList<QAction*> items = menu_->actions();
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&name](QAction* each) { return each->objectName() == name; });
  return found == items.end() ? nullptr : *found;
}

QSystemTrayIcon* tray_icon::system_icon() const { return system_icon_.get(); }

void tray_icon::raise_main_window() {
  if (main_window_->isMinimized()) {
    main_window_->showNormal();
  } else {
    main_window_->show();
  }
  main_window_->raise();
  main_window_->activateWindow();
}

// Only what differs is set: the tray takes a set icon or tip as new (the desktop's panel reads
// it again over the bus), and two results a second seldom change the icon's colour.
void tray_icon::refresh() {
  if (!system_icon_) return;
  const level_colours* colours = shown_colours();
  if (icon_colours_ != colours) {
    system_icon_->setIcon(icon());
    icon_colours_ = colours;
  }
  const QString tip = tool_tip();
  if (tip != system_icon_->toolTip()) system_icon_->setToolTip(tip);
}

}  // namespace quorvel

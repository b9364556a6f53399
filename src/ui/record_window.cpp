#include "ui/record_window.h"

#include "widgets/caption_frame.h"
#include "widgets/fonts.h"
#include "widgets/placement.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>

namespace quorvel {

namespace {

// The client area that a 665 x 509 window with a fixed single frame and a title bar leaves.
constexpr QSize client_size{659, 480};
constexpr QSize group_size{320, 232};
constexpr QRect list_place{9, 16, 296, 208};
constexpr QSize label_size{48, 32};

// One box per record list, in the order of `record_lists`. Every "无数据" label except the first
// belongs to the window itself rather than to its group box.
// The captions and list names come from the channel and kind of each list.
struct record_box_form {
  const char* group_name;
  QPoint group_place;
  const char* label_name;
  bool label_in_group;
  QPoint label_place;
};
constexpr record_box_form record_box_forms[] = {
    {"分组框1", {5, 6}, "标签1", true, {123, 98}},
    {"分组框2", {6, 239}, "标签2", false, {128, 344}},
    {"分组框4", {333, 5}, "标签3", false, {456, 104}},
    {"分组框3", {334, 238}, "标签4", false, {464, 336}},
};
static_assert(std::size(record_box_forms) == std::tuple_size_v<record_lists>);

const channel_texts& channel_of_list(std::size_t list) {
  return channel_table[list / episode_kind_count];
}
const episode_kind_texts& kind_of_list(std::size_t list) {
  return episode_kind_table[list % episode_kind_count];
}
QString list_caption(std::size_t list) {
  return QString::fromUtf8(channel_of_list(list).name) +
         QString::fromUtf8(kind_of_list(list).list_title);
}
QString list_name(std::size_t list) {
  return QStringLiteral("list_%1_%2")
      .arg(QString::fromUtf8(channel_of_list(list).infix),
           QString::fromUtf8(kind_of_list(list).infix));
}

class record_window : public QWidget {
public:
  explicit record_window(QWidget* owner)
      : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    owner->installEventFilter(this);
  }

protected:
  // An owned window goes when its owner is closed or hidden, not only when it is destroyed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Hide && !event->spontaneous()) close();
    return QWidget::eventFilter(watched, event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
};

// A line that keeps only its record and writes its text when the list box asks for it: a long
// list then costs little more than the records themselves.
class record_line_item : public QListWidgetItem {
public:
  // A copy: the window shows the list as it was when it opened.
  explicit record_line_item(const episode_record& record) : record_(record) {}

  const episode_record& record() const { return record_; }

  QVariant data(int role) const override {
    if (role != Qt::DisplayRole) return QListWidgetItem::data(role);
    return QString::fromStdString(record_line(record_));
  }

private:
  episode_record record_;
};

void fill_record_list(QListWidget* list, const std::vector<episode_record>& records,
                      QLabel* label) {
  label->setVisible(records.empty());
  list->clear();
  for (const episode_record& record : records) list->addItem(new record_line_item(record));
}

void add_record_box(QWidget* window, std::size_t list_index,
                    const std::vector<episode_record>* records) {
  const record_box_form& form = record_box_forms[list_index];
  auto* group = new caption_frame(list_caption(list_index), window);
  group->setObjectName(QString::fromUtf8(form.group_name));
  group->setGeometry(QRect(form.group_place, group_size));
  auto* list = new QListWidget(group);
  list->setObjectName(list_name(list_index));
  list->setGeometry(list_place);
  list->setUniformItemSizes(true);  // keeps long lists quick to fill and to scroll
  // Made after the list (and raised), so the label lies over it.
  auto* label = new QLabel(QString::fromUtf8("无数据"), form.label_in_group ? group : window);
  label->setObjectName(QString::fromUtf8(form.label_name));
  label->setGeometry(QRect(form.label_place, label_size));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->raise();
  static const std::vector<episode_record> no_records;
  fill_record_list(list, records ? *records : no_records, label);
}

// What the lists show, in the window's list order.
record_list_copies shown_records(QWidget* window) {
  record_list_copies shown;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto* list = window->findChild<QListWidget*>(list_name(i));
    for (int row = 0; list && row < list->count(); ++row)
      shown[i].push_back(static_cast<const record_line_item*>(list->item(row))->record());
  }
  return shown;
}

void add_export_menu(QWidget* window, const record_export_handler& export_all) {
  auto* action = new QAction(QString::fromUtf8("导出全部记录…"), window);
  action->setObjectName("act_export_records");
  QObject::connect(action, &QAction::triggered, window,
                   [window, export_all] { export_all(window, shown_records(window)); });
  for (QListWidget* list : window->findChildren<QListWidget*>()) {
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->addAction(action);
  }
}

QWidget* open_record_window(QWidget* owner) {
  for (QObject* child : owner->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && widget->isWindow() && widget->objectName() == QLatin1String("win_records")) {
      return widget;
    }
  }
  return nullptr;
}

void bring_forward(QWidget* window) {
  if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->show();
    window->raise();
  }
  window->activateWindow();
}

}  // namespace

QWidget* show_record_window(QWidget* owner, const record_lists& lists,
                            record_export_handler export_all) {
  if (QWidget* open = open_record_window(owner)) {
    bring_forward(open);
    return open;
  }
  auto* window = new record_window(owner);
  window->setObjectName("win_records");
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QString::fromUtf8("记录列表"));
  window->setFont(chinese_font(14));
  window->setFixedSize(client_size);
  for (std::size_t i = 0; i < lists.size(); ++i) add_record_box(window, i, lists[i]);
  if (export_all) add_export_menu(window, export_all);
  fit_texts(window);
  centre_on_screen(window, owner->screen());
  window->show();
  return window;
}

}  // namespace quorvel

#include "ui/options_window.h"

#include "settings/autostart_entry.h"
#include "settings/options.h"
#include "ui/channel_panel.h"
#include "widgets/fonts.h"
#include "widgets/placement.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace quorvel {

options_window::options_window(QWidget* owner, options_window_setup setup)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      setup_(std::move(setup)) {
  setObjectName(QStringLiteral("win_options"));
  setWindowTitle(QStringLiteral("选项"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(window_font());
  build();
  refresh();
}

void options_window::build() {
  auto* layout = new QVBoxLayout(this);
  autostart_ = new QCheckBox(QStringLiteral("登录时自动启动并开始测试"), this);
  autostart_->setObjectName(QStringLiteral("chk_autostart"));
  connect(autostart_, &QCheckBox::clicked, this, &options_window::on_autostart_clicked);
  layout->addWidget(autostart_);

  tray_close_ = new QCheckBox(QStringLiteral("关闭主窗口时隐藏到托盘"), this);
  tray_close_->setObjectName(QStringLiteral("chk_tray_close"));
  connect(tray_close_, &QCheckBox::clicked, this, [this](bool on) {
    write_number_option(setup_.settings_file, options::tray_close(), on ? 1 : 0);
  });
  layout->addWidget(tray_close_);
  tray_note_ = new QLabel(QStringLiteral("桌面没有提供系统托盘，无法隐藏到托盘。"), this);
  tray_note_->setObjectName(QStringLiteral("lbl_tray_note"));
  tray_note_->setWordWrap(true);
  tray_note_->setIndent(20);
  layout->addWidget(tray_note_);

  auto* history_row = new QHBoxLayout;
  auto* history_label = new QLabel(QStringLiteral("历史保留天数："), this);
  history_days_ = new QSpinBox(this);
  history_days_->setObjectName(QStringLiteral("spin_history_days"));
  history_days_->setRange(options::history_days().lowest, options::history_days().highest);
  history_days_->setSpecialValueText(QStringLiteral("全部保留"));
  history_days_->setKeyboardTracking(false);  // stored once the number is typed whole
  history_label->setBuddy(history_days_);
  connect(history_days_, &QSpinBox::valueChanged, this, [this](int days) {
    write_number_option(setup_.settings_file, options::history_days(), days);
  });
  history_row->addWidget(history_label);
  history_row->addWidget(history_days_);
  history_row->addStretch();
  layout->addLayout(history_row);
  auto* history_note = new QLabel(QStringLiteral("（0 表示全部保留）"), this);
  history_note->setObjectName(QStringLiteral("lbl_history_note"));
  layout->addWidget(history_note);

  auto* buttons = new QDialogButtonBox(this);
  auto* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("btn_close"));
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  layout->addStretch();
  layout->addWidget(buttons);
}

bool options_window::tray_available() const {
  return setup_.tray_available ? setup_.tray_available() : QSystemTrayIcon::isSystemTrayAvailable();
}

void options_window::refresh() {
  autostart_->setEnabled(!setup_.autostart_path.empty());
  autostart_->setChecked(autostart::in_effect(setup_.autostart_path));
  const bool tray = tray_available();
  tray_close_->setEnabled(tray);
  tray_note_->setVisible(!tray);
  tray_close_->setChecked(read_number_option(setup_.settings_file, options::tray_close()) != 0);
  const QSignalBlocker quiet(history_days_);  // showing the stored value stores nothing
  history_days_->setValue(read_number_option(setup_.settings_file, options::history_days()));
}

void options_window::on_autostart_clicked(bool on) {
  const bool done = on ? autostart::enable(setup_.autostart_path, setup_.program_path)
                       : autostart::disable(setup_.autostart_path);
  if (!done) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("温馨提示："),
                    QStringLiteral("无法%1自动启动项：\n%2")
                        .arg(on ? QStringLiteral("写入") : QStringLiteral("删除"),
                             QString::fromStdString(setup_.autostart_path)),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msg_autostart_failed"));
    box.exec();
  }
  autostart_->setChecked(autostart::in_effect(setup_.autostart_path));
}

void options_window::showEvent(QShowEvent* event) {
  refresh();
  QWidget::showEvent(event);
}

void options_window::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

options_window* show_options_window(QWidget* owner, options_window_setup setup) {
  if (auto* open = owner->findChild<options_window*>(QString(), Qt::FindDirectChildrenOnly)) {
    bring_to_front(open);
    return open;
  }
  auto* window = new options_window(owner, std::move(setup));
  fit_texts(window);
  window->adjustSize();
  centre_on_screen(window, owner->screen());
  window->show();
  return window;
}

}  // namespace quorvel

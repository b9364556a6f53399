#include "widgets/fonts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvel {

// ---- the Chinese font ----

namespace {

// The faces of Debian's Chinese font packages, Simplified Chinese variants only.
const char* const known_chinese_families[] = {
    "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC", "Source Han Sans CN",
    "WenQuanYi Zen Hei",   "AR PL UMing CN",   "AR PL UKai CN",      "Droid Sans Fallback",
};

bool names_simplified_chinese(const QString& family) {
  return family.endsWith(QLatin1String(" SC")) || family.endsWith(QLatin1String(" CN")) ||
         family.contains(QLatin1String("GB"));
}

}  // namespace

QStringList chinese_font_families() {
  QStringList families;
  for (const char* family : known_chinese_families) families << QString::fromLatin1(family);
  // Any other face that covers Simplified Chinese, those that name it first, as a last resort.
  QStringList others = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  std::stable_partition(others.begin(), others.end(), names_simplified_chinese);
  for (const QString& family : others)
    if (!families.contains(family)) families << family;
  return families;
}

QFont chinese_font(int pixel_size) {
  QFont font;
  font.setFamilies(chinese_font_families());
  font.setPixelSize(pixel_size);
  font.setWeight(QFont::Normal);
  // Chinese, digits and Latin need no shaping beyond each glyph's advance and kerning: laying
  // out the texts that change with every probe then skips the shaper, most of their cost.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// ---- fitting texts ----

namespace {

constexpr int min_stretch = 80;  // narrower than this a Chinese face gets hard to read
constexpr int stretch_step = 5;
constexpr int min_pixel_size = 8;
// Glyphs drawn at a scale factor other than 1 may reach a fraction of a pixel further.
constexpr qreal ink_allowance = 1;

QString without_trailing_blanks(QString text) {
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

// How far the ink of `text` reaches from where its drawing starts. Trailing blanks may run under
// a neighbour; they are left out, as some faces give a blank a box of its own.
qreal ink_right(const QFontMetricsF& metrics, const QString& text) {
  const QString inked = without_trailing_blanks(text);
  return inked.isEmpty() ? 0 : metrics.tightBoundingRect(inked).right();
}

// A centred text must fit with its whole advance, or it would no longer be centred.
enum class measure { ink, advance };

bool texts_fit(const QFont& font, const QStringList& texts, qreal width, measure by) {
  const QFontMetricsF metrics(font);
  return std::all_of(texts.begin(), texts.end(), [&](const QString& text) {
    const qreal extent =
        by == measure::ink ? ink_right(metrics, text) : metrics.horizontalAdvance(text.trimmed());
    return extent <= width;
  });
}

int pixel_size_of(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

QFont fit_font(const QFont& font, const QStringList& texts, qreal width, measure by) {
  if (texts_fit(font, texts, width, by)) return font;
  QFont fitted = font;
  for (int stretch = 100 - stretch_step; stretch >= min_stretch; stretch -= stretch_step) {
    fitted.setStretch(stretch);
    if (texts_fit(fitted, texts, width, by)) return fitted;
  }
  for (int size = pixel_size_of(font) - 1; size >= min_pixel_size; --size) {
    fitted.setPixelSize(size);
    if (texts_fit(fitted, texts, width, by)) return fitted;
  }
  return fitted;
}

}  // namespace

QFont font_fitting_width(const QFont& font, const QStringList& texts, qreal width) {
  return fit_font(font, texts, width, measure::ink);
}

namespace {

// Where a control draws its text, in the control's own coordinates.
struct text_place {
  QRect area;
  QString text;
  bool centred = false;
};

QStyleOptionButton button_option(const QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  if (const auto* push = qobject_cast<const QPushButton*>(button)) {
    if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
  }
  return option;
}

std::optional<text_place> text_place_of(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    if (label->text().isEmpty() || label->wordWrap()) return std::nullopt;
    const int margin = label->margin() + std::max(label->indent(), 0);
    return text_place{label->contentsRect().adjusted(margin, 0, -margin, 0), label->text(),
                      bool(label->alignment() & Qt::AlignHCenter)};
  }
  if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
    if (box->text().isEmpty()) return std::nullopt;
    const QStyleOptionButton option = button_option(box);
    return text_place{box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box),
                      box->text(), false};
  }
  if (const auto* button = qobject_cast<const QPushButton*>(control)) {
    if (button->text().isEmpty()) return std::nullopt;
    const QStyleOptionButton option = button_option(button);
    return text_place{
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button),
        button->text(), true};
  }
  return std::nullopt;
}

bool has_text(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    return !button->text().isEmpty();
  return false;
}

// The controls of a window: its children and the children of its group boxes.
std::vector<QWidget*> controls_of(QWidget* window) {
  std::vector<QWidget*> controls;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    QWidget* parent = widget->parentWidget();
    if (qobject_cast<QGroupBox*>(widget) || !widget->isVisibleTo(window)) continue;
    if (parent == window || (qobject_cast<QGroupBox*>(parent) && parent->parentWidget() == window))
      controls.push_back(widget);
  }
  return controls;
}

// Painting order: a widget is painted after its parent and over every widget met before it.
void number_in_paint_order(const QWidget* widget, QHash<const QWidget*, int>& order) {
  order.insert(widget, int(order.size()));
  for (const QObject* child : widget->children())
    if (const auto* child_widget = qobject_cast<const QWidget*>(child))
      number_in_paint_order(child_widget, order);
}

QRect rect_in(const QWidget* window, const QWidget* widget, const QRect& rect) {
  return rect.translated(widget->mapTo(window, QPoint(0, 0)));
}

// The room the text of `control` has, in pixels from where it starts.
qreal text_room(QWidget* window, const QWidget* control, const QRect& area,
                const std::vector<QWidget*>& controls, const QHash<const QWidget*, int>& order) {
  const QRect text_area = rect_in(window, control, area);
  int right = text_area.left() + text_area.width();
  for (const QWidget* other : controls) {
    if (other == control) continue;
    const QRect other_rect = rect_in(window, other, other->rect());
    if (!other_rect.intersects(text_area) || other_rect.left() <= text_area.left()) continue;
    if (order.value(other) > order.value(control) || has_text(other))
      right = std::min(right, other_rect.left());
  }
  return right - text_area.left();
}

}  // namespace

void fit_texts(QWidget* window) {
  window->ensurePolished();
  const std::vector<QWidget*> controls = controls_of(window);
  QHash<const QWidget*, int> order;
  number_in_paint_order(window, order);
  for (QWidget* control : controls) {
    control->ensurePolished();
    const std::optional<text_place> place = text_place_of(control);
    if (!place) continue;
    const qreal room = text_room(window, control, place->area, controls, order) - ink_allowance;
    const QFont fitted = fit_font(control->font(), {place->text}, room,
                                  place->centred ? measure::advance : measure::ink);
    if (fitted != control->font()) control->setFont(fitted);
  }
}

}  // namespace quorvel

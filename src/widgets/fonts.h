// The program's Chinese font, and fitting texts to their controls with it.
#pragma once

#include <QFont>
#include <QStringList>

class QWidget;

namespace quorvel {

// The faces asked for every text, Simplified Chinese ones first: a locale other than Chinese
// would otherwise let fontconfig pick the Japanese variant of a pan-CJK face.
QStringList chinese_font_families();

// A normal-weight font of those faces at `pixel_size`.
QFont chinese_font(int pixel_size);

// `font`, narrowed and if need be shrunk just enough that the ink of each text fits `width`.
QFont font_fitting_width(const QFont& font, const QStringList& texts, qreal width);

// Gives each label, check box and button of `window` whose text would not show whole a narrower
// or smaller font. A text's room ends at its control's edge or at the first control to its right
// that covers it (drawn above it, or with a text of its own); trailing blanks may run under it.
void fit_texts(QWidget* window);

}  // namespace quorvel

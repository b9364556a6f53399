// The text caret blinks while the user works and rests lit after a while without a key or a
// click, as desktops do: an open window left alone for hours then costs no wakeups or paints.
#pragma once

#include <QObject>
#include <QTimer>

namespace quorvel {

class caret_rest : public QObject {
  Q_OBJECT
public:
  static constexpr int default_rest_after_ms = 10000;

  // Watches the whole application's input from now on; the blink the desktop sets comes back
  // with the next key, click or focus change.
  explicit caret_rest(QObject* parent = nullptr, int rest_after_ms = default_rest_after_ms);
  ~caret_rest() override;

  bool resting() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void rest();
  void wake();

  int blink_ms_;  // the desktop's flash time, 0 when it wants no blinking
  QTimer rest_timer_;
};

}  // namespace quorvel

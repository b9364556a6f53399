#include "widgets/paint_pacer.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <bit>

namespace quorvel {

namespace {

// Events after which the user expects to see the program answer at once.
bool calls_for_an_answer(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      return true;
    default:
      return false;
  }
}

// A caret that blinks must go on blinking evenly: its repaints come from its own timer, which
// a held repaint would swallow.
bool caret_blinks_in(const QWidget* window) {
  if (QApplication::cursorFlashTime() <= 0 || !window->isActiveWindow()) return false;
  const QWidget* focus = window->focusWidget();
  return focus != nullptr && focus->isEnabled() && focus->testAttribute(Qt::WA_InputMethodEnabled);
}

}  // namespace

paint_pacer::paint_pacer(QObject* parent, std::chrono::milliseconds hold_limit) : QObject(parent) {
  limit_timer_.setSingleShot(true);
  limit_timer_.setInterval(hold_limit);
  connect(&limit_timer_, &QTimer::timeout, this, &paint_pacer::release_all);
}

paint_pacer::~paint_pacer() { release_all(); }

void paint_pacer::watch(QWidget* window) {
  if (find(window) != nullptr) return;
  windows_.push_back({window});
  window->installEventFilter(this);
  connect(window, &QObject::destroyed, this, [this, window] {
    std::erase_if(windows_, [window](const paced_window& paced) {
      return paced.window == nullptr || paced.window == window;
    });
  });
}

void paint_pacer::set_run_going(bool going) {
  run_going_ = going;
  if (!going) release_all();
}

void paint_pacer::result_arrived(std::size_t channel) {
  for (paced_window& paced : windows_) paced.results |= 1U << channel;
  // The result a held repaint waited for (or, should one channel go quiet, the next of the
  // same): the widgets it changed are dirty too, and are painted in the same cycle.
  release_all();
}

bool paint_pacer::holding(const QWidget* window) const {
  return std::any_of(windows_.begin(), windows_.end(), [window](const paced_window& paced) {
    return paced.window == window && paced.held;
  });
}

paint_pacer::paced_window* paint_pacer::find(const QObject* window) {
  const auto found =
      std::find_if(windows_.begin(), windows_.end(),
                   [window](const paced_window& paced) { return paced.window == window; });
  return found != windows_.end() ? &*found : nullptr;
}

bool paint_pacer::should_hold(const paced_window& paced) const {
  return run_going_ && !paced.let_through && std::popcount(paced.results) == 1 &&
         !caret_blinks_in(paced.window);
}

bool paint_pacer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::UpdateRequest) {
    paced_window* paced = find(watched);
    if (paced == nullptr) return false;
    if (should_hold(*paced)) {
      hold(*paced);
      return true;
    }
    // The window paints now, everything that is dirty in it.
    paced->results = 0;
    paced->held = false;
    paced->let_through = false;
    return false;
  }
  if (watching_input_ && calls_for_an_answer(event->type())) release_all();
  return false;
}

// Qt posts no further repaint request for the window until one is handled: from here on this
// pacer owes it one.
void paint_pacer::hold(paced_window& paced) {
  paced.held = true;
  if (!limit_timer_.isActive()) limit_timer_.start();
  if (!watching_input_) {
    watching_input_ = true;
    qApp->installEventFilter(this);
  }
}

// Nothing to do when nothing is held.
void paint_pacer::release_all() {
  limit_timer_.stop();
  if (watching_input_) {
    watching_input_ = false;
    qApp->removeEventFilter(this);
  }
  for (paced_window& paced : windows_) {
    if (!paced.held || paced.window == nullptr) continue;
    paced.held = false;
    paced.let_through = true;
    QCoreApplication::postEvent(paced.window, new QEvent(QEvent::UpdateRequest),
                                Qt::LowEventPriority);
  }
}

}  // namespace quorvel

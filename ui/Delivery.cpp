// The delivery of the window's handlers: each runs as an event of the window, delivered by the
// application, which reports what it throws in the error box; while long work runs, those
// that would change the world are passed over. And the window's own events: repaints merged
// into frames, its outer size fitted once the frame is known.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "ui/CellForm.h"

namespace trelvash {

namespace {

// ----------------------------------------------------------------------------------------
// A handler of the window, delivered to the window as an event of its own.

QEvent::Type HandlerEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class THandlerEvent : public QEvent {
 public:
  explicit THandlerEvent(void (TForm1::*handler)())
      : QEvent(HandlerEventType()), handler(handler) {}
  void (TForm1::*const handler)();
};

}  // namespace

// ----------------------------------------------------------------------------------------
// Handler delivery.
//
// A handler that throws must not unwind through Qt's own code (the widget that emitted the
// signal), which is not built to pass exceptions. So the signal only sends the window an
// event naming the handler; the application delivers it, runs the handler here, and catches
// what escapes in its notify(), with nothing of Qt's widgets in between.

namespace {

/// The handlers that run while long work is under way: those that only write a value label
/// or keep the cell-size field, the help, and quitting. The others would change the world
/// the work replaces, or start more work: they are passed over until it is over.
bool RunsWhileBusy(TForm1::THandler handler) {
  for (const TForm1::THandler allowed :
       {&TForm1::TrB_threshChange, &TForm1::SB_wiggleChange, &TForm1::SB_strenghtChange,
        &TForm1::SB_evapoChange, &TForm1::SB_sniffChange, &TForm1::SB_visibleChange,
        &TForm1::Edit_sizeChange, &TForm1::HelpKeyPress, &TForm1::AboutClick,
        &TForm1::QuitKeyPress}) {
    if (handler == allowed) return true;
  }
  return false;
}

}  // namespace

void TForm1::Dispatch(THandler handler) {
  if (controller_.Busy() && !RunsWhileBusy(handler)) return;
  THandlerEvent event(handler);
  QCoreApplication::sendEvent(this, &event);
}

bool TForm1::event(QEvent* event) {
  if (event->type() == HandlerEventType()) {
    (this->*static_cast<THandlerEvent*>(event)->handler)();
    return true;
  }
  switch (event->type()) {
    case QEvent::UpdateRequest:
      // Repaints are merged into frames (TRepaintThrottle).
      if (repaintThrottle_ && !repaintThrottle_->RepaintDue()) return true;
      break;
    case QEvent::Move:
    case QEvent::Resize:
      if (!outerSizeFitted_ && isVisible()) FitOuterSize();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!outerSizeFitted_) {
    QTimer::singleShot(0, this, [this] {
      if (!outerSizeFitted_) FitOuterSize();
    });
  }
}

void TForm1::FitOuterSize() {
  // Positions are those of the client area; the outer size includes the frame, which is
  // known only once the window manager has framed the window. Without a frame the client
  // area is the whole window.
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  const int frameW = outer.width() - inner.width();
  const int frameH = outer.height() - inner.height();
  if (frameW <= 0 && frameH <= 0) return;
  outerSizeFitted_ = true;
  resize(kWidth - frameW, kHeight - frameH);
}

}  // namespace trelvash

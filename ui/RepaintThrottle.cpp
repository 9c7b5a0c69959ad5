/*
 * Lets a window's repaint request through at most once per frame and sends a held-back one again
 * when the frame ends.
 */
#include "ui/RepaintThrottle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace trelvash {

TRepaintThrottle::TRepaintThrottle(QWidget& window, int frameMs)
    : window_(window), frameMs_(frameMs), frameTimer_(new QTimer(&window)) {
  frameTimer_->setSingleShot(true);
  frameTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(frameTimer_, &QTimer::timeout, &window, [this] {
    // The clock is cleared so that RepaintDue lets the request sent below through, even if the
    // timer fired slightly early.
    frameClock_.invalidate();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window_, &request);
  });
}

bool TRepaintThrottle::RepaintDue() {
  if (frameClock_.isValid() && frameClock_.elapsed() < frameMs_) {
    if (!frameTimer_->isActive()) {
      frameTimer_->start(static_cast<int>(frameMs_ - frameClock_.elapsed()));
    }
    return false;
  }
  // A waiting timer is dropped, since this repaint covers what it would ask for.
  frameTimer_->stop();
  frameClock_.start();
  return true;
}

}  // namespace trelvash

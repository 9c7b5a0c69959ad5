// Repaints of a window merged into frames. Every change of a control or a layer only marks
// its area for the next repaint, and Qt asks for that repaint once per turn of the event loop:
// with a step on every 1 ms tick, that would be a repaint per step. So a repaint that comes
// less than a frame after the last one is held back; the marked areas keep growing meanwhile,
// and a timer then asks for the repaint of them all at once.
#pragma once

#include <QElapsedTimer>

class QTimer;
class QWidget;

namespace trelvash {

class TRepaintThrottle {
 public:
  /// Throttles the repaints of `window` (its UpdateRequest events) to one every `frameMs`
  /// milliseconds. The timer it uses is a child of the window.
  TRepaintThrottle(QWidget& window, int frameMs);
  TRepaintThrottle(const TRepaintThrottle&) = delete;
  TRepaintThrottle& operator=(const TRepaintThrottle&) = delete;

  /// For an UpdateRequest of the window: true when the repaint may happen now; false when it
  /// comes too soon after the last one, and is then held back and asked for again when the
  /// frame time is up.
  bool RepaintDue();

 private:
  QWidget& window_;
  int frameMs_;
  QTimer* frameTimer_;        ///< brings a held-back repaint
  QElapsedTimer frameClock_;  ///< since the last repaint
};

}  // namespace trelvash

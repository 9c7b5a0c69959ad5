// The drawing panel: a 404 x 404 panel with a single-line border that shows the two layers
// of a picture of the field, the cells below and the agents above them (white is
// see-through).
//
// The panel shows the layers in place: the cell layer's pixels are wrapped, not copied, and
// only the agents' non-white pixels are laid over them. Repaints are only scheduled (update),
// never forced, so that many steps between two frames cost one repaint, and only the parts of
// the layers written since the last repaint are scheduled. Qt paints widgets through an
// off-screen buffer, so a repaint does not flicker.
//
// Mouse positions are handed on in the panel's client coordinates, which are the layers'
// pixels: (0, 0) is the first pixel inside the border.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

#include "picture/field_picture.h"

namespace trelvash {

class TDrawingPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBorder = 1;  ///< width of the single-line border, in pixels

  explicit TDrawingPanel(QWidget* parent = nullptr);

  /// The picture whose layers are shown; nullptr shows none. Not owned.
  void SetPicture(TFieldPicture* picture);

  /// Schedules a repaint of what was drawn on the layers since the last call.
  void ShowChanges();
  /// Schedules a repaint of the whole panel: the layers were made anew or released.
  void ShowAll();

  /// The client area inside the border, in widget coordinates.
  QRect ClientRect() const;
  /// What is scheduled for the next repaint, in widget coordinates.
  QRegion PendingRegion() const { return pending_; }
  /// Repaints done so far.
  int PaintCount() const { return paintCount_; }

 signals:
  void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Schedule(const TRect& layerRect);
  QPoint ClientPos(const QMouseEvent* event) const;
  /// Lays the agents of `layerRect` over what is painted there.
  void PaintAgents(QPainter& painter, const TCanvas& agents, const QRect& layerRect);

  TFieldPicture* picture_ = nullptr;
  QImage overlay_;  ///< the agents with white made see-through; filled per repaint
  QRegion pending_;
  int paintCount_ = 0;
};

}  // namespace trelvash

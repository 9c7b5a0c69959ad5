/*
 * Turns changes of a picture's layers into repaints, and mouse events into positions on those
 * layers. Dirty rectangles are taken from the layers, shifted into widget coordinates and passed
 * to update(); Qt later calls paintEvent once with the merged region, and only that region is
 * painted. Mouse positions take the opposite way. Both ways rest on one offset: layer pixel (0, 0)
 * lies at widget pixel (kBorder, kBorder).
 */
#include "ui/DrawingPanel.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trelvash {

TDrawingPanel::TDrawingPanel(QWidget* parent) : QWidget(parent) {
  // The panel paints every pixel itself: no background fill before each repaint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A click on the field leaves the keyboard focus with the control that has it.
  setFocusPolicy(Qt::NoFocus);
}

// The pointer is read again at each repaint, so the picture must stay alive until another one or
// nullptr is set.
void TDrawingPanel::SetPicture(TFieldPicture* picture) {
  picture_ = picture;
  ShowAll();
}

QRect TDrawingPanel::ClientRect() const {
  // With a border of 1, a 404 x 404 panel leaves 402 x 402 pixels starting at (1, 1).
  return rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
}

void TDrawingPanel::Schedule(const TRect& layerRect) {
  if (layerRect.Empty()) return;
  // The right and bottom edges of a TRect are exclusive: left 10 and right 13 give 3 pixels, at
  // widget x 11 to 13. The intersection cuts off what a layer larger than the panel has beyond the
  // client area.
  const QRect r = QRect(layerRect.left + kBorder, layerRect.top + kBorder,
                        layerRect.right - layerRect.left, layerRect.bottom - layerRect.top) &
                  ClientRect();
  if (r.isEmpty()) return;
  // This only keeps the record for PendingRegion(); painting goes by the region Qt delivers.
  pending_ += r;
  update(r);
}

void TDrawingPanel::ShowChanges() {
  if (picture_ == nullptr || picture_->Empty()) return;
  Schedule(picture_->CellLayer().TakeDirty());
  Schedule(picture_->AgentLayer().TakeDirty());
}

void TDrawingPanel::ShowAll() {
  // What was drawn so far is covered by this repaint.
  if (picture_ != nullptr && !picture_->Empty()) {
    picture_->CellLayer().TakeDirty();
    picture_->AgentLayer().TakeDirty();
  }
  pending_ = rect();
  update();
}

void TDrawingPanel::paintEvent(QPaintEvent* event) {
  ++paintCount_;
  pending_ = QRegion();
  QPainter painter(this);
  const QRect client = ClientRect();

  // The single-line border.
  if (!(event->region() - client).isEmpty()) {
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(Qt::NoBrush);
    // drawRect's outline reaches one pixel past the rectangle's width, hence the -1: at 404 pixels
    // wide the right line falls on x = 403, the last column.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }

  const QRegion exposed = event->region() & client;
  if (exposed.isEmpty()) return;
  // Set only after the border is drawn, since the border lies outside this clip.
  painter.setClipRegion(exposed);

  if (picture_ == nullptr || picture_->Empty()) {
    // No world: the bare panel.
    painter.fillRect(client, palette().color(QPalette::Window));
    return;
  }

  const TCanvas* cells = &picture_->CellLayer();
  const TCanvas& agents = picture_->AgentLayer();
  // The cell layer in place, as a 32-bit RGB image over its own pixels.
  const QImage cellImage(reinterpret_cast<const uchar*>(cells->Bits()), cells->Width(),
                         cells->Height(), cells->Width() * 4, QImage::Format_RGB32);
  const QRect layerRect(client.topLeft(), QSize(cells->Width(), cells->Height()));
  // Whatever of the client the layers do not reach shows the panel's face.
  const QRegion bare = exposed - layerRect;
  for (const QRect& r : bare) painter.fillRect(r, palette().color(QPalette::Window));

  const QRegion onLayers = exposed & layerRect;
  for (const QRect& r : onLayers) {
    // From widget to layer coordinates: a rectangle at (11, 21) is read from layer pixel (10, 20).
    const QRect source = r.translated(-client.topLeft());
    painter.drawImage(r.topLeft(), cellImage, source);
    PaintAgents(painter, agents, source);
  }
}

// Copies the agents of one rectangle into overlay_ with an alpha channel, then blends that over
// the cells, which must already be painted there. Pixels of overlay_ outside the rectangle may be
// stale or never set, which does no harm because only the rectangle is drawn.
void TDrawingPanel::PaintAgents(QPainter& painter, const TCanvas& agents, const QRect& layerRect) {
  const QRect source = layerRect & QRect(0, 0, agents.Width(), agents.Height());
  if (source.isEmpty()) return;
  if (overlay_.width() != agents.Width() || overlay_.height() != agents.Height()) {
    overlay_ = QImage(agents.Width(), agents.Height(), QImage::Format_ARGB32_Premultiplied);
  }
  // White is see-through; every other pixel of the agent layer is opaque.
  const std::uint32_t* bits = agents.Bits();
  const int width = agents.Width();
  bool any = false;
  for (int y = source.top(); y <= source.bottom(); ++y) {
    const std::uint32_t* from = bits + static_cast<std::size_t>(y) * width;
    auto* to = reinterpret_cast<std::uint32_t*>(overlay_.scanLine(y));
    for (int x = source.left(); x <= source.right(); ++x) {
      // The top byte is masked off so that white is recognised whatever that byte holds.
      const std::uint32_t rgb = from[x] & 0xFFFFFFu;
      if (rgb == 0xFFFFFFu) {
        to[x] = 0;
      } else {
        // In the premultiplied format a see-through pixel is 0 in all four bytes, while full alpha
        // leaves the colour unchanged: 0x102030 becomes 0xFF102030.
        to[x] = 0xFF000000u | rgb;
        any = true;
      }
    }
  }
  if (any) painter.drawImage(source.topLeft() + ClientRect().topLeft(), overlay_, source);
}

QPoint TDrawingPanel::ClientPos(const QMouseEvent* event) const {
  // Whole pixels; far-off positions are held to a range that converts safely.
  const auto pixel = [](double v) {
    // Rounding down rather than towards zero keeps positions left of or above the panel apart from
    // its first pixel: 1.7 gives 0, 0.4 gives -1 and -0.5 gives -2.
    return static_cast<int>(std::floor(std::clamp(v, -1e9, 1e9))) - kBorder;
  };
  const QPointF p = event->position();
  return QPoint(pixel(p.x()), pixel(p.y()));
}

// A press on the border is reported too, as -1 or, on a 404-pixel panel, 402, so receivers must
// check the range.
void TDrawingPanel::mousePressEvent(QMouseEvent* event) {
  const QPoint p = ClientPos(event);
  emit MouseDown(event->button(), event->modifiers(), p.x(), p.y());
  event->accept();
}

// The constructor leaves mouse tracking off, in which case Qt sends moves only while a button is
// held. The pressed widget keeps the mouse, so a drag goes on reporting positions outside the
// panel.
void TDrawingPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = ClientPos(event);
  emit MouseMove(event->modifiers(), p.x(), p.y());
  event->accept();
}

void TDrawingPanel::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = ClientPos(event);
  emit MouseUp(event->button(), event->modifiers(), p.x(), p.y());
  event->accept();
}

}  // namespace trelvash

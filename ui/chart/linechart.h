// A small line chart: data items (pen moves and lines) on two layers, each layer drawn against
// its own pair of numeric scales, inside a framed plotting area with a caption.
//
// The chart keeps every item it was given since the last ClearData, up to a store of
// kCapacity items taken in one block at the first item after a clearing; one more is refused
// with EChartFull and nothing is added. Changes only schedule a repaint (QWidget::update), so
// many changes between two frames cost one redraw.
#pragma once

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <stdexcept>
#include <vector>

class QPainter;

namespace trelvash {

class EChartFull : public std::runtime_error {
 public:
  EChartFull() : std::runtime_error("RChart: number of elements too high") {}
};

class TLineChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCapacity = 1000;

  /// One axis of a layer: its visible range and how it is shown.
  class TScale {
   public:
    explicit TScale(TLineChart& chart) : chart_(chart) {}
    double RangeLow() const { return low_; }
    double RangeHigh() const { return high_; }
    /// Writing one end keeps the other unless the two would come closer than MinRange;
    /// then the other end moves to exactly MinRange away. Every write schedules a repaint.
    /// A value that is not a finite number is refused with std::invalid_argument and changes
    /// nothing. A MinRange that is negative or not finite counts as 0 (the ends may meet but
    /// never cross).
    void SetRangeLow(double value);
    void SetRangeHigh(double value);
    double MinRange = 1e-10;
    /// A visible x scale is drawn below the plotting area (layer 1) or above it (layer 2), a
    /// visible y scale left (layer 1) or right (layer 2) of it.
    bool Visible = true;

   private:
    TLineChart& chart_;
    double low_ = 0;
    double high_ = 1;
  };

  enum class TItemKind { MovePen, Line };
  struct TDataItem {
    TItemKind kind;
    int layer;  ///< 1 or 2
    QColor color;
    double x1, y1;  ///< the pen move's point, or the line's start
    double x2, y2;  ///< the line's end (equal to x1, y1 for a pen move)
  };

  explicit TLineChart(QWidget* parent = nullptr);

  // --- data ------------------------------------------------------------------------------
  void ClearData();
  void MovePen(double x, double y);
  /// Layer 1 or 2 for the items added afterwards; other values are ignored. Repaints.
  void SelectLayer(std::int32_t layer);
  void DataColor(const QColor& color) { color_ = color; }
  void AddLine(double x1, double y1, double x2, double y2);

  const std::vector<TDataItem>& Items() const { return items_; }
  int ItemCount() const { return static_cast<int>(items_.size()); }
  /// Items the store has room for without growing: 0 after a clearing, kCapacity after the
  /// first item.
  std::size_t Reserved() const { return items_.capacity(); }
  int SelectedLayer() const { return layer_; }

  TScale& Scale1X() { return scale1X_; }
  TScale& Scale1Y() { return scale1Y_; }
  TScale& Scale2X() { return scale2X_; }
  TScale& Scale2Y() { return scale2Y_; }

  // --- look --------------------------------------------------------------------------------
  void SetCaption(const QString& caption);
  QString Caption() const { return caption_; }
  /// Distances of the plotting area from the widget's edges, in pixels; negative values are
  /// refused with std::invalid_argument.
  void SetRims(int left, int right, int top, int bottom);
  /// The plotting area in widget coordinates; its outermost pixels are the black frame. Empty
  /// when the widget is too small for its rims.
  QRect PlotArea() const;
  /// The inside of the frame, the only pixels that data items are drawn on: a scale's low end
  /// maps to its first pixel row or column, the high end to its last.
  QRect DataArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Append(const TDataItem& item);
  void DrawItems(QPainter& painter, const QRect& area);
  void DrawScale(QPainter& painter, const QRect& area, const TScale& scale, bool horizontal,
                 bool nearSide);

  // Scratch buffers of the paint pass, sized once so that drawing allocates nothing per item.
  std::vector<QLine> lineBuf_;
  std::vector<QPoint> pointBuf_;

  std::vector<TDataItem> items_;
  int layer_ = 1;
  QColor color_ = Qt::black;
  QString caption_;
  int lRim_ = 50, rRim_ = 20, tRim_ = 20, bRim_ = 40;
  TScale scale1X_{*this}, scale1Y_{*this}, scale2X_{*this}, scale2Y_{*this};
};

}  // namespace trelvash

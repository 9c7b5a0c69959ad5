#include "ui/chart/linechart.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace trelvash {

namespace {

constexpr int kTickLength = 4;    // short tick marks, outside the frame
constexpr int kLabelGap = 2;      // between a tick's end and its label
constexpr int kCaptionRise = 16;  // the caption's top above the plotting area's top
constexpr int kMinTicks = 3;
constexpr int kMaxTicks = 100;  // guard against pathological ranges
constexpr int kScaleFontPixels = 11;

double EffectiveMinRange(double min_range) {
  return std::isfinite(min_range) && min_range > 0 ? min_range : 0.0;
}

void RequireFinite(double value) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument("RChart: scale range must be a finite number");
  }
}

// Linear map of one scale onto a run of pixels; ok is false when the range cannot be mapped
// (it is empty or too wide for a double).
struct TAxisMap {
  bool ok = false;
  double low = 0;
  double factor = 0;  // pixels per unit
};

TAxisMap MapOf(const TLineChart::TScale& scale, int pixels) {
  TAxisMap map;
  const double span = scale.RangeHigh() - scale.RangeLow();
  if (!(span > 0) || !std::isfinite(span)) return map;
  map.low = scale.RangeLow();
  map.factor = (pixels - 1) / span;
  map.ok = std::isfinite(map.factor);
  return map;
}

// The coordinate along one axis where the segment a-b crosses the line v = value of the other
// axis. Computed on halves so that ends near the limits of a double cannot overflow, and so
// that a segment parallel to the other axis keeps its coordinate exactly.
double CrossingAt(double av, double aw, double bv, double bw, double value) {
  const double t = (value * 0.5 - av * 0.5) / (bv * 0.5 - av * 0.5);
  const double half_dw = bw * 0.5 - aw * 0.5;
  return aw + t * half_dw + t * half_dw;
}

// Clips the segment to the rectangle [x0, x1] x [y0, y1] (Cohen-Sutherland: each step moves an
// end onto the crossed edge exactly); false when nothing of it is left. Inputs are finite.
bool ClipSegment(double& ax, double& ay, double& bx, double& by, double x0, double y0, double x1,
                 double y1) {
  enum : unsigned { kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8 };
  auto code = [&](double x, double y) {
    return (x < x0 ? kLeft : x > x1 ? kRight : 0u) | (y < y0 ? kAbove : y > y1 ? kBelow : 0u);
  };
  unsigned ca = code(ax, ay);
  unsigned cb = code(bx, by);
  for (int guard = 0; guard < 8; ++guard) {
    if ((ca | cb) == 0) return true;
    if ((ca & cb) != 0) return false;
    const bool move_a = ca != 0;
    const unsigned c = move_a ? ca : cb;
    double x, y;
    if (c & kAbove) {
      y = y0;
      x = CrossingAt(ay, ax, by, bx, y0);
    } else if (c & kBelow) {
      y = y1;
      x = CrossingAt(ay, ax, by, bx, y1);
    } else if (c & kLeft) {
      x = x0;
      y = CrossingAt(ax, ay, bx, by, x0);
    } else {
      x = x1;
      y = CrossingAt(ax, ay, bx, by, x1);
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (move_a) {
      ax = x;
      ay = y;
      ca = code(ax, ay);
    } else {
      bx = x;
      by = y;
      cb = code(bx, by);
    }
  }
  return (ca | cb) == 0;
}

// Tick steps are 1, 2 or 5 times a power of ten; index i stands for the mantissa
// {1, 2, 5}[i mod 3] and the exponent floor(i / 3).
struct TStep {
  double value;
  int exponent;
};

TStep StepOf(int index) {
  static constexpr double kMantissa[3] = {1, 2, 5};
  const int exponent = index >= 0 ? index / 3 : -((-index + 2) / 3);
  const int m = index - 3 * exponent;
  return {kMantissa[m] * std::pow(10.0, exponent), exponent};
}

// Number of multiples of step inside [low, high]; -1 when the step cannot be counted on.
long long TickCount(double low, double high, double step) {
  const double first = std::ceil(low / step);
  const double last = std::floor(high / step);
  if (!std::isfinite(first) || !std::isfinite(last) || last - first > 1e6) return -1;
  return static_cast<long long>(last - first) + 1;
}

QString FormatTick(double value, int decimals, double step) {
  if (std::fabs(value) < step * 1e-6) value = 0;  // no "-0"
  if (std::fabs(value) >= 1e15) return QString::number(value, 'g', 6);
  // A double holds about 15 significant digits; more decimals would only print noise.
  const int int_digits =
      std::fabs(value) >= 1 ? static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1 : 1;
  decimals = std::clamp(decimals, 0, std::max(0, 15 - int_digits));
  return QString::number(value, 'f', decimals);
}

}  // namespace

// --- scales ------------------------------------------------------------------------------

void TLineChart::TScale::SetRangeLow(double value) {
  RequireFinite(value);
  low_ = value;
  const double min = EffectiveMinRange(MinRange);
  if (!(high_ - low_ >= min)) high_ = low_ + min;
  chart_.update();
}

void TLineChart::TScale::SetRangeHigh(double value) {
  RequireFinite(value);
  high_ = value;
  const double min = EffectiveMinRange(MinRange);
  if (!(high_ - low_ >= min)) low_ = high_ - min;
  chart_.update();
}

// --- chart -------------------------------------------------------------------------------

TLineChart::TLineChart(QWidget* parent) : QWidget(parent) {
  scale2X_.Visible = false;
  scale2Y_.Visible = false;
  // Every pixel is painted in paintEvent; Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  lineBuf_.reserve(kCapacity);
  pointBuf_.reserve(kCapacity);
}

void TLineChart::ClearData() {
  // Give the block back, so that the next first item takes a fresh one of kCapacity.
  std::vector<TDataItem>().swap(items_);
  update();
}

void TLineChart::MovePen(double x, double y) {
  Append({TItemKind::MovePen, layer_, color_, x, y, x, y});
}

void TLineChart::SelectLayer(std::int32_t layer) {
  if (layer != 1 && layer != 2) return;
  layer_ = layer;
  update();
}

void TLineChart::AddLine(double x1, double y1, double x2, double y2) {
  Append({TItemKind::Line, layer_, color_, x1, y1, x2, y2});
}

void TLineChart::Append(const TDataItem& item) {
  if (items_.size() >= static_cast<std::size_t>(kCapacity)) throw EChartFull();
  if (items_.capacity() == 0) items_.reserve(kCapacity);
  items_.push_back(item);
  update();
}

void TLineChart::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TLineChart::SetRims(int left, int right, int top, int bottom) {
  if (left < 0 || right < 0 || top < 0 || bottom < 0) {
    throw std::invalid_argument("RChart: rims must not be negative");
  }
  lRim_ = left;
  rRim_ = right;
  tRim_ = top;
  bRim_ = bottom;
  update();
}

QRect TLineChart::PlotArea() const {
  const int w = width() - lRim_ - rRim_;
  const int h = height() - tRim_ - bRim_;
  if (w <= 0 || h <= 0) return QRect();
  return QRect(lRim_, tRim_, w, h);
}

QRect TLineChart::DataArea() const {
  const QRect plot = PlotArea();
  if (plot.width() <= 2 || plot.height() <= 2) return QRect();
  return plot.adjusted(1, 1, -1, -1);
}

void TLineChart::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(rect(), palette().color(QPalette::Window));

  const QRect plot = PlotArea();
  if (!plot.isEmpty()) {
    painter.fillRect(plot, Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    const QRect data = DataArea();
    if (!data.isEmpty()) {
      DrawItems(painter, data);
      QFont scale_font(QStringLiteral("DejaVu Sans"));
      scale_font.setPixelSize(kScaleFontPixels);
      painter.setFont(scale_font);
      painter.setPen(QPen(Qt::black, 1));
      if (scale1X_.Visible) DrawScale(painter, data, scale1X_, true, true);
      if (scale1Y_.Visible) DrawScale(painter, data, scale1Y_, false, true);
      if (scale2X_.Visible) DrawScale(painter, data, scale2X_, true, false);
      if (scale2Y_.Visible) DrawScale(painter, data, scale2Y_, false, false);
    }
  }

  if (!caption_.isEmpty()) {
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    // One line whose right end is the plotting area's right edge.
    const int right = lRim_ + std::max(0, width() - lRim_ - rRim_);
    const QRect box(right - 10000, tRim_ - kCaptionRise, 10000, fm.height());
    painter.drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, caption_);
  }
}

void TLineChart::DrawItems(QPainter& painter, const QRect& area) {
  const TAxisMap x_maps[2] = {MapOf(scale1X_, area.width()), MapOf(scale2X_, area.width())};
  const TAxisMap y_maps[2] = {MapOf(scale1Y_, area.height()), MapOf(scale2Y_, area.height())};
  const double left = area.left();
  const double bottom = area.bottom();
  const double x_max = area.right();
  const double top = area.top();

  painter.save();
  painter.setClipRect(area);
  lineBuf_.clear();
  pointBuf_.clear();
  QColor color;
  auto flush = [&] {
    if (lineBuf_.empty() && pointBuf_.empty()) return;
    painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap));
    if (!lineBuf_.empty()) painter.drawLines(lineBuf_.data(), static_cast<int>(lineBuf_.size()));
    if (!pointBuf_.empty()) {
      painter.drawPoints(pointBuf_.data(), static_cast<int>(pointBuf_.size()));
    }
    lineBuf_.clear();
    pointBuf_.clear();
  };

  for (const TDataItem& item : items_) {
    // A pen move only sets the drawing position; every line carries both of its ends.
    if (item.kind != TItemKind::Line) continue;
    const int l = item.layer == 2 ? 1 : 0;
    const TAxisMap& mx = x_maps[l];
    const TAxisMap& my = y_maps[l];
    if (!mx.ok || !my.ok) continue;
    double ax = left + (item.x1 - mx.low) * mx.factor;
    double ay = bottom - (item.y1 - my.low) * my.factor;
    double bx = left + (item.x2 - mx.low) * mx.factor;
    double by = bottom - (item.y2 - my.low) * my.factor;
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) {
      continue;
    }
    if (!ClipSegment(ax, ay, bx, by, left, top, x_max, bottom)) continue;
    if (item.color != color) {
      flush();
      color = item.color;
    }
    const QPoint a(static_cast<int>(std::lround(ax)), static_cast<int>(std::lround(ay)));
    const QPoint b(static_cast<int>(std::lround(bx)), static_cast<int>(std::lround(by)));
    if (a == b) {
      pointBuf_.push_back(a);
    } else {
      lineBuf_.emplace_back(a, b);
    }
  }
  flush();
  painter.restore();
}

// Ticks at the multiples of a step of 1, 2 or 5 times a power of ten: the smallest step
// whose labels do not crowd each other, but never fewer than kMinTicks ticks.
void TLineChart::DrawScale(QPainter& painter, const QRect& area, const TScale& scale,
                           bool horizontal, bool nearSide) {
  const double low = scale.RangeLow();
  const double high = scale.RangeHigh();
  const double span = high - low;
  if (!(span > 0) || !std::isfinite(span)) return;
  const int pixels = horizontal ? area.width() : area.height();
  const QFontMetrics fm(painter.font());

  auto crowded = [&](const TStep& step) {
    const double spacing = step.value / span * (pixels - 1);
    if (!horizontal) return spacing < fm.height() + 8;
    const int wide = std::max(fm.horizontalAdvance(FormatTick(low, -step.exponent, step.value)),
                              fm.horizontalAdvance(FormatTick(high, -step.exponent, step.value)));
    return spacing < wide + 10;
  };

  // Start with a step wider than the range and narrow it down.
  int index = 3 * (static_cast<int>(std::floor(std::log10(span))) + 1);
  TStep step = StepOf(index);
  for (int guard = 0; guard < 60; ++guard) {
    const long long count = TickCount(low, high, step.value);
    const TStep finer = StepOf(index - 1);
    const long long finer_count = TickCount(low, high, finer.value);
    if (count >= kMinTicks && (finer_count < 0 || finer_count > kMaxTicks || crowded(finer))) {
      break;
    }
    if (finer_count < 0) return;  // the range is too narrow for its magnitude
    --index;
    step = finer;
  }
  const long long count = TickCount(low, high, step.value);
  if (count < 1 || count > kMaxTicks) return;

  const TAxisMap map = MapOf(scale, pixels);
  if (!map.ok) return;
  const double first = std::ceil(low / step.value);
  for (long long k = 0; k < count; ++k) {
    const double value = (first + static_cast<double>(k)) * step.value;
    const QString label = FormatTick(value, -step.exponent, step.value);
    const double offset = std::clamp((value - low) * map.factor, 0.0, pixels - 1.0);
    const int pos = static_cast<int>(std::lround(offset));
    if (horizontal) {
      const int x = area.left() + pos;
      const int edge = nearSide ? area.bottom() + 2 : area.top() - 2;  // just outside the frame
      const int dir = nearSide ? 1 : -1;
      painter.drawLine(x, edge, x, edge + dir * (kTickLength - 1));
      const int w = fm.horizontalAdvance(label);
      const int text_top = nearSide ? edge + kTickLength + kLabelGap
                                    : edge - kTickLength - kLabelGap - fm.height() + 1;
      painter.drawText(QRect(x - w, text_top, 2 * w + 1, fm.height()),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label);
    } else {
      const int y = area.bottom() - pos;
      const int edge = nearSide ? area.left() - 2 : area.right() + 2;
      const int dir = nearSide ? -1 : 1;
      painter.drawLine(edge, y, edge + dir * (kTickLength - 1), y);
      const int w = fm.horizontalAdvance(label);
      const int text_edge = edge + dir * (kTickLength + kLabelGap);
      const QRect box = nearSide ? QRect(text_edge - w + 1, y - fm.height() / 2, w, fm.height())
                                 : QRect(text_edge, y - fm.height() / 2, w, fm.height());
      painter.drawText(
          box, (nearSide ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine,
          label);
    }
  }
}

}  // namespace trelvash

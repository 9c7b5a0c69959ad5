// Tests of the line chart widget: the item store, the scales and what a paint puts on screen.
#include "ui/chart/linechart.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QtTest>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

using trelvash::EChartFull;
using trelvash::TLineChart;

namespace {

// Comparisons with NaN are false, so a plain range check can let it through. The tables below feed
// it in as a range end, a smallest range and a line end.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The caption is long enough to give the 200 dark pixels that the caption test asks for, and its
// width is measured there to find where the text should start.
const char kCaption[] = "sum of marked cells [mark-value > round(evaporate-rate*10)]";
// The classic button face, set on purpose so that a hard-wired grey would show.
const QColor kButtonFace(0xd4, 0xd0, 0xc8);

// The limits leave some play around pure red but shut out black, white, the grey button face and a
// half-blended pink, so an antialiased edge would not count as red.
bool IsRed(QColor c) {
  return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
bool IsBlue(QColor c) {
  return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}
// Lightness is half the sum of the largest and smallest channel. The button face gives (212 + 200)
// / 2 = 206 and so counts as background, while black text and ticks count as dark.
bool IsDark(QColor c) {
  return c.lightness() < 128;
}

// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
 public:
  int count = 0;
  // Returning false passes the event on to the widget, so counting does not stop the painting.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// A chart as the window shows it: 721 x 249 with the default rims, ranges x 0..1000 and
// y 0..100, shown on the offscreen platform.
std::unique_ptr<TLineChart> MakeShownChart(const QString& caption = kCaption) {
  // Starting from the chart's own palette changes just the two background roles and keeps the
  // rest, such as the text colour. The second pair of scales is left at 0..1.
  auto chart = std::make_unique<TLineChart>();
  QPalette pal = chart->palette();
  pal.setColor(QPalette::Window, kButtonFace);
  pal.setColor(QPalette::Button, kButtonFace);
  chart->setPalette(pal);
  chart->resize(721, 249);
  chart->SetCaption(caption);
  chart->Scale1X().SetRangeHigh(1000);
  chart->Scale1Y().SetRangeHigh(100);
  // Showing only starts the process. Tests that need the window on screen still wait for its
  // exposure before they go on.
  chart->show();
  return chart;
}

// grab() renders the widget at once instead of waiting for a scheduled repaint, so the image holds
// every change made before the call.
QImage Grab(TLineChart& chart) {
  return chart.grab().toImage();
}

// Counts runs of dark pixels along a row or column segment.
int DarkRuns(const QImage& img, QPoint from, QPoint step, int length) {
  int runs = 0;
  bool in_run = false;
  for (int i = 0; i < length; ++i) {
    const QPoint p = from + step * i;
    const bool dark = IsDark(img.pixelColor(p));
    if (dark && !in_run) ++runs;
    in_run = dark;
  }
  return runs;
}

// Looks at the whole image, not just the plotting area, so a stray red pixel anywhere raises the
// count.
int CountRed(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += IsRed(img.pixelColor(x, y));
  return n;
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table of rows. Each test builds its own chart, so no state passes from one to
// the next. Store and scale tests work on a chart that is never shown; painting tests show one,
// grab it as an image and compare pixels with PlotArea() and DataArea(), the frame's rectangle and
// the part inside it.
class TLineChartTest : public QObject {
  Q_OBJECT

 private slots:
  // --- the item store --------------------------------------------------------------------
  void recordsLayerColourAndCoordinates();
  // The name must stay that of the test plus _data, or Qt Test will not pair the two and QFETCH
  // finds no rows.
  void refusesItemBeyondCapacity_data();
  void refusesItemBeyondCapacity();
  void clearingGivesRoomForAnotherThousand();
  void storeIsTakenInOneBlock();
  void selectLayer_data();
  void selectLayer();

  // --- scales ----------------------------------------------------------------------------
  void scalesStartAtZeroToOne();
  void writeRangeEnd_data();
  void writeRangeEnd();
  void lowThenHighGivesExactRange_data();
  void lowThenHighGivesExactRange();
  void refusesNonFiniteRangeValue_data();
  void refusesNonFiniteRangeValue();
  void refusesNegativeRims();

  // --- repainting --------------------------------------------------------------------------
  void changesScheduleOneRepaint_data();
  void changesScheduleOneRepaint();

  // --- what is painted -------------------------------------------------------------------
  void linesAreClippedToPlottingArea_data();
  void linesAreClippedToPlottingArea();
  void clippedLineReachesBothEdges();
  void onePixelWhereBothEndsMeet_data();
  void onePixelWhereBothEndsMeet();
  void eachLayerUsesItsOwnScales();
  void eachItemKeepsItsColour();
  void captionIsRightAlignedAbovePlottingArea();
  void noCaptionLeavesBandEmpty();
  void visibleScalesHaveAtLeastThreeTicks_data();
  void visibleScalesHaveAtLeastThreeTicks();
  void hiddenScalesDrawNothing();
  void unusableRangesAndSizesPaintWithoutHarm_data();
  void unusableRangesAndSizesPaintWithoutHarm();
};

// --- the item store ------------------------------------------------------------------------

void TLineChartTest::recordsLayerColourAndCoordinates() {
  TLineChart chart;
  QCOMPARE(chart.SelectedLayer(), 1);
  // This comes before any DataColor or SelectLayer call, so the first item shows the defaults:
  // black on layer 1.
  chart.MovePen(1.5, -2.25);
  chart.DataColor(Qt::red);
  // 3e9 does not fit a 32-bit int and 0.125 has an exact binary form, so the checks below show
  // that coordinates are stored as floating point, without rounding.
  chart.AddLine(-1, 0.125, 3e9, 7);
  // Layer and colour are state that later items pick up. Items 0 and 1, added before this change,
  // must still report layer 1.
  chart.SelectLayer(2);
  chart.DataColor(QColor(1, 2, 3));
  chart.AddLine(4, 5, 6, 7);
  chart.MovePen(8, 9);

  const auto& items = chart.Items();
  QCOMPARE(chart.ItemCount(), 4);
  using K = TLineChart::TItemKind;

  QCOMPARE(items[0].kind, K::MovePen);
  QCOMPARE(items[0].layer, 1);
  QCOMPARE(items[0].color, QColor(Qt::black));  // the colour before any DataColor
  QCOMPARE(items[0].x1, 1.5);
  QCOMPARE(items[0].y1, -2.25);
  // A pen move has a single point, which is stored in both ends of the item.
  QCOMPARE(items[0].x2, 1.5);
  QCOMPARE(items[0].y2, -2.25);

  QCOMPARE(items[1].kind, K::Line);
  QCOMPARE(items[1].layer, 1);
  QCOMPARE(items[1].color, QColor(Qt::red));
  QCOMPARE(items[1].x1, -1.0);
  QCOMPARE(items[1].y1, 0.125);
  QCOMPARE(items[1].x2, 3e9);
  QCOMPARE(items[1].y2, 7.0);

  QCOMPARE(items[2].kind, K::Line);
  QCOMPARE(items[2].layer, 2);
  QCOMPARE(items[2].color, QColor(1, 2, 3));
  QCOMPARE(items[2].x1, 4.0);
  QCOMPARE(items[2].y2, 7.0);

  QCOMPARE(items[3].kind, K::MovePen);
  QCOMPARE(items[3].layer, 2);
  QCOMPARE(items[3].color, QColor(1, 2, 3));
  QCOMPARE(items[3].x1, 8.0);
  QCOMPARE(items[3].y1, 9.0);
}

void TLineChartTest::refusesItemBeyondCapacity_data() {
  QTest::addColumn<bool>("extraIsLine");
  QTest::newRow("line") << true;
  QTest::newRow("pen move") << false;
}

void TLineChartTest::refusesItemBeyondCapacity() {
  QFETCH(bool, extraIsLine);
  TLineChart chart;
  chart.MovePen(0, 0);
  // The pen move above takes the first place, so counting from 1 fills the store exactly. The last
  // line has i = kCapacity - 1 and so ends at (kCapacity - 1, kCapacity), which is checked after
  // the refused call.
  for (int i = 1; i < TLineChart::kCapacity; ++i) chart.AddLine(i - 1, i, i, i + 1);
  QCOMPARE(chart.ItemCount(), TLineChart::kCapacity);
  // The address is kept to show that a refused item does not make the store move or grow.
  const auto* block = chart.Items().data();

  // The exception is caught by hand because its text is checked as well as its type. The flag then
  // tells a refusal from a call that returned normally.
  bool thrown = false;
  try {
    if (extraIsLine) {
      chart.AddLine(-5, -5, -6, -6);
    } else {
      chart.MovePen(-5, -5);
    }
  } catch (const EChartFull& e) {
    thrown = true;
    QCOMPARE(QString(e.what()), QString("RChart: number of elements too high"));
  }
  QVERIFY(thrown);
  QCOMPARE(chart.ItemCount(), TLineChart::kCapacity);
  QCOMPARE(chart.Items().data(), block);
  // The last item is still the one from the filling loop. The refused one had negative coordinates
  // and would show here if it had overwritten it.
  QCOMPARE(chart.Items().back().x2, double(TLineChart::kCapacity - 1));
  QCOMPARE(chart.Items().back().y2, double(TLineChart::kCapacity));
}

void TLineChartTest::clearingGivesRoomForAnotherThousand() {
  TLineChart chart;
  // Several rounds show that clearing restores the full capacity each time, and that a refused
  // item leaves nothing behind that would shorten the next round.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < TLineChart::kCapacity; ++i) chart.AddLine(round, i, round, i);
    QCOMPARE(chart.ItemCount(), TLineChart::kCapacity);
    QVERIFY_THROWS_EXCEPTION(EChartFull, chart.AddLine(0, 0, 1, 1));
    chart.ClearData();
    QCOMPARE(chart.ItemCount(), 0);
    QVERIFY(chart.Items().empty());
  }
}

void TLineChartTest::storeIsTakenInOneBlock() {
  TLineChart chart;
  // No memory is taken until the first item arrives, so a chart without data costs no block.
  QCOMPARE(chart.Reserved(), std::size_t{0});
  chart.ClearData();  // clearing an empty chart is harmless
  QCOMPARE(chart.Reserved(), std::size_t{0});

  chart.MovePen(0, 0);
  // A single item already reserves room for all kCapacity items. This is what lets the address
  // stay the same while the rest are added.
  QCOMPARE(chart.Reserved(), std::size_t(TLineChart::kCapacity));
  const auto* block = chart.Items().data();
  for (int i = 1; i < TLineChart::kCapacity; ++i) chart.AddLine(0, 0, 1, 1);
  QCOMPARE(chart.Items().data(), block);  // never grown nor moved
  QCOMPARE(chart.Reserved(), std::size_t(TLineChart::kCapacity));

  chart.ClearData();
  QCOMPARE(chart.Reserved(), std::size_t{0});  // the block is given back
  // After the block was given back, the next item must take a full one again, not a small one that
  // would have to grow.
  chart.AddLine(0, 0, 1, 1);
  QCOMPARE(chart.Reserved(), std::size_t(TLineChart::kCapacity));
}

void TLineChartTest::selectLayer_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("expected");
  QTest::newRow("1 to 2") << 1 << 2 << 2;
  QTest::newRow("2 to 1") << 2 << 1 << 1;
  // Starting from 2 makes a fallback visible: if 0 were turned into the nearest valid layer or the
  // default, the result would be 1.
  QTest::newRow("0 ignored") << 2 << 0 << 2;
  QTest::newRow("3 ignored") << 2 << 3 << 2;
  // Starting from 1 shows that a number too high is not cut down to 2, which the row above could
  // not tell from being ignored.
  QTest::newRow("3 ignored on 1") << 1 << 3 << 1;
  QTest::newRow("-1 ignored") << 2 << -1 << 2;
  QTest::newRow("max ignored") << 1 << INT_MAX << 1;
  QTest::newRow("min ignored") << 2 << INT_MIN << 2;
}

void TLineChartTest::selectLayer() {
  QFETCH(int, start);
  QFETCH(int, value);
  QFETCH(int, expected);
  TLineChart chart;
  chart.SelectLayer(start);
  chart.SelectLayer(value);
  QCOMPARE(chart.SelectedLayer(), expected);
  // The getter alone is not enough: the item added next must carry the layer too, since that
  // decides which scales it is drawn with.
  chart.AddLine(0, 0, 1, 1);
  QCOMPARE(chart.Items().back().layer, expected);
}

// --- scales --------------------------------------------------------------------------------

void TLineChartTest::scalesStartAtZeroToOne() {
  TLineChart chart;
  for (TLineChart::TScale* s :
       {&chart.Scale1X(), &chart.Scale1Y(), &chart.Scale2X(), &chart.Scale2Y()}) {
    QCOMPARE(s->RangeLow(), 0.0);
    QCOMPARE(s->RangeHigh(), 1.0);
    QCOMPARE(s->MinRange, 1e-10);
  }
  // Only the first pair of scales is shown at the start. The second pair still places the lines of
  // layer 2 while hidden.
  QVERIFY(chart.Scale1X().Visible);
  QVERIFY(chart.Scale1Y().Visible);
  QVERIFY(!chart.Scale2X().Visible);
  QVERIFY(!chart.Scale2Y().Visible);
}

// The end that is written always takes the new value. The other end gives way only when the
// distance falls below MinRange, and then it is placed exactly MinRange away.
void TLineChartTest::writeRangeEnd_data() {
  QTest::addColumn<double>("minRange");
  QTest::addColumn<double>("low0");
  QTest::addColumn<double>("high0");
  QTest::addColumn<bool>("writeLow");
  QTest::addColumn<double>("value");
  QTest::addColumn<double>("expLow");
  QTest::addColumn<double>("expHigh");
  // clang-format off
  QTest::newRow("low, high kept")          << 1e-10 << 0.0 << 1.0  << true  << 0.5  << 0.5  << 1.0;
  QTest::newRow("low down, high kept")     << 1e-10 << 0.0 << 1.0  << true  << -7.0 << -7.0 << 1.0;
  QTest::newRow("high, low kept")          << 1e-10 << 0.0 << 1.0  << false << 100.0 << 0.0 << 100.0;
  // A distance equal to the minimum is enough: 10 - 9 = 1, so the high end stays at 10.
  QTest::newRow("low exactly min below")   << 1.0   << 0.0 << 10.0 << true  << 9.0  << 9.0  << 10.0;
  // 10 - 9.5 = 0.5 is less than 1, so the high end moves to 9.5 + 1 = 10.5.
  QTest::newRow("low too close")           << 1.0   << 0.0 << 10.0 << true  << 9.5  << 9.5  << 10.5;
  QTest::newRow("low onto high")           << 1.0   << 0.0 << 10.0 << true  << 10.0 << 10.0 << 11.0;
  QTest::newRow("low above high")          << 1.0   << 0.0 << 10.0 << true  << 20.0 << 20.0 << 21.0;
  QTest::newRow("high exactly min above")  << 1.0   << 0.0 << 10.0 << false << 1.0  << 0.0  << 1.0;
  // The mirror case: 0.5 - 0 is less than 1, so the low end moves down to 0.5 - 1 = -0.5.
  QTest::newRow("high too close")          << 1.0   << 0.0 << 10.0 << false << 0.5  << -0.5 << 0.5;
  QTest::newRow("high below low")          << 1.0   << 0.0 << 10.0 << false << -5.0 << -6.0 << -5.0;
  // QCOMPARE allows doubles a relative difference of about 1e-12. The gap of 1e-10 is wider than
  // that, so this row still tells a pushed end from one left at 1.0.
  QTest::newRow("default min, low=high")   << 1e-10 << 0.0 << 1.0  << true  << 1.0  << 1.0  << 1.0 + 1e-10;
  QTest::newRow("default min, high=low")   << 1e-10 << 0.0 << 1.0  << false << 0.0  << -1e-10 << 0.0;
  QTest::newRow("zero min lets ends meet") << 0.0   << 0.0 << 10.0 << true  << 20.0 << 20.0 << 20.0;
  // With the minimum taken as 0, the high end is moved just far enough to meet the low end at 20.
  // Used as it stands, -5 would give 15, a range turned upside down.
  QTest::newRow("negative min counts 0")   << -5.0  << 0.0 << 10.0 << true  << 20.0 << 20.0 << 20.0;
  QTest::newRow("NaN min counts 0")        << kNaN  << 0.0 << 10.0 << false << -3.0 << -3.0 << -3.0;
  // The distance 10 - 4 = 6 would be below an infinite minimum and push the high end to infinity.
  // Taken as 0, it leaves the 10 alone.
  QTest::newRow("infinite min counts 0")   << kInf  << 0.0 << 10.0 << true  << 4.0  << 4.0  << 10.0;
  // clang-format on
}

void TLineChartTest::writeRangeEnd() {
  QFETCH(double, minRange);
  QFETCH(double, low0);
  QFETCH(double, high0);
  QFETCH(bool, writeLow);
  QFETCH(double, value);
  QFETCH(double, expLow);
  QFETCH(double, expHigh);
  TLineChart chart;
  TLineChart::TScale& s = chart.Scale1Y();
  // The starting range is written with no minimum, so the row's own MinRange cannot shift it. That
  // value is set only after the start has been checked.
  s.MinRange = 0;
  s.SetRangeLow(low0);
  s.SetRangeHigh(high0);
  QCOMPARE(s.RangeLow(), low0);
  QCOMPARE(s.RangeHigh(), high0);
  s.MinRange = minRange;
  if (writeLow) {
    s.SetRangeLow(value);
  } else {
    s.SetRangeHigh(value);
  }
  QCOMPARE(s.RangeLow(), expLow);
  QCOMPARE(s.RangeHigh(), expHigh);
}

// The window resets a scale by writing the low end first, then the high end; the result must
// be exactly the two values whatever the range was before.
void TLineChartTest::lowThenHighGivesExactRange_data() {
  QTest::addColumn<double>("high0");
  QTest::addColumn<double>("low");
  QTest::addColumn<double>("high");
  QTest::newRow("999 after 0..1000") << 1000.0 << 999.0 << 1999.0;
  QTest::newRow("1998 after 999..1999") << 1999.0 << 1998.0 << 2998.0;
  // Writing 5000 above the old high end of 1000 first pushes that end to just over 5000. Writing
  // 6000 then replaces it, and the low end stays because the distance is 1000.
  QTest::newRow("low beyond old high") << 1000.0 << 5000.0 << 6000.0;
  QTest::newRow("y back to 0..100") << 300.0 << 0.0 << 100.0;
  QTest::newRow("y from 0..1") << 1.0 << 0.0 << 100.0;
}

void TLineChartTest::lowThenHighGivesExactRange() {
  QFETCH(double, high0);
  QFETCH(double, low);
  QFETCH(double, high);
  TLineChart chart;
  TLineChart::TScale& s = chart.Scale1X();
  s.SetRangeHigh(high0);
  s.SetRangeLow(low);
  s.SetRangeHigh(high);
  QCOMPARE(s.RangeLow(), low);
  QCOMPARE(s.RangeHigh(), high);
}

void TLineChartTest::refusesNonFiniteRangeValue_data() {
  QTest::addColumn<bool>("writeLow");
  QTest::addColumn<double>("value");
  QTest::newRow("low NaN") << true << kNaN;
  QTest::newRow("low +inf") << true << kInf;
  QTest::newRow("low -inf") << true << -kInf;
  QTest::newRow("high NaN") << false << kNaN;
  QTest::newRow("high +inf") << false << kInf;
  QTest::newRow("high -inf") << false << -kInf;
}

void TLineChartTest::refusesNonFiniteRangeValue() {
  QFETCH(bool, writeLow);
  QFETCH(double, value);
  TLineChart chart;
  TLineChart::TScale& s = chart.Scale1X();
  s.SetRangeHigh(50);
  if (writeLow) {
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, s.SetRangeLow(value));
  } else {
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, s.SetRangeHigh(value));
  }
  // The throw must come before anything is changed: both ends keep their old values, also the one
  // that was not written.
  QCOMPARE(s.RangeLow(), 0.0);
  QCOMPARE(s.RangeHigh(), 50.0);
}

// The last SetRims call shows the order of the arguments: left, right, top, bottom. From 721 x 249
// with 10, 11, 12, 13 the plotting area starts at (10, 12) and measures 721 - 10 - 11 = 700 by 249
// - 12 - 13 = 224. The data area is one pixel smaller on each side, the width of the frame.
void TLineChartTest::refusesNegativeRims() {
  TLineChart chart;
  chart.resize(721, 249);
  QCOMPARE(chart.PlotArea(), QRect(50, 20, 651, 189));
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, chart.SetRims(-1, 0, 0, 0));
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, chart.SetRims(0, 0, 0, -40));
  // A refused call changes none of the four rims, even when three of the values were valid.
  QCOMPARE(chart.PlotArea(), QRect(50, 20, 651, 189));
  chart.SetRims(10, 11, 12, 13);
  QCOMPARE(chart.PlotArea(), QRect(10, 12, 700, 224));
  QCOMPARE(chart.DataArea(), QRect(11, 13, 698, 222));
}

// --- repainting ----------------------------------------------------------------------------

void TLineChartTest::changesScheduleOneRepaint_data() {
  // The number selects a case of the switch in changesScheduleOneRepaint, so the two lists must be
  // kept in step.
  QTest::addColumn<int>("op");
  QTest::addColumn<int>("expectedPaints");
  // The chart holds no items in this test, so clearing an already empty chart is expected to
  // schedule a repaint too.
  QTest::newRow("ClearData") << 0 << 1;
  QTest::newRow("MovePen") << 1 << 1;
  QTest::newRow("AddLine") << 2 << 1;
  // Layer 1 is already selected, yet choosing a valid layer still counts as a change. The ignored
  // layer 0 further down must cause no repaint.
  QTest::newRow("SelectLayer 1") << 3 << 1;
  QTest::newRow("SelectLayer 2") << 4 << 1;
  QTest::newRow("SelectLayer 0") << 5 << 0;
  QTest::newRow("Scale1X low") << 6 << 1;
  QTest::newRow("Scale1Y high") << 7 << 1;
  QTest::newRow("Scale2X low") << 8 << 1;
  QTest::newRow("caption") << 9 << 1;
  QTest::newRow("rims") << 10 << 1;
}

void TLineChartTest::changesScheduleOneRepaint() {
  QFETCH(int, op);
  QFETCH(int, expectedPaints);
  auto chart = MakeShownChart();
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  // Declared after the chart, so it is destroyed first. Qt drops an event filter when the filter
  // object goes away, so the chart is not left with a dangling one.
  PaintCounter counter;
  chart->installEventFilter(&counter);
  // Lets paints left over from showing the window run out before the count is set to zero;
  // otherwise they would be taken for the result of the changes.
  QTest::qWait(30);
  counter.count = 0;

  // The loop never returns to the event loop, so scheduled repaints can only pile up and merge. A
  // chart that painted directly on each change would be caught by the zero check after it.
  for (int i = 0; i < 40; ++i) {
    switch (op) {
      case 0:
        chart->ClearData();
        break;
      case 1:
        chart->MovePen(i, i);
        break;
      case 2:
        chart->AddLine(i, i, i + 1, i + 1);
        break;
      case 3:
        chart->SelectLayer(1);
        break;
      case 4:
        chart->SelectLayer(2);
        break;
      case 5:
        chart->SelectLayer(0);
        break;
      case 6:
        chart->Scale1X().SetRangeLow(i);
        break;
      case 7:
        chart->Scale1Y().SetRangeHigh(100 + i);
        break;
      case 8:
        chart->Scale2X().SetRangeLow(-i);
        break;
      case 9:
        chart->SetCaption(QString::number(i));
        break;
      case 10:
        // The left rim alternates between 50 and 51, so each call differs from the one before it.
        chart->SetRims(50 + i % 2, 20, 20, 40);
        break;
    }
  }
  QCOMPARE(counter.count, 0);  // nothing is painted while the changes are made
  if (expectedPaints > 0) QTRY_VERIFY(counter.count > 0);
  // The wait gives a second, unwanted paint time to arrive. It also serves the row that expects
  // none, where there is nothing to wait for.
  QTest::qWait(50);
  QCOMPARE(counter.count, expectedPaints);  // many changes, one redraw
}

// --- what is painted -----------------------------------------------------------------------

void TLineChartTest::linesAreClippedToPlottingArea_data() {
  QTest::addColumn<double>("x1");
  QTest::addColumn<double>("y1");
  QTest::addColumn<double>("x2");
  QTest::addColumn<double>("y2");
  QTest::addColumn<bool>("visible");
  // clang-format off
  QTest::newRow("inside")               << 100.0  << 10.0  << 900.0 << 90.0  << true;
  QTest::newRow("far left to far right") << -5000.0 << 50.0 << 5000.0 << 50.0 << true;
  QTest::newRow("far below to far above") << 500.0 << -1e6 << 500.0 << 1e6   << true;
  // At x = 0 the line has reached y = -100 + 400 / 3 = 33.3, and it passes y = 100 at x = 500. It
  // therefore enters through the left edge and leaves through the top, although both its ends lie
  // outside.
  QTest::newRow("across a corner")      << -1000.0 << -100.0 << 2000.0 << 300.0 << true;
  // Only the end at x = 0 lies inside the range, so the line survives as a mark on the first
  // column. Dropping a line because one end is outside would lose it.
  QTest::newRow("first step from -1")   << -1.0   << 0.0   << 0.0   << 80.0  << true;
  // The ends of the ranges belong to the plotting area, so a line lying exactly on them must still
  // be drawn, inside the frame.
  QTest::newRow("along the low ends")   << 0.0    << 0.0   << 1000.0 << 0.0  << true;
  QTest::newRow("along the high ends")  << 1000.0 << 0.0   << 1000.0 << 100.0 << true;
  QTest::newRow("huge values")          << -1e300 << 50.0  << 1e300 << 50.0  << true;
  QTest::newRow("all above")            << 0.0    << 150.0 << 1000.0 << 400.0 << false;
  QTest::newRow("all left")             << -10.0  << 0.0   << -1.0  << 100.0 << false;
  QTest::newRow("all right and below")  << 1001.0 << -1.0  << 3000.0 << -50.0 << false;
  QTest::newRow("NaN end")              << 100.0  << 50.0  << kNaN  << 50.0  << false;
  // Part of this line would cross the plotting area, but a line with an end that is not finite is
  // left out as a whole.
  QTest::newRow("infinite end")         << 100.0  << 50.0  << kInf  << 50.0  << false;
  // clang-format on
}

void TLineChartTest::linesAreClippedToPlottingArea() {
  QFETCH(double, x1);
  QFETCH(double, y1);
  QFETCH(double, x2);
  QFETCH(double, y2);
  QFETCH(bool, visible);
  auto chart = MakeShownChart();
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  // The pen move is recorded in black at the lower left corner of the data area. It must paint
  // nothing, or the check for white below would fail there.
  chart->MovePen(0, 0);
  chart->SelectLayer(1);
  chart->DataColor(Qt::red);
  chart->AddLine(x1, y1, x2, y2);
  const QImage img = Grab(*chart);
  // This also confirms that one widget unit is one image pixel, which the comparisons with
  // PlotArea() and DataArea() rely on.
  QCOMPARE(img.size(), QSize(721, 249));

  const QRect plot = chart->PlotArea();
  const QRect data = chart->DataArea();
  QCOMPARE(plot, QRect(50, 20, 651, 189));
  int red_inside = 0;
  // Inside the frame a pixel must be either red or pure white. Blended edge pixels are neither, so
  // the line has to be drawn without antialiasing, and grid lines would fail as well.
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      const QPoint p(x, y);
      if (data.contains(p)) {
        if (IsRed(c)) {
          ++red_inside;
        } else if (c != QColor(Qt::white)) {
          QFAIL(qPrintable(QString("plotting area not white at %1,%2").arg(x).arg(y)));
        }
      } else if (IsRed(c)) {
        QFAIL(qPrintable(QString("red outside the plotting area at %1,%2").arg(x).arg(y)));
      }
    }
  }
  QCOMPARE(red_inside > 0, visible);

  // The frame: every pixel of the plotting area's border is black.
  for (int x = plot.left(); x <= plot.right(); ++x) {
    QCOMPARE(img.pixelColor(x, plot.top()), QColor(Qt::black));
    QCOMPARE(img.pixelColor(x, plot.bottom()), QColor(Qt::black));
  }
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    QCOMPARE(img.pixelColor(plot.left(), y), QColor(Qt::black));
    QCOMPARE(img.pixelColor(plot.right(), y), QColor(Qt::black));
  }

  // The surroundings, where no text or tick goes: the right rim beside the plotting area,
  // the last rows of the bottom rim and the first column of the left rim.
  for (int y = 0; y < img.height(); ++y) {
    QCOMPARE(img.pixelColor(0, y), kButtonFace);
  }
  for (int x = 0; x < img.width(); ++x) {
    for (int y = img.height() - 4; y < img.height(); ++y) {
      QCOMPARE(img.pixelColor(x, y), kButtonFace);
    }
  }
  for (int x = plot.right() + 1; x < img.width(); ++x) {
    // Rows below the plotting area are left out here because the x labels stand there and may
    // reach past its right edge.
    for (int y = 0; y <= plot.bottom(); ++y) QCOMPARE(img.pixelColor(x, y), kButtonFace);
  }
}

// A long horizontal line is cut at the frame, not short of it: the low end of a scale maps
// to the first pixel inside the frame, the high end to the last.
void TLineChartTest::clippedLineReachesBothEdges() {
  auto chart = MakeShownChart();
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  chart->DataColor(Qt::red);
  chart->AddLine(-5000, 37, 5000, 37);
  chart->AddLine(250, -1e6, 250, 1e6);
  const QImage img = Grab(*chart);
  const QRect data = chart->DataArea();

  // The horizontal line's row is looked up in the first column, where the vertical line at x = 250
  // does not come. With y = 37 it lies about 0.37 * 186 = 69 pixels above the bottom. If nothing
  // is found, -1 fails the check that follows.
  int row = -1;
  for (int y = data.top(); y <= data.bottom(); ++y) {
    if (IsRed(img.pixelColor(data.left(), y))) row = y;
  }
  QVERIFY(row > data.top() && row < data.bottom());
  for (int x = data.left(); x <= data.right(); ++x) QVERIFY(IsRed(img.pixelColor(x, row)));

  int column = -1;
  for (int x = data.left(); x <= data.right(); ++x) {
    if (IsRed(img.pixelColor(x, data.top()))) column = x;
  }
  QVERIFY(column > data.left() && column < data.right());
  // Pixel rows count downwards and values upwards, but a line cut at both ends must fill the
  // column from top to bottom whichever way it is drawn.
  for (int y = data.top(); y <= data.bottom(); ++y) QVERIFY(IsRed(img.pixelColor(column, y)));

  // The ends of the ranges land on the first and last pixels inside the frame.
  chart->ClearData();
  // Lines of zero length mark single points: (0, 0) must land at the bottom left of the data area
  // and (1000, 100) at the top right. The total of 2 rules out any further pixel.
  chart->AddLine(0, 0, 0, 0);
  chart->AddLine(1000, 100, 1000, 100);
  const QImage corners = Grab(*chart);
  QVERIFY(IsRed(corners.pixelColor(data.bottomLeft())));
  QVERIFY(IsRed(corners.pixelColor(data.topRight())));
  QCOMPARE(CountRed(corners), 2);
}

void TLineChartTest::onePixelWhereBothEndsMeet_data() {
  QTest::addColumn<double>("x1");
  QTest::addColumn<double>("y1");
  QTest::addColumn<double>("x2");
  QTest::addColumn<double>("y2");
  QTest::newRow("same point") << 500.0 << 50.0 << 500.0 << 50.0;
  // The data area is 649 x 187, so 0.3 of 1000 is about 0.2 pixel across and 0.05 of 100 about 0.1
  // pixel up. Both ends fall on the same pixel.
  QTest::newRow("within one pixel") << 500.0 << 50.0 << 500.3 << 50.05;
  QTest::newRow("on the low corner") << 0.0 << 0.0 << 0.0 << 0.0;
}

void TLineChartTest::onePixelWhereBothEndsMeet() {
  QFETCH(double, x1);
  QFETCH(double, y1);
  QFETCH(double, x2);
  QFETCH(double, y2);
  auto chart = MakeShownChart();
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  chart->DataColor(Qt::red);
  chart->AddLine(x1, y1, x2, y2);
  // Exactly one pixel: the point must neither vanish because its ends meet nor spread to a
  // neighbour.
  QCOMPARE(CountRed(Grab(*chart)), 1);
}

void TLineChartTest::eachLayerUsesItsOwnScales() {
  auto chart = MakeShownChart();
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  // The scales of layer 2 are hidden by default, but their ranges must still place that layer's
  // lines.
  chart->Scale2X().SetRangeHigh(10);
  chart->Scale2Y().SetRangeHigh(50);
  chart->DataColor(Qt::red);
  chart->AddLine(0, 25, 10, 25);  // layer 1: a quarter up, 1% of the width
  chart->SelectLayer(2);
  chart->DataColor(Qt::blue);
  chart->AddLine(0, 25, 10, 25);  // layer 2: halfway up, the full width
  const QImage img = Grab(*chart);
  const QRect data = chart->DataArea();

  int red_row = -1;
  int blue_row = -1;
  for (int y = data.top(); y <= data.bottom(); ++y) {
    if (IsRed(img.pixelColor(data.left(), y))) red_row = y;
    if (IsBlue(img.pixelColor(data.left(), y))) blue_row = y;
  }
  // Positions run from the centre of the first pixel to that of the last, so 187 rows make 186
  // steps. The red line is expected 46.5 rows above the bottom and the blue one 93; one row of
  // play covers the rounding.
  const double height = data.height() - 1;
  QVERIFY(std::abs(red_row - (data.bottom() - height / 4)) <= 1);
  QVERIFY(std::abs(blue_row - (data.bottom() - height / 2)) <= 1);
  QVERIFY(IsBlue(img.pixelColor(data.right(), blue_row)));
  // On layer 1 the line ends after 1% of the width, about 6 pixels. A red pixel at a tenth of the
  // width would mean it was drawn with the scales of layer 2.
  QVERIFY(!IsRed(img.pixelColor(data.left() + data.width() / 10, red_row)));
}

void TLineChartTest::eachItemKeepsItsColour() {
  auto chart = MakeShownChart();
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  chart->DataColor(Qt::red);
  chart->AddLine(0, 20, 1000, 20);
  chart->DataColor(Qt::blue);
  chart->AddLine(0, 80, 1000, 80);
  chart->DataColor(Qt::red);
  chart->AddLine(0, 60, 1000, 60);
  const QImage img = Grab(*chart);
  const QRect data = chart->DataArea();
  QList<QColor> seen;
  // Walking up from the bottom meets the lines by value, 20, 60, 80, not in the order they were
  // added. The list must match exactly, so it also shows that each line is one pixel thick.
  for (int y = data.bottom(); y >= data.top(); --y) {
    const QColor c = img.pixelColor(data.center().x(), y);
    if (c != QColor(Qt::white)) seen << c;
  }
  QCOMPARE(seen, (QList<QColor>{Qt::red, Qt::red, Qt::blue}));
}

void TLineChartTest::captionIsRightAlignedAbovePlottingArea() {
  auto chart = MakeShownChart();
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  const QImage img = Grab(*chart);
  const QRect plot = chart->PlotArea();

  // The band between the widget's top and the plotting area, right of the y labels.
  int left_most = INT_MAX, right_most = -1, top_most = INT_MAX, dark = 0;
  for (int y = 0; y < plot.top(); ++y) {
    for (int x = plot.left(); x < img.width(); ++x) {
      if (!IsDark(img.pixelColor(x, y))) continue;
      ++dark;
      left_most = std::min(left_most, x);
      right_most = std::max(right_most, x);
      top_most = std::min(top_most, y);
    }
  }
  QVERIFY(dark > 200);  // a line of text
  // A glyph may leave a little space at its own edge, so the last dark column may fall up to 4
  // pixels short of the frame's right side but not beyond it.
  QVERIFY2(right_most <= plot.right() && right_most >= plot.right() - 4,
           qPrintable(QString::number(right_most)));
  QVERIFY2(top_most >= plot.top() - 16 && top_most <= plot.top() - 12,
           qPrintable(QString::number(top_most)));
  const int width = QFontMetrics(chart->font()).horizontalAdvance(kCaption);
  // The text should begin its own width before the frame's right edge: with a right edge at 700, a
  // text 300 pixels wide starts at 701 - 300 = 401. This ties the whole caption to the right, not
  // just its last letter.
  QVERIFY2(std::abs(left_most - (plot.right() + 1 - width)) <= 3,
           qPrintable(QString::number(left_most)));
}

void TLineChartTest::noCaptionLeavesBandEmpty() {
  auto chart = MakeShownChart(QString());
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  const QImage img = Grab(*chart);
  const QRect plot = chart->PlotArea();
  // The row that touches the frame is not looked at, so with the default top rim of 20 the rows 0
  // to 18 are checked.
  for (int y = 0; y < plot.top() - 1; ++y) {
    for (int x = plot.left(); x < img.width(); ++x) {
      QCOMPARE(img.pixelColor(x, y), kButtonFace);
    }
  }
}

void TLineChartTest::visibleScalesHaveAtLeastThreeTicks_data() {
  QTest::addColumn<double>("xLow");
  QTest::addColumn<double>("xHigh");
  QTest::addColumn<double>("yLow");
  QTest::addColumn<double>("yHigh");
  QTest::newRow("as built") << 0.0 << 1.0 << 0.0 << 1.0;
  QTest::newRow("after a reset") << 0.0 << 1000.0 << 0.0 << 100.0;
  QTest::newRow("second round") << 999.0 << 1999.0 << 0.0 << 151.0;
  QTest::newRow("around zero") << -5.0 << 5.0 << -0.3 << 0.3;
  // Near 7, neighbouring doubles are about 9e-16 apart, so a range of 1e-10 still has room for
  // some 100,000 values and its ticks can be told apart.
  QTest::newRow("narrowest") << 0.0 << 1e-10 << 7.0 << 7.0 + 1e-10;
  QTest::newRow("narrow and far out") << 1e6 << 1e6 + 3 << 123456.0 << 123457.0;
  QTest::newRow("wide") << -1e9 << 1e9 << 0.0 << 32768.0;
  QTest::newRow("odd ends") << 0.37 << 0.41 << 17.0 << 19.5;
}

void TLineChartTest::visibleScalesHaveAtLeastThreeTicks() {
  QFETCH(double, xLow);
  QFETCH(double, xHigh);
  QFETCH(double, yLow);
  QFETCH(double, yHigh);
  auto chart = MakeShownChart();
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  // The high end is written again after the low end, so it holds the wanted value even if writing
  // the low end pushed it away.
  chart->Scale1X().SetRangeHigh(xHigh);
  chart->Scale1X().SetRangeLow(xLow);
  chart->Scale1X().SetRangeHigh(xHigh);
  chart->Scale1Y().SetRangeHigh(yHigh);
  chart->Scale1Y().SetRangeLow(yLow);
  chart->Scale1Y().SetRangeHigh(yHigh);
  const QImage img = Grab(*chart);
  const QRect plot = chart->PlotArea();

  // Tick marks: the first row below the frame and the first column left of it hold only them.
  const int x_ticks =
      DarkRuns(img, QPoint(plot.left(), plot.bottom() + 1), QPoint(1, 0), plot.width());
  const int y_ticks =
      DarkRuns(img, QPoint(plot.left() - 1, plot.top()), QPoint(0, 1), plot.height());
  // Two ticks could simply be the ends of a scale; three require at least one more.
  QVERIFY2(x_ticks >= 3, qPrintable(QString::number(x_ticks)));
  QVERIFY2(y_ticks >= 3, qPrintable(QString::number(y_ticks)));
  // Short: a few pixels, then the gap before the labels.
  QCOMPARE(DarkRuns(img, QPoint(plot.left(), plot.bottom() + 7), QPoint(1, 0), plot.width()), 0);
  QCOMPARE(DarkRuns(img, QPoint(plot.left() - 7, plot.top()), QPoint(0, 1), plot.height()), 0);

  // Labels: text below the x ticks and left of the y ticks.
  int below = 0;
  // The row 7 pixels below the frame was just found empty, so the dark pixels counted from row 8
  // on belong to labels and not to ticks. The limit of 30 stands for three labels of ten pixels
  // each.
  for (int y = plot.bottom() + 8; y < plot.bottom() + 24; ++y)
    for (int x = 0; x < img.width(); ++x) below += IsDark(img.pixelColor(x, y));
  int left = 0;
  for (int x = 0; x < plot.left() - 7; ++x)
    for (int y = plot.top(); y <= plot.bottom(); ++y) left += IsDark(img.pixelColor(x, y));
  QVERIFY(below > 3 * 10);
  QVERIFY(left > 3 * 10);

  // No grid: the inside of the plotting area is white.
  const QRect data = chart->DataArea();
  for (int y = data.top(); y <= data.bottom(); ++y)
    for (int x = data.left(); x <= data.right(); ++x)
      QCOMPARE(img.pixelColor(x, y), QColor(Qt::white));
}

void TLineChartTest::hiddenScalesDrawNothing() {
  auto chart = MakeShownChart(QString());
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  // The chart is already on screen, but no repaint has to be awaited, since the grab below paints
  // it afresh.
  chart->Scale1X().Visible = false;
  chart->Scale1Y().Visible = false;
  const QImage img = Grab(*chart);
  const QRect plot = chart->PlotArea();
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (!plot.contains(x, y)) QCOMPARE(img.pixelColor(x, y), kButtonFace);
    }
  }
}

void TLineChartTest::unusableRangesAndSizesPaintWithoutHarm_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<double>("low");
  QTest::addColumn<double>("high");
  QTest::newRow("normal") << QSize(721, 249) << 0.0 << 1000.0;
  // Each end is finite, but the width of 3.4e308 is more than a double can hold and becomes
  // infinite.
  QTest::newRow("range too wide for a double") << QSize(721, 249) << -1.7e308 << 1.7e308;
  // Adding the default minimum of 1e-10 to 1e300 changes nothing, so the two ends stay equal and
  // the range has no width in spite of the minimum.
  QTest::newRow("range lost in rounding") << QSize(721, 249) << 1e300 << 1e300;
  QTest::newRow("smaller than the rims") << QSize(60, 50) << 0.0 << 1000.0;
  // The default rims take 70 of the width and 60 of the height. That leaves 2 x 2 pixels, all
  // frame; one more each way, as in the next row, leaves a single pixel inside.
  QTest::newRow("room for the frame only") << QSize(72, 62) << 0.0 << 1000.0;
  QTest::newRow("one pixel inside") << QSize(73, 63) << 0.0 << 1000.0;
  QTest::newRow("tiny") << QSize(1, 1) << 0.0 << 1000.0;
}

void TLineChartTest::unusableRangesAndSizesPaintWithoutHarm() {
  QFETCH(QSize, size);
  QFETCH(double, low);
  QFETCH(double, high);
  auto chart = MakeShownChart();
  chart->resize(size);
  QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
  chart->Scale1X().SetRangeHigh(high);
  chart->Scale1X().SetRangeLow(low);
  chart->Scale1X().SetRangeHigh(high);
  chart->DataColor(Qt::red);
  // The ends differ by 2e308, which overflows to infinity even though both are finite. Clipping
  // must cope with that, and the check below shows that no red escapes from the data area.
  chart->AddLine(-1e308, -1e308, 1e308, 1e308);
  chart->AddLine(low, 0, high, 1);
  const QImage img = Grab(*chart);
  QCOMPARE(img.size(), size);
  const QRect data = chart->DataArea();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (IsRed(img.pixelColor(x, y))) QVERIFY(data.contains(x, y));
}

// Creates the QApplication that widgets need before any test runs. The include after it brings in
// the code moc generates, which is needed here because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TLineChartTest)
#include "linechart_test.moc"

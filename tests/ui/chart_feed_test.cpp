// The window's feed of the marked-cells chart: one red segment per step, the reset every 999
// steps and at every new setup, and a y range that only grows between resets.
#include <QPushButton>

#include <limits>

#include "tests/ui/ui_test_support.h"

using trelvash::TForm1;
using trelvash::TLineChart;
using trelvash::testing::MakeStoppedForm;

namespace {

void CheckRanges(TLineChart& chart, double xLow, double xHigh, double yLow, double yHigh) {
  QCOMPARE(chart.Scale1X().RangeLow(), xLow);
  QCOMPARE(chart.Scale1X().RangeHigh(), xHigh);
  QCOMPARE(chart.Scale1Y().RangeLow(), yLow);
  QCOMPARE(chart.Scale1Y().RangeHigh(), yHigh);
}

void CheckLine(const TLineChart::TDataItem& item, double x1, double y1, double x2, double y2) {
  QCOMPARE(item.kind, TLineChart::TItemKind::Line);
  QCOMPARE(item.layer, 1);
  QCOMPARE(item.color, QColor(Qt::red));
  QCOMPARE(item.x1, x1);
  QCOMPARE(item.y1, y1);
  QCOMPARE(item.x2, x2);
  QCOMPARE(item.y2, y2);
}

}  // namespace

class TestChartFeed : public QObject {
  Q_OBJECT

 private slots:
  void settings();
  void afterCreation();
  void firstStepsAfterSetup();
  void yRange_data();
  void yRange();
  void countRightAfterReset();
  void cadenceAt998And999();
  void resetAtNegativeStepCounts();
  void rangesAtTheLargestStepCount();
  void newSetupResetsTheChart();
  void stride_data();
  void stride();
};

void TestChartFeed::settings() {
  TForm1 form;
  form.Timer1->stop();
  TLineChart& chart = *form.RChart1;
  QCOMPARE(chart.Caption(),
           QStringLiteral("sum of marked cells [mark-value > round(evaporate-rate*10)]"));
  QCOMPARE(chart.PlotArea(), QRect(50, 20, 721 - 50 - 20, 249 - 20 - 40));
  QVERIFY(chart.Scale1X().Visible);
  QVERIFY(chart.Scale1Y().Visible);
  QVERIFY(!chart.Scale2X().Visible);
  QVERIFY(!chart.Scale2Y().Visible);
  QCOMPARE(chart.SelectedLayer(), 1);
}

void TestChartFeed::afterCreation() {
  TForm1 form;
  form.Timer1->stop();
  TLineChart& chart = *form.RChart1;
  QCOMPARE(chart.ItemCount(), 1);
  QCOMPARE(chart.Items().at(0).kind, TLineChart::TItemKind::MovePen);
  QCOMPARE(chart.Items().at(0).x1, 0.0);
  QCOMPARE(chart.Items().at(0).y1, 0.0);
  CheckRanges(chart, 0, 1000, 0, 100);
}

void TestChartFeed::firstStepsAfterSetup() {
  auto form = MakeStoppedForm();
  TLineChart& chart = *form->RChart1;
  // The first step resets once more and plots from (-1, 0): every mark is still 1, below
  // the counting threshold, so the count is 0.
  form->B_oneStepClick();
  QCOMPARE(chart.ItemCount(), 2);
  CheckLine(chart.Items().at(1), -1, 0, 0, 0);
  QCOMPARE(form->ChartFeed().lastPlotted, 0.0);
  CheckRanges(chart, 0, 1000, 0, 100);
  // Later steps join on: each segment starts where the previous one ended.
  for (int step = 1; step < 30; ++step) form->B_oneStepClick();
  QCOMPARE(chart.ItemCount(), 31);
  for (int i = 2; i < chart.ItemCount(); ++i) {
    const auto& previous = chart.Items().at(i - 1);
    const auto& item = chart.Items().at(i);
    CheckLine(item, i - 2, previous.y2, i - 1, item.y2);
  }
  QCOMPARE(form->ChartFeed().lastPlotted, chart.Items().back().y2);
  QVERIFY(form->ChartFeed().lastPlotted > 0);  // trails have formed by now
}

void TestChartFeed::yRange_data() {
  QTest::addColumn<QList<int>>("counts");
  QTest::addColumn<QList<double>>("tops");
  QTest::newRow("50 leaves 0..100") << QList<int>{50} << QList<double>{100};
  QTest::newRow("51 sets the top to 151") << QList<int>{51} << QList<double>{151};
  QTest::newRow("0 stays at 100") << QList<int>{0, 0} << QList<double>{100, 100};
  QTest::newRow("never shrinks") << QList<int>{500, 10, 0, 549, 550, 551, 2000, 5}
                                 << QList<double>{600, 600, 600, 600, 600, 651, 2100, 2100};
}

void TestChartFeed::yRange() {
  QFETCH(QList<int>, counts);
  QFETCH(QList<double>, tops);
  auto form = MakeStoppedForm();
  for (int i = 0; i < counts.size(); ++i) {
    form->Live().World().stepCount = 1 + i;  // no reset on the way
    form->PlotMarked(counts[i]);
    QCOMPARE(form->RChart1->Scale1Y().RangeHigh(), tops[i]);
    QCOMPARE(form->RChart1->Scale1Y().RangeLow(), 0.0);
    QCOMPARE(form->ChartFeed().lastPlotted, double(counts[i]));
  }
  QCOMPARE(form->RChart1->ItemCount(), 1 + counts.size());
  CheckRanges(*form->RChart1, 0, 1000, 0, tops.back());
}

void TestChartFeed::countRightAfterReset() {
  auto form = MakeStoppedForm();
  form->Live().World().stepCount = 998;
  form->PlotMarked(500);
  QCOMPARE(form->RChart1->Scale1Y().RangeHigh(), 600.0);
  form->Live().World().stepCount = 999;
  form->PlotMarked(200);
  // Reset to 0..100 first, then 200 + 50 > 100 raises the top to 300.
  QCOMPARE(form->RChart1->ItemCount(), 2);
  CheckRanges(*form->RChart1, 999, 1999, 0, 300);
  // The curve goes on from the previous count.
  CheckLine(form->RChart1->Items().at(1), 998, 500, 999, 200);
}

void TestChartFeed::cadenceAt998And999() {
  // Real steps on a small world without agents.
  auto form = MakeStoppedForm(QStringLiteral("0"), QStringLiteral("10"));
  TLineChart& chart = *form->RChart1;
  for (int i = 0; i < 999; ++i) form->B_oneStepClick();
  // The last plot ran at stepCount 998: the pen move and 999 segments.
  QCOMPARE(form->Live().World().stepCount, 999);
  QCOMPARE(chart.ItemCount(), 1000);
  CheckRanges(chart, 0, 1000, 0, 100);
  form->B_oneStepClick();  // plots at stepCount 999: cleared first
  QCOMPARE(chart.ItemCount(), 2);
  CheckRanges(chart, 999, 1999, 0, 100);
  CheckLine(chart.Items().at(1), 998, 0, 999, 0);
  for (int i = 0; i < 999; ++i) form->B_oneStepClick();
  QCOMPARE(form->Live().World().stepCount, 1999);
  QCOMPARE(chart.ItemCount(), 2);  // reset again at 1998
  CheckRanges(chart, 1998, 2998, 0, 100);
}

void TestChartFeed::resetAtNegativeStepCounts() {
  auto form = MakeStoppedForm();
  form->Live().World().stepCount = -1;
  form->PlotMarked(7);
  QCOMPARE(form->RChart1->ItemCount(), 2);  // no reset
  form->Live().World().stepCount = -999;
  form->PlotMarked(8);
  QCOMPARE(form->RChart1->ItemCount(), 2);
  CheckRanges(*form->RChart1, -999, 1, 0, 100);
  CheckLine(form->RChart1->Items().at(1), -1000, 7, -999, 8);
}

void TestChartFeed::rangesAtTheLargestStepCount() {
  auto form = MakeStoppedForm();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  form->Live().World().stepCount = kMax;
  form->ResetChart();
  CheckRanges(*form->RChart1, 2147483647.0, 2147484647.0, 0, 100);
  form->PlotMarked(3);
  CheckLine(form->RChart1->Items().at(1), 2147483646.0, 0, 2147483647.0, 3);
}

void TestChartFeed::newSetupResetsTheChart() {
  auto form = MakeStoppedForm();
  for (int i = 0; i < 3; ++i) form->B_oneStepClick();
  form->PlotMarked(4000);
  QVERIFY(form->RChart1->ItemCount() > 1);
  QCOMPARE(form->RChart1->Scale1Y().RangeHigh(), 4100.0);
  QCOMPARE(form->ChartFeed().lastPlotted, 4000.0);
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QCOMPARE(form->RChart1->ItemCount(), 1);
  QCOMPARE(form->ChartFeed().lastPlotted, 0.0);
  CheckRanges(*form->RChart1, 0, 1000, 0, 100);
}

void TestChartFeed::stride_data() {
  QTest::addColumn<int>("stride");
  QTest::newRow("every step") << 1;
  QTest::newRow("every 10th") << 10;
  QTest::newRow("every 100th") << 100;
}

void TestChartFeed::stride() {
  // A page of 999 plotted steps, each segment from the step plotted before; the chart
  // emptied when the stride changes and at every 999 * stride steps, never above 1000 items.
  QFETCH(int, stride);
  auto form = MakeStoppedForm(QStringLiteral("0"), QStringLiteral("10"));
  TLineChart& chart = *form->RChart1;
  form->B_oneStepClick();
  form->ChartFeed().SetStride(stride);
  QCOMPARE(form->ChartFeed().Stride(), stride);
  QCOMPARE(chart.ItemCount(), stride == 1 ? 2 : 1);
  std::int32_t plotted = 0;
  for (std::int32_t step = 1; step < 999 * stride + 1; ++step) {
    form->Live().World().stepCount = step;
    const int before = chart.ItemCount();
    form->PlotMarked(step % 7);
    if (step % stride == 0 && step % (999 * stride) != 0) {
      QCOMPARE(chart.ItemCount(), before + 1);
      ++plotted;
      CheckLine(chart.Items().at(chart.ItemCount() - 1), step - stride,
                step == stride ? 0.0 : (step - stride) % 7, step, step % 7);
    } else if (step % (999 * stride) != 0) {
      QCOMPARE(chart.ItemCount(), before);
    }
    QVERIFY(chart.ItemCount() <= 1000);
  }
  // The reset at 999 * stride: its range covers the next page.
  CheckRanges(chart, 999.0 * stride, 999.0 * stride + 1000.0 * stride, 0, 100);
  QCOMPARE(chart.ItemCount(), 2);
  form->ChartFeed().SetStride(0);  // counts as 1
  QCOMPARE(form->ChartFeed().Stride(), 1);
}

TRELVASH_UI_TEST_MAIN(TestChartFeed)
#include "chart_feed_test.moc"

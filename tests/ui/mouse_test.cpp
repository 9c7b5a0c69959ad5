// Painting marks with the mouse: left paints 255 (shown by the next step), right erases to 1
// (shown at once), the cell chosen by rounding, nothing outside the grid, and a release of
// any button anywhere ending it.
#include <QPushButton>

#include <vector>

#include "platform/canvas.h"
#include "tests/ui/ui_test_support.h"

using trelvash::TForm1;
using trelvash::testing::kMark1Colour;
using trelvash::testing::MakeStoppedForm;
using trelvash::testing::SendMouse;

namespace {

/// Every mark of the grid, row by row.
std::vector<std::int32_t> Marks(TForm1& form) {
  std::vector<std::int32_t> marks;
  for (int y = 0; y < form.Live().World().cellsY; ++y) {
    for (int x = 0; x < form.Live().World().cellsX; ++x)
      marks.push_back(form.Live().World().cells[x][y].mark);
  }
  return marks;
}

/// The cells whose mark differs between two snapshots, as (column, row).
QList<QPoint> Changed(TForm1& form, const std::vector<std::int32_t>& before) {
  QList<QPoint> changed;
  const std::vector<std::int32_t> after = Marks(form);
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) {
      changed << QPoint(static_cast<int>(i % form.Live().World().cellsX),
                        static_cast<int>(i / form.Live().World().cellsX));
    }
  }
  return changed;
}

/// The top-left pixel of a cell's square.
QPoint Square(const TForm1& form, int column, int row) {
  return {column * form.Live().World().cellSize, row * form.Live().World().cellSize};
}

std::uint32_t CellPixel(TForm1& form, int column, int row) {
  const QPoint p = Square(form, column, row) + QPoint(2, 2);
  return form.Live().Picture().CellLayer().Pixel(p.x(), p.y());
}

/// A world without agents, so that only the mouse and the steps change marks.
std::unique_ptr<TForm1> QuietForm(const char* size = "7") {
  return MakeStoppedForm(QStringLiteral("0"), QString::fromLatin1(size));
}

void Press(TForm1& form, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
  SendMouse(form, QEvent::MouseButtonPress, button, held, at);
}
void Move(TForm1& form, Qt::MouseButtons held, QPoint at) {
  SendMouse(form, QEvent::MouseMove, Qt::NoButton, held, at);
}
void Release(TForm1& form, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
  SendMouse(form, QEvent::MouseButtonRelease, button, held, at);
}

}  // namespace

class TestMousePainting : public QObject {
  Q_OBJECT

 private slots:
  void pressAndReleaseWithoutMovePaintNothing();
  void leftDragPaintsAtTheNextStep();
  void rightDragErasesAtOnce();
  void erasingACellPaintedWithOneLeavesItsColour();
  void bothButtonsPaint();
  void middleButton();
  void columnByRounding_data();
  void columnByRounding();
  void outsideTheGrid_data();
  void outsideTheGrid();
  void releaseOutsideThePanelEndsPainting_data();
  void releaseOutsideThePanelEndsPainting();
  void newSetupClearsTheFlags();
  void realClicksOnThePanel();
};

void TestMousePainting::pressAndReleaseWithoutMovePaintNothing() {
  auto form = QuietForm();
  const auto before = Marks(*form);
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
    Press(*form, b, b, {24, 24});
    Release(*form, b, Qt::NoButton, {24, 24});
  }
  QVERIFY(Changed(*form, before).isEmpty());
  QVERIFY(!form->leftDown);
  QVERIFY(!form->rightDown);
}

void TestMousePainting::leftDragPaintsAtTheNextStep() {
  auto form = QuietForm();
  const auto before = Marks(*form);
  Press(*form, Qt::LeftButton, Qt::LeftButton, {10, 10});
  QVERIFY(form->leftDown);
  Move(*form, Qt::LeftButton, {24, 24});  // column 3, row 3
  Release(*form, Qt::LeftButton, Qt::NoButton, {24, 24});

  QCOMPARE(Changed(*form, before), QList<QPoint>{QPoint(3, 3)});
  QCOMPARE(form->Live().World().cells[3][3].mark, 255);
  // Not repainted yet: it keeps its colour, and nothing is scheduled for the panel.
  QCOMPARE(form->Live().Picture().DrawnMarks().At(3, 3), 1);
  QCOMPARE(CellPixel(*form, 3, 3), kMark1Colour);
  QVERIFY(form->Live().Picture().CellLayer().Dirty().Empty());

  // The next step's drawing pass shows it white.
  form->B_oneStepClick();
  QCOMPARE(form->Live().Picture().DrawnMarks().At(3, 3), 255);
  QCOMPARE(CellPixel(*form, 3, 3), trelvash::clWhite);
}

void TestMousePainting::rightDragErasesAtOnce() {
  auto form = QuietForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  // A cell holding 40, painted with 40.
  form->Live().World().cells.marks.At(5, 6) = 40;
  form->Live().Picture().DrawCell(form->Live().World(), 5, 6, 3);
  QCOMPARE(CellPixel(*form, 5, 6), trelvash::TCell::MarkColor(40, 3));
  form->ZeichenPanel->ShowChanges();
  // The window merges repaints into frames, so the repaint may wait for the next frame.
  QTRY_VERIFY(form->ZeichenPanel->PendingRegion().isEmpty());
  const auto before = Marks(*form);

  Press(*form, Qt::RightButton, Qt::RightButton, {0, 0});
  QVERIFY(form->rightDown);
  Move(*form, Qt::RightButton, {35, 42});  // column 5, row 6
  QCOMPARE(Changed(*form, before), QList<QPoint>{QPoint(5, 6)});
  QCOMPARE(form->Live().World().cells[5][6].mark, 1);
  // Repainted at once with mark 1, although the visibility threshold is 3...
  QCOMPARE(form->Live().Picture().DrawnMarks().At(5, 6), 1);
  QCOMPARE(CellPixel(*form, 5, 6), kMark1Colour);
  // ...and only that square is scheduled for the screen (8 pixels at cell size 7).
  const QRect square(Square(*form, 5, 6) + QPoint(1, 1), QSize(8, 8));
  QCOMPARE(form->ZeichenPanel->PendingRegion(), QRegion(square));
  Release(*form, Qt::RightButton, Qt::NoButton, {35, 42});
  QVERIFY(!form->rightDown);

  // The next pass does not repaint it: its mark is the one it was painted with.
  form->B_oneStepClick();
  QCOMPARE(CellPixel(*form, 5, 6), kMark1Colour);
}

void TestMousePainting::erasingACellPaintedWithOneLeavesItsColour() {
  auto form = QuietForm();
  // Mark 5 that was never painted: the cell still shows mark 1's colour from the setup.
  form->Live().World().cells.marks.At(2, 2) = 5;
  const QRegion pending = form->ZeichenPanel->PendingRegion();
  Press(*form, Qt::RightButton, Qt::RightButton, {14, 14});
  Move(*form, Qt::RightButton, {14, 14});
  QCOMPARE(form->Live().World().cells[2][2].mark, 1);
  QCOMPARE(form->Live().Picture().DrawnMarks().At(2, 2), 1);
  QCOMPARE(CellPixel(*form, 2, 2), kMark1Colour);
  // Nothing was painted, so nothing more is scheduled.
  QCOMPARE(form->ZeichenPanel->PendingRegion(), pending);
}

void TestMousePainting::bothButtonsPaint() {
  auto form = QuietForm();
  Press(*form, Qt::RightButton, Qt::RightButton, {0, 0});
  Press(*form, Qt::LeftButton, Qt::LeftButton | Qt::RightButton, {0, 0});
  Move(*form, Qt::LeftButton | Qt::RightButton, {70, 70});  // column 10, row 10
  QCOMPARE(form->Live().World().cells[10][10].mark, 255);
  Release(*form, Qt::LeftButton, Qt::RightButton, {70, 70});
  QVERIFY(!form->leftDown);
  QVERIFY(!form->rightDown);
}

void TestMousePainting::middleButton() {
  auto form = QuietForm();
  const auto before = Marks(*form);
  // Pressed alone it sets nothing.
  Press(*form, Qt::MiddleButton, Qt::MiddleButton, {20, 20});
  Move(*form, Qt::MiddleButton, {30, 30});
  QVERIFY(Changed(*form, before).isEmpty());
  Release(*form, Qt::MiddleButton, Qt::NoButton, {30, 30});

  // Released while the left button paints, it ends the painting.
  Press(*form, Qt::LeftButton, Qt::LeftButton, {20, 20});
  Move(*form, Qt::LeftButton, {21, 21});
  QCOMPARE(Changed(*form, before).size(), 1);
  Press(*form, Qt::MiddleButton, Qt::LeftButton | Qt::MiddleButton, {21, 21});
  Release(*form, Qt::MiddleButton, Qt::LeftButton, {21, 21});
  QVERIFY(!form->leftDown);
  Move(*form, Qt::LeftButton, {100, 100});
  QCOMPARE(Changed(*form, before).size(), 1);
}

void TestMousePainting::columnByRounding_data() {
  QTest::addColumn<QString>("size");
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("column");
  QTest::newRow("size 7, X 17") << "7" << 17 << 2;
  QTest::newRow("size 7, X 18") << "7" << 18 << 3;
  QTest::newRow("size 7, X 24") << "7" << 24 << 3;
  QTest::newRow("size 7, X 25") << "7" << 25 << 4;
  QTest::newRow("size 8, X 4 (half to even)") << "8" << 4 << 0;
  QTest::newRow("size 8, X 12 (half to even)") << "8" << 12 << 2;
  QTest::newRow("size 8, X 20 (half to even)") << "8" << 20 << 2;
  QTest::newRow("size 8, X 395") << "8" << 395 << 49;
  QTest::newRow("size 1, X 401") << "1" << 401 << 401;
  QTest::newRow("size 10, X 0") << "10" << 0 << 0;
}

void TestMousePainting::columnByRounding() {
  QFETCH(QString, size);
  QFETCH(int, x);
  QFETCH(int, column);
  auto form = QuietForm(qPrintable(size));
  const auto before = Marks(*form);
  const int y = 3 * form->Live().World().cellSize;  // row 3
  Press(*form, Qt::LeftButton, Qt::LeftButton, {x, y});
  Move(*form, Qt::LeftButton, {x, y});
  QCOMPARE(Changed(*form, before), QList<QPoint>{QPoint(column, 3)});
  // The same rounding for rows.
  Move(*form, Qt::LeftButton, {y, x});
  QCOMPARE(form->Live().World().cells[3][column].mark, 255);
}

void TestMousePainting::outsideTheGrid_data() {
  QTest::addColumn<QString>("size");
  QTest::addColumn<QPoint>("at");
  QTest::newRow("size 7, X -4: column -1") << "7" << QPoint(-4, 10);
  QTest::newRow("size 7, Y -4: row -1") << "7" << QPoint(10, -4);
  QTest::newRow("size 7, far left and up") << "7" << QPoint(-500, -500);
  QTest::newRow("size 8, X 396: column 50") << "8" << QPoint(396, 10);
  QTest::newRow("size 8, Y 400: row 50") << "8" << QPoint(10, 400);
  QTest::newRow("size 10, X 395: column 40") << "10" << QPoint(395, 10);
  QTest::newRow("size 7, X 410: column 59") << "7" << QPoint(410, 10);
  QTest::newRow("size 1, far right") << "1" << QPoint(100000, 100000);
}

void TestMousePainting::outsideTheGrid() {
  QFETCH(QString, size);
  QFETCH(QPoint, at);
  auto form = QuietForm(qPrintable(size));
  const auto before = Marks(*form);
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
    Press(*form, b, b, {5, 5});
    Move(*form, b, at);
    Release(*form, b, Qt::NoButton, at);
  }
  QVERIFY(Changed(*form, before).isEmpty());
}

void TestMousePainting::releaseOutsideThePanelEndsPainting_data() {
  QTest::addColumn<int>("button_");
  QTest::newRow("right") << int(Qt::RightButton);
  QTest::newRow("left") << int(Qt::LeftButton);
}

void TestMousePainting::releaseOutsideThePanelEndsPainting() {
  QFETCH(int, button_);
  const auto button = static_cast<Qt::MouseButton>(button_);
  auto form = QuietForm();
  form->Live().World().cells.marks.At(8, 8) = 90;
  form->Live().World().cells.marks.At(9, 9) = 90;
  Press(*form, button, button, {56, 56});
  Move(*form, button, {56, 56});
  const std::int32_t painted = button == Qt::LeftButton ? 255 : 1;
  QCOMPARE(form->Live().World().cells[8][8].mark, painted);
  // Out of the panel and released there: the panel still gets the release.
  Move(*form, button, {-50, 600});
  Release(*form, button, Qt::NoButton, {-50, 600});
  QVERIFY(!form->leftDown);
  QVERIFY(!form->rightDown);
  // A later move over the panel without a button changes nothing.
  Move(*form, Qt::NoButton, {63, 63});
  QCOMPARE(form->Live().World().cells[9][9].mark, 90);
}

void TestMousePainting::newSetupClearsTheFlags() {
  auto form = QuietForm();
  Press(*form, Qt::LeftButton, Qt::LeftButton, {5, 5});
  Press(*form, Qt::RightButton, Qt::LeftButton | Qt::RightButton, {5, 5});
  QVERIFY(form->leftDown && form->rightDown);
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QVERIFY(!form->leftDown);
  QVERIFY(!form->rightDown);
  const auto before = Marks(*form);
  Move(*form, Qt::LeftButton | Qt::RightButton, {40, 40});
  QVERIFY(Changed(*form, before).isEmpty());
}

void TestMousePainting::realClicksOnThePanel() {
  // Through QTest's own mouse events on the shown window, border included.
  auto form = QuietForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  const QPoint border(trelvash::TDrawingPanel::kBorder, trelvash::TDrawingPanel::kBorder);
  QTest::mousePress(form->ZeichenPanel, Qt::LeftButton, {}, QPoint(24, 24) + border);
  QTest::mouseMove(form->ZeichenPanel, QPoint(25, 24) + border);
  QTest::mouseRelease(form->ZeichenPanel, Qt::LeftButton, {}, QPoint(25, 24) + border);
  QCOMPARE(form->Live().World().cells[4][3].mark, 255);
  QVERIFY(!form->leftDown);
}

TRELVASH_UI_TEST_MAIN(TestMousePainting)
#include "mouse_test.moc"

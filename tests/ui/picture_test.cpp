// What the window shows of the field: the cell layer with the agent layer over it, white
// see-through, inside the panel's border; repaints only scheduled, and merged.
#include "platform/canvas.h"
#include "tests/ui/ui_test_support.h"

using trelvash::TDrawingPanel;
using trelvash::TForm1;
using trelvash::testing::kMark1Colour;
using trelvash::testing::MakeStoppedForm;
using trelvash::testing::Rgb;

namespace {

/// The window as a picture, and where the panel's client area lies in it.
struct TShot {
  QImage image;
  QPoint origin;
  std::uint32_t At(int layerX, int layerY) const {
    return Rgb(image, origin.x() + layerX, origin.y() + layerY);
  }
};

TShot Grab(TForm1& form) {
  const QPoint border(TDrawingPanel::kBorder, TDrawingPanel::kBorder);
  return {form.grab().toImage(), form.ZeichenPanel->pos() + border};
}

/// Every visible pixel of the panel is the agent layer's where that is not white, else the
/// cell layer's.
void CheckComposition(TForm1& form, const TShot& shot) {
  const QRect client = form.ZeichenPanel->ClientRect();
  const auto& cells = form.Live().Picture().CellLayer();
  const auto& agents = form.Live().Picture().AgentLayer();
  int agentPixels = 0;
  for (int y = 0; y < client.height(); ++y) {
    for (int x = 0; x < client.width(); ++x) {
      const std::uint32_t agent = agents.Pixel(x, y);
      const std::uint32_t expected = agent != trelvash::clWhite ? agent : cells.Pixel(x, y);
      agentPixels += agent != trelvash::clWhite;
      if (shot.At(x, y) != expected) {
        QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3 shown, %4 expected")
                             .arg(x)
                             .arg(y)
                             .arg(shot.At(x, y), 6, 16, QLatin1Char('0'))
                             .arg(expected, 6, 16, QLatin1Char('0'))));
      }
    }
  }
  if (!form.Live().World().agents.empty()) QVERIFY(agentPixels > 0);
}

/// The last agent in the list that lies wholly inside the visible area (drawn last, so
/// nothing covers it).
const trelvash::TAgent* TopAgent(TForm1& form) {
  const int limit = form.ZeichenPanel->ClientRect().width() - 4;
  for (auto it = form.Live().World().agents.rbegin(); it != form.Live().World().agents.rend();
       ++it) {
    if (it->posX >= 4 && it->posY >= 4 && it->posX < limit && it->posY < limit) return &*it;
  }
  return nullptr;
}

}  // namespace

class TestPicture : public QObject {
  Q_OBJECT

 private slots:
  void afterSetup();
  void afterSteps();
  void cellSizeOne();
  void borderAroundTheField();
  void repaintsAreScheduledAndMerged();
};

void TestPicture::afterSetup() {
  auto form = MakeStoppedForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  const TShot shot = Grab(*form);
  CheckComposition(*form, shot);

  // Every cell shows mark 1's colour, not black, although the threshold is 3: pick cells
  // that no agent covers.
  int plainCells = 0;
  for (int row = 0; row < form->Live().World().cellsY; row += 5) {
    for (int column = 0; column < form->Live().World().cellsX; column += 5) {
      const int x = column * 7 + 2;
      const int y = row * 7 + 2;
      if (x > 400 || y > 400 ||
          form->Live().Picture().AgentLayer().Pixel(x, y) != trelvash::clWhite)
        continue;
      QCOMPARE(shot.At(x, y), kMark1Colour);
      ++plainCells;
    }
  }
  QVERIFY(plainCells > 50);

  // A red disc where the model put the agent: its four middle pixels are red but for those
  // on the heading line.
  const trelvash::TAgent* agent = TopAgent(*form);
  QVERIFY(agent != nullptr);
  const trelvash::TCellOffset step = trelvash::HeadingStep(agent->heading);
  int red = 0;
  for (int dy = -1; dy <= 0; ++dy) {
    for (int dx = -1; dx <= 0; ++dx) {
      bool onLine = false;
      for (int i = 0; i < 4; ++i) onLine |= (dx == i * step.dx && dy == i * step.dy);
      if (onLine) continue;
      QCOMPARE(shot.At(agent->posX + dx, agent->posY + dy), trelvash::clRed);
      ++red;
    }
  }
  QVERIFY(red >= 2);
  QCOMPARE(shot.At(agent->posX, agent->posY), trelvash::clGreen);         // the heading line starts
  QCOMPARE(shot.At(agent->posX - 2, agent->posY - 1), trelvash::clGray);  // the rim
}

void TestPicture::afterSteps() {
  auto form = MakeStoppedForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  for (int i = 0; i < 40; ++i) form->B_oneStepClick();
  QCoreApplication::processEvents();
  CheckComposition(*form, Grab(*form));
}

void TestPicture::cellSizeOne() {
  // One pixel per cell.
  auto form = MakeStoppedForm(QStringLiteral("20"), QStringLiteral("1"));
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  form->B_oneStepClick();
  const TShot shot = Grab(*form);
  CheckComposition(*form, shot);
  int plain = 0;
  for (int y = 0; y < 400; y += 3) {
    for (int x = 0; x < 400; x += 3) plain += shot.At(x, y) == kMark1Colour;
  }
  QVERIFY2(plain > 17000, qPrintable(QString::number(plain)));  // nearly all 133 x 133 samples
}

void TestPicture::borderAroundTheField() {
  auto form = MakeStoppedForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  const QImage panel = form->ZeichenPanel->grab().toImage();
  const std::uint32_t border =
      form->ZeichenPanel->palette().color(QPalette::Shadow).rgb() & 0xFFFFFFu;
  for (int i = 0; i < 404; i += 13) {
    QCOMPARE(Rgb(panel, i, 0), border);
    QCOMPARE(Rgb(panel, 0, i), border);
    QCOMPARE(Rgb(panel, i, 403), border);
    QCOMPARE(Rgb(panel, 403, i), border);
  }
  // The first layer pixel sits just inside the border.
  QCOMPARE(Rgb(panel, 1, 1), form->Live().Picture().CellLayer().Pixel(0, 0));
}

void TestPicture::repaintsAreScheduledAndMerged() {
  auto form = MakeStoppedForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QCoreApplication::processEvents();
  const int paints = form->ZeichenPanel->PaintCount();
  // Steps only schedule: no repaint happens inside them.
  for (int i = 0; i < 100; ++i) form->B_oneStepClick();
  QCOMPARE(form->ZeichenPanel->PaintCount(), paints);
  QVERIFY(!form->ZeichenPanel->PendingRegion().isEmpty());
  // The event loop then paints them all at once.
  QTRY_VERIFY(form->ZeichenPanel->PaintCount() > paints);
  QVERIFY(form->ZeichenPanel->PaintCount() <= paints + 2);
  QVERIFY(form->ZeichenPanel->PendingRegion().isEmpty());
}

TRELVASH_UI_TEST_MAIN(TestPicture)
#include "picture_test.moc"

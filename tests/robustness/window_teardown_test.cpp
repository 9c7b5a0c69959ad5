// Closing the window gives everything back: a window that set up a world, ran many steps,
// set up again and was closed leaves no leak (LeakSanitizer, in the sanitizer build) and
// no world's worth of heap behind (every build).
//
// Each case runs its window's life twice and compares the heap after the second with the
// heap before it: the first life may leave what Qt sets up once (fonts, glyphs, styles).
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdint>
#include <memory>

#include "tests/robustness/heap_probe.h"
#include "ui/Application.h"
#include "ui/CellForm.h"

using trelvash::TForm1;

namespace {

/// Far less than a world at cell size 1 (163216 cells and two 404 x 404 layers, some 5 MB),
/// more than the bits Qt may keep from one window to the next.
constexpr std::size_t kSlackBytes = 256 * 1024;

enum class TEnding { Running, Stopped, FailedCellSize, FailedAgentCount, MouseHeld };

}  // namespace

Q_DECLARE_METATYPE(TEnding)

namespace {

void Press(TForm1& form, Qt::MouseButton button, QPoint client) {
  QWidget* panel = form.ZeichenPanel;
  const QPointF local =
      client + QPoint(trelvash::TDrawingPanel::kBorder, trelvash::TDrawingPanel::kBorder);
  QMouseEvent event(QEvent::MouseButtonPress, local, panel->mapToGlobal(local), button, button,
                    Qt::NoModifier);
  QApplication::sendEvent(panel, &event);
}

/// One life of the window: setups, many steps, a last setup, and the close.
void WindowLife(TEnding ending, int steps) {
  auto form = std::make_unique<TForm1>();
  form->show();
  form->Timer1->stop();
  form->Edit_size->setText(QStringLiteral("1"));
  form->Edit_anzAg->setText(QStringLiteral("2000"));
  form->B_setup->click();
  for (int i = 0; i < steps; ++i) form->B_oneStep->click();
  QCoreApplication::processEvents();
  form->Edit_size->setText(QStringLiteral("4"));
  form->Edit_anzAg->setText(QStringLiteral("500"));
  form->B_setup->click();
  for (int i = 0; i < steps; ++i) form->B_oneStep->click();
  switch (ending) {
    case TEnding::Running:
      form->B_stop->click();
      break;
    case TEnding::Stopped:
      break;
    case TEnding::FailedCellSize:
      form->Edit_size->setText(QString());
      form->B_setup->click();
      QVERIFY(!form->Live().World().HasWorld());
      break;
    case TEnding::FailedAgentCount:
      form->Edit_anzAg->setText(QStringLiteral("many"));
      form->B_setup->click();
      QVERIFY(form->Live().World().HasWorld());
      break;
    case TEnding::MouseHeld:
      Press(*form, Qt::LeftButton, QPoint(100, 100));
      Press(*form, Qt::RightButton, QPoint(120, 100));
      QVERIFY(form->leftDown && form->rightDown);
      break;
  }
  QCoreApplication::processEvents();
  form->close();
  form.reset();
  QCoreApplication::processEvents();
}

}  // namespace

class TestWindowTeardown : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void closeGivesEverythingBack_data();
  void closeGivesEverythingBack();
};

void TestWindowTeardown::init() {
  trelvash::TApplication::Instance()->errorBox = [](const QString&) {};
}

void TestWindowTeardown::cleanup() {
  trelvash::TApplication::Instance()->errorBox = nullptr;
}

void TestWindowTeardown::closeGivesEverythingBack_data() {
  QTest::addColumn<TEnding>("ending");
  QTest::newRow("closed while running") << TEnding::Running;
  QTest::newRow("closed while stopped") << TEnding::Stopped;
  QTest::newRow("closed after a setup failed on the cell size") << TEnding::FailedCellSize;
  QTest::newRow("closed after a setup failed on the agent count") << TEnding::FailedAgentCount;
  QTest::newRow("closed with both mouse buttons held") << TEnding::MouseHeld;
}

void TestWindowTeardown::closeGivesEverythingBack() {
  QFETCH(TEnding, ending);
  WindowLife(ending, 40);
  const std::size_t before = trelvash::robustness::LiveHeapBytes();
  WindowLife(ending, 40);
  const std::size_t after = trelvash::robustness::LiveHeapBytes();
  const std::size_t grown = after > before ? after - before : 0;
  QVERIFY2(
      grown < kSlackBytes,
      qPrintable(QStringLiteral("%1 bytes more on the heap after the window closed").arg(grown)));
  QVERIFY2(!trelvash::robustness::LeaksReported(), "LeakSanitizer reported leaks");
}

int main(int argc, char** argv) {
  trelvash::TApplication app(argc, argv);
  TestWindowTeardown test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_teardown_test.moc"

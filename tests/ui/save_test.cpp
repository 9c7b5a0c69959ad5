// Taking the world out of the window: the field's picture (Ctrl+S), the chart's picture and
// data (its context menu), the session (Ctrl+Shift+S) replayed by the batch runner to the
// same world, the help (F1), the seed in the tooltip, and files that cannot be written.
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTemporaryDir>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "session/session.h"
#include "tests/batch/run_batch_main.h"
#include "tests/support/field_pixels.h"
#include "tests/support/png_read.h"
#include "tests/ui/ui_test_support.h"

using trelvash::TForm1;
using trelvash::testing::MakeStoppedForm;
using trelvash::testing::ReadFile;
using trelvash::testing::SendMouse;
using trelvash::testing::TErrorRecorder;
using trelvash::testing::TSaveAnswers;
using trelvash::testing_support::ComposedPixels;
using trelvash::testing_support::FileNames;
using trelvash::testing_support::ReadPng;
using trelvash::testing_support::RunBatchMain;
using trelvash::testing_support::TProgramRun;

namespace {

// Lays the marks out as the batch runner's --marks-out does: a line per row, single spaces between
// the marks, a line break after the last row too. The two texts can then be compared byte for
// byte; a grid of 3 columns and 2 rows gives "1 0 2\n0 0 5\n", for example.
std::string MarksText(const trelvash::TWorld& world) {
  std::string text;
  for (int y = 0; y < world.cellsY; ++y) {
    for (int x = 0; x < world.cellsX; ++x) {
      if (x > 0) text += ' ';
      text += std::to_string(world.cells.marks.At(x, y));
    }
    text += '\n';
  }
  return text;
}

// Gives cellX, cellY and heading of an agent on each line, as --agents-out does, in the order of
// world.agents. Comparing the texts therefore checks the order of the agents as well as their
// places.
std::string AgentsText(const trelvash::TWorld& world) {
  std::string text;
  for (const trelvash::TAgent& a : world.agents) {
    text += std::to_string(a.cellX) + ' ' + std::to_string(a.cellY) + ' ' +
            std::to_string(a.heading) + '\n';
  }
  return text;
}

/// The text chunks but the one naming the program.
std::vector<std::pair<std::string, std::string>> WithoutSoftware(
    std::vector<std::pair<std::string, std::string>> text) {
  // The window and the batch runner each put their own name under this key, so it is the one entry
  // that may differ between two pictures of the same world.
  std::erase_if(text, [](const auto& entry) { return entry.first == "Software"; });
  return text;
}

std::string Chunk(const std::vector<std::pair<std::string, std::string>>& text,
                  const std::string& key) {
  for (const auto& entry : text) {
    if (entry.first == key) return entry.second;
  }
  return "<none>";
}

/// Paints with the left button along the given client pixels, then erases with the right
/// button along others.
void Paint(TForm1& form, Qt::MouseButton button, const std::vector<QPoint>& path) {
  // One call is one stroke with one button, and the path must not be empty. The first pixel gets
  // both the press and a move, so a path of a single point still sends a full press, move and
  // release.
  SendMouse(form, QEvent::MouseButtonPress, button, button, path.front());
  // A move changes no button, hence Qt::NoButton, but carries the held one in the button state;
  // that state is what tells a drag from mere hovering.
  for (const QPoint& p : path) SendMouse(form, QEvent::MouseMove, Qt::NoButton, button, p);
  SendMouse(form, QEvent::MouseButtonRelease, button, Qt::NoButton, path.back());
}

/// Opens the chart's menu with a right click and picks its item `index`.
void PickFromChartMenu(TForm1& form, int index) {
  const QPoint at(300, 120);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, form.RChart1->mapToGlobal(at));
  // sendEvent delivers before it returns, so the menu can be looked at on the next line without
  // running the event loop.
  QApplication::sendEvent(form.RChart1, &click);
  // QVERIFY fails by a plain return, so it can stand only in a function returning void, and it
  // leaves this helper rather than the test that called it.
  QVERIFY(form.chartMenu != nullptr);
  // Item 0 saves the chart's picture and item 1 its data, the order that
  // chartMenuSavesThePictureAndTheData checks.
  form.chartMenu->actions().at(index)->trigger();
  form.chartMenu->close();
}

/// Makes the window the active one, so that its keys reach it.
void Activate(TForm1& form) {
  form.show();
  QApplication::setActiveWindow(&form);
  // Showing and activating only ask the window system; this runs the event loop until the window
  // really is active, or fails after a timeout.
  QVERIFY(QTest::qWaitForWindowActive(&form));
}

}  // namespace

// QTest runs each private slot as a test, and one with a partner named _data once per row of that
// table. Each test makes its own window, and its own temporary folder if it deals with files, so
// none depends on what another left or on their order.
class TestSave : public QObject {
  Q_OBJECT

 private slots:
  void ctrlSSavesThePictureOfTheField();
  void cancelledDialogWritesNothing();
  void chartMenuSavesThePictureAndTheData();
  void sessionReplaysToTheSameWorld_data();
  void sessionReplaysToTheSameWorld();
  void nothingToSaveWithoutAWorld();
  void unwritableTargets_data();
  void unwritableTargets();
  void helpListsTheMouseAndTheKeys();
  void tooltipShowsTheSeed();
};

void TestSave::ctrlSSavesThePictureOfTheField() {
  QTemporaryDir dir;
  auto form = MakeStoppedForm();
  Activate(*form);
  // Set before the steps, so that they run with it; the picture must name it again as its
  // visibility threshold.
  form->SB_visible->setValue(5);
  for (int i = 0; i < 60; ++i) form->B_oneStepClick();
  TSaveAnswers answers(*form);
  answers.names << dir.filePath("field.png");
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(answers.captions, QStringList{TForm1::kSavePictureCaption});
  QVERIFY(answers.filters.at(0).contains(QStringLiteral("*.png")));

  const auto png = ReadPng(ReadFile(dir.filePath("field.png")));
  QCOMPARE(QString::fromStdString(png.error), QString());
  QCOMPARE(png.width, 404u);
  QCOMPARE(png.height, 404u);
  // Exactly the panel's layers composed...
  QVERIFY(png.pixels == ComposedPixels(form->Live().Picture()));
  // ...which is what the panel shows inside its border.
  QCoreApplication::processEvents();
  // The grab takes in the panel's border, which the saved picture leaves out, so picture pixel (x,
  // y) is found at (x + 1, y + 1).
  const QImage shown = form->ZeichenPanel->grab().toImage();
  // A sample is enough here, since the full picture was compared with the layers above: 58 rows of
  // 81 pixels, 4698 in all.
  for (int y = 0; y < 404; y += 7) {
    for (int x = 0; x < 404; x += 5) {
      QCOMPARE(png.At(x, y), trelvash::testing::Rgb(shown, x + 1, y + 1));
    }
  }
  // Seed, cell size and agents are the defaults of MakeStoppedForm, the step count is the loop
  // above and the threshold is the 5 set at the start. The evaporation rate, sniff rule and
  // diffusion are what the window holds when nobody touches its controls.
  QCOMPARE(Chunk(png.text, "Seed"), std::string("12345"));
  QCOMPARE(Chunk(png.text, "Step count"), std::string("60"));
  QCOMPARE(Chunk(png.text, "Cell size"), std::string("7"));
  QCOMPARE(Chunk(png.text, "Agents"), std::string("175"));
  QCOMPARE(Chunk(png.text, "Visibility threshold"), std::string("5"));
  QCOMPARE(Chunk(png.text, "Evaporate rate"), std::string("0.13"));
  QCOMPARE(Chunk(png.text, "Sniff rule"), std::string("hill"));
  QCOMPARE(Chunk(png.text, "Diffuse"), std::string("on"));
  QVERIFY(Chunk(png.text, "Software").starts_with("trelvash "));
  // An exact listing also shows that no temporary file stayed beside the picture.
  QCOMPARE(FileNames(dir.path().toStdString()), std::set<std::string>{"field.png"});
}

void TestSave::cancelledDialogWritesNothing() {
  QTemporaryDir dir;
  auto form = MakeStoppedForm();
  Activate(*form);
  TErrorRecorder recorder;
  TSaveAnswers answers(*form);  // no names: every dialog is cancelled
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  // Both dialogs were asked, so the empty folder below is due to the cancelling and not to keys
  // that never arrived.
  QCOMPARE(answers.captions,
           (QStringList{TForm1::kSavePictureCaption, TForm1::kSaveSessionCaption}));
  QVERIFY(recorder.texts.isEmpty());
  QVERIFY(FileNames(dir.path().toStdString()).empty());
}

void TestSave::chartMenuSavesThePictureAndTheData() {
  QTemporaryDir dir;
  auto form = MakeStoppedForm();
  form->show();
  // Exposed is enough here, as no keys are sent: the menu event goes straight to the chart.
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  for (int i = 0; i < 30; ++i) form->B_oneStepClick();
  QCoreApplication::processEvents();
  TSaveAnswers answers(*form);
  // Each dialog takes the next name, so these must stand in the order in which the two actions are
  // triggered.
  answers.names << dir.filePath("chart.png") << dir.filePath("chart.csv");

  // A right click on the chart opens its menu with the two saves.
  const QPoint at(200, 100);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, form->RChart1->mapToGlobal(at));
  QApplication::sendEvent(form->RChart1, &click);
  QVERIFY(form->chartMenu != nullptr);
  const QList<QAction*> actions = form->chartMenu->actions();
  QCOMPARE(actions.size(), 2);
  QCOMPARE(actions.at(0)->text(), QString::fromLatin1(TForm1::kChartPictureAction));
  QCOMPARE(actions.at(1)->text(), QString::fromLatin1(TForm1::kChartDataAction));
  actions.at(0)->trigger();
  // The timer is stopped and no step runs between the save and this grab, so both must show the
  // same chart.
  const QImage drawn = form->RChart1->grab().toImage();
  actions.at(1)->trigger();
  form->chartMenu->close();
  QCOMPARE(answers.captions,
           (QStringList{TForm1::kSaveChartPictureCaption, TForm1::kSaveChartDataCaption}));

  // The picture is the chart as drawn.
  const auto png = ReadPng(ReadFile(dir.filePath("chart.png")));
  QCOMPARE(QString::fromStdString(png.error), QString());
  QCOMPARE(int(png.width), drawn.width());
  QCOMPARE(int(png.height), drawn.height());
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      // Tested by hand, so that a failure names the pixel and not just two colours.
      if (png.At(x, y) != trelvash::testing::Rgb(drawn, x, y)) {
        QFAIL(qPrintable(QStringLiteral("chart pixel (%1, %2) differs").arg(x).arg(y)));
      }
    }
  }
  // Two blank images would pass the comparison above; the curve's colour proves that something was
  // plotted.
  QVERIFY(png.Contains(0xFF0000u));  // the red curve

  // The data: the header and one row per step, the count the chart plotted.
  std::istringstream csv(ReadFile(dir.filePath("chart.csv")));
  std::string line;
  std::getline(csv, line);
  QCOMPARE(line, std::string("step,marked"));
  const auto& items = form->RChart1->Items();
  for (int step = 0; step < 30; ++step) {
    QVERIFY(std::getline(csv, line));
    // Item 0 of the chart is not a step's, so the row of step 4 is compared with item 5. The cast
    // makes the count print as a plain integer, as the file has it.
    QCOMPARE(line,
             std::to_string(step) + "," + std::to_string(static_cast<int>(items.at(1 + step).y2)));
  }
  // No row may follow the thirtieth, that of step 29.
  QVERIFY(!std::getline(csv, line));
}

void TestSave::sessionReplaysToTheSameWorld_data() {
  QTest::addColumn<QString>("agents");
  QTest::addColumn<QString>("size");
  QTest::newRow("default world") << "175"
                                 << "7";
  QTest::newRow("small cells") << "40"
                               << "3";
  // "x" is no number, so this setup makes the field but places no agents. Such a session must be
  // saved and replayed all the same.
  QTest::newRow("setup failed at its agents") << "x"
                                              << "10";
}

void TestSave::sessionReplaysToTheSameWorld() {
  QFETCH(QString, agents);
  QFETCH(QString, size);
  QTemporaryDir dir;
  TErrorRecorder errors;
  // The window is set up twice: here with one agent, then by the click below with the row's
  // agents. The saved session has to describe the second setup.
  auto form = MakeStoppedForm(QStringLiteral("1"), size, 777);
  form->Edit_anzAg->setText(agents);
  QTest::mouseClick(form->B_setup, Qt::LeftButton);  // reports an agent field without a number
  Activate(*form);
  // Drops the report that the row with "x" causes, so that the check after the saves sees only
  // errors that came later.
  errors.texts.clear();

  // Paints, erases and parameter changes between steps, before the first and after the last.
  Paint(*form, Qt::LeftButton, {{30, 30}, {40, 30}, {50, 32}, {60, 35}});
  for (int i = 0; i < 120; ++i) form->B_oneStepClick();
  // These changes fall after step 120, and the replay must make them at the same point: steps run
  // with other parameters would give other counts and marks.
  form->SB_evapo->setValue(29);
  form->rb_rulette->click();
  Paint(*form, Qt::RightButton, {{100, 100}, {110, 104}, {30, 30}});
  for (int i = 0; i < 1100; ++i) form->B_oneStepClick();  // past the chart's reset
  form->SB_visible->setValue(0);
  form->CB_diffuse->click();
  form->TrB_thresh->setValue(90);
  Paint(*form, Qt::LeftButton, {{200, 200}, {210, 200}, {220, 200}});
  for (int i = 0; i < 80; ++i) form->B_oneStepClick();
  // No step follows this stroke, so its effect reaches the replayed marks only if the session
  // keeps events after the last step as well.
  Paint(*form, Qt::RightButton, {{210, 200}, {300, 300}});
  QCoreApplication::processEvents();

  TSaveAnswers answers(*form);
  answers.names << dir.filePath("s.jsonl") << dir.filePath("field.png");
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  // Called directly, without the menu, so no dialog is asked and the captions below stay at two.
  form->Live().SaveChartData(dir.filePath("counts.csv").toStdString());
  QVERIFY2(errors.texts.isEmpty(), qPrintable(errors.texts.join(QLatin1Char('\n'))));
  QCOMPARE(answers.captions,
           (QStringList{TForm1::kSaveSessionCaption, TForm1::kSavePictureCaption}));

  const std::string folder = dir.path().toStdString() + "/";
  const TProgramRun replay =
      RunBatchMain({"--replay", folder + "s.jsonl", "--png", folder + "r.png", "--marks-out",
                    folder + "r.marks", "--agents-out", folder + "r.agents"});
  QVERIFY2(replay.status == 0, replay.err.c_str());
  // The runner prints a row for each step, so the window's data must hold all 1300 counts even
  // though its chart was reset on the way.
  QCOMPARE(replay.out, ReadFile(dir.filePath("counts.csv")));
  QCOMPARE(ReadFile(dir.filePath("r.marks")), MarksText(form->Live().World()));
  QCOMPARE(ReadFile(dir.filePath("r.agents")), AgentsText(form->Live().World()));
  const auto replayed = ReadPng(ReadFile(dir.filePath("r.png")));
  const auto saved = ReadPng(ReadFile(dir.filePath("field.png")));
  QCOMPARE(QString::fromStdString(replayed.error), QString());
  QVERIFY(replayed.pixels == saved.pixels);
  QVERIFY(WithoutSoftware(replayed.text) == WithoutSoftware(saved.text));
  // 120 + 1100 + 80 steps. This and the next line check the values themselves, as the comparison
  // above would also accept two texts that are wrong in the same way.
  QCOMPARE(Chunk(saved.text, "Step count"), std::string("1300"));
  QCOMPARE(Chunk(saved.text, "Diffuse"), std::string("off"));
}

void TestSave::nothingToSaveWithoutAWorld() {
  QTemporaryDir dir;
  auto form = MakeStoppedForm();
  TErrorRecorder errors;
  // A cell size that is no number makes the setup fail before there is a world, unlike a bad agent
  // count, which leaves the field.
  form->Edit_size->setText(QStringLiteral("x"));
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QVERIFY(!form->Live().World().HasWorld());
  errors.texts.clear();
  TSaveAnswers answers(*form);
  // Names are on offer, so if either save got as far as its dialog and wrote, the listing at the
  // end would show the file.
  answers.names << dir.filePath("s.jsonl") << dir.filePath("p.png");
  // Emits the shortcut's signal directly, so the window need be neither shown nor active.
  form->SaveSessionKey->activated();
  form->SavePictureKey->activated();
  QCOMPARE(errors.texts.size(), 2);
  QVERIFY2(errors.texts.at(0).startsWith(QStringLiteral("There is no session to save")),
           qPrintable(errors.texts.at(0)));
  QVERIFY2(errors.texts.at(1).startsWith(QStringLiteral("There is no picture to save")),
           qPrintable(errors.texts.at(1)));
  QVERIFY(FileNames(dir.path().toStdString()).empty());
}

void TestSave::unwritableTargets_data() {
  QTest::addColumn<QString>("target");
  QTest::newRow("missing folder") << "missing/file";
  QTest::newRow("a folder") << "folder";
}

void TestSave::unwritableTargets() {
  QFETCH(QString, target);
  QTemporaryDir dir;
  // Made for both rows, though only the second aims at it; that is why the listing below is the
  // same for both.
  QDir(dir.path()).mkdir(QStringLiteral("folder"));
  auto form = MakeStoppedForm();
  for (int i = 0; i < 5; ++i) form->B_oneStepClick();
  TErrorRecorder errors;
  TSaveAnswers answers(*form);
  const QString path = dir.filePath(target);
  // One name for each of the four saves: the picture, the session, the chart's picture and the
  // chart's data. A name is used up even when its save fails.
  for (int i = 0; i < 4; ++i) answers.names << path;
  form->SavePictureKey->activated();
  form->SaveSessionKey->activated();
  PickFromChartMenu(*form, 0);
  PickFromChartMenu(*form, 1);
  QCOMPARE(errors.texts.size(), 4);
  for (const QString& text : errors.texts) {
    QVERIFY2(text.startsWith(QStringLiteral("Cannot write '%1': ").arg(path)), qPrintable(text));
    QVERIFY(text.endsWith(QLatin1Char('.')));
  }
  // Nothing written, no temporary file left; the window goes on.
  QCOMPARE(FileNames(dir.path().toStdString()), std::set<std::string>{"folder"});
  // Hidden entries count too, since a leftover temporary file may have a name that starts with a
  // dot.
  QVERIFY(QDir(dir.filePath(QStringLiteral("folder")))
              .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  form->B_oneStepClick();
  // The 5 steps before the failed saves and the one after them.
  QCOMPARE(form->Live().World().stepCount, 6);
}

void TestSave::helpListsTheMouseAndTheKeys() {
  auto form = MakeStoppedForm();
  Activate(*form);
  QStringList shown;
  // Takes the place of the help box, which would otherwise wait for somebody to close it.
  form->showHelp = [&](const QString& text) { shown << text; };
  QTest::keyClick(form.get(), Qt::Key_F1);
  QCOMPARE(shown.size(), 1);
  for (const char* part : {"left button", "right button", "right click on the chart", "Ctrl+S",
                           "Ctrl+Shift+S", "Ctrl+G", "every 10 steps", "F1", "seed"}) {
    QVERIFY2(shown.at(0).contains(QString::fromLatin1(part)), part);
  }
  QCOMPARE(shown.at(0), TForm1::HelpText());
}

void TestSave::tooltipShowsTheSeed() {
  // Not read by this test; it keeps the error box from opening at the two setups that fail.
  TErrorRecorder errors;
  auto form = MakeStoppedForm(QStringLiteral("175"), QStringLiteral("7"), 31337);
  QCOMPARE(form->GroupBox2->toolTip(), QStringLiteral("seed 31337"));
  form->Edit_anzAg->setText(QStringLiteral("x"));
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QCOMPARE(form->GroupBox2->toolTip(), QStringLiteral("no seed: the last setup placed no agents"));
  form->Edit_size->setText(QStringLiteral("y"));
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  // The agents field still holds "x", so both fields are bad now and the missing world must win
  // over the missing agents.
  QCOMPARE(form->GroupBox2->toolTip(), QStringLiteral("no world: the last setup failed"));
}

// Makes the program's main. The moc file is included below because the class with Q_OBJECT is
// defined in a .cpp file; without it the test would not link.
TRELVASH_UI_TEST_MAIN(TestSave)
#include "save_test.moc"

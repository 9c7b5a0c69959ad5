// The main window: the form under a menu bar that lists every action with its key, a status
// bar below it, the About box; a world set up from a typed seed (New setup with seed...),
// which runs as trelvash-batch --seed does; a saved session opened (Ctrl+O, or its file
// dropped on the window), rebuilt as it ends and paused there.
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run/world_run.h"
#include "session/recorder.h"
#include "session/replay.h"
#include "session/session.h"
#include "tests/support/field_pixels.h"
#include "ui/MainWindow.h"
#include "ui_test_support.h"

using namespace trelvash;
using namespace trelvash::testing;

namespace {

// Shortcuts reach a form only while its window is active, so tests that send keys call this first.
// A failed QVERIFY returns from this helper alone; the calling test then runs on.
void Activate(QWidget& widget) {
  QWidget* top = widget.window();
  top->show();
  QApplication::setActiveWindow(top);
  QVERIFY(QTest::qWaitForWindowActive(top));
}

// Copies the marks out of the world's buffer through its begin and end pointers, so a snapshot
// taken before some action keeps its values while the world steps on.
std::vector<std::int32_t> MarksOf(const TWorld& world) {
  return {world.cells.marks.Data(), world.cells.marks.Data() + world.cells.marks.Size()};
}

// Gives one line per agent, "x y heading", in the order of world.agents. Two worlds therefore
// agree only if their agents also stand in the same order.
std::string AgentsOf(const TWorld& world) {
  std::string text;
  for (const TAgent& a : world.agents) {
    text += std::to_string(a.cellX) + ' ' + std::to_string(a.cellY) + ' ' +
            std::to_string(a.heading) + '\n';
  }
  return text;
}

// Menu texts hold the key after a tab, so just the part before the first tab is compared: "Save
// picture...\tCtrl+S" is found as "Save picture...". The match is exact, dots included. No match
// gives nullptr, and most callers trigger the result directly, so a renamed item must be renamed
// here too.
QAction* Item(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text().section(QLatin1Char('\t'), 0, 0) == text) return action;
  }
  return nullptr;
}

// Titles other than File and Run fall through to the Help menu. The menu test compares the title
// of the menu it got with the one it asked for, so a wrong name shows up there.
QMenu* MenuNamed(TMainWindow& window, const QString& title) {
  if (title == QLatin1String("File")) return window.FileMenu;
  if (title == QLatin1String("Run")) return window.RunMenu;
  return window.HelpMenu;
}

/// A form run by hand with paints, erases and parameter changes, and its session saved.
std::string SaveBusySession(const QString& path, RunParams* last = nullptr) {
  // The texts go into the agent count (80) and the cell size (5), and 2024 is the seed. Tests that
  // open the saved file look for these values again in the controls and the tooltip.
  auto form = MakeStoppedForm(QStringLiteral("80"), QStringLiteral("5"), 2024);
  // The changes come before the step of their round: with step == 30 the world has run 30 steps,
  // so the stroke falls between the 30th and the 31st. After the loop 420 steps are recorded.
  for (int step = 0; step < 420; ++step) {
    if (step == 30) {
      SendMouse(*form, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {60, 60});
      // As in Qt's own move events, the button that caused the event is NoButton and the held
      // button stands in the second argument.
      SendMouse(*form, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {90, 70});
      SendMouse(*form, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {90, 70});
    }
    if (step == 100) form->SB_evapo->setValue(27);
    if (step == 200) form->rb_rulette->setChecked(true);
    if (step == 300) form->CB_diffuse->setChecked(false);
    if (step == 310) form->TrB_thresh->setValue(120);
    if (step == 320) form->SB_visible->setValue(12);
    form->B_oneStepClick();
  }
  // The right button erases. This stroke comes after step 420 with no step following it, so a
  // replay has to apply the events behind the last step too, or its marks differ.
  SendMouse(*form, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {100, 100});
  SendMouse(*form, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {140, 100});
  SendMouse(*form, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {140, 100});
  form->Live().SaveSession(path.toStdString());
  // Read after the last change, so these are the parameters that an opened copy of the session
  // must show in its controls. Callers that don't need them leave the pointer null.
  if (last != nullptr) *last = form->ReadRunParams();
  return ReadFile(path);
}

}  // namespace

// QtTest runs the private slots as tests, and a slot with the suffix _data fills the table of rows
// for the slot of the same name. The tests each build their own form or window, so none depends on
// the world another one left behind.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void theFormKeepsItsSizeAndLayoutUnderTheMenuBar();
  void menusListEveryActionWithItsKey_data();
  void menusListEveryActionWithItsKey();
  void menuItemsRunTheirActions();
  void aboutNamesTheVersionLibrariesAndLicences();
  void statusBarShowsSeedStepPaceAndRecording();
  void titleFollowsTheForm();
  void seed_data();
  void seed();
  void aSeededRunIsTheBatchRunnersRun();
  void openRebuildsTheSessionPausedWithItsControls();
  void openThenSaveHoldsTheWholeHistory();
  void aDroppedFileIsOpened();
  void aDamagedSessionIsRefusedAndTheWorldStays_data();
  void aDamagedSessionIsRefusedAndTheWorldStays();
  void paceKeys_data();
  void paceKeys();
  void aTickRunsTheStepsItsPaceOwes();
  void theFastestPaceRunsTheSessionsWorldWithAReadableChart();
  void timeTravel_data();
  void timeTravel();
  void aBadStepIsRefusedAndTheWorldStays_data();
  void aBadStepIsRefusedAndTheWorldStays();
  void aNewBranchDropsTheRecordedFutureAndSaysSo_data();
  void aNewBranchDropsTheRecordedFutureAndSaysSo();
  void theChartAfterGoingBackIsThatOfTheRunThatStoppedThere_data();
  void theChartAfterGoingBackIsThatOfTheRunThatStoppedThere();
};

void TestMainWindow::theFormKeepsItsSizeAndLayoutUnderTheMenuBar() {
  TMainWindow window;
  // A new window starts with its timer running. Stopping it first keeps the world from stepping by
  // itself while a test looks at it; the other tests do so for the same reason.
  window.Form().Timer1->stop();
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  TForm1& form = window.Form();
  // The form starts right under the menu bar and keeps 750 by 700, and the bars add to the
  // window's height. With a menu bar of 22 pixels and a status bar of 20 the window would be 22 +
  // 700 + 20 = 742 high.
  QCOMPARE(form.geometry(), QRect(0, window.menuBar()->height(), 750, 700));
  QCOMPARE(window.statusBar()->y(), window.menuBar()->height() + 700);
  QCOMPARE(window.height(), window.menuBar()->height() + 700 + window.statusBar()->height());
  QCOMPARE(window.width(), 750);
  // The controls at their places in the form, as on their own.
  TForm1 alone;
  alone.Timer1->stop();
  // findChildren goes down through nested widgets, so controls inside group boxes are compared as
  // well, each by its position in its own parent.
  for (QWidget* w : alone.findChildren<QWidget*>()) {
    // Controls are paired by object name between the two forms, so a widget without a name has no
    // partner to look up.
    if (w->objectName().isEmpty()) continue;
    QWidget* same = form.findChild<QWidget*>(w->objectName());
    QVERIFY2(same != nullptr, qPrintable(w->objectName()));
    QCOMPARE(same->geometry(), w->geometry());
  }
}

void TestMainWindow::menusListEveryActionWithItsKey_data() {
  QTest::addColumn<QString>("menu");
  QTest::addColumn<QString>("item");
  QTest::addColumn<QString>("key");  // empty: none
  // The item text doubles as the name of the test row, so a failure names the menu item.
  const auto row = [](const char* menu, const char* item, const char* key) {
    QTest::newRow(item) << QString::fromLatin1(menu) << QString::fromLatin1(item)
                        << QString::fromLatin1(key);
  };
  row("File", "Open session...", "Ctrl+O");
  row("File", "Save picture...", "Ctrl+S");
  row("File", "Save session...", "Ctrl+Shift+S");
  row("File", "Record GIF", "Ctrl+G");
  row("File", "New setup with seed...", "Ctrl+Shift+N");
  row("File", "Quit", "Ctrl+Q");
  row("Run", "start / stop", "Ctrl+R");
  row("Run", "one step", "Alt+Right");
  row("Run", "step back", "Alt+Left");
  row("Run", "Go to step...", "Ctrl+J");
  row("Help", "Help", "F1");
  row("Help", "About Trelvash", "");
}

void TestMainWindow::menusListEveryActionWithItsKey() {
  QFETCH(QString, menu);
  QFETCH(QString, item);
  QFETCH(QString, key);
  TMainWindow window;
  window.Form().Timer1->stop();
  QMenu* shown = MenuNamed(window, menu);
  // The ampersand in a menu title marks its mnemonic letter and is no part of the name.
  QCOMPARE(shown->title().remove(QLatin1Char('&')), menu);
  QAction* action = Item(shown, item);
  QVERIFY2(action != nullptr, qPrintable(item));
  // Takes what follows the first tab. An item without a tab gives an empty string, which is what
  // the row for the About item expects.
  const QString keyText = action->text().section(QLatin1Char('\t'), 1);
  QCOMPARE(keyText, key);
  // The key shown is a key of the form, once: the item itself claims none, so nothing is
  // ambiguous.
  QVERIFY(action->shortcut().isEmpty());
  if (!key.isEmpty()) {
    int keys = 0;
    // Qt treats a key held by two active shortcuts as ambiguous and runs neither in the normal
    // way. A count of 0 would mean a menu that promises a dead key, a count of 2 a key that does
    // nothing.
    for (QShortcut* s : window.Form().findChildren<QShortcut*>()) {
      if (s->key() == QKeySequence(key)) ++keys;
    }
    QCOMPARE(keys, 1);
  }
}

void TestMainWindow::menuItemsRunTheirActions() {
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  form.Timer1->stop();
  form.Live().SetSeed(3);
  form.B_setupClick();
  QStringList helps;
  // Takes the help text in place of showing it, so the trigger below can be checked by what it
  // would have shown.
  form.showHelp = [&](const QString& text) { helps << text; };
  Item(window.RunMenu, QStringLiteral("one step"))->trigger();
  QCOMPARE(form.Live().StepCount(), 1);
  // One item serves both ways: the first trigger starts the timer, the second stops it.
  Item(window.RunMenu, QStringLiteral("start / stop"))->trigger();
  QVERIFY(form.Timer1->isActive());
  Item(window.RunMenu, QStringLiteral("start / stop"))->trigger();
  QVERIFY(!form.Timer1->isActive());
  Item(window.HelpMenu, QStringLiteral("Help"))->trigger();
  QCOMPARE(helps, QStringList{TForm1::HelpText()});
  // No file name is queued yet when the two save items run, so they are checked by their captions
  // alone. The name added further down is meant for the GIF.
  TSaveAnswers answers(form);
  Item(window.FileMenu, QStringLiteral("Save picture..."))->trigger();
  Item(window.FileMenu, QStringLiteral("Save session..."))->trigger();
  QCOMPARE(answers.captions, (QStringList{QString::fromLatin1(TForm1::kSavePictureCaption),
                                          QString::fromLatin1(TForm1::kSaveSessionCaption)}));
  QTemporaryDir dir;
  answers.names << dir.filePath(QStringLiteral("a.gif"));
  Item(window.FileMenu, QStringLiteral("Record GIF"))->trigger();
  QVERIFY(form.Live().GifRecording() != nullptr);
  QVERIFY(window.RecordGifAction->isChecked());
  // The same item ends the recording it began, and its check mark has to follow the recording in
  // both directions.
  Item(window.FileMenu, QStringLiteral("Record GIF"))->trigger();
  QVERIFY(form.Live().GifRecording() == nullptr);
  QVERIFY(!window.RecordGifAction->isChecked());
  // A window that was not shown is not visible anyway, so without this the check after Quit would
  // pass even if Quit did nothing.
  window.show();
  Item(window.FileMenu, QStringLiteral("Quit"))->trigger();
  QVERIFY(!window.isVisible());
  QVERIFY(errors.texts.isEmpty());
}

void TestMainWindow::aboutNamesTheVersionLibrariesAndLicences() {
  TMainWindow window;
  window.Form().Timer1->stop();
  QStringList shown;
  // Collects the text of the About box so that the parts it must name can be searched for one by
  // one; a failure reports the part not found.
  window.Form().showAbout = [&](const QString& text) { shown << text; };
  Item(window.HelpMenu, QStringLiteral("About Trelvash"))->trigger();
  QCOMPARE(shown.size(), 1);
  for (const char* part : {"Trelvash 0.3.0", "MIT licence", "Qt", "LGPL", "libpng", "zlib",
                           "giflib", "nlohmann/json"}) {
    QVERIFY2(shown.at(0).contains(QString::fromLatin1(part)), part);
  }
}

void TestMainWindow::statusBarShowsSeedStepPaceAndRecording() {
  TMainWindow window;
  TForm1& form = window.Form();
  form.Timer1->stop();
  // The seed is given before the setup, because the setup is what uses it to build the world. The
  // status bar must then show this very number.
  form.Live().SetSeed(777);
  form.B_setupClick();
  for (int i = 0; i < 12; ++i) form.B_oneStepClick();
  // Called by hand so that the checks need not wait for the window to refresh by itself; that
  // refresh is tested further down.
  window.UpdateStatus();
  QCOMPARE(window.SeedStatus->text(), QStringLiteral("seed 777"));
  QCOMPARE(window.StepStatus->text(), QStringLiteral("step 12"));
  QVERIFY(window.PaceStatus->text().contains(QStringLiteral("default")));
  QCOMPARE(window.GifStatus->text(), QString());
  QTemporaryDir dir;
  form.StartGifRecording(dir.filePath(QStringLiteral("r.gif")).toStdString());
  window.UpdateStatus();
  QCOMPARE(window.GifStatus->text(), QStringLiteral("recording a GIF"));
  // Kept up to date on its own while the world runs.
  form.StopGifRecording();
  // UpdateStatus is not called from here on. QTRY_VERIFY_WITH_TIMEOUT keeps the event loop going,
  // so the step text can leave "step 12" only through the window's own refresh while the timer
  // steps the world.
  form.Timer1->start();
  QTRY_VERIFY_WITH_TIMEOUT(window.StepStatus->text() != QStringLiteral("step 12"), 5000);
  QTRY_COMPARE(window.GifStatus->text(), QString());
  form.Timer1->stop();
  // Without a world.
  TErrorRecorder errors;
  // A cell size that is no number makes the setup fail and leaves the form without a world. The
  // status then has to say so and not go on showing seed 777.
  form.Edit_size->setText(QStringLiteral("x"));
  form.Dispatch(&TForm1::B_setupClick);
  window.UpdateStatus();
  QCOMPARE(window.SeedStatus->text(), QStringLiteral("no world"));
}

void TestMainWindow::titleFollowsTheForm() {
  TMainWindow window;
  window.Form().Timer1->stop();
  QCOMPARE(window.windowTitle(), QStringLiteral("Trelvash"));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("t.gif"));
  window.Form().StartGifRecording(path.toStdString());
  // The expected title is built by the form's own function, so this test checks when the window
  // takes the title over, not how it is worded.
  QCOMPARE(window.windowTitle(), TForm1::RecordingTitle(path));
  window.Form().StopGifRecording();
  QCOMPARE(window.windowTitle(), QStringLiteral("Trelvash"));
}

void TestMainWindow::seed_data() {
  QTest::addColumn<QString>("typed");
  // The column is 64 bits wide because it must hold both the negative marks and the largest seed,
  // 4294967295, which does not fit a signed 32-bit number.
  QTest::addColumn<qint64>("seed");  // -1: refused, -2: cancelled
  QTest::newRow("zero") << "0" << qint64(0);
  // This is 2^32 - 1, the largest value of the 32-bit seed. The row "too large" is one past it and
  // must be refused, not wrapped round to 0.
  QTest::newRow("largest") << "4294967295" << qint64(4294967295);
  QTest::newRow("spaces") << " 31 " << qint64(31);
  QTest::newRow("too large") << "4294967296" << qint64(-1);
  QTest::newRow("negative") << "-5" << qint64(-1);
  QTest::newRow("fraction") << "2.5" << qint64(-1);
  QTest::newRow("letters") << "abc" << qint64(-1);
  QTest::newRow("empty") << "" << qint64(-1);
  // A null string stands for a cancelled question, an empty but non-null one for an empty answer.
  // The first must pass in silence, the second is refused with a message.
  QTest::newRow("cancelled") << QString() << qint64(-2);
}

void TestMainWindow::seed() {
  QFETCH(QString, typed);
  QFETCH(qint64, seed);
  TErrorRecorder errors;
  auto form = MakeStoppedForm(QStringLiteral("175"), QStringLiteral("7"), 99);
  // Five steps from seed 99 give the world a state that can be told from a fresh one: a refused
  // seed must leave step 5, an accepted one begins again at step 0.
  for (int i = 0; i < 5; ++i) form->B_oneStepClick();
  // A copy, compared at the end with the marks of the world that should not have changed.
  const auto marks = MarksOf(form->Live().World());
  QStringList asked;
  form->askSeed = [&] {
    asked << QStringLiteral("asked");
    return typed;
  };
  Activate(*form);
  QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(asked.size(), 1);
  if (seed >= 0) {
    QVERIFY(errors.texts.isEmpty());
    QCOMPARE(form->Live().Seed(), std::optional<std::uint32_t>(static_cast<std::uint32_t>(seed)));
    QCOMPARE(form->Live().StepCount(), 0);
    QCOMPARE(form->GroupBox2->toolTip(), QStringLiteral("seed %1").arg(seed));
    // The setups after it take a seed from the clock again.
    QVERIFY(!form->Live().World().seed.has_value());
    return;
  }
  // Refused or cancelled: the world goes on as it was.
  QCOMPARE(errors.texts.size(), seed == -1 ? 1 : 0);
  if (seed == -1) {
    QVERIFY2(errors.texts.at(0).contains(QStringLiteral("0 to 4294967295")),
             qPrintable(errors.texts.at(0)));
  }
  QCOMPARE(form->Live().Seed(), std::optional<std::uint32_t>(99));
  QCOMPARE(form->Live().StepCount(), 5);
  QVERIFY(MarksOf(form->Live().World()) == marks);
}

void TestMainWindow::aSeededRunIsTheBatchRunnersRun() {
  // The window's own setup fields and default parameters, no mouse: trelvash-batch --seed.
  for (const auto& [size, agents] : {std::pair{7, 175}, std::pair{4, 90}}) {
    auto form = MakeStoppedForm(QString::number(agents), QString::number(size), 1);
    // The seed lies above 2147483647, so a path that squeezed it into a signed 32-bit number would
    // build a different world from the batch run. It replaces the seed 1 that the form was made
    // with.
    form->askSeed = [] { return QStringLiteral("2718281828"); };
    form->NewSeedKeyPress();
    for (int i = 0; i < 300; ++i) form->B_oneStepClick();
    run::TRunDescription description;  // the batch runner's defaults
    description.cellSize = size;
    description.agents = agents;
    TWorld batch;
    // The batch world takes the same seed, cell size and agent count and runs the same 300 steps,
    // but without a form. Equal marks and agents then show that the form's own code adds nothing
    // to the run.
    run::SetUpWorld(description, 2718281828u, batch);
    run::RunSteps(batch, 300, description.params);
    QVERIFY(MarksOf(form->Live().World()) == MarksOf(batch));
    QCOMPARE(AgentsOf(form->Live().World()), AgentsOf(batch));
    // Both sides use their own defaults, which have to be the same parameters; if one default
    // changes without the other, this comparison tells so directly.
    QVERIFY(session::SameParams(form->ReadRunParams(), description.params));
  }
}

void TestMainWindow::openRebuildsTheSessionPausedWithItsControls() {
  TErrorRecorder errors;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("busy.jsonl"));
  RunParams last;
  // The file holds 420 steps with strokes and parameter changes, and last receives the parameters
  // in force at its end.
  SaveBusySession(path, &last);
  auto saved = MakeStoppedForm(QStringLiteral("80"), QStringLiteral("5"), 2024);
  // The reference: the batch runner's replay of the file.
  TWorld replayed;
  TFieldPicture picture;
  // Attached before the replay, so that the picture follows the world from its setup on and can be
  // compared with the form's picture afterwards.
  replayed.Attach(picture);
  std::ifstream in(path.toStdString());
  const session::TSession session = session::ReadSession(in, "busy.jsonl");
  QVERIFY(session::Replay(session, replayed));

  TMainWindow window;
  TForm1& form = window.Form();
  // The timer must be running before the file is opened; otherwise the later check that the world
  // is paused would prove nothing.
  QVERIFY(form.Timer1->isActive());
  form.Files().askOpenFile = [&](const QString& caption, const QString& filter) {
    // A wrong caption or a filter without *.jsonl gets an empty answer. No file is opened then,
    // and the step count below fails to reach 420.
    if (caption != QString::fromLatin1(TFileActions::kOpenSessionCaption)) return QString();
    if (!filter.contains(QStringLiteral("*.jsonl"))) return QString();
    return path;
  };
  Activate(form);
  QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
  QVERIFY2(errors.texts.isEmpty(), qPrintable(errors.texts.join(QLatin1Char('\n'))));
  QVERIFY(!form.Timer1->isActive());  // paused there
  QCOMPARE(form.Live().StepCount(), 420);
  QCOMPARE(form.lbl_Steps->text(), QStringLiteral("420"));
  // Marks, agents and composed pixels are compared separately: the picture is kept beside the
  // world, so it could be wrong even where the world itself is right.
  QVERIFY(MarksOf(form.Live().World()) == MarksOf(replayed));
  QCOMPARE(AgentsOf(form.Live().World()), AgentsOf(replayed));
  QVERIFY(testing_support::ComposedPixels(form.Live().Picture()) ==
          testing_support::ComposedPixels(picture));
  // The controls: its setup and its last parameters.
  QCOMPARE(form.Edit_anzAg->text(), QStringLiteral("80"));
  QCOMPARE(form.Edit_size->text(), QStringLiteral("5"));
  // The controls must show the parameters at the end of the session, after its changes, and not
  // those it started with.
  QVERIFY(session::SameParams(form.ReadRunParams(), last));
  QVERIFY(form.rb_rulette->isChecked());
  QVERIFY(!form.CB_diffuse->isChecked());
  QCOMPARE(form.TrB_thresh->value(), 120);
  QCOMPARE(form.GroupBox2->toolTip(), QStringLiteral("seed 2024"));
  window.UpdateStatus();
  QCOMPARE(window.StepStatus->text(), QStringLiteral("step 420"));
  // The chart as it was at step 420: the segments since the reset at 0 and 999... here
  // since step 0, as many as the steps.
  QCOMPARE(form.ChartFeed().lastPlotted, static_cast<double>(form.Live().StepCounts().At(419)));
}

void TestMainWindow::openThenSaveHoldsTheWholeHistory() {
  TErrorRecorder errors;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("busy.jsonl"));
  SaveBusySession(path);
  auto form = MakeStoppedForm();
  form->OpenSession(path.toStdString());
  // Saved at once: the same session.
  const QString again = dir.filePath(QStringLiteral("again.jsonl"));
  form->Live().SaveSession(again.toStdString());
  // The texts must match byte for byte, so opening a session may neither lose, reorder nor rewrite
  // what was recorded.
  QCOMPARE(ReadFile(again), ReadFile(path));
  // Run on with a paint and a parameter change: the session holds the opened history and
  // what came after, and replays to the world on screen.
  for (int i = 0; i < 30; ++i) form->B_oneStepClick();
  // The stroke and the parameter change below fall at step 450, after 420 opened steps and 30 new
  // ones. They have to be appended to the opened history.
  SendMouse(*form, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {20, 20});
  SendMouse(*form, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {24, 20});
  SendMouse(*form, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {24, 20});
  form->SB_strenght->setValue(70);
  for (int i = 0; i < 30; ++i) form->B_oneStepClick();
  const session::TSession whole = form->Live().Recorder().Session();
  // 420 opened steps and twice 30 run here make 480. A recorder that began afresh on opening would
  // hold 60.
  QCOMPARE(whole.steps, std::int64_t{480});
  TWorld replayed;
  // Replaying the joined session checks that the opened part and the new part fit together, with
  // the new events at steps counted from the session's beginning and not from its opening.
  QVERIFY(session::Replay(whole, replayed));
  QVERIFY(MarksOf(form->Live().World()) == MarksOf(replayed));
  QCOMPARE(AgentsOf(form->Live().World()), AgentsOf(replayed));
  QVERIFY(errors.texts.isEmpty());
}

void TestMainWindow::aDroppedFileIsOpened() {
  TErrorRecorder errors;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("dropped.jsonl"));
  SaveBusySession(path);
  TMainWindow window;
  TForm1& form = window.Form();
  QVERIFY(form.acceptDrops());
  // The drag and drop events keep only a pointer to the mime data, so it has to live until both
  // events have been sent.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  // In a real drag Qt delivers the drop only to a widget that accepted the drag before, so
  // accepting here matters as much as handling the drop.
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  QVERIFY2(errors.texts.isEmpty(), qPrintable(errors.texts.join(QLatin1Char('\n'))));
  QCOMPARE(form.Live().StepCount(), 420);
  QCOMPARE(form.Live().Seed(), std::optional<std::uint32_t>(2024));
  QVERIFY(!form.Timer1->isActive());
  // Two files, or none that is local, are not taken.
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
  QDragEnterEvent enterTwo(QPoint(50, 50), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
  // Begins with the event ignored, so that an accepted state afterwards could come only from its
  // handling.
  enterTwo.ignore();
  QApplication::sendEvent(&form, &enterTwo);
  QVERIFY(!enterTwo.isAccepted());
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/s.jsonl"))});
  QDragEnterEvent enterRemote(QPoint(50, 50), Qt::CopyAction, &remote, Qt::LeftButton,
                              Qt::NoModifier);
  enterRemote.ignore();
  QApplication::sendEvent(&form, &enterRemote);
  QVERIFY(!enterRemote.isAccepted());
}

void TestMainWindow::aDamagedSessionIsRefusedAndTheWorldStays_data() {
  QTest::addColumn<QString>("content");  // the file as it is; "MISSING": no file
  QTest::addColumn<QString>("message");  // how the error box begins, after the path
  // The expected text continues the file path with the number of the line at fault, as in
  // "damaged.jsonl:2: ".
  QTest::newRow("not json on line 2") << "{\"format\":\"trelvash-session\",\"version\":1}\n{oops\n"
                                      << ":2: ";
  QTest::newRow("foreign format") << "{\"format\":\"something-else\",\"version\":1}\n"
                                  << ":1: ";
  QTest::newRow("empty file") << ""
                              << ":1: ";
  QTest::newRow("cut short") << "CUT"
                             << ":4: ";
  QTest::newRow("missing file") << "MISSING"
                                << "";
}

void TestMainWindow::aDamagedSessionIsRefusedAndTheWorldStays() {
  QFETCH(QString, content);
  QFETCH(QString, message);
  QTemporaryDir dir;
  const QString good = dir.filePath(QStringLiteral("good.jsonl"));
  // The good session has 80 agents and a cell size of 5, unlike the form under test with 175 and
  // 7, so values carried over from a damaged copy would be noticed.
  const std::string whole = SaveBusySession(good);
  const QString path = dir.filePath(QStringLiteral("damaged.jsonl"));
  if (content != QLatin1String("MISSING")) {
    std::string bytes = content.toStdString();
    if (content == QLatin1String("CUT")) {
      // The format, setup and first event lines only.
      std::size_t at = 0;
      for (int i = 0; i < 3; ++i) at = whole.find('\n', at) + 1;
      bytes = whole.substr(0, at);
    }
    // Binary mode writes the line breaks unchanged on every platform. The unnamed stream is
    // destroyed at the end of the statement, which closes the file before the form reads it.
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
  }
  TErrorRecorder errors;
  auto form = MakeStoppedForm(QStringLiteral("175"), QStringLiteral("7"), 5);
  for (int i = 0; i < 40; ++i) form->B_oneStepClick();
  form->Timer1->start();
  const auto marks = MarksOf(form->Live().World());
  const auto pixels = testing_support::ComposedPixels(form->Live().Picture());
  // The session text covers the recorded history as well as the world, so comparing it afterwards
  // shows that a refused file left no trace in the recorder.
  const std::string session = [&] {
    std::ostringstream out;
    form->Live().WriteSession(out);
    return out.str();
  }();
  form->Timer1->stop();
  form->Files().askOpenFile = [&](const QString&, const QString&) { return path; };
  form->Dispatch(&TForm1::OpenSessionKeyPress);
  QCOMPARE(errors.texts.size(), 1);
  // A file that cannot be opened has no line to point at, so its message begins with fixed words
  // in place of the path and a line number.
  if (message.isEmpty()) {
    QVERIFY2(errors.texts.at(0).startsWith(QStringLiteral("Cannot open the session file")),
             qPrintable(errors.texts.at(0)));
  } else {
    QVERIFY2(errors.texts.at(0).startsWith(path + message), qPrintable(errors.texts.at(0)));
  }
  QCOMPARE(form->Live().StepCount(), 40);
  QVERIFY(MarksOf(form->Live().World()) == marks);
  QVERIFY(testing_support::ComposedPixels(form->Live().Picture()) == pixels);
  std::ostringstream after;
  form->Live().WriteSession(after);
  QCOMPARE(after.str(), session);
  // The damaged files that get as far as a setup line name 80 agents. Finding 175 here shows that
  // the controls are not filled before the whole file has been accepted.
  QCOMPARE(form->Edit_anzAg->text(), QStringLiteral("175"));
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("40"));
}

void TestMainWindow::paceKeys_data() {
  QTest::addColumn<int>("key");  // Ctrl+1 ... Ctrl+5
  QTest::addColumn<QString>("pace");
  // How many steps lie between two plotted points of the chart: 1 plots each step, 10 every tenth.
  // The two fastest paces thin the chart out.
  QTest::addColumn<int>("stride");
  QTest::newRow("Ctrl+1") << 1 << "10 steps/s" << 1;
  QTest::newRow("Ctrl+2") << 2 << "100 steps/s" << 1;
  QTest::newRow("Ctrl+3") << 3 << "a step per timer tick (default)" << 1;
  QTest::newRow("Ctrl+4") << 4 << "10,000 steps/s" << 10;
  QTest::newRow("Ctrl+5") << 5 << "as fast as possible" << 100;
}

void TestMainWindow::paceKeys() {
  QFETCH(int, key);
  QFETCH(QString, pace);
  QFETCH(int, stride);
  TMainWindow window;
  TForm1& form = window.Form();
  form.Timer1->stop();
  QCOMPARE(window.PaceBox->currentText(), QStringLiteral("a step per timer tick (default)"));
  // Away from the default first, so that every key is seen to change something.
  window.PaceBox->setCurrentIndex(0);
  // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user. The
  // signal is sent by hand so that the form takes the pace as if it had been picked.
  emit window.PaceBox->activated(0);
  QCOMPARE(form.Pace(), 0);
  Activate(form);
  // The codes of the digit keys follow one another, so Qt::Key_0 + 4 is Qt::Key_4.
  QTest::keyClick(&form, static_cast<Qt::Key>(Qt::Key_0 + key), Qt::ControlModifier);
  QCOMPARE(window.PaceBox->currentText(), pace);
  QCOMPARE(form.PaceText(), pace);
  QCOMPARE(form.ChartFeed().Stride(), stride);
  // The box, the form, the chart and the menu must agree on the pace. Counting the checked items
  // makes sure that the former one lost its mark when the new one gained it.
  int checked = 0;
  for (QAction* action : window.PaceActions) {
    if (action->isChecked()) {
      ++checked;
      QCOMPARE(action->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Pace: ") + pace);
      QCOMPARE(action->text().section(QLatin1Char('\t'), 1), QStringLiteral("Ctrl+%1").arg(key));
    }
  }
  QCOMPARE(checked, 1);
  QCOMPARE(window.PaceStatus->text(), QStringLiteral("pace: ") + pace);
}

void TestMainWindow::aTickRunsTheStepsItsPaceOwes() {
  auto form = MakeStoppedForm();
  // The default: one step a tick, as ever.
  form->Timer1Timer();
  QCOMPARE(form->Live().StepCount(), 1);
  // One a second: the first step at once, then none until a second has passed.
  form->SetPace(0);
  form->Timer1Timer();
  form->Timer1Timer();
  QCOMPARE(form->Live().StepCount(), 2);
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("2"));
  // As fast as possible: many steps in one tick, and the chart keeps at most 1000 items.
  // (How many steps fit in one tick's slice depends on the machine: a sanitizer build on a
  // busy machine fits a handful, so ticks run until 50 steps and some tick must hold several.)
  form->SetPace(5);
  int ticks = 0;
  // The limit of 1000 ticks ends the loop even if the world stops advancing; the check after it
  // then fails and the test does not hang.
  while (form->Live().StepCount() <= 50 && ticks < 1000) {
    form->Timer1Timer();
    ++ticks;
  }
  // Two steps were run before this loop. With one step a tick it would end at 51 steps after 49
  // ticks, and 49 > 49 is false; the check holds only if some tick ran more than one step.
  QVERIFY2(form->Live().StepCount() - 2 > ticks,
           qPrintable(QString::number(form->Live().StepCount()) + " steps in " +
                      QString::number(ticks) + " ticks"));
  QCOMPARE(form->lbl_Steps->text(), QString::number(form->Live().StepCount()));
  // Back at the default, the chart plots every step again.
  form->SetPace(3);
  QCOMPARE(form->ChartFeed().Stride(), 1);
  // The number of steps so far depends on the machine, so the default pace is checked by the
  // difference over one tick and not by a fixed count.
  const std::int32_t before = form->Live().StepCount();
  form->Timer1Timer();
  QCOMPARE(form->Live().StepCount(), before + 1);
}

void TestMainWindow::theFastestPaceRunsTheSessionsWorldWithAReadableChart() {
  TErrorRecorder errors;
  auto form = MakeStoppedForm(QStringLiteral("175"), QStringLiteral("7"), 4711);
  form->SetPace(5);
  // Ends after 20 ticks or once 3000 steps are reached, whichever comes first, so a slow and a
  // fast machine both finish in bounded time.
  for (int tick = 0; tick < 20 && form->Live().StepCount() < 3000; ++tick) {
    form->Timer1Timer();
    QVERIFY(form->RChart1->ItemCount() <= 1000);
    // Changes a parameter in the middle of the fast run. The step it falls on differs from run to
    // run, so the session has to record the right one for the replay below to match.
    if (tick == 3) form->SB_evapo->setValue(20);
  }
  QVERIFY(errors.texts.isEmpty());
  // Exactly the world of its session, the chart data every step.
  TWorld replayed;
  TFieldPicture picture;
  session::TStepCounts counts;
  replayed.Attach(counts);
  replayed.Attach(picture);
  // The form's own recording is the reference, because the number of steps is not known
  // beforehand. The counts and the picture are attached first, so they follow the replay from its
  // start.
  QVERIFY(session::Replay(form->Live().Recorder().Session(), replayed));
  QVERIFY(MarksOf(form->Live().World()) == MarksOf(replayed));
  QCOMPARE(AgentsOf(form->Live().World()), AgentsOf(replayed));
  QVERIFY(testing_support::ComposedPixels(form->Live().Picture()) ==
          testing_support::ComposedPixels(picture));
  QCOMPARE(form->Live().StepCounts().Steps(), counts.Steps());
  // The chart: every 100th step, on a page of 99,900 steps.
  QCOMPARE(form->ChartFeed().Stride(), 100);
  // A page of 100,000 steps with a point every 100 steps takes about 1000 points, in keeping with
  // the limit of 1000 items checked during the run.
  QCOMPARE(form->RChart1->Scale1X().RangeHigh() - form->RChart1->Scale1X().RangeLow(), 100000.0);
}

// --- going back in time ----------------------------------------------------------------------

namespace {

// The tests below rest on this value: it must be above 120, where one test goes back to with
// recorded steps still ahead, and below 170, which another uses as a step past the record.
constexpr int kTravelSteps = 150;

/// A window whose world ran kTravelSteps steps by hand, with a paint and a parameter change.
void RunByHand(TMainWindow& window) {
  TForm1& form = window.Form();
  form.Timer1->stop();
  form.Live().SetSeed(77);
  form.B_setupClick();
  for (int step = 0; step < kTravelSteps; ++step) {
    if (step == 30) {
      SendMouse(form, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {60, 60});
      SendMouse(form, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {80, 64});
      SendMouse(form, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {80, 64});
    }
    if (step == 100) form.SB_evapo->setValue(27);
    form.B_oneStepClick();
  }
}

// Two live worlds with equal texts have the same saved history, so tests use the text to compare
// sessions and to show that one was left alone.
std::string SessionText(const live::TLiveWorld& live) {
  std::ostringstream out;
  live.WriteSession(out);
  return out.str();
}

/// The window's world is the replay of `whole` as saved at its step.
void CompareWithReplay(TForm1& form, const session::TSession& whole) {
  const live::TLiveWorld& shown = form.Live();
  live::TLiveWorld replayed("trelvash");
  replayed.OpenSession(live::TLiveWorld::SessionUpTo(whole, shown.Recorder().Steps()));
  QCOMPARE(shown.StepCount(), replayed.StepCount());
  QVERIFY(MarksOf(shown.World()) == MarksOf(replayed.World()));
  QCOMPARE(AgentsOf(shown.World()), AgentsOf(replayed.World()));
  QVERIFY(testing_support::ComposedPixels(shown.Picture()) ==
          testing_support::ComposedPixels(replayed.Picture()));
  std::ostringstream a, b;
  // The chart data is compared too, since values left over from steps after the one gone back to
  // would not show in the marks or the picture.
  shown.WriteChartData(a);
  replayed.WriteChartData(b);
  QCOMPARE(a.str(), b.str());
  QCOMPARE(SessionText(shown), SessionText(replayed));
  // The controls have to go back in time as well: before step 100 the evaporation box must show
  // its earlier value and not the 27 set later.
  QVERIFY(session::SameParams(form.ReadRunParams(), replayed.RunParameters()));
}

}  // namespace

void TestMainWindow::timeTravel_data() {
  QTest::addColumn<QString>("goTo");  // typed for Ctrl+J first; null: no Ctrl+J
  QTest::addColumn<int>("backs");     // then Alt+Left so many times
  QTest::addColumn<int>("forwards");  // then Alt+Right so many times
  QTest::addColumn<int>("step");      // where the world stands then
  QTest::newRow("one back") << QString() << 1 << 0 << kTravelSteps - 1;
  // 150 - 3 + 1 = 148, which is kTravelSteps - 2.
  QTest::newRow("three back, one forward") << QString() << 3 << 1 << kTravelSteps - 2;
  QTest::newRow("go to an earlier step") << QStringLiteral("31") << 0 << 0 << 31;
  // Starts at 99 and goes three steps on to 102, across the change recorded after step 100. The
  // change must come from the record, as nobody touches the control.
  QTest::newRow("forward over the parameter change") << QStringLiteral("99") << 0 << 3 << 102;
  // Three steps back from step 1 would lead to -2; the world has to stop at 0, its setup, without
  // an error.
  QTest::newRow("back to the setup and no further") << QStringLiteral("1") << 3 << 0 << 0;
  // 20 steps and 130 forward make 150, the end of the record, so the last key press still replays
  // a recorded step.
  QTest::newRow("back, then forward to the end")
      << QStringLiteral("20") << 0 << kTravelSteps - 20 << kTravelSteps;
  // The spaces are typed on purpose and must be ignored. Step 170 lies 20 past the record, so the
  // world has to run new steps to get there.
  QTest::newRow("go to a later step") << QStringLiteral(" 170 ") << 0 << 0 << 170;
}

void TestMainWindow::timeTravel() {
  QFETCH(QString, goTo);
  QFETCH(int, backs);
  QFETCH(int, forwards);
  QFETCH(int, step);
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  RunByHand(window);
  // A copy taken before any travel, as the reference for each step inside the record.
  const session::TSession whole = form.Live().Recorder().Session();
  QVERIFY(whole.events.size() > 2);  // the paints and the parameter changes
  Activate(form);
  if (!goTo.isNull()) {
    form.askStep = [&] { return goTo; };
    QTest::keyClick(&form, Qt::Key_J, Qt::ControlModifier);
  }
  for (int i = 0; i < backs; ++i) QTest::keyClick(&form, Qt::Key_Left, Qt::AltModifier);
  for (int i = 0; i < forwards; ++i) QTest::keyClick(&form, Qt::Key_Right, Qt::AltModifier);
  QVERIFY(errors.texts.isEmpty());
  QCOMPARE(form.Live().StepCount(), step);
  QVERIFY(!form.Timer1->isActive());
  if (step <= kTravelSteps) {
    CompareWithReplay(form, whole);
    // Moving about in the record is no new branch: nothing is dropped and the 150 recorded steps
    // remain, even when the world stands at an earlier one.
    QCOMPARE(form.Live().DroppedFutures(), std::uint64_t{0});
    QCOMPARE(form.Live().RecordedSteps(), std::int64_t{kTravelSteps});
  } else {
    // Past the record: the world ran on with the parameters in force.
    TMainWindow other;
    RunByHand(other);
    // The second window reaches the same step by plain single steps, 150 to 169 for a goal of 170.
    // Equal sessions show that going to a later step records what stepping there by hand would.
    for (int i = kTravelSteps; i < step; ++i) other.Form().B_oneStepClick();
    QCOMPARE(SessionText(form.Live()), SessionText(other.Form().Live()));
    QVERIFY(MarksOf(form.Live().World()) == MarksOf(other.Form().Live().World()));
  }
  window.UpdateStatus();
  QCOMPARE(window.StepStatus->text(), QStringLiteral("step %1").arg(step));
}

void TestMainWindow::aBadStepIsRefusedAndTheWorldStays_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("refused");  // false: cancelled, nothing said
  QTest::newRow("negative") << QStringLiteral("-1") << true;
  // This is 2^31, one more than the largest step allowed, 2147483647.
  QTest::newRow("too large") << QStringLiteral("2147483648") << true;
  QTest::newRow("not a number") << QStringLiteral("forty") << true;
  QTest::newRow("fraction") << QStringLiteral("12.5") << true;
  QTest::newRow("empty") << QStringLiteral("") << true;
  QTest::newRow("cancelled") << QString() << false;
}

void TestMainWindow::aBadStepIsRefusedAndTheWorldStays() {
  QFETCH(QString, typed);
  QFETCH(bool, refused);
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  RunByHand(window);
  // Leaves 30 recorded steps ahead of the world, so that the last check can tell whether a refused
  // answer dropped them.
  form.Live().GoToStep(120);
  const std::string before = SessionText(form.Live());
  const auto marks = MarksOf(form.Live().World());
  form.askStep = [&] { return typed; };
  Item(window.RunMenu, QStringLiteral("Go to step..."))->trigger();
  QCOMPARE(errors.texts.size(), refused ? 1 : 0);
  if (refused) {
    QVERIFY2(errors.texts.at(0).contains(QStringLiteral("0 to 2147483647")),
             qPrintable(errors.texts.at(0)));
  }
  QCOMPARE(form.Live().StepCount(), 120);
  // The session saved at step 120 must be the same text before and after, whether the answer was
  // refused or the question cancelled.
  QCOMPARE(SessionText(form.Live()), before);
  QVERIFY(MarksOf(form.Live().World()) == marks);
  QVERIFY(form.Live().HasRecordedFuture());
}

void TestMainWindow::aNewBranchDropsTheRecordedFutureAndSaysSo_data() {
  QTest::addColumn<QString>("change");
  QTest::newRow("a paint") << QStringLiteral("paint");
  QTest::newRow("an erase") << QStringLiteral("erase");
  QTest::newRow("a parameter") << QStringLiteral("parameter");
}

void TestMainWindow::aNewBranchDropsTheRecordedFutureAndSaysSo() {
  QFETCH(QString, change);
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  RunByHand(window);
  // Two steps back from 150 put the world at 148, the step that the status bar's message has to
  // name.
  Item(window.RunMenu, QStringLiteral("step back"))->trigger();
  Item(window.RunMenu, QStringLiteral("step back"))->trigger();
  QVERIFY(form.Live().HasRecordedFuture());
  const std::string past = SessionText(form.Live());
  if (change == QLatin1String("paint") || change == QLatin1String("erase")) {
    const Qt::MouseButton button =
        change == QLatin1String("paint") ? Qt::LeftButton : Qt::RightButton;
    SendMouse(form, QEvent::MouseButtonPress, button, button, {90, 90});
    SendMouse(form, QEvent::MouseMove, Qt::NoButton, button, {100, 90});
    SendMouse(form, QEvent::MouseButtonRelease, button, Qt::NoButton, {100, 90});
  } else {
    form.SB_wiggle->setValue(form.SB_wiggle->value() + 5);
    // The changed parameter is put to use by a step, which makes the branch. The record then ends
    // at 149, while after a stroke it ends at 148.
    form.B_oneStepClick();
  }
  QVERIFY(!form.Live().HasRecordedFuture());
  // With the future dropped, the record ends where the world stands.
  QCOMPARE(form.Live().RecordedSteps(), form.Live().Recorder().Steps());
  window.UpdateStatus();
  QCOMPARE(window.statusBar()->currentMessage(),
           QStringLiteral("New branch at step %1: the recorded steps after it are dropped")
               .arg(kTravelSteps - 2));
  // The session holds the past and the new branch, nothing of the dropped future.
  const std::string now = SessionText(form.Live());
  // Finds the start of the last line. The search begins before the final line break: in
  // "a\nb\nend\n", 8 characters long, it starts at 6 and finds the break at 3, so body is 4 and
  // covers "a\nb\n". The end line is left out because the new branch continues in its place.
  const std::size_t body = past.rfind('\n', past.size() - 2) + 1;  // without the end line
  QCOMPARE(now.substr(0, body), past.substr(0, body));
  QVERIFY(errors.texts.isEmpty());
}

// The class with Q_OBJECT is declared in a source file and not in a header, so the code that moc
// makes for it has to be included after it.
TRELVASH_UI_TEST_MAIN(TestMainWindow)
#include "main_window_test.moc"

namespace {

/// What the chart shows: its ranges, then every item. A pen move draws nothing: its colour
/// is left out (it is whatever colour the chart drew with before).
std::vector<double> ChartOf(TLineChart& chart) {
  // Four range values come first, then seven numbers for each item, in the order drawn. Comparing
  // two such lists with == therefore catches a different page, an item too many and a point out of
  // place alike.
  std::vector<double> shown = {chart.Scale1X().RangeLow(), chart.Scale1X().RangeHigh(),
                               chart.Scale1Y().RangeLow(), chart.Scale1Y().RangeHigh()};
  for (const TLineChart::TDataItem& item : chart.Items()) {
    shown.insert(
        shown.end(),
        {static_cast<double>(item.kind), static_cast<double>(item.layer),
         item.kind == TLineChart::TItemKind::MovePen ? 0.0 : static_cast<double>(item.color.rgb()),
         item.x1, item.y1, item.x2, item.y2});
  }
  return shown;
}

/// A stopped window whose world, from seed 5, ran `steps` steps at the pace `pace`.
void RunSteps(TMainWindow& window, int pace, int steps) {
  TForm1& form = window.Form();
  form.Timer1->stop();
  form.Live().SetSeed(5);
  form.B_setupClick();
  form.SetPace(pace);
  for (int step = 0; step < steps; ++step) form.B_oneStepClick();
}

}  // namespace

void TestMainWindow::theChartAfterGoingBackIsThatOfTheRunThatStoppedThere_data() {
  QTest::addColumn<int>("pace");
  QTest::addColumn<int>("ran");
  // One window visits the stops in this order without a new start, so an error left by one jump
  // would carry over to the next.
  QTest::addColumn<QList<int>>("stops");  // the steps gone to in turn
  const int standard = live::kDefaultPace;
  QTest::newRow("within the first page") << standard << 700 << QList<int>{650, 1};
  // The stops lie close to the chart's resets at 999 and 1999, on both sides, and are reached from
  // behind as well as from ahead. From 0 the last jump goes forward to 1500, in the middle of a
  // page.
  QTest::newRow("across the chart's resets")
      << standard << 2100 << QList<int>{2099, 1998, 1999, 2000, 999, 998, 0, 1500};
  // The last of the paces plots every 100th step. 2050 lies between two plotted steps, and 101,
  // 100 and 99 lie just after, on and just before one.
  QTest::newRow("every 100th step as fast as possible")
      << live::kPaceCount - 1 << 2100 << QList<int>{2050, 1999, 101, 100, 99};
}

void TestMainWindow::theChartAfterGoingBackIsThatOfTheRunThatStoppedThere() {
  QFETCH(int, pace);
  QFETCH(int, ran);
  QFETCH(QList<int>, stops);
  TMainWindow window;
  RunSteps(window, pace, ran);
  for (const int stop : stops) {
    window.Form().GoToStep(stop);
    TMainWindow stopped;
    // The reference is a fresh window that ran from the setup to the stop and no further. Its
    // chart has not seen a later step, so the travelled chart must hide that it once had.
    RunSteps(stopped, pace, stop);
    QCOMPARE(window.Form().Live().StepCount(), stop);
    // One row checks several stops, so the message names the step at which the charts differ.
    QVERIFY2(ChartOf(*window.Form().RChart1) == ChartOf(*stopped.Form().RChart1),
             qPrintable(QStringLiteral("the chart at step %1").arg(stop)));
  }
}

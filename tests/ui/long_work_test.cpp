// The window's long work: going to the farthest step and opening a session that ends there
// run a slice at a time; the progress dialog shows what is under way and gives way to Cancel,
// Escape, Ctrl+Q and closing the window, and the world stays as it was; a session refused for
// its setup changes nothing.
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "session/session.h"
#include "tests/support/field_pixels.h"
#include "ui/MainWindow.h"
#include "ui_test_support.h"

using namespace trelvash;
using namespace trelvash::testing;

namespace {

/// What a user sees or saves of the window's world.
struct TShown {
  // The members cover what Shown() reads off the form: the world, its picture, its saved forms and
  // one label. Text typed into an edit field is not among them, so tests that care about it check
  // it separately.
  int step = 0;
  std::vector<std::int32_t> marks;
  std::vector<std::uint32_t> pixels;
  std::string session;
  std::string chartData;
  std::vector<std::int64_t> checkpoints;
  QString stepsText;
  // Defaulted, so a member added here takes part in each before-and-after check without further
  // work. The vectors and strings compare by content, not by address.
  bool operator==(const TShown&) const = default;
};

// Takes a full copy, so the result stays valid while the world changes. The tests call it once
// before the long work and once after, and expect the two to be equal.
TShown Shown(TForm1& form) {
  TShown shown;
  const live::TLiveWorld& live = form.Live();
  shown.step = live.StepCount();
  const auto& marks = live.World().cells.marks;
  // The marks are copied as one flat run of Size() values, which makes a change in a single cell
  // enough to fail the comparison.
  shown.marks.assign(marks.Data(), marks.Data() + marks.Size());
  shown.pixels = testing_support::ComposedPixels(live.Picture());
  std::ostringstream session, chart;
  live.WriteSession(session);
  live.WriteChartData(chart);
  shown.session = session.str();
  shown.chartData = chart.str();
  // The steps at which checkpoints exist are compared too: work that was given up must not leave
  // checkpoints of its own behind, even when the world itself looks unchanged.
  shown.checkpoints = live.Checkpoints().Steps();
  shown.stepsText = form.lbl_Steps->text();
  return shown;
}

/// A shown main window whose world ran 300 steps from seed 8, with a paint.
void Prepare(TMainWindow& window) {
  // With the timer stopped, only the loop below steps the world. The tests rely on that when they
  // expect exactly step 300.
  TForm1& form = window.Form();
  form.Timer1->stop();
  // The seed has to be in place before the setup click, which starts the world that the loop then
  // steps.
  form.Live().SetSeed(8);
  form.B_setupClick();
  for (int step = 0; step < 300; ++step) {
    // The paint comes before the click of this round, so it falls when 20 steps are done. It gives
    // the recorded session a mark event as well as plain steps.
    if (step == 20) {
      SendMouse(form, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {70, 70});
      SendMouse(form, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {90, 72});
      SendMouse(form, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {90, 72});
    }
    form.B_oneStepClick();
  }
  // The progress shows from the first slice on; work that takes long goes on unasked.
  form.Controller().SetProgressDelay(std::chrono::milliseconds(0));
  // Without this callback the farthest step starts unasked. workThatTakesHoursAsksFirst() puts its
  // own callback here after calling Prepare().
  form.confirmLong = nullptr;
  window.show();
  QApplication::setActiveWindow(&window);
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

/// Runs `act` once the window takes its input between two slices of the long work.
void BetweenSlices(std::function<void()> act) {
  // A timer of zero runs at the next pass of the event loop, not at once. So the call must come
  // before the work is started: the work then lets `act` in at its first pause. It runs once,
  // while the caller is still inside the call that started the work, which is why the lambdas may
  // capture the caller's locals by reference.
  QTimer::singleShot(0, std::move(act));
}

/// A session of the window's world that ends at the farthest step there is.
QString FarthestSession(TForm1& form, const QTemporaryDir& dir) {
  // A copy: the window's own recording keeps its length. The setup and events stay as recorded and
  // only the end moves, so the file is short although its replay is not.
  session::TSession far = form.Live().Recorder().Session();
  far.steps = session::kMaxSteps;
  const QString path = dir.filePath(QStringLiteral("far.jsonl"));
  std::ofstream out(path.toStdString(), std::ios::binary);
  session::WriteSession(out, far);
  return path;
}

}  // namespace

// Most tests follow one pattern: Prepare() a window, take Shown(), queue an action with
// BetweenSlices(), start the work, and compare Shown() again. The call that starts the work
// returns only when the work has ended, so the checks after it see the final state.
class TestLongWork : public QObject {
  Q_OBJECT

 private slots:
  void aWayOutOfTheFarthestStep_data();
  void aWayOutOfTheFarthestStep();
  void theFarthestSessionGivesWayToCancel();
  void cancelEndsTheReadingOfALargeSession();
  void commandsWaitWhileTheWorkRuns();
  void shortWorkShowsNoDialogAndIsDone();
  void aSetupTooLargeForTheMemoryIsRefusedAndTheWorldStays();
  void aGifRecordingEndsWithTheWorldItRecordedAndSaysSo();
  void workThatTakesHoursAsksFirst();
};

void TestLongWork::aWayOutOfTheFarthestStep_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("Cancel") << QStringLiteral("cancel");
  QTest::newRow("Escape") << QStringLiteral("escape");
  QTest::newRow("Ctrl+Q") << QStringLiteral("quit");
  QTest::newRow("closing the window") << QStringLiteral("close");
}

void TestLongWork::aWayOutOfTheFarthestStep() {
  QFETCH(QString, way);
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  Prepare(window);
  const TShown before = Shown(form);
  // Started after the snapshot, so that the end of the test can tell whether the work gives the
  // timer back. No event loop runs between here and Dispatch(), so no tick can step the world
  // before the work begins.
  form.Timer1->start();
  // Filled in the lambda and compared after the work: a failed check inside the lambda would
  // return from it before the dialog was dismissed.
  QString label, title, run, button;
  BetweenSlices([&] {
    QVERIFY(form.progressDialog);
    label = form.progressDialog->labelText();
    title = window.windowTitle();
    // Refreshed by hand, so that the text read next belongs to this moment.
    window.UpdateStatus();
    run = window.RunStatus->text();
    if (auto* cancel = form.progressDialog->findChild<QPushButton*>()) button = cancel->text();
    if (way == QLatin1String("cancel")) {
      form.progressDialog->findChild<QPushButton*>()->click();
    } else if (way == QLatin1String("escape") || way == QLatin1String("quit")) {
      // The keys go to the dialog, the active window while it shows.
      QApplication::setActiveWindow(form.progressDialog);
      QVERIFY(QTest::qWaitForWindowActive(form.progressDialog));
      if (way == QLatin1String("escape")) {
        QTest::keyClick(form.progressDialog, Qt::Key_Escape);
      } else {
        QTest::keyClick(form.progressDialog, Qt::Key_Q, Qt::ControlModifier);
      }
    } else {
      window.close();
    }
  });
  // The largest signed 32-bit number, typed as a user would, without the separators that the label
  // and title show.
  form.askStep = [] { return QStringLiteral("2147483647"); };
  form.Dispatch(&TForm1::GoToStepKeyPress);
  QVERIFY(errors.texts.isEmpty());
  QVERIFY2(label.startsWith(QStringLiteral("Going to step 2,147,483,647: step ")),
           qPrintable(label));
  QVERIFY2(label.contains(QStringLiteral(" to go")), qPrintable(label));
  QCOMPARE(title, QStringLiteral("going to step 2,147,483,647 \u2014 Trelvash"));
  QCOMPARE(run, QStringLiteral("going to step 2,147,483,647"));
  QCOMPARE(button, QStringLiteral("Cancel"));
  QVERIFY(!form.progressDialog);
  QVERIFY(!form.Controller().Busy());
  QCOMPARE(form.Controller().LastEnd(), live::TWorkEnd::Cancelled);
  QVERIFY(Shown(form) == before);
  QCOMPARE(window.windowTitle(), QStringLiteral("Trelvash"));
  // The four ways end the work alike but differ afterwards: Cancel and Escape leave the window
  // open with its timer running, while Ctrl+Q and closing also close the window and leave the
  // timer stopped.
  const bool closes = way == QLatin1String("quit") || way == QLatin1String("close");
  QCOMPARE(window.isVisible(), !closes);
  QCOMPARE(form.Timer1->isActive(), !closes);  // it ran before, and runs on after a cancel
  if (!closes) {
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Going to step 2,147,483,647 was cancelled: the world stays at step "
                            "300, as it was."));
  }
  form.Timer1->stop();
}

void TestLongWork::theFarthestSessionGivesWayToCancel() {
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  Prepare(window);
  QTemporaryDir dir;
  const QString path = FarthestSession(form, dir);
  // The session was written at step 300 and the world now goes on to 305, so anything taken over
  // from the file would show in the comparison.
  for (int i = 0; i < 5; ++i) form.B_oneStepClick();
  const TShown before = Shown(form);
  // A value typed but not yet used. An opened session that set the controls would overwrite it.
  form.Edit_anzAg->setText(QStringLiteral("12"));
  QString label;
  BetweenSlices([&] {
    QVERIFY(form.progressDialog);
    label = form.progressDialog->labelText();
    form.progressDialog->cancel();
  });
  form.Files().askOpenFile = [&](const QString&, const QString&) { return path; };
  form.Dispatch(&TForm1::OpenSessionKeyPress);
  QVERIFY(errors.texts.isEmpty());
  QVERIFY2(label.startsWith(QStringLiteral("Opening '") + path + QStringLiteral("': step ")),
           qPrintable(label));
  QVERIFY(Shown(form) == before);
  // Nothing of the session reached the controls either.
  QCOMPARE(form.Edit_anzAg->text(), QStringLiteral("12"));
  QVERIFY2(window.statusBar()->currentMessage().contains(QStringLiteral("was cancelled")),
           qPrintable(window.statusBar()->currentMessage()));
}

void TestLongWork::cancelEndsTheReadingOfALargeSession() {
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  Prepare(window);
  QTemporaryDir dir;
  // 200,000 paints, read 10,000 lines a slice: the reading is under way at the first pause.
  session::TSession large = form.Live().Recorder().Session();
  // The first two numbers run through 50 x 50 = 2,500 pairs, 80 times over, and the third stays
  // within 0 to 299. For i = 12345 they are 45, 246 % 50 = 46 and 45. Each event carries the
  // session's last step, so none comes before the events already recorded.
  for (std::int32_t i = 0; i < 200000; ++i) {
    large.events.push_back(
        session::TMarkEvent{large.steps, session::TMarkKind::Paint, i % 50, i / 50 % 50, i % 300});
  }
  const QString path = dir.filePath(QStringLiteral("large.jsonl"));
  {
    // The inner block closes the stream, which puts the whole file on disk before it is opened and
    // before its size is compared.
    std::ofstream out(path.toStdString(), std::ios::binary);
    session::WriteSession(out, large);
  }
  form.Controller().SetReadBudget(10000);
  const TShown before = Shown(form);
  form.Edit_anzAg->setText(QStringLiteral("12"));
  QString label;
  bool reading = false;
  BetweenSlices([&] {
    QVERIFY(form.progressDialog);
    label = form.progressDialog->labelText();
    // Tells the reading of the file from the replay of its steps, which runs under the same
    // dialog.
    reading = form.Controller().Reading();
    form.progressDialog->findChild<QPushButton*>()->click();
  });
  form.Files().askOpenFile = [&](const QString&, const QString&) { return path; };
  form.Dispatch(&TForm1::OpenSessionKeyPress);
  QVERIFY(errors.texts.isEmpty());
  QVERIFY(reading);
  // At most the budget by the first pause (fewer when the slice's time ran out first).
  const QRegularExpressionMatch read =
      QRegularExpression(
          QStringLiteral("^Opening '(.*)': line ([\\d,]+) read, [\\d,]+ of ([\\d,]+) "
                         "bytes$"))
          .match(label);
  QVERIFY2(read.hasMatch(), qPrintable(label));
  QCOMPARE(read.captured(1), path);
  // The label groups its digits, so "10,000" has to lose the comma before toInt() can read it.
  const int lines = read.captured(2).remove(QLatin1Char(',')).toInt();
  QVERIFY2(lines >= 1 && lines <= 10000, qPrintable(label));
  QCOMPARE(read.captured(3).remove(QLatin1Char(',')).toLongLong(), QFileInfo(path).size());
  QVERIFY(!form.progressDialog);
  QVERIFY(!form.Controller().Busy());
  QCOMPARE(form.Controller().LastEnd(), live::TWorkEnd::Cancelled);
  QVERIFY(Shown(form) == before);
  QCOMPARE(form.Edit_anzAg->text(), QStringLiteral("12"));
  QCOMPARE(window.statusBar()->currentMessage(),
           QStringLiteral("Opening '") + path +
               QStringLiteral("' was cancelled: the world stays at step 300, as it was."));
}

void TestLongWork::commandsWaitWhileTheWorkRuns() {
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  Prepare(window);
  const TShown before = Shown(form);
  // -1 is no step count, so the check for 300 also fails if the lambda never ran.
  int stepped = -1;
  BetweenSlices([&] {
    // "one step", "new Setup", step back, a paint: passed over while the work runs.
    form.Dispatch(&TForm1::B_oneStepClick);
    form.Dispatch(&TForm1::B_setupClick);
    form.Dispatch(&TForm1::StepBackKeyPress);
    SendMouse(form, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {150, 150});
    SendMouse(form, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {170, 150});
    SendMouse(form, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {170, 150});
    stepped = form.Live().StepCount();
    // A value label still follows its bar.
    form.SB_sniff->setValue(33);
    // Comes last, because the commands above must meet running work, and without it the way to the
    // farthest step would go on.
    form.progressDialog->cancel();
  });
  form.GoToStep(session::kMaxSteps);
  QVERIFY(errors.texts.isEmpty());
  QCOMPARE(stepped, 300);
  QVERIFY(Shown(form) == before);
  QCOMPARE(form.Lbl_sniff->text(), QStringLiteral("33"));
}

void TestLongWork::shortWorkShowsNoDialogAndIsDone() {
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  Prepare(window);
  // Puts back the usual delay, which Prepare() had set to zero. The ten steps from 300 to 310 are
  // to be done before a dialog is due.
  form.Controller().SetProgressDelay(live::TController::kShowProgressAfter);
  form.GoToStep(310);
  QVERIFY(errors.texts.isEmpty());
  QCOMPARE(form.Live().StepCount(), 310);
  QCOMPARE(form.lbl_Steps->text(), QStringLiteral("310"));
  QCOMPARE(form.Controller().LastEnd(), live::TWorkEnd::Done);
  QVERIFY(!form.progressDialog);
  // Prepare() stopped the timer, and finished work must not start it.
  QVERIFY(!form.Timer1->isActive());
  window.UpdateStatus();
  QCOMPARE(window.StepStatus->text(), QStringLiteral("step 310"));
  QCOMPARE(window.RunStatus->text(), QStringLiteral("paused"));
}

void TestLongWork::aSetupTooLargeForTheMemoryIsRefusedAndTheWorldStays() {
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  Prepare(window);
  QTemporaryDir dir;
  session::TSession huge = form.Live().Recorder().Session();
  // Cells of size 1 on a panel of 1,000,000 by 1,000,000 make about 10^12 cells. With no events
  // and no steps, the setup is the only thing left to refuse.
  huge.setup.cellSize = 1;
  huge.setup.panelWidth = 1000000;
  huge.setup.panelHeight = 1000000;
  huge.events.clear();
  huge.steps = 0;
  const QString path = dir.filePath(QStringLiteral("huge.jsonl"));
  {
    std::ofstream out(path.toStdString(), std::ios::binary);
    session::WriteSession(out, huge);
  }
  const TShown before = Shown(form);
  form.Files().askOpenFile = [&](const QString&, const QString&) { return path; };
  form.Dispatch(&TForm1::OpenSessionKeyPress);
  QCOMPARE(errors.texts.size(), 1);
  // The setup line is to blame, and the figures are named.
  QVERIFY2(errors.texts.at(0).startsWith(path + QStringLiteral(":2: Out of memory: ")),
           qPrintable(errors.texts.at(0)));
  QVERIFY2(errors.texts.at(0).contains(QStringLiteral("MiB")), qPrintable(errors.texts.at(0)));
  QVERIFY(Shown(form) == before);
  // Still the window's own cell size, not the 1 of the refused session.
  QCOMPARE(form.Edit_size->text(), QStringLiteral("7"));
}

void TestLongWork::aGifRecordingEndsWithTheWorldItRecordedAndSaysSo() {
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  Prepare(window);
  QTemporaryDir dir;
  const QString gif = dir.filePath(QStringLiteral("r.gif"));
  form.StartGifRecording(gif.toStdString());
  // A cancelled go to step leaves the recording as it was.
  BetweenSlices([&] { form.progressDialog->cancel(); });
  form.GoToStep(session::kMaxSteps);
  QVERIFY(form.Live().GifRecording() != nullptr);
  QCOMPARE(window.windowTitle(), TForm1::RecordingTitle(gif));
  // Going back ends it once the world it recorded is replaced, and the status bar says so.
  form.Controller().SetProgressDelay(live::TController::kShowProgressAfter);
  // Step 100 lies behind the world's 300, so this replaces the recorded world, where the cancelled
  // call above left it in place.
  form.GoToStep(100);
  QVERIFY(errors.texts.isEmpty());
  QVERIFY(form.Live().GifRecording() == nullptr);
  QCOMPARE(window.windowTitle(), QStringLiteral("Trelvash"));
  QCOMPARE(window.statusBar()->currentMessage(),
           QStringLiteral("The GIF recording ended: the world went to step 100"));
  window.UpdateStatus();
  QCOMPARE(window.GifStatus->text(), QString());
}

void TestLongWork::workThatTakesHoursAsksFirst() {
  TErrorRecorder errors;
  TMainWindow window;
  TForm1& form = window.Form();
  Prepare(window);
  const TShown before = Shown(form);
  QStringList asked;
  // Captured by reference, so the same callback can say no to the first question and yes to the
  // second.
  bool goOn = false;
  form.confirmLong = [&](const QString& question) {
    asked << question;
    return goOn;
  };
  // Refused: nothing changed, and the status bar says so.
  form.GoToStep(session::kMaxSteps);
  QCOMPARE(asked.size(), 1);
  QVERIFY2(asked.at(0).startsWith(QStringLiteral("Going to step 2,147,483,647 takes about ")),
           qPrintable(asked.at(0)));
  QVERIFY2(asked.at(0).endsWith(QStringLiteral(" at this machine's speed: go on?")),
           qPrintable(asked.at(0)));
  QVERIFY(Shown(form) == before);
  QVERIFY2(window.statusBar()->currentMessage().contains(QStringLiteral("was cancelled")),
           qPrintable(window.statusBar()->currentMessage()));
  // Gone on: the progress shows until it is cancelled.
  goOn = true;
  bool progressed = false;
  BetweenSlices([&] {
    progressed = form.progressDialog != nullptr;
    if (form.progressDialog) form.progressDialog->cancel();
  });
  form.GoToStep(session::kMaxSteps);
  QCOMPARE(asked.size(), 2);
  QVERIFY(progressed);
  QVERIFY(Shown(form) == before);
  // Short work is not asked about.
  form.GoToStep(320);
  // Still two: the 20 steps from 300 to 320 added no question, although the callback is in place.
  QCOMPARE(asked.size(), 2);
  QCOMPARE(form.Live().StepCount(), 320);
  QVERIFY(errors.texts.isEmpty());
}

TRELVASH_UI_TEST_MAIN(TestLongWork)
#include "long_work_test.moc"

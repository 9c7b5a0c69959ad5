// Hostile input through the window: a session file whose text is markup or control
// characters, invalid UTF-8, a line too long or a cut line, each refused as the batch runner
// refuses it; a file name and typed values of markup and control characters. The real error
// box is shown (not the tests' recorder) and read while it is open: it shows every text as
// plain text, exactly as the file or the user wrote it (control characters as \xNN), and
// loads nothing; the world stays as it was.
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWindow>

#include <fstream>
#include <sstream>

#include "tests/batch/run_batch_main.h"
#include "tests/ui/ui_test_support.h"
#include "ui/MainWindow.h"

using namespace trelvash;
using namespace trelvash::testing;

namespace {

/// What an error box showed: its text and text formats (of the box and of its label).
struct TShownBox {
  bool shown = false;
  QString text;
  Qt::TextFormat boxFormat = Qt::AutoText;
  Qt::TextFormat labelFormat = Qt::AutoText;
  QString labelText;
};

/// Runs `action`, which is to show the error box, and reads the box while it is open (from
/// within the box's own event loop), then closes it.
template <class F>
TShownBox ShowAndReadBox(F&& action) {
  TShownBox seen;
  const int before = TApplication::Instance()->reportCount;
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen.shown = true;
    seen.text = box->text();
    seen.boxFormat = box->textFormat();
    if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      seen.labelFormat = label->textFormat();
      seen.labelText = label->text();
    }
    box->done(QMessageBox::Ok);
  });
  action();
  // Without a box the timer is still due: it runs here and finds none.
  QCoreApplication::processEvents();
  if (TApplication::Instance()->reportCount != before + 1) seen.shown = false;
  return seen;
}

/// A short session saved by the window, as bytes.
std::string SavedSession(const QString& path) {
  auto form = MakeStoppedForm(QStringLiteral("40"), QStringLiteral("8"), 77);
  for (int i = 0; i < 25; ++i) form->B_oneStepClick();
  form->Live().SaveSession(path.toStdString());
  return ReadFile(path);
}

}  // namespace

class TestHostile : public QObject {
  Q_OBJECT

 private slots:
  void aHostileSessionIsRefusedAsByTheBatchRunner_data();
  void aHostileSessionIsRefusedAsByTheBatchRunner();
  void aFileNameShowsAsWritten();
  void typedValuesShowAsWritten_data();
  void typedValuesShowAsWritten();
  void theRecordingTitleShowsTheNameAsWritten();
};

void TestHostile::aHostileSessionIsRefusedAsByTheBatchRunner_data() {
  // The session saved by the window, with `from` (its first occurrence) replaced by `to`;
  // from "CUT": cut in the middle of its last line.
  QTest::addColumn<QByteArray>("from");
  QTest::addColumn<QByteArray>("to");
  QTest::addColumn<QString>("shown");  // what the box must show, literally; empty: anything
  const QByteArray rule = R"("rule":"hill")";
  QTest::newRow("bold markup") << rule << QByteArray(R"("rule":"<b>BOLD</b>")")
                               << QStringLiteral("<b>BOLD</b>");
  QTest::newRow("an image of /dev/zero") << rule << QByteArray(R"("rule":"<img src=/dev/zero>")")
                                         << QStringLiteral("<img src=/dev/zero>");
  QTest::newRow("a local picture") << rule << QByteArray(R"("rule":"<img src=/tmp/picture.png>")")
                                   << QStringLiteral("<img src=/tmp/picture.png>");
  QTest::newRow("a link") << rule
                          << QByteArray(R"("rule":"<a href='https://example.org/'>click</a>")")
                          << QStringLiteral("<a href='https://example.org/'>click</a>");
  QTest::newRow("an entity") << rule << QByteArray(R"("rule":"&lt;&amp;&#65;")")
                             << QStringLiteral("&lt;&amp;&#65;");
  QTest::newRow("control characters") << rule << QByteArray(R"("rule":"a\u001b[31mred\r\nb\u0007")")
                                      << QStringLiteral("a\\x1B[31mred\\x0D\\x0Ab\\x07");
  QTest::newRow("invalid UTF-8 in a string")
      << rule << QByteArray("\"rule\":\"hi\xff\xfell\"") << QString();
  QTest::newRow("invalid UTF-8 outside a string") << QByteArray(R"({"type":"setup")")
                                                  << QByteArray(
                                                         "\xc3("
                                                         R"({"type":"setup")")
                                                  << QString();
  QTest::newRow("a byte order mark on the second line") << QByteArray(R"({"type":"setup")")
                                                        << QByteArray(
                                                               "\xef\xbb\xbf"
                                                               R"({"type":"setup")")
                                                        << QString();
  QTest::newRow("a line past the longest")
      << rule << QByteArray("\"rule\":\"") + QByteArray(70000, 'x') + QByteArray("\"") << QString();
  QTest::newRow("cut in a line") << QByteArray("CUT") << QByteArray() << QString();
}

void TestHostile::aHostileSessionIsRefusedAsByTheBatchRunner() {
  // The window refuses (or opens) a hostile session as trelvash-batch --replay does, with
  // the batch runner's message as plain text, and keeps its world when it refuses.
  QFETCH(QByteArray, from);
  QFETCH(QByteArray, to);
  QFETCH(QString, shown);
  QTemporaryDir dir;
  std::string bytes = SavedSession(dir.filePath(QStringLiteral("good.jsonl")));
  if (from == "CUT") {
    bytes.resize(bytes.rfind('\n', bytes.size() - 2) + 6);
  } else {
    const std::size_t at = bytes.find(from.toStdString());
    QVERIFY(at != std::string::npos);
    bytes.replace(at, static_cast<std::size_t>(from.size()), to.toStdString());
  }
  const QString path = dir.filePath(QStringLiteral("hostile.jsonl"));
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
  const testing_support::TProgramRun batch =
      testing_support::RunBatchMain({"--replay", path.toStdString()});

  TMainWindow window;
  TForm1& form = window.Form();
  form.Timer1->stop();
  for (int i = 0; i < 12; ++i) form.B_oneStepClick();
  const auto marks = form.Live().World().cells.marks.Row(0)[0];
  std::ostringstream before;
  form.Live().WriteSession(before);
  form.Files().askOpenFile = [&](const QString&, const QString&) { return path; };
  const TShownBox box = ShowAndReadBox([&] { form.Dispatch(&TForm1::OpenSessionKeyPress); });
  if (batch.status == 0) {
    QVERIFY2(!box.shown, qPrintable(box.text));
    QCOMPARE(form.Live().StepCount(), 25);
    return;
  }
  QCOMPARE(batch.status, 2);
  QVERIFY(box.shown);
  QCOMPARE(box.boxFormat, Qt::PlainText);
  QCOMPARE(box.labelFormat, Qt::PlainText);
  QCOMPARE(box.labelText, box.text);
  // The batch runner's message, with the box's full stop.
  std::string message = batch.err;
  const std::string program = "trelvash-batch: ";
  QVERIFY2(message.rfind(program, 0) == 0 && message.back() == '\n', message.c_str());
  message = message.substr(program.size(), message.size() - program.size() - 1);
  QCOMPARE(box.text, TApplication::BoxText(QString::fromStdString(message)));
  QVERIFY2(box.text.startsWith(path + QLatin1Char(':')), qPrintable(box.text));
  if (!shown.isEmpty()) QVERIFY2(box.text.contains(shown), qPrintable(box.text));
  // The world as it was.
  QCOMPARE(form.Live().StepCount(), 12);
  QCOMPARE(form.Live().World().cells.marks.Row(0)[0], marks);
  std::ostringstream after;
  form.Live().WriteSession(after);
  QCOMPARE(after.str(), before.str());
}

void TestHostile::aFileNameShowsAsWritten() {
  // A file that is not there, by a name of markup and a line break.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("<b>bold</b>\n<img src=x>.jsonl"));
  TMainWindow window;
  TForm1& form = window.Form();
  form.Timer1->stop();
  form.Files().askOpenFile = [&](const QString&, const QString&) { return path; };
  const TShownBox box = ShowAndReadBox([&] { form.Dispatch(&TForm1::OpenSessionKeyPress); });
  QVERIFY(box.shown);
  QCOMPARE(box.labelFormat, Qt::PlainText);
  QVERIFY2(box.text.contains(dir.path() + QStringLiteral("/<b>bold</b>\\x0A<img src=x>.jsonl")),
           qPrintable(box.text));
}

void TestHostile::typedValuesShowAsWritten_data() {
  QTest::addColumn<bool>("seed");  // typed for New setup with seed..., else Go to step...
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::newRow("seed of markup") << true << QStringLiteral("<b>7</b>")
                                  << QStringLiteral("'<b>7</b>' is no seed");
  QTest::newRow("seed with a tab")
      << true << QStringLiteral("7\t8") << QStringLiteral("'7\\x098' is no seed");
  QTest::newRow("step of an image") << false << QStringLiteral("<img src=/dev/zero>")
                                    << QStringLiteral("'<img src=/dev/zero>' is no step");
}

void TestHostile::typedValuesShowAsWritten() {
  QFETCH(bool, seed);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  TMainWindow window;
  TForm1& form = window.Form();
  form.Timer1->stop();
  for (int i = 0; i < 5; ++i) form.B_oneStepClick();
  form.askSeed = [&] { return typed; };
  form.askStep = [&] { return typed; };
  const TShownBox box = ShowAndReadBox(
      [&] { form.Dispatch(seed ? &TForm1::NewSeedKeyPress : &TForm1::GoToStepKeyPress); });
  QVERIFY(box.shown);
  QCOMPARE(box.labelFormat, Qt::PlainText);
  QVERIFY2(box.text.startsWith(shown), qPrintable(box.text));
  QCOMPARE(form.Live().StepCount(), 5);
}

void TestHostile::theRecordingTitleShowsTheNameAsWritten() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a[*]<b>\x01.gif"));
  TMainWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  TForm1& form = window.Form();
  form.Timer1->stop();
  form.StartGifRecording(QFile::encodeName(path).toStdString());
  const QString title = window.windowHandle()->title();
  QVERIFY2(title.contains(QStringLiteral("/a[*]<b>\\x01.gif")), qPrintable(title));
  form.StopGifRecording();
}

TRELVASH_UI_TEST_MAIN(TestHostile)
#include "hostile_test.moc"

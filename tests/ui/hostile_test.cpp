// Hostile input through the window: a session file whose text is markup or control
// characters, a file name and typed values of the same kind. The real error box is shown
// (not the tests' recorder) and read while it is open: it shows every text as plain text,
// exactly as the file or the user wrote it (control characters as \xNN), and loads nothing;
// the world stays as it was.
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWindow>

#include <fstream>
#include <sstream>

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
  void aSessionsTextShowsAsWritten_data();
  void aSessionsTextShowsAsWritten();
  void aFileNameShowsAsWritten();
  void typedValuesShowAsWritten_data();
  void typedValuesShowAsWritten();
  void theRecordingTitleShowsTheNameAsWritten();
};

void TestHostile::aSessionsTextShowsAsWritten_data() {
  QTest::addColumn<QByteArray>("rule");   // the JSON string that takes the place of "hill"
  QTest::addColumn<QString>("shown");     // what the box must show of it, literally
  QTest::newRow("bold markup") << QByteArray(R"("<b>BOLD</b>")") << QStringLiteral("<b>BOLD</b>");
  QTest::newRow("an image of /dev/zero")
      << QByteArray(R"("<img src=/dev/zero>")") << QStringLiteral("<img src=/dev/zero>");
  QTest::newRow("a local picture")
      << QByteArray(R"("<img src=/tmp/picture.png>")") << QStringLiteral("<img src=/tmp/picture.png>");
  QTest::newRow("a link") << QByteArray(R"("<a href='https://example.org/'>click</a>")")
                          << QStringLiteral("<a href='https://example.org/'>click</a>");
  QTest::newRow("an entity") << QByteArray(R"("&lt;&amp;&#65;")")
                             << QStringLiteral("&lt;&amp;&#65;");
  QTest::newRow("control characters")
      << QByteArray(R"("a\u001b[31mred\r\nb\u0007")") << QStringLiteral("a\\x1B[31mred\\x0D\\x0Ab\\x07");
}

void TestHostile::aSessionsTextShowsAsWritten() {
  QFETCH(QByteArray, rule);
  QFETCH(QString, shown);
  QTemporaryDir dir;
  std::string bytes = SavedSession(dir.filePath(QStringLiteral("good.jsonl")));
  const std::string hill = "\"rule\":\"hill\"";
  const std::size_t at = bytes.find(hill);
  QVERIFY(at != std::string::npos);
  bytes.replace(at, hill.size(), "\"rule\":" + rule.toStdString());
  const QString path = dir.filePath(QStringLiteral("hostile.jsonl"));
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;

  TMainWindow window;
  TForm1& form = window.Form();
  form.Timer1->stop();
  for (int i = 0; i < 12; ++i) form.B_oneStepClick();
  const auto marks = form.Live().World().cells.marks.Row(0)[0];
  std::ostringstream before;
  form.Live().WriteSession(before);
  form.Files().askOpenFile = [&](const QString&, const QString&) { return path; };
  const TShownBox box = ShowAndReadBox([&] { form.Dispatch(&TForm1::OpenSessionKeyPress); });
  QVERIFY(box.shown);
  QCOMPARE(box.boxFormat, Qt::PlainText);
  QCOMPARE(box.labelFormat, Qt::PlainText);
  QCOMPARE(box.labelText, box.text);
  QVERIFY2(box.text.startsWith(path + QStringLiteral(":3: ")), qPrintable(box.text));
  QVERIFY2(box.text.contains(shown), qPrintable(box.text));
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
  QTest::addColumn<bool>("seed");   // typed for New setup with seed..., else Go to step...
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::newRow("seed of markup") << true << QStringLiteral("<b>7</b>")
                                  << QStringLiteral("'<b>7</b>' is no seed");
  QTest::newRow("seed with a tab") << true << QStringLiteral("7\t8")
                                   << QStringLiteral("'7\\x098' is no seed");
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
  const TShownBox box = ShowAndReadBox([&] {
    form.Dispatch(seed ? &TForm1::NewSeedKeyPress : &TForm1::GoToStepKeyPress);
  });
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

// Recording the field as an animated GIF from the window (Ctrl+G): the frames are what the
// panel showed every N steps, the recording ends with Ctrl+G or a new setup, and a file that
// cannot be written is reported in the error box, keeping the frames written before.
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "picture/gif_writer.h"
#include "tests/support/field_pixels.h"
#include "tests/support/gif_read.h"
#include "tests/ui/ui_test_support.h"

using trelvash::TForm1;
using trelvash::testing::MakeStoppedForm;
using trelvash::testing::ReadFile;
using trelvash::testing::SendMouse;
using trelvash::testing::TErrorRecorder;
using trelvash::testing::TSaveAnswers;
using trelvash::testing_support::ComposedPixels;
using trelvash::testing_support::ReadGif;
using trelvash::testing_support::TGifMovie;

namespace {

namespace fs = std::filesystem;

/// The file output, refusing any write that would make the file longer than `limit` bytes,
/// as a full disk does.
class TFullDiskOutput final : public trelvash::TGifOutput {
 public:
  TFullDiskOutput(int fd, std::uint64_t limit) : file_(fd), limit_(limit) {}
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    if (offset + size > limit_) {
      full_ = true;
      return false;
    }
    return file_.WriteAt(offset, data, size);
  }
  bool Truncate(std::uint64_t size) override { return file_.Truncate(size); }
  std::string Error() const override {
    return full_ ? std::string("No space left on device") : file_.Error();
  }

 private:
  trelvash::TGifFileOutput file_;
  std::uint64_t limit_;
  bool full_ = false;
};

void Activate(TForm1& form) {
  form.show();
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
}

/// Steps the window through its button, as a user does: a handler's error goes to the box.
void ClickSteps(TForm1& form, int steps) {
  for (int i = 0; i < steps; ++i) QTest::mouseClick(form.B_oneStep, Qt::LeftButton);
}

}  // namespace

class TestGif : public QObject {
  Q_OBJECT

 private slots:
  void ctrlGRecordsWhatThePanelShowsUntilCtrlGAgain();
  void aNewSetupEndsTheRecording();
  void aCancelledDialogRecordsNothing();
  void aFailedWriteStopsTheRecordingAndKeepsTheFramesBefore();
  void aFullDeviceIsReportedAndNothingRecorded();
  void helpListsCtrlGAndItsPace();
};

void TestGif::ctrlGRecordsWhatThePanelShowsUntilCtrlGAgain() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("field.gif"));
  auto form = MakeStoppedForm();
  Activate(*form);
  TSaveAnswers answer(*form, {path});
  QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
  QCOMPARE(answer.captions, QStringList{QString::fromLatin1(TForm1::kRecordGifCaption)});
  QCOMPARE(answer.filters, QStringList{QStringLiteral("GIF animations (*.gif)")});
  QVERIFY(form->Live().GifRecording());
  // The name once: the title ends with the application's display name, to which the
  // desktop would otherwise append it a second time.
  QCOMPARE(form->windowTitle(),
           QStringLiteral("recording ") + path + QStringLiteral(" \u2014 Trelvash"));
  QVERIFY(form->windowTitle().endsWith(QGuiApplication::applicationDisplayName()));
  QCOMPARE(QString(form->windowTitle()).remove(path).count(QStringLiteral("Trelvash")), 1);
  QCOMPARE(form->Live().GifEvery(), 10);

  // What the panel shows at the start and after every tenth step, marks painted with the
  // mouse in between included.
  std::vector<std::vector<std::uint32_t>> shown = {ComposedPixels(form->Live().Picture())};
  for (int step = 1; step <= 25; ++step) {
    form->B_oneStepClick();
    if (step == 19) {
      SendMouse(*form, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {70, 70});
      SendMouse(*form, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {70, 70});
      SendMouse(*form, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {70, 70});
    }
    if (step % 10 == 0) shown.push_back(ComposedPixels(form->Live().Picture()));
  }
  QCOMPARE(shown.back()[70 * form->Live().Picture().Width() + 70], 0xFFFFFFu);  // the painted cell
  QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
  QVERIFY(!form->Live().GifRecording());
  QCOMPARE(form->windowTitle(), QStringLiteral("Trelvash"));
  QCOMPARE(answer.captions.size(), 1);  // ending asks nothing

  const TGifMovie movie = ReadGif(ReadFile(path));
  QCOMPARE(QString::fromStdString(movie.error), QString());
  QCOMPARE(movie.width, form->Live().Picture().Width());
  QCOMPARE(movie.height, form->Live().Picture().Height());
  QCOMPARE(movie.loopCount, 0);
  QCOMPARE(movie.frames.size(), shown.size());
  for (std::size_t k = 0; k < shown.size(); ++k) {
    QVERIFY2(movie.frames[k].pixels == shown[k], qPrintable(QStringLiteral("frame %1").arg(k)));
    QCOMPARE(movie.frames[k].delay, 4);
  }
  // Further steps add nothing.
  const std::string bytes = ReadFile(path);
  form->B_oneStepClick();
  QCOMPARE(ReadFile(path), bytes);
}

void TestGif::aNewSetupEndsTheRecording() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("field.gif"));
  auto form = MakeStoppedForm(QStringLiteral("20"));
  form->Live().SetGifEvery(3);
  form->StartGifRecording(path.toStdString());
  for (int i = 0; i < 7; ++i) form->B_oneStepClick();
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QVERIFY(!form->Live().GifRecording());
  QCOMPARE(form->windowTitle(), QStringLiteral("Trelvash"));
  const std::string bytes = ReadFile(path);
  for (int i = 0; i < 7; ++i) form->B_oneStepClick();
  QCOMPARE(ReadFile(path), bytes);
  const TGifMovie movie = ReadGif(bytes);
  QCOMPARE(QString::fromStdString(movie.error), QString());
  QCOMPARE(movie.frames.size(), std::size_t{3});  // steps 0, 3 and 6
}

void TestGif::aCancelledDialogRecordsNothing() {
  QTemporaryDir dir;
  auto form = MakeStoppedForm();
  Activate(*form);
  TSaveAnswers answer(*form);  // no name: the dialog is cancelled
  QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
  QCOMPARE(answer.captions.size(), 1);
  QVERIFY(!form->Live().GifRecording());
  QCOMPARE(form->windowTitle(), QStringLiteral("Trelvash"));
}

void TestGif::aFailedWriteStopsTheRecordingAndKeepsTheFramesBefore() {
  TErrorRecorder errors;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("field.gif"));
  auto form = MakeStoppedForm();
  form->Live().SetGifEvery(2);
  // Room for a few frames: a frame of the default world takes some kilobytes.
  form->Live().SetGifOutput([](int fd) { return std::make_unique<TFullDiskOutput>(fd, 30000); });
  form->StartGifRecording(path.toStdString());
  int steps = 0;
  while (form->Live().GifRecording() && steps < 200) {
    ClickSteps(*form, 1);
    ++steps;
  }
  QVERIFY2(!form->Live().GifRecording(), "the disk never filled");
  QCOMPARE(form->windowTitle(), QStringLiteral("Trelvash"));
  QCOMPARE(errors.texts.size(), 1);
  const QString& text = errors.texts.at(0);
  QVERIFY2(
      text.startsWith(QStringLiteral("Cannot write '%1': No space left on device; ").arg(path)),
      qPrintable(text));
  // The file is a GIF of the frames before the failed one, as many as the box says.
  const TGifMovie movie = ReadGif(ReadFile(path));
  QCOMPARE(QString::fromStdString(movie.error), QString());
  QVERIFY(movie.frames.size() >= 2);
  QVERIFY2(
      text.endsWith(QStringLiteral("the GIF holds the %1 frames before.").arg(movie.frames.size())),
      qPrintable(text));
  QVERIFY(fs::file_size(path.toStdString()) <= 30000);
  // The window goes on.
  const std::int32_t before = form->Live().World().stepCount;
  ClickSteps(*form, 3);
  QCOMPARE(form->Live().World().stepCount, before + 3);
  QCOMPARE(errors.texts.size(), 1);
}

void TestGif::aFullDeviceIsReportedAndNothingRecorded() {
  if (!fs::exists("/dev/full")) QSKIP("no /dev/full");
  TErrorRecorder errors;
  auto form = MakeStoppedForm();
  Activate(*form);
  TSaveAnswers answer(*form, {QStringLiteral("/dev/full")});
  QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
  QVERIFY(!form->Live().GifRecording());
  QCOMPARE(errors.texts,
           QStringList{QStringLiteral("Cannot write '/dev/full': No space left on device.")});
  QVERIFY(fs::exists("/dev/full"));
  ClickSteps(*form, 2);
  QCOMPARE(form->Live().World().stepCount, 2);
}

void TestGif::helpListsCtrlGAndItsPace() {
  const QString text = TForm1::HelpText();
  QVERIFY(text.contains(QStringLiteral("Ctrl+G")));
  QVERIFY(text.contains(QStringLiteral("every %1 steps").arg(TForm1::kGifEvery)));
  QVERIFY(!text.contains(QStringLiteral("%1")));
}

TRELVASH_UI_TEST_MAIN(TestGif)
#include "gif_test.moc"

// The window's long work: going to a step and opening a session, run by the controller in
// slices (live/controller.h) with the window taking its input between them, and the progress
// dialog that shows once the work has run half a second.
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QProgressDialog>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/Application.h"
#include "ui/CellForm.h"

namespace trelvash {

namespace {

constexpr int kProgressSteps = 1000;

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

/// The progress dialog: Escape and closing it cancel as its Cancel button does, and Ctrl+Q
/// cancels and closes the window (`quit`).
class TProgressDialog final : public QProgressDialog {
 public:
  TProgressDialog(QWidget* parent, std::function<void()> quit)
      : QProgressDialog(parent), quit_(std::move(quit)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      cancel();
      return;
    }
    if (event->key() == Qt::Key_Q && event->modifiers() == Qt::ControlModifier) {
      cancel();
      if (quit_) quit_();
      return;
    }
    QProgressDialog::keyPressEvent(event);
  }
  void reject() override { cancel(); }

 private:
  std::function<void()> quit_;
};

}  // namespace

bool TForm1::RunLongWork() {
  if (!controller_.Busy()) return false;
  const bool wasRunning = Timer1->isActive();
  const bool wasShown = window()->isVisible();
  const QString title = windowTitle();
  const bool recording = Live().GifRecording() != nullptr;
  Timer1->stop();
  setWindowTitle(FromStd(controller_.WorkTitle()) + QStringLiteral(" \u2014 ") +
                 QString::fromLatin1(kAppTitle));
  bool closing = false;

  const auto makeDialog = [this, &closing] {
    auto* dialog = new TProgressDialog(this, [&closing] { closing = true; });
    dialog->setObjectName(QStringLiteral("ProgressDialog"));
    dialog->setWindowTitle(QString::fromLatin1(kAppTitle));
    auto* label = new QLabel(dialog);
    label->setTextFormat(Qt::PlainText);
    dialog->setLabel(label);
    dialog->setCancelButtonText(QStringLiteral("Cancel"));
    dialog->setRange(0, kProgressSteps);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setWindowModality(Qt::WindowModal);
    // Its Cancel button, Escape and closing it cancel the dialog (wasCanceled), which the
    // work finds between two slices.
    return dialog;
  };
  const auto showProgress = [this] {
    const std::int64_t span = std::max<std::int64_t>(1, controller_.Target() - controller_.Begun());
    const std::int64_t done =
        std::clamp<std::int64_t>(controller_.Reached() - controller_.Begun(), 0, span);
    progressDialog->setValue(static_cast<int>(done * kProgressSteps / span));
    progressDialog->setLabelText(FromStd(controller_.ProgressText()));
  };
  const auto endDialog = [this] {
    if (progressDialog) {
      progressDialog->hide();
      progressDialog->deleteLater();
    }
    progressDialog = nullptr;
  };

  bool asked = false;
  try {
    while (!controller_.RunSlice()) {
      // Work that will clearly take long asks first, with the speed its first slice measured.
      if (!asked && confirmLong) {
        asked = true;
        if (const std::optional<std::string> question = controller_.LongWorkQuestion()) {
          if (!confirmLong(FromStd(*question))) {
            controller_.Cancel();
            continue;
          }
        }
      }
      if (!progressDialog && controller_.ProgressDue()) {
        progressDialog = makeDialog();
        progressDialog->show();
      }
      if (progressDialog) showProgress();
      if (tellStatus) tellStatus(FromStd(controller_.ProgressText()));
      // Between two slices the window repaints and takes its input: Cancel, Escape, Ctrl+Q,
      // closing the window.
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (wasShown && !window()->isVisible()) closing = true;
      if (closing || (progressDialog && progressDialog->wasCanceled())) controller_.Cancel();
    }
  } catch (...) {
    endDialog();
    setWindowTitle(title);
    if (wasRunning) Timer1->start();
    throw;
  }
  endDialog();
  if (closing && window()->isVisible()) window()->close();
  if (controller_.LastEnd() != live::TWorkEnd::Done) {
    setWindowTitle(title);
    if (wasRunning && !closing) Timer1->start();
    if (tellStatus) tellStatus(FromStd(controller_.EndText()));
    return false;
  }
  // The world before went, and with it a GIF recording under way.
  setWindowTitle(QString::fromLatin1(kAppTitle));
  if (tellStatus) {
    tellStatus(recording ? QStringLiteral("The GIF recording ended: the world went to step %1")
                               .arg(Live().StepCount())
                         : QString());
  }
  return true;
}

}  // namespace trelvash

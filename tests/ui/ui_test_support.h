// Shared pieces of the window tests: the test program's main with our application object,
// a recorder that stands in for the error box, answers that stand in for the save dialog, and
// a window prepared for deterministic runs.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/canvas.h"
#include "tests/support/files.h"
#include "ui/Application.h"
#include "ui/CellForm.h"

namespace trelvash::testing {

/// The colour every cell shows right after a setup: mark 1 at threshold 0.
inline constexpr TColor kMark1Colour = trelvash::Rgb(3, 8, 3);

/// Records the texts of the error box while it lives; the box itself is not shown.
class TErrorRecorder {
 public:
  TErrorRecorder() {
    TApplication::Instance()->errorBox = [this](const QString& text) { texts << text; };
  }
  ~TErrorRecorder() { TApplication::Instance()->errorBox = nullptr; }
  TErrorRecorder(const TErrorRecorder&) = delete;
  TErrorRecorder& operator=(const TErrorRecorder&) = delete;

  QStringList texts;
};

/// Answers the window's save dialogs in their stead, each with the next of `names` (none
/// left: the dialog is cancelled), and records what each asked.
struct TSaveAnswers {
  explicit TSaveAnswers(TForm1& form, QStringList answers = {}) : names(std::move(answers)) {
    form.Files().askSaveFile = [this](const QString& caption, const QString& filter) {
      captions << caption;
      filters << filter;
      return names.isEmpty() ? QString() : names.takeFirst();
    };
  }
  TSaveAnswers(const TSaveAnswers&) = delete;
  TSaveAnswers& operator=(const TSaveAnswers&) = delete;

  QStringList names;
  QStringList captions;
  QStringList filters;
};

/// The bytes of the whole file; empty when it cannot be read.
inline std::string ReadFile(const QString& path) {
  return testing_support::ReadFile(path.toStdString());
}

/// A window whose timer is stopped and whose world is set up anew from a fixed seed with
/// the given setup fields. Its step label is written by the steps it takes.
inline std::unique_ptr<TForm1> MakeStoppedForm(const QString& agents = QStringLiteral("175"),
                                               const QString& size = QStringLiteral("7"),
                                               std::uint32_t seed = 12345) {
  auto form = std::make_unique<TForm1>();
  form->Timer1->stop();
  form->Live().SetSeed(seed);
  form->Edit_anzAg->setText(agents);
  form->Edit_size->setText(size);
  form->B_setupClick();
  return form;
}

/// Sends the panel a mouse event at a client (layer) pixel, through the application.
inline void SendMouse(TForm1& form, QEvent::Type type, Qt::MouseButton button,
                      Qt::MouseButtons buttons, QPoint client) {
  QWidget* panel = form.ZeichenPanel;
  const QPointF local = client + QPoint(TDrawingPanel::kBorder, TDrawingPanel::kBorder);
  QMouseEvent event(type, local, panel->mapToGlobal(local), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(panel, &event);
}

/// The 0xRRGGBB colour of a pixel of an image.
inline std::uint32_t Rgb(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFFu;
}

}  // namespace trelvash::testing

/// main() of a window test: our application object, then the test class.
#define TRELVASH_UI_TEST_MAIN(TestClass)    \
  int main(int argc, char** argv) {         \
    trelvash::TApplication app(argc, argv); \
    TestClass test;                         \
    return QTest::qExec(&test, argc, argv); \
  }

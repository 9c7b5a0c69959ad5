// Writes a session as the window itself saves it, for the page's tests (scripts/web-test.sh
// opens it in the page and compares the page's world with the batch runner's replay): on Qt's
// offscreen platform, New setup with seed..., "one step", painting and erasing with the mouse
// on the panel, the scroll bars, the rule and diffusion changed, Go to step... back and a new
// branch painted there, and Save session... (Ctrl+Shift+S), each through the window's own
// handlers. The session ends at step 1550.
//
//   ui_window_session FILE
//
// Exits with status 1 and the error box's text when anything fails.
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollBar>

#include <cstdio>
#include <exception>
#include <vector>

#include "tests/ui/ui_test_support.h"

using trelvash::TForm1;
using trelvash::testing::SendMouse;
using trelvash::testing::TErrorRecorder;
using trelvash::testing::TSaveAnswers;

namespace {

/// A press of `button` at the first client pixel, moves along all of them, the release.
void Drag(TForm1& form, Qt::MouseButton button, const std::vector<QPoint>& path) {
  SendMouse(form, QEvent::MouseButtonPress, button, button, path.front());
  for (const QPoint& p : path) SendMouse(form, QEvent::MouseMove, Qt::NoButton, button, p);
  SendMouse(form, QEvent::MouseButtonRelease, button, Qt::NoButton, path.back());
}

void Steps(TForm1& form, int count) {
  for (int i = 0; i < count; ++i) form.B_oneStepClick();
}

/// A straight line of client pixels from `from` to `to`, `count` of them.
std::vector<QPoint> Line(QPoint from, QPoint to, int count) {
  std::vector<QPoint> path;
  for (int i = 0; i < count; ++i) path.push_back(from + (to - from) * i / (count - 1));
  return path;
}

void MakeSession(TForm1& form, const QString& file) {
  form.Timer1->stop();
  form.Edit_anzAg->setText(QStringLiteral("120"));
  form.Edit_size->setText(QStringLiteral("5"));
  form.askSeed = [] { return QStringLiteral("3141592653"); };
  form.NewSeedKeyPress();
  Steps(form, 150);
  Drag(form, Qt::LeftButton, Line({20, 30}, {380, 60}, 40));
  Steps(form, 1);
  Drag(form, Qt::LeftButton, Line({200, 10}, {210, 390}, 30));
  Steps(form, 200);
  Drag(form, Qt::RightButton, Line({10, 40}, {300, 70}, 25));
  form.SB_evapo->setValue(25);
  form.TrB_thresh->setValue(70);
  Steps(form, 300);
  form.rb_rulette->setChecked(true);
  form.CB_diffuse->setChecked(false);
  Steps(form, 600);
  // Back to step 1000, where a paint starts a new branch, and on past the chart's reset.
  form.askStep = [] { return QStringLiteral("1000"); };
  form.GoToStepKeyPress();
  Drag(form, Qt::LeftButton, Line({100, 300}, {300, 320}, 20));
  Steps(form, 550);
  TSaveAnswers answers(form, {file});
  form.SaveSessionKeyPress();
}

}  // namespace

int main(int argc, char** argv) {
  trelvash::TApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_window_session FILE\n");
    return 2;
  }
  TErrorRecorder errors;
  try {
    TForm1 form;
    MakeSession(form, QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& e) {
    errors.texts << QString::fromUtf8(e.what());
  }
  if (!errors.texts.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "ui_window_session: no session written: %s\n",
                 qPrintable(errors.texts.join(QStringLiteral("; "))));
    return 1;
  }
  return 0;
}

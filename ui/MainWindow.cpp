/*
 * Wraps the form in a window and keeps menu marks, status labels and pace box in step with it.
 * State lives in the form, its live world and its controller; the window holds widgets and one
 * counter, and reads the rest anew in UpdateStatus. Commands go down through Dispatch and SetPace,
 * while news comes back through function members of the form that are filled in here. UpdateStatus
 * runs on a timer, after a menu command, when a menu opens and from two of those callbacks, so it
 * must stay cheap and must not trigger commands itself.
 */
#include "ui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <optional>

#include "live/actions.h"
#include "live/pace.h"
#include "ui/Accessibility.h"
#include "ui/Application.h"
#include "ui/CellForm.h"

namespace trelvash {

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  form_ = new TForm1(this);
  // The form keeps its size and its layout by pixel under the menu bar.
  form_->setMinimumSize(TForm1::kWidth, TForm1::kHeight);
  setCentralWidget(form_);
  setFont(form_->font());
  setWindowTitle(form_->windowTitle());
  // The signal reports only later changes, hence the copy above. Through it the title that
  // RunLongWork gives the form reaches the window frame.
  connect(form_, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
  // Both creators read form_, and UpdateStatus dereferences the labels and RecordGifAction
  // unchecked, so form, menus and status bar must exist before its first call.
  CreateMenus();
  CreateStatusBar();
  DescribeControls(*this);
  // Comes after the menu and status bar are built, so that the hint has room for them around the
  // form.
  resize(minimumSizeHint());
  statusTimer_ = new QTimer(this);
  statusTimer_->setInterval(kStatusMs);
  connect(statusTimer_, &QTimer::timeout, this, &TMainWindow::UpdateStatus);
  statusTimer_->start();
  UpdateStatus();
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::CreateMenus() {
  // An item runs the handler of its key, delivered as the key delivers it, and shows the
  // key's text beside its own; the key stays the form's, so it works once, wherever the
  // focus is.
  const auto add = [this](QMenu* menu, const char* text, QShortcut* key, TForm1::THandler handler) {
    QString caption = QString::fromUtf8(text);
    if (key != nullptr) {
      // Qt shows what follows the tab in the shortcut column without registering a key. A real
      // shortcut on the action would clash with the form's own and make the key ambiguous.
      caption += QLatin1Char('\t') + key->key().toString(QKeySequence::NativeText);
    }
    QAction* action = menu->addAction(caption);
    connect(action, &QAction::triggered, this, [this, handler] {
      form_->Dispatch(handler);
      // A click toggles a checkable item by itself; this puts its mark back to the actual state at
      // once, for example when recording did not start.
      UpdateStatus();
    });
    return action;
  };
  TForm1& f = *form_;
  FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  RunMenu = menuBar()->addMenu(QStringLiteral("&Run"));
  RunMenu->setObjectName(QStringLiteral("RunMenu"));
  HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
  // The items from the table of actions, in its order; a separator before Quit and before
  // the paces.
  auto* paces = new QActionGroup(this);
  for (const live::TAction& entry : live::kActions) {
    // Any menu name other than "File" or "Run" lands in Help.
    QMenu* menu = entry.menu == "File" ? FileMenu : entry.menu == "Run" ? RunMenu : HelpMenu;
    const QString caption =
        QString::fromUtf8(entry.caption.data(), static_cast<qsizetype>(entry.caption.size()));
    if (const std::optional<int> pace = live::PaceOfAction(entry)) {
      const int i = *pace;
      if (i == 0) RunMenu->addSeparator();
      QString text = caption;
      if (QShortcut* key = f.KeyOf(entry.name)) {
        text += QLatin1Char('\t') + key->key().toString(QKeySequence::NativeText);
      }
      QAction* action = RunMenu->addAction(text);
      action->setCheckable(true);
      action->setChecked(i == f.Pace());
      // The group is exclusive, so checking one pace unchecks the one before.
      paces->addAction(action);
      connect(action, &QAction::triggered, this, [this, i] { form_->SetPace(i); });
      // The position here serves as the pace index in paceChanged, so the table must list the
      // paces in index order from 0.
      PaceActions.push_back(action);
      continue;
    }
    if (entry.name == "quit") menu->addSeparator();
    // Passed as a bare pointer, so the caption in the table must end with a zero byte.
    QAction* action =
        add(menu, entry.caption.data(), f.KeyOf(entry.name), TForm1::HandlerOf(entry.name));
    if (entry.name == "recordGif") {
      RecordGifAction = action;
      RecordGifAction->setCheckable(true);
    }
  }

  for (QMenu* menu : {FileMenu, RunMenu, HelpMenu}) {
    connect(menu, &QMenu::aboutToShow, this, &TMainWindow::UpdateStatus);
  }
}

void TMainWindow::CreateStatusBar() {
  const auto part = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    // Widgets added this way give way to a temporary message, unlike the permanent PaceBox.
    statusBar()->addWidget(label);
    return label;
  };
  SeedStatus = part("SeedStatus");
  StepStatus = part("StepStatus");
  PaceStatus = part("PaceStatus");
  GifStatus = part("GifStatus");
  RunStatus = part("RunStatus");
  PaceBox = new QComboBox(this);
  PaceBox->setObjectName(QStringLiteral("PaceBox"));
  // Picking a pace with the mouse leaves the keyboard focus where it was.
  PaceBox->setFocusPolicy(Qt::NoFocus);
  PaceBox->setToolTip(QStringLiteral("The pace of the run (Ctrl+1 ... Ctrl+5)"));
  for (const live::TPace& pace : live::kPaces) {
    PaceBox->addItem(QString::fromUtf8(pace.name.data(), static_cast<qsizetype>(pace.name.size())));
  }
  PaceBox->setCurrentIndex(form_->Pace());
  // The activated signal comes only from the user's choice, so setCurrentIndex in paceChanged does
  // not call SetPace again.
  connect(PaceBox, &QComboBox::activated, this, [this](int index) { form_->SetPace(index); });
  statusBar()->addPermanentWidget(PaceBox);
  statusBar()->setSizeGripEnabled(false);
  // The step the "timesteps" box shows, as it shows it.
  form_->stepsShown = [this](const QString& text) {
    StepStatus->setText(QStringLiteral("step ") + text);
  };
  form_->confirmLong = [this](const QString& question) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kAppTitle), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    // Blocks RunLongWork between two slices until answered. Escape counts as No, which makes it
    // cancel the work.
    return box.exec() == QMessageBox::Yes;
  };
  form_->tellStatus = [this](const QString& text) {
    if (text.isEmpty()) {
      // RunLongWork sends an empty text when work is done with nothing to tell, which removes the
      // last progress message.
      statusBar()->clearMessage();
    } else {
      statusBar()->showMessage(text, kWorkMessageMs);
    }
    UpdateStatus();
  };
  // Whoever sets the pace (a key, the menu, the box), all three show it.
  form_->paceChanged = [this](int index) {
    PaceBox->setCurrentIndex(index);
    PaceActions[static_cast<std::size_t>(index)]->setChecked(true);
    UpdateStatus();
  };
}

void TMainWindow::UpdateStatus() {
  const live::TLiveWorld& live = form_->Live();
  const std::optional<std::uint32_t> seed = live.Seed();
  SeedStatus->setText(!live.Recorder().HasSession() ? QStringLiteral("no world")
                      : seed                        ? QStringLiteral("seed %1").arg(*seed)
                                                    : QStringLiteral("no seed"));
  const QString shown = form_->lbl_Steps->text();
  // The label's text is used only if it parses as a whole number: "1200" is shown as it stands,
  // while an empty text falls back to StepCount.
  bool counted = false;
  shown.toLongLong(&counted);
  StepStatus->setText(QStringLiteral("step ") +
                      (counted ? shown : QString::number(live.StepCount())));
  const live::TController& controller = form_->Controller();
  // Busy is tested first because RunLongWork stops Timer1, and the work would otherwise read as
  // "paused".
  RunStatus->setText(controller.Busy()           ? QString::fromStdString(controller.WorkTitle())
                     : form_->Timer1->isActive() ? QString()
                                                 : QStringLiteral("paused"));
  PaceStatus->setText(QStringLiteral("pace: ") + form_->PaceText());
  const bool recording = live.GifRecording() != nullptr;
  GifStatus->setText(recording ? QStringLiteral("recording a GIF") : QString());
  // Setting the mark from code does not emit triggered, so the recording handler is not run.
  RecordGifAction->setChecked(recording);
  // Comparing with the count last told shows the message once per change instead of restarting it
  // on every tick. Going from 2 to 4 between two updates gives one message, for the step reported
  // at that moment.
  if (live.DroppedFutures() != droppedFutures_) {
    droppedFutures_ = live.DroppedFutures();
    statusBar()->showMessage(
        QStringLiteral("New branch at step %1: the recorded steps after it are dropped")
            .arg(live.DroppedFutureAt()),
        kBranchMessageMs);
  }
}

}  // namespace trelvash

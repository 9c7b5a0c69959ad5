#include "ui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <optional>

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
  connect(form_, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
  CreateMenus();
  CreateStatusBar();
  DescribeControls(*this);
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
  const auto add = [this](QMenu* menu, const char* text, QShortcut* key,
                          TForm1::THandler handler) {
    QString caption = QString::fromUtf8(text);
    if (key != nullptr) {
      caption += QLatin1Char('\t') + key->key().toString(QKeySequence::NativeText);
    }
    QAction* action = menu->addAction(caption);
    connect(action, &QAction::triggered, this, [this, handler] {
      form_->Dispatch(handler);
      UpdateStatus();
    });
    return action;
  };
  TForm1& f = *form_;
  FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  add(FileMenu, "Open session...", f.OpenSessionKey, &TForm1::OpenSessionKeyPress);
  add(FileMenu, "Save picture...", f.SavePictureKey, &TForm1::SavePictureKeyPress);
  add(FileMenu, "Save session...", f.SaveSessionKey, &TForm1::SaveSessionKeyPress);
  RecordGifAction = add(FileMenu, "Record GIF", f.RecordGifKey, &TForm1::RecordGifKeyPress);
  RecordGifAction->setCheckable(true);
  add(FileMenu, "New setup with seed...", f.NewSeedKey, &TForm1::NewSeedKeyPress);
  FileMenu->addSeparator();
  add(FileMenu, "Quit", f.QuitKey, &TForm1::QuitKeyPress);

  RunMenu = menuBar()->addMenu(QStringLiteral("&Run"));
  RunMenu->setObjectName(QStringLiteral("RunMenu"));
  add(RunMenu, "start / stop", f.StartStopKey, &TForm1::B_stopClick);
  add(RunMenu, "one step", f.OneStepKey, &TForm1::B_oneStepClick);
  add(RunMenu, "step back", f.StepBackKey, &TForm1::StepBackKeyPress);
  add(RunMenu, "Go to step...", f.GoToStepKey, &TForm1::GoToStepKeyPress);
  RunMenu->addSeparator();
  auto* paces = new QActionGroup(this);
  for (int i = 0; i < live::kPaceCount; ++i) {
    QString caption = QStringLiteral("Pace: ") +
                      QString::fromUtf8(live::kPaces[i].name.data(),
                                        static_cast<qsizetype>(live::kPaces[i].name.size()));
    for (int k = 0; k < 5; ++k) {
      if (live::kPaceKeys[k] == i) {
        caption += QLatin1Char('\t') + f.PaceKeys[k]->key().toString(QKeySequence::NativeText);
      }
    }
    QAction* action = RunMenu->addAction(caption);
    action->setCheckable(true);
    action->setChecked(i == f.Pace());
    paces->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { form_->SetPace(i); });
    PaceActions.push_back(action);
  }

  HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
  add(HelpMenu, "Help", f.HelpKey, &TForm1::HelpKeyPress);
  add(HelpMenu, "About Trelvash", nullptr, &TForm1::AboutClick);

  for (QMenu* menu : {FileMenu, RunMenu, HelpMenu}) {
    connect(menu, &QMenu::aboutToShow, this, &TMainWindow::UpdateStatus);
  }
}

void TMainWindow::CreateStatusBar() {
  const auto part = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(label);
    return label;
  };
  SeedStatus = part("SeedStatus");
  StepStatus = part("StepStatus");
  PaceStatus = part("PaceStatus");
  GifStatus = part("GifStatus");
  PaceBox = new QComboBox(this);
  PaceBox->setObjectName(QStringLiteral("PaceBox"));
  PaceBox->setFocusPolicy(Qt::NoFocus);
  PaceBox->setToolTip(QStringLiteral("The pace of the run (Ctrl+1 ... Ctrl+5)"));
  for (const live::TPace& pace : live::kPaces) {
    PaceBox->addItem(QString::fromUtf8(pace.name.data(), static_cast<qsizetype>(pace.name.size())));
  }
  PaceBox->setCurrentIndex(form_->Pace());
  connect(PaceBox, &QComboBox::activated, this, [this](int index) { form_->SetPace(index); });
  statusBar()->addPermanentWidget(PaceBox);
  statusBar()->setSizeGripEnabled(false);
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
  StepStatus->setText(QStringLiteral("step %1").arg(live.StepCount()));
  PaceStatus->setText(QStringLiteral("pace: ") + form_->PaceText());
  const bool recording = live.GifRecording() != nullptr;
  GifStatus->setText(recording ? QStringLiteral("recording a GIF") : QString());
  RecordGifAction->setChecked(recording);
  if (live.DroppedFutures() != droppedFutures_) {
    droppedFutures_ = live.DroppedFutures();
    statusBar()->showMessage(
        QStringLiteral("New branch at step %1: the recorded steps after it are dropped")
            .arg(live.DroppedFutureAt()),
        kBranchMessageMs);
  }
}

}  // namespace trelvash

#include "ui/CellForm.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QMimeData>
#include <QUrl>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QtGlobal>

#include <optional>
#include <string>

#include "platform/convert.h"
#include "platform/version.h"
#include "session/replay.h"
#include "session/session.h"
#include "ui/Accessibility.h"
#include "ui/Application.h"

namespace trelvash {

namespace {

// ----------------------------------------------------------------------------------------
// A handler of the window, delivered to the window as an event of its own.

QEvent::Type HandlerEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class THandlerEvent : public QEvent {
 public:
  explicit THandlerEvent(void (TForm1::*handler)())
      : QEvent(HandlerEventType()), handler(handler) {}
  void (TForm1::*const handler)();
};

/// The locale's decimal separator when it is one ASCII character, else '.'. The labels are
/// written and read with our own conversions, which take a single character.
char LocaleDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point.at(0).unicode() > 0x20 && point.at(0).unicode() < 0x7F &&
      !point.at(0).isDigit()) {
    return static_cast<char>(point.at(0).unicode());
  }
  return '.';
}

std::string Text(const QLabel* label) {
  return label->text().toStdString();
}
std::string Text(const QLineEdit* edit) {
  return edit->text().toStdString();
}

// Control factories: every control at its place, with its name.

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(x, y, w, h);
  return label;
}

QScrollBar* MakeScrollBar(QWidget* parent, const char* name, int x, int y, int max, int position) {
  auto* bar = new QScrollBar(Qt::Horizontal, parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setGeometry(x, y, 121, 17);
  bar->setRange(0, max);
  bar->setSingleStep(1);
  // A click into the track moves by 5. The thumb keeps the style's smallest length: for
  // ranges of 100 and 180 a page of 5 is far below it.
  bar->setPageStep(5);
  bar->setValue(position);
  bar->setFocusPolicy(Qt::StrongFocus);
  return bar;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const char* title) {
  auto* box = new QGroupBox(QString::fromUtf8(title), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(x, y, w, h);
  return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, 75, 25);
  button->setAutoDefault(false);
  return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int x, int y, int w, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(x, y, w, 17);
  return box;
}

QRadioButton* MakeRadioButton(QWidget* parent, const char* name, int x, int y, const char* text) {
  auto* button = new QRadioButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, 81, 17);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, const char* text) {
  auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, 41, 20);
  return edit;
}

}  // namespace

// ----------------------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kAppTitle));
  decimalSeparator_ = LocaleDecimalSeparator();

  // A free sans-serif at 10 pixels. The condensed cut runs as wide as the texts the layout
  // was sized for; the regular cut, where only it is installed, clips the longest captions.
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(10);
  setFont(font);
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  move(0, 0);
  resize(kWidth, kHeight);

  CreateControls();
  DescribeControls(*this);
  SetTabOrder();
  // The chart sees each step after the live world's own observers: the recorders, then the
  // picture.
  chartFeed_ = std::make_unique<TChartFeed>(*RChart1, live_.World());
  live_.Attach(*chartFeed_);
  files_ = std::make_unique<TFileActions>(*this, live_, *RChart1);
  ZeichenPanel->SetPicture(&live_.Picture());
  CreateShortcuts();
  ConnectHandlers();

  FormCreate();
  Timer1->start();
}

TForm1::~TForm1() {
  FormDestroy();
  live_.Detach(*chartFeed_);
}

void TForm1::CreateControls() {
  Lbl_B = MakeLabel(this, "Lbl_B", 530, 277, 15, 12, "___");
  Label1 = MakeLabel(this, "Label1", 442, 277, 76, 12, "angle threshold :");
  Lbl_wiggle = MakeLabel(this, "Lbl_wiggle", 530, 325, 15, 12, "___");
  Label3 = MakeLabel(this, "Label3", 442, 325, 81, 12, "wiggle threshold :");
  Lbl_strenght = MakeLabel(this, "Lbl_strenght", 530, 373, 15, 12, "___");
  Label5 = MakeLabel(this, "Label5", 442, 373, 70, 12, "mark strenght :");
  Lbl_evapo = MakeLabel(this, "Lbl_evapo", 674, 373, 15, 12, "___");
  Label6 = MakeLabel(this, "Label6", 578, 373, 72, 12, "evaporate rate :");
  Lbl_sniff = MakeLabel(this, "Lbl_sniff", 674, 325, 15, 12, "___");
  Label7 = MakeLabel(this, "Label7", 578, 325, 70, 12, "sniff threshold :");
  Lbl_visible = MakeLabel(this, "Lbl_visible", 674, 277, 15, 12, "___");
  Label8 = MakeLabel(this, "Label8", 578, 277, 87, 12, "visibility threshold :");

  ZeichenPanel = new TDrawingPanel(this);
  ZeichenPanel->setObjectName(QStringLiteral("ZeichenPanel"));
  ZeichenPanel->setGeometry(8, 9, 404, 404);

  RChart1 = new TLineChart(this);
  RChart1->setObjectName(QStringLiteral("RChart1"));
  RChart1->setGeometry(8, 416, 721, 249);
  RChart1->SetCaption(QString::fromLatin1(kChartCaption));
  RChart1->SetRims(50, 20, 20, 40);
  RChart1->Scale2X().Visible = false;
  RChart1->Scale2Y().Visible = false;
  RChart1->setFocusPolicy(Qt::NoFocus);

  TrB_thresh = MakeScrollBar(this, "TrB_thresh", 440, 296, 180, 45);
  SB_wiggle = MakeScrollBar(this, "SB_wiggle", 440, 344, 180, 40);

  // A captioned frame only: the two radio buttons are the window's own and lie over it.
  RadioGroup1 = MakeGroupBox(this, "RadioGroup1", 440, 192, 257, 49, "sniff chemicals with");
  rb_rulette = MakeRadioButton(this, "rb_rulette", 448, 216, "rulette wheel");

  GroupBox1 = MakeGroupBox(this, "GroupBox1", 440, 8, 257, 129, "setup settings");
  Lbl_TextAnzahl =
      MakeLabel(GroupBox1, "Lbl_TextAnzahl", 54, 76, 129, 12, ": number of agents for setup");
  Label2 = MakeLabel(GroupBox1, "Label2", 54, 100, 127, 12, ": cell size -> number of cells ");
  B_setup = MakeButton(GroupBox1, "B_setup", 6, 16, "new Setup");
  B_stop = MakeButton(GroupBox1, "B_stop", 86, 16, "start / stop");
  B_oneStep = MakeButton(GroupBox1, "B_oneStep", 166, 16, "one step");
  CB_mCent = MakeCheckBox(GroupBox1, "CB_mCent", 8, 48, 161, "setup with ten spred centers");
  CB_mCent->setChecked(true);
  CB_mCent->setEnabled(false);
  Edit_anzAg = MakeEdit(GroupBox1, "Edit_anzAg", 8, 72, "175");
  Edit_size = MakeEdit(GroupBox1, "Edit_size", 8, 96, "7");

  rb_hill = MakeRadioButton(this, "rb_hill", 576, 216, "hill climbing");
  rb_hill->setChecked(true);

  GroupBox2 = MakeGroupBox(this, "GroupBox2", 440, 144, 257, 41, "timesteps");
  lbl_Steps = MakeLabel(GroupBox2, "lbl_Steps", 72, 18, 39, 12, "lbl_Steps");
  lbl_Steps->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lbl_Steps->setLayoutDirection(Qt::RightToLeft);

  CB_diffuse = MakeCheckBox(this, "CB_diffuse", 448, 248, 105, "diffuse chemicals");
  CB_diffuse->setChecked(true);

  SB_strenght = MakeScrollBar(this, "SB_strenght", 440, 392, 100, 20);
  SB_evapo = MakeScrollBar(this, "SB_evapo", 576, 392, 100, 13);
  SB_sniff = MakeScrollBar(this, "SB_sniff", 576, 344, 100, 10);
  SB_visible = MakeScrollBar(this, "SB_visible", 576, 296, 100, 3);

  repaintThrottle_ = std::make_unique<TRepaintThrottle>(*this, kFrameMs);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(1);
}

void TForm1::CreateShortcuts() {
  // Keys of the whole window, whichever control has the focus.
  SavePictureKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  SavePictureKey->setObjectName(QStringLiteral("SavePictureKey"));
  SaveSessionKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
  SaveSessionKey->setObjectName(QStringLiteral("SaveSessionKey"));
  HelpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
  HelpKey->setObjectName(QStringLiteral("HelpKey"));
  RecordGifKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  RecordGifKey->setObjectName(QStringLiteral("RecordGifKey"));
  OpenSessionKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
  OpenSessionKey->setObjectName(QStringLiteral("OpenSessionKey"));
  NewSeedKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
  NewSeedKey->setObjectName(QStringLiteral("NewSeedKey"));
  StartStopKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  StartStopKey->setObjectName(QStringLiteral("StartStopKey"));
  OneStepKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
  OneStepKey->setObjectName(QStringLiteral("OneStepKey"));
  StepBackKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
  StepBackKey->setObjectName(QStringLiteral("StepBackKey"));
  GoToStepKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
  GoToStepKey->setObjectName(QStringLiteral("GoToStepKey"));
  QuitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  QuitKey->setObjectName(QStringLiteral("QuitKey"));
  for (int i = 0; i < 5; ++i) {
    PaceKeys[i] = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), this);
    PaceKeys[i]->setObjectName(QStringLiteral("PaceKey%1").arg(i + 1));
  }
  setAcceptDrops(true);
  // The chart's menu comes with a right click on it; the chart keeps its look.
  RChart1->setContextMenuPolicy(Qt::CustomContextMenu);

  showHelp = [this](const QString& text) {
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  showAbout = [this](const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("About ") + QString::fromLatin1(kAppTitle),
                    text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  askSeed = [this]() {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("New setup with seed"),
        QStringLiteral("Seed of the new world (0 to 4294967295):"), QLineEdit::Normal,
        live_.Seed() ? QString::number(*live_.Seed()) : QString(), &ok);
    return ok ? text : QString();
  };
  askStep = [this]() {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Go to step"),
        QStringLiteral("Step to go to (0 to 2147483647):"), QLineEdit::Normal,
        QString::number(live_.StepCount()), &ok);
    return ok ? text : QString();
  };
}

void TForm1::SetTabOrder() {
  // Panel, chart and frames take no focus; the disabled check box is passed over.
  QWidget* const order[] = {TrB_thresh, SB_wiggle,   rb_rulette, B_setup,   B_stop,
                            B_oneStep,  CB_mCent,    Edit_anzAg, Edit_size, rb_hill,
                            CB_diffuse, SB_strenght, SB_evapo,   SB_sniff,  SB_visible};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  UpdateRadioTabStops();
}

void TForm1::UpdateRadioTabStops() {
  for (QRadioButton* button : {rb_rulette, rb_hill}) {
    button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void TForm1::ConnectHandlers() {
  connect(Timer1, &QTimer::timeout, this, [this] { Dispatch(&TForm1::Timer1Timer); });
  connect(B_setup, &QPushButton::clicked, this, [this] { Dispatch(&TForm1::B_setupClick); });
  connect(B_stop, &QPushButton::clicked, this, [this] { Dispatch(&TForm1::B_stopClick); });
  connect(B_oneStep, &QPushButton::clicked, this, [this] { Dispatch(&TForm1::B_oneStepClick); });
  connect(TrB_thresh, &QScrollBar::valueChanged, this,
          [this] { Dispatch(&TForm1::TrB_threshChange); });
  connect(SB_wiggle, &QScrollBar::valueChanged, this,
          [this] { Dispatch(&TForm1::SB_wiggleChange); });
  connect(SB_strenght, &QScrollBar::valueChanged, this,
          [this] { Dispatch(&TForm1::SB_strenghtChange); });
  connect(SB_evapo, &QScrollBar::valueChanged, this, [this] { Dispatch(&TForm1::SB_evapoChange); });
  connect(SB_sniff, &QScrollBar::valueChanged, this, [this] { Dispatch(&TForm1::SB_sniffChange); });
  connect(SB_visible, &QScrollBar::valueChanged, this,
          [this] { Dispatch(&TForm1::SB_visibleChange); });
  // textChanged, not textEdited: the clamp runs for the program's own changes as well.
  connect(Edit_size, &QLineEdit::textChanged, this, [this] { Dispatch(&TForm1::Edit_sizeChange); });
  connect(rb_hill, &QRadioButton::toggled, this, [this] { UpdateRadioTabStops(); });
  connect(ZeichenPanel, &TDrawingPanel::MouseDown, this, &TForm1::ZeichenPanelMouseDown);
  connect(ZeichenPanel, &TDrawingPanel::MouseMove, this, &TForm1::ZeichenPanelMouseMove);
  connect(ZeichenPanel, &TDrawingPanel::MouseUp, this, &TForm1::ZeichenPanelMouseUp);
  connect(SavePictureKey, &QShortcut::activated, this,
          [this] { Dispatch(&TForm1::SavePictureKeyPress); });
  connect(SaveSessionKey, &QShortcut::activated, this,
          [this] { Dispatch(&TForm1::SaveSessionKeyPress); });
  connect(HelpKey, &QShortcut::activated, this, [this] { Dispatch(&TForm1::HelpKeyPress); });
  connect(RecordGifKey, &QShortcut::activated, this,
          [this] { Dispatch(&TForm1::RecordGifKeyPress); });
  connect(OpenSessionKey, &QShortcut::activated, this,
          [this] { Dispatch(&TForm1::OpenSessionKeyPress); });
  connect(NewSeedKey, &QShortcut::activated, this, [this] { Dispatch(&TForm1::NewSeedKeyPress); });
  connect(StartStopKey, &QShortcut::activated, this, [this] { Dispatch(&TForm1::B_stopClick); });
  connect(OneStepKey, &QShortcut::activated, this, [this] { Dispatch(&TForm1::B_oneStepClick); });
  connect(StepBackKey, &QShortcut::activated, this,
          [this] { Dispatch(&TForm1::StepBackKeyPress); });
  connect(GoToStepKey, &QShortcut::activated, this,
          [this] { Dispatch(&TForm1::GoToStepKeyPress); });
  connect(QuitKey, &QShortcut::activated, this, [this] { Dispatch(&TForm1::QuitKeyPress); });
  for (int i = 0; i < 5; ++i) {
    connect(PaceKeys[i], &QShortcut::activated, this, [this, i] { SetPace(live::kPaceKeys[i]); });
  }
  connect(RChart1, &QWidget::customContextMenuRequested, this, &TForm1::RChart1ContextMenu);
}

// ----------------------------------------------------------------------------------------
// Handler delivery.
//
// A handler that throws must not unwind through Qt's own code (the widget that emitted the
// signal), which is not built to pass exceptions. So the signal only sends the window an
// event naming the handler; the application delivers it, runs the handler here, and catches
// what escapes in its notify(), with nothing of Qt's widgets in between.

void TForm1::Dispatch(THandler handler) {
  THandlerEvent event(handler);
  QCoreApplication::sendEvent(this, &event);
}

bool TForm1::event(QEvent* event) {
  if (event->type() == HandlerEventType()) {
    (this->*static_cast<THandlerEvent*>(event)->handler)();
    return true;
  }
  switch (event->type()) {
    case QEvent::UpdateRequest:
      // Repaints are merged into frames (TRepaintThrottle).
      if (repaintThrottle_ && !repaintThrottle_->RepaintDue()) return true;
      break;
    case QEvent::Move:
    case QEvent::Resize:
      if (!outerSizeFitted_ && isVisible()) FitOuterSize();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!outerSizeFitted_) {
    QTimer::singleShot(0, this, [this] {
      if (!outerSizeFitted_) FitOuterSize();
    });
  }
}

void TForm1::FitOuterSize() {
  // Positions are those of the client area; the outer size includes the frame, which is
  // known only once the window manager has framed the window. Without a frame the client
  // area is the whole window.
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  const int frameW = outer.width() - inner.width();
  const int frameH = outer.height() - inner.height();
  if (frameW <= 0 && frameH <= 0) return;
  outerSizeFitted_ = true;
  resize(kWidth - frameW, kHeight - frameH);
}

// ----------------------------------------------------------------------------------------
// Creation and destruction.

void TForm1::FormCreate() {
  NewSetup();
  TrB_threshChange();
  SB_wiggleChange();
  SB_strenghtChange();
  SB_evapoChange();
  SB_sniffChange();
  SB_visibleChange();
}

void TForm1::FormDestroy() {
  Timer1->stop();
  FreeWorld();
  ZeichenPanel->SetPicture(nullptr);
  delete ZeichenPanel;
  ZeichenPanel = nullptr;
}

// ----------------------------------------------------------------------------------------
// The run cycle.

void TForm1::Timer1Timer() {
  if (pacer_.IsDefault()) {
    DoStep();
    return;
  }
  if (!live_.HasWorld()) return;
  // The steps due at this pace, within the tick's slice: between two ticks the window
  // repaints and takes the mouse. The controls cannot change within a tick.
  const auto start = live::TPacer::TClock::now();
  const std::int64_t due = pacer_.Due(start);
  if (due <= 0) return;
  RunParams params = ReadRunParams();
  const auto end = start + live::TPacer::kSlice;
  std::int64_t ran = 0;
  try {
    while (ran < due) {
      live_.DoStep(params);
      // Within a recorded future the steps follow the recorded parameters.
      params = live_.RunParameters();
      ++ran;
      // The clock is read every few steps only: a step of a small world takes microseconds.
      if ((ran & 15) == 0 && live::TPacer::TClock::now() >= end) break;
    }
  } catch (...) {
    pacer_.Ran(ran + 1);
    ShowStep();
    if (live_.GifRecording() == nullptr) setWindowTitle(QString::fromLatin1(kAppTitle));
    throw;
  }
  pacer_.Ran(ran);
  ShowStep();
  ShowFollowedParams();
}

void TForm1::SetPace(int index) {
  pacer_.SetPace(index, live::TPacer::TClock::now());
  const std::int64_t rate = live::kPaces[index].stepsPerSecond;
  chartFeed_->SetStride(rate == live::TPace::kFastest ? 100 : rate >= 10000 ? 10 : 1);
  if (paceChanged) paceChanged(index);
}

void TForm1::B_setupClick() {
  FreeWorld();
  NewSetup();
}

void TForm1::B_stopClick() {
  if (Timer1->isActive()) {
    Timer1->stop();
  } else {
    Timer1->start();
  }
}

void TForm1::B_oneStepClick() {
  DoStep();
}

void TForm1::NewSetup() {
  // Whatever becomes of the setup, the panel shows the world as it is afterwards, and the
  // "timesteps" box's tooltip its seed.
  struct TShowAllOnExit {
    TForm1* form;
    ~TShowAllOnExit() {
      form->ZeichenPanel->ShowAll();
      form->GroupBox2->setToolTip(form->WorldTip());
    }
  } showAll{this};
  DropGifRecording();
  const std::int32_t cellSize = StrToInt(Text(Edit_size));
  live_.NewSetup(
      cellSize, [this] { return StrToInt(Text(Edit_anzAg)); }, ZeichenPanel->width(),
      ZeichenPanel->height());
  ZeichenPanel->setEnabled(true);
  rightDown = false;
  leftDown = false;
  ResetChart();
}

void TForm1::NewSetupWithSeed(std::uint32_t seed) {
  // As "new Setup" does it, with the seed given for this one setup.
  FreeWorld();
  live_.SetSeed(seed);
  try {
    NewSetup();
  } catch (...) {
    live_.SetSeed(std::nullopt);
    throw;
  }
  live_.SetSeed(std::nullopt);
}

void TForm1::OpenSession(const std::string& path) {
  struct TShowAllOnExit {
    TForm1* form;
    ~TShowAllOnExit() {
      form->ZeichenPanel->ShowAll();
      form->GroupBox2->setToolTip(form->WorldTip());
      form->SetStepsText(QString::fromStdString(IntToStr(form->live_.StepCount())));
    }
  };
  // The file is read whole before the world changes: a damaged one leaves everything.
  const session::TSession opened = live::TLiveWorld::ReadSessionFile(path);
  Timer1->stop();
  TShowAllOnExit showAll{this};
  DropGifRecording();
  live_.OpenSession(opened);
  ZeichenPanel->setEnabled(true);
  rightDown = false;
  leftDown = false;
  if (live_.StepCount() == 0) ResetChart();
  const session::TSetup& setup = opened.setup;
  Edit_anzAg->setText(QString::number(setup.agents));
  Edit_size->setText(QString::number(setup.cellSize));
  if (session::FinalParams(opened)) ShowRunParams(live_.RunParameters());
}

void TForm1::ShowRunParams(const RunParams& params) {
  TrB_thresh->setValue(params.angleThreshold);
  TrB_threshChange();
  SB_wiggle->setValue(params.wiggleThreshold);
  SB_wiggleChange();
  SB_strenght->setValue(params.markStrength);
  SB_strenghtChange();
  SB_sniff->setValue(params.sniffThreshold);
  SB_sniffChange();
  SB_visible->setValue(params.visibilityThreshold);
  SB_visibleChange();
  SB_evapo->setValue(static_cast<int>(Round(params.evaporateRate * 100)));
  SB_evapoChange();
  if (StrToFloat(Text(Lbl_evapo), decimalSeparator_) != params.evaporateRate) {
    // A rate between two positions of the bar: the label holds it exactly.
    std::string rate = session::RateText(params.evaporateRate);
    for (char& c : rate) {
      if (c == '.') c = decimalSeparator_;
    }
    SetValueLabel(Lbl_evapo, rate);
  }
  for (QRadioButton* button : {rb_rulette, rb_hill}) button->setAutoExclusive(false);
  rb_rulette->setChecked(params.sniffRule == TSniffRule::RouletteWheel);
  rb_hill->setChecked(params.sniffRule == TSniffRule::HillClimbing);
  for (QRadioButton* button : {rb_rulette, rb_hill}) button->setAutoExclusive(true);
  UpdateRadioTabStops();
  CB_diffuse->setChecked(params.diffuseOn);
}

void TForm1::DoStep() {
  if (!live_.HasWorld()) return;
  const RunParams params = ReadRunParams();
  try {
    live_.DoStep(params);
  } catch (...) {
    // A GIF frame that could not be written: the step ran, and the recording is over (its
    // file keeps the frames before).
    ShowStep();
    if (live_.GifRecording() == nullptr) setWindowTitle(QString::fromLatin1(kAppTitle));
    throw;
  }
  ShowStep();
  ShowFollowedParams();
}

void TForm1::ShowFollowedParams() {
  const RunParams now = live_.RunParameters();
  if (!session::SameParams(now, ReadRunParams())) ShowRunParams(now);
}

void TForm1::GoToStep(std::int64_t step) {
  const std::int64_t before = live_.Recorder().Steps();
  Timer1->stop();
  struct TShowAllOnExit {
    TForm1* form;
    ~TShowAllOnExit() {
      form->ZeichenPanel->ShowAll();
      form->SetStepsText(QString::fromStdString(IntToStr(form->live_.StepCount())));
    }
  };
  TShowAllOnExit showAll{this};
  DropGifRecording();
  // Going back runs the steps after a checkpoint: the chart takes them from empty, as a
  // run from there would.
  if (step < before) ResetChart();
  live_.GoToStep(step);
  rightDown = false;
  leftDown = false;
  // The chart as it stood at that step: the feed saw only the steps run to reach it.
  if (step < before) chartFeed_->Replot(live_.StepCounts());
  ShowRunParams(live_.RunParameters());
}

void TForm1::StepBackKeyPress() {
  if (!live_.Recorder().HasSession() || live_.Recorder().Steps() == 0) return;
  GoToStep(live_.Recorder().Steps() - 1);
}

void TForm1::GoToStepKeyPress() {
  if (!askStep) return;
  const QString text = askStep();
  if (text.isNull()) return;
  GoToStep(live::TLiveWorld::ParseStep(text.toStdString()));
}

void TForm1::ShowStep() {
  SetStepsText(QString::fromStdString(IntToStr(live_.StepCount())));
  ZeichenPanel->ShowChanges();
}

void TForm1::FreeWorld() {
  DropGifRecording();
  live_.FreeWorld();
  if (ZeichenPanel != nullptr) ZeichenPanel->ShowAll();
}

RunParams TForm1::ReadRunParams() const {
  RunParams params;
  // In the order the step's parts read them: the drawing pass, then the moves.
  params.evaporateRate = StrToFloat(Text(Lbl_evapo), decimalSeparator_);
  params.visibilityThreshold = StrToInt(Text(Lbl_visible));
  params.markStrength = StrToInt(Text(Lbl_strenght));
  params.sniffThreshold = StrToInt(Text(Lbl_sniff));
  params.angleThreshold = TrB_thresh->value();
  params.wiggleThreshold = SB_wiggle->value();
  params.sniffRule = rb_rulette->isChecked() ? TSniffRule::RouletteWheel
                     : rb_hill->isChecked()  ? TSniffRule::HillClimbing
                                             : TSniffRule::None;
  params.diffuseOn = CB_diffuse->isChecked();
  return params;
}

void TForm1::SetStepsText(const QString& text) {
  lbl_Steps->setText(text);
  const int needed = lbl_Steps->sizeHint().width();
  if (needed > lbl_Steps->width()) {
    const int centre = lbl_Steps->x() + lbl_Steps->width() / 2;
    lbl_Steps->setGeometry(qMax(0, centre - needed / 2), lbl_Steps->y(), needed,
                           lbl_Steps->height());
  }
}

// ----------------------------------------------------------------------------------------
// The value labels and the cell-size field.

void TForm1::SetValueLabel(QLabel* label, const std::string& text) {
  label->setText(QString::fromStdString(text));
  label->resize(label->sizeHint().width(), label->height());
}

void TForm1::TrB_threshChange() {
  SetValueLabel(Lbl_B, IntToStr(TrB_thresh->value()) + " Grad");
}

void TForm1::SB_wiggleChange() {
  SetValueLabel(Lbl_wiggle, IntToStr(SB_wiggle->value()) + " Grad");
}

void TForm1::SB_strenghtChange() {
  SetValueLabel(Lbl_strenght, IntToStr(SB_strenght->value()));
}

void TForm1::SB_evapoChange() {
  SetValueLabel(Lbl_evapo,
                FloatToStr(TExtended(SB_evapo->value()) / 100, decimalSeparator_));
}

void TForm1::SB_sniffChange() {
  SetValueLabel(Lbl_sniff, FloatToStr(SB_sniff->value(), decimalSeparator_));
}

void TForm1::SB_visibleChange() {
  SetValueLabel(Lbl_visible, FloatToStr(SB_visible->value(), decimalSeparator_));
}

void TForm1::Edit_sizeChange() {
  // Setting the text runs this handler again, which then finds a size in range.
  if (StrToInt(Text(Edit_size)) > 10) Edit_size->setText(QStringLiteral("10"));
  if (StrToInt(Text(Edit_size)) <= 0) Edit_size->setText(QStringLiteral("1"));
}

// ----------------------------------------------------------------------------------------
// Mouse painting.
//
// Qt hands the panel every move and the release of a button pressed over it, wherever the
// pointer goes, so a release anywhere ends painting and erasing.

void TForm1::ZeichenPanelMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button == Qt::RightButton) rightDown = true;
  if (button == Qt::LeftButton) leftDown = true;
}

void TForm1::ZeichenPanelMouseMove(Qt::KeyboardModifiers, int x, int y) {
  if (rightDown || leftDown) PaintAt(x, y);
}

void TForm1::ZeichenPanelMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  leftDown = false;
  rightDown = false;
}

void TForm1::PaintAt(int x, int y) {
  // Set through the world, as a replay sets it: recorded for the session, and an erased
  // cell repainted at once.
  const std::optional<live::TCellPos> cell = live_.CellAt(x, y);
  if (!cell) return;
  if (leftDown) {
    // Shown by the next drawing pass.
    live_.Paint(*cell);
  } else if (rightDown) {
    live_.Erase(*cell);
    ZeichenPanel->ShowChanges();
  }
}

// ----------------------------------------------------------------------------------------
// Saving, the chart's menu and the help. The file actions ask for the file and have the
// live world write it (TFileActions).

void TForm1::SavePictureKeyPress() {
  files_->SavePicture();
}

void TForm1::SaveSessionKeyPress() {
  files_->SaveSession();
}

void TForm1::SaveChartPictureClick() {
  files_->SaveChartPicture();
}

void TForm1::SaveChartDataClick() {
  files_->SaveChartData();
}

void TForm1::HelpKeyPress() {
  if (showHelp) showHelp(HelpText());
}

void TForm1::OpenSessionKeyPress() {
  const std::string path = files_->AskSessionFile();
  if (!path.empty()) OpenSession(path);
}

void TForm1::NewSeedKeyPress() {
  if (!askSeed) return;
  const QString text = askSeed();
  if (text.isNull()) return;
  NewSetupWithSeed(live::TLiveWorld::ParseSeed(text.toStdString()));
}

void TForm1::QuitKeyPress() {
  window()->close();
}

void TForm1::AboutClick() {
  if (showAbout) showAbout(AboutText());
}

void TForm1::OpenDroppedSession() {
  const std::string path = std::move(droppedFile_);
  droppedFile_.clear();
  if (!path.empty()) OpenSession(path);
}

namespace {

/// The one local file a drag carries; empty for anything else.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().constFirst();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString file = DraggedFile(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  droppedFile_ = QFile::encodeName(file).toStdString();
  Dispatch(&TForm1::OpenDroppedSession);
}

void TForm1::RecordGifKeyPress() {
  if (live_.GifRecording() != nullptr) {
    StopGifRecording();
    return;
  }
  live_.CheckGifPicture();
  const std::string path = files_->AskGifFile();
  if (!path.empty()) StartGifRecording(path);
}

void TForm1::StartGifRecording(const std::string& path) {
  StopGifRecording();
  live_.StartGifRecording(path);
  setWindowTitle(RecordingTitle(QFile::decodeName(QByteArray::fromStdString(path))));
}

void TForm1::StopGifRecording() {
  if (live_.GifRecording() == nullptr) return;
  setWindowTitle(QString::fromLatin1(kAppTitle));
  live_.StopGifRecording();
}

void TForm1::DropGifRecording() {
  // The file is a whole GIF after every frame: nothing is left to write.
  if (live_.GifRecording() == nullptr) return;
  live_.DropGifRecording();
  setWindowTitle(QString::fromLatin1(kAppTitle));
}

void TForm1::RChart1ContextMenu(const QPoint& pos) {
  if (chartMenu) chartMenu->close();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("RChart1Menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* picturePart = menu->addAction(QString::fromLatin1(kChartPictureAction));
  QAction* dataPart = menu->addAction(QString::fromLatin1(kChartDataAction));
  connect(picturePart, &QAction::triggered, this,
          [this] { Dispatch(&TForm1::SaveChartPictureClick); });
  connect(dataPart, &QAction::triggered, this, [this] { Dispatch(&TForm1::SaveChartDataClick); });
  chartMenu = menu;
  menu->popup(RChart1->mapToGlobal(pos));
}

QString TForm1::HelpText() {
  // One line per action: the mouse first, then the keys.
  static const char* const kLines[] = {
      "Mouse:",
      "  left button, dragged over the field: paint the strongest mark (255)",
      "  right button, dragged over the field: erase marks (1)",
      "  right click on the chart: save the chart picture or the chart data (CSV)",
      "",
      "Keys:",
      "  Ctrl+S: save the picture of the field (PNG, with the seed, the steps and the "
      "parameters in it)",
      "  Ctrl+Shift+S: save the session, which trelvash-batch --replay runs again",
      "  Ctrl+G: record what the field shows as an animated GIF, one frame every %1 steps, "
      "until Ctrl+G again or a new setup",
      "  Ctrl+O: open a saved session (or drop its file on the window): its world as the "
      "session ends, paused",
      "  Ctrl+Shift+N: a new setup from a seed you type (0 to 4294967295)",
      "  Ctrl+R: start / stop;  Alt+Right: one step",
      "  Ctrl+1 ... Ctrl+5: the pace: 10 steps/s, 100 steps/s, a step per timer tick (the "
      "default), 10,000 steps/s, as fast as possible",
      "  Ctrl+Q: quit",
      "  F1: this help",
      "",
      "The menu bar lists every action with its key. The tooltip of the \"timesteps\" box "
      "and the status bar show the seed of the world.",
  };
  QString text;
  for (const char* line : kLines) text += QString::fromUtf8(line) + QLatin1Char('\n');
  text.chop(1);
  return text.arg(kGifEvery);
}

QString TForm1::PaceText() const {
  const std::string_view name = live::kPaces[pacer_.Pace()].name;
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QString TForm1::AboutText() {
  static const char* const kLines[] = {
      "Trelvash %1",
      "Trail formation by simple agents.",
      "",
      "Free software under the MIT licence: use, copy, change and pass it on, with its "
      "copyright notice and licence text, without any warranty.",
      "",
      "Built with these libraries, under their own licences:",
      "  Qt %2 (the window): GNU LGPL version 3",
      "  libpng (PNG pictures): the libpng licence",
      "  zlib (compression inside PNG): the zlib licence",
      "  giflib (GIF animations): the MIT licence",
      "  nlohmann/json (session files): the MIT licence",
  };
  QString text;
  for (const char* line : kLines) text += QString::fromUtf8(line) + QLatin1Char('\n');
  text.chop(1);
  return text.arg(QString::fromUtf8(kVersion.data(), static_cast<qsizetype>(kVersion.size())),
                  QString::fromLatin1(qVersion()));
}

QString TForm1::RecordingTitle(const QString& file) {
  // The desktop adds " \u2014 Trelvash" to a title that does not end with the application's
  // name; ending with it, the title names the program once. The file's name as the error box
  // shows it, with Qt's placeholder "[*]" doubled so that it shows as written.
  QString shown = TApplication::PlainMessage(file.toStdString());
  shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return QStringLiteral("recording ") + shown + QStringLiteral(" \u2014 ") +
         QString::fromLatin1(kAppTitle);
}

QString TForm1::WorldTip() const {
  if (!live_.Recorder().HasSession()) return QStringLiteral("no world: the last setup failed");
  const std::optional<std::uint32_t> seed = live_.Seed();
  if (!seed) return QStringLiteral("no seed: the last setup placed no agents");
  return QStringLiteral("seed %1").arg(*seed);
}

}  // namespace trelvash

#include "ui/CellForm.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QtGlobal>

#include <optional>
#include <string>

#include "Controls.h"
#include "model/parameters.h"
#include "platform/convert.h"
#include "session/replay.h"
#include "session/session.h"
#include "ui/Accessibility.h"
#include "ui/Application.h"

namespace trelvash {

using namespace controls;

namespace {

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
  chartFeed_ = std::make_unique<TChartFeed>(*RChart1, Live().World());
  controller_.Attach(*chartFeed_);
  controller_.worldReplaced = [this] { ShowReplacedWorld(); };
  files_ = std::make_unique<TFileActions>(*this, controller_, *RChart1);
  ZeichenPanel->SetPicture(&Live().Picture());
  CreateShortcuts();
  ConnectHandlers();

  FormCreate();
  Timer1->start();
}

TForm1::~TForm1() {
  FormDestroy();
  controller_.Detach(*chartFeed_);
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

  TrB_thresh = MakeScrollBar(this, "TrB_thresh", 440, 296, TParameterId::AngleThreshold);
  SB_wiggle = MakeScrollBar(this, "SB_wiggle", 440, 344, TParameterId::WiggleThreshold);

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
  Edit_anzAg = MakeEdit(GroupBox1, "Edit_anzAg", 8, 72,
                        IntToStr(ParameterOf(TParameterId::AgentCount).defaultValue).c_str());
  Edit_size = MakeEdit(GroupBox1, "Edit_size", 8, 96,
                       IntToStr(ParameterOf(TParameterId::CellSize).defaultValue).c_str());
  Edit_anzAg->setToolTip(ParameterTip(TParameterId::AgentCount));
  Edit_size->setToolTip(ParameterTip(TParameterId::CellSize));

  rb_hill = MakeRadioButton(this, "rb_hill", 576, 216, "hill climbing");
  rb_hill->setChecked(true);

  GroupBox2 = MakeGroupBox(this, "GroupBox2", 440, 144, 257, 41, "timesteps");
  lbl_Steps = MakeLabel(GroupBox2, "lbl_Steps", 72, 18, 39, 12, "lbl_Steps");
  lbl_Steps->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lbl_Steps->setLayoutDirection(Qt::RightToLeft);

  CB_diffuse = MakeCheckBox(this, "CB_diffuse", 448, 248, 105, "diffuse chemicals");
  CB_diffuse->setChecked(true);

  SB_strenght = MakeScrollBar(this, "SB_strenght", 440, 392, TParameterId::MarkStrength);
  SB_evapo = MakeScrollBar(this, "SB_evapo", 576, 392, TParameterId::EvaporateRate);
  SB_sniff = MakeScrollBar(this, "SB_sniff", 576, 344, TParameterId::SniffThreshold);
  SB_visible = MakeScrollBar(this, "SB_visible", 576, 296, TParameterId::VisibilityThreshold);

  repaintThrottle_ = std::make_unique<TRepaintThrottle>(*this, kFrameMs);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(1);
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
  connect(RChart1, &QWidget::customContextMenuRequested, this, &TForm1::RChart1ContextMenu);
  ConnectKeys();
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
  if (controller_.Pacer().IsDefault()) {
    DoStep();
    return;
  }
  // The steps due at this pace, within the tick's slice: between two ticks the window
  // repaints and takes the mouse. The controls cannot change within a tick.
  std::int64_t ran = 0;
  try {
    controller_.RunTick(ReadRunParams(), live::TPacer::TClock::now(), &ran);
  } catch (...) {
    ShowStep();
    if (Live().GifRecording() == nullptr) setWindowTitle(QString::fromLatin1(kAppTitle));
    throw;
  }
  if (ran == 0) return;
  ShowStep();
  ShowFollowedParams();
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
  SetUp(std::nullopt);
}

void TForm1::SetUp(std::optional<std::uint32_t> seed) {
  // Whatever becomes of the setup, the panel shows the world as it is afterwards, and the
  // "timesteps" box's tooltip its seed.
  struct TShowAllOnExit {
    TForm1* form;
    ~TShowAllOnExit() {
      form->ZeichenPanel->ShowAll();
      form->GroupBox2->setToolTip(QString::fromStdString(form->controller_.WorldTip()));
    }
  } showAll{this};
  DropGifRecording();
  const std::int32_t cellSize = StrToInt(Text(Edit_size));
  const auto agents = [this] { return StrToInt(Text(Edit_anzAg)); };
  if (seed) {
    Live().NewSetupWithSeed(*seed, cellSize, agents, ZeichenPanel->width(), ZeichenPanel->height());
  } else {
    Live().NewSetup(cellSize, agents, ZeichenPanel->width(), ZeichenPanel->height());
  }
  ZeichenPanel->setEnabled(true);
  rightDown = false;
  leftDown = false;
  ResetChart();
}

void TForm1::DoStep() {
  if (!Live().HasWorld()) return;
  const RunParams params = ReadRunParams();
  try {
    Live().DoStep(params);
  } catch (...) {
    // A GIF frame that could not be written: the step ran, and the recording is over (its
    // file keeps the frames before).
    ShowStep();
    if (Live().GifRecording() == nullptr) setWindowTitle(QString::fromLatin1(kAppTitle));
    throw;
  }
  ShowStep();
  ShowFollowedParams();
}

void TForm1::ShowStep() {
  SetStepsText(QString::fromStdString(IntToStr(Live().StepCount())));
  ZeichenPanel->ShowChanges();
}

void TForm1::FreeWorld() {
  DropGifRecording();
  Live().FreeWorld();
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
  if (stepsShown) stepsShown(text);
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
  SetValueLabel(Lbl_evapo, FloatToStr(TExtended(SB_evapo->value()) / 100, decimalSeparator_));
}

void TForm1::SB_sniffChange() {
  SetValueLabel(Lbl_sniff, FloatToStr(SB_sniff->value(), decimalSeparator_));
}

void TForm1::SB_visibleChange() {
  SetValueLabel(Lbl_visible, FloatToStr(SB_visible->value(), decimalSeparator_));
}

void TForm1::Edit_sizeChange() {
  // The controller's rule: above 10 becomes 10, 0 or less 1; no integer throws. Setting the
  // text runs this handler again, which then finds a size in range.
  if (const std::optional<std::string> kept =
          live::TController::KeptCellSizeText(Text(Edit_size))) {
    Edit_size->setText(QString::fromStdString(*kept));
  }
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
  if (controller_.Busy()) return;  // the world shown is about to be replaced
  const std::optional<live::TCellPos> cell = Live().CellAt(x, y);
  if (!cell) return;
  if (leftDown) {
    // Shown by the next drawing pass.
    Live().Paint(*cell);
  } else if (rightDown) {
    Live().Erase(*cell);
    ZeichenPanel->ShowChanges();
  }
}

}  // namespace trelvash

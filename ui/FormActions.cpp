// The window's actions beyond the laid-out form's own handlers: the keys and the menus'
// handlers from the table of actions (live/actions.h), going to a step and opening a session
// as the controller's long work, the seeded setup, the pace, saving, the GIF recording, a
// dropped file, the chart's menu, the help and the About text.
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

#include "live/actions.h"
#include "model/parameters.h"
#include "platform/convert.h"
#include "platform/version.h"
#include "session/replay.h"
#include "session/session.h"
#include "ui/Application.h"
#include "ui/CellForm.h"

namespace trelvash {

namespace {

/// The handler and the key member of each action with a handler of its own.
struct TActionBinding {
  std::string_view name;
  TForm1::THandler handler;
  QShortcut* TForm1::*key;
};

constexpr TActionBinding kBindings[] = {
    {"openSession", &TForm1::OpenSessionKeyPress, &TForm1::OpenSessionKey},
    {"savePicture", &TForm1::SavePictureKeyPress, &TForm1::SavePictureKey},
    {"saveSession", &TForm1::SaveSessionKeyPress, &TForm1::SaveSessionKey},
    {"recordGif", &TForm1::RecordGifKeyPress, &TForm1::RecordGifKey},
    {"newSeed", &TForm1::NewSeedKeyPress, &TForm1::NewSeedKey},
    {"quit", &TForm1::QuitKeyPress, &TForm1::QuitKey},
    {"startStop", &TForm1::B_stopClick, &TForm1::StartStopKey},
    {"oneStep", &TForm1::B_oneStepClick, &TForm1::OneStepKey},
    {"stepBack", &TForm1::StepBackKeyPress, &TForm1::StepBackKey},
    {"goToStep", &TForm1::GoToStepKeyPress, &TForm1::GoToStepKey},
    {"help", &TForm1::HelpKeyPress, &TForm1::HelpKey},
    {"about", &TForm1::AboutClick, nullptr},
};

const TActionBinding* BindingOf(std::string_view name) {
  for (const TActionBinding& binding : kBindings) {
    if (binding.name == name) return &binding;
  }
  return nullptr;
}

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TForm1::THandler TForm1::HandlerOf(std::string_view name) {
  const TActionBinding* binding = BindingOf(name);
  return binding != nullptr ? binding->handler : nullptr;
}

QShortcut* TForm1::KeyOf(std::string_view name) const {
  const live::TAction* action = live::ActionNamed(name);
  if (action == nullptr) return nullptr;
  if (const std::optional<int> pace = live::PaceOfAction(*action)) {
    for (int k = 0; k < 5; ++k) {
      if (live::kPaceKeys[k] == *pace) return PaceKeys[k];
    }
    return nullptr;
  }
  const TActionBinding* binding = BindingOf(name);
  return binding != nullptr && binding->key != nullptr ? this->*binding->key : nullptr;
}

void TForm1::CreateShortcuts() {
  // Keys of the whole window, whichever control has the focus, from the table of actions.
  for (const live::TAction& action : live::kActions) {
    if (action.key.empty()) continue;
    auto* key = new QShortcut(QKeySequence(FromView(action.key), QKeySequence::PortableText), this);
    if (const std::optional<int> pace = live::PaceOfAction(action)) {
      for (int k = 0; k < 5; ++k) {
        if (live::kPaceKeys[k] == *pace) {
          PaceKeys[k] = key;
          key->setObjectName(QStringLiteral("PaceKey%1").arg(k + 1));
        }
      }
      continue;
    }
    const TActionBinding* binding = BindingOf(action.name);
    if (binding == nullptr || binding->key == nullptr) continue;
    this->*binding->key = key;
    std::string name(action.name);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    key->setObjectName(QString::fromStdString(name + "Key"));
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
    QMessageBox box(QMessageBox::Information,
                    QStringLiteral("About ") + QString::fromLatin1(kAppTitle), text,
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  askSeed = [this]() {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("New setup with seed"),
        QStringLiteral("Seed of the new world (0 to 4294967295):"), QLineEdit::Normal,
        Live().Seed() ? QString::number(*Live().Seed()) : QString(), &ok);
    return ok ? text : QString();
  };
  askStep = [this]() {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Go to step"), QStringLiteral("Step to go to (0 to 2147483647):"),
        QLineEdit::Normal, QString::number(Live().StepCount()), &ok);
    return ok ? text : QString();
  };
}

void TForm1::ConnectKeys() {
  for (const TActionBinding& binding : kBindings) {
    if (binding.key == nullptr || this->*binding.key == nullptr) continue;
    const THandler handler = binding.handler;
    connect(this->*binding.key, &QShortcut::activated, this,
            [this, handler] { Dispatch(handler); });
  }
  for (int i = 0; i < 5; ++i) {
    connect(PaceKeys[i], &QShortcut::activated, this, [this, i] { SetPace(live::kPaceKeys[i]); });
  }
}

void TForm1::SetPace(int index) {
  controller_.Pacer().SetPace(index, live::TPacer::TClock::now());
  chartFeed_->SetStride(live::TController::ChartStride(index));
  if (paceChanged) paceChanged(index);
}

void TForm1::NewSetupWithSeed(std::uint32_t seed) {
  // As "new Setup" does it, with the seed given for this one setup.
  FreeWorld();
  // The setups after it take a seed from the clock again.
  struct TClockSeedOnExit {
    TForm1* form;
    ~TClockSeedOnExit() { form->Live().SetSeed(std::nullopt); }
  } clockSeed{this};
  SetUp(seed);
}

void TForm1::OpenSession(const std::string& path) {
  // The file is read and checked whole, and its world built aside, before the world shown
  // changes: a damaged file, a setup too large for the memory or a cancel leave everything.
  const session::TSession opened = live::TLiveWorld::ReadSessionFile(path);
  controller_.BeginOpenSession(opened, path);
  if (!RunLongWork()) return;
  const session::TSetup& setup = opened.setup;
  Edit_anzAg->setText(QString::number(setup.agents));
  Edit_size->setText(QString::number(setup.cellSize));
  if (session::FinalParams(opened)) ShowRunParams(Live().RunParameters());
}

void TForm1::ShowReplacedWorld() {
  // Long work built the world shown now aside: the panel shows its picture, the chart the
  // page it stands on (the feed saw none of the steps that led there).
  chartFeed_->SetWorld(Live().World());
  ZeichenPanel->SetPicture(&Live().Picture());
  ZeichenPanel->setEnabled(true);
  ZeichenPanel->ShowAll();
  rightDown = false;
  leftDown = false;
  chartFeed_->Replot(Live().StepCounts());
  GroupBox2->setToolTip(QString::fromStdString(controller_.WorldTip()));
  SetStepsText(QString::fromStdString(IntToStr(Live().StepCount())));
}

void TForm1::GoToStep(std::int64_t step) {
  controller_.BeginGoToStep(step);
  // Paused there, also when the world stands there already.
  const bool done = !controller_.Busy() || RunLongWork();
  rightDown = false;
  leftDown = false;
  if (!done) return;
  Timer1->stop();
  ShowRunParams(Live().RunParameters());
}

void TForm1::StepBackKeyPress() {
  if (!Live().Recorder().HasSession() || Live().Recorder().Steps() == 0) return;
  GoToStep(Live().Recorder().Steps() - 1);
}

void TForm1::GoToStepKeyPress() {
  if (!askStep) return;
  const QString text = askStep();
  if (text.isNull()) return;
  GoToStep(live::TLiveWorld::ParseStep(text.toStdString()));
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
  // Long work under way ends within its slice.
  controller_.Cancel();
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
  if (Live().GifRecording() != nullptr) {
    StopGifRecording();
    return;
  }
  Live().CheckGifPicture();
  const std::string path = files_->AskGifFile();
  if (!path.empty()) StartGifRecording(path);
}

void TForm1::StartGifRecording(const std::string& path) {
  StopGifRecording();
  Live().StartGifRecording(path);
  setWindowTitle(RecordingTitle(QFile::decodeName(QByteArray::fromStdString(path))));
}

void TForm1::StopGifRecording() {
  if (Live().GifRecording() == nullptr) return;
  setWindowTitle(QString::fromLatin1(kAppTitle));
  Live().StopGifRecording();
}

void TForm1::DropGifRecording() {
  // The file is a whole GIF after every frame: nothing is left to write.
  if (Live().GifRecording() == nullptr) return;
  Live().DropGifRecording();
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
  // The mouse, then every key of the table of actions, then what each parameter does.
  QString text = QStringLiteral(
      "Mouse:\n"
      "  left button, dragged over the field: paint the strongest mark (255)\n"
      "  right button, dragged over the field: erase marks (1)\n"
      "  right click on the chart: save the chart picture or the chart data (CSV)\n"
      "\n");
  text += QString::fromStdString(live::KeysAndParametersHelp(false, kGifEvery));
  text += QStringLiteral(
      "\nThe menu bar lists every action with its key. The tooltip of the \"timesteps\" box "
      "and the status bar show the seed of the world.");
  return text;
}

QString TForm1::PaceText() const {
  const std::string_view name = live::kPaces[controller_.Pacer().Pace()].name;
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
  return QString::fromStdString(controller_.WorldTip());
}

// ----------------------------------------------------------------------------------------
// The parameter controls set to the parameters a session, going back or a recorded future
// brings.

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
  if (StrToFloat(Lbl_evapo->text().toStdString(), decimalSeparator_) != params.evaporateRate) {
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

void TForm1::ShowFollowedParams() {
  const RunParams now = Live().RunParameters();
  if (!session::SameParams(now, ReadRunParams())) ShowRunParams(now);
}

}  // namespace trelvash

// The main window: the drawing panel, the chart of marked cells, the setup fields and run
// buttons, the six parameter scroll bars with their value labels, the rule and diffusion
// switches, and the timer that drives the run. The window holds one controller
// (live/controller.h), which makes the front end's decisions (the pace, the cell-size
// field's rule, the status texts, long work in slices on a world built aside) and holds the
// live world (the world, its picture, its session and step counts, a GIF recording:
// live/live_world.h); the window drives them from its handlers, draws and forwards input. It
// feeds the chart (TChartFeed), merges its repaints into frames (TRepaintThrottle) and asks
// for the files to save (TFileActions). Its keys, menus and help come from the table of
// actions (live/actions.h), its scroll bars' ranges, defaults and tooltips from the table of
// parameters (model/parameters.h).
//
// The laid-out form's controls and handlers are in CellForm.cpp; the actions beyond them in
// FormActions.cpp, long work in LongWork.cpp, the delivery of handlers in Delivery.cpp.
//
// Every control sits at a fixed place (pixels, relative to its parent's client area) and
// keeps it when the window is resized. The run parameters live in the controls: a scroll
// bar's handler writes its value label, and each step reads the labels back (and the two
// angle bars' positions) into one RunParams snapshot taken as the step starts.
//
// Saving: Ctrl+S saves the picture of the field, Ctrl+Shift+S the session (everything that
// decides the world since the last setup, for trelvash-batch --replay), a right click on the
// chart offers its picture and its data, Ctrl+G records an animated GIF of the panel until
// Ctrl+G again, a new setup or a world put in its place, F1 lists the mouse actions, the keys
// and what each parameter does. None of it has a
// control of its own. The live world writes every file whole or not at all; one that cannot
// be written is reported in the error box and changes nothing.
//
// Handlers that can fail (a setup field that holds no integer, a world too large for the
// memory) throw; the application's event dispatch reports the error (see TApplication) and
// the program goes on. The handlers are therefore delivered as events of the window (see
// Dispatch), so that nothing but the window's own code lies between the throw and the report.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "live/controller.h"
#include "live/live_world.h"
#include "live/pace.h"
#include "model/world.h"
#include "ui/ChartFeed.h"
#include "ui/DrawingPanel.h"
#include "ui/FileActions.h"
#include "ui/RepaintThrottle.h"
#include "ui/chart/linechart.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QShortcut;
class QTimer;

namespace trelvash {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 750;   ///< outer width of the window, frame included
  static constexpr int kHeight = 700;  ///< outer height
  static constexpr const char* kChartCaption =
      "sum of marked cells [mark-value > round(evaporate-rate*10)]";
  /// Shortest time between two repaints of the window, in milliseconds (about 60 a second).
  static constexpr int kFrameMs = 16;

  /// Builds the window and its controls, runs FormCreate and starts Timer1. The program's
  /// QApplication must be a TApplication, which reports the handlers' errors.
  explicit TForm1(QWidget* parent = nullptr);
  /// FormDestroy.
  ~TForm1() override;

  // --- the controls, by their names -----------------------------------------------------
  QLabel* Lbl_B = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Lbl_wiggle = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Lbl_strenght = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Lbl_evapo = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Lbl_sniff = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Lbl_visible = nullptr;
  QLabel* Label8 = nullptr;
  TDrawingPanel* ZeichenPanel = nullptr;
  TLineChart* RChart1 = nullptr;
  QScrollBar* TrB_thresh = nullptr;
  QScrollBar* SB_wiggle = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QRadioButton* rb_rulette = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Lbl_TextAnzahl = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* B_setup = nullptr;
  QPushButton* B_stop = nullptr;
  QPushButton* B_oneStep = nullptr;
  QCheckBox* CB_mCent = nullptr;
  QLineEdit* Edit_anzAg = nullptr;
  QLineEdit* Edit_size = nullptr;
  QRadioButton* rb_hill = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* lbl_Steps = nullptr;
  QCheckBox* CB_diffuse = nullptr;
  QScrollBar* SB_strenght = nullptr;
  QScrollBar* SB_evapo = nullptr;
  QScrollBar* SB_sniff = nullptr;
  QScrollBar* SB_visible = nullptr;
  QTimer* Timer1 = nullptr;

  // --- keys without a control ---------------------------------------------------------------
  QShortcut* SavePictureKey = nullptr;  ///< Ctrl+S
  QShortcut* SaveSessionKey = nullptr;  ///< Ctrl+Shift+S
  QShortcut* HelpKey = nullptr;         ///< F1
  QShortcut* RecordGifKey = nullptr;    ///< Ctrl+G
  QShortcut* OpenSessionKey = nullptr;  ///< Ctrl+O
  QShortcut* NewSeedKey = nullptr;      ///< Ctrl+Shift+N
  QShortcut* StartStopKey = nullptr;    ///< Ctrl+R, as "start / stop"
  QShortcut* OneStepKey = nullptr;      ///< Alt+Right, as "one step"
  QShortcut* StepBackKey = nullptr;     ///< Alt+Left: one step back
  QShortcut* GoToStepKey = nullptr;     ///< Ctrl+J: go to step...
  QShortcut* QuitKey = nullptr;         ///< Ctrl+Q
  /// Ctrl+1 ... Ctrl+5: the paces live::kPaceKeys (10, 100 steps/s, the default, 10,000
  /// steps/s, as fast as possible).
  QShortcut* PaceKeys[5] = {};

  // --- the window-wide state ---------------------------------------------------------------
  bool leftDown = false;   ///< the left button was pressed over the panel, not yet released
  bool rightDown = false;  ///< the same for the right button

  /// The live world: the world, its picture (which the panel shows), its session, the step
  /// counts behind the chart and the GIF recording. Long work replaces it when it is done
  /// (going to a step, opening a session): ask again afterwards.
  live::TLiveWorld& Live() { return controller_.Live(); }
  const live::TLiveWorld& Live() const { return controller_.Live(); }
  /// The controller: the pace, the long work, the status texts.
  live::TController& Controller() { return controller_; }
  const live::TController& Controller() const { return controller_; }
  /// The chart's feed, attached to the world after the live world's own observers.
  TChartFeed& ChartFeed() { return *chartFeed_; }
  /// The file actions: what saving asks (its askSaveFile) and what it writes.
  TFileActions& Files() { return *files_; }

  // --- what the window shows besides the files --------------------------------------------
  /// Shows the help text (F1). The default shows a message box; tests put their own here.
  std::function<void(const QString& text)> showHelp;
  /// Shows the About text. The default shows a message box; tests put their own here.
  std::function<void(const QString& text)> showAbout;
  /// Asks for the seed of New setup with seed...: the text typed, or a null string when
  /// cancelled. The default shows an input dialog; tests put their own here.
  std::function<QString()> askSeed;
  /// Asks for the step of Go to step...: the text typed, or a null string when cancelled.
  /// The default shows an input dialog; tests put their own here.
  std::function<QString()> askStep;
  /// The chart's context menu while it is open (tests reach its actions here).
  QPointer<QMenu> chartMenu;

  static constexpr const char* kSavePictureCaption = TFileActions::kSavePictureCaption;
  static constexpr const char* kSaveSessionCaption = TFileActions::kSaveSessionCaption;
  static constexpr const char* kRecordGifCaption = TFileActions::kRecordGifCaption;
  static constexpr const char* kSaveChartPictureCaption = TFileActions::kSaveChartPictureCaption;
  static constexpr const char* kSaveChartDataCaption = TFileActions::kSaveChartDataCaption;
  static constexpr const char* kChartPictureAction = "Save chart picture...";
  static constexpr const char* kChartDataAction = "Save chart data...";
  /// The program's name in the picture files the window writes.
  static constexpr const char* kProgramName = "trelvash";

  /// The decimal separator of the value labels, for writing and for reading: the locale's,
  /// taken once when the window is built ('.' where the locale's is not a single ASCII
  /// character).
  char DecimalSeparator() const { return decimalSeparator_; }

  // --- recording a GIF (Ctrl+G) -----------------------------------------------------------
  /// Steps between two frames, by default (the live world's GifEvery).
  static constexpr std::int32_t kGifEvery = live::TLiveWorld::kGifEvery;

  // --- handlers --------------------------------------------------------------------------
  void FormCreate();
  void FormDestroy();
  void Timer1Timer();
  void B_setupClick();
  void B_stopClick();
  void B_oneStepClick();
  void TrB_threshChange();
  void SB_wiggleChange();
  void SB_strenghtChange();
  void SB_evapoChange();
  void SB_sniffChange();
  void SB_visibleChange();
  void Edit_sizeChange();
  void ZeichenPanelMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void ZeichenPanelMouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void ZeichenPanelMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void SavePictureKeyPress();    ///< Ctrl+S: asks for a file, then SavePicture
  void SaveSessionKeyPress();    ///< Ctrl+Shift+S: asks for a file, then SaveSession
  void SaveChartPictureClick();  ///< the chart menu's first item: asks, then saves
  void SaveChartDataClick();     ///< the chart menu's second item: asks, then saves
  void HelpKeyPress();           ///< F1: shows HelpText
  /// Ctrl+G: asks for a file and starts recording a GIF, or ends the recording under way.
  void RecordGifKeyPress();
  /// Ctrl+O: asks for a session file and opens it (OpenSession).
  void OpenSessionKeyPress();
  /// Ctrl+Shift+N: asks for a seed and builds a new world from it (NewSetupWithSeed).
  void NewSeedKeyPress();
  /// Alt+Left: the world one step back (GoToStep).
  void StepBackKeyPress();
  /// Ctrl+J: asks for a step and goes there (GoToStep); anything but a step is refused.
  void GoToStepKeyPress();
  /// Ctrl+Q: closes the window it lies in.
  void QuitKeyPress();
  /// Help > About: shows AboutText.
  void AboutClick();
  /// Opens the session file named last by a drop on the window.
  void OpenDroppedSession();
  /// Opens the chart's context menu at `pos` (chart coordinates).
  void RChart1ContextMenu(const QPoint& pos);

  // --- operations ------------------------------------------------------------------------
  /// Builds a world from the two setup fields: the cell size from Edit_size, then the world
  /// with the agent count from Edit_anzAg, then the panel enabled, the mouse flags cleared
  /// and the chart reset. A field that holds no integer throws EConvertError; what was done
  /// before stays done. A GIF recording under way ends first.
  void NewSetup();
  /// As "new Setup", with the agents placed from `seed`: with the same seed, setup fields
  /// and no mouse or parameter change the run is trelvash-batch --seed with those options.
  void NewSetupWithSeed(std::uint32_t seed);
  /// Rebuilds the world of the session file `path` as the session ends and pauses there:
  /// the timer stops, the setup fields and the parameter controls show the session's setup
  /// and last parameters, the chart what it showed then. The file is read and checked
  /// whole and the world built aside, as long work (RunLongWork): a file that cannot be
  /// read throws (the error box names its line), a setup too large for the memory throws
  /// with its figures, and these and a cancel change nothing.
  void OpenSession(const std::string& path);
  /// Rebuilds the world at `step`, earlier or later, as long work (RunLongWork), and pauses
  /// there: the timer stops, the controls show the parameters then in force, the panel the
  /// picture, the chart the page it stands on. A cancel changes nothing.
  void GoToStep(std::int64_t step);
  /// Runs the controller's long work under way to its end, a slice at a time, with the
  /// window repainting and taking its input between two slices. Once the work has run half
  /// a second, a progress dialog shows the step reached and the steps to go, with a Cancel
  /// button (Escape cancels too, Ctrl+Q cancels and closes the window); the title and the
  /// status bar say what is under way. Closing the window cancels it. The timer is stopped
  /// meanwhile, and runs again after a cancel when it ran before. True when the work was
  /// done; false when it was cancelled (the status bar says so) or there was none.
  bool RunLongWork();
  /// Asks whether long work that will clearly take long goes on (TController::
  /// LongWorkQuestion): true goes on. Empty (the default of the form): it goes on without
  /// asking; the main window asks in a message box.
  std::function<bool(const QString& question)> confirmLong;
  /// The progress dialog of the long work under way, once it shows (tests reach it here).
  QPointer<QProgressDialog> progressDialog;
  /// Called with the text of the step count whenever the "timesteps" box shows a new one
  /// (the main window's status bar shows the same).
  std::function<void(const QString& text)> stepsShown;
  /// Tells the status bar something for a while (the main window shows it); by default
  /// nothing.
  std::function<void(const QString& text)> tellStatus;
  /// Sets the parameter controls to `params`; ReadRunParams then gives them back exactly.
  void ShowRunParams(const RunParams& params);
  /// One time step with the parameters the controls hold now; shows the new step count.
  /// Without a world (after a setup that failed on the cell size) it does nothing.
  void DoStep();
  /// Releases the world; a GIF recording under way ends first.
  void FreeWorld();
  /// Paints (left button) or erases (right button) the cell nearest to the panel pixel
  /// (x, y); a pixel whose cell lies outside the grid paints nothing.
  void PaintAt(int x, int y);
  /// Adds the step's segment to the chart; resets it every 999 steps (TChartFeed).
  void PlotMarked(std::int32_t markedCount) { chartFeed_->PlotMarked(markedCount); }
  /// Empties the chart and puts its ranges back to x stepCount..stepCount + 1000, y 0..100.
  void ResetChart() { chartFeed_->ResetChart(); }
  /// The run parameters as the controls hold them now.
  RunParams ReadRunParams() const;

  // --- recording a GIF ----------------------------------------------------------------------
  /// Starts recording the panel into the GIF `path` (TLiveWorld::StartGifRecording) and says
  /// so in the title. Throws EFileError when the file cannot be written.
  void StartGifRecording(const std::string& path);
  /// Ends the recording under way, if there is one, and the title's word of it. Throws
  /// EFileError when its file cannot be closed.
  void StopGifRecording();
  /// The window's title while it records the GIF `file`: the file, then the program's name,
  /// once (the desktop appends that name to any title that does not end with it).
  static QString RecordingTitle(const QString& file);
  /// The text of Help > About: the version, the libraries with their licences, the licence.
  static QString AboutText();
  /// The pace as the status bar shows it.
  QString PaceText() const;
  /// Sets the pace, an index in live::kPaces (throws std::out_of_range for another): the
  /// steps each tick of Timer1 runs, and how the chart plots them (TChartFeed::SetStride).
  void SetPace(int index);
  int Pace() const { return controller_.Pacer().Pace(); }
  /// Called after the pace changed (the main window's pace control follows it).
  std::function<void(int index)> paceChanged;
  /// The text F1 shows: the mouse actions and the keys.
  static QString HelpText();
  /// The text of the "timesteps" box's tooltip: the seed of the world.
  QString WorldTip() const;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  /// A session file dragged over the window is taken, and opened when dropped.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 public:
  using THandler = void (TForm1::*)();
  /// The handler of the action `name` of the table of actions (live/actions.h); nullptr for
  /// a pace and a name without one.
  static THandler HandlerOf(std::string_view name);
  /// The key of the action `name`; nullptr when it has none.
  QShortcut* KeyOf(std::string_view name) const;
  /// Runs `handler` as an event of the window, delivered by the application, which reports
  /// what it throws in the error box.
  void Dispatch(THandler handler);

 private:
  void CreateControls();
  void ConnectHandlers();
  void SetTabOrder();
  void CreateShortcuts();
  /// Connects the keys to their handlers (FormActions.cpp).
  void ConnectKeys();
  /// Ends the recording under way without a word: a new world, or the window closing.
  void DropGifRecording();
  /// Shows the step count and schedules the panel's changes, after a step.
  void ShowStep();
  /// Shows in the controls the parameters a step followed from the recorded future, when
  /// they are not those shown.
  void ShowFollowedParams();
  /// Writes a value label; it grows or shrinks to its text, its left edge fixed.
  void SetValueLabel(QLabel* label, const std::string& text);
  /// Writes the step count; the label widens about its centre when the count outgrows it.
  void SetStepsText(const QString& text);
  /// Makes the checked radio button the tab stop of the pair.
  void UpdateRadioTabStops();
  /// Gives the window its outer size once the frame is known.
  void FitOuterSize();

  /// Builds a world from the setup fields, its agents placed from `seed` when it is given.
  void SetUp(std::optional<std::uint32_t> seed);
  /// Shows the world long work put in place of the one before: its picture, its chart.
  void ShowReplacedWorld();

  live::TController controller_{kProgramName};
  std::unique_ptr<TChartFeed> chartFeed_;
  std::unique_ptr<TFileActions> files_;
  /// Merges the window's repaints into frames; empty until the controls exist.
  std::unique_ptr<TRepaintThrottle> repaintThrottle_;
  char decimalSeparator_ = '.';
  bool outerSizeFitted_ = false;
  /// The file of the latest drop, for OpenDroppedSession.
  std::string droppedFile_;
};

}  // namespace trelvash

// The main window: the drawing panel, the chart of marked cells, the setup fields and run
// buttons, the six parameter scroll bars with their value labels, the rule and diffusion
// switches, and the timer that drives the run. The window owns the world and forwards to it.
//
// Every control sits at a fixed place (pixels, relative to its parent's client area) and
// keeps it when the window is resized. The run parameters live in the controls: a scroll
// bar's handler writes its value label, and each step reads the labels back (and the two
// angle bars' positions) into one RunParams snapshot taken as the step starts.
//
// Saving: Ctrl+S saves the picture of the field, Ctrl+Shift+S the session (everything that
// decides the world since the last setup, for trelvash-batch --replay), a right click on the
// chart offers its picture and its data, Ctrl+G records an animated GIF of the panel until
// Ctrl+G again or a new setup, F1 lists the mouse actions and the keys. None of it has a
// control of its own. Every file is written whole or not at all (WriteFileAtomically);
// one that cannot be written is reported in the error box and changes nothing.
//
// Handlers that can fail (a setup field that holds no integer, a world too large for the
// memory) throw; the application's event dispatch reports the error (see TApplication) and
// the program goes on. The handlers are therefore delivered as events of the window (see
// Dispatch), so that nothing but the window's own code lies between the throw and the report.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/world.h"
#include "picture/field_picture.h"
#include "picture/picture_png.h"
#include "session/recorder.h"
#include "ui/DrawingPanel.h"
#include "ui/GifRecording.h"
#include "ui/chart/linechart.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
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

  // --- the chart's cadence ---------------------------------------------------------------
  /// The chart is emptied every this many steps: its pen move and 999 segments fill the
  /// 1000 items it holds.
  static constexpr std::int32_t kChartResetSteps = 999;
  /// The y range grows when a count comes within this many cells of its top...
  static constexpr double kChartHeadroom = 50;
  /// ...to the count plus this many; a reset puts it back to 0..this.
  static constexpr double kChartRangeStep = 100;
  /// A reset shows the x range stepCount..stepCount + this.
  static constexpr double kChartStepsShown = 1000;

  // --- mouse painting ---------------------------------------------------------------------
  static constexpr std::int32_t kPaintMark = 255;  ///< the mark the left button paints
  static constexpr std::int32_t kEraseMark = 1;    ///< the mark the right button leaves

  // --- the world and the window-wide state ------------------------------------------------
  TWorld world;
  /// The picture of the field the panel shows; attached to the world for the window's life.
  TFieldPicture picture;
  double lastPlotted = 0;  ///< the chart's previous value; 0 after every setup
  bool leftDown = false;   ///< the left button was pressed over the panel, not yet released
  bool rightDown = false;  ///< the same for the right button
  RunParams lastParams;    ///< the snapshot the latest step ran with
  /// The session of the world since its last setup, recorded all the time.
  session::TSessionRecorder recorder;
  /// The marked-cell count of every step since the last setup (the chart's data).
  session::TStepCounts stepCounts;

  // --- what saving asks and shows ---------------------------------------------------------
  /// Asks for the name of the file to save to; an empty name cancels. The default shows a
  /// save dialog; tests put their own here.
  std::function<QString(const QString& caption, const QString& filter)> askSaveFile;
  /// Shows the help text (F1). The default shows a message box; tests put their own here.
  std::function<void(const QString& text)> showHelp;
  /// The chart's context menu while it is open (tests reach its actions here).
  QPointer<QMenu> chartMenu;

  static constexpr const char* kSavePictureCaption = "Save the picture of the field";
  static constexpr const char* kSaveSessionCaption = "Save the session";
  static constexpr const char* kRecordGifCaption = "Record a GIF of the field";
  static constexpr const char* kSaveChartPictureCaption = "Save the chart picture";
  static constexpr const char* kSaveChartDataCaption = "Save the chart data";
  static constexpr const char* kChartPictureAction = "Save chart picture...";
  static constexpr const char* kChartDataAction = "Save chart data...";
  /// The program's name in the picture files the window writes.
  static constexpr const char* kProgramName = "trelvash";

  /// The decimal separator of the value labels, for writing and for reading: the locale's,
  /// taken once when the window is built ('.' where the locale's is not a single ASCII
  /// character).
  char DecimalSeparator() const { return decimalSeparator_; }

  // --- recording a GIF (Ctrl+G) -----------------------------------------------------------
  static constexpr std::int32_t kGifEvery = 10;    ///< steps between two frames, by default
  static constexpr std::int32_t kGifDelayMs = 40;  ///< how long a frame shows
  std::int32_t gifEvery = kGifEvery;               ///< steps between two frames
  /// The recording under way; empty when none is.
  std::unique_ptr<TGifRecording> gifRecording;
  /// Makes the output a recording writes through; empty: its file. Tests put one here.
  TGifRecording::TMakeOutput makeGifOutput;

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
  void SaveChartPictureClick();  ///< the chart menu's first item
  void SaveChartDataClick();     ///< the chart menu's second item
  void HelpKeyPress();           ///< F1: shows HelpText
  /// Ctrl+G: asks for a file and starts recording a GIF, or ends the recording under way.
  void RecordGifKeyPress();
  /// Opens the chart's context menu at `pos` (chart coordinates).
  void RChart1ContextMenu(const QPoint& pos);

  // --- operations ------------------------------------------------------------------------
  /// Builds a world from the two setup fields: the cell size from Edit_size, then the world
  /// with the agent count from Edit_anzAg, then the panel enabled, the mouse flags cleared
  /// and the chart reset. A field that holds no integer throws EConvertError; what was done
  /// before stays done.
  void NewSetup();
  /// One time step with the parameters the controls hold now; shows the new step count.
  /// Without a world (after a setup that failed on the cell size) it does nothing.
  void DoStep();
  /// Releases the world.
  void FreeWorld();
  /// Paints (left button) or erases (right button) the cell nearest to the panel pixel
  /// (x, y); a pixel whose cell lies outside the grid paints nothing.
  void PaintAt(int x, int y);
  /// Adds the step's segment to the chart; resets it every 999 steps.
  void PlotMarked(std::int32_t markedCount);
  /// Empties the chart and puts its ranges back to x stepCount..stepCount + 1000, y 0..100.
  void ResetChart();
  /// The run parameters as the controls hold them now.
  RunParams ReadRunParams() const;

  // --- saving -------------------------------------------------------------------------------
  // Everything runs on the GUI thread: no step can come between the start and the end of a
  // save, so each file holds one moment of the world. A save throws EFileError when its file
  // cannot be written, and std::runtime_error when there is nothing to save.
  /// The picture of the field as the panel shows it (the composed layers), as PNG with the
  /// text of PictureFacts. Without a world there is nothing to save.
  void SavePicture(const std::string& path);
  /// The session since the last setup (session/session.h). After a setup that failed on
  /// the cell size there is no world, and nothing to save.
  void SaveSession(const std::string& path);
  /// The chart as drawn (QWidget::grab), as PNG through our writer, with PictureFacts.
  void SaveChartPicture(const std::string& path);
  /// The count of every kept step since the last setup as CSV "step,marked"
  /// (TStepCounts::WriteCsv).
  void SaveChartData(const std::string& path);
  /// What the saved pictures say of the world: the seed of the setup (none when it failed at
  /// its agents), the step count, cell size, agents and the latest step's parameters.
  TPictureFacts PictureFacts() const;
  /// Starts recording the panel into the GIF `path`: a frame now, then every gifEvery steps.
  /// Throws EFileError when the file cannot be written.
  void StartGifRecording(const std::string& path);
  /// Ends the recording under way, if there is one. Throws EFileError when its file cannot
  /// be closed.
  void StopGifRecording();
  /// The text F1 shows: the mouse actions and the keys.
  static QString HelpText();
  /// The text of the "timesteps" box's tooltip: the seed of the world.
  QString WorldTip() const;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  using THandler = void (TForm1::*)();
  /// Runs `handler` as an event of the window, delivered by the application.
  void Dispatch(THandler handler);
  void CreateControls();
  void ConnectHandlers();
  void SetTabOrder();
  void CreateShortcuts();
  /// Ends the recording under way without a word: a new world, or the window closing.
  void DropGifRecording();
  /// Asks for a file with askSaveFile; empty when cancelled.
  std::string AskSaveFile(const char* caption, const char* filter);
  /// The default of askSaveFile: a save dialog that adds the filter's suffix.
  QString SaveDialog(const QString& caption, const QString& filter);
  /// Writes a value label; it grows or shrinks to its text, its left edge fixed.
  void SetValueLabel(QLabel* label, const std::string& text);
  /// Writes the step count; the label widens about its centre when the count outgrows it.
  void SetStepsText(const QString& text);
  /// Makes the checked radio button the tab stop of the pair.
  void UpdateRadioTabStops();
  /// Gives the window its outer size once the frame is known.
  void FitOuterSize();
  /// False when a repaint of the window comes too soon after the last one; it is then
  /// held back and done when the frame time is up.
  bool RepaintDue();

  /// Feeds the chart from the world's observation points.
  class TChartFeed final : public TWorldObserver {
   public:
    explicit TChartFeed(TForm1& form) : form_(form) {}
    void FieldCreated(const TWorld&) override { form_.lastPlotted = 0; }
    void Observe(const TWorld&, const RunParams&, std::int32_t markedCount) override {
      form_.PlotMarked(markedCount);
    }

   private:
    TForm1& form_;
  };

  TChartFeed chartFeed_{*this};
  char decimalSeparator_ = '.';
  bool outerSizeFitted_ = false;
  QTimer* frameTimer_ = nullptr;  ///< brings a held-back repaint
  QElapsedTimer frameClock_;      ///< since the last repaint
};

}  // namespace trelvash

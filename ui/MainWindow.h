// The program's main window: the form (TForm1) as it is laid out, with a menu bar above it
// that lists every action with its key, and a status bar below it that shows the seed of the
// world, its step, the pace and whether a GIF is being recorded.
//
// The keys belong to the form, which works alike on its own (the tests drive it so); a menu
// item runs the same handler as its key and shows the key beside its text.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;

namespace trelvash {

class TForm1;

class TMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  /// How often the status bar is brought up to date while the world runs, in milliseconds.
  static constexpr int kStatusMs = 100;
  /// How long the status bar says that a new branch dropped the recorded future.
  static constexpr int kBranchMessageMs = 5000;
  /// How long the status bar says how long work ended (a cancel, a GIF recording ended).
  static constexpr int kWorkMessageMs = 10000;

  explicit TMainWindow(QWidget* parent = nullptr);
  ~TMainWindow() override;

  TForm1& Form() { return *form_; }

  /// The menus, by their titles: "File", "Run", "Help".
  QMenu* FileMenu = nullptr;
  QMenu* RunMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  /// File > Record GIF: checked while a GIF is being recorded.
  QAction* RecordGifAction = nullptr;

  /// The parts of the status bar.
  QLabel* SeedStatus = nullptr;
  QLabel* StepStatus = nullptr;
  QLabel* PaceStatus = nullptr;
  QLabel* GifStatus = nullptr;
  /// "paused" while the timer is stopped, or what the long work under way does.
  QLabel* RunStatus = nullptr;
  /// The pace, always in view at the right of the status bar: the items of live::kPaces.
  QComboBox* PaceBox = nullptr;
  /// Run > the paces, one per item of live::kPaces, checked for the pace in force.
  std::vector<QAction*> PaceActions;

  /// Brings the status bar and the Record GIF item up to date with the form.
  void UpdateStatus();

 private:
  void CreateMenus();
  void CreateStatusBar();

  TForm1* form_ = nullptr;
  QTimer* statusTimer_ = nullptr;
  /// The live world's count of dropped futures the status bar has told of.
  std::uint64_t droppedFutures_ = 0;
};

}  // namespace trelvash

// The window's file actions: each asks for the name of a file, and then has the live world
// write it (the picture of the field, the session, the chart's data), or writes the chart's
// picture, which only the window has. A cancelled dialog writes nothing; a file that cannot
// be written throws EFileError, which the window's error box shows.
//
// The dialogs start in the folder last used for that kind of file (the sessions, the
// pictures, the chart data, the GIFs each their own), kept across runs with QSettings.
//
// A save asks for its file first (the dialog runs its own event loop, so the timer may go on
// stepping behind it), and then writes within one handler on the GUI thread, where no step
// can come in between: the file holds the world as it stands when the dialog closes.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "live/controller.h"
#include "ui/chart/linechart.h"

class QWidget;

namespace trelvash {

class TFileActions {
 public:
  static constexpr const char* kSavePictureCaption = "Save the picture of the field";
  static constexpr const char* kSaveSessionCaption = "Save the session";
  static constexpr const char* kRecordGifCaption = "Record a GIF of the field";
  static constexpr const char* kSaveChartPictureCaption = "Save the chart picture";
  static constexpr const char* kSaveChartDataCaption = "Save the chart data";
  static constexpr const char* kOpenSessionCaption = "Open a session";
  static constexpr const char* kSessionFilter = "Trelvash sessions (*.jsonl)";

  /// The actions of `window` on the world `controller` shows and on `chart`; all three must
  /// outlive them.
  TFileActions(QWidget& window, live::TController& controller, TLineChart& chart);
  TFileActions(const TFileActions&) = delete;
  TFileActions& operator=(const TFileActions&) = delete;

  /// Asks for the name of the file to save to; an empty name cancels. The default shows a
  /// save dialog over the window that adds the filter's suffix; tests put their own here.
  std::function<QString(const QString& caption, const QString& filter)> askSaveFile;

  /// Asks for the name of a file to open; an empty name cancels. The default shows an open
  /// dialog over the window; tests put their own here.
  std::function<QString(const QString& caption, const QString& filter)> askOpenFile;

  /// Asks for the session file to open; empty when cancelled.
  std::string AskSessionFile();
  void SavePicture();       ///< asks, then TLiveWorld::SavePicture
  void SaveSession();       ///< asks, then TLiveWorld::SaveSession
  void SaveChartPicture();  ///< asks, then SaveChartPicture(path)
  void SaveChartData();     ///< asks, then TLiveWorld::SaveChartData
  /// Asks for the file of a GIF recording; empty when cancelled.
  std::string AskGifFile();

  /// The chart as drawn (QWidget::grab), as PNG through our writer, with the text of the live
  /// world's PictureFacts.
  void SaveChartPicture(const std::string& path);

 private:
  /// Asks with askSaveFile; the name in the file system's encoding, empty when cancelled.
  std::string AskSaveFile(const char* caption, const char* filter);
  QString SaveDialog(const QString& caption, const QString& filter);
  /// The folder last used for files of `filter`'s kind (by its first suffix), kept across
  /// runs in the platform's settings; empty at first (the dialog's own choice then).
  static QString LastFolder(const QString& filter);
  static void KeepFolder(const QString& filter, const QString& file);

  QWidget& window_;
  live::TController& controller_;
  TLineChart& chart_;
};

}  // namespace trelvash

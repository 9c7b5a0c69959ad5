/*
 * Asks for file names and passes them on to the code that writes or opens the files. A name
 * travels from a replaceable ask function, as a QString, through QFile::encodeName to a
 * std::string; an empty name means cancelled at each stage, and the save actions then do nothing.
 * The default dialogs also remember the chosen folder, by the filter's suffix. A function put in
 * place of a default therefore bypasses both the dialog and the folder memory.
 */
#include "ui/FileActions.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/picture_png.h"
#include "platform/atomic_file.h"
#include "platform/png.h"

namespace trelvash {

namespace {

/// The settings key of the folder last used for files of `filter`'s kind.
QString FolderKey(const QString& filter) {
  // Captures the first suffix in the filter: "PNG pictures (*.png)" gives the key "folders/png",
  // and a filter without one gives "folders/other". The field's and the chart's pictures thus
  // share a folder.
  static const QRegularExpression kSuffix(QStringLiteral("\\*\\.(\\w+)"));
  const QRegularExpressionMatch suffix = kSuffix.match(filter);
  return QStringLiteral("folders/") +
         (suffix.hasMatch() ? suffix.captured(1) : QStringLiteral("other"));
}

}  // namespace

QString TFileActions::LastFolder(const QString& filter) {
  // A QSettings made without arguments finds its store by the application's organisation and name,
  // so these must be set before the first dialog opens.
  return QSettings().value(FolderKey(filter)).toString();
}

// Stores the folder alone: for "/data/run/a.png" that is "/data/run". An empty name leaves the
// stored folder as it was.
void TFileActions::KeepFolder(const QString& filter, const QString& file) {
  if (file.isEmpty()) return;
  QSettings().setValue(FolderKey(filter), QFileInfo(file).absolutePath());
}

TFileActions::TFileActions(QWidget& window, live::TController& controller, TLineChart& chart)
    : window_(window), controller_(controller), chart_(chart) {
  // Both default functions hold `this`, which would dangle or point to the wrong object in a copy;
  // the class cannot be copied.
  askSaveFile = [this](const QString& caption, const QString& filter) {
    return SaveDialog(caption, filter);
  };
  askOpenFile = [this](const QString& caption, const QString& filter) {
    QFileDialog dialog(&window_, caption, LastFolder(filter), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    KeepFolder(filter, dialog.selectedFiles().constFirst());
    return dialog.selectedFiles().constFirst();
  };
}

std::string TFileActions::AskSessionFile() {
  // Calling an empty std::function would throw, so an unset one counts as a cancel.
  if (!askOpenFile) return {};
  const QString path =
      askOpenFile(QString::fromUtf8(kOpenSessionCaption), QString::fromUtf8(kSessionFilter));
  return QFile::encodeName(path).toStdString();
}

QString TFileActions::SaveDialog(const QString& caption, const QString& filter) {
  QFileDialog dialog(&window_, caption, LastFolder(filter), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  static const QRegularExpression kSuffix(QStringLiteral("\\*\\.(\\w+)"));
  const QRegularExpressionMatch suffix = kSuffix.match(filter);
  // A name typed without a suffix gets the filter's: "field" comes back as "field.png".
  if (suffix.hasMatch()) dialog.setDefaultSuffix(suffix.captured(1));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  KeepFolder(filter, dialog.selectedFiles().constFirst());
  return dialog.selectedFiles().constFirst();
}

// Each save and the GIF recording ask through here, so replacing askSaveFile redirects them all.
// The result is in the file system's encoding; decode it with QFile::decodeName before showing it.
std::string TFileActions::AskSaveFile(const char* caption, const char* filter) {
  if (!askSaveFile) return {};
  const QString path = askSaveFile(QString::fromUtf8(caption), QString::fromUtf8(filter));
  return QFile::encodeName(path).toStdString();
}

void TFileActions::SavePicture() {
  const std::string path = AskSaveFile(kSavePictureCaption, "PNG pictures (*.png)");
  if (!path.empty()) controller_.Live().SavePicture(path);
}

void TFileActions::SaveSession() {
  const std::string path = AskSaveFile(kSaveSessionCaption, kSessionFilter);
  if (!path.empty()) controller_.Live().SaveSession(path);
}

void TFileActions::SaveChartPicture() {
  const std::string path = AskSaveFile(kSaveChartPictureCaption, "PNG pictures (*.png)");
  if (!path.empty()) SaveChartPicture(path);
}

void TFileActions::SaveChartData() {
  const std::string path = AskSaveFile(kSaveChartDataCaption, "CSV files (*.csv)");
  if (!path.empty()) controller_.Live().SaveChartData(path);
}

// Only asks: TForm1::RecordGifKeyPress starts the recording with the name returned.
std::string TFileActions::AskGifFile() {
  return AskSaveFile(kRecordGifCaption, "GIF animations (*.gif)");
}

void TFileActions::SaveChartPicture(const std::string& path) {
  // The chart as drawn now, converted to 8-bit RGB rows for our PNG writer.
  const QImage image = chart_.grab().toImage().convertToFormat(QImage::Format_RGB888);
  const std::vector<TPngText> text = PictureText(controller_.Live().PictureFacts());
  WriteFileAtomically(path, [&](std::ostream& out) {
    WritePng(
        out, image.width(), image.height(),
        [&](std::int32_t y, std::uint8_t* rgb) {
          // QImage pads each row to a multiple of 4 bytes, so rows are copied one at a time
          // without the padding: at 101 pixels wide, 303 of 304 bytes. The width is the image's
          // own, which on a scaled display can exceed the widget's.
          std::memcpy(rgb, image.constScanLine(y), static_cast<std::size_t>(image.width()) * 3);
        },
        text);
  });
}

}  // namespace trelvash

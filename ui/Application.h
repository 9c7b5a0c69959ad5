// The application object: Qt's QApplication with the program's one error report.
//
// Every event of the program, and so every handler of the window, is delivered through
// notify(). An exception that escapes a handler ends up there: the handler is abandoned, the
// error is shown in a message box (error icon, the application's title as caption, the
// message with a full stop added, an OK button), and the program goes on. The box runs its
// own event loop, so a running timer keeps delivering ticks behind it.
//
// A message can quote a file, a link, a file name or a typed value: the box shows it as plain
// text (never as markup), with control characters written as \xNN, as trelvash-batch writes
// them.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>
#include <string_view>

namespace trelvash {

/// The application's title: the window caption and the caption of the error box.
inline constexpr const char* kAppTitle = "Trelvash";

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  /// The running application object, or nullptr when the QApplication is not ours.
  static TApplication* Instance();

  /// Delivers the event; an exception escaping the receiver is reported by ShowException
  /// and the event counts as not handled.
  bool notify(QObject* receiver, QEvent* event) override;

  /// Shows the message of `error` in the error box, or hands it to errorBox when set.
  void ShowException(std::exception_ptr error);

  /// The text the error box shows for a message: the message with a full stop added
  /// (none when it ends with one already).
  static QString BoxText(const QString& message);

  /// A message as the window shows it: control characters as \xNN, the rest as it is.
  static QString PlainMessage(std::string_view message);

  /// A message box with an OK button that shows `text` as plain text, run until closed.
  static void ShowPlainBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                           QWidget* parent);

  /// Replaces the error box: receives the box's text instead (tests record it here).
  std::function<void(const QString& text)> errorBox;

  /// Errors reported so far, boxed or not.
  int reportCount = 0;
};

}  // namespace trelvash

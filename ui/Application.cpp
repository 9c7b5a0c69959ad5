#include "ui/Application.h"

#include <QMessageBox>
#include <QStyleFactory>
#include <QWidget>

#include <new>
#include <stdexcept>

namespace trelvash {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromLatin1(kAppTitle));
  setApplicationDisplayName(QString::fromLatin1(kAppTitle));
  setDesktopFileName(QStringLiteral("trelvash"));
  // One look on every desktop: the controls are laid out by pixel, and Fusion draws the
  // scroll bars with arrows and a track click that pages, as the layout expects.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) setStyle(fusion);
}

TApplication* TApplication::Instance() { return qobject_cast<TApplication*>(qApp); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  std::exception_ptr error;
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    error = std::current_exception();
  }
  // Shown outside the catch block: the box runs an event loop of its own.
  ShowException(error);
  return false;
}

QString TApplication::BoxText(const QString& message) {
  if (message.endsWith(QLatin1Char('.'))) return message;
  return message + QLatin1Char('.');
}

void TApplication::ShowException(std::exception_ptr error) {
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    message = QStringLiteral("Out of memory");
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
  }
  ++reportCount;
  const QString text = BoxText(message);
  if (errorBox) {
    errorBox(text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok,
                  activeWindow());
  box.exec();
}

}  // namespace trelvash

#include "ui/Application.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/one_line.h"

namespace trelvash {

namespace {

/// Fusion, with group boxes whose caption sits in the frame's top line, so that the client
/// area of a group box begins at its top edge as the window's layout expects.
class TLayoutStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  static constexpr int kCaptionIndent = 6;

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control == CC_GroupBox && sub == SC_GroupBoxLabel) rect.translate(kCaptionIndent, 0);
    return rect;
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameGroupBox) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    // A one-pixel frame whose top line runs through the middle of the caption.
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    const int top =
        box != nullptr && !box->title().isEmpty() ? option->fontMetrics.height() / 2 : 0;
    const QRect frame = option->rect.adjusted(0, top, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(option->palette.color(QPalette::Window).darker(140));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame);
    painter->restore();
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr || box->text.isEmpty()) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // The frame with a gap for the caption, then the caption.
    QStyleOptionGroupBox frame = *box;
    frame.subControls &= ~SC_GroupBoxLabel;
    const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    painter->save();
    painter->setClipRegion(QRegion(box->rect) - label.adjusted(-2, 0, 2, 0));
    QProxyStyle::drawComplexControl(control, &frame, painter, widget);
    painter->restore();
    QStyleOptionGroupBox caption = *box;
    caption.subControls = SC_GroupBoxLabel;
    QProxyStyle::drawComplexControl(control, &caption, painter, widget);
  }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromLatin1(kAppTitle));
  setApplicationDisplayName(QString::fromLatin1(kAppTitle));
  setDesktopFileName(QStringLiteral("trelvash"));
  // One look on every desktop: the controls are laid out by pixel, and Fusion draws the
  // scroll bars with arrows and a track click that pages, as the layout expects.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    setStyle(new TLayoutStyle(fusion));
  }
}

TApplication* TApplication::Instance() {
  return qobject_cast<TApplication*>(qApp);
}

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

QString TApplication::PlainMessage(std::string_view message) {
  // Whole, however long: the box wraps it, and its reader may want the end of a path.
  return QString::fromStdString(ShownOnOneLine(message, {.bothEndsPast = std::string_view::npos}));
}

void TApplication::ShowPlainBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                QWidget* parent) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  // Never read as markup: a file's text shows as it stands, and loads nothing.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TApplication::ShowException(std::exception_ptr error) {
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    message = QStringLiteral("Out of memory");
  } catch (const std::exception& e) {
    message = PlainMessage(e.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
  }
  ++reportCount;
  const QString text = BoxText(message);
  if (errorBox) {
    errorBox(text);
    return;
  }
  ShowPlainBox(QMessageBox::Critical, QString::fromLatin1(kAppTitle), text, activeWindow());
}

}  // namespace trelvash

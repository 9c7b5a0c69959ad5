/*
 * Builds a form's child widgets at fixed pixel places and gives each an object name, by which
 * QObject::findChild can look it up. Each factory hands back a plain pointer, but the widget
 * belongs to the parent passed in, which deletes it. No signal is connected here, so the first
 * texts and values reach no handler. A widget made after its parent is already visible stays
 * hidden until the caller shows it.
 */
#include "Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <string_view>

namespace trelvash::controls {

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  // Left to guess the format, QLabel would render text that looks like markup as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(x, y, w, h);
  return label;
}

QString ParameterTip(TParameterId id) {
  const std::string_view about = ParameterOf(id).about;
  // The length is passed along because a string_view need not end in a zero byte.
  return QString::fromUtf8(about.data(), static_cast<qsizetype>(about.size()));
}

QScrollBar* MakeScrollBar(QWidget* parent, const char* name, int x, int y, TParameterId id) {
  const TParameter& row = ParameterOf(id);
  auto* bar = new QScrollBar(Qt::Horizontal, parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setGeometry(x, y, 121, 17);
  // The range must come before the value: a new scroll bar spans 0 to 99, so a default of 120 set
  // first would be cut to 99.
  bar->setRange(row.min, row.max);
  bar->setSingleStep(1);
  // A click into the track moves by 5. The thumb keeps the style's smallest length: for
  // ranges of 100 and 180 a page of 5 is far below it.
  bar->setPageStep(row.largeStep);
  bar->setValue(row.defaultValue);
  // Scroll bars take no focus by default; with it, Tab reaches the bar and the arrow keys move it
  // by 1.
  bar->setFocusPolicy(Qt::StrongFocus);
  bar->setToolTip(ParameterTip(id));
  return bar;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const char* title) {
  auto* box = new QGroupBox(QString::fromUtf8(title), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(x, y, w, h);
  return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, 75, 25);
  // In a QDialog, push buttons are auto-default and Enter may press them; this keeps Enter out of
  // it under any parent.
  button->setAutoDefault(false);
  return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int x, int y, int w, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(x, y, w, 17);
  return box;
}

// Radio buttons exclude each other among siblings, so two independent choices need two different
// parents.
QRadioButton* MakeRadioButton(QWidget* parent, const char* name, int x, int y, const char* text) {
  auto* button = new QRadioButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, 81, 17);
  return button;
}

// The field has no validator: it accepts any text, and whoever reads it must check it.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, const char* text) {
  auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, 41, 20);
  return edit;
}

}  // namespace trelvash::controls

// The window's control factories: every control at its place (pixels, relative to its
// parent's client area), with its name; a run parameter's scroll bar with its range, default,
// track step and tooltip from the table of parameters (model/parameters.h). The form's own.
#pragma once

#include <QString>

#include "model/parameters.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace trelvash::controls {

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text);
/// What a parameter does, as its control's tooltip shows it.
QString ParameterTip(TParameterId id);
/// The scroll bar of a run parameter: its range, default and track step from the table of
/// parameters, its sentence as its tooltip.
QScrollBar* MakeScrollBar(QWidget* parent, const char* name, int x, int y, TParameterId id);
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const char* title);
QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, const char* text);
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, int x, int y, int w, const char* text);
QRadioButton* MakeRadioButton(QWidget* parent, const char* name, int x, int y, const char* text);
QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, const char* text);

}  // namespace trelvash::controls

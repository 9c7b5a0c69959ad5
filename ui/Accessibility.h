// What the window's controls tell a screen reader: every control's accessible name (what it
// is, where its caption stands beside it rather than on it) and its accessible description
// (what it does, its range and unit, its key), from one table keyed by the controls' object
// names. A control's visible text stays as it is; only the names and descriptions that Qt
// gives the assistive technologies (QAccessible) are set here.
#pragma once

class QWidget;

namespace trelvash {

/// A control's accessible name and description.
struct TControlText {
  const char* objectName;
  /// nullptr for a label, whose text is its name (a value label's name is its value).
  const char* name;
  const char* description;
};

/// The names and descriptions of the window's controls, by object name.
extern const TControlText kControlTexts[];
extern const int kControlTextCount;

/// Gives every widget under `root` (and `root` itself) whose object name the table lists its
/// accessible name and description; the items of the menus under `root` get their status
/// tip, which Qt hands on as their description. Idempotent: the form runs it for its own
/// controls, the main window again for its menus and status bar.
void DescribeControls(QWidget& root);

}  // namespace trelvash

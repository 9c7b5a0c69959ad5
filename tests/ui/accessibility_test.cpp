// The window as assistive technologies see it (QAccessible): every control of the main
// window, its menus' items included, has an accessible name and an accessible description.
#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>

#include <set>

#include "tests/ui/ui_test_support.h"
#include "ui/Accessibility.h"
#include "ui/MainWindow.h"

using namespace trelvash;
using namespace trelvash::testing;

namespace {

/// The roles of what a user works or reads: every node of these roles needs both texts.
const std::set<QAccessible::Role> kControlRoles = {
    QAccessible::PushButton, QAccessible::CheckBox,  QAccessible::RadioButton,
    QAccessible::ScrollBar,  QAccessible::Slider,    QAccessible::EditableText,
    QAccessible::ComboBox,   QAccessible::MenuItem,  QAccessible::Grouping,
    QAccessible::StaticText, QAccessible::Graphic,   QAccessible::Chart,
    QAccessible::Canvas,     QAccessible::PopupMenu, QAccessible::MenuBar,
    QAccessible::ButtonMenu, QAccessible::StatusBar,
};

QString Where(QAccessibleInterface* node) {
  QStringList path;
  for (QAccessibleInterface* at = node; at != nullptr; at = at->parent()) {
    QObject* object = at->object();
    path.prepend(object != nullptr && !object->objectName().isEmpty()
                     ? object->objectName()
                     : at->text(QAccessible::Name) + QLatin1Char('(') +
                           QString::number(at->role(), 16) + QLatin1Char(')'));
    if (path.size() > 6) break;
  }
  return path.join(QLatin1Char('/'));
}

/// Walks the accessible tree below `node`; the parts of a scroll bar (its arrows and page
/// areas) and of a combo box are Qt's own and are named by Qt.
void Walk(QAccessibleInterface* node, QStringList& unnamed, QStringList& undescribed,
          int& controls) {
  if (node == nullptr || !node->isValid()) return;
  const QAccessible::Role role = node->role();
  const bool hidden = node->state().invisible;
  if (!hidden && kControlRoles.count(role) > 0) {
    ++controls;
    // A status label without text (no GIF being recorded) says nothing and is passed over.
    const bool emptyLabel =
        role == QAccessible::StaticText && node->text(QAccessible::Name).isEmpty();
    if (!emptyLabel) {
      if (node->text(QAccessible::Name).trimmed().isEmpty()) unnamed << Where(node);
      if (node->text(QAccessible::Description).trimmed().isEmpty()) undescribed << Where(node);
    }
  }
  if (role == QAccessible::ScrollBar || role == QAccessible::ComboBox) return;
  for (int i = 0; i < node->childCount(); ++i) Walk(node->child(i), unnamed, undescribed, controls);
}

}  // namespace

class TestAccessibility : public QObject {
  Q_OBJECT

 private slots:
  void everyControlHasANameAndADescription();
  void theMenusItemsHaveANameAndADescription();
  void theTableNamesOnlyControlsThatExist();
};

void TestAccessibility::everyControlHasANameAndADescription() {
  TMainWindow window;
  window.Form().Timer1->stop();
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QStringList unnamed;
  QStringList undescribed;
  int controls = 0;
  Walk(QAccessible::queryAccessibleInterface(&window), unnamed, undescribed, controls);
  // The form's 34 widgets besides the timer, the menu bar and its menus, the status bar.
  QVERIFY2(controls >= 40, qPrintable(QString::number(controls)));
  QVERIFY2(unnamed.isEmpty(),
           qPrintable(QStringLiteral("no name: ") + unnamed.join(QStringLiteral(", "))));
  QVERIFY2(undescribed.isEmpty(),
           qPrintable(QStringLiteral("no description: ") + undescribed.join(QStringLiteral(", "))));
  // A bar is named after its caption, not after its position.
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.Form().SB_evapo);
  QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("evaporate rate"));
  // A value label's name is its value.
  QAccessibleInterface* value = QAccessible::queryAccessibleInterface(window.Form().Lbl_evapo);
  QCOMPARE(value->text(QAccessible::Name), window.Form().Lbl_evapo->text());
}

void TestAccessibility::theMenusItemsHaveANameAndADescription() {
  // The menus are closed, so the tree walk passes over their items: each menu on its own.
  TMainWindow window;
  window.Form().Timer1->stop();
  int items = 0;
  for (QMenu* menu : {window.FileMenu, window.RunMenu, window.HelpMenu}) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
    QVERIFY(node != nullptr);
    for (int i = 0; i < node->childCount(); ++i) {
      QAccessibleInterface* item = node->child(i);
      if (item->role() == QAccessible::Separator) continue;
      ++items;
      QCOMPARE(item->role(), QAccessible::MenuItem);
      QCOMPARE(item->parent()->object(), menu);
      QVERIFY2(!item->text(QAccessible::Name).isEmpty(), qPrintable(menu->title()));
      QVERIFY2(!item->text(QAccessible::Description).isEmpty(),
               qPrintable(item->text(QAccessible::Name)));
    }
  }
  // File 6, Run 4 and the 6 paces, Help 2.
  QCOMPARE(items, 18);
  // An item does what its menu entry does.
  QAccessibleInterface* step = QAccessible::queryAccessibleInterface(window.RunMenu)->child(1);
  QVERIFY(step->text(QAccessible::Name).startsWith(QStringLiteral("one step")));
  const int before = window.Form().Live().StepCount();
  step->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCOMPARE(window.Form().Live().StepCount(), before + 1);
}

void TestAccessibility::theTableNamesOnlyControlsThatExist() {
  // A control renamed in the window would lose its texts without a word.
  TMainWindow window;
  window.Form().Timer1->stop();
  for (int i = 0; i < kControlTextCount; ++i) {
    const QString name = QString::fromLatin1(kControlTexts[i].objectName);
    QVERIFY2(window.findChild<QObject*>(name) != nullptr, qPrintable(name));
  }
}

TRELVASH_UI_TEST_MAIN(TestAccessibility)
#include "accessibility_test.moc"

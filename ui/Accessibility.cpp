/*
 * Gives controls and menu items the texts a screen reader reads, by two routes. Widgets are looked
 * up by object name in one table and take their accessible name and description directly. An
 * action has no such properties, so its description, found by caption, travels in its status tip,
 * and a factory installed with QAccessible wraps each tipped menu action in an interface that
 * reads the tip back. DescribeControls drives both and depends on order: the bars need their names
 * before widgets are described, and widgets their descriptions before the menus' own items copy
 * them.
 */
#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QWidget>

#include <cstring>
#include <iterator>

namespace trelvash {

namespace {

/// A menu item's description, by its caption (without the key shown beside it).
struct TItemText {
  // Compared exactly, case and dots included. A caption changed where the menu is built must
  // change here too, or the item loses its description.
  const char* caption;
  const char* description;
};

// An item missing here gets no status tip from this table, and without a tip MenuItemFactory
// leaves it to Qt's own interface.
constexpr TItemText kItemTexts[] = {
    {"Open session...", "Opens a saved session file: its world as the session ends, paused"},
    {"Save picture...",
     "Saves the picture of the field as PNG, with the seed, the steps and "
     "the parameters in it"},
    {"Save session...", "Saves the session, which trelvash-batch --replay runs again"},
    {"Record GIF",
     "Records what the field shows as an animated GIF, until chosen again or a "
     "new setup"},
    {"New setup with seed...", "A new setup from a seed you type (0 to 4294967295)"},
    {"Quit", "Closes the window"},
    {"start / stop", "Starts or stops the run"},
    {"one step", "Runs one step"},
    {"step back", "Goes back one step"},
    {"Go to step...", "Goes to a step you type (0 to 2147483647)"},
    {"Help", "Lists the mouse actions and the keys"},
    {"About Trelvash", "The version, the licence and the libraries the program is built with"},
};

// A prefix, since the rest of the caption differs from pace to pace; the space at its end is part
// of the match.
constexpr const char* kPaceItem = "Pace: ";

// Returns a string literal, which the caller need not free or copy, or nullptr for a caption that
// neither the table nor the pace prefix covers.
const char* ItemDescription(const QString& text) {
  // Qt shows what follows a tab as the key: "one step\tAlt+Right" is looked up as "one step". A
  // text without a tab comes back whole.
  const QString caption = text.section(QLatin1Char('\t'), 0, 0);
  for (const TItemText& item : kItemTexts) {
    if (caption == QLatin1String(item.caption)) return item.description;
  }
  if (caption.startsWith(QLatin1String(kPaceItem))) {
    return "Runs the world at this pace; the chart plots every step at the slower paces";
  }
  return nullptr;
}

/// A menu's item, or a menu bar's, as Qt shows it to assistive technologies, with the item's
/// status tip as its description (Qt's own item interface gives none).
class TMenuItemAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  // The action, not the owner, goes to the base class, so object() returns the action. The owner
  // is the menu or bar that shows it, needed for geometry, visibility and the parent.
  TMenuItemAccessible(QWidget* owner, QAction* action)
      : QAccessibleObject(action), owner_(owner), action_(action) {}

  QAccessible::Role role() const override {
    return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        // The ampersand only marks the mnemonic letter on screen and would otherwise be read out.
        return QString(action_->text()).remove(QLatin1Char('&'));
      case QAccessible::Description:
        return action_->statusTip();
      case QAccessible::Accelerator:
        return action_->shortcut().toString(QKeySequence::NativeText);
      default:
        return {};
    }
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.disabled = !action_->isEnabled();
    // The null test comes before the call through owner_, so an item whose menu is gone reports
    // itself invisible.
    s.invisible = !action_->isVisible() || owner_ == nullptr || !owner_->isVisible();
    s.focusable = true;
    s.checkable = action_->isCheckable();
    s.checked = action_->isChecked();
    s.hasPopup = action_->menu() != nullptr;
    // A cast of a null owner gives nullptr, so with the owner gone both branches are skipped and
    // the item is neither focused nor selected.
    if (const auto* menu = qobject_cast<const QMenu*>(owner_.data())) {
      s.focused = s.selected = menu->activeAction() == action_;
    } else if (const auto* bar = qobject_cast<const QMenuBar*>(owner_.data())) {
      s.focused = s.selected = bar->activeAction() == action_;
    }
    return s;
  }
  // The owner gives the geometry in its own coordinates, while assistive technologies expect the
  // screen's. An item at (0, 20) in a menu whose corner is at (300, 40) is reported at (300, 60),
  // its size unchanged.
  QRect rect() const override {
    QRect r;
    if (const auto* menu = qobject_cast<const QMenu*>(owner_.data()))
      r = menu->actionGeometry(action_);
    if (const auto* bar = qobject_cast<const QMenuBar*>(owner_.data()))
      r = bar->actionGeometry(action_);
    if (owner_ == nullptr || r.isNull()) return {};
    return QRect(owner_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessibleInterface* parent() const override {
    return owner_ != nullptr ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
  }
  // A submenu is the item's single child, at index 0. child() and indexOfChild() must agree with
  // this count.
  int childCount() const override { return action_->menu() != nullptr ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    if (index != 0 || action_->menu() == nullptr) return nullptr;
    return QAccessible::queryAccessibleInterface(action_->menu());
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Compares the objects behind the interfaces rather than the interface pointers, so any
    // interface onto the submenu is recognised.
    return child != nullptr && action_->menu() != nullptr && child->object() == action_->menu()
               ? 0
               : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes the action interface lies at a different address
    // from the object's start, and a void pointer cannot be adjusted afterwards.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  // An item with a submenu offers to show it, any other item to be pressed; doAction() understands
  // both names.
  QStringList actionNames() const override {
    if (!action_->isEnabled()) return {};
    return {action_->menu() != nullptr ? showMenuAction() : pressAction()};
  }
  void doAction(const QString& name) override {
    // Tested again here because the item may have been disabled since its action names were read.
    if (!action_->isEnabled()) return;
    if (name == pressAction()) {
      action_->trigger();
    } else if (name == showMenuAction()) {
      // The owner is either a bar or a menu, so at most one of these two casts succeeds, and none
      // once the owner is gone.
      if (auto* bar = qobject_cast<QMenuBar*>(owner_.data())) bar->setActiveAction(action_);
      if (auto* menu = qobject_cast<QMenu*>(owner_.data())) menu->setActiveAction(action_);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Becomes null when the menu or bar is destroyed, which can happen while the action lives on;
  // hence the null tests above.
  QPointer<QWidget> owner_;
  QAction* action_;
};

/// Qt asks the factories for an item's interface before it makes its own.
QAccessibleInterface* MenuItemFactory(const QString&, QObject* object) {
  auto* action = qobject_cast<QAction*>(object);
  // nullptr passes the object on to Qt's other factories. Without a status tip this interface
  // would have no description to add.
  if (action == nullptr || action->statusTip().isEmpty()) return nullptr;
  // An action can be shown in several places, tool buttons included; the first menu or menu bar
  // found becomes the owner.
  for (QObject* owner : action->associatedObjects()) {
    if (qobject_cast<QMenu*>(owner) != nullptr || qobject_cast<QMenuBar*>(owner) != nullptr) {
      return new TMenuItemAccessible(static_cast<QWidget*>(owner), action);
    }
  }
  return nullptr;
}

// Works down through submenus. Running it again sets the same tips, so a menu reached twice comes
// to no harm.
void DescribeMenu(QMenu& menu) {
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    if (QMenu* sub = action->menu()) DescribeMenu(*sub);
    // An unknown caption leaves the tip as it is, so one set elsewhere survives.
    if (const char* description = ItemDescription(action->text())) {
      action->setStatusTip(QString::fromUtf8(description));
    }
  }
}

void Describe(QWidget& widget) {
  const QString name = widget.objectName();
  if (name.isEmpty()) return;
  for (int i = 0; i < kControlTextCount; ++i) {
    const TControlText& text = kControlTexts[i];
    if (name == QLatin1String(text.objectName)) {
      // A null name leaves the accessible name unset, so a value label is still read by its
      // current text.
      if (text.name != nullptr) widget.setAccessibleName(QString::fromUtf8(text.name));
      widget.setAccessibleDescription(QString::fromUtf8(text.description));
      return;
    }
  }
}

}  // namespace

// The keys must repeat the object names letter for letter, odd spellings included: with
// "SB_strenght" corrected only here, that bar would go undescribed.
const TControlText kControlTexts[] = {
    // The form: the field, the chart, the setup group.
    {"ZeichenPanel", "field",
     "The cells, shaded by their mark, and the agents. Drag with the left button to paint the "
     "strongest mark, with the right button to erase marks."},
    {"RChart1", "chart of marked cells",
     "The sum of marked cells (mark above round(evaporate rate * 10)) at every step. Right "
     "click to save the chart picture or the chart data."},
    {"GroupBox1", "setup settings", "The buttons of the run and the values of the next setup"},
    {"B_setup", "new Setup", "A new world from the number of agents and the cell size"},
    {"B_stop", "start / stop", "Starts or stops the run (Ctrl+R)"},
    {"B_oneStep", "one step", "Runs one step (Alt+Right)"},
    {"CB_mCent", "setup with ten spred centers", "Always on: it cannot be changed"},
    {"Edit_anzAg", "number of agents for setup",
     "A whole number, read by the next new setup; 0 or less gives no agents"},
    {"Lbl_TextAnzahl", nullptr, "The caption of the field before it"},
    {"Edit_size", "cell size",
     "The edge of a cell in pixels, 1 to 10, read by the next new setup: the smaller the cell, "
     "the more cells"},
    {"Label2", nullptr, "The caption of the field before it"},
    {"GroupBox2", "timesteps", "The steps since the last setup; the tooltip shows the seed"},
    {"lbl_Steps", nullptr, "The steps since the last setup"},
    // The rule and diffusion.
    {"RadioGroup1", "sniff chemicals with", "The rule by which an agent follows the marks"},
    {"rb_rulette", "rulette wheel",
     "An agent turns towards a cell of its cone drawn in proportion to the marks there"},
    {"rb_hill", "hill climbing",
     "An agent turns towards the most strongly marked cell of its cone"},
    {"CB_diffuse", "diffuse chemicals",
     "On: every step each cell takes the evaporated average of its eight neighbours. Off: each "
     "marked cell loses round(evaporate rate * 10) per step."},
    // The six parameters: each bar, its caption and its value label.
    {"TrB_thresh", "angle threshold",
     "Degrees, 0 to 180: half the width of the cone an agent sniffs, and the limit of its "
     "random turn"},
    {"Label1", nullptr, "The caption of the bar below it"},
    {"Lbl_B", nullptr, "The angle threshold in degrees"},
    {"SB_wiggle", "wiggle threshold",
     "Degrees, 0 to 180: the limit of the random turn after following marks"},
    {"Label3", nullptr, "The caption of the bar below it"},
    {"Lbl_wiggle", nullptr, "The wiggle threshold in degrees"},
    {"SB_strenght", "mark strength",
     "Mark units, 0 to 100, that an agent adds to the cell it leaves at every step"},
    {"Label5", nullptr, "The caption of the bar below it"},
    {"Lbl_strenght", nullptr, "The mark strength in mark units"},
    {"SB_evapo", "evaporate rate", "0 to 1 in steps of 0.01: how fast the marks fade"},
    {"Label6", nullptr, "The caption of the bar below it"},
    {"Lbl_evapo", nullptr, "The evaporate rate"},
    {"SB_sniff", "sniff threshold",
     "Mark units, 0 to 100: an agent that sniffs no more than this walks at random"},
    {"Label7", nullptr, "The caption of the bar below it"},
    {"Lbl_sniff", nullptr, "The sniff threshold in mark units"},
    {"SB_visible", "visibility threshold",
     "Mark units, 0 to 100: a cell marked no more than this is drawn as unmarked"},
    {"Label8", nullptr, "The caption of the bar below it"},
    {"Lbl_visible", nullptr, "The visibility threshold in mark units"},
    // The main window's menus and status bar.
    {"MenuBar", "menu bar", "Every action of the window, with its key"},
    {"StatusBar", "status bar",
     "The seed of the world, its step, the pace, and whether a GIF "
     "is being recorded"},
    {"FileMenu", "File", "Opening and saving sessions, pictures and GIFs; a seeded setup; quit"},
    {"RunMenu", "Run", "Starting, stopping and stepping the run; its pace"},
    {"HelpMenu", "Help", "The keys, and what the program is"},
    {"SeedStatus", nullptr, "The seed of the world"},
    {"StepStatus", nullptr, "The steps since the last setup"},
    {"PaceStatus", nullptr, "The pace of the run"},
    {"GifStatus", nullptr, "Whether a GIF is being recorded"},
    {"PaceBox", "pace", "The pace of the run (Ctrl+1 ... Ctrl+5)"},
};
// Taken from the array itself, so a new entry is counted without further change; users of the
// header see an array of unknown length and need this number.
const int kControlTextCount = static_cast<int>(std::size(kControlTexts));

void DescribeControls(QWidget& root) {
  // A static local's initialiser runs once, so the factory is installed on the first call and not
  // again when another root is described.
  static const bool installed = [] {
    QAccessible::installFactory(&MenuItemFactory);
    return true;
  }();
  (void)installed;
  // menuBar() and statusBar() create the bar if the window has none, so after this block both
  // exist and the search below finds them. A name already set is kept.
  if (auto* window = qobject_cast<QMainWindow*>(&root)) {
    // Qt's own bars have no names of their own.
    if (window->menuBar()->objectName().isEmpty()) {
      window->menuBar()->setObjectName(QStringLiteral("MenuBar"));
    }
    if (window->statusBar()->objectName().isEmpty()) {
      window->statusBar()->setObjectName(QStringLiteral("StatusBar"));
    }
  }
  Describe(root);
  // findChildren() searches all levels but leaves out the root, which is why the root is described
  // separately.
  for (QWidget* widget : root.findChildren<QWidget*>()) Describe(*widget);
  for (QMenu* menu : root.findChildren<QMenu*>()) {
    DescribeMenu(*menu);
    // The menu's item in the menu bar: the menu's description.
    if (!menu->accessibleDescription().isEmpty()) {
      // DescribeMenu sees only the items inside a menu, not the title in the bar. The "Help" title
      // therefore takes the text of HelpMenu here, not that of the "Help" item.
      menu->menuAction()->setStatusTip(menu->accessibleDescription());
    }
  }
}

}  // namespace trelvash

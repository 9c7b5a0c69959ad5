// The window made from the two shared tables: every parameter control shows its sentence of
// the table of parameters as its tooltip and takes its range and default from it; the menus,
// the keys and the help (F1) are those of the table of actions.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QShortcut>

#include <string>

#include "live/actions.h"
#include "model/parameters.h"
#include "ui/MainWindow.h"
#include "ui_test_support.h"

using namespace trelvash;
using namespace trelvash::testing;

namespace {

// The length is passed explicitly because a string_view need not end in a zero; an empty view
// gives an empty string.
QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

class TestTables : public QObject {
  Q_OBJECT

 private slots:
  void everyParameterControlShowsItsSentence();
  void theMenusAndKeysAreTheTableOfActions();
  void theHelpListsEveryKeyAndEveryParameter();
};

void TestTables::everyParameterControlShowsItsSentence() {
  auto form = MakeStoppedForm();
  const struct {
    QScrollBar* bar;
    TParameterId id;
  } bars[] = {{form->TrB_thresh, TParameterId::AngleThreshold},
              {form->SB_wiggle, TParameterId::WiggleThreshold},
              {form->SB_strenght, TParameterId::MarkStrength},
              {form->SB_sniff, TParameterId::SniffThreshold},
              {form->SB_visible, TParameterId::VisibilityThreshold},
              {form->SB_evapo, TParameterId::EvaporateRate}};
  // A failing QCOMPARE returns from the whole slot, so the first wrong control hides the results
  // of those after it.
  for (const auto& [bar, id] : bars) {
    const TParameter& row = ParameterOf(id);
    QCOMPARE(bar->toolTip(), FromView(row.about));
    QCOMPARE(bar->minimum(), row.min);
    QCOMPARE(bar->maximum(), row.max);
    // Holds only while the form is fresh: nothing may move a bar between MakeStoppedForm and this
    // check.
    QCOMPARE(bar->value(), row.defaultValue);
    QCOMPARE(bar->pageStep(), row.largeStep);
  }
  QCOMPARE(form->Edit_size->toolTip(), FromView(ParameterOf(TParameterId::CellSize).about));
  QCOMPARE(form->Edit_anzAg->toolTip(), FromView(ParameterOf(TParameterId::AgentCount).about));
  QCOMPARE(form->Edit_anzAg->text(),
           QString::number(ParameterOf(TParameterId::AgentCount).defaultValue));
}

void TestTables::theMenusAndKeysAreTheTableOfActions() {
  TMainWindow window;
  window.Form().Timer1->stop();
  // Both lists hold rows of menu|caption, with |key added where there is one. A menu titled &Run
  // with the action text Step, tab, F8 would give Run|Step|F8.
  QStringList shown, listed;
  for (QMenu* menu : {window.FileMenu, window.RunMenu, window.HelpMenu}) {
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      // title() and text() return copies, so the edits leave the menu alone. Only the title loses
      // its ampersand; one in an action's text must also stand in the table's caption.
      shown << menu->title().remove(QLatin1Char('&')) + QLatin1Char('|') +
                   action->text().replace(QLatin1Char('\t'), QLatin1Char('|'));
    }
  }
  for (const live::TAction& action : live::kActions) {
    QString row = FromView(action.menu) + QLatin1Char('|') + FromView(action.caption);
    if (!action.key.empty()) {
      // Native spelling, because that is how the menu text is expected to show the key on each
      // platform.
      row +=
          QLatin1Char('|') + QKeySequence(FromView(action.key)).toString(QKeySequence::NativeText);
      // Its key is the form's, once.
      int keys = 0;
      // Two enabled shortcuts with the same key and overlapping context are ambiguous to Qt, and
      // neither would send activated(), hence exactly one.
      for (QShortcut* s : window.Form().findChildren<QShortcut*>()) {
        if (s->key() == QKeySequence(FromView(action.key))) ++keys;
      }
      QCOMPARE(keys, 1);
      QVERIFY(window.Form().KeyOf(action.name) != nullptr);
    }
    listed << row;
  }
  // Order counts too: the table must run through File, Run and Help in the order the menus show
  // their actions.
  QCOMPARE(shown, listed);
}

void TestTables::theHelpListsEveryKeyAndEveryParameter() {
  const QString help = TForm1::HelpText();
  for (const live::TAction& action : live::kActions) {
    if (action.key.empty()) continue;
    // The two spaces and the colon delimit the key, so F1 is not found in a line for F10, nor S in
    // one for Ctrl+S. The key is spelled as in the table here, not natively.
    QVERIFY2(help.contains(QStringLiteral("  ") + FromView(action.key) + QStringLiteral(": ")),
             action.name.data());
  }
  // Required by its own literal, whether or not the table has a row for Escape.
  QVERIFY(help.contains(QStringLiteral("  Escape: ")));
  for (const TParameter& row : kParameters) {
    QVERIFY2(help.contains(FromView(row.label) + QStringLiteral(": ") + FromView(row.about)),
             row.name.data());
  }
}

TRELVASH_UI_TEST_MAIN(TestTables)
#include "tables_test.moc"

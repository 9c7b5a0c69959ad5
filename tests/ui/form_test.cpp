// The main window: its controls, the value labels and the run parameters the steps read,
// the cell-size clamp, the run cycle's buttons and timer, setup failures and the error box.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cstring>
#include <limits>

#include "tests/ui/ui_test_support.h"

using trelvash::TApplication;
using trelvash::TForm1;
using trelvash::testing::MakeStoppedForm;
using trelvash::testing::TErrorRecorder;

namespace {

// Tries the widget types in turn and returns the text of the first that fits. QAbstractButton
// covers the push buttons, radio buttons and check boxes in one branch. Scroll bars and the
// drawing panel fit none and give a null string, which QCOMPARE treats as equal to the empty
// caption in their rows.
QString Caption(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<const trelvash::TLineChart*>(w)) return c->Caption();
  return QString();
}

/// The text written with the window's decimal separator.
QString WithSeparator(const TForm1& form, QString text) {
  // The expected texts in the tables are written with a point, so "0.05" becomes "0,05" on a form
  // whose separator is a comma. Texts without a point pass through unchanged, which lets one
  // comparison serve whole numbers and rates alike.
  return text.replace(QLatin1Char('.'), QLatin1Char(form.DecimalSeparator()));
}

// Returns the named parameter as a long double, so that one "value" column can serve the
// whole-number thresholds and the evaporation rate. The whole numbers used here, 0 to 180, are
// held exactly, so the caller may compare with == and needs no tolerance.
long double Field(const trelvash::RunParams& p, const QString& name) {
  if (name == "angleThreshold") return p.angleThreshold;
  if (name == "wiggleThreshold") return p.wiggleThreshold;
  if (name == "markStrength") return p.markStrength;
  if (name == "sniffThreshold") return p.sniffThreshold;
  if (name == "visibilityThreshold") return p.visibilityThreshold;
  if (name == "evaporateRate") {
    // The rate as the processor's long double, which holds the same 80-bit value.
    long double v = 0;
    // The value is put together byte by byte: eight bytes of significand at the low end, then two
    // bytes of sign and exponent. This relies on the little-endian x87 layout of long double. For
    // 0.5 the parts are 0x8000000000000000 and 0x3FFE. Starting from v = 0 means the bytes beyond
    // the tenth hold no leftovers.
    const std::uint64_t significand = p.evaporateRate.Significand();
    const std::uint16_t signExponent = p.evaporateRate.SignExponent();
    std::memcpy(&v, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExponent, 2);
    return v;
  }
  // qFatal ends the program, so a misspelt field name in a data row cannot pass as a parameter of
  // 0.
  qFatal("unknown field");
  return 0;
}

/// Types into a line edit as a user would, after selecting what it holds.
void TypeOver(QLineEdit* edit, const QString& text) {
  // With everything selected, the first key replaces the old text and the later ones append. The
  // edit changes once per key, so typing "3.5" over "7" passes through "3", "3." and "3.5", and
  // the change handler sees each of them. The error lists in editSize_data depend on this.
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// Where the style puts one part of a scroll bar (an arrow, the track, the thumb).
QRect ScrollBarPart(QScrollBar* bar, QStyle::SubControl part) {
  // QScrollBar's own initStyleOption is protected, so the option is filled by hand from the bar's
  // public state. The rectangle returned is in the bar's coordinates and holds for the current
  // value; once the thumb moves, the track parts on either side of it change too.
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->value();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.subControls = QStyle::SC_All;
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after, which then runs once per row. The tests that need a window build
// their own, so world, chart and timer start fresh each time. What outlives a test is
// process-wide: the default QLocale and the application's report count, which is why those are
// handled relative to their earlier state.
class TestForm : public QObject {
  Q_OBJECT

 private slots:
  // --- the window and its controls ------------------------------------------------------
  void controls_data();
  void controls();
  void scrollBarSettings_data();
  void scrollBarSettings();
  void window();
  void controlsKeepTheirPlacesOnResize();
  void tabOrder();
  void radioButtonsFormOneGroup();
  void checkBoxes();

  // --- value labels and run parameters --------------------------------------------------
  void labelsAfterFormCreate();
  void scrollBarLabelAndParameter_data();
  void scrollBarLabelAndParameter();
  void scrollBarArrowAndTrack();
  void scrollBarThumbIsPlain();
  void decimalCommaLocale();
  void valueLabelGrowsWithItsText();
  void diffuseSwitchReadAtEachStep();

  // --- the cell-size field -----------------------------------------------------------------
  void editSize_data();
  void editSize();
  void editSizeCleared();
  void editSizeChangeAloneLeavesTheWorld();

  // --- run cycle ---------------------------------------------------------------------------
  void timerRunsFromTheStart();
  void oneStep();
  void startStopTwiceKeepsRunning();
  void newSetupWhileRunning();
  void newSetupWhileStopped();
  void agentCountZeroOrLess_data();
  void agentCountZeroOrLess();

  // --- failures ----------------------------------------------------------------------------
  void setupFailsOnCellSize_data();
  void setupFailsOnCellSize();
  void setupFailsOnAgentCount();
  void setupOutOfMemory();
  void errorBoxShowsWhileTheRunGoesOn();
  void boxText();
};

// ----------------------------------------------------------------------------------------

void TestForm::controls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("sizedToText");  // value labels: only the left edge is fixed

  // The row's tag is also the control's object name: controls() looks the widget up by
  // currentDataTag(). A caption of nullptr becomes a null QString and switches the caption check
  // off, whereas "" becomes an empty one and is still compared.
  auto row = [](const char* name, const char* kind, const char* parent, QRect r,
                const char* caption, bool sized = false) {
    QTest::newRow(name) << kind << parent << r << QString::fromUtf8(caption) << sized;
  };
  // In a row marked true, the width of 15 is not compared. The label must be as wide as its size
  // hint instead, so just the position and the height of 12 count from this rectangle.
  row("Lbl_B", "QLabel", "Form1", {530, 277, 15, 12}, "45 Grad", true);
  row("Label1", "QLabel", "Form1", {442, 277, 76, 12}, "angle threshold :");
  row("Lbl_wiggle", "QLabel", "Form1", {530, 325, 15, 12}, "40 Grad", true);
  row("Label3", "QLabel", "Form1", {442, 325, 81, 12}, "wiggle threshold :");
  row("Lbl_strenght", "QLabel", "Form1", {530, 373, 15, 12}, "20", true);
  row("Label5", "QLabel", "Form1", {442, 373, 70, 12}, "mark strenght :");
  // No caption is given because the text holds the decimal separator, which depends on the locale;
  // labelsAfterFormCreate checks it with the form's own separator.
  row("Lbl_evapo", "QLabel", "Form1", {674, 373, 15, 12}, nullptr, true);
  row("Label6", "QLabel", "Form1", {578, 373, 72, 12}, "evaporate rate :");
  row("Lbl_sniff", "QLabel", "Form1", {674, 325, 15, 12}, "10", true);
  row("Label7", "QLabel", "Form1", {578, 325, 70, 12}, "sniff threshold :");
  row("Lbl_visible", "QLabel", "Form1", {674, 277, 15, 12}, "3", true);
  row("Label8", "QLabel", "Form1", {578, 277, 87, 12}, "visibility threshold :");
  row("ZeichenPanel", "trelvash::TDrawingPanel", "Form1", {8, 9, 404, 404}, "");
  row("RChart1", "trelvash::TLineChart", "Form1", {8, 416, 721, 249},
      "sum of marked cells [mark-value > round(evaporate-rate*10)]");
  row("TrB_thresh", "QScrollBar", "Form1", {440, 296, 121, 17}, "");
  row("SB_wiggle", "QScrollBar", "Form1", {440, 344, 121, 17}, "");
  row("RadioGroup1", "QGroupBox", "Form1", {440, 192, 257, 49}, "sniff chemicals with");
  // The radio buttons are children of the form and not of RadioGroup1, so their positions count
  // from the form: (448, 216) lies inside the frame that starts at (440, 192). Controls parented
  // to GroupBox1 count from that box, which is why B_setup stands at (6, 16).
  row("rb_rulette", "QRadioButton", "Form1", {448, 216, 81, 17}, "rulette wheel");
  row("GroupBox1", "QGroupBox", "Form1", {440, 8, 257, 129}, "setup settings");
  row("Lbl_TextAnzahl", "QLabel", "GroupBox1", {54, 76, 129, 12}, ": number of agents for setup");
  row("Label2", "QLabel", "GroupBox1", {54, 100, 127, 12}, ": cell size -> number of cells ");
  row("B_setup", "QPushButton", "GroupBox1", {6, 16, 75, 25}, "new Setup");
  row("B_stop", "QPushButton", "GroupBox1", {86, 16, 75, 25}, "start / stop");
  row("B_oneStep", "QPushButton", "GroupBox1", {166, 16, 75, 25}, "one step");
  row("CB_mCent", "QCheckBox", "GroupBox1", {8, 48, 161, 17}, "setup with ten spred centers");
  row("Edit_anzAg", "QLineEdit", "GroupBox1", {8, 72, 41, 20}, "175");
  row("Edit_size", "QLineEdit", "GroupBox1", {8, 96, 41, 20}, "7");
  row("rb_hill", "QRadioButton", "Form1", {576, 216, 81, 17}, "hill climbing");
  row("GroupBox2", "QGroupBox", "Form1", {440, 144, 257, 41}, "timesteps");
  row("lbl_Steps", "QLabel", "GroupBox2", {72, 18, 39, 12}, "lbl_Steps");
  row("CB_diffuse", "QCheckBox", "Form1", {448, 248, 105, 17}, "diffuse chemicals");
  row("SB_strenght", "QScrollBar", "Form1", {440, 392, 121, 17}, "");
  row("SB_evapo", "QScrollBar", "Form1", {576, 392, 121, 17}, "");
  row("SB_sniff", "QScrollBar", "Form1", {576, 344, 121, 17}, "");
  row("SB_visible", "QScrollBar", "Form1", {576, 296, 121, 17}, "");
}

void TestForm::controls() {
  QFETCH(QString, kind);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  QFETCH(bool, sizedToText);

  TForm1 form;
  // The timer is already active when the constructor returns. It is stopped so that no step can
  // replace the initial text of lbl_Steps, which one of the rows expects.
  form.Timer1->stop();
  auto* w = form.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
  QVERIFY(w != nullptr);
  QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
  QCOMPARE(w->parentWidget()->objectName(), parent);
  if (sizedToText) {
    QCOMPARE(w->pos(), geometry.topLeft());
    QCOMPARE(w->height(), geometry.height());
    QCOMPARE(w->width(), w->sizeHint().width());
  } else {
    QCOMPARE(w->geometry(), geometry);
  }
  // The test is on null and not on empty: an empty caption in a row is a real expectation, for
  // example that the drawing panel has no text.
  if (!caption.isNull()) QCOMPARE(Caption(w), caption);
  // The form is never shown here, so isVisible() would be false for every child. isVisibleTo()
  // asks whether the control would appear once the form does, and so catches one that was hidden
  // explicitly.
  QVERIFY(w->isVisibleTo(&form));
}

void TestForm::scrollBarSettings_data() {
  QTest::addColumn<int>("maximum");
  QTest::addColumn<int>("position");
  QTest::newRow("TrB_thresh") << 180 << 45;
  QTest::newRow("SB_wiggle") << 180 << 40;
  QTest::newRow("SB_strenght") << 100 << 20;
  QTest::newRow("SB_evapo") << 100 << 13;
  QTest::newRow("SB_sniff") << 100 << 10;
  QTest::newRow("SB_visible") << 100 << 3;
}

// Each position is the start value that labelsAfterFormCreate then finds in the labels, for
// example 45 as "45 Grad" and 13 as 0.13. The steps of 1 and 5 are what scrollBarArrowAndTrack
// counts with. Changing a default therefore means changing these tests together.
void TestForm::scrollBarSettings() {
  QFETCH(int, maximum);
  QFETCH(int, position);
  TForm1 form;
  form.Timer1->stop();
  auto* bar = form.findChild<QScrollBar*>(QString::fromLatin1(QTest::currentDataTag()));
  QVERIFY(bar != nullptr);
  QCOMPARE(bar->orientation(), Qt::Horizontal);
  QCOMPARE(bar->minimum(), 0);
  QCOMPARE(bar->maximum(), maximum);
  QCOMPARE(bar->value(), position);
  QCOMPARE(bar->singleStep(), 1);
  QCOMPARE(bar->pageStep(), 5);
  QVERIFY(bar->focusPolicy() & Qt::TabFocus);
}

void TestForm::window() {
  TForm1 form;
  form.Timer1->stop();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.windowTitle(), QStringLiteral("Trelvash"));
  // The off-screen platform has no frame: outer and client size are one.
  QCOMPARE(form.frameGeometry(), QRect(0, 0, 750, 700));
  QCOMPARE(form.font().pixelSize(), 10);
  // font() returns what was asked for, while QFontInfo returns the family the system really
  // supplied. The text widths depend on the latter, so a missing font shows up here with its
  // substitute's name in the message.
  const QString family = QFontInfo(form.font()).family();
  QVERIFY2(family.startsWith(QStringLiteral("DejaVu Sans")), qPrintable(family));
  QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
  QVERIFY(form.autoFillBackground());
  // Every control uses the window's font.
  QCOMPARE(form.Label1->font().pixelSize(), 10);
  QCOMPARE(form.B_setup->font().pixelSize(), 10);
  // The mask drops the vertical alignment bits, so the comparison is about the horizontal part
  // alone.
  QCOMPARE(form.lbl_Steps->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  // The right-to-left direction belongs to this label and must not spread; the next check makes
  // sure the window itself stays left-to-right.
  QCOMPARE(form.lbl_Steps->layoutDirection(), Qt::RightToLeft);
  QCOMPARE(form.layoutDirection(), Qt::LeftToRight);
  QCOMPARE(form.Timer1->interval(), 1);
  QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);
  QVERIFY(form.ZeichenPanel->isEnabled());
}

void TestForm::controlsKeepTheirPlacesOnResize() {
  TForm1 form;
  form.Timer1->stop();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QHash<QString, QRect> before;
  for (QWidget* w : form.findChildren<QWidget*>()) {
    // Widgets are found again by object name after the resize, so those without a name cannot be
    // tracked and are left out.
    if (!w->objectName().isEmpty()) before.insert(w->objectName(), w->geometry());
  }
  // Guards the loops below: with an empty or nearly empty map they would compare nothing and the
  // test would still pass.
  QVERIFY(before.size() >= 30);
  // One size is larger and one smaller than the 750 by 700 window, so anchoring to the right or
  // bottom edge, stretching and squeezing would all show. At 300 by 200 many controls lie outside
  // the window and must still keep their geometry.
  for (QSize size : {QSize(1000, 900), QSize(300, 200)}) {
    form.resize(size);
    QCoreApplication::processEvents();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
      QCOMPARE(form.findChild<QWidget*>(it.key())->geometry(), it.value());
    }
  }
}

void TestForm::tabOrder() {
  TForm1 form;
  form.Timer1->stop();
  const QStringList expected = {"TrB_thresh", "SB_wiggle", "rb_rulette", "B_setup",
                                "B_stop",     "B_oneStep", "CB_mCent",   "Edit_anzAg",
                                "Edit_size",  "rb_hill",   "CB_diffuse", "SB_strenght",
                                "SB_evapo",   "SB_sniff",  "SB_visible"};
  QStringList chain;
  QWidget* w = form.TrB_thresh;
  // The focus chain is a ring, so the walk ends when it returns to its start. It also passes
  // widgets that take no focus, such as frames and labels; filtering by the expected names leaves
  // just the order to compare. The start must be the first expected name, or the two lists would
  // be rotated against each other.
  do {
    if (expected.contains(w->objectName())) chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w != form.TrB_thresh);
  QCOMPARE(chain, expected);
  // The panel, the chart and the frames are no tab stops; the disabled check box is passed.
  for (QWidget* noStop : std::initializer_list<QWidget*>{
           form.ZeichenPanel, form.RChart1, form.RadioGroup1, form.GroupBox1, form.GroupBox2}) {
    QVERIFY2(!(noStop->focusPolicy() & Qt::TabFocus), qPrintable(noStop->objectName()));
  }
  // Of the two radio buttons only the checked one is a tab stop.
  QVERIFY(form.rb_hill->focusPolicy() & Qt::TabFocus);
  QVERIFY(!(form.rb_rulette->focusPolicy() & Qt::TabFocus));
  // Checking the other button must move the tab stop along with the check mark, so both policies
  // are tested again with the roles swapped.
  form.rb_rulette->click();
  QVERIFY(form.rb_rulette->focusPolicy() & Qt::TabFocus);
  QVERIFY(!(form.rb_hill->focusPolicy() & Qt::TabFocus));
}

void TestForm::radioButtonsFormOneGroup() {
  auto form = MakeStoppedForm();
  QVERIFY(form->rb_hill->isChecked());
  QVERIFY(!form->rb_rulette->isChecked());
  // ReadRunParams() reads the controls directly, with no step needed. Live().RunParameters() holds
  // what the last step ran with, so the checks below need a click on B_oneStep after each change
  // of the radio buttons.
  QCOMPARE(form->ReadRunParams().sniffRule, trelvash::TSniffRule::HillClimbing);

  QTest::mouseClick(form->rb_rulette, Qt::LeftButton);
  QVERIFY(form->rb_rulette->isChecked());
  QVERIFY(!form->rb_hill->isChecked());
  QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
  QCOMPARE(form->Live().RunParameters().sniffRule, trelvash::TSniffRule::RouletteWheel);

  QTest::mouseClick(form->rb_hill, Qt::LeftButton);
  QVERIFY(form->rb_hill->isChecked());
  QVERIFY(!form->rb_rulette->isChecked());
  QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
  QCOMPARE(form->Live().RunParameters().sniffRule, trelvash::TSniffRule::HillClimbing);

  // Clicking the checked one leaves one checked.
  QTest::mouseClick(form->rb_hill, Qt::LeftButton);
  QVERIFY(form->rb_hill->isChecked());
  QVERIFY(!form->rb_rulette->isChecked());
}

void TestForm::checkBoxes() {
  auto form = MakeStoppedForm();
  QVERIFY(form->CB_mCent->isChecked());
  // The box is checked but disabled, so the click below must not change it. CB_diffuse is the
  // counterpart that the user may switch.
  QVERIFY(!form->CB_mCent->isEnabled());
  QTest::mouseClick(form->CB_mCent, Qt::LeftButton);
  QVERIFY(form->CB_mCent->isChecked());
  QVERIFY(form->CB_diffuse->isChecked());
  QVERIFY(form->CB_diffuse->isEnabled());
}

// ----------------------------------------------------------------------------------------

void TestForm::labelsAfterFormCreate() {
  TForm1 form;
  form.Timer1->stop();
  QCOMPARE(form.Lbl_B->text(), QStringLiteral("45 Grad"));
  QCOMPARE(form.Lbl_wiggle->text(), QStringLiteral("40 Grad"));
  QCOMPARE(form.Lbl_strenght->text(), QStringLiteral("20"));
  QCOMPARE(form.Lbl_evapo->text(), WithSeparator(form, QStringLiteral("0.13")));
  QCOMPARE(form.Lbl_sniff->text(), QStringLiteral("10"));
  QCOMPARE(form.Lbl_visible->text(), QStringLiteral("3"));
  QCOMPARE(form.lbl_Steps->text(), QStringLiteral("lbl_Steps"));
  // The world exists and the chart was reset at step 0.
  QVERIFY(form.Live().World().HasWorld());
  // The grid widths expected in these tests agree with the panel's 404 pixels divided by the cell
  // size and rounded to the nearest whole number: 404 / 7 = 57.7 gives 58, 404 / 3 = 134.7 gives
  // 135, 404 / 5 = 80.8 gives 81 and 404 / 10 = 40.4 gives 40.
  QCOMPARE(form.Live().World().cellsX, 58);
  QCOMPARE(static_cast<int>(form.Live().World().agents.size()), 175);

  // The first step reads the defaults.
  form.B_oneStepClick();
  const trelvash::RunParams& p = form.Live().RunParameters();
  QCOMPARE(p.angleThreshold, 45);
  QCOMPARE(p.wiggleThreshold, 40);
  QCOMPARE(p.markStrength, 20);
  QCOMPARE(p.sniffThreshold, 10);
  QCOMPARE(p.visibilityThreshold, 3);
  QVERIFY(p.evaporateRate == 0.13L);
  QCOMPARE(p.sniffRule, trelvash::TSniffRule::HillClimbing);
  QVERIFY(p.diffuseOn);
  QCOMPARE(form.lbl_Steps->text(), QStringLiteral("1"));
}

// Each row moves one bar and names the label and the parameter that must follow. The ends of the
// ranges are included for several bars, since 0 and the maximum are where clamping or a missing
// digit would show.
void TestForm::scrollBarLabelAndParameter_data() {
  QTest::addColumn<QString>("bar");
  QTest::addColumn<int>("position");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("field");
  QTest::addColumn<long double>("value");

  QTest::newRow("angle 0") << "TrB_thresh" << 0 << "Lbl_B"
                           << "0 Grad"
                           << "angleThreshold" << 0.0L;
  QTest::newRow("angle 180") << "TrB_thresh" << 180 << "Lbl_B"
                             << "180 Grad"
                             << "angleThreshold" << 180.0L;
  QTest::newRow("wiggle 7") << "SB_wiggle" << 7 << "Lbl_wiggle"
                            << "7 Grad"
                            << "wiggleThreshold" << 7.0L;
  QTest::newRow("wiggle 180") << "SB_wiggle" << 180 << "Lbl_wiggle"
                              << "180 Grad"
                              << "wiggleThreshold" << 180.0L;
  QTest::newRow("strength 0") << "SB_strenght" << 0 << "Lbl_strenght"
                              << "0"
                              << "markStrength" << 0.0L;
  QTest::newRow("strength 100") << "SB_strenght" << 100 << "Lbl_strenght"
                                << "100"
                                << "markStrength" << 100.0L;
  QTest::newRow("sniff 0") << "SB_sniff" << 0 << "Lbl_sniff"
                           << "0"
                           << "sniffThreshold" << 0.0L;
  QTest::newRow("sniff 100") << "SB_sniff" << 100 << "Lbl_sniff"
                             << "100"
                             << "sniffThreshold" << 100.0L;
  QTest::newRow("visible 0") << "SB_visible" << 0 << "Lbl_visible"
                             << "0"
                             << "visibilityThreshold" << 0.0L;
  QTest::newRow("visible 55") << "SB_visible" << 55 << "Lbl_visible"
                              << "55"
                              << "visibilityThreshold" << 55.0L;
  // The rate is the position divided by 100, shown without trailing zeros: 5 gives "0.05", 10
  // gives "0.1", 50 gives "0.5" and 100 gives "1". The expected values carry the L suffix because
  // most of them have no exact binary form, and a double such as 0.05 widened to long double would
  // be a different number.
  QTest::newRow("evapo 0") << "SB_evapo" << 0 << "Lbl_evapo"
                           << "0"
                           << "evaporateRate" << 0.0L;
  QTest::newRow("evapo 5") << "SB_evapo" << 5 << "Lbl_evapo"
                           << "0.05"
                           << "evaporateRate" << 0.05L;
  QTest::newRow("evapo 10") << "SB_evapo" << 10 << "Lbl_evapo"
                            << "0.1"
                            << "evaporateRate" << 0.1L;
  QTest::newRow("evapo 15") << "SB_evapo" << 15 << "Lbl_evapo"
                            << "0.15"
                            << "evaporateRate" << 0.15L;
  QTest::newRow("evapo 29") << "SB_evapo" << 29 << "Lbl_evapo"
                            << "0.29"
                            << "evaporateRate" << 0.29L;
  QTest::newRow("evapo 50") << "SB_evapo" << 50 << "Lbl_evapo"
                            << "0.5"
                            << "evaporateRate" << 0.5L;
  QTest::newRow("evapo 99") << "SB_evapo" << 99 << "Lbl_evapo"
                            << "0.99"
                            << "evaporateRate" << 0.99L;
  QTest::newRow("evapo 100") << "SB_evapo" << 100 << "Lbl_evapo"
                             << "1"
                             << "evaporateRate" << 1.0L;
}

void TestForm::scrollBarLabelAndParameter() {
  QFETCH(QString, bar);
  QFETCH(int, position);
  QFETCH(QString, label);
  QFETCH(QString, text);
  QFETCH(QString, field);
  QFETCH(long double, value);

  auto form = MakeStoppedForm();
  auto* scrollBar = form->findChild<QScrollBar*>(bar);
  auto* valueLabel = form->findChild<QLabel*>(label);
  scrollBar->setValue(position);
  // The label must be right straight after setValue(), before any event is processed, since the
  // bar's change signal updates it within that call.
  QCOMPARE(valueLabel->text(), WithSeparator(*form, text));
  // The next step runs with the new value...
  QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
  // The comparison is exact on purpose. For the rate it demands the same 80-bit value as the
  // literal in the row, so a detour through double would fail for a position such as 29.
  QVERIFY2(Field(form->Live().RunParameters(), field) == value, qPrintable(field));
  // ...and a step reads afresh: back to where it was for the step after.
  scrollBar->setValue(position == 0 ? 1 : 0);
  QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
  QVERIFY(Field(form->Live().RunParameters(), field) != value);
}

void TestForm::scrollBarArrowAndTrack() {
  auto form = MakeStoppedForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QScrollBar* bar = form->SB_strenght;

  // Actions: arrow +-1, track +-5, kept within 0..max.
  bar->setValue(50);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QCOMPARE(bar->value(), 51);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCOMPARE(bar->value(), 56);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  QCOMPARE(bar->value(), 50);
  bar->setValue(98);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCOMPARE(bar->value(), 100);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QCOMPARE(bar->value(), 100);
  bar->setValue(3);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  QCOMPARE(bar->value(), 0);
  QCOMPARE(form->Lbl_strenght->text(), QStringLiteral("0"));
  form->TrB_thresh->setValue(179);
  form->TrB_thresh->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCOMPARE(form->TrB_thresh->value(), 180);

  // Real clicks: on the right arrow, then into the track right of the thumb.
  bar->setValue(50);
  // The parts are measured after the value is set to 50, because the track to the right of the
  // thumb begins where the thumb ends. Both are taken before the first click; moving on to 51
  // hardly shifts the thumb, so the centre of that stretch is still track and the second click
  // pages by 5.
  const QRect addLine = ScrollBarPart(bar, QStyle::SC_ScrollBarAddLine);
  const QRect addPage = ScrollBarPart(bar, QStyle::SC_ScrollBarAddPage);
  QVERIFY(!addLine.isEmpty());
  QVERIFY(!addPage.isEmpty());
  QTest::mouseClick(bar, Qt::LeftButton, {}, addLine.center());
  QCOMPARE(bar->value(), 51);
  QCOMPARE(form->Lbl_strenght->text(), QStringLiteral("51"));
  QTest::mouseClick(bar, Qt::LeftButton, {}, addPage.center());
  QCOMPARE(bar->value(), 56);
  QCOMPARE(form->Lbl_strenght->text(), QStringLiteral("56"));
}

void TestForm::scrollBarThumbIsPlain() {
  // The thumb does not stand for a page: it has the same length on every bar, whatever
  // the range, the style's smallest.
  TForm1 form;
  form.Timer1->stop();
  QList<int> lengths;
  // The two bars have different ranges, 180 and 100, yet their thumbs must be equally wide and as
  // wide as the style's minimum slider length.
  for (QScrollBar* bar : {form.TrB_thresh, form.SB_evapo}) {
    lengths << ScrollBarPart(bar, QStyle::SC_ScrollBarSlider).width();
  }
  QCOMPARE(lengths.at(0), lengths.at(1));
  QCOMPARE(lengths.at(0), form.TrB_thresh->style()->pixelMetric(QStyle::PM_ScrollBarSliderMin,
                                                                nullptr, form.TrB_thresh));
}

void TestForm::decimalCommaLocale() {
  const QLocale saved;
  // The German locale has to be set before the form is built, because the form takes its decimal
  // separator during construction.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    TForm1 form;
    form.Timer1->stop();
    QCOMPARE(form.DecimalSeparator(), ',');
    QCOMPARE(form.Lbl_evapo->text(), QStringLiteral("0,13"));
    form.B_oneStepClick();
    // The rate reaches the step by way of the label text, so "0,13" must be read back with the
    // same comma it was written with. If writing and reading used different separators, this would
    // no longer give 0.13.
    QVERIFY(form.Live().RunParameters().evaporateRate == 0.13L);
    form.SB_evapo->setValue(5);
    QCOMPARE(form.Lbl_evapo->text(), QStringLiteral("0,05"));
    // The separator was taken at start: a later change of the locale does not break the
    // reading of the label.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    form.B_oneStepClick();
    // Position 5 was written as "0,05" while the default locale was German. The step now runs
    // under an English default and must still read 0.05, which works because the form keeps its
    // own separator.
    QVERIFY(form.Live().RunParameters().evaporateRate == 0.05L);
  }
  QLocale::setDefault(saved);
}

void TestForm::valueLabelGrowsWithItsText() {
  auto form = MakeStoppedForm();
  // Compares "5 Grad" with "180 Grad". The longer text must widen the label to the right while its
  // left edge stays at 530, or the text would be cut off or drift from its bar.
  form->TrB_thresh->setValue(5);
  const int narrow = form->Lbl_B->width();
  form->TrB_thresh->setValue(180);
  QVERIFY(form->Lbl_B->width() > narrow);
  QCOMPARE(form->Lbl_B->x(), 530);
  QVERIFY(form->Lbl_B->width() >= form->Lbl_B->sizeHint().width());
}

// Both steps use the same form and world, so the changed result can come from nothing but the
// check box being read again at the second step.
void TestForm::diffuseSwitchReadAtEachStep() {
  auto form = MakeStoppedForm();
  form->B_oneStepClick();
  QVERIFY(form->Live().RunParameters().diffuseOn);
  QTest::mouseClick(form->CB_diffuse, Qt::LeftButton);
  QVERIFY(!form->CB_diffuse->isChecked());
  form->B_oneStepClick();
  QVERIFY(!form->Live().RunParameters().diffuseOn);
}

// ----------------------------------------------------------------------------------------

void TestForm::editSize_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("finalText");
  QTest::addColumn<QStringList>("errors");

  // The errors column lists one entry per key that leaves an unreadable text, in typing order.
  // Here "1" is valid and in range, then "12" exceeds the upper limit and the field rewrites
  // itself to "10", without an error.
  QTest::newRow("12 becomes 10") << "12"
                                 << "10" << QStringList();
  QTest::newRow("0 becomes 1") << "0"
                               << "1" << QStringList();
  QTest::newRow("10 stays") << "10"
                            << "10" << QStringList();
  QTest::newRow("99 becomes 10") << "99"
                                 << "10" << QStringList();
  // The minus sign alone is not a number and is reported. With the 5 added the text reads as -5,
  // which is valid but below the lower limit, so it becomes "1".
  QTest::newRow("-5: error for the minus, then 1")
      << "-5"
      << "1" << QStringList{"'-' is not a valid integer value."};
  QTest::newRow("letters keep their text")
      << "x"
      << "x" << QStringList{"'x' is not a valid integer value."};
  // "3" is accepted silently; the point makes the text unreadable and the 5 does not mend it, so
  // two errors follow. Unreadable text is left as typed and is not clamped.
  QTest::newRow("decimal number") << "3.5"
                                  << "3.5"
                                  << QStringList{"'3.' is not a valid integer value.",
                                                 "'3.5' is not a valid integer value."};
  // A leading $ marks a hexadecimal number. $A is 10 and within the limits, so the text stays as
  // typed; $B in the next row is 11 and is replaced by the decimal "10".
  QTest::newRow("hexadecimal 10 is accepted")
      << "$A"
      << "$A" << QStringList{"'$' is not a valid integer value."};
  QTest::newRow("hexadecimal 11 becomes 10")
      << "$B"
      << "10" << QStringList{"'$' is not a valid integer value."};
}

void TestForm::editSize() {
  QFETCH(QString, typed);
  QFETCH(QString, finalText);
  QFETCH(QStringList, errors);

  auto form = MakeStoppedForm();
  // The recorder is created after the form, so its list covers the typing and nothing from the
  // form's construction.
  TErrorRecorder recorder;
  TypeOver(form->Edit_size, typed);
  QCOMPARE(form->Edit_size->text(), finalText);
  QCOMPARE(recorder.texts, errors);
}

void TestForm::editSizeCleared() {
  auto form = MakeStoppedForm();
  TErrorRecorder recorder;
  form->Edit_size->selectAll();
  // Deleting the selection is a single change, from "7" to the empty text, so exactly one error is
  // expected. The final count of 1 shows that the valid "4" typed afterwards adds none.
  QTest::keyClick(form->Edit_size, Qt::Key_Backspace);
  QCOMPARE(form->Edit_size->text(), QString());
  QCOMPARE(recorder.texts, QStringList{"'' is not a valid integer value."});
  // Typing goes on normally after the error.
  QTest::keyClicks(form->Edit_size, "4");
  QCOMPARE(form->Edit_size->text(), QStringLiteral("4"));
  QCOMPARE(recorder.texts.size(), 1);
}

void TestForm::editSizeChangeAloneLeavesTheWorld() {
  auto form = MakeStoppedForm();
  TypeOver(form->Edit_size, "3");
  // Editing the field changes just its text; cell size and grid stay in step with the existing
  // world until a setup reads the field. Otherwise the cells already built would no longer match
  // the geometry.
  QCOMPARE(form->Live().World().cellSize, 7);
  QCOMPARE(form->Live().World().cellsX, 58);
  form->B_setupClick();
  QCOMPARE(form->Live().World().cellSize, 3);
  QCOMPARE(form->Live().World().cellsX, 135);
}

// ----------------------------------------------------------------------------------------

void TestForm::timerRunsFromTheStart() {
  TForm1 form;
  QVERIFY(form.Timer1->isActive());
  // No step before the event loop runs.
  QCOMPARE(form.Live().World().stepCount, 0);
  QCOMPARE(form.lbl_Steps->text(), QStringLiteral("lbl_Steps"));
  // QTRY_VERIFY runs the event loop while it waits, which is what lets the timer tick. After the
  // stop below no further step can happen, so label and step count can be compared without a race.
  QTRY_VERIFY(form.Live().World().stepCount >= 3);
  form.Timer1->stop();
  QCOMPARE(form.lbl_Steps->text(), QString::number(form.Live().World().stepCount));
}

void TestForm::oneStep() {
  auto form = MakeStoppedForm();
  // Step count and label must move together, one for each click, and the button must not start the
  // timer.
  for (int n = 1; n <= 3; ++n) {
    QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
    QCOMPARE(form->lbl_Steps->text(), QString::number(n));
    QCOMPARE(form->Live().World().stepCount, n);
  }
  QVERIFY(!form->Timer1->isActive());
}

void TestForm::startStopTwiceKeepsRunning() {
  TForm1 form;
  QVERIFY(form.Timer1->isActive());
  QTRY_VERIFY(form.Live().World().stepCount >= 2);

  QTest::mouseClick(form.B_stop, Qt::LeftButton);
  QVERIFY(!form.Timer1->isActive());
  const int stoppedAt = form.Live().World().stepCount;
  // With an interval of 1 ms, a timer still running would have many chances to tick in this time.
  QTest::qWait(30);
  QCOMPARE(form.Live().World().stepCount, stoppedAt);  // no ticks while stopped

  QTest::mouseClick(form.B_stop, Qt::LeftButton);
  QVERIFY(form.Timer1->isActive());
  QCOMPARE(form.Live().World().stepCount, stoppedAt);  // the button itself runs no step
  QTRY_VERIFY(form.Live().World().stepCount > stoppedAt + 2);

  // Twice in a row: still running, the count goes on from where it was.
  QTest::mouseClick(form.B_stop, Qt::LeftButton);
  QTest::mouseClick(form.B_stop, Qt::LeftButton);
  QVERIFY(form.Timer1->isActive());
  const int before = form.Live().World().stepCount;
  QTRY_VERIFY(form.Live().World().stepCount > before);
  form.Timer1->stop();
  QCOMPARE(form.lbl_Steps->text(), QString::number(form.Live().World().stepCount));
}

void TestForm::newSetupWhileRunning() {
  TForm1 form;
  QTRY_VERIFY(form.Live().World().stepCount >= 5);
  // Taken before the setup, because the setup resets the step count but leaves the label alone;
  // the old number is still expected there until the new world's first step.
  const QString shown = form.lbl_Steps->text();

  QTest::mouseClick(form.B_setup, Qt::LeftButton);
  QVERIFY(form.Timer1->isActive());
  // No event loop runs between the click and this check, so the timer, though active, has not
  // stepped the new world yet.
  QCOMPARE(form.Live().World().stepCount, 0);
  QCOMPARE(form.RChart1->ItemCount(), 1);   // reset: only the pen move
  QCOMPARE(form.lbl_Steps->text(), shown);  // until the next step
  QCOMPARE(static_cast<int>(form.Live().World().agents.size()), 175);

  // The timer steps the new world from 1 on.
  QTRY_VERIFY(form.Live().World().stepCount >= 1);
  form.Timer1->stop();
  QVERIFY(form.Live().World().stepCount < shown.toInt());
  QCOMPARE(form.lbl_Steps->text(), QString::number(form.Live().World().stepCount));
}

void TestForm::newSetupWhileStopped() {
  auto form = MakeStoppedForm();
  for (int i = 0; i < 5; ++i) form->B_oneStepClick();
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("5"));
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QVERIFY(!form->Timer1->isActive());
  QCOMPARE(form->Live().World().stepCount, 0);
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("5"));
  // The label jumps from 5 to 1 and not to 6: each step writes the world's own count, which the
  // setup put back to 0.
  QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("1"));
}

void TestForm::agentCountZeroOrLess_data() {
  QTest::addColumn<QString>("count");
  QTest::newRow("0") << "0";
  QTest::newRow("-5") << "-5";
}

void TestForm::agentCountZeroOrLess() {
  QFETCH(QString, count);
  // Created before the form so that errors raised while the form is being built and set up are
  // caught too. Zero and negative counts must raise none.
  TErrorRecorder recorder;
  auto form = MakeStoppedForm(count);
  QVERIFY(recorder.texts.isEmpty());
  QVERIFY(form->Live().World().HasWorld());
  // Both counts give a real world with no agents, and steps must run on that empty list and be
  // counted as usual.
  QVERIFY(form->Live().World().agents.empty());
  form->B_oneStepClick();
  form->B_oneStepClick();
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("2"));
}

// ----------------------------------------------------------------------------------------

void TestForm::setupFailsOnCellSize_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");
  QTest::newRow("letters") << "x"
                           << "'x' is not a valid integer value.";
  QTest::newRow("empty") << ""
                         << "'' is not a valid integer value.";
}

void TestForm::setupFailsOnCellSize() {
  QFETCH(QString, text);
  QFETCH(QString, message);

  auto form = MakeStoppedForm();
  for (int i = 0; i < 3; ++i) form->B_oneStepClick();
  const int chartItems = form->RChart1->ItemCount();
  TErrorRecorder recorder;
  // setText() fires the change handler just as typing does, so the field reports an error of its
  // own. The list is cleared afterwards so that the next comparison covers the setup alone.
  form->Edit_size->setText(text);  // the field's own error first
  recorder.texts.clear();

  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QCOMPARE(recorder.texts, QStringList{message});
  // The old world is gone, and no new one was begun.
  QVERIFY(!form->Live().World().HasWorld());
  QVERIFY(form->Live().World().agents.empty());
  QVERIFY(form->Live().Picture().Empty());
  QCOMPARE(form->Live().World().stepCount, 0);
  QCOMPARE(form->Live().World().cellSize, 7);  // the geometry stays
  QCOMPARE(form->Live().World().cellsX, 58);
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("3"));
  QCOMPARE(form->RChart1->ItemCount(), chartItems);

  // Steps, ticks and painting do nothing until a setup succeeds.
  QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("3"));
  QCOMPARE(form->Live().World().stepCount, 0);
  form->Timer1->start();
  QTest::qWait(20);
  form->Timer1->stop();
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("3"));
  using trelvash::testing::SendMouse;
  // The three events form one drag. As Qt has it, a move carries no button of its own but lists
  // the left one as held, and a release no longer lists the button let go. The drag must neither
  // create a world nor touch the missing cells.
  SendMouse(*form, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {30, 30});
  SendMouse(*form, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {40, 40});
  SendMouse(*form, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {40, 40});
  QVERIFY(!form->Live().World().HasWorld());
  // The panel shows no layers: its face inside the border.
  const QImage panel = form->ZeichenPanel->grab().toImage();
  QCOMPARE(panel.pixelColor(200, 200), form->palette().color(QPalette::Window));
  // The count is still the one error from the setup: the step, the ticks, the drag and the
  // painting reported nothing.
  QVERIFY(recorder.texts.size() == 1);

  // The next good setup builds a world as usual.
  form->Edit_size->setText(QStringLiteral("5"));
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QVERIFY(form->Live().World().HasWorld());
  QCOMPARE(form->Live().World().cellSize, 5);
  QCOMPARE(form->Live().World().cellsX, 81);
  QCOMPARE(static_cast<int>(form->Live().World().agents.size()), 175);
  QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("1"));
}

// The agent count is read later than the cell size, after the grid has been built and drawn. A bad
// count therefore leaves a usable world without agents, in contrast to setupFailsOnCellSize, where
// no world remains.
void TestForm::setupFailsOnAgentCount() {
  auto form = MakeStoppedForm();
  for (int i = 0; i < 4; ++i) form->B_oneStepClick();
  const int chartItems = form->RChart1->ItemCount();
  // One item from the reset's pen move plus one for each of the four steps.
  QCOMPARE(chartItems, 5);
  // Serves as a marker: it shows whether the setup got as far as resetting the mouse flags. It has
  // to be still set after the failure.
  form->leftDown = true;  // a button held when the setup starts
  TErrorRecorder recorder;
  // Unlike the cell-size field, this one reports nothing while its text changes. The recorder is
  // not cleared here, and the single error expected below comes from the setup.
  form->Edit_anzAg->setText(QStringLiteral("x"));
  form->Edit_size->setText(QStringLiteral("10"));

  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QCOMPARE(recorder.texts, QStringList{"'x' is not a valid integer value."});
  // The new grid, built and drawn, without agents.
  QVERIFY(form->Live().World().HasWorld());
  QCOMPARE(form->Live().World().cellSize, 10);
  QCOMPARE(form->Live().World().cellsX, 40);
  QVERIFY(form->Live().World().agents.empty());
  // Index 39 is the last of the 40 columns, so the world and the drawn picture are both checked at
  // the far end of the new grid.
  QCOMPARE(form->Live().World().cells[39][39].mark, 1);
  QCOMPARE(form->Live().Picture().DrawnMarks().At(39, 39), 1);
  QCOMPARE(form->Live().World().stepCount, 0);
  // The rest of the setup did not run: flags and chart as they were.
  QVERIFY(form->leftDown);
  QCOMPARE(form->RChart1->ItemCount(), chartItems);
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("4"));

  // Steps run on the world without agents; the first one resets the chart.
  QTest::mouseClick(form->B_oneStep, Qt::LeftButton);
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("1"));
  // The five old items are gone: the first step of the new world resets the chart, which adds the
  // pen move, and then adds its own item.
  QCOMPARE(form->RChart1->ItemCount(), 2);
  QCOMPARE(recorder.texts.size(), 1);
}

void TestForm::setupOutOfMemory() {
  auto form = MakeStoppedForm();
  TErrorRecorder recorder;
  // 2147483647 is still a valid 32-bit integer, so reading the field succeeds and the failure
  // comes from making room for that many agents. The outcome must match that of an unreadable
  // count: the grid exists, it has no agents, and steps run.
  form->Edit_anzAg->setText(QString::number(std::numeric_limits<std::int32_t>::max()));
  QTest::mouseClick(form->B_setup, Qt::LeftButton);
  QCOMPARE(recorder.texts.size(), 1);
  // Just the start and the closing full stop of the message are fixed here; what stands between
  // them is left open.
  QVERIFY2(recorder.texts.at(0).startsWith(QStringLiteral("Out of memory")),
           qPrintable(recorder.texts.at(0)));
  QVERIFY(recorder.texts.at(0).endsWith(QLatin1Char('.')));
  QVERIFY(form->Live().World().HasWorld());
  QVERIFY(form->Live().World().agents.empty());
  form->B_oneStepClick();
  QCOMPARE(form->lbl_Steps->text(), QStringLiteral("1"));
}

void TestForm::errorBoxShowsWhileTheRunGoesOn() {
  // The real box: while it is open, the timer keeps stepping the world behind it.
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QVERIFY(form.Timer1->isActive());

  // Holds what the watcher sees of the box while it is open, since the box is gone by the time the
  // checks run. The -1 values mean that no step count has been taken.
  struct {
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    int firstStep = -1, lastStep = -1;
  } box;
  QElapsedTimer clock;
  clock.start();
  QTimer watcher;
  watcher.setInterval(5);
  // Runs inside the box's own event loop, while the setText() call below is still waiting. The
  // first sighting stores the box's properties and the step count; later ones update the last
  // count. At five steps further on it clicks OK. The 20-second limit closes the box even if the
  // world stands still, so the test then fails with a message and does not hang.
  connect(&watcher, &QTimer::timeout, [&] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (shown == nullptr) return;
    if (!box.seen) {
      box.seen = true;
      box.icon = shown->icon();
      box.title = shown->windowTitle();
      box.text = shown->text();
      box.buttons = shown->standardButtons();
      box.firstStep = form.Live().World().stepCount;
    }
    box.lastStep = form.Live().World().stepCount;
    if (box.lastStep >= box.firstStep + 5 || clock.elapsed() > 20000) {
      shown->button(QMessageBox::Ok)->click();
    }
  });
  // The watcher must be running before the text is set, because that call returns only after
  // something has closed the box.
  watcher.start();
  // The count belongs to the application object and includes reports from earlier tests, so the
  // check is for an increase of one and not for a fixed number.
  const int reports = TApplication::Instance()->reportCount;
  form.Edit_size->setText(QStringLiteral("x"));  // returns once the box is closed
  watcher.stop();

  QVERIFY(box.seen);
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.title, QStringLiteral("Trelvash"));
  QCOMPARE(box.text, QStringLiteral("'x' is not a valid integer value."));
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY2(box.lastStep >= box.firstStep + 5, "the run stood still behind the box");
  QCOMPARE(TApplication::Instance()->reportCount, reports + 1);
  // The handler was abandoned, the program goes on.
  QCOMPARE(form.Edit_size->text(), QStringLiteral("x"));
  QVERIFY(form.Timer1->isActive());
  form.Timer1->stop();
}

// A full stop is added unless the message already ends with one, so "Already stopped." stays as it
// is. An empty message has none and becomes a lone ".".
void TestForm::boxText() {
  QCOMPARE(TApplication::BoxText("'a' is not a valid integer value"),
           QStringLiteral("'a' is not a valid integer value."));
  QCOMPARE(TApplication::BoxText("Already stopped."), QStringLiteral("Already stopped."));
  QCOMPARE(TApplication::BoxText(""), QStringLiteral("."));
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// the definition; without it the class's meta-object code would be missing when linking.
TRELVASH_UI_TEST_MAIN(TestForm)
#include "form_test.moc"

// The monkey: a seeded random sequence of user actions on the real window, with the error box
// replaced by a recorder, and the window's promises checked after every action.
//
//   TRELVASH_MONKEY_SEED=<n>     the seed (default 1); a failure prints it for the replay
//   TRELVASH_MONKEY_ACTIONS=<n>  how many actions (default 3000; scripts/monkey.sh runs more)
//
// Actions: clicks on the three buttons, the radio buttons and both check boxes; every scroll
// bar set anywhere in (and beyond) its range, stepped, paged and clicked; texts typed into
// both setup fields (digits, signs, hex, blanks, letters, the empty text, numbers far out of
// range), replaced, appended to and backspaced; presses, drags and releases of all three
// mouse buttons inside and far outside the drawing panel; timer ticks; the event loop run;
// now and then a long run of steps past the chart's reset.
//
// Now and then (drawn from a generator of their own, so that the actions above repeat as
// they did before) the monkey saves the session, the picture of the field and the chart's
// data, replays the session with the batch runner in-process, and requires the same CSV,
// marks, agents, pixels and picture text; without a world, saving must say there is nothing
// to save.
//
// Now and then too (from a third generator of their own), the actions of the menu bar: a new
// setup from a typed seed (a valid one or junk), a session saved earlier opened again (or a
// damaged copy of it, which must be refused and change nothing), a few ticks at a pace,
// steps back (Alt+Left), steps forward (Alt+Right) and go to step (Ctrl+J: an earlier or a
// later step, or junk, which must be refused). After each of these the window's world,
// picture, session and chart data must be those of the replay of its own session at the
// step it stands at.
//
// The timer is left enabled or stopped by the start / stop button as usual, but its interval
// is made long, and a tick is its timeout signal sent by the monkey while it runs: so the
// number of steps, and with the fixed seed of every setup the whole run, repeats exactly.
//
// After every action:
//  - the world is whole (grid, sums and layers of one shape, the panel's size) with the cell
//    size and agent count of the last setup, or absent after a setup that failed on the
//    cell size; agents stand inside the grid at their cells' centres;
//  - every mark is at least 1 (setup gives 1, erasing 1, painting 255, deposits add,
//    evaporation stops above 2 and diffusion keeps at least 1);
//  - a mouse move paints at most the one cell under the pointer, and that one with 255
//    (left) or 1 (right);
//  - the step counter counts exactly the steps since the setup, and the step label shows
//    the last step's count (a setup leaves it alone);
//  - the chart holds at least 1 and at most 1000 items;
//  - the mouse flags follow presses and releases;
//  - the run parameters read from the labels equal the scroll bars and are in range;
//  - the cell-size field holds 1..10 whenever it holds an integer;
//  - no error is reported but the conversion error of a setup field, or the refusal of an
//    agent count too large for the machine's memory, each where it belongs.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/pace.h"
#include "model/world.h"
#include "platform/convert.h"
#include "platform/memory.h"
#include "session/recorder.h"
#include "session/replay.h"
#include "session/session.h"
#include "tests/robustness/heap_probe.h"
#include "tests/support/png_read.h"
#include "tools/batch_run.h"
#include "ui/Application.h"
#include "ui/CellForm.h"

using trelvash::TForm1;

namespace {

constexpr std::int32_t kAgentCap = 5000;  // counts typed into the agent field stay below this
constexpr int kLongInterval = 24 * 3600 * 1000;

std::uint32_t EnvNumber(const char* name, std::uint32_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
}

/// What the monkey knows the window must show.
struct TExpected {
  bool hasWorld = true;
  std::int32_t cellSize = 7;
  std::size_t agents = 175;
  std::int64_t steps = 0;  ///< steps since the last setup
  QString label;           ///< text of the step label
  bool leftDown = false;
  bool rightDown = false;
};

// The message is only formed when the condition fails.
#define MONKEY_CHECK(condition, message) \
  do {                                   \
    if (!(condition)) Fail(message);     \
  } while (false)

/// A failed invariant; ends the run.
struct TMonkeyFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TMonkey {
 public:
  TMonkey(std::uint32_t seed, std::uint32_t actions)
      : seed_(seed), actions_(actions), rng_(seed), saveRng_(seed ^ 0x5EEDu) {
    trelvash::TApplication::Instance()->errorBox = [this](const QString& text) { errors_ << text; };
    form_ = std::make_unique<TForm1>();
    form_->Files().askSaveFile = [this](const QString&, const QString&) { return saveAs_; };
    form_->Timer1->setInterval(kLongInterval);
    form_->Live().SetSeed(seed);
    // Checkpoints close together and a small bound, so that going back starts from them,
    // thinned ones included, within the monkey's short runs.
    form_->Live().KeepCheckpoints(std::size_t{3} << 20, 4);
    form_->show();
    QCoreApplication::processEvents();
    // The first world was placed from the clock; this one from the seed.
    expected_.label = form_->lbl_Steps->text();
    Setup();
    Verify("the first setup");
  }

  ~TMonkey() { trelvash::TApplication::Instance()->errorBox = nullptr; }

  void Run() {
    for (action_ = 0; action_ < actions_; ++action_) {
      const std::size_t errorsBefore = errors_.size();
      allowedErrors_ = 0;
      conversionErrorsAllowed_ = false;
      seedErrorAllowed_ = false;
      stepErrorAllowed_ = false;
      damageErrorAllowed_ = false;
      Act();
      CheckErrors(errorsBefore);
      Verify(log_.empty() ? "" : log_.back());
      if (form_->Live().World().HasWorld()) ++actionsWithWorld_;
      if (std::uniform_int_distribution<int>(1, 150)(saveRng_) == 1) SaveAndReplay();
      if (std::uniform_int_distribution<int>(1, 40)(benchRng_) == 1) BenchAction();
    }
  }

  int Replays() const { return replays_; }
  int BenchActions() const { return benchActions_; }

  /// Closes the window (FormDestroy releases the world).
  void Close() { form_.reset(); }

  std::uint64_t StepsRun() const { return stepsRun_; }
  int ErrorsSeen() const { return static_cast<int>(errors_.size()); }
  int Setups() const { return setups_; }
  std::uint32_t ActionsWithWorld() const { return actionsWithWorld_; }

 private:
  // --- random choices --------------------------------------------------------------------
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(Uniform(0, static_cast<int>(N) - 1))];
  }

  void Log(const QString& what) {
    log_.push_back(QStringLiteral("#%1 %2").arg(action_).arg(what));
    if (log_.size() > 25) log_.pop_front();
  }

  [[noreturn]] void Fail(const QString& what) {
    QString message = QStringLiteral(
                          "monkey invariant broken after action %1: %2\n"
                          "replay with TRELVASH_MONKEY_SEED=%3 TRELVASH_MONKEY_ACTIONS=%4\n"
                          "last actions:\n")
                          .arg(action_)
                          .arg(what)
                          .arg(seed_)
                          .arg(action_ + 1);
    for (const QString& line : log_) message += QStringLiteral("  ") + line + QLatin1Char('\n');
    throw TMonkeyFailure(message.toStdString());
  }

  // --- texts for the setup fields ------------------------------------------------------------
  QString RandomJunk() {
    static const char kChars[] = " +-$xX0123456789abcdefABCDEFgz.,;#\t";
    QString text;
    const int length = Uniform(0, 8);
    for (int i = 0; i < length; ++i) {
      text += QLatin1Char(kChars[Uniform(0, static_cast<int>(sizeof kChars) - 2)]);
    }
    return text;
  }

  /// Anything a user might type into a number field.
  QString AnyText(int smallLow, int smallHigh) {
    static const std::array<const char*, 34> kFixed = {"",
                                                       " ",
                                                       "-",
                                                       "+",
                                                       "$",
                                                       "x",
                                                       "0x",
                                                       "abc",
                                                       "7a",
                                                       "1e3",
                                                       "1.5",
                                                       "7 ",
                                                       " 7",
                                                       "  -3",
                                                       "+4",
                                                       "$A",
                                                       "x5",
                                                       "X-1",
                                                       "0x3",
                                                       "0X1F",
                                                       "$7FFFFFFF",
                                                       "-$80000000",
                                                       "$FFFFFFFF",
                                                       "2147483647",
                                                       "-2147483648",
                                                       "2147483648",
                                                       "-2147483649",
                                                       "99999999999",
                                                       "-99999999999999999999",
                                                       "00000000007",
                                                       "\xc3\xa4",
                                                       "\xd9\xa3",
                                                       "0",
                                                       "-0"};
    switch (Uniform(0, 3)) {
      case 0:
        return QString::fromUtf8(Pick(kFixed));
      case 1:
        return RandomJunk();
      default:
        return QString::number(Uniform(smallLow, smallHigh));
    }
  }

  /// A count is harmless when it is at most kAgentCap or so large that the memory guard
  /// refuses it before anything is taken.
  static bool RefusedForMemory(std::int64_t count) {
    return static_cast<long double>(count) * sizeof(trelvash::TAgent) >
           static_cast<long double>(trelvash::PhysicalMemory());
  }
  static bool IsInteger(const QString& text) {
    try {
      trelvash::StrToInt(text.toStdString());
      return true;
    } catch (const trelvash::EConvertError&) {
      return false;
    }
  }
  static bool SafeAgentText(const QString& text) {
    try {
      const std::int32_t count = trelvash::StrToInt(text.toStdString());
      return count <= kAgentCap || RefusedForMemory(count);
    } catch (const trelvash::EConvertError&) {
      return true;
    }
  }

  QString AgentText() {
    for (;;) {
      QString text = AnyText(-20, kAgentCap);
      if (SafeAgentText(text)) return text;
    }
  }

  // --- the actions -------------------------------------------------------------------------
  void Act() {
    const int roll = Uniform(1, 1000);
    if (roll <= 130) return OneStepButton();
    if (roll <= 290) return Tick();
    if (roll <= 320) return StartStopButton();
    if (roll <= 370) return SetupButton();
    if (roll <= 490) return ScrollBar();
    if (roll <= 530) return Switches();
    if (roll <= 600) return TypeCellSize();
    if (roll <= 640) return TypeAgentCount();
    if (roll <= 880) return Mouse();
    if (roll <= 996) return ProcessEvents();
    return LongRun();
  }

  void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  }

  /// A step is due: the counter moves on, and the label will show it.
  void Stepped(int count = 1) {
    if (!expected_.hasWorld) return;
    expected_.steps += count;
    stepsRun_ += static_cast<std::uint64_t>(count);
    expected_.label = QString::number(static_cast<std::int32_t>(expected_.steps));
  }

  void OneStepButton() {
    Log(QStringLiteral("click \"one step\""));
    Click(form_->B_oneStep);
    Stepped();
  }

  void Tick() {
    if (!form_->Timer1->isActive()) {
      Log(QStringLiteral("no tick (stopped)"));
      return;
    }
    Log(QStringLiteral("timer tick"));
    QMetaObject::invokeMethod(form_->Timer1, "timeout");
    Stepped();
  }

  void StartStopButton() {
    Log(QStringLiteral("click \"start / stop\""));
    const bool wasRunning = form_->Timer1->isActive();
    Click(form_->B_stop);
    MONKEY_CHECK(form_->Timer1->isActive() != wasRunning,
                 QStringLiteral("start / stop did not toggle"));
    MONKEY_CHECK(form_->Timer1->interval() == kLongInterval,
                 QStringLiteral("timer interval changed"));
  }

  void SetupButton() {
    // Most setups get a cell size: a field left without a number fails every setup.
    if (!IsInteger(form_->Edit_size->text()) && Chance(60)) {
      const QString size = QString::number(Uniform(1, 10));
      Log(QStringLiteral("Edit_size set to '%1'").arg(size));
      form_->Edit_size->setText(size);
    }
    const QString size = form_->Edit_size->text();
    const QString agents = form_->Edit_anzAg->text();
    Log(QStringLiteral("click \"new Setup\" (size '%1', agents '%2')").arg(size, agents));
    const TExpected next = ExpectSetup();
    exactErrors_ = true;
    Setup();
    expected_ = next;
    ++setups_;
    if (allowedErrors_ == 0) {
      MONKEY_CHECK(form_->RChart1->ItemCount() == 1, QStringLiteral("the chart was not reset"));
    }
  }

  void Setup() { Click(form_->B_setup); }

  /// What a setup from the two fields must leave; sets the errors it may report.
  TExpected ExpectSetup() {
    const QString size = form_->Edit_size->text();
    const QString agents = form_->Edit_anzAg->text();
    MONKEY_CHECK(SafeAgentText(agents), QStringLiteral("the monkey typed an unsafe agent count"));
    // What the setup must leave, from the two texts.
    TExpected next = expected_;
    next.steps = 0;
    std::optional<std::int32_t> cellSize;
    try {
      cellSize = trelvash::StrToInt(size.toStdString());
    } catch (const trelvash::EConvertError&) {
    }
    if (!cellSize) {
      next.hasWorld = false;
      next.agents = 0;
      allowedErrors_ = 1;
    } else {
      next.hasWorld = true;
      next.cellSize = *cellSize;
      next.agents = 0;
      try {
        const std::int32_t count = trelvash::StrToInt(agents.toStdString());
        if (count > 0 && RefusedForMemory(count)) {
          allowedErrors_ = 1;
        } else {
          next.agents = static_cast<std::size_t>(count > 0 ? count : 0);
          next.leftDown = next.rightDown = false;
        }
      } catch (const trelvash::EConvertError&) {
        allowedErrors_ = 1;
      }
    }
    return next;
  }

  void ScrollBar() {
    const std::array<QScrollBar*, 6> bars = {form_->TrB_thresh,  form_->SB_wiggle,
                                             form_->SB_strenght, form_->SB_evapo,
                                             form_->SB_sniff,    form_->SB_visible};
    QScrollBar* bar = Pick(bars);
    const QString name = bar->objectName();
    switch (Uniform(0, 3)) {
      case 0: {
        const int value = Uniform(bar->minimum() - 10, bar->maximum() + 10);
        Log(QStringLiteral("%1 set to %2").arg(name).arg(value));
        bar->setValue(value);
        break;
      }
      case 1: {
        static const std::array<QAbstractSlider::SliderAction, 6> kActions = {
            QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderSingleStepSub,
            QAbstractSlider::SliderPageStepAdd,   QAbstractSlider::SliderPageStepSub,
            QAbstractSlider::SliderToMinimum,     QAbstractSlider::SliderToMaximum};
        const QAbstractSlider::SliderAction action = Pick(kActions);
        Log(QStringLiteral("%1 action %2").arg(name).arg(int(action)));
        bar->triggerAction(action);
        break;
      }
      case 2: {
        // A click anywhere on the bar: an arrow, the track or the thumb.
        const QPoint at(Uniform(0, bar->width() - 1), Uniform(0, bar->height() - 1));
        Log(QStringLiteral("%1 clicked at %2,%3").arg(name).arg(at.x()).arg(at.y()));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, at);
        break;
      }
      default: {
        // A drag of the thumb: every position on the way is a change.
        const int from = bar->value();
        const int to = Uniform(bar->minimum(), bar->maximum());
        Log(QStringLiteral("%1 dragged %2 -> %3").arg(name).arg(from).arg(to));
        bar->setSliderDown(true);
        const int stride = from < to ? 7 : -7;
        for (int v = from; (stride > 0) ? v < to : v > to; v += stride) bar->setSliderPosition(v);
        bar->setSliderPosition(to);
        bar->setSliderDown(false);
        break;
      }
    }
  }

  void Switches() {
    switch (Uniform(0, 4)) {
      case 0:
        Log(QStringLiteral("click rb_rulette"));
        Click(form_->rb_rulette);
        MONKEY_CHECK(form_->rb_rulette->isChecked(), QStringLiteral("rb_rulette not checked"));
        break;
      case 1:
        Log(QStringLiteral("click rb_hill"));
        Click(form_->rb_hill);
        MONKEY_CHECK(form_->rb_hill->isChecked(), QStringLiteral("rb_hill not checked"));
        break;
      case 2:
        Log(QStringLiteral("click CB_mCent"));
        Click(form_->CB_mCent);
        break;
      default: {
        Log(QStringLiteral("click CB_diffuse"));
        const bool was = form_->CB_diffuse->isChecked();
        Click(form_->CB_diffuse);
        MONKEY_CHECK(form_->CB_diffuse->isChecked() != was,
                     QStringLiteral("CB_diffuse did not toggle"));
        break;
      }
    }
  }

  /// Types `text` into `edit` key by key, after selecting all of it when `replace`.
  void TypeInto(QLineEdit* edit, const QString& text, bool replace) {
    if (replace) {
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
    } else {
      QTest::keyClick(edit, Qt::Key_End);
    }
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(edit, static_cast<char>(c.unicode()));
      } else {
        // A character without a key of its own, as an input method delivers it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
      }
    }
  }

  void TypeCellSize() {
    QLineEdit* edit = form_->Edit_size;
    // Every change of the text converts it, so a text that is no integer on the way (a lone
    // sign, a letter, the empty text) reports an error; nothing else does.
    conversionErrorsAllowed_ = true;
    const QString text = AnyText(-15, 15);
    switch (Uniform(0, 3)) {
      case 0:
        Log(QStringLiteral("type '%1' over Edit_size").arg(text));
        TypeInto(edit, text, true);
        break;
      case 1:
        Log(QStringLiteral("type '%1' after Edit_size's '%2'").arg(text, edit->text()));
        TypeInto(edit, text, false);
        break;
      case 2: {
        const int count = Uniform(1, 3);
        Log(QStringLiteral("backspace x%1 in Edit_size '%2'").arg(count).arg(edit->text()));
        QTest::keyClick(edit, Qt::Key_End);
        for (int i = 0; i < count; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
        break;
      }
      default:
        Log(QStringLiteral("Edit_size set to '%1'").arg(text));
        edit->setText(text);
        break;
    }
  }

  void TypeAgentCount() {
    // Always the whole text: a digit appended to a safe count could make it a huge one.
    const QString text = AgentText();
    // Typed only without tabs: a tab moves the focus on instead of landing in the field.
    const bool typed = !text.contains(QLatin1Char('\t'));
    if (typed && Chance(50)) {
      Log(QStringLiteral("type '%1' over Edit_anzAg").arg(text));
      TypeInto(form_->Edit_anzAg, text, true);
    } else {
      Log(QStringLiteral("Edit_anzAg set to '%1'").arg(text));
      form_->Edit_anzAg->setText(text);
    }
    MONKEY_CHECK(form_->Edit_anzAg->text() == text,
                 QStringLiteral("Edit_anzAg does not hold the text"));
  }

  /// A client pixel of the panel: mostly inside, sometimes just outside, sometimes far off.
  QPoint PanelPoint() {
    const int w = form_->Live().World().panelWidth > 0 ? form_->Live().World().panelWidth : 404;
    switch (Uniform(0, 5)) {
      case 0:
        return {Uniform(-100000, 100000), Uniform(-100000, 100000)};
      case 1:
        return {Uniform(-20, w + 20), Uniform(-20, w + 20)};
      default:
        return {Uniform(0, w - 1), Uniform(0, w - 1)};
    }
  }

  void SendMouse(QEvent::Type type, Qt::MouseButton button, QPoint client) {
    QWidget* panel = form_->ZeichenPanel;
    const QPointF local =
        client + QPoint(trelvash::TDrawingPanel::kBorder, trelvash::TDrawingPanel::kBorder);
    QMouseEvent event(type, local, panel->mapToGlobal(local), button, held_, Qt::NoModifier);
    QApplication::sendEvent(panel, &event);
  }

  void Mouse() {
    static const std::array<Qt::MouseButton, 3> kButtons = {Qt::LeftButton, Qt::RightButton,
                                                            Qt::MiddleButton};
    const int kind = Uniform(0, 9);
    if (kind <= 2) {
      const Qt::MouseButton button = Pick(kButtons);
      const QPoint at = PanelPoint();
      Log(QStringLiteral("press %1 at %2,%3").arg(int(button)).arg(at.x()).arg(at.y()));
      held_ |= button;
      SendMouse(QEvent::MouseButtonPress, button, at);
      if (button == Qt::LeftButton) expected_.leftDown = true;
      if (button == Qt::RightButton) expected_.rightDown = true;
    } else if (kind <= 7) {
      const int moves = Uniform(1, 6);
      Log(QStringLiteral("%1 moves, buttons %2").arg(moves).arg(int(held_)));
      for (int i = 0; i < moves; ++i) Move(PanelPoint());
    } else {
      const Qt::MouseButton button = Pick(kButtons);
      const QPoint at = PanelPoint();
      Log(QStringLiteral("release %1 at %2,%3").arg(int(button)).arg(at.x()).arg(at.y()));
      held_ &= ~Qt::MouseButtons(button);
      SendMouse(QEvent::MouseButtonRelease, button, at);
      expected_.leftDown = expected_.rightDown = false;
    }
  }

  /// One move, checked: at most the cell under the pointer changes, and that one to 255
  /// (left flag) or 1 (right flag only).
  void Move(QPoint at) {
    trelvash::TWorld& world = form_->Live().World();
    const bool checkMarks = world.HasWorld();
    if (checkMarks) {
      const std::int32_t* data = world.cells.marks.Data();
      marksBefore_.assign(data, data + world.cells.marks.Size());
    }
    SendMouse(QEvent::MouseMove, Qt::NoButton, at);
    if (!checkMarks) return;
    const bool painting = expected_.leftDown || expected_.rightDown;
    std::int64_t column = -1;
    std::int64_t row = -1;
    if (painting) {
      column = trelvash::Round(static_cast<long double>(at.x()) / world.cellSize);
      row = trelvash::Round(static_cast<long double>(at.y()) / world.cellSize);
    }
    const std::int32_t* data = world.cells.marks.Data();
    for (std::size_t i = 0; i < marksBefore_.size(); ++i) {
      if (data[i] == marksBefore_[i]) continue;
      const auto x = static_cast<std::int64_t>(i % static_cast<std::size_t>(world.cellsX));
      const auto y = static_cast<std::int64_t>(i / static_cast<std::size_t>(world.cellsX));
      MONKEY_CHECK(painting && x == column && y == row,
                   QStringLiteral("a move to %1,%2 changed cell %3,%4")
                       .arg(at.x())
                       .arg(at.y())
                       .arg(x)
                       .arg(y));
    }
    if (painting && column >= 0 && column < world.cellsX && row >= 0 && row < world.cellsY) {
      const std::int32_t mark =
          world.cells.marks.At(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row));
      MONKEY_CHECK(
          mark == (expected_.leftDown ? 255 : 1),
          QStringLiteral("a move to %1,%2 left mark %3").arg(at.x()).arg(at.y()).arg(mark));
    }
  }

  void ProcessEvents() {
    Log(QStringLiteral("process events"));
    QCoreApplication::processEvents();
  }

  /// Many steps in a row, past at least one reset of the chart; fewer on a large grid.
  void LongRun() {
    const bool small = !form_->Live().World().HasWorld() ||
                       form_->Live().World().cellsX * form_->Live().World().cellsY <= 10000;
    const int steps = small ? Uniform(999, 2100) : Uniform(50, 150);
    Log(QStringLiteral("%1 steps in a row").arg(steps));
    for (int i = 0; i < steps; ++i) {
      form_->B_oneStep->click();
      Stepped();
      MONKEY_CHECK(form_->RChart1->ItemCount() <= 1000,
                   QStringLiteral("the chart holds %1 items").arg(form_->RChart1->ItemCount()));
    }
  }

  // --- saving and replaying -----------------------------------------------------------------
  static std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// Saves as the user would (the keys, answering the dialog with `path`); returns the
  /// errors reported.
  QStringList SaveWithKey(QShortcut* key, const QString& path) {
    const qsizetype before = errors_.size();
    saveAs_ = path;
    emit key->activated();
    saveAs_.clear();
    return errors_.mid(before);
  }

  void SaveAndReplay() {
    TForm1& f = *form_;
    const QString sessionPath = saveDir_.filePath(QStringLiteral("session.jsonl"));
    const QString picturePath = saveDir_.filePath(QStringLiteral("field.png"));
    const QString countsPath = saveDir_.filePath(QStringLiteral("counts.csv"));
    // Nothing of an earlier save is left to be mistaken for this one's.
    for (const QString& name : QDir(saveDir_.path()).entryList(QDir::Files | QDir::Hidden)) {
      QFile::remove(saveDir_.filePath(name));
    }
    if (!f.Live().World().HasWorld()) {
      const QStringList errors = SaveWithKey(f.SaveSessionKey, sessionPath);
      MONKEY_CHECK(
          errors.size() == 1 && errors[0].startsWith(QStringLiteral("There is no session")),
          QStringLiteral("saving without a world: %1").arg(errors.join(QLatin1Char('|'))));
      MONKEY_CHECK(!QFile::exists(sessionPath), QStringLiteral("a session file without a world"));
      errors_.resize(errors_.size() - 1);
      return;
    }
    ++replays_;
    QStringList errors = SaveWithKey(f.SaveSessionKey, sessionPath);
    errors += SaveWithKey(f.SavePictureKey, picturePath);
    MONKEY_CHECK(errors.isEmpty(), QStringLiteral("saving failed: %1").arg(errors.join('|')));
    f.Live().SaveChartData(countsPath.toStdString());

    const std::string folder = saveDir_.path().toStdString() + "/";
    const std::vector<std::string> args = {
        "trelvash-batch",        "--replay",    folder + "session.jsonl", "--png",
        folder + "replay.png",   "--marks-out", folder + "replay.marks",  "--agents-out",
        folder + "replay.agents"};
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    trelvash::batch::TBatchIo io{out, err};
    const int status = trelvash::batch::BatchMain(static_cast<int>(argv.size()), argv.data(), io);
    MONKEY_CHECK(status == 0, QStringLiteral("the replay failed: %1").arg(err.str().c_str()));

    const std::string counts = ReadFile(countsPath);
    MONKEY_CHECK(out.str() == counts,
                 QStringLiteral("the replay's counts differ from the chart data"));
    std::string marks;
    for (std::int32_t y = 0; y < f.Live().World().cellsY; ++y) {
      for (std::int32_t x = 0; x < f.Live().World().cellsX; ++x) {
        if (x > 0) marks += ' ';
        marks += std::to_string(f.Live().World().cells.marks.At(x, y));
      }
      marks += '\n';
    }
    MONKEY_CHECK(ReadFile(saveDir_.filePath(QStringLiteral("replay.marks"))) == marks,
                 QStringLiteral("the replay's marks differ from the window's"));
    std::string agents;
    for (const trelvash::TAgent& a : f.Live().World().agents) {
      agents += std::to_string(a.cellX) + ' ' + std::to_string(a.cellY) + ' ' +
                std::to_string(a.heading) + '\n';
    }
    MONKEY_CHECK(ReadFile(saveDir_.filePath(QStringLiteral("replay.agents"))) == agents,
                 QStringLiteral("the replay's agents differ from the window's"));
    auto replayed = trelvash::testing_support::ReadPng(
        ReadFile(saveDir_.filePath(QStringLiteral("replay.png"))));
    auto saved = trelvash::testing_support::ReadPng(ReadFile(picturePath));
    MONKEY_CHECK(replayed.error.empty() && saved.error.empty(),
                 QStringLiteral("unreadable picture: %1 %2")
                     .arg(replayed.error.c_str(), saved.error.c_str()));
    MONKEY_CHECK(replayed.pixels == saved.pixels,
                 QStringLiteral("the replay's picture differs from the window's"));
    const auto withoutSoftware = [](auto text) {
      std::erase_if(text, [](const auto& entry) { return entry.first == "Software"; });
      return text;
    };
    MONKEY_CHECK(withoutSoftware(replayed.text) == withoutSoftware(saved.text),
                 QStringLiteral("the replay's picture text differs from the window's"));
    Log(QStringLiteral("saved and replayed %1 steps").arg(f.Live().Recorder().Steps()));
  }

  // --- the menu bar's actions --------------------------------------------------------------
  void BenchAction() {
    ++benchActions_;
    const std::size_t errorsBefore = errors_.size();
    allowedErrors_ = 0;
    seedErrorAllowed_ = false;
    damageErrorAllowed_ = false;
    stepErrorAllowed_ = false;
    switch (std::uniform_int_distribution<int>(0, 8)(benchRng_)) {
      case 0:
        NewSetupWithSeed();
        break;
      case 1:
        KeepSession();
        break;
      case 4:
        RunAtAPace();
        break;
      case 5:
        StepsBack();
        break;
      case 6:
        StepsForward();
        break;
      case 7:
      case 8:
        GoToStep();
        break;
      default:
        OpenSession();
        break;
    }
    CheckErrors(errorsBefore);
    Verify(log_.empty() ? "" : log_.back());
    CheckAgainstItsReplay();
  }

  void NewSetupWithSeed() {
    QString typed;
    std::optional<std::uint32_t> seed;
    if (std::uniform_int_distribution<int>(0, 3)(benchRng_) == 0) {
      static const std::array<const char*, 6> kJunk = {"",    "-1", "4294967296",
                                                       "1.5", "x",  "99999999999999999999"};
      typed = QString::fromLatin1(
          kJunk[std::uniform_int_distribution<std::size_t>(0, kJunk.size() - 1)(benchRng_)]);
    } else {
      seed = std::uniform_int_distribution<std::uint32_t>()(benchRng_);
      typed = QString::number(*seed);
    }
    if (!IsInteger(form_->Edit_size->text())) form_->Edit_size->setText(QStringLiteral("7"));
    Log(QStringLiteral("New setup with seed '%1' (size '%2', agents '%3')")
            .arg(typed, form_->Edit_size->text(), form_->Edit_anzAg->text()));
    MONKEY_CHECK(SafeAgentText(form_->Edit_anzAg->text()),
                 QStringLiteral("the monkey typed an unsafe agent count"));
    form_->askSeed = [typed] { return typed; };
    exactErrors_ = true;
    if (!seed) {
      allowedErrors_ = 1;
      seedErrorAllowed_ = true;
      form_->Dispatch(&TForm1::NewSeedKeyPress);
      return;
    }
    const TExpected next = ExpectSetup();
    form_->Dispatch(&TForm1::NewSeedKeyPress);
    expected_ = next;
    ++setups_;
    if (form_->Live().Seed()) {
      MONKEY_CHECK(
          form_->Live().Seed() == seed,
          QStringLiteral("the world's seed is %1, not the one typed").arg(*form_->Live().Seed()));
    }
    MONKEY_CHECK(!form_->Live().World().seed || *form_->Live().World().seed == seed_,
                 QStringLiteral("the typed seed stayed for the setups after it"));
  }

  /// A few ticks at a pace drawn at random, then the default pace again (the monkey's own
  /// ticks count one step each).
  void RunAtAPace() {
    const int pace =
        std::uniform_int_distribution<int>(0, trelvash::live::kPaceCount - 1)(benchRng_);
    const int ticks = std::uniform_int_distribution<int>(1, 4)(benchRng_);
    Log(QStringLiteral("%1 ticks at the pace '%2'").arg(ticks).arg(form_->PaceText()));
    form_->SetPace(pace);
    const std::int32_t before = form_->Live().World().stepCount;
    for (int i = 0; i < ticks; ++i) form_->Dispatch(&TForm1::Timer1Timer);
    const std::int32_t ran = form_->Live().World().stepCount - before;
    MONKEY_CHECK(ran >= 0, QStringLiteral("the steps went back"));
    if (ran > 0) Stepped(ran);
    MONKEY_CHECK(form_->RChart1->ItemCount() <= 1000,
                 QStringLiteral("the chart holds %1 items").arg(form_->RChart1->ItemCount()));
    form_->SetPace(trelvash::live::kDefaultPace);
  }

  /// True when the window has a session to go back and forth in.
  bool CanTravel() {
    if (form_->Live().Recorder().HasSession()) return true;
    Log(QStringLiteral("no session to go back and forth in"));
    return false;
  }

  /// The world stands at `step` now, paused there.
  void StandsAt(std::int64_t step) {
    expected_.steps = step;
    expected_.label = QString::number(step);
    expected_.leftDown = expected_.rightDown = false;
    MONKEY_CHECK(!form_->Timer1->isActive(), QStringLiteral("the run goes on after going back"));
  }

  /// Alt+Left a few times: a step back each, none at the setup.
  void StepsBack() {
    if (!CanTravel()) return;
    const int times = std::uniform_int_distribution<int>(1, 3)(benchRng_);
    Log(QStringLiteral("%1 steps back from step %2").arg(times).arg(expected_.steps));
    for (int i = 0; i < times; ++i) {
      const std::int64_t before = form_->Live().Recorder().Steps();
      form_->Dispatch(&TForm1::StepBackKeyPress);  // Alt+Left
      if (before > 0) StandsAt(before - 1);
      MONKEY_CHECK(form_->Live().Recorder().Steps() == expected_.steps,
                   QStringLiteral("step back went to step %1, not %2")
                       .arg(form_->Live().Recorder().Steps())
                       .arg(expected_.steps));
    }
  }

  /// Alt+Right a few times: one step each, along the record while there is one.
  void StepsForward() {
    if (!CanTravel()) return;
    const int times = std::uniform_int_distribution<int>(1, 3)(benchRng_);
    Log(QStringLiteral("%1 steps forward from step %2").arg(times).arg(expected_.steps));
    for (int i = 0; i < times; ++i) {
      form_->Dispatch(&TForm1::B_oneStepClick);  // Alt+Right
      Stepped();
    }
  }

  /// Ctrl+J with an earlier step, a later one (within the record or past it) or junk.
  void GoToStep() {
    if (!CanTravel()) return;
    if (form_->Live().World().HasWorld() &&
        std::uniform_int_distribution<int>(0, 1)(benchRng_) == 0) {
      // Most worlds the monkey makes are young: some history to travel in first.
      const int steps = std::uniform_int_distribution<int>(20, 300)(benchRng_);
      Log(QStringLiteral("%1 steps in a row before going to a step").arg(steps));
      for (int i = 0; i < steps; ++i) form_->Dispatch(&TForm1::B_oneStepClick);
      Stepped(steps);
    }
    const std::int64_t now = form_->Live().Recorder().Steps();
    const std::int64_t recorded = form_->Live().RecordedSteps();
    QString typed;
    std::optional<std::int64_t> step;
    switch (std::uniform_int_distribution<int>(0, 4)(benchRng_)) {
      case 0: {
        static const std::array<const char*, 6> kJunk = {"",    "-1", "2147483648",
                                                         "1.5", "x",  "99999999999999999999"};
        typed = QString::fromLatin1(
            kJunk[std::uniform_int_distribution<std::size_t>(0, kJunk.size() - 1)(benchRng_)]);
        break;
      }
      case 1:
        step = std::uniform_int_distribution<std::int64_t>(now, recorded + 40)(benchRng_);
        break;
      default:
        step = std::uniform_int_distribution<std::int64_t>(0, now)(benchRng_);
        break;
    }
    if (step) typed = QString::number(*step);
    Log(QStringLiteral("go to step '%1' from step %2 (recorded to %3)")
            .arg(typed)
            .arg(now)
            .arg(recorded));
    form_->askStep = [typed] { return typed; };
    exactErrors_ = true;
    if (!step) {
      allowedErrors_ = 1;
      stepErrorAllowed_ = true;
      form_->Dispatch(&TForm1::GoToStepKeyPress);
      MONKEY_CHECK(form_->Live().Recorder().Steps() == now,
                   QStringLiteral("a refused step moved the world"));
      return;
    }
    form_->Dispatch(&TForm1::GoToStepKeyPress);
    StandsAt(*step);
    stepsRun_ += static_cast<std::uint64_t>(std::max<std::int64_t>(*step - now, 0));
  }

  /// Keeps the session as it stands now, to be opened later.
  void KeepSession() {
    if (!form_->Live().Recorder().HasSession() || !form_->Live().World().HasWorld()) {
      Log(QStringLiteral("no session to keep"));
      return;
    }
    kept_ = form_->Live().Recorder().Session();
    Log(QStringLiteral("kept the session at step %1").arg(kept_->steps));
  }

  void OpenSession() {
    if (!kept_) return KeepSession();
    const QString path = saveDir_.filePath(QStringLiteral("kept.jsonl"));
    const QString damaged = saveDir_.filePath(QStringLiteral("damaged.jsonl"));
    std::ostringstream text;
    trelvash::session::WriteSession(text, *kept_);
    {
      std::ofstream out(path.toStdString(), std::ios::binary);
      out << text.str();
    }
    form_->Files().askOpenFile = [](const QString&, const QString&) { return QString(); };
    exactErrors_ = true;
    if (std::uniform_int_distribution<int>(0, 3)(benchRng_) == 0) {
      // Cut anywhere before its end line: refused, and nothing changes.
      const std::string whole = text.str();
      const std::size_t cut =
          std::uniform_int_distribution<std::size_t>(0, whole.size() - 2)(benchRng_);
      {
        std::ofstream out(damaged.toStdString(), std::ios::binary);
        out << whole.substr(0, cut);
      }
      Log(QStringLiteral("open a damaged session (cut at byte %1)").arg(cut));
      allowedErrors_ = 1;
      damageErrorAllowed_ = true;
      form_->Files().askOpenFile = [damaged](const QString&, const QString&) { return damaged; };
      form_->Dispatch(&TForm1::OpenSessionKeyPress);
      return;
    }
    Log(QStringLiteral("open the session kept at step %1").arg(kept_->steps));
    form_->Files().askOpenFile = [path](const QString&, const QString&) { return path; };
    form_->Dispatch(&TForm1::OpenSessionKeyPress);
    expected_.hasWorld = true;
    expected_.cellSize = kept_->setup.cellSize;
    expected_.agents = static_cast<std::size_t>(kept_->setup.agents);
    expected_.steps = kept_->steps;
    expected_.label = QString::number(kept_->steps);
    expected_.leftDown = expected_.rightDown = false;
    MONKEY_CHECK(!form_->Timer1->isActive(), QStringLiteral("an opened session runs on"));
    std::ostringstream now;
    form_->Live().WriteSession(now);
    MONKEY_CHECK(now.str() == text.str(), QStringLiteral("the opened session is not the file's"));
  }

  /// The world, its picture and its chart data are those of the replay of its own session.
  void CheckAgainstItsReplay() {
    TForm1& f = *form_;
    if (!f.Live().Recorder().HasSession()) return;
    trelvash::TWorld world;
    trelvash::TFieldPicture picture;
    trelvash::session::TStepCounts counts;
    world.Attach(counts);
    world.Attach(picture);
    trelvash::session::Replay(f.Live().Recorder().Session(), world);
    MONKEY_CHECK(
        world.stepCount == f.Live().World().stepCount &&
            std::equal(world.cells.marks.Data(),
                       world.cells.marks.Data() + world.cells.marks.Size(),
                       f.Live().World().cells.marks.Data(),
                       f.Live().World().cells.marks.Data() + f.Live().World().cells.marks.Size()),
        QStringLiteral("the world's marks are not its session's"));
    MONKEY_CHECK(world.agents.size() == f.Live().World().agents.size(),
                 QStringLiteral("the world's agents are not its session's"));
    for (std::size_t i = 0; i < world.agents.size(); ++i) {
      const trelvash::TAgent& a = world.agents[i];
      const trelvash::TAgent& b = f.Live().World().agents[i];
      MONKEY_CHECK(a.cellX == b.cellX && a.cellY == b.cellY && a.heading == b.heading,
                   QStringLiteral("agent %1 is not its session's").arg(i));
    }
    if (!picture.Empty() && !f.Live().Picture().Empty()) {
      bool same = true;
      for (std::int32_t y = 0; same && y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
          if (picture.Pixel(x, y) != f.Live().Picture().Pixel(x, y)) {
            same = false;
            break;
          }
        }
      }
      MONKEY_CHECK(same, QStringLiteral("the picture is not its session's"));
    }
    std::ostringstream mine;
    std::ostringstream theirs;
    f.Live().WriteChartData(mine);
    counts.WriteCsv(theirs);
    MONKEY_CHECK(mine.str() == theirs.str(), QStringLiteral("the chart data is not its session's"));
  }

  // --- the checks --------------------------------------------------------------------------
  void CheckErrors(std::size_t before) {
    static const QRegularExpression kConversion(
        QStringLiteral("^'.*' is not a valid integer value\\.$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression kMemory(QStringLiteral("^Out of memory: .*\\.$"));
    static const QRegularExpression kSeed(
        QStringLiteral("^'.*' is no seed: a seed is a whole number from 0 to 4294967295\\.$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression kStep(
        QStringLiteral("^'.*' is no step: a step is a whole number from 0 to 2147483647\\.$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression kDamaged(QStringLiteral("^.*damaged\\.jsonl:\\d+: .*\\.$"));
    const std::size_t count = static_cast<std::size_t>(errors_.size()) - before;
    if (exactErrors_) {
      MONKEY_CHECK(count == allowedErrors_,
                   QStringLiteral("%1 errors reported where %2 were due: %3")
                       .arg(count)
                       .arg(allowedErrors_)
                       .arg(count > 0 ? errors_.back() : QString()));
      exactErrors_ = false;
    } else if (!conversionErrorsAllowed_) {
      MONKEY_CHECK(count == 0, QStringLiteral("unexpected error: %1").arg(errors_.back()));
    }
    for (std::size_t i = before; i < static_cast<std::size_t>(errors_.size()); ++i) {
      const QString& text = errors_[static_cast<qsizetype>(i)];
      MONKEY_CHECK(kConversion.match(text).hasMatch() || kMemory.match(text).hasMatch() ||
                       (seedErrorAllowed_ && kSeed.match(text).hasMatch()) ||
                       (stepErrorAllowed_ && kStep.match(text).hasMatch()) ||
                       (damageErrorAllowed_ && kDamaged.match(text).hasMatch()),
                   QStringLiteral("unexpected error: %1").arg(text));
    }
  }

  void Verify(const QString& after) {
    TForm1& f = *form_;
    trelvash::TWorld& world = f.Live().World();
    const QString where = QStringLiteral(" (after %1)").arg(after);

    // The world, whole or absent.
    MONKEY_CHECK(world.HasWorld() == expected_.hasWorld,
                 QStringLiteral("world %1 where it should be %2")
                         .arg(QLatin1String(world.HasWorld() ? "present" : "absent"))
                         .arg(QLatin1String(expected_.hasWorld ? "present" : "absent")) +
                     where);
    if (world.HasWorld()) {
      MONKEY_CHECK(
          world.cellSize == expected_.cellSize,
          QStringLiteral("cell size %1, expected %2").arg(world.cellSize).arg(expected_.cellSize));
      const bool keepsSums =
          std::int64_t{world.cellsX} * world.cellsY <= trelvash::TWorld::kNbSumsCells;
      MONKEY_CHECK(world.cells.Cols() == world.cellsX && world.cells.Rows() == world.cellsY &&
                       (keepsSums ? world.nbSums.Cols() == world.cellsX &&
                                        world.nbSums.Rows() == world.cellsY
                                  : world.nbSums.Empty()),
                   QStringLiteral("grid and sums of different shapes"));
      const int w = f.ZeichenPanel->width();
      const int h = f.ZeichenPanel->height();
      MONKEY_CHECK(2 * std::abs(world.cellsX * world.cellSize - w) <= world.cellSize &&
                       2 * std::abs(world.cellsY * world.cellSize - h) <= world.cellSize,
                   QStringLiteral("grid %1 x %2 does not fit the panel")
                       .arg(world.cellsX)
                       .arg(world.cellsY));
      const trelvash::TFieldPicture& picture = f.Live().Picture();
      MONKEY_CHECK(!picture.Empty() && picture.CellLayer().Width() == w &&
                       picture.CellLayer().Height() == h && picture.AgentLayer().Width() == w &&
                       picture.AgentLayer().Height() == h &&
                       picture.DrawnMarks().Cols() == world.cellsX &&
                       picture.DrawnMarks().Rows() == world.cellsY,
                   QStringLiteral("layers missing or not the panel's size"));
      MONKEY_CHECK(
          world.agents.size() == expected_.agents,
          QStringLiteral("%1 agents, expected %2").arg(world.agents.size()).arg(expected_.agents) +
              where);
      for (const trelvash::TAgent& a : world.agents) {
        MONKEY_CHECK(
            a.cellX >= 0 && a.cellX < world.cellsX && a.cellY >= 0 && a.cellY < world.cellsY,
            QStringLiteral("agent at %1,%2 outside the grid").arg(a.cellX).arg(a.cellY));
        MONKEY_CHECK(a.posX == a.cellX * world.cellSize + world.halfCell &&
                         a.posY == a.cellY * world.cellSize + world.halfCell,
                     QStringLiteral("agent not at its cell's centre"));
        MONKEY_CHECK(a.heading >= 0 && a.heading <= 360,
                     QStringLiteral("heading %1").arg(a.heading));
      }
      const std::int32_t* marks = world.cells.marks.Data();
      for (std::size_t i = 0; i < world.cells.marks.Size(); ++i) {
        if (marks[i] < 1) Fail(QStringLiteral("mark %1 at cell %2").arg(marks[i]).arg(i) + where);
      }
    } else {
      MONKEY_CHECK(world.agents.empty() && f.Live().Picture().Empty() && world.nbSums.Size() == 0,
                   QStringLiteral("parts of a released world remain"));
    }

    // The step counter and its label.
    MONKEY_CHECK(
        world.stepCount == static_cast<std::int32_t>(expected_.steps),
        QStringLiteral("stepCount %1, expected %2").arg(world.stepCount).arg(expected_.steps) +
            where);
    MONKEY_CHECK(
        f.lbl_Steps->text() == expected_.label,
        QStringLiteral("step label '%1', expected '%2'").arg(f.lbl_Steps->text(), expected_.label) +
            where);

    // The chart.
    const int items = f.RChart1->ItemCount();
    MONKEY_CHECK(items >= 1 && items <= 1000,
                 QStringLiteral("the chart holds %1 items").arg(items));

    // Mouse flags.
    MONKEY_CHECK(f.leftDown == expected_.leftDown && f.rightDown == expected_.rightDown,
                 QStringLiteral("mouse flags %1/%2, expected %3/%4")
                         .arg(int(f.leftDown))
                         .arg(int(f.rightDown))
                         .arg(int(expected_.leftDown))
                         .arg(int(expected_.rightDown)) +
                     where);

    // The run parameters: the labels' route gives the scroll bars' numbers.
    trelvash::RunParams params;
    try {
      params = f.ReadRunParams();
      params.Check();
    } catch (const std::exception& e) {
      Fail(QStringLiteral("run parameters unreadable: %1").arg(QString::fromUtf8(e.what())));
    }
    MONKEY_CHECK(params.angleThreshold == f.TrB_thresh->value() &&
                     params.wiggleThreshold == f.SB_wiggle->value() &&
                     params.markStrength == f.SB_strenght->value() &&
                     params.sniffThreshold == f.SB_sniff->value() &&
                     params.visibilityThreshold == f.SB_visible->value() &&
                     params.evaporateRate == static_cast<long double>(f.SB_evapo->value()) / 100 &&
                     params.diffuseOn == f.CB_diffuse->isChecked(),
                 QStringLiteral("run parameters differ from the controls"));
    MONKEY_CHECK(f.rb_rulette->isChecked() != f.rb_hill->isChecked(),
                 QStringLiteral("not exactly one radio button checked"));
    MONKEY_CHECK(f.CB_mCent->isChecked(), QStringLiteral("CB_mCent unchecked"));

    // The cell-size field holds 1..10 whenever it holds an integer.
    try {
      const std::int32_t size = trelvash::StrToInt(f.Edit_size->text().toStdString());
      MONKEY_CHECK(size >= 1 && size <= 10, QStringLiteral("Edit_size holds %1").arg(size));
    } catch (const trelvash::EConvertError&) {
    }
  }

  std::uint32_t seed_;
  std::uint32_t actions_;
  std::uint32_t action_ = 0;
  std::mt19937 rng_;
  std::unique_ptr<TForm1> form_;
  TExpected expected_;
  QStringList errors_;
  std::size_t allowedErrors_ = 0;
  bool exactErrors_ = false;
  bool conversionErrorsAllowed_ = false;
  Qt::MouseButtons held_ = Qt::NoButton;
  std::vector<std::int32_t> marksBefore_;
  std::deque<QString> log_;
  std::uint64_t stepsRun_ = 0;
  int setups_ = 0;
  std::uint32_t actionsWithWorld_ = 0;
  std::mt19937 saveRng_;
  std::mt19937 benchRng_{seed_ ^ 0xBE7C4u};
  std::optional<trelvash::session::TSession> kept_;
  bool seedErrorAllowed_ = false;
  bool stepErrorAllowed_ = false;
  bool damageErrorAllowed_ = false;
  int benchActions_ = 0;
  QTemporaryDir saveDir_;
  QString saveAs_;
  int replays_ = 0;
};

}  // namespace

class TestMonkey : public QObject {
  Q_OBJECT

 private slots:
  void survivesRandomUserActions();
};

void TestMonkey::survivesRandomUserActions() {
  const std::uint32_t seed = EnvNumber("TRELVASH_MONKEY_SEED", 1);
  const std::uint32_t actions = EnvNumber("TRELVASH_MONKEY_ACTIONS", 3000);
  qInfo("monkey: seed %u, %u actions (replay with TRELVASH_MONKEY_SEED=%u)", seed, actions, seed);
  QElapsedTimer clock;
  clock.start();
  try {
    TMonkey monkey(seed, actions);
    monkey.Run();
    qInfo(
        "monkey: %u actions survived (%u with a world): %llu steps, %d setups, %d errors "
        "reported, %d sessions replayed, %d menu actions checked against their replay, %lld ms",
        actions, monkey.ActionsWithWorld(), static_cast<unsigned long long>(monkey.StepsRun()),
        monkey.Setups(), monkey.ErrorsSeen(), monkey.Replays(), monkey.BenchActions(),
        static_cast<long long>(clock.elapsed()));
    monkey.Close();
  } catch (const TMonkeyFailure& failure) {
    QFAIL(failure.what());
  }
  // Closing the window released the world; nothing the run took is lost.
  QVERIFY2(!trelvash::robustness::LeaksReported(), "LeakSanitizer reported leaks after the run");
}

int main(int argc, char** argv) {
  trelvash::TApplication app(argc, argv);
  TestMonkey test;
  return QTest::qExec(&test, argc, argv);
}

#include "monkey_test.moc"

// Speed of the window, on Qt's offscreen platform: the real window running from its own
// 1 ms timer, first at the default settings and then at cell size 1, each for a number of
// seconds (10 unless given) without and then with a GIF recording (Ctrl+G, into a temporary
// file), counting the steps run and the repaints of the drawing panel, the chart and the
// window; then the time of one full repaint of the panel and of the chart; and at the end the
// process's peak resident memory. At each cell size also at the paces 10,000 steps a second and
// as fast as possible.
//
//   window_bench [seconds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/CellForm.h"

namespace {

using trelvash::TForm1;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QObject* watched) { watched->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// The process's peak resident memory in KiB, from /proc (0 where there is none).
long PeakRssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

void RunFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Seconds of CPU time the process has used.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Measure(TForm1& form, const char* what, double seconds) {
  PaintCounter panel(form.ZeichenPanel);
  PaintCounter chart(form.RChart1);
  PaintCounter window(&form);
  const std::int32_t stepsBefore = form.Live().World().stepCount;
  const double cpuBefore = CpuSeconds();
  QElapsedTimer clock;
  clock.start();
  RunFor(seconds);
  const double spent = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
  const double busy = (CpuSeconds() - cpuBefore) / spent;
  const double steps = static_cast<double>(form.Live().World().stepCount - stepsBefore);
  std::printf(
      "%-31s %5.0f steps/s  repaints/s: panel %4.1f chart %4.1f window %4.1f  "
      "CPU busy %3.0f%%  (%.1f s)\n",
      what, steps / spent, panel.count / spent, chart.count / spent, window.count / spent,
      100 * busy, spent);
}

// Milliseconds of one full repaint of a widget: the median of `times` renderings of it, by
// its own paint code, into an image of the format a window's back buffer has. (The offscreen
// platform paints nothing on an immediate repaint(), so the widget is rendered instead.)
double RepaintMs(QWidget* widget, int times) {
  PaintCounter paints(widget);
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) {
    QElapsedTimer clock;
    clock.start();
    widget->render(&image);
    ms.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-6);
  }
  if (paints.count < times) return -1;
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Measures the window while it records a GIF of its panel, and reports the GIF.
bool MeasureRecording(TForm1& form, const char* what, double seconds, const QTemporaryDir& dir) {
  const std::string path = dir.filePath(QStringLiteral("bench.gif")).toStdString();
  form.StartGifRecording(path);
  Measure(form, what, seconds);
  if (!form.Live().GifRecording()) {
    std::fprintf(stderr, "window_bench: the recording ended early\n");
    return false;
  }
  const long long frames = form.Live().GifRecording()->Frames();
  form.StopGifRecording();
  std::ifstream gif(path, std::ios::binary | std::ios::ate);
  std::printf("%-31s %lld frames, %.1f MiB\n", "", frames,
              static_cast<double>(gif.tellg()) / (1024.0 * 1024.0));
  return true;
}

// Measures the window at the fast paces (Ctrl+4, Ctrl+5), then puts the default back.
void MeasurePaces(TForm1& form, double seconds) {
  form.SetPace(4);
  Measure(form, "  pace 10,000 steps/s (Ctrl+4)", seconds);
  form.SetPace(5);
  Measure(form, "  pace as fast as possible (Ctrl+5)", seconds);
  form.SetPace(trelvash::live::kDefaultPace);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  trelvash::TApplication app(argc, argv);
  const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 10.0;

  TForm1 form;
  form.show();
  QTemporaryDir dir;
  RunFor(0.5);  // settle: the first frame, the first steps
  Measure(form, "default settings (cell size 7)", seconds);
  if (!MeasureRecording(form, "  recording a GIF (Ctrl+G)", seconds, dir)) return 1;
  MeasurePaces(form, seconds);

  form.Edit_size->setText(QStringLiteral("1"));
  form.B_setup->click();
  QCoreApplication::processEvents();
  if (form.Live().World().cellSize != 1) {
    std::fprintf(stderr, "window_bench: the setup at cell size 1 did not take\n");
    return 1;
  }
  RunFor(0.5);
  Measure(form, "cell size 1", seconds);
  if (!MeasureRecording(form, "  recording a GIF (Ctrl+G)", seconds, dir)) return 1;
  MeasurePaces(form, seconds);

  form.B_stop->click();  // stopped, so that only the repaints are timed
  QCoreApplication::processEvents();
  std::printf("one full repaint: panel %.3f ms, chart %.3f ms, window %.3f ms (medians)\n",
              RepaintMs(form.ZeichenPanel, 200), RepaintMs(form.RChart1, 200),
              RepaintMs(&form, 50));
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(PeakRssKib()) / 1024.0);
  return 0;
}

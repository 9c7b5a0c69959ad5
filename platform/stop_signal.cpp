#include "platform/stop_signal.h"

#include <csignal>

namespace trelvash {

namespace {

TStopFlag gStop{false};

extern "C" void OnStopSignal(int) {
  gStop.store(true);
}

}  // namespace

const TStopFlag& InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return gStop;
}

}  // namespace trelvash

#include "platform/stop_signal.h"

#include <csignal>
#include <initializer_list>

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
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A hang-up the program was started to ignore stays ignored: nohup starts a run so that a
  // closed terminal does not end it.
  struct sigaction hangUp {};
  if (sigaction(SIGHUP, nullptr, &hangUp) != 0 || hangUp.sa_handler != SIG_IGN) {
    sigaction(SIGHUP, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
  return gStop;
}

}  // namespace trelvash

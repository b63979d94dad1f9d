#include "platform/U_TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe of the one live object; the handler reads it, so it is a plain global.
int gPipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;  // the interrupted code may be about to read errno
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already holds requests enough; losing this one changes nothing.
  [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &number, 1);
  errno = saved;
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return;
  }
  fNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(fNotifier, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // system calls of other threads carry on undisturbed
  ::sigaction(SIGTERM, &action, &fOldTerm);
  ::sigaction(SIGINT, &action, &fOldInt);
}

TTerminationSignals::~TTerminationSignals() {
  if (!fNotifier) return;
  ::sigaction(SIGTERM, &fOldTerm, nullptr);
  ::sigaction(SIGINT, &fOldInt, nullptr);
  delete fNotifier;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void TTerminationSignals::ReadSignals() {
  unsigned char numbers[16];
  ssize_t n;
  while ((n = ::read(gPipe[0], numbers, sizeof numbers)) > 0)
    for (ssize_t i = 0; i < n; ++i)
      if (OnTerminate) OnTerminate(numbers[i]);
}

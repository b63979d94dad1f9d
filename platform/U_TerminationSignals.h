#pragma once
// Requests to end the program from outside: SIGTERM (a logout, a service manager) and
// SIGINT (Ctrl+C in a terminal). Left to their default, they end the process on the spot,
// without the settings of the run and without stopping its threads. Here the owner hears
// of them on its own thread and can end the program as a closed window does.
//
// The handler only writes the signal's number into a pipe, which is all a signal handler
// may safely do; the pipe's reading end is watched by the event loop of the thread that
// created this object. One object per process: it takes both signals over while it lives.

#include <QObject>
#include <functional>
#include <signal.h>

class QSocketNotifier;

class TTerminationSignals : public QObject {
  Q_OBJECT
public:
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;

  // False when the pipe could not be made; the signals then keep their default.
  bool Armed() const { return fNotifier != nullptr; }

  // Called once per signal received, with its number.
  std::function<void(int signal)> OnTerminate;

private:
  void ReadSignals();

  QSocketNotifier* fNotifier = nullptr;
  struct sigaction fOldTerm{};
  struct sigaction fOldInt{};
};

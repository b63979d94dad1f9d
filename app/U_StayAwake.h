#pragma once
// Keeps the computer from suspending while an upload runs: a "block" inhibitor lock of
// systemd-logind for sleep and idle, held as a file descriptor. Where logind is not
// reachable (no system bus, another init system) nothing happens.

#include <QString>

class TStayAwake {
public:
  ~TStayAwake() { End(); }
  // True when the lock is held.
  bool Begin(const QString& why);
  void End();
  bool Active() const { return fFd >= 0; }

private:
  int fFd = -1;
};

#pragma once
// A file descriptor that closes itself, and the folders of files that are the user's
// alone (the settings, the key that enciphers the service tokens).

#include <QByteArray>

#include <utility>

#include <unistd.h>

class TFd {
public:
  explicit TFd(int fd = -1) : fFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fFd; }
  // False when close reported an error (a write that did not reach the disk among others).
  bool Close() {
    const int fd = std::exchange(fFd, -1);
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fFd;
};

// Creates the missing folders of dir, each readable by the user alone (0700); true when
// dir is a folder afterwards.
bool MakePrivateFolders(const QByteArray& dir);

#pragma once
// A virtual X server for tests that need the program's real windows, and xdotool on it.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// An Xvfb of its own, ended with the object.
class TXServer {
public:
  TXServer() = default;
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;
  ~TXServer();
  // False when Xvfb did not start or name its display.
  bool Start();
  QString Display() const { return fDisplay; }

private:
  QProcess fServer;
  QString fDisplay;
};

// Runs xdotool on the display; its standard output.
QByteArray XdoTool(const QString& display, const QStringList& arguments);

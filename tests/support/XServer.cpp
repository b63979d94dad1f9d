/*
 * Starts its own Xvfb and learns the display number from what the server prints. XdoTool runs
 * xdotool against a given display.
 */
#include "support/XServer.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

bool TXServer::Start() {
  // With "-displayfd 1", Xvfb picks a free display and writes its number to standard output, where
  // it is read below. "-nolisten tcp" keeps the server off the network.
  fServer.start(QStandardPaths::findExecutable("Xvfb"),
                {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
  if (!fServer.waitForStarted() || !fServer.waitForReadyRead(20000)) return false;
  // For example, the output "99\n" becomes ":99". An empty line leaves just ":" and Start returns
  // false.
  fDisplay = ":" + QString::fromLatin1(fServer.readLine()).trimmed();
  return fDisplay.size() > 1;
}

TXServer::~TXServer() {
  fServer.kill();
  fServer.waitForFinished();
}

QByteArray XdoTool(const QString& display, const QStringList& arguments) {
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The tool gets this process's environment with DISPLAY replaced.
  env.insert("DISPLAY", display);
  tool.setProcessEnvironment(env);
  tool.start(QStandardPaths::findExecutable("xdotool"), arguments);
  // If the tool does not finish within 20 seconds, the result is empty.
  if (!tool.waitForFinished(20000)) return {};
  return tool.readAllStandardOutput();
}

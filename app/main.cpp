#include "Common/U_DebugLog.h"
#include "Common/U_Desktop.h"
#include "app/F_Main.h"
#include "app/U_CrashReport.h"
#include "app/U_Icons.h"
#include "platform/U_SettingsStore.h"
#include "platform/U_TerminationSignals.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velkora"));
  QApplication::setOrganizationName(QStringLiteral("Zemaworks"));
  QApplication::setWindowIcon(QIcon(VelkIcon(viApp, 256)));
  InstallCrashReporter();
  SetMessageBeepHandler([] { QApplication::beep(); });
  TSettingsStore store;
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();  // the program itself
  TfrmMain window(store, arguments);
  window.show();
  // A logout, a service manager or Ctrl+C ends the program as closing the window does:
  // refused during an upload, otherwise with the settings written and the threads stopped
  // (the window's destruction, below). A dialog still open is left with the rest.
  TTerminationSignals termination;
  termination.OnTerminate = [&window](int signal) {
    DebugLog(QStringLiteral("Signal %1: closing the main window").arg(signal));
    if (!window.isVisible() || window.close()) QCoreApplication::exit(0);
  };
  return QApplication::exec();
}

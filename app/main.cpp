#include "Common/U_Desktop.h"
#include "app/F_Main.h"
#include "app/U_CrashReport.h"
#include "app/U_Icons.h"
#include "platform/U_SettingsStore.h"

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
  return QApplication::exec();
}

#include "Common/U_AppSettings.h"
#include "Common/U_CommandLine.h"
#include "Common/U_DebugLog.h"
#include "Common/U_Desktop.h"
#include "app/F_Main.h"
#include "app/U_CrashReport.h"
#include "app/U_DarkTheme.h"
#include "app/U_Icons.h"
#include "app/U_QtUserInterface.h"
#include "collection/U_FolderScan.h"
#include "loading/U_StartupDecode.h"
#include "online/U_StatsTracking.h"
#include "platform/U_SettingsStore.h"
#include "platform/U_TerminationSignals.h"
#include "session/U_Session.h"

#include <QApplication>
#include <cstdio>

namespace {

// A decode begun at the start that nobody took ends with the program, after the window.
struct TStartupDecodeGuard {
  TStartupDecodeGuard() = default;
  TStartupDecodeGuard(const TStartupDecodeGuard&) = delete;
  TStartupDecodeGuard& operator=(const TStartupDecodeGuard&) = delete;
  ~TStartupDecodeGuard() { TStartupDecode::End(); }
};

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  // Asked from a terminal or by a packaging tool, perhaps without a display: answered
  // before any window, settings file or decode.
  if (const TInfoSwitch info = InfoSwitch(arguments); info != TInfoSwitch::isNone) {
    const QString text = info == TInfoSwitch::isHelp ? CommandLineHelp() : CommandLineVersion();
    std::fputs(text.toLocal8Bit().constData(), stdout);
    // A full disk or a closed pipe is a failure, as for any command-line tool.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  SetStatsCategory(QStringLiteral("Velkora-Tessix"));
  QApplication::setApplicationName(QStringLiteral("Velkora"));
  QApplication::setOrganizationName(QStringLiteral("Zemaworks"));
  QApplication::setDesktopFileName(QStringLiteral("com.zemaworks.Velkora"));
  // The first picture decodes on the other core while this one connects to the display and
  // builds the window; the loader takes the decode over. Until the application object
  // exists, that decode uses nothing of Qt's object machinery: Qt takes the first thread
  // that does for its main thread.
  TSettingsStore store;
  {
    const TAppSettings settings = TAppSettings::Read(store);
    const QString path = CommandLinePath(arguments);
    TStartupDecode::Begin(FirstPictureToShow(path.isEmpty() ? settings.LastFolder : path, settings));
  }
  const TStartupDecodeGuard startupDecode;
  QApplication app(argc, argv);
  TStartupDecode::ApplicationStarted();
  ApplyDarkTheme(app);
  QApplication::setWindowIcon(QIcon(VelkIcon(viApp, 256)));
  InstallCrashReporter();
  SetMessageBeepHandler([] { QApplication::beep(); });
  arguments = QApplication::arguments();
  arguments.removeFirst();  // the program itself
  TQtUserInterface ui(nullptr);
  TSession session(store, ui);
  TfrmMain window(session, arguments);
  ui.SetOwner(&window);
  window.ShowAsLastTime();
  // A logout, a service manager or Ctrl+C ends the program as closing the window does:
  // refused during an upload, otherwise with the settings written and the threads stopped
  // (the window's destruction, below). A dialog still open is left with the rest.
  TTerminationSignals termination;
  termination.OnTerminate = [&window](int signal) {
    DebugLog(QStringLiteral("Signal %1: closing the main window").arg(signal));
    if (!window.isVisible() || window.close()) QCoreApplication::exit(0);
  };
  const int result = QApplication::exec();
  // A statistics sender still talking to its server is cut short, not waited for.
  ShutDownStatsSenders(1000);
  return result;
}

// How the desktop and a terminal start the programs: the launcher's window class against
// the running window's, --help and --version of both programs (answered before anything
// else starts), and the manual pages installed with them, which list the same options.
#include "Common/U_AppInfo.h"
#include "Common/U_CommandLine.h"
#include "support/TestFiles.h"
#include "support/XServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

std::string Str(const QString& text) { return text.toStdString(); }

struct TProgram {
  const char* Name;
  const char* Executable;
};
const TProgram kPrograms[] = {{"velkora", VELKORA_EXE}, {"velkora-rating-server", VELKORA_RATING_SERVER_EXE}};

// A key of the launcher's [Desktop Entry] group.
QString LauncherKey(const QString& key) {
  for (const QString& line : QString::fromUtf8(ReadAll(VELKORA_LAUNCHER_FILE)).split('\n'))
    if (line.startsWith(key + "=")) return line.mid(key.size() + 1).trimmed();
  return {};
}

struct TRun {
  int ExitCode = -1;
  QByteArray Out;
};

// The program run in an empty home, without a display to connect to.
TRun RunWithoutDisplay(const QString& executable, const QStringList& arguments, const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("HOME", home.path());
  for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    env.insert(xdg, home.filePath(xdg));
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(executable, arguments);
  TRun run;
  if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit) run.ExitCode = process.exitCode();
  run.Out = process.readAllStandardOutput();
  return run;
}

// The option names a --help text lists, one a line as "  -name..." ("-verb=VERB" gives
// "-verb", "--listen HOST:PORT" gives "--listen").
QSet<QString> HelpOptions(const QByteArray& help) {
  QSet<QString> names;
  static const QRegularExpression option(QStringLiteral("^  (-{1,2}[a-z][a-z-]*)"));
  for (const QString& line : QString::fromUtf8(help).split('\n'))
    if (const auto match = option.match(line); match.hasMatch()) names.insert(match.captured(1));
  return names;
}

// The option names of a manual page's OPTIONS section: the first word of each tagged
// paragraph (".TP" then ".B \-\-help", ".BI \-verb= VERB", ...).
QSet<QString> ManualOptions(const QString& page) {
  QSet<QString> names;
  bool inOptions = false, tagNext = false;
  for (const QString& line : page.split('\n')) {
    if (line.startsWith(".SH ")) {
      inOptions = line == ".SH OPTIONS";
    } else if (inOptions && line == ".TP") {
      tagNext = true;
    } else if (tagNext) {
      tagNext = false;
      QString tag = line.section(' ', 1, 1);
      tag.replace("\\-", "-");
      names.insert(tag.section('=', 0, 0));
    }
  }
  return names;
}

TEST(CommandLineSwitches, TheFirstOfHelpAndVersionCounts) {
  const struct {
    QStringList arguments;
    TInfoSwitch expected;
  } cases[] = {
      {{}, TInfoSwitch::isNone},
      {{"/home/ann/Pictures"}, TInfoSwitch::isNone},
      {{"--help"}, TInfoSwitch::isHelp},
      {{"/home/ann/Pictures", "--version"}, TInfoSwitch::isVersion},
      {{"--version", "--help"}, TInfoSwitch::isVersion},
      // Not these switches: a path, the launch verb, look-alikes.
      {{"-verb=--help"}, TInfoSwitch::isNone},
      {{"-help", "--Help", "--versions", "/version"}, TInfoSwitch::isNone},
  };
  for (const auto& c : cases) EXPECT_EQ(InfoSwitch(c.arguments), c.expected) << Str(c.arguments.join(' '));
}

TEST(CommandLineSwitches, BothProgramsAnswerWithoutADisplayOrAnyFileOfTheirs) {
  for (const TProgram& program : kPrograms) {
    SCOPED_TRACE(program.Name);
    QTemporaryDir home;
    // The viewer would need the display for its window, and would open the last folder.
    const TRun version = RunWithoutDisplay(program.Executable, {"--version"}, home);
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out.toStdString(), std::string(program.Name) + " " + Str(FileVersion()) + "\n");
    const TRun help = RunWithoutDisplay(program.Executable, {"--help"}, home);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: " + QByteArray(program.Name) + " ")) << help.Out.toStdString();
    // No settings, log or database was made for a question about the program.
    EXPECT_TRUE(FolderEntries(home.path()).isEmpty()) << Str(FolderEntries(home.path()).join(' '));
  }
}

TEST(CommandLineSwitches, TheManualPagesListWhatHelpPrintsAndCarryTheVersion) {
  for (const TProgram& program : kPrograms) {
    SCOPED_TRACE(program.Name);
    QTemporaryDir home;
    const TRun help = RunWithoutDisplay(program.Executable, {"--help"}, home);
    ASSERT_EQ(help.ExitCode, 0);
    const QString page = QString::fromUtf8(ReadAll(QString(VELKORA_MAN_DIR "/") + program.Name + ".1"));
    ASSERT_FALSE(page.isEmpty()) << "no manual page for " << program.Name;

    const QSet<QString> helpOptions = HelpOptions(help.Out), manualOptions = ManualOptions(page);
    EXPECT_TRUE(helpOptions.contains("--help") && helpOptions.contains("--version"));
    QStringList onlyInHelp = (helpOptions - manualOptions).values(), onlyInManual = (manualOptions - helpOptions).values();
    onlyInHelp.sort();
    onlyInManual.sort();
    EXPECT_TRUE(onlyInHelp.isEmpty()) << "missing from the manual page: " << Str(onlyInHelp.join(' '));
    EXPECT_TRUE(onlyInManual.isEmpty()) << "missing from --help: " << Str(onlyInManual.join(' '));
    EXPECT_TRUE(page.contains("\"Velkora " + FileVersion() + "\"")) << "the page's title line names another version";
  }
}

// The desktop ties a window to its launcher by the window's class: a StartupWMClass that
// differs from it shows a second, anonymous icon in the task bar and dock.
TEST(Launcher, ItsWindowClassIsTheRunningWindows) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty() ||
      QStandardPaths::findExecutable("xprop").isEmpty())
    GTEST_SKIP() << "Xvfb, xdotool and xprop are needed (scripts/install-deps.sh)";
  const QString wmClass = LauncherKey("StartupWMClass");
  ASSERT_FALSE(wmClass.isEmpty()) << "the launcher names no StartupWMClass";
  // Folders open through the file manager; a viewer that claims them becomes the program
  // that opens every folder on a desktop without a default of its own for them.
  EXPECT_FALSE(LauncherKey("MimeType").contains("inode/directory"));

  TXServer server;
  ASSERT_TRUE(server.Start());
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", server.Display());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
  for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    env.insert(xdg, home.filePath(xdg));
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(VELKORA_EXE, {home.path()});
  ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
  const QByteArray window =
      XdoTool(server.Display(), {"search", "--sync", "--onlyvisible", "--pid", QString::number(program.processId())})
          .split('\n')
          .value(0);
  ASSERT_FALSE(window.isEmpty());
  QProcess xprop;
  QProcessEnvironment xpropEnv = QProcessEnvironment::systemEnvironment();
  xpropEnv.insert("DISPLAY", server.Display());
  xprop.setProcessEnvironment(xpropEnv);
  xprop.start(QStandardPaths::findExecutable("xprop"), {"-id", QString::fromLatin1(window), "WM_CLASS"});
  ASSERT_TRUE(xprop.waitForFinished(20000));
  // WM_CLASS(STRING) = "instance", "class"
  const QString property = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("^WM_CLASS\\(STRING\\) = \"([^\"]*)\", \"([^\"]*)\"$")).match(property);
  ASSERT_TRUE(match.hasMatch()) << Str(property);
  EXPECT_EQ(Str(match.captured(2)), Str(wmClass));

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  EXPECT_TRUE(program.waitForFinished(30000));
}

}  // namespace

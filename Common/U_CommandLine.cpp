/*
 * Reads the first argument as the path to open, finds a verb switch anywhere among the arguments,
 * and recognises the two informational switches. The help and version texts are built here.
 */
#include "Common/U_CommandLine.h"

#include "Common/U_AppInfo.h"

#include <QFileInfo>

namespace {

QString AfterFirstEquals(const QString& argument) {
  const qsizetype eq = argument.indexOf(QLatin1Char('='));
  // No '=' gives the whole argument trimmed; "/open=/home/a/pics" gives "/home/a/pics".
  return (eq < 0 ? argument : argument.mid(eq + 1)).trimmed();
}

}  // namespace

QString CommandLinePath(const QStringList& arguments) {
  // No arguments give an empty path.
  if (arguments.isEmpty()) return {};
  const QString& argument = arguments.first();
  // A switch such as /open=FOLDER gives the text after its "=", but a file manager hands
  // over names like "2024=Rome" whole: a name that exists is never cut.
  for (const QString& whole : {argument, argument.trimmed()})
    if (!whole.isEmpty() && whole.contains(QLatin1Char('=')) && QFileInfo::exists(whole)) return whole;
  // Reached when neither the given nor the trimmed form is an existing name containing '=':
  // "2024=Rome" gives "Rome" unless that name exists, when it is returned whole.
  return AfterFirstEquals(argument);
}

QString LaunchVerb(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    QString name = (eq < 0 ? argument : argument.left(eq)).trimmed();
    // One leading '-' or '/' is dropped, so "-verb=Upload", "/VERB=Upload" and "verb=Upload" all
    // match and give "Upload"; a bare "-verb" gives an empty verb.
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    if (name.trimmed().compare(QLatin1String("verb"), Qt::CaseInsensitive) == 0)
      return eq < 0 ? QString() : argument.mid(eq + 1).trimmed();
  }
  return {};
}

TInfoSwitch InfoSwitch(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    // Only exact, case-sensitive matches count, and the first of the two found in argument order
    // wins.
    if (argument == QLatin1String("--help")) return TInfoSwitch::isHelp;
    if (argument == QLatin1String("--version")) return TInfoSwitch::isVersion;
  }
  return TInfoSwitch::isNone;
}

QString CommandLineHelp() {
  return QStringLiteral(
      "Usage: velkora [FOLDER | PICTURE | CATALOG] [-verb=VERB]\n"
      "       velkora --help | --version\n"
      "Page through a folder of photos full-window, rate each with one key and keep the best.\n"
      "\n"
      "FOLDER, PICTURE or CATALOG (a Lightroom catalog, .lrcat) is opened at the start;\n"
      "without one, the folder of the last run is. Of NAME=PATH only PATH counts.\n"
      "\n"
      "  -verb=VERB   how the program was launched, counted in the usage statistics\n"
      "  --help       show this help and exit\n"
      "  --version    show the version and exit\n"
      "\n"
      "Settings are kept in $XDG_CONFIG_HOME/Zemaworks/Velkora.conf; VELKORA_DEBUG=1 writes\n"
      "diagnostics to standard error. The manual page velkora(1) says more.\n");
}

QString CommandLineVersion() { return QLatin1String("velkora ") + FileVersion() + QLatin1Char('\n'); }

#include "Common/U_CommandLine.h"

#include <QFileInfo>

namespace {

QString AfterFirstEquals(const QString& argument) {
  const qsizetype eq = argument.indexOf(QLatin1Char('='));
  return (eq < 0 ? argument : argument.mid(eq + 1)).trimmed();
}

}  // namespace

QString CommandLinePath(const QStringList& arguments) {
  if (arguments.isEmpty()) return {};
  const QString& argument = arguments.first();
  // A switch such as /open=FOLDER gives the text after its "=", but a file manager hands
  // over names like "2024=Rome" whole: a name that exists is never cut.
  for (const QString& whole : {argument, argument.trimmed()})
    if (!whole.isEmpty() && whole.contains(QLatin1Char('=')) && QFileInfo::exists(whole)) return whole;
  return AfterFirstEquals(argument);
}

QString LaunchVerb(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    QString name = (eq < 0 ? argument : argument.left(eq)).trimmed();
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    if (name.trimmed().compare(QLatin1String("verb"), Qt::CaseInsensitive) == 0)
      return eq < 0 ? QString() : argument.mid(eq + 1).trimmed();
  }
  return {};
}

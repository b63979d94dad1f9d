#include "Common/U_CommandLine.h"

namespace {

QString AfterFirstEquals(const QString& argument) {
  const qsizetype eq = argument.indexOf(QLatin1Char('='));
  return (eq < 0 ? argument : argument.mid(eq + 1)).trimmed();
}

}  // namespace

QString CommandLinePath(const QStringList& arguments) {
  return arguments.isEmpty() ? QString() : AfterFirstEquals(arguments.first());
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

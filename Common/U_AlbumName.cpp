/*
 * Checks an album name before it becomes a Dropbox folder. A blank name, a dot-only name and a
 * name with a forbidden character each get their own warning through the given interface and a
 * false result. The checks run in that order, so only the first failing one is reported.
 */
#include "Common/U_AlbumName.h"

#include "Common/U_UserInterface.h"

bool IsValidAlbumName(const QString& name, IUserInterface& ui) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    ui.MessageBox(QStringLiteral("Please enter an album name: it names the folder on Dropbox that the pictures "
                                 "go into."),
                  ApplicationTitle(), TMsgIcon::Warning);
    return false;
  }
  if (trimmed == QLatin1String(".") || trimmed == QLatin1String("..")) {
    ui.MessageBox(QStringLiteral("Album name may not be \".\" or \"..\"."), ApplicationTitle(), TMsgIcon::Warning);
    return false;
  }
  static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
  // Scans the untrimmed name; spaces are not forbidden, so the result is the same as for the
  // trimmed one.
  for (const QChar c : name) {
    if (forbidden.contains(c)) {
      ui.MessageBox(QStringLiteral("Album name may not contain any of the following "
                                   "characters:\r\n    \\ / : * ? \" < > |"),
                    ApplicationTitle(), TMsgIcon::Warning);
      return false;
    }
  }
  return true;
}

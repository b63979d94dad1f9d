#include "Common/U_AlbumName.h"

#include "Common/U_UserInterface.h"

bool IsValidAlbumName(const QString& name, IUserInterface& ui) {
  static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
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

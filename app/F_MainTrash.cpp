// The one question before pictures go to the trash, shared by the picture view's and the
// grid's Delete.
#include "app/F_Main.h"

#include "Common/U_UserInterface.h"
#include "collection/U_VelkFileItem.h"

bool TfrmMain::AskMoveToTrash(const QStringList& names, bool withSideJpegs) {
  if (names.isEmpty()) return false;
  QString question;
  if (names.size() == 1) {
    question = QStringLiteral("Move \"%1\" to the trash?").arg(names.first());
  } else {
    // The first names, so that the user sees what the count stands for.
    constexpr qsizetype kNamed = 3;
    QString listed = QStringList(names.mid(0, kNamed)).join(QStringLiteral(", "));
    if (names.size() > kNamed) listed += QStringLiteral(" and %1 more").arg(names.size() - kNamed);
    question = QStringLiteral("Move these %1 pictures to the trash?\n\n%2").arg(names.size()).arg(listed);
  }
  // The sidecars always go along and need no word; a side JPEG is a picture of its own.
  if (withSideJpegs)
    question += names.size() == 1 ? QStringLiteral("\n\nIts side JPEG goes with it.")
                                  : QStringLiteral("\n\nTheir side JPEGs go with them.");
  // Enter moves: the trash gives every file back, so the quick answer is the one the user
  // asked for with the key; Escape keeps the files.
  return fUi->MessageBox(question, ApplicationTitle(), TMsgIcon::Question, TMsgButtons::YesNo, TMsgResult::Yes) ==
         TMsgResult::Yes;
}

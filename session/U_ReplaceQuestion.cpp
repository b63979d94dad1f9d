/*
 * Asks the user whether a file being copied or moved should replace the one already in the
 * destination folder, and turns the pressed button into a decision. "Replace All" and "Skip All"
 * set a flag, and every later Ask on the same object then returns that choice without showing a
 * dialog. One object therefore serves one operation: a new copy or move needs a new question to
 * ask again.
 */
#include "session/U_ReplaceQuestion.h"

#include "Common/U_FileNames.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace {

// Size and time tell two pictures of one name apart (a camera's counter starts again).
QString Describe(const QString& path) {
  const QFileInfo info(path);
  const QLocale locale;
  return QStringLiteral("%1, modified %2")
      .arg(locale.formattedDataSize(info.size()),
           locale.toString(info.lastModified(), QLocale::ShortFormat));
}

}  // namespace

TReplaceDecision TReplaceQuestion::Ask(const QString& existing, const QString& incoming) {
  // fAllDecision is set together with fForAll, so its Skip default is never returned on its own.
  if (fForAll) return fAllDecision;
  TTaskDialogSpec spec;
  spec.Caption = ApplicationTitle();
  spec.Title = QStringLiteral("The destination folder already holds \"%1\".").arg(ExtractFileName(existing));
  spec.Content = QStringLiteral("Replace it with the file being %1? The file there goes to the trash, with its "
                                "sidecar files.\n\nExisting: %2\nReplacement: %3")
                     .arg(fMoving ? QStringLiteral("moved") : QStringLiteral("copied"), Describe(existing),
                          Describe(incoming));
  spec.Icon = TMsgIcon::Warning;
  spec.Buttons = {{rbReplace, QStringLiteral("Replace")},
                  {rbSkip, QStringLiteral("Skip")},
                  {rbReplaceAll, QStringLiteral("Replace All")},
                  {rbSkipAll, QStringLiteral("Skip All")},
                  {TaskIdCancel, QStringLiteral("Cancel")}};
  // Enter keeps the file that is there: a replaced picture cannot be brought back.
  spec.DefaultButton = rbSkip;
  switch (fUi.TaskDialog(spec).ModalResult) {
    case rbReplace: return TReplaceDecision::Replace;
    case rbSkip: return TReplaceDecision::Skip;
    case rbReplaceAll:
      fForAll = true;
      fAllDecision = TReplaceDecision::Replace;
      return fAllDecision;
    case rbSkipAll:
      fForAll = true;
      fAllDecision = TReplaceDecision::Skip;
      return fAllDecision;
    // The Cancel button, Escape and the window's close button all end here as Cancel.
    default: return TReplaceDecision::Cancel;
  }
}

// The picture menu's "Metadata" command: the metadata dialog for the current picture.

#include "app/F_Main.h"

#include "Common/U_ScreenCursor.h"
#include "app/U_ImageView.h"
#include "app/dialogs/F_Metadata.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ImagePrompt.h"

namespace {

QString PromptText(const TImageParams& params, const QString& path) {
  QString prompt, whole;
  if (!GetImagePrompt(params, path, prompt, whole)) return {};
  return prompt + QStringLiteral("\n\nFull JSON:\n") + whole;
}

}  // namespace

void TfrmMain::ShowMetadata() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item || RefuseWhileFilesMove()) return;  // its edits write the picture
  SetScreenCursor(TScreenCursor::HourGlass);
  if (!fMetadata) fMetadata = new TfrmMetadata(*fUi, this);
  fMetadata->SetPrompt(PromptText(imView->Params(), item->Filename()));
  fMetadata->Execute(item->Filename(), fWriter, this);
  SetScreenCursor(TScreenCursor::Default);
}

void TfrmMain::FollowMetadata() {
  // An open dialog follows the picture shown, unless it holds edits not yet applied.
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item || !fMetadata || !fMetadata->isVisible() || fMetadata->ListModified()) return;
  fMetadata->SetPrompt(PromptText(imView->Params(), item->Filename()));
  fMetadata->ShowPicture(item->Filename());
}

// The picture menu's "Metadata" command: the metadata dialog for the current picture.

#include "app/F_Main.h"

#include "Common/U_ScreenCursor.h"
#include "app/U_ImageView.h"
#include "app/dialogs/F_Metadata.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ImagePrompt.h"

void TfrmMain::ShowMetadata() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item) return;
  SetScreenCursor(TScreenCursor::HourGlass);
  if (!fMetadata) fMetadata = new TfrmMetadata(*fUi, this);
  QString prompt, whole;
  if (GetImagePrompt(imView->Params(), item->Filename(), prompt, whole)) {
    fMetadata->SetPrompt(prompt + QStringLiteral("\n\nFull JSON:\n") + whole);
  } else {
    fMetadata->SetPrompt(QString());
  }
  fMetadata->Execute(item->Filename(), FFiles.get(), this);
  SetScreenCursor(TScreenCursor::Default);
}

// The main window's link history icon.
#include "app/F_Main.h"

#include "app/dialogs/F_History.h"
#include "collection/U_UrlHistory.h"

void TfrmMain::imHistoryClick() {
  if (!fHistory) fHistory = new TfrmHistory(UrlHistoryFileName(), *fUi, this);
  fHistory->Execute(this);
}

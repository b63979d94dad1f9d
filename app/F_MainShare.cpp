// The main window's side of sharing: the Share button and its panel, the choices that
// start an upload, the sign-in the accounts use, and where the tools and share panels sit.

#include "app/F_Main.h"

#include "Common/U_UserInterface.h"
#include "app/dialogs/F_RateFilter.h"
#include "app/panels/F_Share.h"
#include "app/panels/F_Tools.h"
#include "collection/U_UploadSession.h"
#include "collection/U_VelkFileList.h"
#include "online/U_Dropbox.h"
#include "online/U_TokenStore.h"
#include "platform/U_CredentialCipher.h"

#include <QDesktopServices>
#include <QToolButton>
#include <QUrl>

void TfrmMain::WireSharing() {
  fShare = new TfrmShare(this);
  connect(fShare, &TfrmShare::Closed, this, [this] { btShare->setChecked(false); });
  TUploadSession& session = FFiles->UploadSession();
  connect(fShare, &TfrmShare::ThisImageClicked, this, [this] { FFiles->UploadSession().ShareThisImage(); });
  connect(fShare, &TfrmShare::WholeFolderClicked, this, [this] { FFiles->UploadSession().ShareWholeFolder(); });
  connect(fShare, &TfrmShare::CustomFilterClicked, this, [this] { FFiles->UploadSession().ShareCustomFilter(); });

  session.OnChooseService = [this] { return ChooseUploadService(); };
  session.OnRateFilterForUpload = [this] {
    fRateFilter->Operation = roUpload;
    fRateFilter->Condition = cdLargerEqual;
    fRateFilter->SetInfo(QStringLiteral("Select the minimum values for photos to be uploaded:"));
    TFilterVals minimums;
    minimums.bVotes = minimums.bHeart = minimums.bStar = true;
    minimums.iVotes = 5;
    minimums.iHeart = 55;
    minimums.iStar = 3;
    fRateFilter->SetFilterVals(minimums);
    return fRateFilter->Execute();
  };
  session.OnOpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); };
}

void TfrmMain::PlaceToolbarPanel(QWidget* panel) {
  // Above the bottom toolbar, its left edge at the Tools button's.
  const QPoint button = btTools->mapToGlobal(QPoint(0, 0));
  const int barTop = pnlBottom->mapToGlobal(QPoint(0, 0)).y();
  panel->move(button.x(), barTop - panel->frameGeometry().height());
}

void TfrmMain::PlaceShowingPanels() {
  for (QWidget* panel : {static_cast<QWidget*>(fTools), static_cast<QWidget*>(fShare)})
    if (panel && panel->isVisible()) PlaceToolbarPanel(panel);
}

void TfrmMain::HidePopups() {
  if (fTools && fTools->isVisible()) fTools->hide();
  if (fShare && fShare->isVisible()) fShare->hide();
}

void TfrmMain::ToggleShare() {
  if (FFiles->Count() == 0) {
    btShare->setChecked(false);
    fUi->MessageBox(QStringLiteral("Nothing to share."), ApplicationTitle(), TMsgIcon::Warning);
    return;
  }
  if (fShare->isVisible()) {
    fShare->hide();
    return;
  }
  fTools->hide();
  PlaceToolbarPanel(fShare);
  fShare->show();
  btShare->setChecked(true);
}

bool TfrmMain::PromptForLogin(E_Service service, bool check) {
  if (!FFiles || service != svDropbox) return false;
  TUploadSession& session = FFiles->UploadSession();
  bool result = session.Dropbox().Login(true);
  if (result) {
    if (!SaveTokens(fStore, *fCipher, FFiles->Dropbox(), QStringLiteral("Dropbox")))
      fUi->MessageBox(QStringLiteral("The sign-in could not be stored; it holds until Velkora closes."),
                      ApplicationTitle(), TMsgIcon::Warning);
    if (check) result = session.CheckLogin(svDropbox);
  }
  return result;
}

// The choice of the upload service, until the options dialog's accounts page takes it
// over: the one service there is, or nothing.
bool TfrmMain::ChooseUploadService() {
  constexpr int kDropbox = 100;
  TTaskDialogSpec choice;
  choice.Caption = ApplicationTitle();
  choice.Title = QStringLiteral("Accounts");
  choice.Content = QStringLiteral("Which service do you want to upload to?");
  choice.Icon = TMsgIcon::Question;
  choice.CommandLinks = true;
  choice.Buttons = {{kDropbox, QStringLiteral("Dropbox")}, {TaskIdCancel, QStringLiteral("Cancel")}};
  if (fUi->TaskDialog(choice).ModalResult != kDropbox) return false;
  FFiles->SetService(svDropbox);
  FFiles->Settings().Write(fStore, TSettingsGroup::ByOptions);
  return true;
}

// The main window's side of sharing: the Share button and its panel, the choices that
// start an upload, the sign-in the accounts use, and where the tools and share panels sit.

#include "app/F_Main.h"

#include "Common/U_UserInterface.h"
#include "Common/U_ScreenPlace.h"
#include "app/U_WindowPlace.h"
#include "app/dialogs/F_Options.h"
#include "app/dialogs/F_RateFilter.h"
#include "app/panels/F_Share.h"
#include "app/panels/F_Tools.h"
#include "collection/U_VelkFileList.h"
#include "online/U_Dropbox.h"
#include "platform/U_FileAssociations.h"
#include "session/U_Session.h"
#include "session/U_UploadSession.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

void TfrmMain::WireSharing() {
  fShare = new TfrmShare(this);
  connect(fShare, &TfrmShare::Closed, this, [this] { btShare->setChecked(false); });
  TUploadSession& session = fSession.Uploads();
  connect(fShare, &TfrmShare::ThisImageClicked, this, [this] { fSession.Uploads().ShareThisImage(); });
  connect(fShare, &TfrmShare::WholeFolderClicked, this, [this] { fSession.Uploads().ShareWholeFolder(); });
  connect(fShare, &TfrmShare::CustomFilterClicked, this, [this] { fSession.Uploads().ShareCustomFilter(); });

  // The accounts page alone.
  session.OnChooseService = [this] { return Options()->Execute(TfrmOptions::pgAccounts, true); };
  session.OnRateFilterForUpload = [this] {
    TfrmRateFilter* wizard = RateFilter();
    wizard->Operation = roUpload;
    wizard->Condition = cdLargerEqual;
    wizard->SetInfo(QStringLiteral("Select the minimum values for photos to be uploaded:"));
    TFilterVals minimums;
    minimums.bVotes = minimums.bHeart = minimums.bStar = true;
    minimums.iVotes = 5;
    minimums.iHeart = 55;
    minimums.iStar = 3;
    wizard->SetFilterVals(minimums);
    return wizard->Execute();
  };
  connect(&session, &TUploadSession::OpenUrl, this,
          [](const QString& url) { QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); });
}

void TfrmMain::PlaceToolbarPanel(QWidget* panel) {
  // Above the bottom toolbar, its left edge at the Tools button's.
  const QPoint button = btTools->mapToGlobal(QPoint(0, 0));
  const int barTop = pnlBottom->mapToGlobal(QPoint(0, 0)).y();
  // Placed before it shows: at the size its layout will give it then.
  panel->ensurePolished();
  panel->resize(panel->size().expandedTo(panel->minimumSizeHint()));
  // The Tools button sits near the right edge: a wider panel ends at the bar's end.
  const int barRight = pnlBottom->mapToGlobal(QPoint(pnlBottom->width(), 0)).x();
  const int width = panel->frameGeometry().width();
  panel->move(std::min(button.x(), barRight - width), barTop - panel->frameGeometry().height());
  KeepWindowOnScreen(panel, ScreenAreaOf(frameGeometry()));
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
  if (RefuseWhileFilesMove()) {  // no upload over pictures that are moving
    btShare->setChecked(false);
    return;
  }
  fTools->hide();
  PlaceToolbarPanel(fShare);
  fShare->show();
  btShare->setChecked(true);
}

bool TfrmMain::PromptForLogin(E_Service service, bool check) {
  if (!FFiles || service != svDropbox) return false;
  TUploadSession& session = fSession.Uploads();
  TDropboxBase& dropbox = session.Dropbox();
  // A sign-in that fails or is cancelled leaves the tokens as they were: the sign-in
  // empties them before it asks.
  const QString access = dropbox.AccessToken(), refresh = dropbox.RefreshToken();
  bool result = dropbox.Login(true);
  if (!result) {
    dropbox.SetAccessToken(access);
    dropbox.SetRefreshToken(refresh);
  } else if (check) {
    // The sign-in itself has been stored already (OnTokensChanged).
    result = session.CheckLogin(svDropbox);
  }
  return result;
}

TfrmOptions* TfrmMain::Options() {
  if (!fOptions) {
    fAssociations = std::make_unique<TFileAssociations>(fSession.Store(), QCoreApplication::applicationFilePath());
    TOptionsHost host;
    host.EnableGestures = [this] { return EnableGestures(); };
    host.SetEnableGestures = [this](bool on) { SetEnableGestures(on); };
    host.ReloadFolder = [this] { ReloadFolder(); };
    host.PromptForLogin = [this](int service, bool check) { return PromptForLogin(E_Service(service), check); };
    fOptions = new TfrmOptions(*FFiles, fSession.Uploads(), fSession.Store(), *fAssociations, *fUi, std::move(host), this);
  }
  return fOptions;
}

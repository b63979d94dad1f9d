// The main window's side of the update check, which the session runs: an available update
// is answered with the update window.

#include "app/F_Main.h"

#include "Common/U_AppInfo.h"
#include "Common/U_AppSettings.h"
#include "Common/U_UserInterface.h"
#include "app/dialogs/F_Update.h"
#include "collection/U_VelkFileList.h"
#include "online/C_NetUpdater.h"
#include "session/U_Session.h"

void TfrmMain::WireUpdater() {
  // The session made and configured the check; the window answers an update found.
  NetUpdater1->OnUpdateCheckReport = [this](bool updateAvail) { NetUpdater1UpdateCheckReport(updateAvail); };
}

void TfrmMain::NetUpdater1UpdateCheckReport(bool updateAvail) {
  if (!updateAvail) return;
  const TAppSettings& settings = fSession.Settings();
  const QString info = settings.UpdateInfoUrl.isEmpty()
                           ? NetUpdater1->FileUrl(QStringLiteral("velkora_update_info.php"))
                           : settings.UpdateInfoUrl;
  const QString download = settings.UpdateDownloadUrl.isEmpty() ? info : settings.UpdateDownloadUrl;
  if (!fUpdate) fUpdate = new TfrmUpdate(this);
  fUpdate->Execute(info, download, ApplicationTitle() + QLatin1Char('/') + FileVersion());
}

// The main window's update check: configured from the settings, asked at the first
// activation, and answering an available update with the update window.

#include "app/F_Main.h"

#include "Common/U_AppInfo.h"
#include "Common/U_AppSettings.h"
#include "Common/U_UserInterface.h"
#include "app/dialogs/F_Update.h"
#include "collection/U_VelkFileList.h"
#include "online/C_NetUpdater.h"
#include "platform/U_SettingsStore.h"

void TfrmMain::WireUpdater() {
  const TAppSettings& settings = FFiles->Settings();
  NetUpdater1 = new TNetUpdater(fStore, *fUi, this);
  NetUpdater1->ControlFile = QStringLiteral("velkora.php");
  NetUpdater1->SaveKey = QString::fromLatin1(VelkoraKey) + QLatin1Char('\\');
  NetUpdater1->DaysBetweenCheck = 1;
  NetUpdater1->WebBaseForUpdateFiles = settings.UpdateUrl;
  NetUpdater1->DownloadPage = settings.UpdateDownloadUrl;
  // The user chose the server in the settings: no question first.
  NetUpdater1->OnUpdateCheckRequest = [](bool& canUpdate) { canUpdate = true; };
  NetUpdater1->OnUpdateCheckReport = [this](bool updateAvail) { NetUpdater1UpdateCheckReport(updateAvail); };
  // A failed check stays silent and is tried again at the next start.
  NetUpdater1->OnUpdateCheckFailure = [](const QString&, int) {};
}

void TfrmMain::NetUpdater1UpdateCheckReport(bool updateAvail) {
  if (!updateAvail) return;
  const TAppSettings& settings = FFiles->Settings();
  const QString info = settings.UpdateInfoUrl.isEmpty()
                           ? NetUpdater1->FileUrl(QStringLiteral("velkora_update_info.php"))
                           : settings.UpdateInfoUrl;
  const QString download = settings.UpdateDownloadUrl.isEmpty() ? info : settings.UpdateDownloadUrl;
  if (!fUpdate) fUpdate = new TfrmUpdate(this);
  fUpdate->Execute(info, download, ApplicationTitle() + QLatin1Char('/') + FileVersion());
}

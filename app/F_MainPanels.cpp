// The main window's side of the floating panels: the EXIF panel with its map links and the
// ratings panel.

#include "app/F_Main.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Desktop.h"
#include "app/U_ImageView.h"
#include "app/panels/F_Exif.h"
#include "app/U_PictureGrid.h"
#include "app/panels/F_Ratings.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ImageParams.h"
#include "session/U_Session.h"

#include <QAction>
#include <QDesktopServices>
#include <QUrl>

void TfrmMain::ToggleExif() {
  // Its text is kept current by every picture shown, also while it is hidden.
  if (fExif->isVisible())
    fExif->hide();
  else
    fExif->Execute();
  fShowExifAction->setChecked(fExif->isVisible());
}

void TfrmMain::ToggleRatings() {
  if (fRatings->isVisible())
    fRatings->hide();
  else
    fRatings->Execute(pnlBottom, fFilmstrip);
  fShowRatingsAction->setChecked(fRatings->isVisible());
}

void TfrmMain::ShowLocationOnMap(E_MapService service) {
  const TImageParams& params = imView->Params();
  const QString address = MapAddress(service, params.GPS_Latitude, params.GPS_Longitude, fSession.Settings());
  if (address.isEmpty()) return;
  DebugLog(QStringLiteral("Opening the location: ") + address);
  if (!QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode))) MessageBeep();
}

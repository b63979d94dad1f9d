// The main window's side of culling by criteria: the filter icon, the Tools button and the
// tools window's commands.

#include "app/F_Main.h"

#include "app/U_Icons.h"
#include "app/dialogs/F_RateFilter.h"
#include "app/panels/F_Ratings.h"
#include "app/panels/F_Share.h"
#include "app/panels/F_Tools.h"
#include "collection/U_LightroomCatalog.h"
#include "session/U_StarsToCatalog.h"
#include "collection/U_VelkFileList.h"
#include "online/U_StatsTracking.h"

#include <QDir>
#include <QFileInfo>
#include <QToolButton>

void TfrmMain::FilterClicked() {
  // Only the operation is set: a filter takes the condition of the last copy, clean or upload.
  TfrmRateFilter* wizard = RateFilter();
  wizard->Operation = roFilter;
  wizard->SetInfo(QStringLiteral("Select which photos to display:"));
  wizard->SetFilterVals(FFilterVals);
  if (!wizard->Execute()) return;
  if (wizard->FilterActive()) {
    wizard->GetFilterVals(FFilterVals);
    FFiles->ApplyFilter(FFilterVals);
    fRatings->ResetStars();
  } else {
    FFilterVals = TFilterVals();
    FFiles->ResetFilter();
  }
  ShowFilterState();
}

void TfrmMain::ShowFilterState() {
  // Whichever set it, the wizard or the ratings panel: a filter hides pictures.
  const bool active = FFiles->FilterActive();
  if (imFilter->property("filterActive").toBool() == active && !imFilter->icon().isNull()) return;
  imFilter->setProperty("filterActive", active);
  const int size = imFilter->iconSize().width();
  imFilter->setIcon(QIcon(VelkIcon(active ? viFilterActive : viFilter, size, devicePixelRatioF())));
}

void TfrmMain::ToggleTools() {
  if (fTools->isVisible()) {
    fTools->hide();
    return;
  }
  if (RefuseWhileFilesMove()) {
    btTools->setChecked(false);
    return;
  }
  fShare->hide();
  PlaceToolbarPanel(fTools);
  fTools->show();
  btTools->setChecked(true);
}

void TfrmMain::CleanByRating() {
  if (RefuseWhileFilesMove()) return;
  SendEventNow(QStringLiteral("Clean-button"));
  TfrmRateFilter* wizard = RateFilter();
  wizard->Operation = roClean;
  wizard->Condition = cdSmallerEqual;
  wizard->SetInfo(QStringLiteral("Select which photos should be deleted:"));
  wizard->Execute();
}

void TfrmMain::CopyBestToFolder() {
  if (RefuseWhileFilesMove()) return;
  SendEventNow(QStringLiteral("CopyToFolder-button"));
  TfrmRateFilter* wizard = RateFilter();
  wizard->Operation = roCopy;
  wizard->Condition = cdLargerEqual;
  wizard->SetInfo(QStringLiteral("Select the minimum values for photos to be moved to the new folder:"));
  // A catalog's pictures are proposed a folder beside the catalog file, not one inside its
  // name, which could never be made.
  QString open = fOpener->CurrentFolder();
  if (isCatalog(open)) open = QFileInfo(open).absolutePath();
  wizard->SetFolder(open.isEmpty() ? QString() : QDir::toNativeSeparators(open + QStringLiteral("/Best")));
  wizard->Execute();
}

void TfrmMain::StarsToCatalog() { fStarsToCatalog->Execute(fOpener->CurrentFolder()); }

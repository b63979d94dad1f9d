// The main window's side of culling by criteria: the filter icon, the Tools button and the
// tools window's commands.

#include "app/F_Main.h"

#include "app/U_Icons.h"
#include "app/dialogs/F_RateFilter.h"
#include "app/panels/F_Ratings.h"
#include "app/panels/F_Share.h"
#include "app/panels/F_Tools.h"
#include "collection/U_StarsToCatalog.h"
#include "collection/U_VelkFileList.h"
#include "online/U_StatsTracking.h"

#include <QDir>
#include <QToolButton>

void TfrmMain::FilterClicked() {
  // Only the operation is set: a filter takes the condition of the last copy, clean or upload.
  fRateFilter->Operation = roFilter;
  fRateFilter->SetInfo(QStringLiteral("Select which photos to display:"));
  fRateFilter->SetFilterVals(FFilterVals);
  if (!fRateFilter->Execute()) return;
  const int size = imFilter->iconSize().width();
  if (fRateFilter->FilterActive()) {
    fRateFilter->GetFilterVals(FFilterVals);
    FFiles->ApplyFilter(FFilterVals);
    imFilter->setIcon(QIcon(VelkIcon(viFilterActive, size, devicePixelRatioF())));
    fRatings->ResetStars();
  } else {
    FFilterVals = TFilterVals();
    FFiles->ResetFilter();
    imFilter->setIcon(QIcon(VelkIcon(viFilter, size, devicePixelRatioF())));
  }
}

void TfrmMain::ToggleTools() {
  if (fTools->isVisible()) {
    fTools->hide();
    return;
  }
  fShare->hide();
  PlaceToolbarPanel(fTools);
  fTools->show();
  btTools->setChecked(true);
}

void TfrmMain::CleanByRating() {
  SendEventNow(QStringLiteral("Clean-button"));
  fRateFilter->Operation = roClean;
  fRateFilter->Condition = cdSmallerEqual;
  fRateFilter->SetInfo(QStringLiteral("Select which photos should be deleted:"));
  fRateFilter->Execute();
}

void TfrmMain::CopyBestToFolder() {
  SendEventNow(QStringLiteral("CopyToFolder-button"));
  fRateFilter->Operation = roCopy;
  fRateFilter->Condition = cdLargerEqual;
  fRateFilter->SetInfo(QStringLiteral("Select the minimum values for photos to be moved to the new folder:"));
  fRateFilter->SetFolder(QDir::toNativeSeparators(fOpener->CurrentFolder() + QStringLiteral("/Best")));
  fRateFilter->Execute();
}

void TfrmMain::StarsToCatalog() { fStarsToCatalog->Execute(fOpener->CurrentFolder()); }

/*
 * Runs one catalog updater at a time over the collection, with its progress shown in a modeless
 * dialog and a message when it ends. Execute checks for a catalog, makes the dialog and then the
 * updater, connects the updater's progress and end signals, and starts it. Both handlers ignore
 * signals from any updater other than the current one. A cancel pressed in the dialog reaches the
 * updater at its next progress report.
 */
#include "session/U_StarsToCatalog.h"

#include "collection/U_LightroomCatalog.h"
#include "collection/U_LrCatalogUpdater.h"
#include "Common/U_UserInterface.h"

TStarsToCatalog::TStarsToCatalog(TVelkFileList* files, IUserInterface* ui, QObject* parent)
    : QObject(parent), fFiles(files), fUi(ui) {}

// The updater goes first, so its thread has ended before the dialog is stopped.
TStarsToCatalog::~TStarsToCatalog() {
  fCatalogUpdater.reset();
  if (fProgressDialog) fProgressDialog->Stop();
}

bool TStarsToCatalog::Running() const {
  return fCatalogUpdater && fCatalogUpdater->Running();
}

void TStarsToCatalog::Execute(const QString& openPath) {
  // Without a catalog the user may be sent to the chooser, but no update starts either way.
  if (!isCatalog(openPath)) {
    if (fUi->MessageBox(QStringLiteral("No Lightroom catalog loaded. Do you want to select one?"),
                        ApplicationTitle(), TMsgIcon::Question,
                        TMsgButtons::YesNo) == TMsgResult::Yes &&
        OnBrowseForCatalog)
      OnBrowseForCatalog();
    return;
  }
  if (Running()) return;

  // A finished updater from the last run is let go here, before its replacement is made.
  fCatalogUpdater.reset();
  fProgressDialog = fUi->CreateProgressDialog();
  // Without a dialog nothing starts, since both handlers return early when there is none.
  if (!fProgressDialog) return;
  fProgressDialog->SetTitle(QStringLiteral("Catalog"));
  fProgressDialog->SetLine(1, QStringLiteral("Updating catalog..."), false);
  fProgressDialog->Start();

  fCatalogUpdater = std::make_unique<TLrCatalogUpdater>(fFiles, openPath);
  fCatalogUpdater->SetRowPause(fRowPause);
  fCatalogUpdater->SetBusyTimeout(fBusyTimeoutMs);
  connect(fCatalogUpdater.get(), &TLrCatalogUpdater::OnPositionChanged, this,
          [this](TLrCatalogUpdater* u) { CatalogUpdaterProgress(u); });
  connect(fCatalogUpdater.get(), &TLrCatalogUpdater::Terminated, this,
          [this](TLrCatalogUpdater* u) { CatalogUpdaterDone(u); });
  fCatalogUpdater->Start();
}

void TStarsToCatalog::CatalogUpdaterProgress(TLrCatalogUpdater* sender) {
  if (!fProgressDialog || sender != fCatalogUpdater.get()) return;
  fProgressDialog->SetLine(2, sender->CurrentFile(), true);
  // Position is the row just handled: counting it fills the bar at the last row.
  fProgressDialog->SetProgress(sender->Position() + 1, sender->Total());
  if (fProgressDialog->HasUserCancelled()) sender->Cancel();
}

void TStarsToCatalog::CatalogUpdaterDone(TLrCatalogUpdater* sender) {
  if (!fProgressDialog || sender != fCatalogUpdater.get()) return;
  // A cancel pressed after the last progress report still counts, so no message follows it.
  const bool cancelled = sender->Cancelled() || fProgressDialog->HasUserCancelled();
  fProgressDialog->Stop();
  fProgressDialog.reset();
  if (cancelled) return;
  const QString error = sender->LastError();
  if (error.isEmpty())
    fUi->MessageBox(QStringLiteral("Catalog ratings have been updated."), ApplicationTitle(),
                    TMsgIcon::Information);
  else
    fUi->MessageBox(QStringLiteral("Error updating catalog: ") + error, ApplicationTitle(),
                    TMsgIcon::Error);
}

#pragma once
// The "Stars To Catalog" command of the tools window: writes the personal ratings of the
// open collection into the open Lightroom catalog on a background thread, with a modeless
// progress window that can cancel it, and tells the user how it ended.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class IProgressDialog;
class IUserInterface;
class TLrCatalogUpdater;
class TVelkFileList;

class TStarsToCatalog : public QObject {
  Q_OBJECT
public:
  TStarsToCatalog(TVelkFileList* files, IUserInterface* ui, QObject* parent = nullptr);
  // Cancels a running update; returns once its thread has ended.
  ~TStarsToCatalog() override;

  // The main window's catalog chooser, offered when no catalog is open.
  std::function<void()> OnBrowseForCatalog;

  // openPath is the folder or catalog the main window has open. While an update runs a
  // second request is ignored: its progress window is still on screen.
  void Execute(const QString& openPath);
  bool Running() const;

  // Passed to the next updaters; tests shorten them.
  void SetRowPause(std::chrono::milliseconds pause) { fRowPause = pause; }
  void SetBusyTimeout(int milliseconds) { fBusyTimeoutMs = milliseconds; }
  TLrCatalogUpdater* CatalogUpdater() const { return fCatalogUpdater.get(); }

private:
  void CatalogUpdaterProgress(TLrCatalogUpdater* sender);
  void CatalogUpdaterDone(TLrCatalogUpdater* sender);

  TVelkFileList* fFiles;
  IUserInterface* fUi;
  std::chrono::milliseconds fRowPause{200};
  int fBusyTimeoutMs = 5000;
  // Kept until the next run replaces them; the updater is declared last so that it is
  // destroyed, and its thread ended, before the progress window goes.
  std::unique_ptr<IProgressDialog> fProgressDialog;
  std::unique_ptr<TLrCatalogUpdater> fCatalogUpdater;
};

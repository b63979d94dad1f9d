#pragma once
// Filling the collection from a folder (optionally with its sub-folders), a catalog, the
// command line, a drop or a reload. The window draws the choosers, the path label and
// the empty state from the signals below; this class decides what is opened and which
// files become pictures, and asks the user what an opening needs.
//
// Threads: the user-interface thread. The signals come synchronously, in the order the
// opening goes: a window that hears SetBusyCursor(true) shows it before the scan.

#include "collection/U_FolderScan.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

class IUserInterface;
class TRatingClient;
class TVelkFileList;

class TFolderOpener : public QObject {
  Q_OBJECT
public:
  TFolderOpener(TVelkFileList& files, const TRatingClient& rating, IUserInterface& ui, QObject* parent = nullptr);

  // folder by value: a caller may pass CurrentFolder(), which the scan of a sub-folder
  // changes while the folder's own scan goes on. The folder opens at the picture last
  // shown in it when that is still there, else at its first.
  bool BrowseFolder(QString folder, bool includeSubfolders, bool showErrors);
  bool BrowseCatalog(const QString& catalogFile, bool showErrors);
  bool OpenCatalog(const QString& catalogFile, bool showErrors);
  // Opens a folder or picture named on the command line or dropped.
  void OpenPath(const QString& path);
  void ReloadFolder();
  // The settings keep the picture now shown as the open folder's (or catalog's) last one;
  // called before the collection is emptied for another opening.
  void RememberCurrentPicture();

  QString CurrentFolder() const { return FCurrentFolder; }
  bool FileHandled() const { return fFileHandled; }

signals:
  // Raised once per scanned folder, also one without pictures, after its items were added
  // and sorted; the precacher reads their ratings and, with the Precaching setting, warms
  // the thumbnail cache.
  void StartPrecacher(const QString& folder, const std::vector<TScannedFile>& files, bool precacheThumbs);
  void ShowNoFiles();  // the empty state
  void ShowFolderPath(const QString& path);
  void ShowSelectPrompt();  // path label " <Select>"
  void HideInformationLabel();
  void SetRateButtonsVisible(bool visible);
  void ShowScores(bool visible);
  void SetBusyCursor(bool busy);  // the hourglass during a scan
  // The display is refreshed for a picture that the loader already shows.
  void ShowLoadStatus();

private:
  // The collection was filled from path (a folder or a catalog): the view is told what to
  // show, and the collection opens it when it holds pictures. False when it holds none.
  bool TakeOpened(const QString& path);
  // The folder opened at startAt when it is one of its pictures (else at its first).
  bool OpenFolderAt(const QString& folder, bool includeSubfolders, bool showErrors, const QString& startAt);
  // visited holds the folders of this scan, so that a link back up the tree ends.
  bool Browse(QString folder, bool includeSubfolders, bool showErrors, QSet<QString>& visited);

  TVelkFileList& fFiles;
  const TRatingClient& fRating;
  IUserInterface& fUI;
  QString FCurrentFolder;
  bool fFileHandled = false;
};

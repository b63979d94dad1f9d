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
  // changes while the folder's own scan goes on.
  bool BrowseFolder(QString folder, bool includeSubfolders, bool showErrors);
  bool BrowseCatalog(const QString& catalogFile, bool showErrors);
  bool OpenCatalog(const QString& catalogFile, bool showErrors);
  // Opens a folder or picture named on the command line or dropped.
  void OpenPath(const QString& path);
  void ReloadFolder();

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
  // visited holds the folders of this scan, so that a link back up the tree ends.
  bool Browse(QString folder, bool includeSubfolders, bool showErrors, QSet<QString>& visited);

  TVelkFileList& fFiles;
  const TRatingClient& fRating;
  IUserInterface& fUI;
  QString FCurrentFolder;
  bool fFileHandled = false;
};

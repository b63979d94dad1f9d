#pragma once
// Filling the collection from a folder (optionally with its sub-folders), a catalog, the
// command line, a drop or a reload. The window draws the choosers, the path label and
// the empty state; this class decides what is opened and which files become pictures.

#include <QString>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class IUserInterface;
class TVelkFileItem;
class TVelkFileList;

// What the opening logic asks of the window around it. Every step does nothing by
// default, so that code without a window (tools, benchmarks) can scan too.
class IOpenerView {
public:
  virtual ~IOpenerView() = default;
  virtual void ShowNoFiles() {}                      // the empty state
  virtual void ShowFolderPath(const QString&) {}
  virtual void ShowSelectPrompt() {}                 // path label " <Select>"
  virtual void HideInformationLabel() {}
  virtual void SetRateButtonsVisible(bool) {}
  virtual void ShowScores(bool) {}
  virtual void SetBusyCursor(bool) {}                // the hourglass during a scan
  // Refreshes the display for a picture that the loader already shows.
  virtual void ShowLoadStatus() {}
};

// One picture found by a folder scan, handed to that folder's precacher.
struct TScannedFile {
  QString Path;
  std::shared_ptr<TVelkFileItem> Item;
};

// The files of one folder that become pictures, in enumeration order: supported
// extensions only and, with pairing on, a RAW file stands for its ".jpg" twin whichever
// of the two comes first. Look-ups ignore case; a ".jpeg" twin is not paired.
QStringList AcceptedPictureNames(const QStringList& fileNamesInOrder, bool pairRawAndJpeg);

// The picture that opening path (a folder or a picture, as on the command line) will show
// first, found without opening it, for the decode begun while the program starts. Empty
// where that takes more than a look at the folder's names (sub-folders, catalogs, order by
// date) or where only previews are shown.
struct TAppSettings;
QString FirstPictureToShow(const QString& path, const TAppSettings& settings);

// The ".jpg" twins of RAW files beside them, in whatever case they are spelt; each folder
// is listed once.
class TSideJpegFinder {
public:
  QString Find(const QString& rawFile);  // empty when none

private:
  QHash<QString, QHash<QString, QString>> fFolders;  // folder -> lower-case name -> name
};

class TFolderOpener {
public:
  TFolderOpener(TVelkFileList& files, IUserInterface& ui, IOpenerView& view);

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
  // Called once per scanned folder, also one without pictures, after its items were
  // added and sorted; the precacher reads their ratings and, with the Precaching setting,
  // warms the thumbnail cache.
  std::function<void(const QString& folder, const std::vector<TScannedFile>& files,
                     bool precacheThumbs)>
      OnStartPrecacher;

private:
  // visited holds the folders of this scan, so that a link back up the tree ends.
  bool Browse(QString folder, bool includeSubfolders, bool showErrors, QSet<QString>& visited);

  TVelkFileList& fFiles;
  IUserInterface& fUI;
  IOpenerView& fView;
  QString FCurrentFolder;
  bool fFileHandled = false;
};

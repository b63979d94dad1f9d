#pragma once
// What a folder holds for the collection, found without opening it: one listing of a
// folder, the pictures it holds in enumeration order (a RAW file standing for its JPEG
// twin), the picture an opening will show first, and the JPEG twins of RAW files.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TVelkFileItem;
struct TAppSettings;

// One picture found by a folder scan, handed to that folder's precacher.
struct TScannedFile {
  QString Path;
  std::shared_ptr<TVelkFileItem> Item;
};

// One entry of a folder listing, with the attribute bits of the Windows file search for
// the scan's log lines.
struct TFolderEntry {
  QString Name;
  bool IsDir;
  int Attr;
};

// One enumeration of the folder. Hidden entries (a leading ".") are never returned, nor
// is anything that is neither a regular file nor a folder; symbolic links count as what
// they point to.
std::vector<TFolderEntry> ListFolder(const QString& folder, bool includeSubfolders);
// The folder's identity (device and inode), so that a scan that follows links ends where
// one leads back up the tree; the path itself when it cannot be read.
QString FolderKey(const QString& folder);
// A key for look-ups of file names that ignore the case of ASCII letters, as the program
// compares names.
QString NameKey(const QString& name);

// The files of one folder that become pictures, in enumeration order: supported
// extensions only and, with pairing on, a RAW file stands for its ".jpg" twin whichever
// of the two comes first. Look-ups ignore case; a ".jpeg" twin is not paired.
QStringList AcceptedPictureNames(const QStringList& fileNamesInOrder, bool pairRawAndJpeg);

// The picture that opening path (a folder or a picture, as on the command line) will show
// first, found without opening it, for the decode begun while the program starts: the
// picture the folder was last left at when it is still there, else its first. Empty
// where that takes more than a look at the folder's names (sub-folders, catalogs, order by
// date) or where only previews are shown.
QString FirstPictureToShow(const QString& path, const TAppSettings& settings);

// The ".jpg" twins of RAW files beside them, in whatever case they are spelt; each folder
// is listed once.
class TSideJpegFinder {
public:
  QString Find(const QString& rawFile);  // empty when none

private:
  QHash<QString, QHash<QString, QString>> fFolders;  // folder -> lower-case name -> name
};

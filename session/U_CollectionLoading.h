#pragma once
// Ties a view's loader to the collection's current photo: every time the collection asks
// for its current photo to be shown, the view loader is given it and the photos ahead in
// browsing order; what the loader learns of a photo goes into its item (recording date,
// EXIF summary, cannot-load), the load status to the collection's DoLoaded, and the
// collection's notices of changed files and settings to the loader's caches.
//
// Threads: the user-interface thread. It holds both by reference: whoever owns them ends
// this first.

#include <QObject>
#include <QStringList>

class TVelkFileList;
class TViewLoader;

class TCollectionLoading : public QObject {
  Q_OBJECT
public:
  // How many photos ahead of the current one are preloaded, nearest first.
  static constexpr int kPhotosAhead = 4;

  TCollectionLoading(TVelkFileList& files, TViewLoader& loader, QObject* parent = nullptr);
  ~TCollectionLoading() override;

private:
  void ShowCurrent(bool reload, bool reloadThumb);
  QStringList FilesAhead() const;

  TVelkFileList& fFiles;
  TViewLoader& fLoader;
};

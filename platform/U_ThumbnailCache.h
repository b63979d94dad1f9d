#pragma once
// The freedesktop thumbnail cache (version 0.9), shared with the other desktop programs:
// $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}/<md5 of the file URI>.png.
//
// An entry is valid only when its Thumb::URI and Thumb::MTime match the file (and its
// Thumb::Size when present); the keys are tEXt chunks, which GLib and every other reader
// read. New entries are written to a temporary name and renamed over the old one, with
// folders 0700 and files 0600. A file that cannot be thumbnailed gets an empty entry in
// fail/velkora-<version>/ so that it is not tried again until it changes.
//
// This layer knows no decoder: creating a missing thumbnail takes a creator that the caller
// supplies.

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

// Request flags, with the values the loader and precacher pass.
enum TThumbnailFlags : unsigned {
  tfExtract = 0,      // from the cache, else created and stored
  tfInCacheOnly = 1,  // from the cache only
  tfFastExtract = 2,  // from the cache only: nothing slow happens
  tfSlowReclaim = 8,  // created anew and stored, whatever the cache holds
};

// Makes the picture of a thumbnail: at most maxSize pixels on each side (smaller pictures
// stay as they are), upright. originalSize receives the picture's full size when known.
using TThumbnailCreator =
    std::function<bool(const QString& path, int maxSize, QImage& thumbnail, QSize& originalSize)>;

class TThumbnailCache {
 public:
  // What an entry's keys say of its file: modification time in whole seconds and size.
  struct TFileFacts {
    bool Exists = false;
    qint64 MTime = 0;
    qint64 Size = 0;
  };
  static TFileFacts Facts(const QString& path);

  // root: the thumbnails folder; empty means $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails).
  explicit TThumbnailCache(QString root = {});

  QString Root() const { return fRoot; }

  // The thumbnail of path for a request of size pixels: normal for up to 128, large for up
  // to 256, x-large for up to 512, xx-large above. Missing in that folder, a valid entry of
  // a larger folder is scaled down.
  bool GetThumbnail(const QString& path, int size, unsigned flags, QImage& thumbnail,
                    const TThumbnailCreator& creator = {}) const;

  // For the precacher: 1 when a valid entry exists, 0 when one was created now, 2 when
  // there is none and none could be made (or a failure entry says so).
  int ThumbnailRequest(const QString& path, int size, const TThumbnailCreator& creator) const;

  // The valid entry of the folder for size, without looking elsewhere.
  bool Lookup(const QString& path, int size, QImage& thumbnail) const;
  // Stores thumbnail as the entry for path; false when the file or the folder is not usable.
  bool Store(const QString& path, int size, const QImage& thumbnail,
             QSize originalSize = {}) const;
  // The same under the stamp the file had when its thumbnail was begun.
  bool Store(const QString& path, int size, const QImage& thumbnail, QSize originalSize,
             const TFileFacts& facts) const;
  // Records that path cannot be thumbnailed; HasValidFailure tells whether such a record
  // still matches the file.
  bool StoreFailure(const QString& path) const;
  bool StoreFailure(const QString& path, const TFileFacts& facts) const;
  // Removes every entry of path (all sizes and its failure record): a file changed twice
  // within the second of Thumb::MTime would otherwise keep its old thumbnail.
  void Remove(const QString& path) const;
  bool HasValidFailure(const QString& path) const;

  QString EntryPath(const QString& path, int size) const;
  QString FailurePath(const QString& path) const;

  // "file://" + the absolute path escaped as GLib's g_filename_to_uri does it.
  static QString FileUri(const QString& path);
  // "normal", "large", "x-large" or "xx-large"; and the pixel size of each folder.
  static QString FolderForSize(int size);
  static int FolderPixels(const QString& folder);

 private:
  bool Create(const QString& path, int size, QImage& thumbnail,
              const TThumbnailCreator& creator) const;

  QString fRoot;
};

#pragma once
// The decoder's side of the desktop thumbnail cache: how a missing thumbnail is made (from
// the fastest source the file offers), and the requests the loader, the fast preview and
// the precacher make.

#include <QImage>
#include <QSize>
#include <QString>

// An upright picture of at most maxSize pixels a side: a RAW file's embedded preview when
// one is large enough, a JPEG decoded at a DCT reduction, other formats decoded and scaled.
bool CreateThumbnailImage(const QString& path, int maxSize, QImage& thumbnail, QSize& originalSize);

// The thumbnail of filename for thumbSize pixels with the request flags of TThumbnailFlags
// (0 extract, 1 in cache only, 2 fast, 8 create anew). False when none came back.
bool GetThumbFromCache(QImage& bitmap, const QString& filename, int thumbSize, unsigned flags);

// A 256-pixel thumbnail from the cache only, enlarged by one black column on the left and
// one black row on the top.
bool GetFastThumbFromCache(QImage& bitmap, const QString& filename);

// 1 already cached, 0 created now, 2 failed.
int ThumbnailRequest(const QString& filename, int size);

// How a cell of the grid got its thumbnail.
enum class TGridThumbSource { None, Cache, ExifThumbnail, Made };

// The thumbnail of path fitted into a square of size pixels, upright, for the grid: the
// desktop cache's entry when there is one; else the JPEG's EXIF thumbnail when it is at least
// size pixels long (shown, not stored: the cache wants entries of its folder's size); else
// one made as for the cache (a DCT-reduced decode, a RAW file's embedded preview) and stored
// there. None when the file cannot be thumbnailed (the cache records that too).
TGridThumbSource GridThumbnail(const QString& path, int size, QImage& thumbnail);

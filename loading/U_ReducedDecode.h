#pragma once
// Reduced decodes of PNG, TIFF and WebP for small previews: each reader produces a picture
// a little larger than its fit into a size hint without ever holding the full picture,
// and stops between rows (strips, passes, chunks of data) once an abort flag is set.
//
// - PNG has no scaled form. A non-interlaced PNG is inflated row by row through libpng and
//   each block of n x n pixels averaged on the fly: the inflating cannot be avoided, but
//   memory stays at a few rows and the full-size picture is never built. An interlaced PNG
//   is read only as far as its first Adam7 passes go (1/64 of the data for every eighth
//   pixel each way), then reduced the same way.
// - TIFF: the smallest reduced-resolution subfile (in the directory chain or a SubIFD of
//   the first directory) that still covers the hint is taken when the file has one, else
//   the first directory; either is read band by band (a strip or a row of tiles) through
//   libtiff's RGBA reader and averaged on the fly. Where the picture shrinks eightfold or
//   more and its strips are at most eight rows high, only every eighth row is read, each
//   averaged across: as an interlaced PNG's first pass, but with whole rows, and an eighth
//   of the decoding.
// - WebP: libwebp's own scaler, fed through its incremental decoder in chunks.
//
// Results: Format_RGB32, or Format_ARGB32_Premultiplied for pictures with transparency,
// turned upright when asked; the colour profile a file carries is attached.

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

enum class TReducedStatus {
  Ok,
  Aborted,
  Failed,      // not readable: damaged, cut short, too large
  NotHandled,  // a kind of file these readers leave to the general decoders
};

struct TReducedRequest {
  QSize Hint;                                 // the preview's box (0 on a side: any)
  bool ApplyOrientation = true;               // TIFF's orientation tag applied
  const std::atomic<bool>* Abort = nullptr;   // read between steps
};

struct TReducedPicture {
  QImage Image;
  QSize Stored;         // the full picture's size as stored in the file
  int Orientation = 1;  // the stored picture's orientation (TIFF only)
};

TReducedStatus DecodePngReduced(const QString& path, const TReducedRequest& request,
                                TReducedPicture& picture, QString* error);
TReducedStatus DecodeTiffReduced(const QString& path, const TReducedRequest& request,
                                 TReducedPicture& picture, QString* error);
TReducedStatus DecodeWebpReduced(const QString& path, const TReducedRequest& request,
                                 TReducedPicture& picture, QString* error);

// The largest whole factor by which size can shrink and still be at least as large as its
// fit into hint; 1 when the picture is no larger than that fit or hint is empty.
int ReductionFactor(QSize size, QSize hint);

// Averages blocks of factor x rowFactor pixels of the rows handed to it (height of them)
// into a picture of ceil(width / factor) x ceil(height / rowFactor); the blocks at the
// right and bottom edges average the pixels they have. rowFactor 0 means factor. Rows are
// premultiplied 0xAARRGGBB, or libtiff's packed 0xAABBGGRR with swapRedBlue.
class TRowReducer {
 public:
  TRowReducer(int width, int height, int factor, bool alpha, int rowFactor = 0);
  bool Valid() const { return !fImage.isNull(); }
  void AddRow(const quint32* row, bool swapRedBlue = false);
  // The picture, complete once every source row was added.
  QImage Take() { return std::move(fImage); }

 private:
  void Flush();

  int fWidth, fHeight, fFactor, fRowFactor;
  bool fAlpha;
  QImage fImage;
  std::vector<quint32> fSums;  // blue, green, red, alpha per output column
  int fRowsIn = 0;             // source rows added so far
  int fBlockRows = 0;          // rows in the block being summed
};

/*
 * Reads a CR3 file's metadata by finding its CMT1 and CMT2 boxes, reading each as a size-limited
 * TIFF block and merging the two results; CMT1 is required and CMT2 optional.
 */
#include "loading/U_Cr3Exif.h"

#include "loading/U_ExifMetadata.h"
#include "loading/U_RawPreview.h"

#include <QByteArray>
#include <QFile>

namespace {

// Metadata directories are a few kilobytes; a box claiming more is not read into memory.
constexpr qint64 kMaxTiffBlock = 16 * 1024 * 1024;

bool ReadBlock(QIODevice& stream, qint64 offset, qint64 length, QByteArray& block) {
  // A non-positive or oversized length, a failed seek or a short read all reject the block.
  if (length <= 0 || length > kMaxTiffBlock || !stream.seek(offset)) return false;
  block = stream.read(length);
  return block.size() == length;
}

bool ReadTiffBlock(QIODevice& stream, qint64 offset, qint64 length, TImageParams& params) {
  QByteArray block;
  return ReadBlock(stream, offset, length, block) &&
         ReadTiffTags(reinterpret_cast<const uchar*>(block.constData()),
                      static_cast<size_t>(block.size()), params);
}

}  // namespace

bool ReadCr3Exif(QIODevice& stream, TImageParams& params) {
  TCr3MetadataBlocks blocks;
  if (!FindCr3Metadata(stream, blocks)) return false;
  TImageParams q;
  if (!ReadTiffBlock(stream, blocks.Cmt1Offset, blocks.Cmt1Length, q)) return false;
  q.EXIF_HasEXIFData = true;

  TImageParams exif;
  // A negative CMT2 offset is taken as no CMT2 box, and CMT1's values are used alone.
  if (blocks.Cmt2Offset < 0 ||
      !ReadTiffBlock(stream, blocks.Cmt2Offset, blocks.Cmt2Length, exif)) {
    params = q;
    return true;
  }
  for (int i = 0; i < EXIF_FIELD_COUNT; ++i)
    if (exif.EXIF_Fields[i].isEmpty()) exif.EXIF_Fields[i] = q.EXIF_Fields[i];
  // Width and height move as a pair, so one size never mixes values from the two directories.
  if (q.Width > exif.Width) {
    exif.Width = q.Width;
    exif.Height = q.Height;
  }
  if (q.OriginalWidth > exif.OriginalWidth) {
    exif.OriginalWidth = q.OriginalWidth;
    exif.OriginalHeight = q.OriginalHeight;
  }
  // An orientation of 1 or less in CMT1 leaves whatever CMT2 gave.
  if (q.EXIF_Orientation() > 1) exif.SetEXIF_Orientation(q.EXIF_Orientation());
  exif.EXIF_HasEXIFData = true;
  params = exif;
  return true;
}

bool ReadCr3Exif(const QString& filename, TImageParams& params) {
  // The file is closed when the QFile leaves scope.
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return ReadCr3Exif(file, params);
}

#include "loading/U_ExifRotate.h"

#include "loading/U_JpegMetaEditor.h"
#include "loading/U_XmpData.h"
#include "platform/U_SafeFile.h"

#include <QFile>

namespace {
constexpr quint16 kOrientationTag = 0x0112;
}  // namespace

int RotatedOrientation(int old, bool counterClockwise) {
  // Indexed by the old value; 0 stands for a missing tag and turns like 1.
  static constexpr int kCounterClockwise[9] = {8, 8, 5, 6, 7, 4, 1, 2, 3};
  static constexpr int kClockwise[9] = {6, 6, 7, 8, 5, 2, 3, 4, 1};
  if (old > 8) return old;
  const int row = old < 0 ? 0 : old;
  return counterClockwise ? kCounterClockwise[row] : kClockwise[row];
}

TRotateResult RotateJpegOrientation(const QString& path, bool counterClockwise, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return TRotateResult::NoExif;
  // A PNG or a TIFF named .jpg has EXIF too, but its orientation is not ours to rewrite:
  // the editor takes JPEG data only.
  QByteArray jpeg = file.readAll();
  file.close();
  if (!TJpegMetaEditor(jpeg).Valid()) return TRotateResult::NoExif;
  const int old = int(TJpegMetaEditor(jpeg).IntegerTag(TExifDir::Ifd0, kOrientationTag).value_or(0));
  const int turned = RotatedOrientation(old, counterClockwise);
  // An XMP packet that repeats the orientation turns with it; other readers would see two
  // answers otherwise. Its segment alone is rewritten.
  TXmpData xmp;
  if (xmp.LoadXmpFromJpgStream(jpeg)) {
    if (turned != old && xmp.IntegerProperty(XmpTiffNamespace, "Orientation") &&
        (!xmp.SetExistingProperty(XmpTiffNamespace, "Orientation", turned) || !xmp.WriteJpegXmpSegment(jpeg))) {
      if (error) *error = QStringLiteral("Error updating XMP.");
      return TRotateResult::WriteFailed;
    }
  } else if (!xmp.LastError().isEmpty()) {
    if (error) *error = xmp.LastError();  // a packet refused as crafted is not contradicted
    return TRotateResult::WriteFailed;
  }
  TJpegMetaEditor editor(jpeg);
  // An unknown value is left as it is stored, whatever its type; the file is written anyway,
  // as for any other turn.
  if (turned != old && !editor.SetIntegerTag(TExifDir::Ifd0, kOrientationTag, quint32(turned))) {
    if (error) *error = editor.LastError();
    return TRotateResult::WriteFailed;
  }
  return ReplaceFileContent(path, editor.Data(), error) ? TRotateResult::Ok : TRotateResult::WriteFailed;
}

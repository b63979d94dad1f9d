/*
 * Turns a typed name and a chosen file type into a file name, maps its extension to a Qt
 * image-writer format, and saves a picture. The picture is encoded wholly in memory before the
 * file is written.
 */
#include "loading/U_SavePicture.h"

#include "Common/U_FileNames.h"
#include "platform/U_SafeFile.h"

#include <QBuffer>
#include <QImageWriter>

QString SaveAsFileName(const QString& typed, const QString& chosenSuffix) {
  // "photo" with "png" gives "photo.png"; "photo.jpg" stays as typed whatever type was chosen.
  if (!ExtractFileExt(typed).isEmpty() || chosenSuffix.isEmpty()) return typed;
  return typed + QLatin1Char('.') + chosenSuffix;
}

QByteArray SaveAsFormat(const QString& filename) {
  // The extension is compared lowercased and with its dot, so ".JPG" also gives "jpeg".
  const QString ext = ExtractFileExt(filename).toLower();
  if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) return "jpeg";
  if (ext == QLatin1String(".png")) return "png";
  if (ext == QLatin1String(".bmp")) return "bmp";
  if (ext == QLatin1String(".tif") || ext == QLatin1String(".tiff")) return "tiff";
  return {};
}

bool SavePictureAs(const QImage& picture, const QString& filename, QString* error) {
  const QByteArray format = SaveAsFormat(filename);
  if (format.isEmpty()) {
    if (error)
      *error = QStringLiteral("\"%1\" is not one of the file types JPEG, PNG, BMP and TIFF.")
                   .arg(ExtractFileName(filename));
    return false;
  }
  // Encoding into a buffer first means a failed encode returns before the file on disk is touched.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // Only JPEG gets a quality setting; the other writers keep their defaults.
  if (format == "jpeg") writer.setQuality(92);
  if (!writer.write(picture)) {
    if (error) *error = writer.errorString();
    return false;
  }
  return ReplaceFileContent(filename, bytes, error);
}

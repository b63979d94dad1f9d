#include "loading/U_XmpCreateDate.h"

#include "Common/U_DebugLog.h"

#include <QDateTime>

QDateTime ParseExifDateTime(const QString& text) {
  return QDateTime::fromString(text.trimmed().left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

TXmpDateCorrection XmpCreateDateCorrection(const QByteArray& packet, const QString& exifDateTimeOriginal) {
  TXmpDateCorrection c;
  const QByteArray lower = packet.toLower();
  const qsizetype open = lower.indexOf("<xmp:createdate>");
  if (open < 0) return c;
  const qsizetype begin = open + qsizetype(sizeof("<xmp:createdate>") - 1);
  const qsizetype end = lower.indexOf("</xmp:createdate>", begin);
  if (end - begin != 19) return c;
  c.Valid = true;
  c.Old = QString::fromLatin1(packet.mid(begin, 19));
  DebugLog(QStringLiteral("xmp:CreateDate valid"));
  DebugLog(QStringLiteral("OldDate = ") + c.Old);
  const QDateTime date = ParseExifDateTime(exifDateTimeOriginal);
  // Without an EXIF date there is nothing to match: writing "no date" as a date would put
  // a made-up one into the packet.
  if (!date.isValid()) {
    DebugLog(QStringLiteral("EXIF_DateTimeOriginal2 = 0"));
    return c;
  }
  c.New = date.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
  DebugLog(QStringLiteral("new value = ") + c.New);
  return c;
}

/*
 * Turns EXIF and IPTC date edits into TXmpDateEdit parts and writes them into XMP date text.
 * ExifDateEdit and IptcDateEdit each read their own format, Merge lets a later edit's parts win,
 * and XmpDateWith applies the result to one XMP string. Before comes from the pre-edit EXIF text
 * and is what XmpDateWith compares against to keep or drop an old zone.
 */
#include "loading/U_XmpCreateDate.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

bool IsZone(const QString& zone) {
  static const QRegularExpression form(QStringLiteral("^[+-]\\d\\d:\\d\\d$"));
  return form.match(zone).hasMatch();
}

}  // namespace

void TXmpDateEdit::Merge(const TXmpDateEdit& later) {
  if (later.Date) Date = later.Date;
  if (later.Time) Time = later.Time;
  if (later.Zone) Zone = later.Zone;
  // Before belongs to the time it came with, so it moves only when the time does.
  if (later.Time) Before = later.Before;
}

QString XmpDateWith(const QString& old, const TXmpDateEdit& edit) {
  // YYYY[-MM[-DD[Thh:mm[:ss[.s+]][zone]]]]
  static const QRegularExpression form(QStringLiteral(
      "^(\\d{4}(?:-\\d\\d(?:-\\d\\d)?)?)(?:T(\\d\\d:\\d\\d(?::\\d\\d(?:\\.\\d+)?)?)(Z|[+-]\\d\\d:\\d\\d)?)?$"));
  const QRegularExpressionMatch m = form.match(old.trimmed());
  if (!m.hasMatch() && !edit.Date) return old;
  QString date = m.hasMatch() ? m.captured(1) : QString();
  QString time = m.hasMatch() ? m.captured(2) : QString();
  QString zone = m.hasMatch() ? m.captured(3) : QString();
  // Old "2020-05-01T10:00:00+02:00" with Before 10:00:00 and a new time of 11:00:00 keeps
  // "+02:00". With Before at 09:00:00, or with no Before, the zone is dropped.
  if (edit.Time && !edit.Zone && !zone.isEmpty()) {
    const QDateTime reading = QDateTime::fromString(date + QLatin1Char('T') + time.left(8), Qt::ISODate);
    if (!edit.Before || reading.date() != edit.Before->date() || reading.time() != edit.Before->time())
      zone.clear();
  }
  if (edit.Date) date = edit.Date->toString(QStringLiteral("yyyy-MM-dd"));
  if (edit.Time) time = edit.Time->toString(QStringLiteral("HH:mm:ss"));
  // An edit to zero keeps a written "Z" instead of writing "+00:00".
  if (edit.Zone) zone = *edit.Zone == QLatin1String("+00:00") && zone == QLatin1String("Z") ? zone : *edit.Zone;
  // A date alone carries no zone.
  if (time.isEmpty()) return date;
  return date + QLatin1Char('T') + time + zone;
}

TXmpDateEdit ExifDateEdit(const QString& dateTime, const std::optional<QString>& offset, const QString& before) {
  TXmpDateEdit e;
  if (const QDateTime value = ParseExifDateTime(dateTime); value.isValid()) {
    e.Date = value.date();
    e.Time = value.time();
    if (const QDateTime old = ParseExifDateTime(before); old.isValid()) e.Before = old;
  }
  // An empty offset becomes an edit that removes the zone. A malformed offset gives no zone part.
  if (offset && (offset->isEmpty() || IsZone(*offset))) e.Zone = *offset;
  return e;
}

TXmpDateEdit IptcDateEdit(const std::optional<QString>& date, const std::optional<QString>& time) {
  TXmpDateEdit e;
  if (date) {
    const QDate d = QDate::fromString(date->left(8), QStringLiteral("yyyyMMdd"));
    if (d.isValid()) e.Date = d;
  }
  if (time) {
    const QTime t = QTime::fromString(time->left(6), QStringLiteral("HHmmss"));
    if (t.isValid()) {
      e.Time = t;
      // A time without its zone says nothing about the zone: the XMP date keeps its own.
      const QString raw = time->mid(6, 5);
      // From "+0200" this builds "+02:00". A shorter remainder fails the size check.
      const QString zone = raw.left(3) + QLatin1Char(':') + raw.mid(3);
      if (raw.size() == 5 && IsZone(zone)) e.Zone = zone;
    }
  }
  return e;
}

QDateTime ParseExifDateTime(const QString& text) {
  return QDateTime::fromString(text.trimmed().left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

#pragma once
// The XMP dates that follow an edited capture date (xmp:CreateDate, photoshop:DateCreated
// and their kin). An edit gives some parts of a date (the day, the time of day, the zone);
// the XMP date takes those and keeps the rest as it was, in its own form: a date without a
// time stays one, a zone written "Z" stays so while it is zero.
//
// EXIF dates are clock readings without a zone. An XMP date whose zone the edit does not
// give keeps it when it read the same clock as the edited value did before the edit (to
// the second); one that read another clock (a UTC time beside a local one) loses its zone,
// which would no longer tell the truth about the new reading.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

struct TXmpDateEdit {
  std::optional<QDate> Date;
  std::optional<QTime> Time;     // to the second
  std::optional<QString> Zone;   // "+02:00"; empty: no zone
  std::optional<QDateTime> Before;  // the clock reading the edited value had before the edit
  bool IsEmpty() const { return !Date && !Time && !Zone; }
  // The parts of another edit replace these.
  void Merge(const TXmpDateEdit& later);
};

// The XMP date text old with the edit's parts put in. A text that is no XMP date is
// replaced by the edit's date when it gives one, else kept.
QString XmpDateWith(const QString& old, const TXmpDateEdit& edit);

// What an EXIF date "YYYY:MM:DD HH:MM:SS" and an EXIF offset "+02:00" give; an empty or
// unreadable text gives nothing. before is the date's text before the edit.
TXmpDateEdit ExifDateEdit(const QString& dateTime, const std::optional<QString>& offset,
                          const QString& before = QString());
// What the IPTC date (eight digits) and time (six digits and a zone) give.
TXmpDateEdit IptcDateEdit(const std::optional<QString>& date, const std::optional<QString>& time);

// The EXIF date-time text as a date-time; invalid when it is not one.
QDateTime ParseExifDateTime(const QString& text);

#pragma once
// Which metadata rows the metadata dialog lets the user edit, and with which editor, and
// the texts its date and time editors read and write: EXIF dates shown in the user's
// locale format, the IPTC date (eight digits) and the IPTC time (six digits and a zone of a
// sign and four digits).

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>

// The metadata kinds of the dialog's rows; EXIF and IPTC keep the numbers the rules use.
enum class TMetaType { General = 0, Exif = 1, Iptc = 2, Xmp = 3 };

enum class TMetaEditor {
  None,      // read-only
  Text,      // the list's own text editor
  DateTime,  // a date-and-time editor (EXIF dates)
  Date,      // a date editor (IPTC date created)
  Time,      // a time editor with the zone button (IPTC time created)
};

inline constexpr int kIptcDateCreated = 55;
inline constexpr int kIptcTimeCreated = 60;

// The editor a row of this type and field number (the EXIF field or the IPTC dataset of
// record 2) gets in a picture whose metadata may be written.
TMetaEditor MetaEditorFor(TMetaType type, int field);
// Whether the popup menu offers "Edit" for such a row.
bool MetaEditMenuVisible(TMetaType type, int field);

// The EXIF field that holds the zone of a date field (OffsetTimeOriginal for
// DateTimeOriginal), and the other way round; -1 for other fields. An offset is edited
// with its date, in the date editor's zone chooser.
int ExifOffsetField(int dateField);
int ExifDateField(int offsetField);

// The 26 zone captions "-12:00" ... "±00:00" ... "+13:00".
QStringList TimeZoneCaptions();

// EXIF dates as the rows show them: the locale's short date (with a four-digit year) and
// its long time without a zone name.
QString LocaleDateTimeFormat(const QLocale& locale);
QString ExifDateToDisplay(const QString& exifText, const QLocale& locale);  // the text itself when not a date
QDateTime ParseDisplayDateTime(const QString& text, const QLocale& locale);  // invalid when not one
QString DisplayDateTime(const QDateTime& value, const QLocale& locale);
QString DisplayToExifDate(const QString& text, const QLocale& locale);  // empty when not a date

// IPTC date created: invalid when the digits do not make a date.
QDate ParseIptcDate(const QString& text);
QString FormatIptcDate(const QDate& date);

// IPTC time created: the time (invalid when the digits do not make one) and the zone as
// the zone button shows it ("+05:00", "±00:00" for none).
struct TIptcTime {
  QTime Time;
  QString Zone;
};
TIptcTime ParseIptcTime(const QString& text);
// The dataset's text for a time and a zone caption: "143005+0200"; "±00:00" is written
// "+0000", as the standard has no other form for it.
QString FormatIptcTime(const QTime& time, const QString& zoneCaption);

// The zone chooser's caption for an EXIF offset ("+02:00"; "±00:00" for zero) and back;
// an offset that is not one shows as NoZoneCaption, which writes nothing.
QString NoZoneCaption();
QString ZoneCaptionOfExifOffset(const QString& offset);
QString ExifOffsetOfZoneCaption(const QString& caption);

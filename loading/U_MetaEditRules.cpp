/*
 * Decides which metadata rows the dialog can edit and converts date, time and zone texts between
 * their stored EXIF or IPTC form and what the editors show. MetaEditorFor chooses the editor, and
 * MetaEditMenuVisible asks it. EXIF dates go through LocaleDateTimeFormat in both directions, so a
 * value shown by DisplayDateTime parses back with ParseDisplayDateTime. IPTC dates and times are
 * split into fixed-width digit fields.
 */
#include "loading/U_MetaEditRules.h"

#include "loading/U_ImageParams.h"
#include "loading/U_XmpCreateDate.h"

#include <QRegularExpression>

namespace {

// Relies on the text fields from efImageDescription to efSoftware being numbered consecutively;
// the four other text fields lie outside that range.
bool IsTextExifField(int field) {
  return (field >= efImageDescription && field <= efSoftware) || field == efLensMake ||
         field == efLensModel || field == efCameraOwnerName || field == efBodySerialNumber;
}

bool IsDateExifField(int field) { return field >= efDateTime && field <= efDateTimeDigitized; }

int NumberOrZero(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? v : 0;
}

}  // namespace

TMetaEditor MetaEditorFor(TMetaType type, int field) {
  if (type == TMetaType::Exif) {
    if (IsTextExifField(field)) return TMetaEditor::Text;
    // An offset field maps back to a date field, so its row opens the date editor, where the zone
    // is chosen.
    if (IsDateExifField(field) || ExifDateField(field) >= 0) return TMetaEditor::DateTime;
    return TMetaEditor::None;
  }
  if (type == TMetaType::Iptc) {
    if (field == kIptcDateCreated) return TMetaEditor::Date;
    if (field == kIptcTimeCreated) return TMetaEditor::Time;
    // The record version is a binary number, which a text would corrupt.
    if (field == 0) return TMetaEditor::None;
    return TMetaEditor::Text;
  }
  return TMetaEditor::None;
}

bool MetaEditMenuVisible(TMetaType type, int field) {
  // Both branches come down to whether an editor exists, because MetaEditorFor returns None for
  // General and Xmp.
  if (type == TMetaType::Iptc) return MetaEditorFor(type, field) != TMetaEditor::None;
  return type == TMetaType::Exif && MetaEditorFor(type, field) != TMetaEditor::None;
}

int ExifOffsetField(int dateField) {
  switch (dateField) {
    case efDateTime: return efOffsetTime;
    case efDateTimeOriginal: return efOffsetTimeOriginal;
    case efDateTimeDigitized: return efOffsetTimeDigitized;
    default: return -1;
  }
}

int ExifDateField(int offsetField) {
  // Inverts ExifOffsetField by trying each of the three date fields, so the two mappings cannot
  // drift apart.
  for (const int date : {efDateTime, efDateTimeOriginal, efDateTimeDigitized})
    if (ExifOffsetField(date) == offsetField) return date;
  return -1;
}

QStringList TimeZoneCaptions() {
  QStringList captions;
  // The range -12 to 13 gives 26 captions. %.2d pads to two digits and keeps the minus sign, so -5
  // gives "-05:00", 0 gives "±00:00" and 5 gives "+05:00".
  for (int i = -12; i <= 13; ++i) {
    const QString prefix = i < 0 ? QString() : i == 0 ? QStringLiteral("±") : QStringLiteral("+");
    captions << prefix + QString::asprintf("%.2d:00", i);
  }
  return captions;
}

QString LocaleDateTimeFormat(const QLocale& locale) {
  QString date = locale.dateFormat(QLocale::ShortFormat);
  // A two-digit year would read back as one of the 1900s.
  if (!date.contains(QLatin1String("yyyy"))) date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  QString time = locale.timeFormat(QLocale::LongFormat);
  // The zone name: EXIF dates carry none, and none would be read back.
  time.remove(QLatin1Char('t')).replace(QLatin1String("  "), QLatin1String(" "));
  return date + QLatin1Char(' ') + time.trimmed();
}

QString ExifDateToDisplay(const QString& exifText, const QLocale& locale) {
  const QDateTime value = ParseExifDateTime(exifText);
  return value.isValid() ? DisplayDateTime(value, locale) : exifText;
}

QDateTime ParseDisplayDateTime(const QString& text, const QLocale& locale) {
  return locale.toDateTime(text, LocaleDateTimeFormat(locale));
}

QString DisplayDateTime(const QDateTime& value, const QLocale& locale) {
  return locale.toString(value, LocaleDateTimeFormat(locale));
}

QString DisplayToExifDate(const QString& text, const QLocale& locale) {
  const QDateTime value = ParseDisplayDateTime(text, locale);
  // This is the EXIF date form; empty text tells the caller that the input was not a date.
  return value.isValid() ? value.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")) : QString();
}

QDate ParseIptcDate(const QString& text) {
  // Non-digit parts become 0, and a zero month or day leaves the QDate invalid.
  return QDate(NumberOrZero(text.mid(0, 4)), NumberOrZero(text.mid(4, 2)), NumberOrZero(text.mid(6, 2)));
}

QString FormatIptcDate(const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")); }

TIptcTime ParseIptcTime(const QString& text) {
  TIptcTime t;
  // "143005+0200" gives 14:30:05; the zone is the five characters that follow.
  t.Time = QTime(NumberOrZero(text.mid(0, 2)), NumberOrZero(text.mid(2, 2)), NumberOrZero(text.mid(4, 2)));
  QString zone = text.mid(6, 5);
  bool number = false;
  zone.mid(1).toInt(&number);
  const QChar sign = zone.isEmpty() ? QChar() : zone[0];
  const bool signOk = sign == QLatin1Char(' ') || sign == QLatin1Char('+') || sign == QLatin1Char('-');
  bool digits = zone.size() == 5;
  for (int i = 1; digits && i < 5; ++i) digits = zone[i].isDigit();
  // A zone with the wrong sign, wrong length or non-digits is read as " 0000", and that ends up as
  // "±00:00".
  if (!signOk || !number || !digits) zone = QStringLiteral(" 0000");
  // "+0200" becomes "+02:00".
  zone.insert(3, QLatin1Char(':'));
  if (zone.startsWith(QLatin1Char(' '))) zone[0] = QChar(0x00B1);
  t.Zone = zone;
  return t;
}

QString FormatIptcTime(const QTime& time, const QString& zoneCaption) {
  QString zone = zoneCaption.isEmpty() ? QStringLiteral("+00:00") : zoneCaption;
  if (zone.startsWith(QChar(0x00B1))) zone[0] = QLatin1Char('+');
  // Drops the caption's colon, so "+02:00" is written as "+0200" after the six time digits.
  if (zone.size() > 3 && zone[3] == QLatin1Char(':')) zone.remove(3, 1);
  return time.toString(QStringLiteral("HHmmss")) + zone;
}

QString NoZoneCaption() { return QStringLiteral("No zone"); }

QString ZoneCaptionOfExifOffset(const QString& offset) {
  static const QRegularExpression form(QStringLiteral("^[+-]\\d\\d:\\d\\d$"));
  const QString text = offset.trimmed();
  if (!form.match(text).hasMatch()) return NoZoneCaption();
  // A zero offset takes the ± caption that TimeZoneCaptions uses, whichever sign it was stored
  // with.
  if (text == QLatin1String("+00:00") || text == QLatin1String("-00:00")) return QString(QChar(0x00B1)) + text.mid(1);
  return text;
}

QString ExifOffsetOfZoneCaption(const QString& caption) {
  if (caption == NoZoneCaption()) return {};
  QString offset = caption;
  if (offset.startsWith(QChar(0x00B1))) offset[0] = QLatin1Char('+');
  return offset;
}

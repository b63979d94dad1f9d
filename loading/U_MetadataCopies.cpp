/*
 * Keeps EXIF and IPTC copies of the same value together when the user edited only one of them, by
 * appending edits for the other side to the two edit lists. AddAgreeingCopies reads the old values
 * from before and treats a pair as copies only when IPTC held exactly one such dataset whose
 * trimmed text equals the non-empty trimmed EXIF text. It then appends the unedited side's copy of
 * the edited side's text. AddDateCopies does the same for the capture date, time and zone. Both
 * lists are only appended to, and a pair edited on both sides or on neither is left alone.
 */
#include "loading/U_MetadataCopies.h"

#include "loading/U_IptcBlock.h"
#include "loading/U_IptcText.h"
#include "loading/U_MetaEditRules.h"
#include "loading/U_XmpCreateDate.h"

#include <QDateTime>
#include <QRegularExpression>
#include <optional>

namespace {

// Links an EXIF field number to the IPTC application-record dataset holding the same text.
struct TTextPair {
  int Field;    // EXIF
  int DataSet;  // IPTC application record
};

constexpr TTextPair kTextPairs[] = {
    {efImageDescription, 120},  // caption
    {efCopyright, 116},         // copyright notice
    {efArtist, 80},             // by-line
};

// Returns the text of the last edit of the field, so a later edit overrides an earlier one; the
// result is empty when the field was not edited.
std::optional<QString> ExifEdit(const QList<TExifTextEdit>& edits, int field) {
  std::optional<QString> text;
  for (const TExifTextEdit& e : edits)
    if (e.Field == field) text = e.Text;
  return text;
}

// Only edits of occurrence 0 count, so an edit of a repeated dataset's later entry is never taken
// for an edit of the copy.
std::optional<QString> IptcEdit(const QList<TIptcTextEdit>& edits, int dataSet) {
  std::optional<QString> text;
  for (const TIptcTextEdit& e : edits)
    if (e.DataSet == dataSet && e.Occurrence == 0) text = e.Text;
  return text;
}

// Collects every application-record dataset with this number, decoded in the block's declared
// character set; callers treat exactly one as a copy.
QStringList IptcTexts(const TImageParams& before, int dataSet, bool utf8) {
  QStringList texts;
  for (const TIptcRecord& r : before.IPTC)
    if (r.Record == kIptcApplicationRecord && r.DataSet == dataSet) texts << IptcDecode(r.Value, utf8);
  return texts;
}

// The IPTC time's zone, "+0200" at its end; empty when it has none. Some programs write a
// fraction of a second before it.
QString IptcTimeZone(const QString& time) {
  static const QRegularExpression zone(QStringLiteral("[+-]\\d{4}$"));
  const QRegularExpressionMatch m = zone.match(time);
  // The zone must start at position 6 or later, after the six HHmmss digits: "140709+0200" gives
  // "+0200", while a bare "+0200" gives nothing.
  return m.hasMatch() && m.capturedStart() >= 6 ? m.captured() : QString();
}

// The IPTC time's zone as EXIF writes it, "+02:00"; empty when it has none.
QString ExifZoneOfIptcTime(const QString& time) {
  const QString zone = IptcTimeZone(time);
  // "+0200" becomes "+02" + ":" + "00" = "+02:00".
  return zone.isEmpty() ? zone : zone.left(3) + QLatin1Char(':') + zone.mid(3);
}

// "+02:00" becomes "+0200"; text without a colon passes unchanged.
QString IptcZoneOfExifOffset(const QString& offset) { return QString(offset).remove(QLatin1Char(':')); }

void AddDateCopies(QList<TExifTextEdit>& exif, QList<TIptcTextEdit>& iptc, const TImageParams& before, bool utf8) {
  const QStringList dates = IptcTexts(before, kIptcDateCreated, utf8);
  const QStringList times = IptcTexts(before, kIptcTimeCreated, utf8);
  const QDateTime exifBefore = ParseExifDateTime(before.EXIF_Field(efDateTimeOriginal));
  // The date is handled only when there is one IPTC date, one IPTC time and a valid EXIF original
  // date.
  if (dates.size() != 1 || times.size() != 1 || !exifBefore.isValid()) return;
  const QDate iptcDate = QDate::fromString(dates[0].left(8), QStringLiteral("yyyyMMdd"));
  const QTime iptcTime = QTime::fromString(times[0].left(6), QStringLiteral("HHmmss"));
  // The two sides must agree, with the IPTC time compared by its first six digits, so a zone or a
  // fraction never spoils the match.
  if (iptcDate != exifBefore.date() || iptcTime != exifBefore.time()) return;

  const std::optional<QString> exifDate = ExifEdit(exif, efDateTimeOriginal);
  const std::optional<QString> exifOffset = ExifEdit(exif, efOffsetTimeOriginal);
  const std::optional<QString> newDate = IptcEdit(iptc, kIptcDateCreated);
  const std::optional<QString> newTime = IptcEdit(iptc, kIptcTimeCreated);
  const bool exifEdited = exifDate || exifOffset;
  const bool iptcEdited = newDate || newTime;
  if (exifEdited && !iptcEdited) {
    const QDateTime value = ParseExifDateTime(exifDate.value_or(before.EXIF_Field(efDateTimeOriginal)));
    if (!value.isValid()) return;
    const QString date = value.date().toString(QStringLiteral("yyyyMMdd"));
    // Example: EXIF "2021:05:03 14:07:09" with an edited offset "+02:00" gives "20210503" and
    // "140709+0200". Without an offset edit, the old IPTC zone is kept.
    const QString zone = exifOffset ? IptcZoneOfExifOffset(*exifOffset) : IptcTimeZone(times[0]);
    const QString time = value.time().toString(QStringLiteral("HHmmss")) + zone;
    // Each IPTC value is appended only when it differs from the stored text.
    if (date != dates[0]) iptc.append({kIptcDateCreated, 0, date});
    if (time != times[0]) iptc.append({kIptcTimeCreated, 0, time});
  } else if (iptcEdited && !exifEdited) {
    const QDate date = QDate::fromString(newDate.value_or(dates[0]).left(8), QStringLiteral("yyyyMMdd"));
    const QString time = newTime.value_or(times[0]);
    const QTime clock = QTime::fromString(time.left(6), QStringLiteral("HHmmss"));
    // An unparsable edited IPTC date or time adds nothing to EXIF.
    if (!date.isValid() || !clock.isValid()) return;
    const QDateTime value(date, clock);
    if (value != exifBefore) exif.append({efDateTimeOriginal, value.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"))});
    // The offset follows where it was the IPTC time's zone already.
    const QString offset = before.EXIF_Field(efOffsetTimeOriginal).trimmed();
    const QString newZone = ExifZoneOfIptcTime(time);
    // The offset changes only when it was the old IPTC zone, the new IPTC time carries a zone and
    // that zone differs.
    if (!offset.isEmpty() && offset == ExifZoneOfIptcTime(times[0]) && !newZone.isEmpty() && newZone != offset)
      exif.append({efOffsetTimeOriginal, newZone});
  }
}

}  // namespace

void AddAgreeingCopies(QList<TExifTextEdit>& exif, QList<TIptcTextEdit>& iptc, const TImageParams& before) {
  const bool utf8 = IptcDeclaresUtf8(before.IPTC);
  for (const TTextPair& pair : kTextPairs) {
    const QStringList copies = IptcTexts(before, pair.DataSet, utf8);
    const QString exifBefore = before.EXIF_Field(pair.Field).trimmed();
    // Pairs with no IPTC copy or several, an empty EXIF value, or texts that differ after trimming
    // are not copies.
    if (copies.size() != 1 || exifBefore.isEmpty() || copies[0].trimmed() != exifBefore) continue;
    const std::optional<QString> exifNew = ExifEdit(exif, pair.Field);
    const std::optional<QString> iptcNew = IptcEdit(iptc, pair.DataSet);
    // A text IPTC cannot hold whatever the character set becomes stays in EXIF alone.
    if (exifNew && !iptcNew && IptcLengthProblem(pair.DataSet, *exifNew, true).isEmpty())
      iptc.append({pair.DataSet, 0, *exifNew});
    else if (iptcNew && !exifNew)
      exif.append({pair.Field, *iptcNew});
  }
  // The date is handled last, with the same character set as the text pairs.
  AddDateCopies(exif, iptc, before, utf8);
}

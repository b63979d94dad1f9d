/*
 * Converts IPTC text between QString and bytes by the Latin-1-with-Windows-1252 rule, and looks up
 * each application dataset's type, byte limit and title in Exiv2's table. IptcEncode tries
 * IptcLatin1 and falls back to UTF-8. IptcLengthProblem measures that encoding against
 * IptcMaxBytes, which also requires IptcIsText; both go through ApplicationDataSet's linear
 * search.
 */
#include "loading/U_IptcText.h"

#include <exiv2/exiv2.hpp>
#include <algorithm>

namespace {

// Windows-1252 at 0x80-0x9F; 0 where it leaves a byte unassigned (read as Latin-1's code).
constexpr char16_t kCp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The standard's entry for a dataset of the application record, from Exiv2's table.
const Exiv2::DataSet* ApplicationDataSet(int dataSet) {
  // The list ends with an entry whose number is 0xFFFF; a dataset the list lacks gives null.
  for (const Exiv2::DataSet* d = Exiv2::IptcDataSets::application2RecordList(); d->number_ != 0xFFFF; ++d)
    if (d->number_ == dataSet) return d;
  return nullptr;
}

}  // namespace

QByteArray IptcUtf8Declaration() { return QByteArray("\x1B%G"); }

QString IptcDecode(const QByteArray& bytes, bool utf8) {
  if (utf8) return QString::fromUtf8(bytes);
  QString text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const uchar b = uchar(c);
    // A byte from 0x80 to 0x9F that has a table entry becomes that letter; every other byte,
    // unassigned ones included, maps to the same code point.
    text.append(QChar(b >= 0x80 && b < 0xA0 && kCp1252[b - 0x80] ? kCp1252[b - 0x80] : char16_t(b)));
  }
  return text;
}

std::optional<QByteArray> IptcLatin1(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Outside 0x80-0x9F, characters up to 0xFF are their own byte. Above 0xFF, only the table's
    // letters have a byte, which is 0x80 plus their table index.
    if (u < 0x80 || u >= 0xA0) {
      if (u > 0xFF) {
        const char16_t* found = std::find(std::begin(kCp1252), std::end(kCp1252), u);
        if (found == std::end(kCp1252)) return std::nullopt;
        bytes.append(char(0x80 + (found - std::begin(kCp1252))));
        continue;
      }
      bytes.append(char(u));
    } else if (!kCp1252[u - 0x80]) {  // a control code only where Windows-1252 has no letter
      bytes.append(char(u));
    } else {
      // A control code to which the table assigns a letter would decode as that letter, so the
      // text has no Latin-1 form.
      return std::nullopt;
    }
  }
  return bytes;
}

QByteArray IptcEncode(const QString& text, bool utf8) {
  if (!utf8)
    if (const std::optional<QByteArray> latin1 = IptcLatin1(text)) return *latin1;
  return text.toUtf8();
}

bool IptcIsText(int dataSet) {
  const Exiv2::DataSet* d = ApplicationDataSet(dataSet);
  // Dates and times count as text, so they are re-encoded and length-checked like strings.
  return d && (d->type_ == Exiv2::string || d->type_ == Exiv2::date || d->type_ == Exiv2::time);
}

std::optional<int> IptcMaxBytes(int dataSet) {
  const Exiv2::DataSet* d = ApplicationDataSet(dataSet);
  if (!d || !IptcIsText(dataSet)) return std::nullopt;
  return int(d->maxbytes_);
}

QString IptcDataSetTitle(int record, int dataSet) {
  try {
    // An exception from Exiv2 falls back to naming the dataset by its number.
    return QString::fromUtf8(Exiv2::IptcDataSets::dataSetTitle(uint16_t(dataSet), uint16_t(record)));
  } catch (const std::exception&) {
    return QStringLiteral("Dataset %1").arg(dataSet);
  }
}

QString IptcLengthProblem(int dataSet, const QString& text, bool utf8) {
  const std::optional<int> limit = IptcMaxBytes(dataSet);
  const qsizetype size = IptcEncode(text, utf8).size();
  // When no limit is known, any length fits. "éé" takes 2 bytes in Latin-1 and 4 in UTF-8, so
  // against a limit of 3 only the UTF-8 form fails.
  if (!limit || size <= *limit) return {};
  return QStringLiteral("IPTC keeps at most %1 bytes for \"%2\"; this text takes %3.")
      .arg(*limit)
      .arg(IptcDataSetTitle(kIptcApplicationRecord, dataSet))
      .arg(size);
}

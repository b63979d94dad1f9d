#include "loading/U_UploadMetadata.h"

#include "loading/U_Exiv2Init.h"
#include "loading/U_IptcBlock.h"
#include "loading/U_IptcText.h"
#include "loading/U_JpegMetaEditor.h"
#include "loading/U_XmpCreateDate.h"
#include "loading/U_XmpData.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exiv2/exiv2.hpp>

namespace {

// Far beyond any real name or notice; keeps the EXIF and XMP segments within the 64 KB a
// segment holds whatever a file or sidecar carries.
constexpr int kMaxText = 2000;

// Counts UTF-16 units. A cut between the halves of a surrogate pair drops the lone high half, so a
// 2001-unit text whose units 2000 and 2001 (counting from one) form one emoji keeps 1999 units.
QString Capped(QString text) {
  if (text.size() > kMaxText) {
    text.truncate(kMaxText);
    if (text.back().isHighSurrogate()) text.chop(1);
  }
  return text;
}

QString Clean(QString text) {
  text = text.trimmed();
  // Control characters have no place in a name or a notice, and XML refuses them.
  text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; });
  return Capped(text);
}

// As many creators as fit the cap together.
QStringList CappedNames(const QStringList& names) {
  QStringList kept;
  qsizetype total = 0;
  for (const QString& name : names) {
    // Each name counts together with the two characters of the "; " that joins it, and a name is
    // dropped only once something is already kept. With names of 1500 and 600 characters, the
    // total reaches 2104 at the second name, which is dropped.
    total += name.size() + 2;
    if (total > kMaxText && !kept.isEmpty()) break;
    if (const QString clean = Clean(name); !clean.isEmpty()) kept << clean;
  }
  return kept;
}

// ---- reading ----------------------------------------------------------------------------

struct TCaptureDate {
  // DateTime is in EXIF form (yyyy:MM:dd HH:mm:ss). SubSec holds digits only and Offset holds a
  // ±hh:mm zone, each empty when unknown.
  QString DateTime, SubSec, Offset;
  bool Valid() const { return !DateTime.isEmpty(); }
};

bool IsZone(const QString& zone) {
  static const QRegularExpression form(QStringLiteral("^[+-]\\d\\d:\\d\\d$"));
  return form.match(zone).hasMatch();
}

TCaptureDate ExifDate(const TImageParams& params) {
  TCaptureDate d;
  // Parsing through QDateTime rewrites the tag in one form and rejects text it cannot read. When
  // that fails, the sub-seconds and offset are not looked at either.
  const QDateTime when = ParseExifDateTime(params.EXIF_Field(efDateTimeOriginal));
  if (!when.isValid()) return d;
  d.DateTime = when.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  const QString subSec = params.EXIF_Field(efSubSecTimeOriginal).trimmed();
  static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
  if (digits.match(subSec).hasMatch()) d.SubSec = subSec;
  const QString offset = params.EXIF_Field(efOffsetTimeOriginal).trimmed();
  if (IsZone(offset)) d.Offset = offset;
  return d;
}

// An XMP date with at least a time of day: YYYY-MM-DDThh:mm[:ss[.s+]][zone].
TCaptureDate XmpDate(const QString& text) {
  static const QRegularExpression form(QStringLiteral(
      "^(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d)(?::(\\d\\d)(?:\\.(\\d{1,9}))?)?(Z|[+-]\\d\\d:\\d\\d)?$"));
  const QRegularExpressionMatch m = form.match(text.trimmed());
  TCaptureDate d;
  if (!m.hasMatch()) return d;
  // XMP may leave out the seconds, which then become 00. Z becomes +00:00 so that Offset has
  // EXIF's form, and no zone at all leaves Offset empty.
  const QString seconds = m.captured(6).isEmpty() ? QStringLiteral("00") : m.captured(6);
  const QString exif = QStringLiteral("%1:%2:%3 %4:%5:%6")
                           .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5), seconds);
  // The pattern checks only how many digits there are; this step rejects values such as month 13
  // or hour 25.
  if (!ParseExifDateTime(exif).isValid()) return d;
  d.DateTime = exif;
  d.SubSec = m.captured(7);
  d.Offset = m.captured(8) == QLatin1String("Z") ? QStringLiteral("+00:00") : m.captured(8);
  return d;
}

// The values of one XMP packet that an upload takes.
struct TXmpValues {
  QStringList Creators;
  QString Rights;
  TCaptureDate Date;
};

TXmpValues ReadXmpValues(const QByteArray& packet) {
  TXmpValues v;
  // An empty or oversized packet gives empty values without being parsed.
  if (packet.isEmpty() || packet.size() > XmpMaxBytes) return v;
  InitExiv2();
  try {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, packet.toStdString()) != 0) return v;
    const auto creator = xmp.findKey(Exiv2::XmpKey("Xmp.dc.creator"));
    if (creator != xmp.end())
      for (long i = 0; i < creator->count(); ++i)
        if (const QString name = Clean(QString::fromStdString(creator->toString(i))); !name.isEmpty())
          v.Creators << name;
    const auto rights = xmp.findKey(Exiv2::XmpKey("Xmp.dc.rights"));
    if (rights != xmp.end()) {
      // dc:rights is a language alternative: the x-default entry is taken, or else the first
      // language present.
      if (const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&rights->value())) {
        const auto it = alt->value_.find("x-default");
        const auto chosen = it != alt->value_.end() ? it : alt->value_.begin();
        if (chosen != alt->value_.end()) v.Rights = Clean(QString::fromStdString(chosen->second));
      } else {
        v.Rights = Clean(QString::fromStdString(rights->toString()));
      }
    }
    // DateTimeOriginal wins; DateCreated is read only when the former is missing or unusable.
    for (const char* key : {"Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated"}) {
      const auto date = xmp.findKey(Exiv2::XmpKey(key));
      if (date == xmp.end()) continue;
      v.Date = XmpDate(QString::fromStdString(date->toString()));
      if (v.Date.Valid()) break;
    }
  } catch (const std::exception&) {
    // A packet the toolkit cannot read gives nothing.
  }
  return v;
}

// IPTC's date (eight digits) and time (six digits and a zone).
TCaptureDate IptcDate(const QList<TIptcRecord>& sets) {
  std::optional<QString> date, time;
  for (const TIptcRecord& r : sets) {
    // Only the first 2:55 (date) and 2:60 (time) count. Both are needed, and IPTC gives no
    // sub-seconds.
    if (r.Record != kIptcApplicationRecord) continue;
    if (r.DataSet == 55 && !date) date = QString::fromLatin1(r.Value);
    if (r.DataSet == 60 && !time) time = QString::fromLatin1(r.Value);
  }
  const TXmpDateEdit e = IptcDateEdit(date, time);
  TCaptureDate d;
  if (!e.Date || !e.Time) return d;
  d.DateTime = QDateTime(*e.Date, *e.Time).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  if (e.Zone && IsZone(*e.Zone)) d.Offset = *e.Zone;
  return d;
}

QStringList IptcTexts(const QList<TIptcRecord>& sets, int dataSet, bool utf8) {
  QStringList texts;
  for (const TIptcRecord& r : sets)
    if (r.Record == kIptcApplicationRecord && r.DataSet == dataSet)
      if (const QString text = Clean(IptcDecode(r.Value, utf8)); !text.isEmpty()) texts << text;
  return texts;
}

// ---- writing ----------------------------------------------------------------------------

// One directory entry; Data holds the value's bytes in the block's (big-endian) order.
struct TEntry {
  quint16 Tag;
  quint16 Type;
  quint32 Count;
  QByteArray Data;
};

// Big-endian, as the block's MM header declares; only the low 16 bits of v are kept.
QByteArray U16(quint32 v) {
  const char bytes[2] = {char(v >> 8), char(v)};
  return QByteArray(bytes, 2);
}
QByteArray U32(quint32 v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(bytes, 4);
}

TEntry Short(quint16 tag, quint16 v) { return {tag, ttShort, 1, U16(v)}; }
TEntry Long(quint16 tag, quint32 v) { return {tag, ttLong, 1, U32(v)}; }
// The count includes the terminating NUL.
TEntry Ascii(quint16 tag, const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\0';
  return {tag, ttAscii, quint32(bytes.size()), bytes};
}
TEntry Undefined(quint16 tag, const QByteArray& bytes) { return {tag, ttUndefined, quint32(bytes.size()), bytes}; }
TEntry Rationals(quint16 tag, const QList<QPair<quint32, quint32>>& values) {
  QByteArray data;
  for (const auto& [num, den] : values) data += U32(num) + U32(den);
  return {tag, ttRational, quint32(values.size()), data};
}

// Values placed after a directory start on even offsets; 5 becomes 6.
qsizetype Even(qsizetype n) { return n + (n & 1); }

// The bytes a directory takes at its place: the entries, the link to the next directory
// (none) and the values that do not fit into their entries.
qsizetype DirectorySize(const QList<TEntry>& entries) {
  // The size is two bytes for the count, twelve per entry, four for the link, and each value
  // longer than four bytes outside the entries, padded to even. Seven entries with two 8-byte
  // rationals take 2 + 84 + 4 + 16 = 106 bytes, the same as Directory writes.
  qsizetype size = 2 + 12 * entries.size() + 4;
  for (const TEntry& e : entries)
    if (e.Data.size() > 4) size += Even(e.Data.size());
  return size;
}

QByteArray Directory(QList<TEntry> entries, quint32 at) {
  // TIFF readers expect entries in ascending tag order. The sort also moves the pointer entries,
  // which were appended last, into their places.
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
  QByteArray head = U16(quint32(entries.size())), values;
  // Offsets count from the TIFF header, just as at does. Values that do not fit in their entries
  // start right after the link.
  const quint32 valuesAt = at + 2 + 12 * quint32(entries.size()) + 4;
  for (const TEntry& e : entries) {
    head += U16(e.Tag) + U16(e.Type) + U32(e.Count);
    if (e.Data.size() <= 4) {
      // A value of four bytes or fewer sits in the entry itself, left-aligned and zero-padded.
      head += e.Data + QByteArray(4 - e.Data.size(), '\0');
    } else {
      head += U32(valuesAt + quint32(values.size()));
      values += e.Data;
      if (values.size() & 1) values += '\0';
    }
  }
  return head + U32(0) + values;
}

// Degrees as degrees, minutes and seconds, the seconds to a hundred-thousandth (some
// millimetres on the ground).
QList<QPair<quint32, quint32>> Dms(double degrees) {
  constexpr quint32 kDen = 100000;
  // The value is taken whole in hundred-thousandths of an arc-second before it is split. The sign
  // is dropped because the reference letters carry it. 48.5 degrees gives 17,460,000,000, which
  // splits into 48, 30 and 0/100000.
  const quint64 total = quint64(std::llround(std::fabs(degrees) * 3600.0 * kDen));
  const quint64 perMinute = 60ull * kDen, perDegree = 3600ull * kDen;
  return {{quint32(total / perDegree), 1}, {quint32(total % perDegree / perMinute), 1}, {quint32(total % perMinute), kDen}};
}

bool GpsUsable(const TUploadMetadata& m) {
  return m.HasGps && std::isfinite(m.Latitude) && std::isfinite(m.Longitude) && std::fabs(m.Latitude) <= 90 &&
         std::fabs(m.Longitude) <= 180;
}

// The length field counts itself and the data, but not the marker.
QByteArray Segment(uchar marker, const QByteArray& data) {
  const char head[2] = {char(0xFF), char(marker)};
  return QByteArray(head, 2) + U16(quint32(data.size() + 2)) + data;
}

// The ICC profile as APP2 segments, in chunks that each fit one.
QByteArray IccSegments(const QByteArray& profile) {
  // Each chunk's segment also holds the 12-byte name, a one-byte sequence number starting at 1,
  // and the one-byte count. A profile needing more than 255 chunks cannot be numbered and yields
  // nothing.
  constexpr qsizetype kChunk = TJpegMetaEditor::kMaxSegmentData - 14;
  const qsizetype count = (profile.size() + kChunk - 1) / kChunk;
  if (count > 255) return {};
  QByteArray out;
  for (qsizetype i = 0; i < count; ++i)
    out += Segment(0xE2, QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + profile.mid(i * kChunk, kChunk));
  return out;
}

// Where the upload's own segments go: after the start of image and the JFIF segment,
// which readers expect first.
qsizetype AfterApp0(const QByteArray& jpeg) {
  qsizetype at = 2;
  // Skips each leading APP0 segment by its length field; a length that runs past the data gives
  // -1.
  while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) == 0xE0)
    at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
  return at <= jpeg.size() ? at : -1;
}

}  // namespace

TUploadMetadata UploadMetadataOf(const TImageParams& params, const QByteArray& sidecarXmp) {
  TUploadMetadata m;
  const TXmpValues own = ReadXmpValues(params.XMP_Info);
  const TXmpValues sidecar = ReadXmpValues(sidecarXmp);
  const bool utf8 = IptcDeclaresUtf8(params.IPTC);

  // The first source with a valid date supplies the date, sub-seconds and offset together, so
  // parts from different sources never mix.
  for (const TCaptureDate& date : {ExifDate(params), own.Date, sidecar.Date, IptcDate(params.IPTC)}) {
    if (!date.Valid()) continue;
    m.DateTimeOriginal = date.DateTime;
    m.SubSecTimeOriginal = date.SubSec;
    m.OffsetTimeOriginal = date.Offset;
    break;
  }

  const QString artist = Clean(params.EXIF_Field(efArtist));
  // The sources in order are EXIF Artist, the embedded XMP, the sidecar and IPTC by-lines (2:80);
  // the first non-empty list is taken whole.
  for (const QStringList& creators : {artist.isEmpty() ? QStringList() : QStringList{artist}, own.Creators,
                                      sidecar.Creators, IptcTexts(params.IPTC, 80, utf8)})
    if (!creators.isEmpty()) {
      m.Creators = creators;
      break;
    }

  const QStringList notices = IptcTexts(params.IPTC, 116, utf8);
  for (const QString& copyright : {Clean(params.EXIF_Field(efCopyright)), own.Rights, sidecar.Rights,
                                   notices.isEmpty() ? QString() : notices.first()})
    if (!copyright.isEmpty()) {
      m.Copyright = copyright;
      break;
    }

  // The position is copied as read; GpsUsable checks it only when the EXIF block is written.
  m.HasGps = params.GPS_HasData;
  m.Latitude = params.GPS_Latitude;
  m.Longitude = params.GPS_Longitude;
  return m;
}

QByteArray UploadExifBlock(const TUploadMetadata& m, QSize size, bool withGps, bool srgb) {
  QList<TEntry> ifd0 = {
      Rationals(0x011A, {{72, 1}}), Rationals(0x011B, {{72, 1}}),
      Short(0x0112, 1),  // upright
      Short(0x0128, 2),  // inches
      Short(0x0213, 1),  // centred chroma samples, as the encoder makes them
  };
  // Several creators in one field, as the Metadata Working Group joins them.
  if (!m.Creators.isEmpty()) ifd0 << Ascii(0x013B, Capped(CappedNames(m.Creators).join(QStringLiteral("; "))));
  if (!m.Copyright.isEmpty()) ifd0 << Ascii(0x8298, Clean(m.Copyright));

  // The colour space is 1 when srgb is set and 0xFFFF (uncalibrated) otherwise; a negative size is
  // written as 0.
  QList<TEntry> exif = {
      Undefined(0x9000, "0232"),
      Undefined(0x9101, QByteArray("\x01\x02\x03\x00", 4)),  // Y, Cb, Cr
      Undefined(0xA000, "0100"),
      Short(0xA001, srgb ? 1 : 0xFFFF),
      Long(0xA002, quint32(std::max(0, size.width()))),
      Long(0xA003, quint32(std::max(0, size.height()))),
  };
  // The offset and sub-seconds are written only along with a date.
  if (!m.DateTimeOriginal.isEmpty()) {
    exif << Ascii(0x9003, m.DateTimeOriginal);
    if (!m.OffsetTimeOriginal.isEmpty()) exif << Ascii(0x9011, m.OffsetTimeOriginal);
    if (!m.SubSecTimeOriginal.isEmpty()) exif << Ascii(0x9291, m.SubSecTimeOriginal);
  }

  QList<TEntry> gps;
  if (withGps && GpsUsable(m))
    gps = {{0x0000, ttByte, 4, QByteArray("\x02\x03\x00\x00", 4)},
           Ascii(0x0001, m.Latitude < 0 ? QStringLiteral("S") : QStringLiteral("N")),
           Rationals(0x0002, Dms(m.Latitude)),
           Ascii(0x0003, m.Longitude < 0 ? QStringLiteral("W") : QStringLiteral("E")),
           Rationals(0x0004, Dms(m.Longitude))};

  // The pointers' values do not change the sizes, so the places are known before.
  ifd0 << Long(0x8769, 0);
  if (!gps.isEmpty()) ifd0 << Long(0x8825, 0);
  // The header takes eight bytes, so IFD0 starts at 8, the EXIF directory comes right after it and
  // the GPS directory after that.
  const quint32 ifd0At = 8;
  const quint32 exifAt = ifd0At + quint32(DirectorySize(ifd0));
  const quint32 gpsAt = exifAt + quint32(DirectorySize(exif));
  for (TEntry& e : ifd0) {
    if (e.Tag == 0x8769) e.Data = U32(exifAt);
    if (e.Tag == 0x8825) e.Data = U32(gpsAt);
  }
  QByteArray block = QByteArray("MM\x00\x2A", 4) + U32(ifd0At);
  block += Directory(ifd0, ifd0At);
  block += Directory(exif, exifAt);
  if (!gps.isEmpty()) block += Directory(gps, gpsAt);
  return block;
}

QByteArray UploadXmpPacket(const TUploadMetadata& m) {
  if (m.Creators.isEmpty() && m.Copyright.isEmpty()) return {};
  QString body;
  if (!m.Creators.isEmpty()) {
    body += QStringLiteral("<dc:creator><rdf:Seq>");
    for (const QString& name : CappedNames(m.Creators))
      body += QStringLiteral("<rdf:li>%1</rdf:li>").arg(name.toHtmlEscaped());
    body += QStringLiteral("</rdf:Seq></dc:creator>");
  }
  if (!m.Copyright.isEmpty())
    body += QStringLiteral("<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:rights>")
                .arg(Clean(m.Copyright).toHtmlEscaped());
  return QStringLiteral(
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"%1\">"
             "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
             "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">%2</rdf:Description>"
             "</rdf:RDF></x:xmpmeta>")
      .arg(TXmpData::XmpToolkitName().toHtmlEscaped(), body)
      .toUtf8();
}

bool AddUploadMetadata(QByteArray& jpeg, const TUploadMetadata& m, QSize size, bool withGps,
                       const QByteArray& profile) {
  const qsizetype at = AfterApp0(jpeg);
  if (!jpeg.startsWith("\xFF\xD8") || at < 0) return false;
  // ColorSpace says sRGB only when no profile goes with the picture.
  const QByteArray exif = QByteArray("Exif\0\0", 6) + UploadExifBlock(m, size, withGps, profile.isEmpty());
  // The EXIF data must fit in a single segment, or the whole call fails.
  if (exif.size() > TJpegMetaEditor::kMaxSegmentData) return false;
  QByteArray ours = Segment(0xE1, exif);
  if (!profile.isEmpty()) {
    const QByteArray icc = IccSegments(profile);
    // A profile too large to number leaves icc empty, and the call fails.
    if (icc.isEmpty()) return false;
    ours += icc;
  }
  // The work is done on a copy, so jpeg stays as it was on any failure below.
  QByteArray out = jpeg;
  out.insert(at, ours);
  // The XMP packet goes in right after the EXIF segment.
  if (const QByteArray packet = UploadXmpPacket(m); !packet.isEmpty()) {
    TXmpData xmp;
    if (!xmp.LoadXmpPacket(packet) || !xmp.WriteJpegXmpSegment(out)) return false;
  }
  jpeg = std::move(out);
  return true;
}

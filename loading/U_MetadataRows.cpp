/*
 * Builds what the metadata dialog lists for one file. It reads the metadata through the Exiv2
 * helper and marks the file writable from its first three bytes alone, not its extension. For such
 * a file, it replaces the parsed XMP with the packet as stored. It then appends rows in a fixed
 * order: general file facts, every non-empty EXIF field, each application-record IPTC dataset, and
 * each XMP property.
 */
#include "loading/U_MetadataRows.h"

#include "loading/U_ExifMetadata.h"
#include "loading/U_Exiv2Init.h"
#include "loading/U_IptcBlock.h"
#include "loading/U_IptcText.h"
#include "loading/U_XmpData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <exiv2/exiv2.hpp>

namespace {

bool StartsAsJpeg(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(3);
  return head == QByteArray("\xFF\xD8\xFF", 3);
}

// The XMP packet as the JPEG stores it. Exiv2 hands over its own serialisation of what it
// parsed, in which elements may have become attributes; the creation-date correction
// searches the stored text.
QByteArray StoredXmpPacket(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Only the first 262144 bytes are read; a segment reaching past them fails the length check
  // below and yields no packet.
  const QByteArray head = f.read(4 * 65536);  // the segments before the picture data
  const TJpegSegment s = FindJpegSegment(head, 0xE1, XmpSignature());
  // The segment's length counts its own two bytes, so the segment ends at LengthOffset + Length
  // and must lie fully within what was read.
  if (!s.Found || s.LengthOffset + s.Length > head.size()) return {};
  // The packet starts after the two length bytes and the signature.
  const qsizetype begin = s.LengthOffset + 2 + XmpSignature().size();
  return head.mid(begin, s.LengthOffset + s.Length - begin);
}

QString IptcText(const TIptcRecord& r, bool utf8) {
  // The record version is a 16-bit number; every other dataset of record 2 is text.
  if (r.DataSet == 0 && r.Value.size() == 2) return QString::number((uchar(r.Value[0]) << 8) | uchar(r.Value[1]));
  return IptcDecode(r.Value, utf8);
}

void AddXmpRows(const QByteArray& packet, QList<TMetaRow>& rows) {
  if (packet.isEmpty()) return;
  try {
    Exiv2::XmpData xmp;
    // A packet that does not parse, or that throws, adds no XMP rows and leaves the other rows as
    // they are.
    if (Exiv2::XmpParser::decode(xmp, packet.toStdString()) != 0) return;
    for (const Exiv2::Xmpdatum& d : xmp) {
      TMetaRow row;
      row.Type = TMetaType::Xmp;
      // Drops the first four characters of the key.
      row.Name = QString::fromStdString(d.key()).remove(0, 4);  // without "Xmp."
      row.Value = QString::fromStdString(d.toString());
      rows.append(row);
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

QString MetaGroupName(TMetaType type) {
  switch (type) {
    case TMetaType::General: return QStringLiteral("General");
    case TMetaType::Exif: return QStringLiteral("EXIF");
    case TMetaType::Iptc: return QStringLiteral("IPTC");
    case TMetaType::Xmp: return QStringLiteral("XMP");
  }
  return {};
}

TMetadataListing ReadMetadataListing(const QString& path, const QLocale& locale) {
  TMetadataListing l;
  TExiv2Sizes sizes;
  ReadMetadataFromFile(path, l.Params, nullptr, &sizes);
  l.Writable = StartsAsJpeg(path);
  if (l.Writable) {
    // A JPEG without an XMP segment keeps what Exiv2 read.
    if (const QByteArray stored = StoredXmpPacket(path); !stored.isEmpty()) l.Params.XMP_Info = stored;
  }
  const QFileInfo info(path);
  auto general = [&](const QString& name, const QString& value) {
    l.Rows.append({TMetaType::General, -1, 0, name, value});
  };
  general(QStringLiteral("File name"), info.fileName());
  general(QStringLiteral("Folder"), QDir::toNativeSeparators(info.absolutePath()));
  general(QStringLiteral("File size"), locale.formattedDataSize(info.size()));
  general(QStringLiteral("Modified"), DisplayDateTime(info.lastModified(), locale));
  // Dimensions are listed only when both sizes are positive.
  if (sizes.Width > 0 && sizes.Height > 0)
    general(QStringLiteral("Dimensions"), QStringLiteral("%1 x %2").arg(sizes.Width).arg(sizes.Height));

  for (int field = 0; field < EXIF_FIELD_COUNT; ++field) {
    const QString text = l.Params.EXIF_Fields[field];
    if (text.isEmpty()) continue;
    // Date fields are shown in the locale's format; the others are shown as stored.
    const bool date = MetaEditorFor(TMetaType::Exif, field) == TMetaEditor::DateTime;
    l.Rows.append({TMetaType::Exif, field, 0, QString::fromLatin1(ExifFieldInfo(field).Name),
                   date ? ExifDateToDisplay(text, locale) : text});
  }
  QMap<int, int> seen;
  l.IptcUtf8 = IptcDeclaresUtf8(l.Params.IPTC);
  for (const TIptcRecord& r : l.Params.IPTC) {
    if (r.Record != kIptcApplicationRecord) continue;
    // seen starts at 0 for each dataset number, so repeated datasets get occurrences 0, 1, 2 in
    // file order. These match the Occurrence that IPTC edits and IptcEditedValues count by.
    l.Rows.append({TMetaType::Iptc, r.DataSet, seen[r.DataSet]++, IptcDataSetTitle(r.Record, r.DataSet),
                   IptcText(r, l.IptcUtf8)});
  }
  AddXmpRows(l.Params.XMP_Info, l.Rows);
  return l;
}

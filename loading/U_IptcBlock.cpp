#include "loading/U_IptcBlock.h"

#include "loading/U_JpegMetaEditor.h"
#include "loading/U_XmpData.h"

#include <QMap>
#include <QPair>

namespace {

constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // with its NUL: 14 bytes
constexpr quint16 kIptcResource = 0x0404;

quint32 BigEndian(const QByteArray& data, qsizetype pos, int width) {
  quint32 v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | uchar(data[pos + i]);
  return v;
}

void AppendBigEndian(QByteArray& out, quint32 v, int width) {
  for (int i = width - 1; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xFF));
}

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// One dataset: its tag bytes (0x1C, record, number), its length field and its value.
struct TDataSet {
  qsizetype Offset = 0;  // of the 0x1C
  qsizetype ValueOffset = 0;
  qsizetype ValueSize = 0;
  int Record = 0;
  int Number = 0;
};

QByteArray DataSetBytes(int record, int number, const QByteArray& value) {
  QByteArray out;
  out.append(char(0x1C));
  out.append(char(record));
  out.append(char(number));
  if (value.size() < 0x8000) {
    AppendBigEndian(out, quint32(value.size()), 2);
  } else {  // the extended form: the length in four bytes
    AppendBigEndian(out, 0x8004, 2);
    AppendBigEndian(out, quint32(value.size()), 4);
  }
  return out + value;
}

}  // namespace

bool EditIptcBlock(QByteArray& block, const QList<TIptcEdit>& edits, QString* error) {
  QList<TDataSet> sets;
  qsizetype pos = 0;
  // Datasets follow each other to the end; what follows the last (padding) is kept as it is.
  while (pos + 5 <= block.size() && uchar(block[pos]) == 0x1C) {
    TDataSet d;
    d.Offset = pos;
    d.Record = uchar(block[pos + 1]);
    d.Number = uchar(block[pos + 2]);
    quint32 length = BigEndian(block, pos + 3, 2);
    pos += 5;
    if (length & 0x8000) {
      const int width = int(length & 0x7FFF);
      if (width < 1 || width > 4 || pos + width > block.size())
        return Fail(error, QStringLiteral("The IPTC data cannot be read."));
      length = BigEndian(block, pos, width);
      pos += width;
    }
    if (pos + qint64(length) > block.size()) return Fail(error, QStringLiteral("The IPTC data cannot be read."));
    d.ValueOffset = pos;
    d.ValueSize = qsizetype(length);
    pos += qsizetype(length);
    sets.append(d);
  }
  QMap<qsizetype, const TIptcEdit*> byOffset;
  for (const TIptcEdit& e : edits) {
    int seen = 0;
    const TDataSet* found = nullptr;
    for (const TDataSet& d : sets) {
      if (d.Record == e.Record && d.Number == e.DataSet && seen++ == e.Occurrence) {
        found = &d;
        break;
      }
    }
    if (!found)
      return Fail(error, QStringLiteral("The IPTC dataset %1:%2 is not in the file.").arg(e.Record).arg(e.DataSet));
    byOffset[found->Offset] = &e;
  }
  QByteArray out;
  qsizetype copied = 0;
  for (const TDataSet& d : sets) {
    const auto it = byOffset.constFind(d.Offset);
    if (it == byOffset.cend()) continue;
    out += block.mid(copied, d.Offset - copied);
    out += DataSetBytes(d.Record, d.Number, (*it)->Value);
    copied = d.ValueOffset + d.ValueSize;
  }
  out += block.mid(copied);
  block = out;
  return true;
}

bool EditJpegIptc(QByteArray& jpeg, const QList<TIptcEdit>& edits, QString* error) {
  if (edits.isEmpty()) return true;
  const QByteArrayView signature(kPhotoshopSignature, sizeof(kPhotoshopSignature));
  const TJpegSegment app13 = FindJpegSegment(jpeg, 0xED, signature);
  if (!app13.Found) return Fail(error, QStringLiteral("The file has no IPTC data."));
  const qsizetype segmentEnd = app13.LengthOffset + app13.Length;
  if (FindJpegSegment(jpeg, 0xED, signature, segmentEnd).Found)
    return Fail(error, QStringLiteral("The file keeps its IPTC data in more than one segment, which is not edited."));
  // The resources: signature, number, a name of even size with its length byte, the data
  // size, the data padded to an even size.
  qsizetype pos = app13.LengthOffset + 2 + signature.size();
  while (pos + 12 <= segmentEnd) {
    const qsizetype start = pos;
    const quint16 id = quint16(BigEndian(jpeg, pos + 4, 2));
    const qsizetype nameSize = (1 + uchar(jpeg[pos + 6]) + 1) & ~qsizetype(1);
    const qsizetype sizeOffset = pos + 6 + nameSize;
    if (sizeOffset + 4 > segmentEnd) break;
    const qsizetype size = qsizetype(BigEndian(jpeg, sizeOffset, 4));
    const qsizetype dataOffset = sizeOffset + 4;
    if (size > segmentEnd - dataOffset) break;
    const qsizetype next = dataOffset + ((size + 1) & ~qsizetype(1));
    if (id != kIptcResource) {
      pos = next;
      continue;
    }
    QByteArray block = jpeg.mid(dataOffset, size);
    if (!EditIptcBlock(block, edits, error)) return false;
    QByteArray resource = jpeg.mid(start, sizeOffset - start);
    AppendBigEndian(resource, quint32(block.size()), 4);
    resource += block;
    if (block.size() % 2) resource.append('\0');
    const qsizetype oldEnd = qMin(next, segmentEnd);
    const qsizetype newLength = app13.Length - (oldEnd - start) + resource.size();
    if (newLength > TJpegMetaEditor::kMaxSegmentData + 2)
      return Fail(error, QStringLiteral("The IPTC data would not fit into its segment."));
    QByteArray out = jpeg.left(app13.LengthOffset);
    AppendBigEndian(out, quint32(newLength), 2);
    out += jpeg.mid(app13.LengthOffset + 2, start - app13.LengthOffset - 2);
    out += resource;
    out += jpeg.mid(oldEnd);
    jpeg = out;
    return true;
  }
  return Fail(error, QStringLiteral("The file has no IPTC data."));
}

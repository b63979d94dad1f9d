/*
 * Rewrites IPTC datasets inside the APP13 Photoshop segment of a JPEG held in memory.
 * FindPhotoshopSegment locates the single segment and walks its resources. ScanDataSets splits the
 * IPTC resource into datasets by offset. EditIptcBlock copies the block, swapping or inserting
 * datasets at those offsets. EditJpegIptc splices the new block back into the segment, with a new
 * MD5 digest when one is due, and rewrites the segment's length. EditJpegIptcTexts sits on top: it
 * picks Latin-1 or UTF-8 for a batch of text edits, turns them into byte edits and converts the
 * block's other texts when it switches to UTF-8.
 */
#include "loading/U_IptcBlock.h"

#include "loading/U_IptcText.h"
#include "loading/U_JpegMetaEditor.h"
#include "loading/U_XmpData.h"

#include <QCryptographicHash>
#include <QMap>
#include <algorithm>

namespace {

constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // with its NUL: 14 bytes
constexpr quint16 kIptcResource = 0x0404;
constexpr quint16 kIptcDigestResource = 0x0425;

// Reads width bytes at pos, most significant first; the caller keeps pos + width within data.
// Example: bytes 0x01 0x02 with width 2 give 0x0102 = 258.
quint32 BigEndian(const QByteArray& data, qsizetype pos, int width) {
  quint32 v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | uchar(data[pos + i]);
  return v;
}

// Writes the low width bytes of v, most significant first, so AppendBigEndian(out, 258, 2) appends
// 0x01 0x02; higher bytes of v are dropped.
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

// Serialises one dataset as tag, length field and value. Every replaced or added dataset goes
// through here, so its length form is chosen anew from the value's size.
QByteArray DataSetBytes(int record, int number, const QByteArray& value) {
  QByteArray out;
  out.append(char(0x1C));
  out.append(char(record));
  out.append(char(number));
  // Values under 0x8000 bytes use the plain two-byte length, whose top bit must stay clear; 300
  // bytes give 0x01 0x2C. From 0x8000 up, the two bytes hold 0x8000 plus the count of length bytes
  // that follow, here 4.
  if (value.size() < 0x8000) {
    AppendBigEndian(out, quint32(value.size()), 2);
  } else {  // the extended form: the length in four bytes
    AppendBigEndian(out, 0x8004, 2);
    AppendBigEndian(out, quint32(value.size()), 4);
  }
  return out + value;
}

// Datasets follow each other to the end; what follows the last (padding) is not one.
bool ScanDataSets(const QByteArray& block, QList<TDataSet>& sets) {
  qsizetype pos = 0;
  // Five bytes are needed for tag, record, number and length. A shorter tail, or a byte other than
  // 0x1C, ends the scan with true and leaves those bytes out of sets.
  while (pos + 5 <= block.size() && uchar(block[pos]) == 0x1C) {
    TDataSet d;
    d.Offset = pos;
    d.Record = uchar(block[pos + 1]);
    d.Number = uchar(block[pos + 2]);
    quint32 length = BigEndian(block, pos + 3, 2);
    pos += 5;
    // With the top bit set, the low fifteen bits say how many bytes the real length takes; only
    // one to four are accepted, so the length fits a quint32.
    if (length & 0x8000) {
      const int width = int(length & 0x7FFF);
      if (width < 1 || width > 4 || pos + width > block.size()) return false;
      length = BigEndian(block, pos, width);
      pos += width;
    }
    // A value running past the block makes the whole block unreadable, rather than yielding a
    // truncated dataset.
    if (pos + qint64(length) > block.size()) return false;
    d.ValueOffset = pos;
    d.ValueSize = qsizetype(length);
    pos += qsizetype(length);
    sets.append(d);
  }
  return true;
}

// One Photoshop image resource: signature, number, a name of even size with its length
// byte, the data size, the data padded to an even size.
struct TResource {
  quint16 Id = 0;
  qsizetype Start = 0;
  qsizetype SizeOffset = 0;
  qsizetype DataOffset = 0;
  qsizetype Size = 0;
  qsizetype End = 0;  // after the padding, within the segment
};

// The APP13 segment found, End as its end offset within the JPEG, and the resources read from it
// in order.
struct TPhotoshopSegment {
  TJpegSegment Segment;
  qsizetype End = 0;
  QList<TResource> Resources;
  // Returns the first resource with the id; the pointer points into Resources and stays good only
  // while that list is unchanged.
  const TResource* Find(quint16 id) const {
    for (const TResource& r : Resources)
      if (r.Id == id) return &r;
    return nullptr;
  }
};

bool FindPhotoshopSegment(const QByteArray& jpeg, TPhotoshopSegment& ps, QString* error) {
  const QByteArrayView signature(kPhotoshopSignature, sizeof(kPhotoshopSignature));
  ps.Segment = FindJpegSegment(jpeg, 0xED, signature);
  if (!ps.Segment.Found) return Fail(error, QStringLiteral("The file has no IPTC data."));
  // Length counts its own two bytes, so LengthOffset + Length is the segment's end; it is clamped
  // to the file size when a segment claims more.
  ps.End = qMin(ps.Segment.LengthOffset + ps.Segment.Length, jpeg.size());
  // Searching again from End finds any further APP13 segment with the same signature, and such
  // files fail.
  if (FindJpegSegment(jpeg, 0xED, signature, ps.End).Found)
    return Fail(error, QStringLiteral("The file keeps its IPTC data in more than one segment, which is not edited."));
  // Resources start after the two length bytes and the signature with its NUL.
  qsizetype pos = ps.Segment.LengthOffset + 2 + signature.size();
  // A resource that cannot be read ends the walk; the bytes from there on are kept as they are.
  while (pos + 12 <= ps.End) {
    // Twelve bytes are the least a resource takes: four of signature, two of id, two of empty name
    // and four of size.
    TResource r;
    r.Start = pos;
    r.Id = quint16(BigEndian(jpeg, pos + 4, 2));
    // The name is a length byte plus that many bytes, padded to an even size: length 0 takes 2
    // bytes, and length 3 takes 4, since (1 + 3 + 1) & ~1 = 4.
    const qsizetype nameSize = (1 + uchar(jpeg[pos + 6]) + 1) & ~qsizetype(1);
    r.SizeOffset = pos + 6 + nameSize;
    if (r.SizeOffset + 4 > ps.End) break;
    r.Size = qsizetype(BigEndian(jpeg, r.SizeOffset, 4));
    r.DataOffset = r.SizeOffset + 4;
    // Size is compared with the room left, so a huge declared size is never added to an offset;
    // such a resource stops the walk.
    if (r.Size > ps.End - r.DataOffset) break;
    // Data is padded to an even size, but the pad byte may be absent at the segment's end, so End
    // is clamped to the segment.
    r.End = qMin(r.DataOffset + ((r.Size + 1) & ~qsizetype(1)), ps.End);
    ps.Resources.append(r);
    pos = r.End;
  }
  // A segment without an IPTC resource gives the same message as a file without the segment.
  if (!ps.Find(kIptcResource)) return Fail(error, QStringLiteral("The file has no IPTC data."));
  return true;
}

QByteArray Md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

}  // namespace

// sets is cleared only after a successful scan, so a failed read leaves it as it was.
bool ReadIptcBlock(const QByteArray& block, QList<TIptcRecord>& sets) {
  QList<TDataSet> found;
  if (!ScanDataSets(block, found)) return false;
  sets.clear();
  for (const TDataSet& d : found) sets.append({d.Record, d.Number, block.mid(d.ValueOffset, d.ValueSize)});
  return true;
}

bool EditIptcBlock(QByteArray& block, const QList<TIptcEdit>& edits, QString* error) {
  QList<TDataSet> sets;
  if (!ScanDataSets(block, sets)) return Fail(error, QStringLiteral("The IPTC data cannot be read."));
  // Maps the 0x1C offset of each dataset to replace to its edit; when two edits name the same
  // occurrence, the later value wins.
  QMap<qsizetype, const TIptcEdit*> byOffset;
  QMap<qsizetype, QByteArray> before;  // added datasets, by the offset of the one they go before
  QByteArray atEnd;
  for (const TIptcEdit& e : edits) {
    // An added dataset goes before the first dataset of higher record, or of the same record with
    // a higher number. Adding 2:25 to 2:5, 2:25, 2:120 puts it after the existing 2:25 and before
    // 2:120. Several additions at one spot keep the order of the edits.
    if (e.Occurrence < 0) {
      const auto next = std::find_if(sets.cbegin(), sets.cend(), [&e](const TDataSet& d) {
        return d.Record > e.Record || (d.Record == e.Record && d.Number > e.DataSet);
      });
      (next == sets.cend() ? atEnd : before[next->Offset]) += DataSetBytes(e.Record, e.DataSet, e.Value);
      continue;
    }
    int seen = 0;
    const TDataSet* found = nullptr;
    for (const TDataSet& d : sets) {
      // seen++ counts only matching datasets, so Occurrence 1 picks the second dataset with this
      // record and number.
      if (d.Record == e.Record && d.Number == e.DataSet && seen++ == e.Occurrence) {
        found = &d;
        break;
      }
    }
    // A missing occurrence fails the whole call before block is touched.
    if (!found)
      return Fail(error, QStringLiteral("The IPTC dataset %1:%2 is not in the file.").arg(e.Record).arg(e.DataSet));
    byOffset[found->Offset] = &e;
  }
  QByteArray out;
  qsizetype copied = 0;
  // Appends the untouched bytes from the last copy point up to to; copied only moves forward
  // because sets are in block order.
  const auto copyTo = [&](qsizetype to) {
    out += block.mid(copied, to - copied);
    copied = to;
  };
  for (const TDataSet& d : sets) {
    // Additions are copied in before a replaced dataset at the same offset, so they come ahead of
    // its new bytes.
    if (const auto it = before.constFind(d.Offset); it != before.cend()) {
      copyTo(d.Offset);
      out += *it;
    }
    const auto it = byOffset.constFind(d.Offset);
    if (it == byOffset.cend()) continue;
    copyTo(d.Offset);
    out += DataSetBytes(d.Record, d.Number, (*it)->Value);
    // Skips the old tag, length field and value, so the old length form goes with them.
    copied = d.ValueOffset + d.ValueSize;
  }
  if (!atEnd.isEmpty()) {
    // Additions at the end follow the last dataset but come before any trailing bytes, which the
    // final copy keeps. With no datasets, the additions go first.
    copyTo(sets.isEmpty() ? 0 : sets.last().ValueOffset + sets.last().ValueSize);
    out += atEnd;
  }
  out += block.mid(copied);
  block = out;
  return true;
}

bool FindJpegIptc(const QByteArray& jpeg, QByteArray& block, QString* error) {
  TPhotoshopSegment ps;
  if (!FindPhotoshopSegment(jpeg, ps, error)) return false;
  const TResource* iptc = ps.Find(kIptcResource);
  block = jpeg.mid(iptc->DataOffset, iptc->Size);
  return true;
}

bool EditJpegIptc(QByteArray& jpeg, const QList<TIptcEdit>& edits, QString* error, bool xmpInSync) {
  // With no edits the JPEG is left untouched and no checks run, so a file without IPTC still
  // succeeds.
  if (edits.isEmpty()) return true;
  TPhotoshopSegment ps;
  if (!FindPhotoshopSegment(jpeg, ps, error)) return false;
  // FindPhotoshopSegment has already checked that the IPTC resource exists, so Find returns
  // non-null here.
  const TResource& iptc = *ps.Find(kIptcResource);
  const QByteArray oldBlock = jpeg.mid(iptc.DataOffset, iptc.Size);
  QByteArray block = oldBlock;
  if (!EditIptcBlock(block, edits, error)) return false;
  // The digest stays a promise that XMP agrees with IPTC only when it was one before.
  const TResource* digest = ps.Find(kIptcDigestResource);
  // The digest is rewritten only when the caller kept XMP in step, the digest is 16 bytes, as an
  // MD5 is, and it matches the MD5 of the old block; otherwise its bytes are copied unchanged.
  const bool refreshDigest =
      xmpInSync && digest && digest->Size == 16 && jpeg.mid(digest->DataOffset, 16) == Md5(oldBlock);

  QByteArray body;
  // body is the segment after its length field; copied marks how far the original bytes have been
  // taken.
  qsizetype copied = ps.Segment.LengthOffset + 2;
  for (const TResource& r : ps.Resources) {
    // Comparing Start picks the resource Find returned, the first with the id; any later resource
    // with that id is copied as it stands.
    if (r.Id == kIptcResource && r.Start == iptc.Start) {
      // Signature, id and name are kept; only the size and the data are new.
      body += jpeg.mid(copied, r.SizeOffset - copied);
      AppendBigEndian(body, quint32(block.size()), 4);
      body += block;
      // Odd sizes get the pad byte back: a 101-byte block takes 102 bytes in the segment, while
      // its size field says 101.
      if (block.size() % 2) body.append('\0');
      copied = r.End;
    } else if (refreshDigest && r.Start == digest->Start) {
      body += jpeg.mid(copied, r.DataOffset - copied);
      // The new digest is also 16 bytes, so it replaces the old one in place and every later
      // offset holds.
      body += Md5(block);
      copied = r.DataOffset + 16;
    }
  }
  // Bytes after the last readable resource are kept as they were.
  body += jpeg.mid(copied, ps.End - copied);
  // The new length field counts itself, as the old one did.
  const qsizetype newLength = body.size() + 2;
  if (newLength > TJpegMetaEditor::kMaxSegmentData + 2)
    return Fail(error, QStringLiteral("The IPTC data would not fit into its segment."));
  // Everything before the length field and after the old segment's end is copied around the new
  // segment.
  QByteArray out = jpeg.left(ps.Segment.LengthOffset);
  AppendBigEndian(out, quint32(newLength), 2);
  out += body;
  out += jpeg.mid(ps.End);
  jpeg = out;
  return true;
}

bool IptcDeclaresUtf8(const QList<TIptcRecord>& sets) {
  // The first character-set dataset decides; a block without one is not UTF-8.
  for (const TIptcRecord& r : sets)
    if (r.Record == kIptcEnvelopeRecord && r.DataSet == kIptcCharacterSet) return r.Value == IptcUtf8Declaration();
  return false;
}

bool EditJpegIptcTexts(QByteArray& jpeg, const QList<TIptcTextEdit>& edits, bool xmpInSync, QString* error) {
  if (edits.isEmpty()) return true;
  QByteArray block;
  QList<TIptcRecord> sets;
  if (!FindJpegIptc(jpeg, block, error)) return false;
  if (!ReadIptcBlock(block, sets)) return Fail(error, QStringLiteral("The IPTC data cannot be read."));
  bool utf8 = IptcDeclaresUtf8(sets);
  const bool wasUtf8 = utf8;
  // One text that Latin-1 cannot hold switches the whole batch to UTF-8. This is decided before
  // any encoding, so every edited text uses the same form.
  for (const TIptcTextEdit& e : edits) utf8 = utf8 || !IptcLatin1(e.Text);

  QList<TIptcEdit> bytes;
  QMap<QPair<int, int>, bool> edited;
  for (const TIptcTextEdit& e : edits) {
    // The limit is measured in the bytes to be written, so the same text can fit in Latin-1 and
    // not in UTF-8.
    if (const QString problem = IptcLengthProblem(e.DataSet, e.Text, utf8); !problem.isEmpty())
      return Fail(error, problem);
    bytes.append({kIptcApplicationRecord, e.DataSet, e.Occurrence, IptcEncode(e.Text, utf8)});
    // Keys use Occurrence as given, so an added dataset (-1) never matches an existing one below.
    edited[{e.DataSet, e.Occurrence}] = true;
  }
  if (utf8 && !wasUtf8) {
    // Declared UTF-8, the block's other texts must be UTF-8 too, or they would read wrong.
    bool declared = false;
    QMap<int, int> seen;
    for (const TIptcRecord& r : sets) {
      // The first existing declaration is replaced at occurrence 0; any later ones stay.
      if (r.Record == kIptcEnvelopeRecord && r.DataSet == kIptcCharacterSet && !declared) {
        bytes.append({kIptcEnvelopeRecord, kIptcCharacterSet, 0, IptcUtf8Declaration()});
        declared = true;
      }
      if (r.Record != kIptcApplicationRecord) continue;
      // Occurrences are counted per dataset in block order, the same numbering EditIptcBlock uses
      // to find them.
      const int occurrence = seen[r.DataSet]++;
      if (edited.contains({r.DataSet, occurrence}) || !IptcIsText(r.DataSet)) continue;
      // Each text is decoded as Latin-1 and re-encoded as UTF-8. Pure ASCII comes back byte for
      // byte and is skipped, as are datasets that are not text.
      const QByteArray carried = IptcDecode(r.Value, false).toUtf8();
      if (carried != r.Value) bytes.append({kIptcApplicationRecord, r.DataSet, occurrence, carried});
    }
    // A block without a declaration gets one added, which EditIptcBlock places among the envelope
    // datasets, ahead of the application ones.
    if (!declared) bytes.append({kIptcEnvelopeRecord, kIptcCharacterSet, -1, IptcUtf8Declaration()});
  }
  return EditJpegIptc(jpeg, bytes, error, xmpInSync);
}

/*
 * Checks byte by byte that a JPEG edit touched only what it should. JpegSegments walks the markers
 * up to start of scan, and everything else builds on it: CompressedData and ExifTiffBlock cut
 * pieces out, and DiffOutsideExif compares the remaining segments. The Tiff functions use
 * TTiffView to find directories and entries inside the EXIF block, so that tests can build the
 * byte ranges DiffOutside allows to change. ProveJpegEdits writes the files and combines these
 * checks with exiftool and exiv2 output, each compared against the original's. The rest builds
 * IPTC and XMP segments into JPEGs and reads values back through the tools.
 */
#include "support/MetadataProof.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace {

// Reads the TIFF structure the way the format defines it, with every access checked.
struct TTiffView {
  // A reference, so a view must not outlive the QByteArray it was built on.
  const QByteArray& b;
  // The byte order comes from the header: "II" means little-endian, and anything else is read as
  // big-endian.
  bool little;

  explicit TTiffView(const QByteArray& bytes) : b(bytes), little(bytes.startsWith("II")) {}

  // Out-of-range reads return nullopt instead of touching memory past the end. For example, bytes
  // 2A 00 read as 42 little-endian and as 10752 big-endian.
  std::optional<quint32> U16(qsizetype at) const {
    if (at < 0 || at + 2 > b.size()) return std::nullopt;
    const quint32 x = uchar(b[at]), y = uchar(b[at + 1]);
    return little ? x | y << 8 : x << 8 | y;
  }
  std::optional<quint32> U32(qsizetype at) const {
    if (at < 0 || at + 4 > b.size()) return std::nullopt;
    quint32 v = 0;
    // Byte i of the value, in order of significance, comes from position i when little-endian or
    // from 3 - i when big-endian, so bytes 01 02 03 04 give 0x04030201 or 0x01020304.
    for (int i = 0; i < 4; ++i) v |= quint32(uchar(b[at + (little ? i : 3 - i)])) << (8 * i);
    return v;
  }
  // A directory is a two-byte count, 12 bytes per entry, then a four-byte next-directory offset;
  // with 3 entries at offset 8 the end is 8 + 6 + 36 = 50. Returns -1 only when the count cannot
  // be read; callers compare the end with the size themselves.
  qsizetype DirEnd(qsizetype dir) const {
    const auto count = U16(dir);
    return count ? dir + 6 + 12 * qsizetype(*count) : -1;
  }
  // Linear scan comparing each entry's first two bytes with tag. An entry read past the end gives
  // nullopt, which never equals tag, so the result is -1 when nothing matches.
  qsizetype FindEntry(qsizetype dir, quint16 tag) const {
    const auto count = U16(dir);
    if (!count) return -1;
    for (quint32 i = 0; i < *count; ++i) {
      const qsizetype entry = dir + 2 + 12 * qsizetype(i);
      if (U16(entry) == tag) return entry;
    }
    return -1;
  }
};

// Bytes per value for a TIFF field type code; codes past the table give 0, which makes any size
// derived from them 0.
qsizetype TypeSize(quint32 type) {
  static constexpr qsizetype kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

// Space-separated hex, used in the difference messages.
QString Hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// Waits up to two minutes. A crash reports exit code -1; standard output goes to out when asked
// for, and standard error is the result.
QString RunTool(const QString& tool, const QStringList& args, int* exitCode, QByteArray* out) {
  QProcess p;
  p.start(tool, args);
  p.waitForFinished(120000);
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (out) *out = p.readAllStandardOutput();
  return QString::fromUtf8(p.readAllStandardError());
}

}  // namespace

bool TJpegSegmentBytes::IsExif() const {
  // APP1 whose payload, after the marker and the two length bytes, starts with the six-byte Exif
  // identifier.
  return Marker == 0xE1 && Bytes.mid(4, 6) == QByteArray("Exif\0\0", 6);
}

QList<TJpegSegmentBytes> JpegSegments(const QByteArray& jpeg) {
  QList<TJpegSegmentBytes> segments;
  // Any malformed step returns an empty list rather than a partial one, so callers treat empty as
  // unreadable.
  if (!jpeg.startsWith("\xFF\xD8")) return {};
  qsizetype pos = 2;
  while (pos + 1 < jpeg.size()) {
    if (uchar(jpeg[pos]) != 0xFF) return {};
    // Repeated 0xFF bytes are fill before a marker; skipping them makes Offset point at the last
    // 0xFF, the one right before the marker byte.
    if (uchar(jpeg[pos + 1]) == 0xFF) {
      ++pos;
      continue;
    }
    const uchar marker = uchar(jpeg[pos + 1]);
    // Start of scan ends the walk; this is the only path that returns segments, so a file that
    // never reaches it gives an empty list.
    if (marker == 0xDA) return segments;
    // These markers stand alone without a length field, so only their two marker bytes are kept.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      segments.append({marker, pos, jpeg.mid(pos, 2)});
      pos += 2;
      continue;
    }
    if (pos + 4 > jpeg.size()) return {};
    // The big-endian length counts its own two bytes but not the marker: a length of 16 means 18
    // bytes from pos.
    const qsizetype length = uchar(jpeg[pos + 2]) << 8 | uchar(jpeg[pos + 3]);
    if (length < 2 || pos + 2 + length > jpeg.size()) return {};
    segments.append({marker, pos, jpeg.mid(pos, 2 + length)});
    pos += 2 + length;
  }
  // The data ended before any start of scan.
  return {};
}

// The last segment ends where the start of scan (or fill before it) begins, so its offset plus its
// size marks where the compressed data starts.
QByteArray CompressedData(const QByteArray& jpeg) {
  const QList<TJpegSegmentBytes> segments = JpegSegments(jpeg);
  if (segments.isEmpty()) return {};
  const TJpegSegmentBytes& last = segments.last();
  return jpeg.mid(last.Offset + last.Bytes.size());
}

QByteArray ExifTiffBlock(const QByteArray& jpeg) {
  for (const TJpegSegmentBytes& s : JpegSegments(jpeg))
    if (s.IsExif()) return s.Bytes.mid(10);
  return {};
}

QString DiffOutsideExif(const QByteArray& before, const QByteArray& after, bool xmpMayChange,
                        bool iptcMayChange) {
  QList<TJpegSegmentBytes> a = JpegSegments(before), b = JpegSegments(after);
  if (a.isEmpty() || b.isEmpty()) return QStringLiteral("the segments cannot be walked");
  const auto isXmp = [](const TJpegSegmentBytes& s) {
    return s.Marker == 0xE1 && s.Bytes.mid(4).startsWith(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29));
  };
  // Removes only the first match, so a second EXIF, XMP or APP13 segment stays in the list and is
  // compared.
  const auto dropFirst = [](QList<TJpegSegmentBytes>& list, const auto& which) {
    const auto it = std::find_if(list.begin(), list.end(), which);
    if (it != list.end()) list.erase(it);
  };
  // Both lists are trimmed the same way so that the remaining segments line up by index.
  for (QList<TJpegSegmentBytes>* list : {&a, &b}) {
    dropFirst(*list, [](const auto& s) { return s.IsExif(); });
    if (xmpMayChange) dropFirst(*list, isXmp);
    if (iptcMayChange)
      dropFirst(*list, [](const auto& s) { return s.Marker == 0xED && s.Bytes.mid(4).startsWith("Photoshop 3.0"); });
  }
  // A differing count is reported before any content is compared.
  if (a.size() != b.size())
    return QStringLiteral("%1 other segments before, %2 after").arg(a.size()).arg(b.size());
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].Bytes != b[i].Bytes)
      return QStringLiteral("segment %1 (marker %2, at %3 before) differs")
          .arg(i)
          .arg(a[i].Marker, 2, 16)
          .arg(a[i].Offset);
  }
  // Fill bytes and the picture data after the last segment must match too.
  if (CompressedData(before) != CompressedData(after))
    return QStringLiteral("the compressed picture differs");
  return {};
}

qsizetype TiffDirOffset(const QByteArray& tiff, TExifDir dir) {
  const TTiffView v(tiff);
  const auto ifd0 = v.U32(4);
  // IFD0's offset is read at byte 4 of the header; an offset of 0, or a directory running past the
  // block, counts as absent.
  if (!ifd0 || *ifd0 == 0 || v.DirEnd(*ifd0) < 0 || v.DirEnd(*ifd0) > tiff.size()) return -1;
  if (dir == TExifDir::Ifd0) return *ifd0;
  // Exif and GPS directories are reached through a pointer entry in IFD0, chosen by dir, whose
  // value field holds their offset.
  const qsizetype entry = v.FindEntry(*ifd0, dir == TExifDir::Exif ? 0x8769 : 0x8825);
  if (entry < 0) return -1;
  const auto offset = v.U32(entry + 8);
  if (!offset || v.DirEnd(*offset) < 0 || v.DirEnd(*offset) > tiff.size()) return -1;
  return *offset;
}

std::optional<TByteRange> TiffEntryRange(const QByteArray& tiff, TExifDir dir, quint16 tag) {
  const qsizetype offset = TiffDirOffset(tiff, dir);
  const qsizetype entry = offset < 0 ? -1 : TTiffView(tiff).FindEntry(offset, tag);
  if (entry < 0) return std::nullopt;
  // The whole entry: tag, type, count and the value or its offset.
  return TByteRange{entry, entry + 12};
}

std::optional<TByteRange> TiffValueRange(const QByteArray& tiff, TExifDir dir, quint16 tag) {
  const auto entry = TiffEntryRange(tiff, dir, tag);
  if (!entry) return std::nullopt;
  const TTiffView v(tiff);
  // The size is type size times count, so an entry with type size 2 and count 5 has 10 bytes at
  // the offset held in its last four bytes. Four bytes or fewer sit inside the entry, so nullopt
  // is returned.
  const qsizetype size = TypeSize(v.U16(entry->Begin + 2).value_or(0)) *
                         qsizetype(v.U32(entry->Begin + 4).value_or(0));
  if (size <= 4) return std::nullopt;
  const qsizetype offset = v.U32(entry->Begin + 8).value_or(0);
  return TByteRange{offset, offset + size};
}

bool TiffTagsInOrder(const QByteArray& tiff, TExifDir dir) {
  const qsizetype offset = TiffDirOffset(tiff, dir);
  // An absent or unreadable directory passes.
  if (offset < 0) return true;
  const TTiffView v(tiff);
  const quint32 count = v.U16(offset).value_or(0);
  for (quint32 i = 1; i < count; ++i)
    if (v.U16(offset + 2 + 12 * i) <= v.U16(offset + 2 + 12 * (i - 1))) return false;
  return true;
}

qsizetype TiffTailStart(const QByteArray& tiff) {
  // IFD0, then Exif, then GPS; the first directory whose end, including its next-directory offset,
  // is exactly the block's end is returned.
  for (const TExifDir dir : {TExifDir::Ifd0, TExifDir::Exif, TExifDir::Gps}) {
    const qsizetype offset = TiffDirOffset(tiff, dir);
    if (offset >= 0 && TTiffView(tiff).DirEnd(offset) == tiff.size()) return offset;
  }
  return tiff.size();
}

QString DiffOutside(const QByteArray& before, const QByteArray& after,
                    const QList<TByteRange>& allowed) {
  // Walks the longer length, so a byte only one side has counts as different unless it lies in an
  // allowed range; a range ending at kToTheEnd covers bytes a block gained at its end. The message
  // shows up to 8 bytes from the first difference on each side.
  const qsizetype size = std::max(before.size(), after.size());
  for (qsizetype i = 0; i < size; ++i) {
    if (i < before.size() && i < after.size() && before[i] == after[i]) continue;
    const bool free = std::any_of(allowed.begin(), allowed.end(),
                                  [i](const TByteRange& r) { return i >= r.Begin && i < r.End; });
    if (free) continue;
    return QStringLiteral("byte %1 differs: before [%2], after [%3]")
        .arg(i)
        .arg(Hex(before.mid(i, 8)), Hex(after.mid(i, 8)));
  }
  return {};
}

const char* OrientationName(int orientation) {
  static const char* const kNames[] = {"", "Horizontal (normal)", "Mirror horizontal", "Rotate 180",
                                       "Mirror vertical", "Mirror horizontal and rotate 270 CW",
                                       "Rotate 90 CW", "Mirror horizontal and rotate 90 CW",
                                       "Rotate 270 CW"};
  return kNames[orientation];
}

bool HaveExifTool() { return !QStandardPaths::findExecutable("exiftool").isEmpty(); }

QList<TExifToolValues> ExifToolValues(const QStringList& files) {
  // One empty map per file from the start, so a file exiftool skips, or a run that fails, leaves
  // empty maps in place and the indexes still match files.
  QList<TExifToolValues> result(files.size());
  QByteArray out;
  RunTool(QStandardPaths::findExecutable("exiftool"), QStringList{"-j", "-a", "-u", "-G1:4"} + files,
          nullptr, &out);
  const QJsonArray list = QJsonDocument::fromJson(out).array();
  for (const QJsonValue& item : list) {
    const QJsonObject object = item.toObject();
    // Objects are matched to files through SourceFile, compared with the paths exactly as they
    // were passed.
    const qsizetype index = files.indexOf(object.value("SourceFile").toString());
    if (index < 0) continue;
    // exiftool numbers the copies of a tag name across all groups, so a tag added in one
    // group would renumber those of another; the copies are counted within their group.
    QMap<QString, QMap<int, QJsonValue>> copies;
    for (auto it = object.begin(); it != object.end(); ++it) {
      QStringList parts = it.key().split(':');
      int copy = 0;
      // A three-part key with a Copy group has that part removed: "IFD0:Copy1:XResolution" becomes
      // "IFD0:XResolution" with copy 1, and a plain key gets copy 0.
      if (parts.size() == 3 && parts[1].startsWith("Copy")) copy = parts.takeAt(1).mid(4).toInt();
      copies[parts.join(':')].insert(copy, it.value());
    }
    // The inner QMap orders copies by number, so in each group the lowest copy keeps the bare key
    // and the following ones get #2, #3 in order, whatever exiftool numbered them.
    for (auto it = copies.begin(); it != copies.end(); ++it) {
      int n = 0;
      for (const QJsonValue& v : it.value())
        result[index].insert(n++ == 0 ? it.key() : QStringLiteral("%1#%2").arg(it.key()).arg(n), v);
    }
  }
  return result;
}

QStringList ChangedKeys(const TExifToolValues& before, const TExifToolValues& after) {
  // exiftool's family-1 group for these is "System".
  static const QStringList kFileSystem = {
      "SourceFile",          "System:FileName",       "System:Directory",
      "System:FileSize",     "System:FileModifyDate", "System:FileAccessDate",
      "System:FileInodeChangeDate", "System:FilePermissions"};
  QStringList keys = before.keys() + after.keys();
  keys.removeDuplicates();
  QStringList changed;
  for (const QString& key : keys) {
    if (kFileSystem.contains(key)) continue;
    // The contains check catches a key that is undefined on one side and absent on the other,
    // since value() of a missing key is undefined as well.
    if (before.value(key) != after.value(key) || before.contains(key) != after.contains(key))
      changed.append(key);
  }
  changed.sort();
  return changed;
}

QStringList ExifToolWarnings(const TExifToolValues& values) {
  QStringList warnings;
  for (auto it = values.begin(); it != values.end(); ++it)
    if (it.key().startsWith("ExifTool:Warning"))
      warnings.append(it.value().toString());
  return warnings;
}

bool HaveExiv2() { return !QStandardPaths::findExecutable("exiv2").isEmpty(); }

TExiv2Report Exiv2Report(const QString& file) {
  TExiv2Report report;
  // Standard output is discarded; only the exit code and standard error are compared between
  // files.
  report.Errors = RunTool(QStandardPaths::findExecutable("exiv2"), {"-pa", file},
                          &report.ExitCode, nullptr);
  return report;
}

QStringList ProveJpegEdits(const QString& folder, const QByteArray& original,
                           const QList<TProofStep>& steps) {
  QStringList problems;
  // A failed write is recorded but the path is still returned, so the file list stays aligned with
  // the steps.
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    const QString path = folder + "/" + name + ".jpg";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
      problems.append(path + ": cannot be written");
    return path;
  };
  QStringList files{write("original", original)};
  for (const TProofStep& step : steps) files.append(write(step.Name, step.Jpeg));
  const QList<TExifToolValues> values = ExifToolValues(files);
  // Without the original's values there is nothing to compare against, so no step is checked.
  if (values.first().isEmpty()) return {QStringLiteral("exiftool read nothing from the original")};
  const QStringList warnings = ExifToolWarnings(values.first());
  const TExiv2Report exiv2 = Exiv2Report(files.first());
  const QStringList exiv2Lines = exiv2.Errors.split('\n', Qt::SkipEmptyParts);
  const QByteArray tiff = ExifTiffBlock(original);

  for (qsizetype i = 0; i < steps.size(); ++i) {
    const TProofStep& step = steps[i];
    const TExifToolValues& after = values[i + 1];
    const auto fail = [&](const QString& what) { problems.append(step.Name + ": " + what); };
    for (const QString& key : ChangedKeys(values.first(), after)) {
      // A change fails the step only when the key is neither expected nor listed in MayChange.
      if (!step.Expected.contains(key) && !step.MayChange.contains(key))
        fail(QStringLiteral("exiftool's %1 changed from %2 to %3")
                 .arg(key, QJsonDocument(QJsonArray{values.first().value(key)}).toJson(QJsonDocument::Compact),
                      QJsonDocument(QJsonArray{after.value(key)}).toJson(QJsonDocument::Compact)));
    }
    for (auto it = step.Expected.begin(); it != step.Expected.end(); ++it) {
      // With an undefined expected value this requires the key to be absent, since value() of a
      // missing key is undefined.
      if (after.value(it.key()) != it.value())
        fail(QStringLiteral("exiftool's %1 is %2, expected %3")
                 .arg(it.key(), QJsonDocument(QJsonArray{after.value(it.key())}).toJson(QJsonDocument::Compact),
                      QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact)));
    }
    for (const QString& w : ExifToolWarnings(after))
      if (!warnings.contains(w) && !step.AllowedWarnings.contains(w)) fail("new exiftool warning: " + w);
    const TExiv2Report report = Exiv2Report(files[i + 1]);
    if (report.ExitCode != exiv2.ExitCode) fail(QStringLiteral("exiv2 -pa exits with %1").arg(report.ExitCode));
    for (const QString& line : report.Errors.split('\n', Qt::SkipEmptyParts))
      if (!exiv2Lines.contains(line)) fail("new exiv2 message: " + line);
    if (const QString diff = DiffOutsideExif(original, step.Jpeg, step.XmpMayChange, step.IptcMayChange); !diff.isEmpty()) fail(diff);
    for (const TExifDir dir : {TExifDir::Ifd0, TExifDir::Exif, TExifDir::Gps}) {
      // Only a directory that was in order in the original is checked, so an original that was
      // already out of order is not held against the step.
      if (TiffTagsInOrder(tiff, dir) && !TiffTagsInOrder(ExifTiffBlock(step.Jpeg), dir))
        fail(QStringLiteral("the tags of directory %1 are out of order").arg(int(dir)));
    }
    // Without an EXIF block in the original the step's whole segment is new, so there is nothing
    // to compare byte for byte.
    if (!tiff.isEmpty()) {
      if (const QString diff = DiffOutside(tiff, ExifTiffBlock(step.Jpeg), step.TiffRanges);
          !diff.isEmpty())
        fail("EXIF block: " + diff);
    }
  }
  return problems;
}

QByteArray IptcDataSet(int record, int number, const QByteArray& value) {
  // The tag marker byte, the record and dataset numbers, then a big-endian two-byte length: a
  // 5-byte value gets 00 05.
  return QByteArray(1, char(0x1C)) + char(record) + char(number) + char(value.size() >> 8) +
         char(value.size() & 0xFF) + value;
}

namespace {

// An image resource: signature, big-endian ID, empty name, big-endian four-byte size, then data
// padded to an even length; 3 bytes of data get size 00 00 00 03 and one zero byte after them.
QByteArray PhotoshopResource(quint16 id, const QByteArray& data) {
  QByteArray r = "8BIM";
  r += char(id >> 8);
  r += char(id & 0xFF);
  r += QByteArray(2, '\0');  // an empty name, padded to an even size
  for (int shift = 24; shift >= 0; shift -= 8) r += char((data.size() >> shift) & 0xFF);
  r += data;
  if (data.size() % 2) r += '\0';
  return r;
}

QByteArray SegmentOf(uchar marker, const QByteArray& payload) {
  // The length field counts the payload plus its own two bytes, not the marker.
  const qsizetype length = payload.size() + 2;
  return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + payload;
}

}  // namespace

QByteArray JpegWithIptcAndXmp(const QByteArray& jpeg, const QByteArray& iptc, const QByteArray& packet,
                              bool digest) {
  // The resources are built even for an empty iptc but are inserted only when it has bytes; with
  // digest, the MD5 of the block is added as a second resource.
  QByteArray resources = PhotoshopResource(0x0404, iptc);
  if (digest) resources += PhotoshopResource(0x0425, QCryptographicHash::hash(iptc, QCryptographicHash::Md5));
  QByteArray inserted;
  if (!iptc.isEmpty()) inserted = SegmentOf(0xED, QByteArray("Photoshop 3.0\0", 14) + resources);
  if (!packet.isEmpty()) inserted += SegmentOf(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
  qsizetype at = 2;
  // Insertion goes right after the last EXIF segment found, or right after SOI at offset 2 when
  // there is none.
  for (const TJpegSegmentBytes& s : JpegSegments(jpeg))
    if (s.IsExif()) at = s.Offset + s.Bytes.size();
  return jpeg.left(at) + inserted + jpeg.mid(at);
}

QByteArray XmpPacket(const QByteArray& descriptions, int padding) {
  QByteArray padded;
  // Spaces with a newline at every hundredth place: 200 gives 99 spaces and a newline, twice.
  for (int i = 0; i < padding; ++i) padded += i % 100 == 99 ? '\n' : ' ';
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
         "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
         "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">\n" +
         descriptions + "\n </rdf:RDF>\n</x:xmpmeta>\n" + padded + "\n<?xpacket end=\"w\"?>";
}

QByteArray JpegXmpPacket(const QByteArray& jpeg) {
  const QByteArray signature("http://ns.adobe.com/xap/1.0/\0", 29);
  for (const TJpegSegmentBytes& s : JpegSegments(jpeg))
    if (s.Marker == 0xE1 && s.Bytes.mid(4).startsWith(signature)) return s.Bytes.mid(4 + signature.size());
  return {};
}

QMap<QString, QJsonValue> MwgValues(const QString& file) {
  QByteArray out;
  RunTool(QStandardPaths::findExecutable("exiftool"), {"-j", "-use", "MWG", "-MWG:all", file}, nullptr, &out);
  // Only the first JSON object is read, since exactly one file is passed.
  const QJsonObject object = QJsonDocument::fromJson(out).array().first().toObject();
  QMap<QString, QJsonValue> values;
  for (auto it = object.begin(); it != object.end(); ++it) values.insert(it.key(), it.value());
  return values;
}

QByteArray Exiv2RawValue(const QString& file, const QString& key) {
  QByteArray out;
  RunTool(QStandardPaths::findExecutable("exiv2"), {"-K", key, "-Pv", file}, nullptr, &out);
  // Only one trailing newline is removed, so a newline that ends the value itself is kept.
  if (out.endsWith('\n')) out.chop(1);
  return out;
}

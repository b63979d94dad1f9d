/*
 * Applies the dialog's edits to a JPEG in memory, then to the file. ApplyMetadataChanges reads the
 * old values and widens the edits with AddAgreeingCopies. It records each edited value's old and
 * new text, writes the EXIF tags through TJpegMetaEditor and updates the XMP packet via
 * SyncXmpCopies. Last, it writes the IPTC texts, telling the writer whether the XMP copies stayed
 * in step. The caller's buffer is assigned only after every step has succeeded; each failure
 * returns before that.
 */
#include "loading/U_MetadataSave.h"

#include "Common/U_DebugLog.h"
#include "loading/U_ExifMetadata.h"
#include "loading/U_ImageParams.h"
#include "loading/U_JpegMetaEditor.h"
#include "loading/U_MetadataCopies.h"
#include "loading/U_IptcText.h"
#include "loading/U_XmpData.h"
#include "loading/U_XmpSync.h"
#include "platform/U_SafeFile.h"

#include <QFile>

namespace {

// These seven fields are written to IFD0; every other field goes to the EXIF sub-IFD.
TExifDir DirOf(int field) {
  switch (field) {
    case efImageDescription: case efMake: case efModel: case efArtist: case efCopyright:
    case efSoftware: case efDateTime:
      return TExifDir::Ifd0;
    default:
      return TExifDir::Exif;
  }
}

bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x7F) return false;
  return true;
}

// The user comment starts with its character code; Unicode text is stored in the byte
// order of the EXIF block, which is how readers take it.
bool SetUserComment(TJpegMetaEditor& editor, const QString& text) {
  QByteArray value;
  if (IsAscii(text)) {
    // The eight-byte code is followed by the text as Latin-1, one byte per character.
    value = QByteArray("ASCII\0\0\0", 8) + text.toLatin1();
  } else {
    const QByteArray segment = editor.ExifSegmentBytes();
    // The byte order is read from the two bytes at offset 10 of the segment; a segment shorter
    // than 12 bytes counts as little-endian.
    const bool little = segment.size() < 12 || segment.mid(10, 2) == "II";
    value = QByteArray("UNICODE\0", 8);
    for (QChar c : text) {
      const ushort u = c.unicode();
      // Each UTF-16 unit becomes two bytes: with little-endian order, 0x00E9 is written as E9 00,
      // and as 00 E9 otherwise.
      const char lo = char(u & 0xFF), hi = char(u >> 8);
      value.append(little ? lo : hi).append(little ? hi : lo);
    }
  }
  return editor.SetTag(TExifDir::Exif, ExifFieldInfo(efUserComment).Tag, ttUndefined,
                       quint32(value.size()), value);
}

// The old texts of the edited IPTC datasets, which the XMP lists are matched by.
bool IptcEditedValues(const QByteArray& jpeg, const QList<TIptcTextEdit>& edits, QList<TEditedValue>& values,
                      QString* error) {
  // With no IPTC edits there is nothing to match, so a file without IPTC still succeeds.
  if (edits.isEmpty()) return true;
  QByteArray block;
  QList<TIptcRecord> sets;
  if (!FindJpegIptc(jpeg, block, error)) return false;
  if (!ReadIptcBlock(block, sets)) {
    if (error) *error = QStringLiteral("The IPTC data cannot be read.");
    return false;
  }
  const bool utf8 = IptcDeclaresUtf8(sets);
  for (const TIptcTextEdit& e : edits) {
    QString old;
    int seen = 0;
    for (const TIptcRecord& r : sets)
      if (r.Record == kIptcApplicationRecord && r.DataSet == e.DataSet && seen++ == e.Occurrence) {
        old = IptcDecode(r.Value, utf8);
        break;
      }
    values.append({TMetaType::Iptc, e.DataSet, e.Occurrence, old, e.Text});
  }
  return true;
}

// The XMP segment with its packet changed; false when the packet would no longer fit.
bool ReplaceXmpPacket(QByteArray& jpeg, const TJpegSegment& segment, const QByteArray& packet, QString* error) {
  // The length counts its own two bytes, the signature and the packet.
  const qsizetype length = 2 + XmpSignature().size() + packet.size();
  if (length > TJpegMetaEditor::kMaxSegmentData + 2) {
    if (error) *error = QStringLiteral("The XMP data would not fit into its segment.");
    return false;
  }
  QByteArray out = jpeg.left(segment.LengthOffset);
  out.append(char(length >> 8)).append(char(length & 0xFF));
  out += jpeg.mid(segment.LengthOffset + 2, XmpSignature().size());
  out += packet;
  // Rebuilds the buffer from the bytes before the length, the new length high byte first, the old
  // signature, the new packet, and everything after the old segment's end.
  out += jpeg.mid(segment.LengthOffset + segment.Length);
  jpeg = out;
  return true;
}

}  // namespace

bool ApplyMetadataChanges(QByteArray& jpeg, const TMetadataChanges& edits, QString* error) {
  // The values as they were: the copies that agreed, the clock an edited date read and the
  // zones the file gives.
  TImageParams before;
  if (!edits.IsEmpty())
    ReadMetadataFromMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size()), before);
  TMetadataChanges changes = edits;
  // The copies go into a local copy; the caller's edits are left untouched.
  AddAgreeingCopies(changes.Exif, changes.Iptc, before);
  QList<TEditedValue> values;
  for (const TExifTextEdit& e : changes.Exif)
    values.append({TMetaType::Exif, e.Field, 0, before.EXIF_Field(e.Field), e.Text});
  // The old IPTC texts are read from the unchanged input, before any EXIF or XMP change.
  if (!IptcEditedValues(jpeg, changes.Iptc, values, error)) return false;

  QByteArray out;
  if (changes.Exif.isEmpty()) {
    out = jpeg;
  } else {
    TJpegMetaEditor editor(jpeg);
    for (const TExifTextEdit& e : changes.Exif) {
      const bool ok = e.Field == efUserComment
                          ? SetUserComment(editor, e.Text)
                          : editor.SetAsciiTag(DirOf(e.Field), ExifFieldInfo(e.Field).Tag, e.Text.toUtf8());
      // The first tag that cannot be set stops everything, with the editor's error.
      if (!ok) {
        if (error) *error = editor.LastError();
        return false;
      }
    }
    out = editor.Data();
  }

  bool xmpInSync = true;
  // The packet is searched in out, so its offsets are those after the EXIF edits.
  if (const TJpegSegment xmp = FindJpegSegment(out, 0xE1, XmpSignature()); xmp.Found) {
    const qsizetype begin = xmp.LengthOffset + 2 + XmpSignature().size();
    const QByteArray packet = out.mid(begin, xmp.LengthOffset + xmp.Length - begin);
    const TXmpSync sync = SyncXmpCopies(packet, values, before);
    // A file without an XMP segment keeps xmpInSync true.
    xmpInSync = sync.IptcInSync;
    if (sync.Changed) {
      if (!ReplaceXmpPacket(out, xmp, sync.Packet, error)) return false;
      DebugLog(QStringLiteral("update XMP_Info"));
      DebugLog(QStringLiteral("XMP_Info = ") + QString::fromUtf8(sync.Packet));
    }
  }
  if (!EditJpegIptcTexts(out, changes.Iptc, xmpInSync, error)) return false;
  jpeg = out;
  return true;
}

// The whole file is read into memory and changed there; the file itself is touched only by
// ReplaceFileContent, after every change has succeeded.
bool SaveMetadataChanges(const QString& path, const TMetadataChanges& changes, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  QByteArray jpeg = f.readAll();
  f.close();
  if (!ApplyMetadataChanges(jpeg, changes, error)) return false;
  return ReplaceFileContent(path, jpeg, error);
}

#include "loading/U_MetadataSave.h"

#include "Common/U_DebugLog.h"
#include "loading/U_ImageParams.h"
#include "loading/U_JpegMetaEditor.h"
#include "loading/U_ReplaceInStream.h"
#include "platform/U_SafeFile.h"

#include <QBuffer>
#include <QFile>

namespace {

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
    value = QByteArray("ASCII\0\0\0", 8) + text.toLatin1();
  } else {
    const QByteArray segment = editor.ExifSegmentBytes();
    const bool little = segment.size() < 12 || segment.mid(10, 2) == "II";
    value = QByteArray("UNICODE\0", 8);
    for (QChar c : text) {
      const ushort u = c.unicode();
      const char lo = char(u & 0xFF), hi = char(u >> 8);
      value.append(little ? lo : hi).append(little ? hi : lo);
    }
  }
  return editor.SetTag(TExifDir::Exif, ExifFieldInfo(efUserComment).Tag, ttUndefined,
                       quint32(value.size()), value);
}

}  // namespace

bool ApplyMetadataChanges(QByteArray& jpeg, const TMetadataChanges& changes, QString* error) {
  QByteArray out;
  if (changes.Exif.isEmpty()) {
    out = jpeg;
  } else {
    TJpegMetaEditor editor(jpeg);
    for (const TExifTextEdit& e : changes.Exif) {
      const bool ok = e.Field == efUserComment
                          ? SetUserComment(editor, e.Text)
                          : editor.SetAsciiTag(DirOf(e.Field), ExifFieldInfo(e.Field).Tag, e.Text.toUtf8());
      if (!ok) {
        if (error) *error = editor.LastError();
        return false;
      }
    }
    out = editor.Data();
  }
  if (!EditJpegIptc(out, changes.Iptc, error)) return false;
  if (!changes.XmpOld.isEmpty() && changes.XmpOld != changes.XmpNew) {
    QBuffer buffer(&out);
    buffer.open(QIODevice::ReadWrite);
    // Not finding the old date (beyond the first chunk, say) is no failure: the file simply
    // keeps its XMP date.
    if (ReplaceInStream(&buffer, changes.XmpOld, changes.XmpNew, false, rsIgnoreCase))
      DebugLog(QStringLiteral("update XMP_Info"));
  }
  jpeg = out;
  return true;
}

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

/*
 * Checks extensions against the platform's picture and RAW tables, ignoring ASCII case, and
 * derives the name a picture is uploaded under.
 */
#include "Common/U_Extensions.h"

#include "Common/U_FileNames.h"
#include "platform/U_ExtensionTable.h"

namespace {

bool ContainsIgnoringAsciiCase(const QStringList& table, const QString& ext) {
  for (const QString& e : table)
    if (SameTextAscii(e, ext)) return true;
  return false;
}

}  // namespace

const QStringList& RawExtensions() { return RawExtensionTable(); }

const QStringList& SupportedExtensions() {
  // Built once, on first use, with the picture extensions first and the RAW ones after them.
  static const QStringList supported = PictureExtensionTable() + RawExtensionTable();
  return supported;
}

bool IsSupportedExtension(const QString& ext) {
  return ContainsIgnoringAsciiCase(SupportedExtensions(), ext);
}

bool IsRawExtension(const QString& ext) { return ContainsIgnoringAsciiCase(RawExtensions(), ext); }

bool IsJpegFile(const QString& path) {
  const QString ext = ExtractFileExt(path);
  // Only the text from the last dot counts, so a.jpg.NEF is not a JPEG.
  return SameTextAscii(ext, u".jpg") || SameTextAscii(ext, u".jpeg");
}

QString FilenameForUpload(const QString& path) {
  return IsJpegFile(path) ? path : path + QStringLiteral(".jpg");
}

#include "Common/U_Extensions.h"

#include "Common/U_FileNames.h"

namespace {

bool ContainsIgnoringAsciiCase(const QStringList& table, const QString& ext) {
  for (const QString& e : table)
    if (SameTextAscii(e, ext)) return true;
  return false;
}

}  // namespace

const QStringList& RawExtensions() {
  static const QStringList raw{".dng", ".cr2", ".cr3", ".crw", ".erf", ".raf", ".3pr",
                               ".fff", ".dcr", ".kdc", ".raw", ".rwl", ".mef", ".mrw",
                               ".nef", ".nrw", ".orf", ".rw2", ".pef", ".x3f", ".srw",
                               ".cs1", ".arw", ".sr2", ".srf"};
  return raw;
}

const QStringList& SupportedExtensions() {
  static const QStringList supported = [] {
    QStringList s{".bmp", ".jpg", ".jpeg", ".png", ".gif", ".tif",
                  ".tiff", ".jp2", ".j2k", ".tga", ".psd", ".webp"};
    s += RawExtensions();
    return s;
  }();
  return supported;
}

bool IsSupportedExtension(const QString& ext) {
  return ContainsIgnoringAsciiCase(SupportedExtensions(), ext);
}

bool IsRawExtension(const QString& ext) { return ContainsIgnoringAsciiCase(RawExtensions(), ext); }

bool IsJpegFile(const QString& path) {
  const QString ext = ExtractFileExt(path);
  return SameTextAscii(ext, u".jpg") || SameTextAscii(ext, u".jpeg");
}

QString FilenameForUpload(const QString& path) {
  return IsJpegFile(path) ? path : path + QStringLiteral(".jpg");
}

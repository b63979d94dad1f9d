/*
 * Holds the two extension lists, picture and RAW kept apart, each built on first call in a
 * function-local static and returned by reference, so every caller shares one list.
 */
#include "platform/U_ExtensionTable.h"

const QStringList& PictureExtensionTable() {
  static const QStringList pictures{".bmp", ".jpg", ".jpeg", ".png", ".gif", ".tif",
                                    ".tiff", ".jp2", ".j2k", ".tga", ".psd", ".webp"};
  return pictures;
}

const QStringList& RawExtensionTable() {
  // Entries keep their leading dot; FileFormats() strips it with mid(1) before grouping the types
  // by maker.
  static const QStringList raw{".dng", ".cr2", ".cr3", ".crw", ".erf", ".raf", ".3pr",
                               ".fff", ".dcr", ".kdc", ".raw", ".rwl", ".mef", ".mrw",
                               ".nef", ".nrw", ".orf", ".rw2", ".pef", ".x3f", ".srw",
                               ".cs1", ".arw", ".sr2", ".srf"};
  return raw;
}

#pragma once
// The one table of the file types the viewer opens, by extension with its leading dot:
// the 12 picture formats Qt and our readers decode, and the 25 camera RAW formats LibRaw
// develops. Everything that names types derives from it: the extension tests of
// Common/U_Extensions.h, the folder scan, and the rows of Options > File Formats.

#include <QStringList>

const QStringList& PictureExtensionTable();  // ".bmp", ".jpg", ... (not RAW)
const QStringList& RawExtensionTable();      // ".dng", ".cr2", ...

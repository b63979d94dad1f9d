#pragma once
// The file types the viewer opens, by extension: the 37 supported extensions (the 25 RAW
// ones last) and the 25 RAW extensions, in order, each with its leading dot. The table
// itself lives in platform/U_ExtensionTable.h, where the file-format rows read it too.

#include <QString>
#include <QStringList>

const QStringList& SupportedExtensions();
const QStringList& RawExtensions();
bool IsSupportedExtension(const QString& ext);  // ext with its dot, ASCII case ignored
bool IsRawExtension(const QString& ext);
// Whether path names a JPEG by its extension (".jpg" or ".jpeg", ASCII case ignored).
bool IsJpegFile(const QString& path);
// The name a picture is uploaded under: path itself for a JPEG, else path + ".jpg" (the
// upload is always a JPEG; a.NEF goes up as a.NEF.jpg).
QString FilenameForUpload(const QString& path);

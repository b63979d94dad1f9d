#pragma once
// "Save as" for the picture the view holds: the name the dialog's choice leads to, the
// encoder its extension names, and a write that never leaves a half file behind.

#include <QByteArray>
#include <QImage>
#include <QString>

// typed with the suffix of the chosen file type appended when it has no extension of its
// own (the dialog's overwrite question then asks about this very name).
QString SaveAsFileName(const QString& typed, const QString& chosenSuffix);
// The encoder for a file name's extension: "jpeg", "png", "bmp" or "tiff"; empty when the
// extension names none of the types offered.
QByteArray SaveAsFormat(const QString& filename);
// Encodes picture in the format of filename's extension and replaces the file's content
// as one step. False with the reason in error.
bool SavePictureAs(const QImage& picture, const QString& filename, QString* error);

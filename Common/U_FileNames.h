#pragma once
// Path pieces, as the file names of the program use them. A path delimiter is "/".

#include <QString>
#include <QStringView>

QString ExtractFileName(const QString& path);  // after the last delimiter
QString ExtractFileExt(const QString& path);   // from the last "." of the name, with it
QString ChangeFileExt(const QString& path, const QString& ext);  // ext with its dot

// Equality that ignores the case of ASCII letters only, as file-name look-ups do.
bool SameTextAscii(QStringView a, QStringView b);

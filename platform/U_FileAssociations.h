#pragma once
// The picture formats the program offers to open as the default program, and what a
// desktop entry that opens them needs: their MIME types and the Exec= line.

#include <QList>
#include <QString>
#include <QStringList>

struct TFileFormat {
  QStringList Extensions;  // lower case, without the dot; the first names the format
  QString Description;     // "JPEG Image"

  // "Velkora.jpg": the name of the format's desktop entry, without ".desktop".
  QString Identifier() const;
  // "Velkora.jpg.desktop"
  QString DesktopId() const;
  // "JPG"
  QString FirstColumn() const;
  // "JPEG Image (*.jpg; *.jpeg; *.jfif)"
  QString SecondColumn() const;
};

// The fourteen formats the program offers to open, in the order the options show them.
const QList<TFileFormat>& FileFormats();

// The MIME types of files named "x.<extension>", from the shared MIME database, the
// primary one first; empty when the database does not know the extension.
QStringList MimeTypesOfExtension(const QString& extension);

// The Exec= value of a desktop entry that runs program with one file: the program quoted
// as the desktop entry rules ask when it holds blanks or other special characters, with
// the string escapes applied, then " %f".
QString DesktopExecLine(const QString& program);

#pragma once
// Making the program the default for picture file types, the freedesktop way: a desktop
// entry per format in $XDG_DATA_HOME/applications ("Velkora.jpg.desktop" for JPEG), and
// the format's MIME types pointed at it in the [Default Applications] group of
// $XDG_CONFIG_HOME/mimeapps.list. Whatever was the default before is kept in the settings
// store so that letting the type go hands it back.
//
// The MIME types of an extension are all those the shared MIME database gives for a file
// of that name; an extension it does not know (".jfif" on many systems) is left out.
//
// The previous defaults live under "Software\Classes\.<ext>", value "velkora_backup", one
// value per extension: a line "<mime type>=<previous value>" for each MIME type of the
// extension that had another owner, the previous value exactly as it stood in
// mimeapps.list (a list of desktop ids), e.g. "image/jpeg=org.gnome.eog.desktop;".
//
// mimeapps.list is edited line by line: only the lines of [Default Applications] for the
// MIME types set or removed change; every other line, comment and group stays as it was.
// The file is replaced atomically.

#include <QList>
#include <QString>
#include <QStringList>

class TSettingsStore;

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

class TFileAssociations {
public:
  // programPath: the program's full path, as the desktop entries start it.
  TFileAssociations(TSettingsStore& store, const QString& programPath);

  // True when every MIME type of every extension of the format defaults to our entry;
  // false for a format none of whose extensions has a MIME type.
  bool IsAssociated(const TFileFormat& format) const;
  // Writes (or refreshes) the format's desktop entry and makes it the default for the
  // format's MIME types, keeping the previous defaults. False when anything failed: an
  // extension that failed is left as it was, the others are done anyway. Without its
  // desktop entry no type is taken.
  bool Associate(const TFileFormat& format);
  // Hands each MIME type that still defaults to us back to its previous default, or
  // removes our default when there was none. A type another program has taken since is
  // left alone. False when anything failed; the other extensions are done anyway.
  bool Release(const TFileFormat& format);
  // Associates every format when all, or those whose check mark is set (in the order of
  // FileFormats()); releases the others. Then refreshes the desktop database of the
  // applications folder, when update-desktop-database is installed.
  void RegisterFileFormats(bool all, const QList<bool>& checked);

  QString ApplicationsFolder() const;  // $XDG_DATA_HOME/applications
  QString MimeAppsFile() const;        // $XDG_CONFIG_HOME/mimeapps.list
  QString DesktopEntryPath(const TFileFormat& format) const;
  // The reason of the last failure of Associate or Release; empty when none.
  QString LastError() const { return fLastError; }

private:
  bool AssociateExtension(const TFileFormat& format, const QString& extension);
  bool ReleaseExtension(const TFileFormat& format, const QString& extension);
  bool WriteDesktopEntry(const TFileFormat& format);
  void RefreshDesktopDatabase() const;
  bool Fail(const QString& why);

  TSettingsStore& fStore;
  QString fProgram;
  QString fLastError;
};

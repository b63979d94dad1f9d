#pragma once
// Making the program the default for picture file types, the freedesktop way: the
// format's MIME types pointed at one of our desktop entries in the [Default Applications]
// group of $XDG_CONFIG_HOME/mimeapps.list. Whatever was the default before is kept in the
// settings store so that letting the type go hands it back.
//
// Which entry the types name:
// - The launcher installed with the program (com.zemaworks.Velkora.desktop) when the
//   desktop finds it in $XDG_DATA_HOME or $XDG_DATA_DIRS and the program it starts is
//   there. Nothing is written into the applications folder then: the menu, "Open With"
//   and the default all show the one "Velkora", and files open in the installed program
//   whichever copy ran the options.
// - Otherwise (a build folder, an unpacked copy) a desktop entry per format in
//   $XDG_DATA_HOME/applications ("Velkora.jpg.desktop" for JPEG), named "Velkora", kept
//   out of menus, starting the program that wrote it. It lists the format's MIME types, so
//   a desktop would take it for a default by itself: releasing the format removes it
//   once no default names it, and taking a format through the launcher removes the old
//   one.
//
// The MIME types of an extension are all those the shared MIME database gives for a file
// of that name; an extension it does not know (".jfif" on many systems) is left out.
//
// The previous defaults live under "Software\Classes\.<ext>", value "velkora_backup", one
// value per extension: a line "<mime type>=<previous value>" for each MIME type of the
// extension that had another owner, the previous value exactly as it stood in
// mimeapps.list (a list of desktop ids), e.g. "image/jpeg=org.gnome.eog.desktop;".
// A type we own, through either entry, is never backed up as a previous owner.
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

// The formats the program offers to open, in the order the options show them: the
// fourteen named ones, then one row per maker for every other RAW type of the extension
// table (platform/U_ExtensionTable.h), ordered by their first column.
const QList<TFileFormat>& FileFormats();
// Whether the desktop's MIME database knows any extension of the format, so that it can
// be made the program's.
bool CanAssociate(const TFileFormat& format);

// The MIME types of files named "x.<extension>", from the shared MIME database, the
// primary one first; empty when the database does not know the extension.
QStringList MimeTypesOfExtension(const QString& extension);

// The desktop id of the launcher the program installs.
extern const QString kLauncherDesktopId;  // "com.zemaworks.Velkora.desktop"

// The Exec= value of a desktop entry that runs program with one file: the program quoted
// as the desktop entry rules ask when it holds blanks or other special characters, with
// the string escapes applied, then " %f".
QString DesktopExecLine(const QString& program);

class TFileAssociations {
public:
  // programPath: the program's full path, as generated desktop entries start it.
  TFileAssociations(TSettingsStore& store, const QString& programPath);

  // True when every MIME type of every extension of the format defaults to one of our
  // entries and that entry is there; false for a format none of whose extensions has a
  // MIME type.
  bool IsAssociated(const TFileFormat& format) const;
  // Makes our entry (DefaultEntryId) the default for the format's MIME types, keeping the
  // previous defaults; a generated entry is written (or refreshed) first. A type already
  // ours through the other entry moves over. False when anything failed: an extension
  // that failed is left as it was, the others are done anyway. Without its desktop entry
  // no type is taken.
  bool Associate(const TFileFormat& format);
  // Hands each MIME type that still defaults to us back to its previous default, or
  // removes our default when there was none; then removes the format's generated entry
  // unless a default still names it. A type another program has taken since is left
  // alone. False when anything failed; the other extensions are done anyway.
  bool Release(const TFileFormat& format);
  // The entry associating names now: kLauncherDesktopId when InstalledLauncher() finds
  // it, else the format's own DesktopId().
  QString DefaultEntryId(const TFileFormat& format) const;
  // The installed launcher as the desktop finds it (the first $XDG_DATA_HOME or
  // $XDG_DATA_DIRS folder that holds it), when it is not hidden and the program it
  // starts (TryExec and Exec, through PATH) is there; empty otherwise.
  QString InstalledLauncher() const;
  // Associates every format when all, or those whose check mark is set (in the order of
  // FileFormats()); releases the others. Then, when a generated entry was written or
  // removed, refreshes the desktop database of the applications folder, when
  // update-desktop-database is installed; a refreshed cache that lists no type goes.
  void RegisterFileFormats(bool all, const QList<bool>& checked);

  QString ApplicationsFolder() const;  // $XDG_DATA_HOME/applications
  QString MimeAppsFile() const;        // $XDG_CONFIG_HOME/mimeapps.list
  QString DesktopEntryPath(const TFileFormat& format) const;
  // The reason of the last failure of Associate or Release; empty when none.
  QString LastError() const { return fLastError; }

private:
  bool AssociateExtension(const TFileFormat& format, const QString& extension, const QString& entryId);
  bool ReleaseExtension(const TFileFormat& format, const QString& extension);
  bool WriteDesktopEntry(const TFileFormat& format);
  bool RemoveUnusedDesktopEntry(const TFileFormat& format);
  void RefreshDesktopDatabase() const;
  bool Fail(const QString& why);

  TSettingsStore& fStore;
  QString fProgram;
  QString fLastError;
  bool fEntriesChanged = false;  // a generated entry written or removed
};

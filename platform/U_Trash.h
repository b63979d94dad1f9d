#pragma once
// The desktop trash, shared with the file managers: a trashed file goes to files/ of a
// trash folder and its record (original place, time of deletion) to info/NAME.trashinfo,
// so that any file manager can list and restore it. Files on the home volume use the
// home trash; files on other volumes use that volume's own trash, never a copy across
// devices.

#include <QString>

// Where a trashed file went, so that it can be put back.
struct TTrashEntry {
  QString Original;  // where it was
  QString File;      // its place in the trash's files/
  QString Info;      // its record in the trash's info/
};

// Moves the file (a symbolic link itself, not its target) into the trash. False with
// the system's text in error when it stays where it was; no record is left behind then.
// entry, when given, tells where it went.
bool MoveToTrash(const QString& path, QString* error, TTrashEntry* entry = nullptr);

// Puts a trashed file back where it was, as a file manager's "Restore" does, and removes
// its record; never over a file that has taken its place meanwhile (false, EEXIST).
bool RestoreFromTrash(const TTrashEntry& entry, QString* error);

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when the variable is unset or relative.
QString HomeTrashDir();

// The trash folder this user may use on the volume whose top folder is topdir, created
// when needed: topdir/.Trash/UID when topdir/.Trash is a real folder (not a symbolic
// link) with the sticky bit, else topdir/.Trash-UID (mode 0700). Empty, with the system's
// text in error, when neither can be used.
QString VolumeTrashDir(const QString& topdir, QString* error = nullptr);

// Moves the file into the given trash folder (its files/ and info/ are created when
// missing). With an empty topdir the record holds the absolute path, otherwise the path
// relative to topdir, as a volume's trash records it. The record is created first and
// exclusively; when the move fails it is removed again.
bool MoveIntoTrashDir(const QString& path, const QString& trashDir, const QString& topdir,
                      QString* error, TTrashEntry* entry = nullptr);

#pragma once
// Copying one file so that the copy appears under its name only when it is complete:
// the content goes to a hidden temporary file in the target's folder, takes the source's
// permission bits, extended attributes and access control list, access and modification
// times, is flushed to the disk, checked, and only then renamed to the target name. A
// failure leaves no file behind, neither under the target name nor the temporary one.
//
// The two halves can be used apart: a picture and its sidecars are first all copied to
// temporary files and only then all given their names, so that a stop or a full disk in
// the middle leaves none of them in the target folder.

#include <QString>
#include <functional>

// Told the number of bytes written after each block of a copy; false stops the copy,
// which then fails with ECANCELED.
using TCopyBlockHook = std::function<bool(qint64 bytes)>;

// False with the reason in error. With replace, an existing target is replaced (in one
// rename, so it is never missing); without it, an existing target makes the copy fail
// with the system's "File exists" and stays as it was.
//
// The copy is checked before it gets its name: it must be as long as the source, and the
// source must not have changed while it was read. With checkContent the copy is also read
// back from the disk and its BLAKE2b checksum compared with that of the bytes read from the
// source, for copies whose source will be deleted afterwards. (BLAKE2b rather than SHA-256:
// Qt's SHA-256 hashes slower than a disk reads.)
//
// The copy belongs to whoever runs the program; the set-user-ID, set-group-ID and sticky
// bits, which only mean something with the old owner, are not carried over. A target file
// system that holds no extended attributes (a memory card's FAT) gets the copy without them.
bool CopyFileComplete(const QString& source, const QString& target, bool replace,
                      bool checkContent, QString* error, const TCopyBlockHook& onBlock = {});

// The first half: the complete, checked copy under a hidden temporary name in target's
// folder, returned in temporary. It becomes target with CommitCopy, or goes with
// DiscardCopy. Nothing is left behind when it fails.
bool CopyToTemporary(const QString& source, const QString& target, bool checkContent,
                     QString& temporary, QString* error, const TCopyBlockHook& onBlock = {});
// Gives the temporary copy its name, never over an existing file (zero, or the system's
// error: EEXIST when the name was taken meanwhile), and makes the name durable.
int CommitCopy(const QString& temporary, const QString& target);
void DiscardCopy(const QString& temporary);

// Renames from to to, both on one file system; with replace an existing to is replaced,
// else the rename fails with EEXIST. Zero, or the system's error (EXDEV between file
// systems).
int RenameFile(const QString& from, const QString& to, bool replace);

// Flushes the folder that holds path, so that names given in it survive a power cut.
void SyncFolderOf(const QString& path);

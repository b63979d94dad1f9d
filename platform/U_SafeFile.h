#pragma once
// Replacing a file's whole content so that it is never left truncated or half-written:
// the new content goes to a temporary file in the same folder, is flushed to the disk and
// renamed over the original. The new file takes over the identity of the old one (owner,
// group, permissions, extended attributes, access control list) before the rename. A
// failure (a full disk included) leaves the original untouched and no temporary file
// behind.

#include <QByteArray>
#include <QString>

// False with the reason in error. A file whose owner may not write it is refused, as
// the picture would be refused on a system that honours read-only files: a rename would
// otherwise replace it anyway; so is a file this process may not write. A symbolic link
// is followed: its target is replaced.
//
// A file with more than one name (hard links) is refused: a new file in its place would
// carry the new content under this name only, the other names keeping the old one, and
// writing into the file itself instead could leave it half-written.
//
// The owner and group are kept where the system lets this process set them: root keeps
// both; another user cannot give the file away, so the new file becomes theirs, and keeps
// the group when the user belongs to it. Extended attributes of the user namespace and
// the access control list must be kept, or the file is left as it was; the security and
// trusted ones are kept where the process may set them.
//
// mode, when not negative, is the new file's permission bits instead of the old file's;
// the old file's access control list, which would grant more, is then not kept.
bool ReplaceFileContent(const QString& path, const QByteArray& content, QString* error,
                        int mode = -1);

// Writes all of data to the descriptor, going on after interrupted or partial writes.
// False (with errno set) when the system refused the rest, a full disk among others.
bool WriteAll(int fd, const QByteArray& data);

// Copies the extended attributes of the file at path (a link followed) onto the
// descriptor; the access control list only when withAcl. The user's own attributes and
// the access control list must arrive, the security and trusted ones where this process
// may set them. Zero on success, else the error that stopped it (ENOTSUP when the
// descriptor's file system holds no such attributes).
int CopyExtendedAttributes(const char* path, int fd, bool withAcl);

// Renames without ever replacing a file at to: zero, or the error (EEXIST when to is
// taken). File systems that cannot promise that get a plain rename, after the caller has
// seen the name free.
int RenameNoReplace(const QByteArray& from, const QByteArray& to);

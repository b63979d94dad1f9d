#pragma once
// Replacing a file's whole content so that it is never left truncated or half-written:
// the new content goes to a temporary file in the same folder, is flushed to the disk and
// renamed over the original, which keeps its permissions. A failure (a full disk
// included) leaves the original untouched and no temporary file behind.

#include <QByteArray>
#include <QString>

// False with the reason in error. A file whose owner may not write it is refused, as
// the picture would be refused on a system that honours read-only files: a rename would
// otherwise replace it anyway. A symbolic link is followed: its target is replaced.
// mode, when not negative, is the new file's permission bits instead of the old file's.
bool ReplaceFileContent(const QString& path, const QByteArray& content, QString* error,
                        int mode = -1);

// Writes all of data to the descriptor, going on after interrupted or partial writes.
// False (with errno set) when the system refused the rest, a full disk among others.
bool WriteAll(int fd, const QByteArray& data);
